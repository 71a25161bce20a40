#!/usr/bin/env bash
# A library folder that already holds folders of the user's under the names
# of our working folders (a video project's "Thumbnails"), or links in their
# place: no command deletes or changes anything of the user's, each folder
# left alone is named once on standard error, and what the tool makes is
# private (0600 files, 0700 folders).
set -u
tool=$1
. "$(dirname "$0")/scratch-home.sh"
# Modes come from the tool, not from a strict umask.
umask 022

sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }
old() { touch -h -d '2020-01-02 03:04:05' "$@"; }

# 1. Folders of the user's by our names, with old files in them.
project="$scratch/project"
mkdir -p "$project/Thumbnails" "$project/Dropbox Sound" "$project/Tracks" "$project/Exports/Handouts/2020-01-01"
echo cover >"$project/Thumbnails/cover.jpg"
echo poster >"$project/Thumbnails/poster-final.png"
echo holiday >"$project/Dropbox Sound/holiday.mov"
echo mix >"$project/Tracks/mix.wav"
echo half >"$project/Tracks/qt_temp.AbC123"
echo old >"$project/Exports/Handouts/2020-01-01/old.mov"
old "$project"/*/* "$project"/Exports/Handouts/*/* "$project"/Exports/Handouts/*
chmod 755 "$project/Thumbnails"
before=$(sums "$project")

for command in status scan "sounds clear" "handout --sweep"; do
  # shellcheck disable=SC2086
  "$tool" -dataDir "$project" $command >"$scratch/out" 2>"$scratch/err"; code=$?
  check "$command: runs ($code)" '[ $code -eq 0 ]'
  # What the tool adds beside them: its library, and the marker of a folder
  # it adopted because every name in it is one of its own.
  after=$(sums "$project" | grep -v -e ' ./index.sqlite' -e ' ./journal.log' -e ' ./settings.json' -e ' ./.sonark-open' \
    -e '/.sonark-folder$' -e ' ./Export Temp/')
  check "$command: the user's files are byte-identical" '[ "$after" = "$before" ]'
  [ "$command" = status ] &&
    check "status: the user's Thumbnails folder is named once" \
      '[ "$(grep -c "Left the folder $project/Thumbnails alone" "$scratch/err")" -eq 1 ]'
done
check "the user's Thumbnails folder keeps its mode" '[ "$(stat -c %a "$project/Thumbnails")" = 755 ]'
check "the library is 0600" '[ "$(stat -c %a "$project/index.sqlite")" = 600 ]'
check "the lock marker is 0600" '[ "$(stat -c %a "$project/.sonark-open")" = 600 ]'
# A library last opened by another build gets a safety copy: private too.
python3 -c 'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute("UPDATE meta SET value=? WHERE key=?", ("an-older-build", "openedByBuild")); c.commit()' \
  "$project/index.sqlite"
"$tool" -dataDir "$project" status >/dev/null 2>&1
copies=("$project"/index-backup-*.sqlite)
check "a safety copy was made" '[ -f "${copies[0]}" ]'
check "the safety copy is 0600" '[ "$(stat -c %a "${copies[0]}")" = 600 ]'
check "one journal line per folder left alone" \
  '[ "$(grep -c "folder.notOurs.*path=$project/Thumbnails" "$project/journal.log")" -ge 1 ]'

# 2. Links in the place of our folders and of the lock marker.
linked="$scratch/linked"
user="$scratch/user"
mkdir -p "$linked" "$user/Handouts/Holiday" "$user/Handouts/2020-01-01"
echo thesis >"$user/thesis.odt"
echo taxes >"$user/taxes-2025.pdf"
echo wedding >"$user/Handouts/Holiday/wedding.mov"
echo old >"$user/Handouts/2020-01-01/old.mov"
echo keep >"$user/victim.txt"
old "$user"/* "$user"/Handouts/*/* "$user"/Handouts/*
for folder in Thumbnails "Dropbox Sound" Tracks Exports; do ln -s "$user" "$linked/$folder"; done
ln -s "$user/victim.txt" "$linked/.sonark-open"
userBefore=$(sums "$user")
for command in status "sounds clear" "handout --sweep"; do
  # shellcheck disable=SC2086
  "$tool" -dataDir "$linked" $command >"$scratch/out" 2>"$scratch/err"; code=$?
  check "linked, $command: runs ($code)" '[ $code -eq 0 ]'
  check "linked, $command: nothing of the user's changed" '[ "$(sums "$user")" = "$userBefore" ]'
done
check "the marker link went as a link, a marker of ours in its place" \
  '[ -f "$linked/.sonark-open" ] && [ ! -L "$linked/.sonark-open" ]'
for folder in Thumbnails Exports; do
  check "$folder: a private folder of ours in the link's place" \
    '[ -d "$linked/$folder" ] && [ ! -L "$linked/$folder" ] && [ "$(stat -c %a "$linked/$folder")" = 700 ]'
done

# 3. "-dataDir" inside a command's arguments is the command's, not the library's.
"$tool" -dataDir "$project" tracks on "-dataDir=$scratch/elsewhere" >/dev/null 2>&1
check "a -dataDir after the command moves nothing" '[ ! -e "$scratch/elsewhere" ]'

[ $failed -eq 0 ] && echo "own folders: all checks passed"
exit $failed
