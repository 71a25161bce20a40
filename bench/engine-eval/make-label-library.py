#!/usr/bin/env python3
"""A library a label could hold, imported as the program imports it, for whole-job.py --library.

The recordings: every piece of 45 s or more among make-scale-corpus.py's package music (the packages the development
corpora draw on are not among them), each file once however many times a package installs it. Each is also played 1
to 5 semitones faster and slower (key and tempo together) and 10 % slower and faster in the same key, as recordings of
their own: 13 files a piece, mono 22,050 Hz Vorbis, tags left out (the file name is the title). Then
`sonark-tool add-tracks` imports them into OUT/data.

Usage: make-label-library.py --tool BUILD/src/tool/sonark-tool OUT [--threads N]
Needs the packages make-scale-corpus.py lists, and ffmpeg. A file rendered before is kept; the import runs once, into a
data folder that does not exist yet."""
import argparse, concurrent.futures, hashlib, importlib.util, os, subprocess, sys

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("scale_corpus", os.path.join(here, "make-scale-corpus.py"))
scale_corpus = importlib.util.module_from_spec(spec)
spec.loader.exec_module(scale_corpus)

LEAST_SECONDS = 45
RATE = 22050
VERSIONS = ([("", "")] + [(f"+{k}st", f"asetrate={RATE}*{2 ** (k / 12):.6f},aresample={RATE}") for k in range(1, 6)]
            + [(f"-{k}st", f"asetrate={RATE}*{2 ** (-k / 12):.6f},aresample={RATE}") for k in range(1, 6)]
            + [("-slow10", "atempo=0.9"), ("-fast10", "atempo=1.1")])


def seconds(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                       capture_output=True, text=True)
    try:
        return float(r.stdout.strip())
    except ValueError:
        return 0.0


def render(src, dst, change):
    if os.path.exists(dst):
        return True
    chain = f"aresample={RATE}" + (f",{change}" if change else "")
    r = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", src, "-vn", "-map_metadata", "-1", "-ac", "1",
                        "-af", chain, "-ar", str(RATE), "-c:a", "libvorbis", "-q:a", "4", dst + ".part.ogg"],
                       capture_output=True, text=True)
    if r.returncode != 0:
        print(f"left out {src} ({change or 'as it is'}): {r.stderr.strip().splitlines()[-1:]}", file=sys.stderr)
        return False
    os.rename(dst + ".part.ogg", dst)
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--threads", type=int, default=os.cpu_count() or 2)
    ap.add_argument("out")
    a = ap.parse_args()
    files_dir, data = os.path.join(a.out, "files"), os.path.join(a.out, "data")
    os.makedirs(files_dir, exist_ok=True)
    pkg, missing = scale_corpus.package_files(a.out)
    for m in missing:
        print(f"missing: {m}", file=sys.stderr)
    twice = set(scale_corpus.duplicates(pkg))
    once = [f for f in pkg if f not in twice]
    with concurrent.futures.ThreadPoolExecutor(a.threads) as pool:
        pieces = [f for f, s in zip(once, pool.map(seconds, once)) if s >= LEAST_SECONDS]
    print(f"{len(pieces)} pieces of {LEAST_SECONDS} s or more ({len(pkg)} files, {len(twice)} installed twice)",
          file=sys.stderr)
    jobs = []
    for f in pieces:
        tag = hashlib.sha256(f.encode()).hexdigest()[:6]
        base = f"{scale_corpus.stem(f)}-{tag}"
        jobs += [(f, os.path.join(files_dir, f"{base}{suffix}.ogg"), change) for suffix, change in VERSIONS]
    with concurrent.futures.ThreadPoolExecutor(a.threads) as pool:
        made = sum(pool.map(lambda j: render(*j), jobs))
    print(f"{made} files of {len(jobs)}", file=sys.stderr)
    if os.path.exists(data):
        print(f"{data} exists: not imported again", file=sys.stderr)
        return
    with open(os.path.join(a.out, "add-tracks.txt"), "w") as log:
        r = subprocess.run([a.tool, "-dataDir", data, "add-tracks", files_dir], stdout=log, stderr=log)
    if r.returncode != 0:
        sys.exit(f"the import failed (exit {r.returncode}, its lines: {os.path.join(a.out, 'add-tracks.txt')}); "
                 f"{data} is not whole: remove it before running again")
    print(f"imported into {data} (the import's lines: {os.path.join(a.out, 'add-tracks.txt')})", file=sys.stderr)


if __name__ == "__main__":
    main()
