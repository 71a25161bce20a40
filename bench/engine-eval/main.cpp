// sonark-engine-eval --refs DIR --queries DIR [--threads N] [--copies]
//
// Decodes every audio file under --refs (at most 1,200 s each, as the program
// does for references), signs it and packs the references into catalogs of at
// most 3,000. Then decodes every audio or video file under --queries, cuts its
// sound into 12 s windows every 6 s (with the short tail windows of at least
// 3 s that the program also cuts), signs each window and matches it against
// every catalog, as the program does: a window without a match counts the line
// its peaks show through a region of votes that a window 12 s away holds on
// the same line, a window's weak line counts when a nearby window's match
// confirms it, and a window left without a match counts the line a nearby
// match predicts there when its peaks show it (LineAgreement.h).
// Prints one JSON line per match and a last summary line.
// Files that do not decode are skipped with a note on standard error.
// --lines FILE also writes there, one JSON line each, every window's lines too
// weak to stand alone, with the query peaks met along them (frames, and frames
// on the best moved copy), in the whole window and in each half.
// --copies also renders and signs each reference's six speed, stretch and
// pitch copies as the import makes them, and adds them to the catalogs as
// further references of the same file, so windows are matched against what a
// scan matches (a reference longer than a set gets none, as in the import).
// A match on a copy prints its offset in the file's own time line (the
// copy's offset times its rate) and names the copy's family.
// --landing JOBS alone measures where a query's peaks go under a noise floor
// (Landing.h).

#include "../JsonText.h"
#include "Landing.h"
#include "../ScanWindows.h"
#include "../Parallel.h"
#include "core/AnalysisRate.h"
#include "core/Variants.h"
#include "media/Audio.h"
#include "recognition/VariantMaker.h"
#include "signature/CustomCatalog.h"
#include "signature/BassPass.h"
#include "signature/LineAgreement.h"
#include "signature/Session.h"
#include "signature/SignatureGenerator.h"
#include "signature/WindowSigner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace fs = std::filesystem;
using namespace sonark;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t shardLimit = 3000;          // references per catalog, as the program packs them
constexpr double referenceSeconds = 1200;         // longest reference the program reads


std::vector<fs::path> filesUnder(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2) && it->path().filename().string().front() != '.')
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// CPU seconds of the calling thread: decode, sign and match times are summed
// over threads in this unit, so they compare with each other even on a busy
// machine, where wall time also counts other programs.
double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Timer {
    std::mutex mutex;
    // The queries' share and the references' share of decoding and signing.
    double decode = 0, referenceDecode = 0, sign = 0, referenceSign = 0, match = 0;
    // Rendering and signing the references' copies (--copies).
    double referenceCopies = 0;
    void add(double& field, double s) {
        std::lock_guard lock(mutex);
        field += s;
    }
};

std::optional<std::vector<float>> decode(const fs::path& file, std::optional<double> maxSeconds, Timer& timer,
                                         double& field) {
    const double t0 = cpuNow();
    try {
        auto sound = Audio::decode(file.string(), maxSeconds);
        timer.add(field, cpuNow() - t0);
        return sound;
    } catch (const std::exception& e) {
        timer.add(field, cpuNow() - t0);
        std::fprintf(stderr, "skipped %s: %s\n", file.string().c_str(), e.what());
        return std::nullopt;
    }
}

// One reference of a catalog: a file's own signature, or one of its copies.
struct Reference {
    Signature signature;
    MediaItem item;
};

MediaItem referenceItem(const fs::path& file) {
    MediaItem item;
    item.set(std::string(MediaItem::recordingKey), file.filename().string());
    return item;
}

// The copies the import makes of one reference's sound, each a reference of
// the same file marked with its family, rate and pitch.
std::vector<Reference> copyReferences(const fs::path& file, const std::vector<float>& sound, Timer& timer) {
    const double t0 = cpuNow();
    std::vector<Reference> out;
    for (const Variants::Stored& copy : Variants::make(sound)) {
        try {
            const auto* data = reinterpret_cast<const std::uint8_t*>(copy.signature.constData());
            Reference ref{Signature::fromData({data, std::size_t(copy.signature.size())}), referenceItem(file)};
            ref.item.set("family", Variants::toText(copy.family).toStdString());
            ref.item.set(std::string(MediaItem::rateKey), double(copy.rate));
            ref.item.set("pitch", double(copy.pitch));
            out.push_back(std::move(ref));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "copy of %s left out: %s\n", file.string().c_str(), e.what());
        }
    }
    timer.add(timer.referenceCopies, cpuNow() - t0);
    return out;
}

