#!/usr/bin/env python3
"""A label-sized catalog around a development corpus (make-dev-corpus.py, one folder per seed), matched the way a scan
matches, and scored.

The catalog: the corpus's own tracks among filler references, up to --size references (3,000 / 30,000 / 100,000):
  1. real music that is not in the corpus's catalog: the Debian music packages below and the development music the
     corpus's seed left out of its catalog (its "others"), each file also played faster and slower by every whole
     semitone up to --semitones (key and tempo move together), one reference per shift;
  2. then the synthesiser's songs (src/media/testing/MusicSynth.h), and their signatures moved by whole semitones and
     by tempo, until the size is reached.
Each filler is signed once from sound and kept (sonark-match-replay's signature file), so a catalog of any size is
built from stored signatures in minutes: signing is cheap, decoding and synthesising are not. The corpus's windows are
signed once per corpus too (sonark-match-replay sign).

Usage:
  make-scale-corpus.py sign --tool BUILD/bench/engine-eval/sonark-match-replay --runs DIR [--semitones 6]
                            [--synth 1600] [--threads 2] CORPUS...
  make-scale-corpus.py run  --tool ... --runs DIR --size N CORPUS...      (signs what is missing first)
  make-scale-corpus.py score --runs DIR --size N CORPUS...
  --without-others (run, score): no development music among the fillers, so the other-music videos play music the
  catalog does not hold; kept as DIR/<corpus>-<size>-without-others.jsonl.
  --real-only (run, score): past the real fillers, their own signatures moved by whole semitones and by tempo fill
  the catalog in place of synthesised songs, so every shard holds real music as a label's does; kept as
  DIR/<corpus>-<size>-real.jsonl (with --copies, -real-copies).
  --copies (sign, run, score): the corpus's own tracks with their six speed, stretch and pitch copies, as the import
  makes them (DIR/<corpus>-dev-copies.sig), so a corpus of changed snippets (--hard) is matched as a scan matches it;
  kept as DIR/<corpus>-<size>-copies.jsonl.

`run` keeps DIR/<corpus>-<size>.jsonl: one line per window of every hit the scan reports (the window lines of
sonark-engine-eval, so corpus-bench.py's rule scores them), one {"hit": ...} line per hit, and a summary. `score`
prints window recall and snippets by ratio (corpus-bench.py's rule), false finds by kind, in windows and in hits, and
the summary's CPU, memory and build time.

A find in an other-music video that names a filler made from the development music left out of the catalog may be
that very music (the corpus does not say which piece an other-music video plays): such finds are counted apart, not as
false.
"""
import argparse, collections, glob, hashlib, importlib.util, json, os, re, subprocess, sys, zipfile

# The games' music packages first, then games' data packages whose music is among their sounds (the signer keeps
# pieces of 60 s or more, so their effects drop out). Moved versions of few recordings fill a real-only catalog
# with passages shared across its shards; more recordings make it more like a label's.
PACKAGES = ["asc-music", "drascula-music", "fb-music-high", "hyperrogue-music", "nexuiz-music",
            "planetblupi-music-ogg", "xblast-tnt-musics",
            "wesnoth-1.16-music", "boswars-data", "colobot-common-sounds", "fillets-ng-data", "freedroidrpg-data",
            "hedgewars-data", "lincity-ng-data", "megaglest-data", "openclonk-data", "supertux-data", "warmux-data"]
AUDIO = (".ogg", ".mp3", ".flac", ".wav", ".opus", ".m4a", ".xm", ".mod", ".it", ".s3m")
ARCHIVES = (".pk3",)  # zip archives of .ogg files, unpacked into the runs folder
DEV_DIRS = ["/usr/share/games/singularity/music", "/usr/share/games/warzone2100/music"]

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("corpus_bench", os.path.join(here, "corpus-bench.py"))
corpus_bench = importlib.util.module_from_spec(spec)
spec.loader.exec_module(corpus_bench)


def stem(path):  # one version of each recording, as make-dev-corpus.py keeps them
    return re.sub(r"_enhanced$", "", os.path.splitext(os.path.basename(path))[0].lower())


