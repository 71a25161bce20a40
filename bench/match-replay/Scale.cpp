#include "Scale.h"

#include "Records.h"

#include "../JsonText.h"
#include "../Parallel.h"
#include "../PeakMemory.h"
#include "../ScanWindows.h"
#include "../SignatureVariants.h"
#include "../UnrelatedSound.h"

#include "core/Variants.h"
#include "index/IndexTracks.h"
#include "media/Audio.h"
#include "media/testing/MusicSynth.h"
#include "recognition/CatalogSnapshot.h"
#include "recognition/MatcherSession.h"
#include "recognition/Moments.h"
#include "recognition/SessionPool.h"
#include "recognition/VariantMaker.h"
#include "signature/CatalogTable.h"
#include "signature/CustomCatalog.h"
#include "signature/Landmarks.h"
#include "signature/Signature.h"
#include "signature/SignatureGenerator.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sonark::replay {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double referenceSeconds = 1200;  // longest reference the program reads
constexpr double shortestFiller = 60;      // shorter pieces are jingles, not a label's tracks
constexpr double windowHop = 6;            // seconds between windows

double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double processCpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Flags as "--name value" pairs; a flag given more than once keeps every value.
std::multimap<std::string, std::string> flags(int argc, char** argv) {
    std::multimap<std::string, std::string> out;
    for (int i = 0; i + 1 < argc; i += 2)
        out.emplace(argv[i], argv[i + 1]);
    return out;
}

std::string flag(const std::multimap<std::string, std::string>& f, const std::string& name,
                 const std::string& fallback = {}) {
    const auto it = f.find(name);
    return it == f.end() ? fallback : it->second;
}

int threadsFrom(const std::multimap<std::string, std::string>& f) {
    const int n = std::atoi(flag(f, "--threads", "0").c_str());
    return n > 0 ? n : int(std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
}

// Whole semitones up and down, nearest first: 0, +1, -1, +2, -2, ...
std::vector<int> semitoneOrder(int most) {
    std::vector<int> out{0};
    for (int k = 1; k <= most; ++k) {
        out.push_back(k);
        out.push_back(-k);
    }
    return out;
}

// A filler's name is its source and its shift: "SOURCE#SHIFT".
std::string sourceOf(const std::string& name) { return name.substr(0, name.rfind('#')); }
int shiftOf(const std::string& name) {
    const auto hash = name.rfind('#');
    return hash == std::string::npos ? 0 : std::atoi(name.c_str() + hash + 1);
}

QByteArray bytesOf(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// What SessionPool::match gives, matching the windows shard by shard as the
// pool does from `first` on, but with every shard working out each window's
// triplets and lookups again (the pool keeps the first shard's for the
// others).
std::optional<Moments::Heard> matchAlone(const QList<QByteArray>& windows,
                                         const std::vector<std::unique_ptr<EngineSession>>& sessions,
                                         std::size_t first) {
    const std::size_t n = sessions.size();
    Moments::Queries queries(windows, 0, n > 1);
    std::vector<Moments::Listened> shards;
    for (std::size_t i = 0; i < n; ++i) {
        shards.push_back(Moments::listen(queries, *sessions[(first + i) % n]));
        if (shards.back().nothingMatched())
            return std::nullopt;
    }
    return Moments::judged(std::move(shards));
}

}  // namespace

// Real music, each file played 2^(s/12) times as fast for every whole shift s
// (key and tempo move together, as a turntable's speed moves them): beyond the
// engine's tolerance in key, so each shift is a reference of its own.
int signFillers(int argc, char** argv) {
    const auto f = flags(argc, argv);
    const std::string list = flag(f, "--list"), outFile = flag(f, "--out");
    const int most = std::max(0, std::atoi(flag(f, "--semitones", "6").c_str()));
    if (list.empty() || outFile.empty()) {
        std::fprintf(stderr, "usage:\n%s", scaleUsage);
        return 2;
    }
    std::vector<std::string> files;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            files.push_back(line);
    std::ofstream out(outFile, std::ios::binary);
    std::mutex mutex;
    double decodeCpu = 0, signCpu = 0, audioSeconds = 0;
    std::size_t signed_ = 0, skipped = 0;
    const auto shifts = semitoneOrder(most);
    bench::inParallel(int(files.size()), threadsFrom(f), [&](std::size_t i) {
        double t0 = threadCpu();
        std::optional<std::vector<float>> sound;
        try {
            sound = Audio::decode(files[i], referenceSeconds);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "skipped %s: %s\n", files[i].c_str(), e.what());
        }
        const double decoded = threadCpu() - t0;
        if (!sound || double(sound->size()) < shortestFiller * test::kRate) {
            std::lock_guard lock(mutex);
            decodeCpu += decoded;
            ++skipped;
            return;
        }
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> made;
        t0 = threadCpu();
        double seconds = 0;
        for (int s : shifts) {
            std::vector<float> moved = s == 0 ? *sound : test::varispeed(*sound, std::exp2(double(s) / 12.0));
            moved.resize(std::min(moved.size(), std::size_t(referenceSeconds * test::kRate)));
            seconds += double(moved.size()) / test::kRate;
            try {
                made.emplace_back(files[i] + "#" + std::to_string(s),
                                  SignatureGenerator::sign(moved).dataRepresentation());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "skipped %s at %+d: %s\n", files[i].c_str(), s, e.what());
            }
        }
        const double signedIn = threadCpu() - t0;
        std::lock_guard lock(mutex);
        decodeCpu += decoded;
        signCpu += signedIn;
        audioSeconds += seconds;
        for (const auto& [name, bytes] : made) {
            put(out, referenceKind, name, 0, bytes);
            ++signed_;
        }
    });
    std::fprintf(stderr,
                 "fillers: %zu files, %zu skipped (shorter than %.0f s or unreadable), %zu references, "
                 "%.0f s of sound; CPU decode %.1f s, sign %.1f s (%.2f s per minute of sound)\n",
                 files.size(), skipped, shortestFiller, signed_, audioSeconds, decodeCpu, signCpu,
                 signCpu / std::max(audioSeconds / 60.0, 1e-9));
    return 0;
}

