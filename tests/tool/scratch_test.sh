#!/usr/bin/env bash
# Without -dataDir or SONARK_HOME a library command says on standard error
# which scratch folder this run uses and how to keep a library; with either,
# it says nothing of the kind.
set -u
tool=$1
. "$(dirname "$0")/scratch-home.sh"

"$tool" status >"$scratch/out" 2>"$scratch/err"; code=$?
check "status in a scratch folder works" '[ $code -eq 0 ]'
line=$(grep '^sonark-tool: no -dataDir or SONARK_HOME given' "$scratch/err")
folder=$(sed -n 's/.* in the scratch folder \(.*\), which the next run does not use\..*/\1/p' <<<"$line")
check "the scratch folder is named" '[[ "$folder" =~ ^$TMPDIR/Sonark-sonark-tool-[0-9]+$ ]]'
check "the named folder holds the library" '[ -f "$folder/index.sqlite" ]'
check "how to keep one is said" 'grep -q "sonark-tool -dataDir FOLDER COMMAND, or export SONARK_HOME=FOLDER" <<<"$line"'

for how in "-dataDir $scratch/kept" "SONARK_HOME"; do
  if [ "$how" = SONARK_HOME ]; then
    SONARK_HOME="$scratch/home-kept" "$tool" status >/dev/null 2>"$scratch/err"
  else
    "$tool" -dataDir "$scratch/kept" status >/dev/null 2>"$scratch/err"
  fi
  check "$how: no scratch line" '! grep -q "scratch folder" "$scratch/err"'
done

[ $failed -eq 0 ] && echo "scratch: all checks passed"
exit $failed