def unpacked(archive, runs):
    out = os.path.join(runs, "unpacked", os.path.splitext(os.path.basename(archive))[0])
    os.makedirs(out, exist_ok=True)
    with zipfile.ZipFile(archive) as z:
        for n in z.namelist():
            dst = os.path.join(out, os.path.basename(n))
            if n.lower().endswith(AUDIO) and not os.path.exists(dst):
                with open(dst, "wb") as fh:
                    fh.write(z.read(n))
    return sorted(os.path.join(out, f) for f in os.listdir(out))


def package_files(runs):
    files, missing = [], []
    for p in PACKAGES:
        r = subprocess.run(["dpkg", "-L", p], capture_output=True, text=True)
        listed = [f for f in r.stdout.split("\n") if os.path.isfile(f)]
        found = [f for f in listed if f.lower().endswith(AUDIO)]
        for f in listed:
            if f.lower().endswith(ARCHIVES) and zipfile.is_zipfile(f):
                found += unpacked(f, runs)
        # Headerless sample files: their format is nowhere stated, so they are not guessed at.
        raw = [f for f in listed if f.lower().endswith(".raw")]
        if raw:
            missing.append(f"{p}: {len(raw)} headerless .raw files left out")
        if r.returncode != 0:
            missing.append(f"{p} (not installed: apt-get install {p})")
        elif not found:
            missing.append(f"{p} (installed, no audio files it can read)")
        files += found
    return sorted(set(files)), missing


def dev_music(corpora):
    # The development music: the packages' folders and the archive's pieces one corpus extracted.
    src = [os.path.join(c, "source-music") for c in corpora[:1]]
    return sorted(f for d in DEV_DIRS + src for f in glob.glob(os.path.join(d, "**", "*"), recursive=True)
                  if f.endswith((".ogg", ".opus")))


def duplicates(files):
    """Every file whose content an earlier file of the list already has."""
    seen, out = set(), []
    for f in files:
        with open(f, "rb") as fh:
            digest = hashlib.sha256(fh.read()).hexdigest()
        if digest in seen:
            out.append(f)
        seen.add(digest)
    return out


def sign(a):
    os.makedirs(a.runs, exist_ok=True)
    real_sig = os.path.join(a.runs, "fillers-real.sig")
    pkg, missing = package_files(a.runs)
    dev = dev_music(a.corpora)
    print(f"filler sources: {len(pkg)} files of the music packages, {len(dev)} of the development music", file=sys.stderr)
    for m in missing:
        print(f"missing: {m}", file=sys.stderr)
    lst = os.path.join(a.runs, "fillers-real.txt")
    if not os.path.exists(real_sig):
        open(lst, "w").write("\n".join(pkg + dev) + "\n")
        subprocess.run([a.tool, "sign-fillers", "--list", lst, "--out", real_sig + ".part", "--semitones",
                        str(a.semitones), "--threads", str(a.threads)], check=True)
        os.rename(real_sig + ".part", real_sig)
    synth_sig = os.path.join(a.runs, "fillers-synth.sig")
    if not os.path.exists(synth_sig) and a.synth > 0:
        subprocess.run([a.tool, "sign-synth", "--count", str(a.synth), "--out", synth_sig + ".part", "--threads",
                        str(a.threads)], check=True)
        os.rename(synth_sig + ".part", synth_sig)
    for c in a.corpora:
        name = os.path.basename(os.path.normpath(c))
        if not os.path.exists(os.path.join(c, "truth.json")):
            print(f"{c}: no truth.json yet (the corpus is not made), left for a later run", file=sys.stderr)
            continue
        dev_sig = os.path.join(a.runs, dev_sig_name(a, name))
        if not os.path.exists(dev_sig):
            subprocess.run([a.tool, "sign", "--refs", os.path.join(c, "tracks"), "--queries", os.path.join(c, "videos"),
                            "--out", dev_sig + ".part"] + (["--copies"] if a.copies else []), check=True)
            os.rename(dev_sig + ".part", dev_sig)
        # The corpus's own catalog is no filler: every file of the development music that make-dev-corpus.py
        # takes for the same recording (the same name) is left out. And a file is one filler however many times
        # it is installed (links, copies: drascula-music installs its pieces once per language).
        # The fillers are the files signed when the runs folder was first made, which may be another corpus's
        # extracted pieces: the files are matched by name, not by where they lie.
        truth = json.load(open(os.path.join(c, "truth.json")))
        catalog = {stem(t["source"]) for t in truth["catalog"]}
        fillers = [f for f in open(lst).read().splitlines() if f]
        packaged = set(pkg)
        dev_fillers = [f for f in fillers if f not in packaged]
        skip = [f for f in dev_fillers if stem(f) in catalog] + duplicates(fillers)
        open(os.path.join(a.runs, f"{name}-skip.txt"), "w").write("\n".join(skip) + "\n")
        # Without the development music at all, the other-music videos play music the catalog does not hold.
        open(os.path.join(a.runs, f"{name}-skip-others.txt"), "w").write(
            "\n".join(sorted(set(skip + dev_fillers))) + "\n")


