#!/usr/bin/env bash
# sonark-tool releases: reads the plan of a library, exits 0; a stray
# argument is bad use (1); a library that cannot be opened exits 2.
set -u
tool=$1
. "$(dirname "$0")/scratch-home.sh"

out=$("$tool" -dataDir "$scratch/data" releases 2>"$scratch/err"); code=$?
check "empty library exits 0" '[ "$code" = 0 ]'
check "summary line" 'grep -qx "0 suggestions (0 sure), 0 splits, 0 unfiled, 0 ISRC clashes" <<<"$out"'
out=$("$tool" -dataDir "$scratch/data" releases --json 2>/dev/null); code=$?
check "json of an empty plan is empty" '[ "$code" = 0 ] && [ -z "$out" ]'
"$tool" -dataDir "$scratch/data" releases --bogus >/dev/null 2>&1; code=$?
check "bad use exits 1" '[ "$code" = 1 ]'
mkdir -p "$scratch/bad" && printf 'not a library' >"$scratch/bad/index.sqlite"
"$tool" -dataDir "$scratch/bad" releases >/dev/null 2>&1; code=$?
check "unopenable library exits 2" '[ "$code" = 2 ]'
exit $failed
