#!/usr/bin/env python3
"""A corpus of changes of 7 % from a development corpus (make-dev-corpus.py), for what a track's speed and stretch
copies find: no development corpus changes speed or tempo by more than 4 %, which a track's own line covers.

Usage: make-changed-corpus.py SOURCE OUT

Each video of SOURCE with an unchanged snippet ("none" at every ratio) is played 7 % faster and 7 % slower, as a
change of speed (the sound resampled, key and tempo together) and of tempo alone: four videos each. The other-music
and speech-only videos are played 7 % faster in speed and 7 % slower in tempo, two each. OUT/tracks links to SOURCE's
tracks; OUT/truth.json moves every snippet's place, length and rate with its video, so score-snr.py,
make-scale-corpus.py and score-finds.py score OUT as they score SOURCE. Needs ffmpeg."""
import json, os, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

SNIPPET_CHANGES = [("speed", 1.07), ("speed", 0.93), ("tempo", 1.07), ("tempo", 0.93)]
OTHER_CHANGES = [("speed", 1.07), ("tempo", 0.93)]


def filter_of(family, factor, rate):
    if family == "speed":
        return f"asetrate={round(rate * factor)},aresample={rate}"
    return f"atempo={factor:g}"


def sample_rate(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate",
                          "-of", "csv=p=0", path], check=True, capture_output=True, text=True).stdout
    return int(out.strip())


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, out = sys.argv[1], sys.argv[2]
    truth = json.load(open(os.path.join(source, "truth.json")))
    os.makedirs(os.path.join(out, "videos"), exist_ok=True)
    tracks = os.path.join(out, "tracks")
    if not os.path.lexists(tracks):
        os.symlink(os.path.abspath(os.path.join(source, "tracks")), tracks)
    jobs, videos = [], []
    for video in truth["videos"]:
        kind, _, ratio = video["kind"].partition("@")
        changes = SNIPPET_CHANGES if kind == "none" else OTHER_CHANGES if kind in ("other", "speech") else []
        for family, factor in changes:
            name = f"v{len(videos):03d}.mp4"
            src = os.path.join(source, "videos", video["file"])
            af = filter_of(family, factor, sample_rate(src))
            jobs.append(["ffmpeg", "-v", "error", "-y", "-i", src, "-vn", "-af", af, "-c:a", "aac", "-b:a", "128k",
                         os.path.join(out, "videos", name)])
            # The video plays `factor` times as fast: its times shrink by it, the track runs that much faster.
            snippets = [dict(s, video_start=round(s["video_start"] / factor, 3), seconds=round(s["seconds"] / factor, 3),
                             rate=round(s["rate"] * factor, 5)) for s in video["snippets"]]
            changed = f"{family}{round((factor - 1) * 100):+d}@{ratio}" if kind == "none" else kind
            videos.append(dict(video, file=name, snippets=snippets, length=video["length"] / factor, kind=changed,
                               source=video["file"]))
    with ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        for done in pool.map(lambda job: subprocess.run(job), jobs):
            if done.returncode != 0:
                sys.exit(f"ffmpeg failed: {' '.join(done.args)}")
    json.dump(dict(catalog=truth["catalog"], videos=videos), open(os.path.join(out, "truth.json"), "w"), indent=1)
    print(f"{len(videos)} videos -> {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
