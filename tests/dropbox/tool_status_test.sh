#!/usr/bin/env bash
# sonark-tool dropbox status, in separate processes: on its own scratch folder
# the tool keeps the sign-in in memory for the run and starts signed out; the
# --json form parses; --help lists the verbs, status among them.
set -u
tool=$1
. "$(dirname "$0")/../tool/scratch-home.sh"
# No keyring is asked on a scratch folder: a bus that does not exist proves it.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus"

out=$("$tool" dropbox status 2>"$scratch/err"); code=$?
check "status: exit 0" '[ $code -eq 0 ]'
check "status: signed out" 'grep -qx "state: signedOut" <<<"$out"'
check "status: not stuck" 'grep -qx "stuck: no" <<<"$out"'
check "status: no account" 'grep -qx "account: none" <<<"$out" && grep -qx "accountKey: none" <<<"$out"'
check "status: no links" 'grep -qx "links: no" <<<"$out"'
check "status: the store" 'grep -qx "store: memory, this run only" <<<"$out"'
check "status: no owner recorded" 'grep -qx "owner: none" <<<"$out" && ! grep -q "^question:" <<<"$out"'

out=$("$tool" dropbox status --json 2>/dev/null); code=$?
check "status --json: exit 0" '[ $code -eq 0 ]'
check "status --json: parses" 'python3 -c "
import json, sys
o = json.loads(sys.stdin.read())
assert o == {\"state\": \"signedOut\", \"stuck\": False, \"accountName\": None, \"accountKey\": None,
             \"canReadLinks\": False, \"store\": \"memory, this run only\", \"problem\": None,
             \"owner\": \"none\", \"question\": None}, o
" <<<"$out"'

"$tool" dropbox status --help >"$scratch/out" 2>&1; code=$?
check "status --help: exit 0" '[ $code -eq 0 ] && grep -q "usage: sonark-tool dropbox status" "$scratch/out"'
"$tool" dropbox status --bogus >/dev/null 2>&1; code=$?
check "status --bogus: exit 1" '[ $code -eq 1 ]'
"$tool" dropbox --help >"$scratch/out" 2>&1; code=$?
check "dropbox --help lists status" '[ $code -eq 0 ] && grep -q "status \[--json\]" "$scratch/out" && grep -q "saved-listings" "$scratch/out"'

[ $failed -eq 0 ] && echo "dropbox status: all checks passed"
exit $failed
