#!/usr/bin/env python3
"""Runs sonark-engine-eval on development corpora (make-dev-corpus.py, one folder per seed) and prints, over all of
them together: window recall by music-to-speech ratio, by change (at 0 dB and above, and at every ratio), by speech
synthesiser and ratio, snippet recall by ratio, false matches by kind of video, and the CPU of each stage.

Usage: corpus-bench.py --eval BUILD/bench/engine-eval/sonark-engine-eval [--threads N] [--copies] [--out DIR] CORPUS...
       corpus-bench.py --scored DIR CORPUS...   (scores the runs already in DIR again, runs nothing)
--copies passes --copies on: the references' six speed, stretch and pitch copies are matched too, as in a scan.
Each run's output is kept as DIR/<corpus folder name>.jsonl (DIR defaults to the current folder).

A window counts when it lies wholly inside the snippet and a match names the right track at the right offset
(within 1.5 s), the rule of score-snr.py. Any other match is false: in videos with other music or speech only,
outside the snippet, or naming another track or offset."""
import argparse, collections, json, os, subprocess, sys


def run(binary, corpus, threads, copies, out):
    with open(out, "w") as fh:
        subprocess.run([binary, "--refs", os.path.join(corpus, "tracks"), "--queries", os.path.join(corpus, "videos"),
                        "--threads", str(threads)] + (["--copies"] if copies else []), stdout=fh, check=True)


def score(truth, lines, tally):
    matches, summary = collections.defaultdict(list), None
    for l in lines:
        l = l.strip()
        if not l.startswith("{"):
            continue
        d = json.loads(l)
        if "query" in d:
            matches[d["query"]].append(d)
        elif "summary" in d:
            summary = d["summary"]
    for v in truth["videos"]:
        m = matches.get(v["file"], [])
        if not v["snippets"]:
            tally["false"][v["kind"]] += len(m)
            continue
        s = v["snippets"][0]
        rate, a = s["rate"], s["video_start"]
        b = a + s["seconds"] / rate
        change, snr = v["kind"].split("@")
        snr, speech, found = int(snr), v.get("speech", "speech"), False
        for st in range(0, int(v["length"]), 6):
            if st >= a and st + 12 <= b:
                exp = s["track_offset"] + (st - a) * rate
                ok = any(x["ref"] == s["file"] and abs(float(x["offset"]) - exp) <= 1.5 and abs(float(x["start"]) - st) < 0.5
                         for x in m)
                for key in (("snr", snr), ("change", change), ("change_snr", (change, snr)), ("speech", (speech, snr))):
                    tally[key[0]][key[1]][0] += ok
                    tally[key[0]][key[1]][1] += 1
                found |= ok
        tally["snippet"][snr][0] += found
        tally["snippet"][snr][1] += 1
        for x in m:
            if x["ref"] != s["file"]:
                tally["false"]["wrong track"] += 1
            elif not (a - 12 < float(x["start"]) < b):
                tally["false"]["outside the snippet"] += 1
            else:
                exp = s["track_offset"] + (float(x["start"]) - a) * rate
                if float(x["start"]) >= a and abs(float(x["offset"]) - exp) > 1.5:
                    tally["false"]["wrong offset"] += 1
    return summary


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--eval")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--copies", action="store_true")
    ap.add_argument("--out", default=".")
    ap.add_argument("--scored")
    ap.add_argument("corpora", nargs="+")
    a = ap.parse_args()
    if not a.eval and not a.scored:
        sys.exit("give --eval BINARY or --scored DIR")
    pair = lambda: [0, 0]
    tally = {k: collections.defaultdict(pair) for k in ("snr", "change", "change_snr", "speech", "snippet")}
    tally["false"] = collections.Counter()
    cpu = collections.Counter()
    for c in a.corpora:
        name = os.path.basename(os.path.normpath(c))
        out = os.path.join(a.scored or a.out, name + ".jsonl")
        if not a.scored:
            os.makedirs(a.out, exist_ok=True)
            run(a.eval, c, a.threads, a.copies, out)
        summary = score(json.load(open(os.path.join(c, "truth.json"))), open(out), tally)
        for k, v in (summary or {}).items():
            if isinstance(v, (int, float)):
                cpu[k] += v

    r = lambda p: f"{p[0] / p[1]:.2f}" if p[1] else "-"
    snrs = sorted(tally["snr"], reverse=True)
    print(f"corpora: {' '.join(a.corpora)}")
    print("window recall by ratio:  " + "  ".join(f"{s:+d} dB {r(tally['snr'][s])} ({tally['snr'][s][1]})" for s in snrs))
    print("snippets found by ratio: " + "  ".join(f"{s:+d} dB {tally['snippet'][s][0]}/{tally['snippet'][s][1]}" for s in snrs))
    changes = sorted(tally["change"])
    print("window recall by change (all ratios / 0 dB and above / by ratio):")
    for ch in changes:
        above = [sum(tally["change_snr"][(ch, s)][i] for s in snrs if s >= 0) for i in (0, 1)]
        print(f"  {ch:8s} {r(tally['change'][ch])} / {r(above)} / " +
              " ".join(r(tally["change_snr"][(ch, s)]) for s in snrs))
    print("window recall by speech synthesiser and ratio:")
    for sp in sorted({k[0] for k in tally["speech"]}):
        print(f"  {sp:9s} " + "  ".join(f"{s:+d} dB {r(tally['speech'][(sp, s)])}" for s in snrs))
    print(f"false matches: {sum(tally['false'].values())} " + json.dumps(dict(tally["false"])))
    w = max(cpu["windows"], 1)
    print(f"windows: {cpu['windows']}, references: {cpu['references']}, catalog: {cpu['catalog_bytes'] / 1e6:.1f} MB")
    print("CPU seconds: " + ", ".join(f"{k} {cpu[k]:.1f}" for k in ("decode_seconds", "sign_seconds", "match_seconds",
                                                                     "reference_decode_seconds", "reference_sign_seconds",
                                                                     "reference_copies_seconds")))
    print(f"per window: decode {1e3 * cpu['decode_seconds'] / w:.2f} ms, sign {1e3 * cpu['sign_seconds'] / w:.2f} ms, "
          f"match {1e3 * cpu['match_seconds'] / w:.2f} ms; (sign + match) / decode = "
          f"{(cpu['sign_seconds'] + cpu['match_seconds']) / max(cpu['decode_seconds'], 1e-9):.2f}")


if __name__ == "__main__":
    main()