// The synthesiser's songs, seeds first, first + 1, ...: the top-up when real
// music runs out. With --as windows, each song is a query instead (a video of
// music the catalog does not hold when its seeds are not the fillers'), cut
// and signed as a scan signs a video's windows. With --as unrelated, query i
// is the synthetic benchmark's unrelated sound i (UnrelatedSound.h, its songs
// seeded from --first): a video of 12 s each, cut the same way.
int signSynth(int argc, char** argv) {
    const auto f = flags(argc, argv);
    const std::string outFile = flag(f, "--out");
    const long count = std::atol(flag(f, "--count", "0").c_str());
    const long first = std::atol(flag(f, "--first", "200000").c_str());
    const double seconds = std::atof(flag(f, "--seconds", "240").c_str());
    const std::string as = flag(f, "--as", "references");
    const bool asWindows = as == "windows", asUnrelated = as == "unrelated";
    if (outFile.empty() || count <= 0 || seconds < 12 || seconds > referenceSeconds ||
        !(asWindows || asUnrelated || as == "references")) {
        std::fprintf(stderr, "usage:\n%s", scaleUsage);
        return 2;
    }
    std::ofstream out(outFile, std::ios::binary);
    std::mutex mutex;
    double renderCpu = 0, signCpu = 0;
    bench::inParallel(int(count), threadsFrom(f), [&](std::size_t i) {
        const std::uint64_t seed = std::uint64_t(first) + i;
        double t0 = threadCpu();
        const auto sound = asUnrelated ? bench::unrelatedSound(int(i), std::uint64_t(first))
                                       : test::render(test::makeSong(seed, seconds));
        const double rendered = threadCpu() - t0;
        t0 = threadCpu();
        std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> records;
        if (asWindows || asUnrelated) {
            const auto spans = bench::scanWindows(std::int64_t(sound.size()));
            const auto sigs = WindowSigner::sign(sound, spans);
            for (std::size_t w = 0; w < spans.size(); ++w)
                records.emplace_back(spans[w].start, sigs[w].dataRepresentation());
        } else {
            records.emplace_back(0, SignatureGenerator::sign(sound).dataRepresentation());
        }
        const double signedIn = threadCpu() - t0;
        std::lock_guard lock(mutex);
        renderCpu += rendered;
        signCpu += signedIn;
        const std::string name = asUnrelated ? "unrelated:" + std::to_string(i)
                                 : asWindows ? "synth-query:" + std::to_string(seed)
                                             : "synth:" + std::to_string(seed);
        for (const auto& [start, bytes] : records)
            put(out, asWindows || asUnrelated ? windowKind : referenceKind, name, start, bytes);
    });
    if (asUnrelated)
        std::fprintf(stderr, "unrelated: %ld queries of 12 s; CPU render %.1f s, sign %.1f s\n", count, renderCpu,
                     signCpu);
    else
        std::fprintf(stderr, "synth: %ld songs of %.0f s; CPU render %.1f s, sign %.1f s\n", count, seconds,
                     renderCpu, signCpu);
    return 0;
}

