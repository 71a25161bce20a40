#!/usr/bin/env bash
# sonark-tool dropbox saved-listings and dropbox video on listing files written
# here: every --json line parses and names its file, an unreadable file says
# so, a known path gives its id and an unknown one exits 1. Both only read.
set -u
tool=$1
. "$(dirname "$0")/../tool/scratch-home.sh"

data="$scratch/data"
listings="$data/Dropbox Listings"
mkdir -p "$listings"
# The key of /clients is that of its normalised path.
cat >"$listings/l-0000000000000001.json" <<'JSON'
{"folder":"/clients","complete":true,"videos":{"id:a":{"id":"id:a","name":"A.mov","path":"/clients/été/a.mov","display":"/Clients/Été/A.mov","size":5}},"listedAt":760000000,"markers":[]}
JSON
cat >"$listings/l-0000000000000002-partial.json" <<'JSON'
{"folder":"","cursor":"c","complete":false,"videos":{},"problem":"Dropbox is busy."}
JSON
printf '{"folder":' >"$listings/l-0000000000000003.json"

out=$("$tool" -dataDir "$data" dropbox saved-listings --json 2>"$scratch/err"); code=$?
check "saved-listings --json: exit 0" '[ $code -eq 0 ]'
check "saved-listings --json: three lines" '[ "$(wc -l <<<"$out")" -eq 3 ]'
check "saved-listings --json: every line parses" 'python3 -c "
import json, sys
lines = [json.loads(l) for l in sys.stdin.read().splitlines()]
assert [l[\"key\"] for l in lines] == [\"l-0000000000000001\", \"l-0000000000000002-partial\", \"l-0000000000000003\"]
a, p, u = lines
assert a[\"folder\"] == \"/clients\" and a[\"complete\"] is True and a[\"videos\"] == 1 and a[\"problem\"] is None
assert a[\"listedAt\"] == \"2025-01-31T07:06:40Z\" and a[\"partial\"] is False and a[\"readable\"] is True
assert p[\"partial\"] is True and p[\"listedAt\"] is None and p[\"problem\"] == \"Dropbox is busy.\"
assert u[\"readable\"] is False
" <<<"$out"'

out=$("$tool" -dataDir "$data" dropbox saved-listings 2>/dev/null)
check "saved-listings: a line per file" 'grep -qx "l-0000000000000001  folder=/clients  complete=yes  videos=1  listedAt=2025-01-31T07:06:40Z  problem=none  partial=no" <<<"$out"'
check "saved-listings: the partial file" 'grep -qx "l-0000000000000002-partial  folder=/  complete=no  videos=0  listedAt=never  problem=Dropbox is busy.  partial=yes" <<<"$out"'
check "saved-listings: the unreadable file" 'grep -qx "l-0000000000000003  unreadable" <<<"$out"'

# The listing of /clients under its real key, so that the lookup walks to it.
mv "$listings/l-0000000000000001.json" "$listings/l-$(printf '/clients' | sha256sum | cut -c1-16).json"
out=$("$tool" -dataDir "$data" dropbox video "/CLIENTS/E$(printf '\xcc\x81')té/a.mov" 2>"$scratch/err"); code=$?
check "video: a known path gives its id" '[ $code -eq 0 ] && [ "$out" = "id:a" ]'
"$tool" -dataDir "$data" dropbox video /clients/none.mov >"$scratch/out" 2>"$scratch/err"; code=$?
check "video: an unknown path exits 1" '[ $code -eq 1 ] && [ ! -s "$scratch/out" ] && grep -q "no saved listing holds" "$scratch/err"'

"$tool" -dataDir "$data" dropbox --help >"$scratch/out" 2>&1; code=$?
check "dropbox --help lists the verbs" '[ $code -eq 0 ] && grep -q "saved-listings" "$scratch/out" && grep -q "video PATH" "$scratch/out"'
"$tool" -dataDir "$data" dropbox nosuchverb >/dev/null 2>&1; code=$?
check "an unknown verb exits 1" '[ $code -eq 1 ]'
after=$(cd "$listings" && ls)
check "nothing written" '[ "$(wc -l <<<"$after")" -eq 3 ]'

[ $failed -eq 0 ] && echo "dropbox listings: all checks passed"
exit $failed
