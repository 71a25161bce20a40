#!/usr/bin/env bash
# sonark-tool paths: the tool never uses the label's real store, and says so
# in exactly one line on standard error.
set -u
tool=$1
. "$(dirname "$0")/scratch-home.sh"

store="$XDG_DATA_HOME/Sonark for Mac/sub"
out=$("$tool" -dataDir "$store" paths 2>"$scratch/err")
err=$(cat "$scratch/err")
folder=$(sed -n 's/^dataFolder: //p' <<<"$out")
check "tool folder in the temporary folder" '[[ "$folder" =~ ^$TMPDIR/Sonark-sonark-tool-[0-9]+$ ]]'
check "one refusal line" '[ "$err" = "Sonark: not using $store (the label'"'"'s real data) in this build; using $folder" ]'
check "refused reported" 'grep -qx "refused: $store" <<<"$out"'

out=$("$tool" -dataDir "$scratch/x" paths 2>"$scratch/err")
check "override used" 'grep -qx "dataFolder: $scratch/x" <<<"$out"'
check "origin argument" 'grep -qx "origin: argument" <<<"$out"'
check "nothing on standard error" '[ ! -s "$scratch/err" ]'

out=$(SONARK_DATA_DIR="$scratch/env" "$tool" -dataDir="$scratch/arg" paths 2>/dev/null)
check "environment wins" 'grep -qx "dataFolder: $scratch/env" <<<"$out"'

check "unknown command fails" '! "$tool" nosuchcommand 2>/dev/null'

[ $failed -eq 0 ] && echo "paths: all checks passed"
exit $failed
