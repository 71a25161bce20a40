#!/usr/bin/env bash
# sonark-tool dropbox add-folder, woven and test, in separate processes on a
# library of their own: a folder added is said and listed by status, the same
# folder again is refused with the index unchanged, the woven videos of the
# library are listed in their two lists, and the connection test is not
# offered while this build has no speed test.
set -u
tool=$1
. "$(dirname "$0")/../tool/scratch-home.sh"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus"
data="$scratch/data"

out=$("$tool" -dataDir "$data" dropbox add-folder /Clips 2>&1); code=$?
check "add-folder: exit 0" '[ $code -eq 0 ]'
check "add-folder: the added notice" 'grep -qx "notice: Added Clips from Dropbox. Reading the sound of each video now, about 2 MB per GB." <<<"$out"'
out=$("$tool" -dataDir "$data" status 2>/dev/null)
check "status lists the source" 'grep -q "Clips" <<<"$out" && grep -q "/Clips" <<<"$out"'
before=$(sqlite3 "$data/index.sqlite" "SELECT id, kind, name, path, enabled FROM sources ORDER BY id")
check "one Dropbox source stored" '[ "$(sqlite3 "$data/index.sqlite" "SELECT COUNT(*) FROM sources WHERE kind=\"dropbox\" AND path=\"/Clips\"")" = 1 ]'
check "its id" 'grep -Eq "^d-[0-9A-F]{8}\|dropbox\|Clips\|/Clips\|1$" <<<"$before"'

out=$("$tool" -dataDir "$data" dropbox add-folder /clips --name Clips 2>&1); code=$?
check "add-folder again: the same-folder notice" 'grep -qx "notice: Clips is already read from Dropbox." <<<"$out"'
check "add-folder again: exit 0" '[ $code -eq 0 ]'
check "add-folder again: the index unchanged" '[ "$(sqlite3 "$data/index.sqlite" "SELECT id, kind, name, path, enabled FROM sources ORDER BY id")" = "$before" ]'

"$tool" -dataDir "$data" dropbox add-folder Clips >/dev/null 2>&1; code=$?
check "add-folder without a leading slash: exit 1" '[ $code -eq 1 ]'

source=$(sqlite3 "$data/index.sqlite" "SELECT id FROM sources WHERE kind='dropbox'")
woven="Its sound and picture are woven too finely to read the sound alone from Dropbox. Download it to scan it."
for row in "a.mp4|2000000000" "b.mp4|2000000001" "c.mp4|1500000"; do
    name=${row%%|*}; size=${row##*|}
    sqlite3 "$data/index.sqlite" "INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status, reason)
        VALUES('d:$source:/Clips/$name', '$source', '/Clips/$name', '$name', $size, 1, 0, 2, '$woven')"
done
out=$("$tool" -dataDir "$data" dropbox woven 2>/dev/null); code=$?
check "woven: exit 0" '[ $code -eq 0 ]'
check "woven: the readable list" 'grep -qx "readable whole: 2 (2001500000 bytes)" <<<"$out"'
check "woven: the readable rows" 'grep -qxF "$(printf "2000000000\td:%s:/Clips/a.mp4" "$source")" <<<"$out" && grep -qxF "$(printf "1500000\td:%s:/Clips/c.mp4" "$source")" <<<"$out"'
check "woven: the too-big list" 'grep -qx "too big to read whole: 1 (2000000001 bytes)" <<<"$out" && grep -qxF "$(printf "2000000001\td:%s:/Clips/b.mp4" "$source")" <<<"$out"'

# The speed test reads from a connected account; without one it says why.
"$tool" -dataDir "$data" dropbox test >"$scratch/out" 2>"$scratch/err"; code=$?
check "test without a connection: exit 4 and the problem" '[ $code -eq 4 ] && grep -q "^problem: " "$scratch/out"'

"$tool" dropbox --help >"$scratch/out" 2>&1
check "dropbox --help lists the verbs" 'grep -q "add-folder PATH" "$scratch/out" && grep -q "woven \[--read-in-full\]" "$scratch/out"'

[ $failed -eq 0 ] && echo "dropbox folders: all checks passed"
exit $failed
