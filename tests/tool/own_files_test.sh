#!/usr/bin/env bash
# A library chosen with -dataDir keeps what the tool writes for it inside
# itself: its settings and its export temporaries live in the library, and the
# home folders (HOME and every XDG folder) stay empty, through the demo, an
# export, a handout, status and a kept-sound clear.
set -u
tool=$1
. "$(dirname "$0")/scratch-home.sh"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state" \
  XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR"
umask 022

library="$scratch/library"
run() {
  "$tool" -dataDir "$library" "$@" >"$scratch/out" 2>"$scratch/err" || {
    echo "FAIL: $* exited non-zero"; cat "$scratch/out" "$scratch/err"; failed=1; }
}
run demo
run status
key=$("$tool" -dataDir "$library" finds --keys 2>/dev/null | head -n 1 | cut -f 1)
check "a find to hand out" '[ -n "$key" ]'
mkdir -p "$scratch/clips"
run export-clips "$scratch/clips"
check "the export wrote clips" '[ -n "$(ls "$scratch/clips")" ]'
[ -n "$key" ] && run handout "$key"
run sounds clear

check "settings.json in the library" '[ -f "$library/settings.json" ]'
check "Export Temp in the library" '[ -d "$library/Export Temp" ]'
left=$(cd "$HOME" && find . -mindepth 1)
check "nothing written in the home folders: $left" '[ -z "$left" ]'
runtime=$(cd "$XDG_RUNTIME_DIR" && find . -mindepth 1)
check "nothing written in the runtime folder: $runtime" '[ -z "$runtime" ]'

[ $failed -eq 0 ] && echo "own files: all checks passed"
exit $failed
