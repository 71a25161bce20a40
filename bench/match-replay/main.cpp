// sonark-match-replay sign --refs DIR --queries DIR --out FILE [--copies]
// sonark-match-replay match FILE [--rounds N] [--reading bySize|inPlace|copied] [--filler N]
// sonark-match-replay copies FILE
// sonark-match-replay sign-fillers | sign-synth | scale ...   (Scale.h)
//
// Matching alone, on real sound, without decoding and signing each time: `sign`
// decodes and signs the references and the windows of every query file (12 s
// every 6 s, as sonark-engine-eval cuts them) once and stores the signatures;
// `match` builds the catalog from them and matches every window `rounds` times
// (one thread, reading the table as asked), printing the match lines of the
// first round as sonark-engine-eval does (corpus-bench.py --scored reads them)
// and on standard error the CPU of matching per window (the best and the mean
// round), so changes to matching can be timed and their answers compared in
// seconds, beside each other on a busy machine.
//
// `sign --copies` also keeps each reference's six speed, stretch and pitch
// copies as the import makes them (a record of kind 2 after the reference,
// the "SNKV" blob of its `variants` column), so `scale` matches a catalog
// with its copies; `match` reads the references alone. A reference longer
// than a set's length gets none, as the import gives a set none.
//
// `copies` reads a file of `sign --copies` and prints, by family, the share
// of a catalog's postings that the tracks and their copies index, and how many
// of a pitch copy's postings are its track's own moved by one pitch cell (the
// same shape of triplet, anchor frame and fine pitch): what a catalog would
// keep were a pitch copy read from its track's postings instead of its own.
//
// `--filler N` adds N more references made from the real ones, their peaks
// moved in frequency by 20 % or more (and in time), so a corpus of a few dozen
// tracks is matched in a table as full as a label's catalog of thousands: as
// many chance votes, as many crowded buckets, and real music's keys rather
// than synthesised songs'. Moved in time alone, or in key by 10 %, a real
// recording is still found in its variants (steady beats and held chords
// survive a change of tempo, and a query moved itself brings the variant within
// the engine's tolerance). A match with a filler is a false match: its name
// begins "filler-".

#include "core/AnalysisRate.h"
#include "core/Variants.h"
#include "media/Audio.h"
#include "recognition/VariantMaker.h"
#include "signature/CatalogTable.h"
#include "signature/CustomCatalog.h"
#include "signature/Landmarks.h"
#include "signature/Session.h"
#include "signature/SignatureGenerator.h"
#include "signature/WindowSigner.h"

#include "../ScanWindows.h"
#include "../SignatureVariants.h"
#include "Records.h"
#include "Scale.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <time.h>

namespace fs = std::filesystem;
using namespace sonark;

namespace {

double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::vector<fs::path> filesUnder(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string().front() != '.')
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

using replay::put;

struct Record {
    std::uint8_t kind;
    std::string name;
    std::uint64_t start;
    Signature signature;
};

std::vector<Record> load(const char* file) {
    std::vector<Record> out;
    replay::forEachRecord(file, [&](replay::RawRecord&& r) {
        if (r.kind != replay::copiesKind)
            out.push_back({r.kind, std::move(r.name), r.start, Signature::fromData(r.bytes)});
    });
    return out;
}

int sign(const fs::path& refs, const fs::path& queries, const char* file, bool withCopies) {
    std::ofstream out(file, std::ios::binary);
    double windowSign = 0;
    std::size_t windowCount = 0;
    for (const auto& f : filesUnder(refs)) {
        try {
            const auto sound = Audio::decode(f.string(), 1200.0);
            if (!sound)
                continue;
            const Signature track = SignatureGenerator::sign(*sound);
            put(out, replay::referenceKind, f.filename().string(), 0, track.dataRepresentation());
            if (withCopies && double(sound->size()) <= Variants::setSeconds * analysisRate) {
                const QByteArray blob = Variants::encode(Variants::make(*sound, track));
                put(out, replay::copiesKind, f.filename().string(), 0,
                    std::vector<std::uint8_t>(blob.begin(), blob.end()));
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "skipped %s: %s\n", f.string().c_str(), e.what());
        }
    }
    for (const auto& f : filesUnder(queries)) {
        try {
            const auto decoded = Audio::decode(f.string(), std::nullopt);
            if (!decoded)
                continue;
            const std::vector<float>& sound = *decoded;
            const auto spans = bench::scanWindows(std::int64_t(sound.size()));
            const double t0 = cpuNow();
            const auto sigs = WindowSigner::sign(sound, spans);
            windowSign += cpuNow() - t0;
            windowCount += spans.size();
            for (std::size_t w = 0; w < spans.size(); ++w)
                put(out, replay::windowKind, f.filename().string(), spans[w].start, sigs[w].dataRepresentation());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "skipped %s: %s\n", f.string().c_str(), e.what());
        }
    }
    std::fprintf(stderr, "windows %zu sign per window: %.4f ms\n", windowCount,
                 1e3 * windowSign / double(std::max<std::size_t>(windowCount, 1)));
    return 0;
}

