#!/usr/bin/env bash
# The window program as a user starts it, under a real X server (run through
# tests/ui/xvfb-run-test): it maps its 1380x860 window and makes its library;
# a second copy on the same data folder journals "app.alreadyOpen", brings the
# first forward and leaves; SIGTERM ends the first without a question.
#   smoke_test.sh SONARK
set -euo pipefail
sonark=$1
work=$(mktemp -d)
first=""
cleanup() {
  [ -n "$first" ] && kill -KILL "$first" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Nothing of the user's: settings, data and the runtime folder are the test's.
mkdir -p "$work/config" "$work/share" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share" XDG_RUNTIME_DIR="$work/runtime"
# Crash reports have tests of their own.
export SONARK_NO_CRASH_REPORTS=1
data="$work/data"
# Sanitized builds: the desktop libraries' own leaks are not ours.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits up to $1 tenths of a second for the command after it to succeed.
waitFor() {
  local tenths=$1; shift
  for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}
windowLine() { xwininfo -root -tree 2>/dev/null | grep -F '"Sonark"' | grep -E '[0-9]+x[0-9]+\+' | head -1; }
mapped1380() { windowLine | grep -q ' 1380x860+'; }

"$sonark" -dataDir "$data" >"$work/first.log" 2>&1 &
first=$!
waitFor 200 test -f "$data/index.sqlite" || fail "no index.sqlite; log: $(cat "$work/first.log")"
waitFor 100 mapped1380 || fail "no 1380x860 window: $(windowLine)"
listening() { compgen -G "$XDG_RUNTIME_DIR/sonark-*" >/dev/null; }
waitFor 100 listening || fail "the first copy does not listen for later ones"

set +e
timeout 20 "$sonark" -dataDir "$data" >"$work/second.log" 2>&1
second=$?
set -e
[ "$second" -eq 0 ] || fail "the second copy ended with $second: $(cat "$work/second.log")"
grep -q 'app.alreadyOpen' "$data/journal.log" || fail "no app.alreadyOpen in the journal"
kill -0 "$first" 2>/dev/null || fail "the first copy ended"
mapped1380 || fail "the first copy's window is gone"

kill -TERM "$first"
set +e
waitFor 100 bash -c "! kill -0 $first 2>/dev/null"
wait "$first"
code=$?
set -e
first=""
[ "$code" -eq 0 ] || fail "SIGTERM ended the first copy with $code"
echo "ok"
