#!/usr/bin/env bash
# The built-in demo runs the whole job on its made-up catalog and generated
# videos: exactly the two carried tracks are found, each in its own video, the
# CSV report has one row per find, and a second run reads nothing new and ends
# with the same finds.
set -u
tool=$1
. "$(dirname "$0")/scratch-home.sh"

out=$("$tool" -dataDir "$scratch/data" demo 2>"$scratch/err") || {
  echo "FAIL: demo exited non-zero"; echo "$out"; cat "$scratch/err"; exit 1; }
# The finds: what the last step (finds) printed, up to the report's line.
finds_of() { sed -n '/^\$ sonark-tool .* finds$/,/^The CSV report: /p' <<<"$1" | sed '1d;$d' | sed '/^$/d'; }
finds=$(finds_of "$out")
check "two finds" '[ "$(wc -l <<<"$finds")" -eq 2 ]'
check "Night Train in Beach day" 'grep -q "Night Train	.*/Footage/Beach day.mp4$" <<<"$finds"'
check "Glass River in Skate park" 'grep -q "Glass River	.*/Footage/Skate park.mp4$" <<<"$finds"'
check "eight tracks added" '[ "$(grep -c "^added: " <<<"$out")" -eq 8 ]'
report=$(sed -n 's/^The CSV report: //p' <<<"$out")
check "the report is named last" '[ "$(tail -n 1 <<<"$out")" = "The CSV report: $report" ]'
check "one report row per find" '[ "$(python3 -c "import csv,sys; print(sum(1 for r in csv.reader(open(sys.argv[1], newline=\"\")) if any(\"Footage\" in c for c in r)))" "$report")" -eq 2 ]'

again=$("$tool" -dataDir "$scratch/data" demo 2>"$scratch/err2") || {
  echo "FAIL: second demo exited non-zero"; echo "$again"; cat "$scratch/err2"; exit 1; }
check "second run: no track added again" '! grep -q "^added: " <<<"$again"'
check "second run: the same finds" '[ "$(finds_of "$again")" = "$finds" ]'

[ $failed -eq 0 ] && echo "demo: all checks passed"
exit $failed