int match(const char* file, int rounds, Session::Reading reading, int filler) {
    const auto records = load(file);
    CustomCatalog catalog;
    std::vector<const Record*> windows, references;
    for (const auto& r : records) {
        if (r.kind == replay::referenceKind) {
            MediaItem item;
            item.set("ref", r.name);
            catalog.addReference(r.signature, std::move(item));
            references.push_back(&r);
        } else {
            windows.push_back(&r);
        }
    }
    // Variant 0 of every reference, then variant 1, and so on.
    constexpr double freq[] = {0.8, 1.25, 0.7, 1.4, 0.6, 1.6, 0.55, 1.8};
    constexpr double time[] = {1.0, 0.8, 0.9, 1.1, 1.2};
    constexpr std::size_t variants = std::size(freq) * std::size(time);
    if (std::size_t(filler) > references.size() * variants) {
        std::fprintf(stderr, "at most %zu filler references\n", references.size() * variants);
        return 2;
    }
    for (std::size_t i = 0; i < std::size_t(filler); ++i) {
        const std::size_t v = i / references.size();
        const Record& r = *references[i % references.size()];
        MediaItem item;
        item.set("ref", "filler-" + std::to_string(v) + "-" + r.name);
        catalog.addReference(bench::variant(r.signature, freq[v % std::size(freq)], time[v / std::size(freq)]),
                             std::move(item));
    }
    Session session(catalog, reading);
    double best = 1e300, sum = 0;
    for (int round = 0; round < rounds; ++round) {
        const double t0 = cpuNow();
        for (const Record* w : windows) {
            const auto found = session.result(w->signature);
            if (round == 0)
                for (const auto& m : found)
                    std::printf("{\"query\": \"%s\", \"start\": %.3f, \"ref\": \"%s\", \"offset\": %.3f, "
                                "\"skew\": %.5f, \"score\": %.1f}\n",
                                w->name.c_str(), double(w->start) / 16000.0,
                                m.properties.text("ref").value_or("").c_str(), m.predictedCurrentMatchOffset,
                                double(m.frequencySkew), m.score);
        }
        const double t = cpuNow() - t0;
        best = std::min(best, t);
        sum += t;
    }
    std::fprintf(stderr, "windows %zu match per window: best %.4f ms, mean %.4f ms\n", windows.size(),
                 1e3 * best / double(windows.size()), 1e3 * sum / rounds / double(windows.size()));
    return 0;
}

// A reference's postings as a catalog indexes them: key, anchor frame, fine pitch.
using Posting = std::tuple<std::uint32_t, std::uint32_t, int>;
std::vector<Posting> postingsOf(const Signature& s) {
    std::vector<Posting> out;
    for (const auto& t : CustomCatalog::indexedTriplets(s))
        out.emplace_back(landmarks::key(landmarks::cellOf(t)), t.anchorFrame, landmarks::fineOf(t));
    return out;
}

