#!/usr/bin/env bash
# sonark-tool links parse, run as a user runs it.
set -u
tool=$1
. "$(dirname "$0")/../tool/scratch-home.sh"

out=$("$tool" links parse 'see «https://WWW.DROPBOX.COM/scl/fo/x/y?rlkey=k&dl=0»' 2>/dev/null)
code=$?
check "folder line" '[ "$code" -eq 0 ] && [[ "$out" =~ ^kind=folder\ hash=[0-9a-f]{8}\ link=https://www\.dropbox\.com/scl/fo/x/y\?rlkey=k$ ]]'
again=$(printf '%s' 'https://dropbox.com/scl/fo/x/y/?dl=1&rlkey=k' | "$tool" links parse - 2>/dev/null)
check "standard input, same hash" '[ "$again" = "$out" ]'

out=$("$tool" links parse hello 2>/dev/null)
code=$?
check "no link exits 1" '[ "$code" -eq 1 ] && [ "$out" = "no link" ]'

out=$("$tool" links parse --resolve 'https://example.com/a' 2>/dev/null)
check "a foreign link is left as it is" '[[ "$out" =~ ^kind=notDropbox\ hash=[0-9a-f]{8}\ link=https://example\.com/a$ ]]'
check "help" '"$tool" links parse --help | grep -q "usage: sonark-tool links parse"'
check "no text is a wrong use" '! "$tool" links parse 2>/dev/null'

[ $failed -eq 0 ] && echo "links: all checks passed"
exit $failed
