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

# links listing: a saved listing on a fixture data folder, only read.
data="$scratch/data"
mkdir -p "$data/Dropbox Listings"
fixture="$data/Dropbox Listings/link-l-1a2b3c4d.link"
cat >"$fixture" <<'JSON'
{"hash":"1a2b3c4d","name":"Shoot day","isFolder":true,"later":1,"videos":{"id:b":{"id":"id:b","name":"b.mp4","relPath":"/x/b.mp4","size":20},"id:a":{"id":"id:a","name":"A.mov","relPath":"/A.mov","size":10,"rev":"015","modified":700000000}},"walk":{"pending":["/y"],"visited":["","/x"],"seen":["id:a","id:b"],"skipped":[],"complete":false},"checkedAt":787000000}
JSON
before=$(cat "$fixture")
out=$("$tool" -dataDir "$data" links listing l-1a2b3c4d 2>/dev/null)
code=$?
expected='hash=1a2b3c4d kind=folder videos=2 name=Shoot day
walk complete=no pending=1 visited=2 skipped=0 seen=2 listed=- checked=2025-12-09T19:06:40Z
10 id:a /A.mov
20 id:b /x/b.mp4'
check "listing: its walk, then its videos by path" '[ "$code" -eq 0 ] && [ "$out" = "$expected" ]'
json=$("$tool" -dataDir "$data" links listing --json l-1a2b3c4d 2>/dev/null)
check "listing --json: every line parses" 'printf "%s\n" "$json" | python3 -c "
import json, sys
lines = [json.loads(l) for l in sys.stdin if l.strip()]
assert lines[0][\"listing\"] == \"l-1a2b3c4d\" and lines[0][\"walk\"][\"pending\"] == [\"/y\"], lines[0]
assert lines[0][\"checkedAt\"] == 787000000 + 978307200
assert [l[\"video\"] for l in lines[1:]] == [\"id:a\", \"id:b\"] and lines[1][\"rev\"] == \"015\"
"'
check "listing: the file is only read" '[ "$(cat "$fixture")" = "$before" ]'
out=$("$tool" -dataDir "$data" links listing l-none 2>/dev/null)
code=$?
check "listing: an unknown key exits 1" '[ "$code" -eq 1 ] && [ "$out" = "no listing" ]'
check "listing: no key is a wrong use" '! "$tool" -dataDir "$data" links listing 2>/dev/null'

[ $failed -eq 0 ] && echo "links: all checks passed"
exit $failed
