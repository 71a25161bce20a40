#!/usr/bin/env bash
# sonark-tool dropbox play-check --file, in separate processes: a local movie
# played through its playback stream at twice its bit rate starts at the asked
# time and reports what it fetched; bad use is refused; a stop signal in the
# middle of a slow play ends it with 143.
set -u
tool=$1
. "$(dirname "$0")/scratch-home.sh"
if ! command -v ffmpeg >/dev/null; then echo "no ffmpeg: skipped"; exit 77; fi

movie="$scratch/clip.mp4"
ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -t 10 -c:v libx264 -g 25 -b:v 400k \
    -movflags +faststart "$movie" || { echo "FAIL: no movie made"; exit 1; }
kbps=$(( $(stat -c %s "$movie") * 8 / 10 / 1000 * 2 ))

out=$(timeout 120 "$tool" dropbox play-check --file "$movie" --kbps "$kbps" --at 4 --seconds 2 2>"$scratch/err"); code=$?
check "play: exit 0" '[ $code -eq 0 ] || { cat "$scratch/err"; false; }'
check "play: the index came with the head" 'grep -qx "open-reads 1" <<<"$out" && grep -qx "open-bytes 65536" <<<"$out"'
check "play: block size and lanes" 'grep -qx "block-size 1048576" <<<"$out" && grep -qx "lanes 3" <<<"$out"'
check "play: the first frame is the start" 'grep -qx "first-frame 4.000" <<<"$out"'
check "play: bytes and requests" 'grep -Eq "^bytes [1-9][0-9]*$" <<<"$out" && grep -Eq "^requests [2-9][0-9]*$" <<<"$out"'

"$tool" dropbox play-check --help >"$scratch/out" 2>&1; code=$?
check "--help: exit 0" '[ $code -eq 0 ] && grep -q "usage: sonark-tool dropbox play-check" "$scratch/out"'
"$tool" dropbox --help >"$scratch/out" 2>&1
check "dropbox --help lists play-check" 'grep -q "play-check DROPBOX-PATH" "$scratch/out"'
for bad in "--file $movie --at 1" "--file $movie --kbps 10" "--file $movie --kbps 0 --at 1" "/v/a.mov --file $movie --kbps 10 --at 1" "--at -1 /v/a.mov" "--bogus"; do
    "$tool" dropbox play-check $bad >/dev/null 2>&1; code=$?
    check "bad use ($bad): exit 1" '[ $code -eq 1 ]'
done
printf 'not a movie at all' >"$scratch/text.mp4"
"$tool" dropbox play-check --file "$scratch/text.mp4" --kbps 100 --at 0 >/dev/null 2>"$scratch/err"; code=$?
check "not a movie: exit 4 with a sentence" '[ $code -eq 4 ] && [ -s "$scratch/err" ]'

# Slow enough that the play is still waiting for its first blocks.
"$tool" dropbox play-check --file "$movie" --kbps 1000 --at 1 --seconds 5 >"$scratch/out" 2>&1 &
pid=$!
for _ in $(seq 1 200); do grep -q "^lanes" "$scratch/out" && break; sleep 0.1; done
kill -TERM $pid
wait $pid; code=$?
check "stopped mid-play: exit 143" '[ $code -eq 143 ]'

[ $failed -eq 0 ] && echo "play-check: all checks passed"
exit $failed