int copies(const char* file) {
    // Postings by family; for the pitch copies up and down, those found in
    // their track one cell away.
    std::map<std::string, std::size_t> postings;
    std::size_t tracks = 0, pitchPostings[2] = {0, 0}, moved[2] = {0, 0};
    std::optional<Signature> track;
    const bool read = replay::forEachRecord(file, [&](replay::RawRecord&& r) {
        if (r.kind == replay::referenceKind) {
            track = Signature::fromData(r.bytes);
            return;
        }
        if (r.kind != replay::copiesKind || !track)
            return;
        ++tracks;
        const auto own = postingsOf(*track);
        postings["track"] += own.size();
        const std::set<Posting> ownSet(own.begin(), own.end());
        const QByteArray blob(reinterpret_cast<const char*>(r.bytes.data()), qsizetype(r.bytes.size()));
        for (const Variants::Stored& c : Variants::decode(blob)) {
            const auto copy = postingsOf(Signature::fromData(std::vector<std::uint8_t>(c.signature.begin(),
                                                                                       c.signature.end())));
            postings[Variants::toText(c.family).toStdString()] += copy.size();
            if (c.family != Variants::Family::pitch)
                continue;
            const int up = c.pitch > 1 ? 1 : 0, step = up ? 1 : -1;
            for (const auto& [key, frame, fine] : copy) {
                const int cell = int(CatalogTable::pitchOf(key)) - step;
                ++pitchPostings[up];
                if (cell >= 0)
                    moved[up] += ownSet.count(
                        {std::uint32_t(cell) << landmarks::pitchShift | CatalogTable::shapeOf(key), frame, fine});
            }
        }
        track.reset();
    });
    if (!read) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return 2;
    }
    std::size_t all = 0;
    for (const auto& [family, n] : postings)
        all += n;
    std::printf("{\"tracks with copies\": %zu, \"postings\": %zu", tracks, all);
    for (const auto& [family, n] : postings)
        std::printf(", \"%s share\": %.4f", family.c_str(), all ? double(n) / double(all) : 0.0);
    for (int up = 1; up >= 0; --up)
        std::printf(", \"pitch %s, the track's own moved\": %.4f", up ? "up" : "down",
                    pitchPostings[up] ? double(moved[up]) / double(pitchPostings[up]) : 0.0);
    std::printf("}\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "sign-fillers") == 0)
        return replay::signFillers(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "sign-synth") == 0)
        return replay::signSynth(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "scale") == 0)
        return replay::scale(argc - 2, argv + 2);
    if (argc == 3 && std::strcmp(argv[1], "copies") == 0)
        return copies(argv[2]);
    if (argc >= 8 && std::strcmp(argv[1], "sign") == 0)
        return sign(argv[3], argv[5], argv[7], argc >= 9 && std::strcmp(argv[8], "--copies") == 0);
    if (argc >= 3 && std::strcmp(argv[1], "match") == 0) {
        int rounds = 3, filler = 0;
        Session::Reading reading = Session::Reading::bySize;
        for (int i = 3; i + 1 < argc; i += 2) {
            if (std::strcmp(argv[i], "--rounds") == 0)
                rounds = std::max(1, std::atoi(argv[i + 1]));
            else if (std::strcmp(argv[i], "--filler") == 0)
                filler = std::max(0, std::atoi(argv[i + 1]));
            else if (std::strcmp(argv[i], "--reading") == 0)
                reading = std::strcmp(argv[i + 1], "copied") == 0   ? Session::Reading::copied
                          : std::strcmp(argv[i + 1], "inPlace") == 0 ? Session::Reading::inPlace
                                                                     : Session::Reading::bySize;
        }
        return match(argv[2], rounds, reading, filler);
    }
    std::fprintf(stderr,
                 "usage: sonark-match-replay sign --refs DIR --queries DIR --out FILE [--copies]\n"
                 "       sonark-match-replay match FILE [--rounds N] [--reading bySize|inPlace|copied] [--filler N]\n"
                 "       sonark-match-replay copies FILE\n"
                 "%s",
                 replay::scaleUsage);
    return 2;
}
