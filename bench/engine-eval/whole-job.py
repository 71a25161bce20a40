#!/usr/bin/env python3
"""Runs the whole job on development corpora (make-dev-corpus.py, one folder per seed) as a user would, and prints,
over all of them together: snippets found by ratio and by change (at 0 dB and above), false finds and finds of another
track, as score-finds.py counts them per corpus.

Usage: whole-job.py --tool BUILD/src/tool/sonark-tool --score-finds PATH/score-finds.py [--sets-on] [--out DIR]
                    [--library DATA] CORPUS...
       whole-job.py --scored DIR --score-finds PATH/score-finds.py CORPUS...   (scores the runs already in DIR again)
Each corpus gets a scratch library DIR/<corpus folder name>/data: `add-tracks` of its tracks, `add-footage` of its
videos, then `finds --json` (kept as DIR/<name>/finds.jsonl, the tool's output beside it). With --library, each
scratch library starts as a copy of the data folder DATA (a catalog of other music already imported, as a label's is),
so the corpus's tracks are added among them and every other track's find counts as one of another track. The
library's track copies (its "Tracks" folder, gigabytes for a label's catalog, written once at import) are hard-linked
where the file system allows, the rest copied.

The import catalogs a track longer than 10 minutes switched off, as a set, and a scan does not listen for it: snippets
cut from such recordings are missed unless --sets-on switches every track the import left off on (`tracks on`) before
the videos are added, as a user who wants them does. Without it, the figures are also printed with the sets' snippets
set apart."""
import argparse, collections, json, os, re, shutil, subprocess, sys


def copy_library(library, data):
    tracks = os.path.join(os.path.abspath(library), "Tracks") + os.sep

    def link_or_copy(src, dst):
        if os.path.abspath(src).startswith(tracks):
            try:
                os.link(src, dst)
                return dst
            except OSError:
                pass
        return shutil.copy2(src, dst)

    shutil.copytree(library, data, symlinks=True, copy_function=link_or_copy)


def run(tool, corpus, out, sets_on, library=None):
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    if library:
        copy_library(library, os.path.join(out, "data"))
    data = ["-dataDir", os.path.join(out, "data")]

    def step(name, args, stdout=None):
        with open(os.path.join(out, name + ".txt"), "w") as log:
            subprocess.run([tool] + data + args, stdout=stdout or log, stderr=log, check=True)

    step("add-tracks", ["add-tracks", os.path.join(corpus, "tracks")])
    if sets_on:
        listing = subprocess.run([tool] + data + ["tracks"], capture_output=True, text=True, check=True).stdout
        off = [line.split("\t")[0] for line in listing.splitlines() if line.count("\t") >= 2 and line.split("\t")[1] == "off"]
        if off:
            step("tracks-on", ["tracks", "on"] + off)
    step("add-footage", ["add-footage", os.path.join(corpus, "videos")])
    with open(os.path.join(out, "finds.jsonl"), "w") as fh:
        step("finds", ["finds", "--json"], stdout=fh)


def sets_of(out):
    """The track files the import catalogued as sets (its "added:" lines)."""
    sets = set()
    with open(os.path.join(out, "add-tracks.txt")) as fh:
        for line in fh:
            m = re.match(r"added: (.*?): .*\(a set, switched off\)$", line.rstrip("\n"))
            if m:
                sets.add(m.group(1))
    return sets


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool")
    ap.add_argument("--score-finds", required=True)
    ap.add_argument("--sets-on", action="store_true")
    ap.add_argument("--out", default=".")
    ap.add_argument("--scored")
    ap.add_argument("--library")
    ap.add_argument("corpora", nargs="+")
    a = ap.parse_args()
    if not a.tool and not a.scored:
        sys.exit("give --tool BINARY or --scored DIR")
    pair = lambda: [0, 0]
    tallies = {k: {"snr": collections.defaultdict(pair), "change": collections.defaultdict(pair)} for k in ("all", "kept on")}
    false = wrong = in_sets = 0
    for c in a.corpora:
        out = os.path.join(a.scored or a.out, os.path.basename(os.path.normpath(c)))
        if not a.scored:
            run(a.tool, c, out, a.sets_on, a.library)
        truth = json.load(open(os.path.join(c, "truth.json")))
        scored = json.loads(subprocess.run([sys.executable, a.score_finds, os.path.join(c, "truth.json"),
                                            os.path.join(out, "finds.jsonl")], capture_output=True, text=True,
                                           check=True).stdout)
        with open(os.path.join(out, "score.json"), "w") as fh:
            json.dump(scored, fh)
        false += scored["false_finds"]
        wrong += scored["wrong_track_finds"]
        missed, sets = set(scored["missed"]), sets_of(out)
        for v in truth["videos"]:
            if not v["snippets"]:
                continue
            change, _, snr = v["kind"].partition("@")
            snr, found = int(snr), v["file"] not in missed
            in_set = v["snippets"][0]["file"] in sets
            in_sets += in_set
            for which in ("all", "kept on"):
                if which == "kept on" and in_set:
                    continue
                t = tallies[which]
                t["snr"][snr][0] += found
                t["snr"][snr][1] += 1
                if snr >= 0:
                    t["change"][change][0] += found
                    t["change"][change][1] += 1

    r = lambda p: f"{p[0] / p[1]:.2f}" if p[1] else "-"
    print(f"corpora: {' '.join(a.corpora)}" + (" (sets switched on)" if a.sets_on else ""))
    for which in ("all", "kept on") if in_sets and not a.sets_on else ("all",):
        t = tallies[which]
        snrs = sorted(t["snr"], reverse=True)
        found, total = sum(p[0] for p in t["snr"].values()), sum(p[1] for p in t["snr"].values())
        label = "snippets" if which == "all" else "snippets of the recordings kept on (the sets' set apart)"
        print(f"{label}: {found}/{total}; by ratio " +
              "  ".join(f"{s:+d} dB {t['snr'][s][0]}/{t['snr'][s][1]} ({r(t['snr'][s])})" for s in snrs))
        print("  by change at 0 dB and above: " +
              ", ".join(f"{ch} {t['change'][ch][0]}/{t['change'][ch][1]}" for ch in sorted(t["change"])))
    if in_sets and not a.sets_on:
        print(f"snippets cut from recordings the import switched off as sets: {in_sets} (--sets-on switches them on)")
    print(f"false finds: {false}, finds of another track: {wrong}")


if __name__ == "__main__":
    main()
