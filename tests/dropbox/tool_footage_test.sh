#!/usr/bin/env bash
# sonark-tool dropbox footage on a library and a saved listing written here.
# Without a session bus the sign-in cannot be read, which counts as connected:
# the rows of the saved listing as saved (not listed again without --wait),
# as lines and as JSON; nothing stored; an unknown id or a source that is no
# Dropbox folder exits 1; a folder never listed exits 4 with the reason.
set -u
tool=$1
. "$(dirname "$0")/../tool/scratch-home.sh"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus"
data="$scratch/data"

"$tool" -dataDir "$data" status >/dev/null 2>&1
check "the library is made" '[ -f "$data/index.sqlite" ]'
sqlite3 "$data/index.sqlite" "INSERT INTO sources(id, kind, name, path, added_at) VALUES
    ('d-foot', 'dropbox', 'Footage', '/Footage', 1),
    ('d-none', 'dropbox', 'Never', '/Never', 1),
    ('v-local', 'videoFolder', 'Local', '$scratch/local', 1)"
listings="$data/Dropbox Listings"
mkdir -p "$listings"
cat >"$listings/l-$(printf '/footage' | sha256sum | cut -c1-16).json" <<'JSON'
{"folder":"/footage","complete":true,"videos":{
"id:a":{"id":"id:a","name":"a.mov","path":"/footage/2024/day1/a.mov","display":"/Footage/2024/Day1/a.mov","size":5,"rev":"r1","contentHash":"h1","modified":760000000},
"id:b":{"id":"id:b","name":"clip.MKV","path":"/footage/clip.mkv","display":"/Footage/clip.MKV","size":7},
"id:c":{"id":"id:c","name":"c.mov","path":"/footage/skip/c.mov","display":"/Footage/skip/c.mov","size":9}},
"listedAt":760000000,"markers":["/footage/skip/.sonark-skip"]}
JSON
before=$(sqlite3 "$data/index.sqlite" "SELECT COUNT(*) FROM videos")

out=$("$tool" -dataDir "$data" dropbox footage d-foot 2>"$scratch/err"); code=$?
check "footage: exit 0" '[ $code -eq 0 ]'
check "footage: two rows, the marked folder left out" '[ "$(wc -l <<<"$out")" -eq 2 ]'
check "footage: a readable row" 'grep -qxF "$(printf "d:d-foot:id:a\t2024/Day1/a.mov\t5\t")" <<<"$out"'
check "footage: the format our reads cannot take from Dropbox" 'grep -qxF "$(printf "d:d-foot:id:b\tclip.MKV\t7\tSonark reads .mkv videos only from this computer, not from Dropbox. Download it to scan it.")" <<<"$out"'

out=$("$tool" -dataDir "$data" dropbox footage d-foot --json 2>/dev/null); code=$?
check "footage --json: exit 0" '[ $code -eq 0 ]'
check "footage --json: every line parses" 'python3 -c "
import json, sys
lines = [json.loads(l) for l in sys.stdin.read().splitlines()]
rows, end = lines[:-1], lines[-1]
assert [r[\"id\"] for r in rows] == [\"d:d-foot:id:a\", \"d:d-foot:id:b\"], rows
assert rows[0][\"relPath\"] == \"2024/Day1/a.mov\" and rows[0][\"size\"] == 5
assert rows[0][\"skipReason\"] is None and rows[1][\"skipReason\"].startswith(\"Sonark reads .mkv\")
assert end == {\"held\": [], \"readThrough\": None}, end
" <<<"$out"'
check "footage: nothing stored" '[ "$(sqlite3 "$data/index.sqlite" "SELECT COUNT(*) FROM videos")" = "$before" ]'

"$tool" -dataDir "$data" dropbox footage d-none >"$scratch/out" 2>"$scratch/err"; code=$?
check "footage of a folder never listed: exit 4 with the reason" '[ $code -eq 4 ] && grep -qxF "sonark-tool dropbox footage: This Dropbox folder has not been listed yet." "$scratch/err" && [ ! -s "$scratch/out" ]'
"$tool" -dataDir "$data" dropbox footage nosuch >/dev/null 2>"$scratch/err"; code=$?
check "footage of an unknown id: exit 1" '[ $code -eq 1 ] && grep -q "no Dropbox folder source has the id nosuch" "$scratch/err"'
"$tool" -dataDir "$data" dropbox footage v-local >/dev/null 2>&1; code=$?
check "footage of a local folder: exit 1" '[ $code -eq 1 ]'
"$tool" -dataDir "$data" dropbox footage >/dev/null 2>&1; code=$?
check "footage without an id: exit 1" '[ $code -eq 1 ]'
"$tool" dropbox footage --help >"$scratch/out" 2>&1; code=$?
check "footage --help" '[ $code -eq 0 ] && grep -q "usage: sonark-tool dropbox footage SOURCE-ID \[--wait\] \[--json\]" "$scratch/out"'
"$tool" dropbox --help >"$scratch/out" 2>&1
check "dropbox --help lists footage" 'grep -q "footage SOURCE-ID" "$scratch/out"'

[ $failed -eq 0 ] && echo "dropbox footage: all checks passed"
exit $failed
