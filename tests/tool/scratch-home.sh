# Sourced by the tool's shell tests: a scratch folder removed at exit, used as
# home and temporary folder so that no run touches the user's own store, and
# `check NAME CONDITION`, which notes a failure in `failed` and goes on.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share" TMPDIR="$scratch/tmp"
unset SONARK_DATA_DIR SONARK_HOME
mkdir -p "$HOME" "$TMPDIR"
failed=0
check() { if ! eval "$2"; then echo "FAIL: $1"; failed=1; fi; }