// A match's offset in its file's own time line, and the copy it was made on.
double fileOffset(const MatchedMediaItem& m) {
    return m.predictedCurrentMatchOffset * m.properties.number(MediaItem::rateKey).value_or(1.0);
}
std::string copyFamily(const MatchedMediaItem& m) { return m.properties.text("family").value_or("orig"); }

int usage() {
    std::fprintf(stderr, "usage: sonark-engine-eval --refs DIR --queries DIR [--threads N] [--copies] [--lines FILE]\n"
                         "                          [--bass-lines FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path refsDir, queriesDir, linesFile, bassFile;
    int threads = int(std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
    bool withCopies = false;
    if (argc == 3 && std::string(argv[1]) == "--landing")
        return landingMain(argv[2]);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--refs" && i + 1 < argc)
            refsDir = argv[++i];
        else if (a == "--queries" && i + 1 < argc)
            queriesDir = argv[++i];
        else if (a == "--lines" && i + 1 < argc)
            linesFile = argv[++i];
        else if (a == "--bass-lines" && i + 1 < argc)
            bassFile = argv[++i];
        else if (a == "--copies")
            withCopies = true;
        else if (a == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else
            return usage();
    }
    if (refsDir.empty() || queriesDir.empty())
        return usage();
    std::error_code ec;
    if (!fs::is_directory(refsDir, ec) || !fs::is_directory(queriesDir, ec)) {
        std::fprintf(stderr, "both --refs and --queries must be folders\n");
        return 2;
    }

    std::FILE* linesOut = nullptr;
    if (!linesFile.empty() && !(linesOut = std::fopen(linesFile.string().c_str(), "w"))) {
        std::fprintf(stderr, "cannot write %s\n", linesFile.string().c_str());
        return 2;
    }

    // Every window the engine left without a match, with the bass band's best
    // and next references, to weigh the bass pass's rule against.
    std::FILE* bassOut = nullptr;
    if (!bassFile.empty() && !(bassOut = std::fopen(bassFile.string().c_str(), "w"))) {
        std::fprintf(stderr, "cannot write %s\n", bassFile.string().c_str());
        return 2;
    }

    Timer timer;

    // References: decode and sign in parallel (with their copies when asked),
    // then add in file order, each file's own signature before its copies.
    const auto refFiles = filesUnder(refsDir);
    std::vector<std::vector<Reference>> refSigs(refFiles.size());
    bench::inParallel(int(refFiles.size()), threads, [&](std::size_t i) {
        const auto sound = decode(refFiles[i], referenceSeconds, timer, timer.referenceDecode);
        if (!sound)
            return;
        const double t0 = cpuNow();
        try {
            refSigs[i].push_back({SignatureGenerator::sign(*sound), referenceItem(refFiles[i])});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "skipped %s: %s\n", refFiles[i].string().c_str(), e.what());
        }
        timer.add(timer.referenceSign, cpuNow() - t0);
        if (withCopies && !refSigs[i].empty() && double(sound->size()) <= Variants::setSeconds * analysisRate) {
            auto copies = copyReferences(refFiles[i], *sound, timer);
            std::move(copies.begin(), copies.end(), std::back_inserter(refSigs[i]));
        }
    });
    std::vector<std::unique_ptr<CustomCatalog>> shards;
    std::size_t references = 0;
    const auto buildStart = Clock::now();
    for (auto& file : refSigs) {
        for (Reference& ref : file) {
            if (shards.empty() || shards.back()->referenceCount() >= shardLimit)
                shards.push_back(std::make_unique<CustomCatalog>());
            shards.back()->addReference(ref.signature, std::move(ref.item));
            ++references;
        }
        file.clear();
        file.shrink_to_fit();
    }
    std::size_t catalogBytes = 0;
    for (const auto& shard : shards)
        catalogBytes += shard->memoryBytes();
    const double buildSeconds = seconds(buildStart);

    // Queries: each file's windows, matched on every shard.
    const auto queryFiles = filesUnder(queriesDir);
    std::atomic<std::size_t> windowCount{0}, matchCount{0};
    std::mutex printMutex;
    bench::inParallel(int(queryFiles.size()), threads, [&](std::size_t f) {
        const auto sound = decode(queryFiles[f], std::nullopt, timer, timer.decode);
        if (!sound)
            return;
        thread_local std::vector<std::unique_ptr<Session>> sessions;
        thread_local const void* sessionsFor = nullptr;
        if (sessionsFor != &shards) {
            sessions.clear();
            for (const auto& shard : shards)
                sessions.push_back(std::make_unique<Session>(*shard));
            sessionsFor = &shards;
        }
        for (auto& session : sessions)
            session->keepLeads(lineagreement::leadsKept);
        const std::string name = queryFiles[f].filename().string();
        const auto spans = bench::scanWindows(std::int64_t(sound->size()));
        // Each window's strongest regions of votes, by shard.
        std::vector<std::vector<std::vector<Session::Lead>>> leadsOf(spans.size());
        // The windows overlap: one pass signs them all, each exactly as alone.
        double t0 = cpuNow();
        std::vector<Signature> sigs;
        try {
            sigs = WindowSigner::sign(*sound, spans);
        } catch (const std::exception& e) {
            timer.add(timer.sign, cpuNow() - t0);
            std::fprintf(stderr, "skipped %s: %s\n", queryFiles[f].string().c_str(), e.what());
            return;
        }
        timer.add(timer.sign, cpuNow() - t0);
        // Every window first: a line too weak to stand alone in one window is
        // a match when a nearby window's match lies on it.
        std::vector<lineagreement::Window> heard(spans.size());
        for (std::size_t w = 0; w < spans.size(); ++w) {
            const Signature& sig = sigs[w];
            ++windowCount;
            t0 = cpuNow();
            lineagreement::Window& window = heard[w];
            window.start = double(spans[w].start) / 16000.0;
            std::vector<Session::WeakLine> measured;
            std::vector<std::array<int, 4>> halves;  // frames and chance frames on each half
            for (auto& session : sessions) {
                auto part = session->result(sig);
                leadsOf[w].push_back(session->leads());
                window.matches.insert(window.matches.end(), part.begin(), part.end());
                if (linesOut) {
                    auto lines = session->weakLines(&sig);
                    // And on each half of the window alone: the half a
                    // neighbour does not share is evidence of its own.
                    std::vector<Peak> first, second;
                    for (const Peak& p : sig.peaks())
                        (p.frame < sig.frames() / 2 ? first : second).push_back(p);
                    const Signature firstHalf(sig.samples(), first), secondHalf(sig.samples(), second);
                    const auto a = session->weakLines(&firstHalf), b = session->weakLines(&secondHalf);
                    for (std::size_t i = 0; i < lines.size(); ++i)
                        halves.push_back({a[i].frames, a[i].chanceFrames, b[i].frames, b[i].chanceFrames});
                    measured.insert(measured.end(), lines.begin(), lines.end());
                }
            }
            if (window.matches.empty())
                for (auto& session : sessions) {
                    auto lines = session->weakLines();
                    window.weak.insert(window.weak.end(), lines.begin(), lines.end());
                }
            timer.add(timer.match, cpuNow() - t0);
            if (!measured.empty()) {
                std::lock_guard lock(printMutex);
                for (std::size_t i = 0; i < measured.size(); ++i) {
                    const auto& l = measured[i];
                    std::fprintf(linesOut,
                                 "{\"query\": %s, \"start\": %.3f, \"ref\": %s, \"offset\": %.3f, \"scale\": %.4f, "
                                 "\"skew\": %.5f, \"landmarks\": %d, \"moments\": %d, \"frames\": %d, \"chance\": %d, "
                                 "\"halves\": [%d, %d, %d, %d]}\n",
                                 bench::jsonText(name).c_str(), window.start,
                                 bench::jsonText(l.match.properties.text(MediaItem::recordingKey).value_or("")).c_str(),
                                 l.match.predictedCurrentMatchOffset, l.match.timeScale, double(l.match.frequencySkew),
                                 int(l.match.score), l.moments, l.frames, l.chanceFrames, halves[i][0], halves[i][1],
                                 halves[i][2], halves[i][3]);
                }
            }
        }
        t0 = cpuNow();
        // The lines windows without a match show through regions of votes a
        // window 12 s away holds on the same line, one shard at a time (a
        // region is a shard's reference and cell).
        {
            std::vector<std::vector<MatchedMediaItem>> throughLeads(spans.size());
            for (std::size_t sh = 0; sh < sessions.size(); ++sh) {
                std::vector<lineagreement::Window> shard(spans.size());
                for (std::size_t w = 0; w < spans.size(); ++w) {
                    shard[w].start = heard[w].start;
                    shard[w].matches = heard[w].matches;
                    shard[w].leads = leadsOf[w][sh];
                }
                std::vector<std::optional<MatchedMediaItem>> left;
                const auto found = lineagreement::shownThroughLeads(
                    shard,
                    [&](std::size_t w, const std::vector<Session::Lead>& regions) {
                        return sessions[sh]->linesThrough(sigs[w], regions, lineagreement::copiesFrom,
                                                               lineagreement::predictedFrames);
                    },
                    &left,
                    [&](std::size_t w, const MatchedMediaItem& line) {
                        return sessions[sh]->peaksAlong(sigs[w], line, lineagreement::copiesFrom);
                    });
                for (std::size_t w = 0; w < spans.size(); ++w) {
                    if (found[w])
                        throughLeads[w].push_back(*found[w]);
                    if (left[w])
                        heard[w].leftAmongOwnPlaces.push_back(std::move(*left[w]));
                }
            }
            for (std::size_t w = 0; w < spans.size(); ++w)
                heard[w].matches.insert(heard[w].matches.end(), throughLeads[w].begin(), throughLeads[w].end());
        }
        // Lines nearby matches confirm, and where a window is still without a
        // match, its peaks along the line a nearby match predicts.
        lineagreement::addAgreedLines(
            heard, [&](std::size_t w, const MatchedMediaItem& line) -> std::optional<Session::LinePeaks> {
                for (auto& session : sessions)
                    if (auto peaks = session->peaksAlong(sigs[w], line, lineagreement::copiesFrom))
                        return peaks;
                return std::nullopt;
            });
        // Windows still without a match: their bass line, every shard's.
        {
            const auto bass = basspass::windowsOf(
                heard, [&](std::size_t w) { return &sigs[w]; },
                [&](std::size_t, const Signature& query, basspass::Window& b) {
                    for (auto& session : sessions)
                        b.add(session->bassMatches(query, basspass::kept));
                });
            const auto found = basspass::accepted(bass);
            for (std::size_t w = 0; w < spans.size(); ++w)
                if (found[w])
                    heard[w].matches.push_back(*found[w]);
            if (bassOut) {
                std::lock_guard lock(printMutex);
                for (std::size_t w = 0; w < spans.size(); ++w)
                    if (bass[w].best)
                        std::fprintf(bassOut,
                                     "{\"query\": %s, \"start\": %.3f, \"ref\": %s, \"offset\": %.3f, "
                                     "\"rate\": %.4f, \"votes\": %.0f, \"other\": %.0f, \"accepted\": %s}\n",
                                     bench::jsonText(name).c_str(), bass[w].start,
                                     bench::jsonText(
                                         bass[w].best->properties.text(MediaItem::recordingKey).value_or(""))
                                         .c_str(),
                                     bass[w].best->predictedCurrentMatchOffset, bass[w].best->timeScale,
                                     bass[w].best->score, bass[w].other, found[w] ? "true" : "false");
            }
        }
        timer.add(timer.match, cpuNow() - t0);
        std::lock_guard lock(printMutex);
        for (std::size_t w = 0; w < spans.size(); ++w) {
            std::vector<MatchedMediaItem>& found = heard[w].matches;
            std::stable_sort(found.begin(), found.end(),
                             [](const MatchedMediaItem& a, const MatchedMediaItem& b) { return a.score > b.score; });
            for (const auto& m : found) {
                ++matchCount;
                std::printf("{\"query\": %s, \"start\": %.3f, \"ref\": %s, \"offset\": %.3f, \"skew\": %.5f, "
                            "\"score\": %.1f, \"family\": %s, \"rate\": %.2f, \"scale\": %.4f}\n",
                            bench::jsonText(name).c_str(), heard[w].start,
                            bench::jsonText(m.properties.text(MediaItem::recordingKey).value_or("")).c_str(), fileOffset(m),
                            double(m.frequencySkew), m.score, bench::jsonText(copyFamily(m)).c_str(),
                            m.properties.number(MediaItem::rateKey).value_or(1.0), m.timeScale);
            }
        }
    });

    if (linesOut)
        std::fclose(linesOut);
    if (bassOut)
        std::fclose(bassOut);
    std::printf("{\"summary\": {\"references\": %zu, \"shards\": %zu, \"windows\": %zu, \"matches\": %zu, "
                "\"decode_seconds\": %.3f, \"reference_decode_seconds\": %.3f, \"sign_seconds\": %.3f, "
                "\"reference_sign_seconds\": %.3f, \"reference_copies_seconds\": %.3f, \"match_seconds\": %.3f, "
                "\"build_seconds\": %.3f, \"catalog_bytes\": %zu, \"threads\": %d}}\n",
                references, shards.size(), windowCount.load(), matchCount.load(), timer.decode,
                timer.referenceDecode, timer.sign, timer.referenceSign, timer.referenceCopies, timer.match,
                buildSeconds, catalogBytes, threads);
    return 0;
}