def dev_sig_name(a, corpus):
    return f"{corpus}-dev{'-copies' if a.copies else ''}.sig"


def run_name(a, corpus):
    return (f"{corpus}-{a.size}" + ("-without-others" if a.without_others else "") + ("-real" if a.real_only else "")
            + ("-copies" if a.copies else ""))


def run(a):
    sign(a)
    for c in a.corpora:
        name = os.path.basename(os.path.normpath(c))
        cmd = [a.tool, "scale", "--dev", os.path.join(a.runs, dev_sig_name(a, name)), "--size", str(a.size),
               "--skip", os.path.join(a.runs, f"{name}-skip{'-others' if a.without_others else ''}.txt")]
        for f in ("fillers-real.sig", "fillers-synth.sig"):
            if os.path.exists(os.path.join(a.runs, f)):
                cmd += ["--fillers", os.path.join(a.runs, f)]
        if a.real_only:
            cmd += ["--moved", "real"]
        with open(os.path.join(a.runs, f"{run_name(a, name)}.jsonl"), "w") as out, \
                open(os.path.join(a.runs, f"{run_name(a, name)}.log"), "w") as log:
            subprocess.run(cmd, stdout=out, stderr=log, check=True)
        print(open(os.path.join(a.runs, f"{run_name(a, name)}.log")).read().strip(), file=sys.stderr)


def kind_of_ref(ref, dev_paths):
    if ref.startswith("synth:"):
        return "synthesised filler"
    if ref.startswith("filler:"):
        # The pieces a corpus extracted lie in its source-music folder, whichever corpus first made the fillers.
        path = ref[len("filler:"):].rsplit("#", 1)[0]
        dev = path in dev_paths or os.path.basename(os.path.dirname(path)) == "source-music"
        return "development music filler" if dev else "package filler"
    return "catalog track"


def false_kind(video, ref, start, offset, dev_paths):
    """None for a right find, else what kind of false find it is. `start` and `offset`: video and track seconds."""
    if not video["snippets"]:
        if video["kind"] == "speech":
            return "in speech-only videos"
        k = kind_of_ref(ref, dev_paths)
        return "other music's own source?" if k == "development music filler" else "in other-music videos"
    s = video["snippets"][0]
    a, rate = s["video_start"], s["rate"]
    b = a + s["seconds"] / rate
    if ref != s["file"]:
        return "wrong track"
    if not (a - 12 < start < b):
        return "outside the snippet"
    if abs(offset - (s["track_offset"] + (start - a) * rate)) > 1.5:
        return "wrong offset"
    return None