// The development catalog among fillers up to --size references: real
// fillers first (every source unshifted, then one semitone up, one down, ...),
// then synthesised songs, then their signatures moved by whole semitones and
// by tempo (bench::variant) until the size is reached. Packed into shards and
// matched video by video through one session per shard, as a scan's lane does.
int scale(int argc, char** argv) {
    const auto f = flags(argc, argv);
    const std::string devFile = flag(f, "--dev"), skipFile = flag(f, "--skip");
    const long size = std::atol(flag(f, "--size", "0").c_str());
    // Rounds of matching every window against the one catalog built: the
    // first prints the matches; the match CPU of each is reported, to compare
    // engines on a shared machine without building the catalog again.
    const int rounds = std::max(1, std::atoi(flag(f, "--rounds", "1").c_str()));
    const std::string moved = flag(f, "--moved", "synth");
    // "--copies moved": every filler carries the import's six copies, moved
    // from its own signature (Variants::moved), as a label's tracks carry
    // them, and the size counts fingerprints (a reference and its copies), as
    // the catalog's shards do.
    const std::string fillerCopies = flag(f, "--copies", "none");
    // "--copies-limit N": the fingerprints past which the catalog leaves the
    // copies out and matches each video's own copies, in place of the
    // program's (CatalogSnapshot::copiesLimit), so both sides of that trade
    // are measured on one machine with one build.
    const long long copiesLimit =
        std::atoll(flag(f, "--copies-limit", std::to_string(CatalogSnapshot::copiesLimit)).c_str());
    if (devFile.empty() || size <= 0 || (moved != "synth" && moved != "real") ||
        (fillerCopies != "none" && fillerCopies != "moved") || copiesLimit <= 0) {
        std::fprintf(stderr, "usage:\n%s", scaleUsage);
        return 2;
    }
    const std::int64_t rssStart = bench::statusKb("VmRSS");

    std::vector<IndexTracks::CatalogEntry> entries;
    std::map<std::string, std::vector<RawRecord>> videos;  // by file, windows in order
    std::size_t devCopies = 0;  // the development references' copies, matched beside them
    if (!forEachRecord(devFile, [&](RawRecord&& r) {
            if (r.kind == referenceKind) {
                IndexTracks::CatalogEntry e;
                e.id = e.title = QString::fromStdString(r.name);
                e.artist = e.release = QStringLiteral("Dev Catalog");
                e.signature = bytesOf(r.bytes);
                entries.push_back(std::move(e));
            } else if (r.kind == copiesKind) {
                if (!entries.empty() && entries.back().id.toStdString() == r.name) {
                    entries.back().variants = Variants::decode(bytesOf(r.bytes));
                    devCopies += std::size_t(entries.back().variants.size());
                }
            } else {
                videos[r.name].push_back(std::move(r));
            }
        })) {
        std::fprintf(stderr, "cannot read %s\n", devFile.c_str());
        return 2;
    }
    const std::size_t devReferences = entries.size();
    const bool withCopies = fillerCopies == "moved";
    std::size_t fingerprints = devReferences + devCopies, fillerCopyCount = 0;
    // What the size asked counts, and a filler's copies when it gets them.
    const auto filled = [&] { return withCopies ? fingerprints : entries.size(); };
    // `signature` is the entry's, read only when it gets copies.
    const auto addFiller = [&](IndexTracks::CatalogEntry&& e, const Signature* signature) {
        if (withCopies && signature && double(signature->samples()) <= Variants::setSeconds * test::kRate)
            for (const Variants::Row& row : Variants::rows()) {
                const auto bytes = Variants::moved(*signature, row).dataRepresentation();
                e.variants.append(Variants::Stored{row.family, row.rate, row.pitch, bytesOf(bytes)});
            }
        fingerprints += 1 + std::size_t(e.variants.size());
        fillerCopyCount += std::size_t(e.variants.size());
        entries.push_back(std::move(e));
    };

    std::set<std::string> skip;
    if (!skipFile.empty()) {
        std::ifstream in(skipFile);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                skip.insert(line);
    }
    std::vector<RawRecord> real, synth;
    std::size_t skipped = 0;
    for (auto it = f.lower_bound("--fillers"); it != f.upper_bound("--fillers"); ++it)
        if (!forEachRecord(it->second, [&](RawRecord&& r) {
                if (r.name.rfind("synth:", 0) == 0)
                    synth.push_back(std::move(r));
                else if (skip.count(sourceOf(r.name)))
                    ++skipped;
                else
                    real.push_back(std::move(r));
            })) {
            std::fprintf(stderr, "cannot read %s\n", it->second.c_str());
            return 2;
        }
    std::stable_sort(real.begin(), real.end(), [](const RawRecord& a, const RawRecord& b) {
        const int sa = shiftOf(a.name), sb = shiftOf(b.name);
        if (std::abs(sa) != std::abs(sb)) return std::abs(sa) < std::abs(sb);
        if (sa != sb) return sa > sb;
        return a.name < b.name;
    });
    std::stable_sort(synth.begin(), synth.end(), [](const RawRecord& a, const RawRecord& b) {
        return std::atol(a.name.c_str() + 6) < std::atol(b.name.c_str() + 6);
    });

    const std::size_t want = std::size_t(size);
    // "--moved real" fills the catalog past the real fillers with their own
    // signatures moved, in place of synthesised songs, so that every shard
    // holds real music as a label's catalog does. The synthesised songs share
    // little with footage's music, so their shards' glances seldom pass.
    const bool movedReal = moved == "real";
    std::size_t realUsed = 0, realVariants = 0, synthSongs = 0, synthVariants = 0;
    std::vector<std::pair<std::size_t, Signature>> realSignatures;  // each with the index of its entry
    for (RawRecord& r : real) {
        if (filled() >= want)
            break;
        IndexTracks::CatalogEntry e;
        e.id = e.title = QString::fromStdString("filler:" + r.name);
        // One folder at one shift is one release of one artist.
        const std::string source = sourceOf(r.name);
        const auto slash = source.rfind('/');
        e.artist = QString::fromStdString(slash == std::string::npos ? "Filler" : source.substr(0, slash));
        e.release = e.artist + QStringLiteral("#") + QString::number(shiftOf(r.name));
        e.signature = bytesOf(r.bytes);
        std::optional<Signature> signature;
        if (movedReal || withCopies)
            signature = Signature::fromData(r.bytes);
        if (movedReal)
            realSignatures.emplace_back(entries.size(), *signature);
        r.bytes = {};
        addFiller(std::move(e), signature ? &*signature : nullptr);
        ++realUsed;
    }
    real.clear();
    // Moved copies of a song: every whole semitone from -6 to +6 at each of
    // five tempi 10 % or more apart (the first, unmoved, is the song itself).
    constexpr double tempi[] = {1.0, 0.8, 0.9, 1.1, 1.2};
    const auto keys = semitoneOrder(6);
    const std::size_t variants = keys.size() * std::size(tempi);
    // Move v's key factor and tempo factor (frames times it).
    const auto move = [&](std::size_t v) {
        return std::pair{std::exp2(double(keys[v % keys.size()]) / 12.0), tempi[v / keys.size()]};
    };
    for (std::size_t v = 1; v < variants && filled() < want; ++v) {
        const auto [key, tempo] = move(v);
        for (std::size_t i = 0; i < realSignatures.size() && filled() < want; ++i) {
            // A recording near the longest the program reads (`referenceSeconds`),
            // played slower, may be longer than a catalog takes: such moves are
            // left out.
            if (double(realSignatures[i].second.samples()) * tempo > referenceSeconds * test::kRate)
                continue;
            const IndexTracks::CatalogEntry& from = entries[realSignatures[i].first];
            IndexTracks::CatalogEntry e;
            e.id = e.title = from.id + QStringLiteral("/") + QString::number(v);
            e.artist = from.artist;
            e.release = from.release + QStringLiteral("/") + QString::number(v);
            const Signature signature = bench::variant(realSignatures[i].second, key, tempo);
            e.signature = bytesOf(signature.dataRepresentation());
            addFiller(std::move(e), &signature);
            ++realVariants;
        }
    }
    realSignatures.clear();
    std::vector<Signature> songs;
    for (const RawRecord& r : synth)
        songs.push_back(Signature::fromData(r.bytes));
    synth.clear();
    for (std::size_t v = 0; v < variants && filled() < want; ++v) {
        const auto [key, tempo] = move(v);
        for (std::size_t s = 0; s < songs.size() && filled() < want; ++s) {
            IndexTracks::CatalogEntry e;
            e.id = e.title = QString::fromStdString("synth:" + std::to_string(s) + "/" + std::to_string(v));
            e.artist = QStringLiteral("Synth");
            // Twelve songs to a release, as an album.
            e.release = QStringLiteral("synth-%1-%2").arg(v).arg(s / 12);
            const Signature signature = bench::variant(songs[s], key, tempo);
            e.signature = bytesOf(signature.dataRepresentation());
            addFiller(std::move(e), &signature);
            (v == 0 ? synthSongs : synthVariants) += 1;
        }
    }
    songs.clear();
    const std::size_t missing = want > filled() ? want - filled() : 0;
    std::fprintf(stderr,
                 "catalog: %zu references = %zu development + %zu real fillers + %zu moved real + %zu synthesised "
                 "songs + %zu moved synthesised, and %zu copies of the development references; %zu real fillers left "
                 "out as the corpus's own catalog; %zu copies of the fillers (%zu fingerprints); %zu missing\n",
                 entries.size(), devReferences, realUsed, realVariants, synthSongs, synthVariants, devCopies, skipped,
                 fillerCopyCount, fingerprints, missing);

    const std::int64_t rssEntries = bench::statusKb("VmRSS");
    const double buildCpu0 = processCpu();
    const auto buildWall0 = Clock::now();
    CatalogSnapshot snapshot = CatalogSnapshot::build(entries, 1, CatalogSnapshot::shardLimit, copiesLimit);
    std::size_t catalogBytes = 0, offsetBytes = 0, postingBytes = 0, peakBytes = 0, postings = 0, emptied = 0;
    for (const auto& shard : snapshot.shards) {
        catalogBytes += shard.catalog->memoryBytes();  // builds each shard's table, as the first session would
        const auto table = shard.catalog->freeze();
        offsetBytes += table->starts.memoryBytes();
        postingBytes += table->postings.capacity() * sizeof(std::uint32_t);
        postings += table->postings.size();
        emptied += table->emptiedPostings;
        peakBytes += table->referencePeaks.memoryBytes();
    }
    const double buildCpu = processCpu() - buildCpu0;
    const double buildWall = std::chrono::duration<double>(Clock::now() - buildWall0).count();
    // How many of the development references' own indexed triplets fall in
    // buckets the shard holding them left empty as crowded: what a true line
    // can no longer show there, against the catalog alone. Counted after the
    // build's time is taken.
    std::size_t devTriplets = 0, devEmptied = 0;
    {
        std::map<std::string, std::shared_ptr<const CatalogTable>> tableOf;  // recording id -> its original's shard
        for (const auto& shard : snapshot.shards) {
            const auto table = shard.catalog->freeze();
            for (const MediaItem& item : table->items)
                if (item.text("sonark.family") == std::optional<std::string>("orig"))
                    if (const auto id = item.text(MediaItem::recordingKey)) tableOf.emplace(*id, table);
        }
        for (std::size_t i = 0; i < devReferences; ++i) {
            const auto at = tableOf.find(entries[i].id.toStdString());
            if (at == tableOf.end()) continue;
            const CatalogTable& table = *at->second;
            const Signature signature = Signature::fromData(
                {reinterpret_cast<const std::uint8_t*>(entries[i].signature.constData()),
                 std::size_t(entries[i].signature.size())});
            for (const auto& t : CustomCatalog::indexedTriplets(signature)) {
                const std::uint32_t b = table.bucket(landmarks::key(landmarks::cellOf(t)));
                ++devTriplets;
                devEmptied += table.starts[b] == table.starts[b + 1];
            }
        }
    }
    const std::size_t references = entries.size();
    entries.clear();
    entries.shrink_to_fit();
    malloc_trim(0);
    const std::int64_t rssCatalog = bench::statusKb("VmRSS");

    const std::size_t shards = snapshot.shards.size();
    // The pool keeps each window's triplets and lookups from its first shard
    // for the others. --shared alone: the same way of matching with every
    // shard making them again (one engine session per shard, warmed as the
    // pool warms its own), to compare the two.
    const std::string sharedFlag = flag(f, "--shared", "pool");
    const bool shared = sharedFlag == "alone";
    std::vector<std::unique_ptr<EngineSession>> engines;
    if (shared) {
        for (const auto& shard : snapshot.shards)
            engines.push_back(std::make_unique<EngineSession>(shard.catalog));
        if (const auto& warm = SessionPool::warmSignature())
            for (auto& engine : engines)
                engine->result(*warm);
    }
    SessionPool pool(std::move(snapshot), 1);
    const qint64 warmMs = shared ? 0 : pool.warmUp();
    const std::int64_t rssPool = bench::statusKb("VmRSS");
    std::size_t turn = 0;

    std::size_t windows = 0, windowLines = 0, hitCount = 0, unmatched = 0;
    std::vector<double> roundCpu;
    for (int round = 0; round < rounds; ++round) {
        double cpu = 0;
        for (const auto& [name, records] : videos) {
            QList<QByteArray> data;
            for (const RawRecord& r : records)
                data.append(bytesOf(r.bytes));
            const double t0 = processCpu();
            const auto heard = shared ? matchAlone(data, engines, turn % shards)
                                      : pool.match(data, SessionPool::matchLimit(qint64(data.size())));
            ++turn;
            cpu += processCpu() - t0;
            if (round > 0)
                continue;
            windows += records.size();
            if (!heard) {
                ++unmatched;
                continue;
            }
            std::vector<const Fingerprint::Hit*> hits;
            for (const auto& hit : heard->hits)
                hits.push_back(&hit);
            for (const auto& [track, others] : heard->also)
                for (const auto& hit : others)
                    hits.push_back(&hit);
            // Each hit's windows as the matches the scan reports there, so the
            // window scorers read them like the engine's own match lines.
            for (const Fingerprint::Hit* hit : hits) {
                ++hitCount;
                const std::string ref = hit->trackID.toStdString();
                const double rate = hit->playedRate.value_or(1.0);
                std::printf("{\"hit\": {\"query\": %s, \"ref\": %s, \"clip_start\": %.3f, \"track_offset\": %.3f, "
                            "\"rate\": %.4f, \"windows\": %lld}}\n",
                            bench::jsonText(name).c_str(), bench::jsonText(ref).c_str(), hit->clipStart, hit->trackOffset, rate,
                            static_cast<long long>(hit->windows));
                for (qint64 w : hit->windowIndices) {
                    const double start = double(w) * windowHop;
                    ++windowLines;
                    std::printf("{\"query\": %s, \"start\": %.3f, \"ref\": %s, \"offset\": %.3f, \"skew\": %.5f, "
                                "\"score\": %lld}\n",
                                bench::jsonText(name).c_str(), start, bench::jsonText(ref).c_str(),
                                hit->trackOffset + rate * (start - hit->clipStart), hit->skew,
                                static_cast<long long>(hit->windows));
                }
            }
        }
        roundCpu.push_back(cpu);
    }
    std::string rounded;
    for (double c : roundCpu)
        rounded += (rounded.empty() ? "" : ", ") + std::to_string(c);
    std::printf("{\"summary\": {\"references\": %zu, \"dev_references\": %zu, \"dev_copies\": %zu, "
                "\"real_fillers\": %zu, \"real_moved\": %zu, \"synth_songs\": %zu, \"synth_moved\": %zu, "
                "\"filler_copies\": %zu, \"fingerprints\": %zu, "
                "\"missing\": %zu, \"shards\": %zu, "
                "\"videos\": %zu, "
                "\"windows\": %zu, \"matches\": %zu, \"hits\": %zu, \"unmatched_videos\": %zu, "
                "\"match_seconds\": %.3f, \"build_seconds\": %.3f, \"build_wall_seconds\": %.3f, "
                "\"warm_ms\": %lld, \"catalog_bytes\": %zu, \"offset_bytes\": %zu, \"posting_bytes\": %zu, "
                "\"postings\": %zu, \"emptied_postings\": %zu, \"dev_emptied_share\": %.4f, \"reference_peak_bytes\": %zu, \"rss_catalog_kb\": %lld, \"rss_pool_kb\": %lld, "
                "\"rss_before_kb\": %lld, \"rss_entries_kb\": %lld, \"threads\": 1, \"match_round_seconds\": [%s], "
                "\"shared\": %s}}\n",
                references, devReferences, devCopies, realUsed, realVariants, synthSongs, synthVariants, fillerCopyCount,
                fingerprints, missing,
                shards, videos.size(), windows, windowLines, hitCount, unmatched, roundCpu.front(), buildCpu, buildWall,
                static_cast<long long>(warmMs), catalogBytes, offsetBytes, postingBytes, postings, emptied,
                devTriplets ? double(devEmptied) / double(devTriplets) : 0.0, peakBytes,
                static_cast<long long>(rssCatalog - rssStart),
                static_cast<long long>(rssPool - rssStart), static_cast<long long>(rssStart),
                static_cast<long long>(rssEntries - rssStart), rounded.c_str(), bench::jsonText(sharedFlag).c_str());
    return 0;
}

}  // namespace sonark::replay
