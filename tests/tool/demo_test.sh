#!/usr/bin/env bash
# The built-in demo runs the whole reading and matching path: its video must
# give exactly the one track it carries, and a second run must reuse the catalog.
set -u
tool=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
out=$("$tool" -dataDir "$scratch/data" demo 2>&1) || { echo "FAIL: demo exited non-zero"; echo "$out"; exit 1; }
finds=$(sed -n '/^Finds:/,$p' <<<"$out" | tail -n +2)
if [ "$(wc -l <<<"$finds")" -ne 1 ] || ! grep -q '^  Night Train: heard at' <<<"$finds"; then
  echo "FAIL: expected exactly one find of Night Train, got:"; echo "$finds"; failed=1
fi
again=$("$tool" -dataDir "$scratch/data" demo 2>&1)
if ! grep -q 'Night Train (already in the catalog)' <<<"$again"; then echo "FAIL: second run did not reuse the catalog"; failed=1; fi
[ $failed -eq 0 ] && echo "demo: all checks passed"
exit $failed