def score(a):
    pair = lambda: [0, 0]
    tally = {k: collections.defaultdict(pair) for k in ("snr", "change", "change_snr", "speech", "snippet")}
    tally["false"] = collections.Counter()
    windows_false, hits_false, summary_sum = collections.Counter(), collections.Counter(), collections.Counter()
    dev_paths = set(dev_music(a.corpora))
    summaries = []
    for c in a.corpora:
        name = os.path.basename(os.path.normpath(c))
        truth = json.load(open(os.path.join(c, "truth.json")))
        videos = {v["file"]: v for v in truth["videos"]}
        lines = open(os.path.join(a.runs, f"{run_name(a, name)}.jsonl")).read().split("\n")
        summary = corpus_bench.score(truth, lines, tally)
        summaries.append(summary)
        for k, v in (summary or {}).items():
            if isinstance(v, (int, float)):
                summary_sum[k] += v
        for l in lines:
            if not l.startswith("{"):
                continue
            d = json.loads(l)
            if "query" in d:
                k = false_kind(videos[d["query"]], d["ref"], d["start"], d["offset"], dev_paths)
                if k:
                    windows_false[k] += 1
                    if k == "wrong track":
                        windows_false["wrong track: " + kind_of_ref(d["ref"], dev_paths)] += 1
            elif "hit" in d:
                h = d["hit"]
                k = false_kind(videos[h["query"]], h["ref"], h["clip_start"], h["track_offset"], dev_paths)
                if k:
                    hits_false[k] += 1
                    if k == "wrong track":
                        hits_false["wrong track: " + kind_of_ref(h["ref"], dev_paths)] += 1
    r = lambda p: f"{p[0] / p[1]:.2f}" if p[1] else "-"
    snrs = sorted(tally["snr"], reverse=True)
    s0 = summaries[0] or {}
    print(f"size {a.size}{' without the development music' if a.without_others else ''}: corpora {' '.join(a.corpora)}")
    print(f"catalog (first corpus): {s0.get('references')} references = {s0.get('dev_references')} development "
          f"(with {s0.get('dev_copies', 0)} copies) + "
          f"{s0.get('real_fillers')} real fillers + {s0.get('real_moved', 0)} moved real + "
          f"{s0.get('synth_songs')} synthesised + {s0.get('synth_moved')} moved synthesised; "
          f"missing {s0.get('missing')}; {s0.get('shards')} shards")
    print("window recall by ratio:  " + "  ".join(f"{s:+d} dB {r(tally['snr'][s])} ({tally['snr'][s][1]})" for s in snrs))
    print("snippets found by ratio: " + "  ".join(f"{s:+d} dB {tally['snippet'][s][0]}/{tally['snippet'][s][1]}" for s in snrs))
    print("false windows: " + json.dumps(dict(sorted(windows_false.items()))))
    print("false hits:    " + json.dumps(dict(sorted(hits_false.items()))))
    w, n = max(summary_sum["windows"], 1), max(len(a.corpora), 1)
    print(f"windows {summary_sum['windows']}: match CPU per window over all shards "
          f"{1e3 * summary_sum['match_seconds'] / w:.2f} ms")
    print(f"per run (mean of {n}): build CPU {summary_sum['build_seconds'] / n:.1f} s (wall "
          f"{summary_sum['build_wall_seconds'] / n:.1f} s), catalog tables {summary_sum['catalog_bytes'] / n / 1e6:.0f} MB, "
          f"resident catalog {summary_sum['rss_catalog_kb'] / n / 1024:.0f} MB, with sessions "
          f"{summary_sum['rss_pool_kb'] / n / 1024:.0f} MB")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("command", choices=["sign", "run", "score"])
    ap.add_argument("--tool")
    ap.add_argument("--runs", required=True)
    ap.add_argument("--size", type=int, default=3000)
    ap.add_argument("--semitones", type=int, default=6)
    ap.add_argument("--synth", type=int, default=1600)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--without-others", action="store_true",
                    help="no development music among the fillers: only the packages' music and the synthesiser's")
    ap.add_argument("--copies", action="store_true",
                    help="the corpus's own tracks with the six copies the import makes of each")
    ap.add_argument("--real-only", action="store_true",
                    help="no synthesised song: the real fillers' signatures moved by key and tempo fill the catalog")
    ap.add_argument("corpora", nargs="+")
    a = ap.parse_args()
    if a.command in ("sign", "run") and not a.tool:
        sys.exit("give --tool BUILD/bench/engine-eval/sonark-match-replay")
    {"sign": sign, "run": run, "score": score}[a.command](a)


if __name__ == "__main__":
    main()
