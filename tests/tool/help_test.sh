#!/usr/bin/env bash
# sonark-tool's help: asked for, it goes to standard output with exit 0 and its
# columns stay apart; no command or an unknown one is bad use (exit 1), with the
# help on standard error only.
set -u
tool=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
check() { if ! eval "$2"; then echo "FAIL: $1"; failed=1; fi; }

for ask in -h --help help; do
  "$tool" "$ask" >"$scratch/out" 2>"$scratch/err"; code=$?
  check "$ask: exit 0" '[ $code -eq 0 ]'
  check "$ask: help on standard output" 'grep -q "^usage: sonark-tool" "$scratch/out"'
  check "$ask: nothing on standard error" '[ ! -s "$scratch/err" ]'
done

tool_help="$scratch/help"
cp "$scratch/out" "$tool_help"
lines=$(sed -n '/^commands:/,$p' "$scratch/out" | tail -n +2)
check "commands listed" '[ -n "$lines" ]'
# Every command: two spaces, the usage, at least two spaces, the summary; or,
# for a long usage, the usage alone and the summary on the next line. Either
# way every summary starts in the same column.
columns=$(perl -ne 'if (/^(  \S.*?\S {2,})\S/) { print length($1), "\n" } elsif (/^( {4,})\S/) { print length($1), "\n" } elsif (!/^  \S+( \S+)*$/) { print "bad: $_" }' <<<"$lines")
check "columns apart" '! grep -q "^bad" <<<"$columns"'
check "summaries in one column" '[ "$(sort -u <<<"$columns" | wc -l)" -eq 1 ]'

"$tool" nosuchcommand >"$scratch/out" 2>"$scratch/err"; code=$?
check "unknown command: exit 1" '[ $code -eq 1 ]'
check "unknown command: said on standard error" 'grep -q "unknown command '"'"'nosuchcommand'"'"'" "$scratch/err"'
check "unknown command: nothing on standard output" '[ ! -s "$scratch/out" ]'

"$tool" >"$scratch/out" 2>"$scratch/err"; code=$?
check "no command: exit 1" '[ $code -eq 1 ]'
check "no command: help on standard error" 'grep -q "^usage: sonark-tool" "$scratch/err" && [ ! -s "$scratch/out" ]'

# Every command's own --help (and -h): its usage on standard output, exit 0,
# nothing run (no library is opened in the scratch data folder).
commands=$(sed -n '/^commands:/,$p' "$tool_help" | tail -n +2 | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p' | sort -u)
check "commands named" '[ -n "$commands" ]'
for command in $commands; do
  for ask in --help -h; do
    SONARK_DATA_DIR="$scratch/data" "$tool" "$command" "$ask" >"$scratch/out" 2>"$scratch/err"; code=$?
    check "$command $ask: exit 0" '[ $code -eq 0 ]'
    check "$command $ask: its usage on standard output" 'grep -Eq "^usage: sonark-tool (\[-dataDir FOLDER\] )?$command" "$scratch/out"'
    check "$command $ask: nothing on standard error" '[ ! -s "$scratch/err" ]'
  done
done
check "no library opened by a --help" '[ ! -e "$scratch/data/index.sqlite" ]'

[ $failed -eq 0 ] && echo "help: all checks passed"
exit $failed
