/*
 * Packs hand-made track entries into shards, builds searchable catalogs from them and checks what
 * is counted, kept, dropped or refused. The packing tests need ids, names and fingerprint counts
 * alone, so their entries carry no signatures; the build tests sign synthesized songs, since a
 * catalog is made from real signature bytes. The limit on a shard counts fingerprints, a track
 * plus its copies, while a track left out of the catalog still takes its place in that count. One
 * test stands apart and counts processor cores from a fake system directory tree.
 */
#include "index/IndexTracks.h"
#include "recognition/CatalogSnapshot.h"
#include "foundation/concurrency/PerformanceCores.h"

#include "MatchingTestKit.h"
#include "media/testing/MusicSynth.h"
#include "signature/Session.h"
#include "signature/SignatureFailure.h"
#include "signature/SignatureGenerator.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace sonark;
using namespace sonark::matchtest;
using Entry = IndexTracks::CatalogEntry;

namespace {

// An entry of `fingerprints` fingerprints (itself and fingerprints - 1
// copies); signatures do not matter for packing.
Entry entry(const QString& id, const QString& artist, const QString& release, qint64 fingerprints = 1,
            const QString& title = QStringLiteral("t")) {
    Entry e;
    e.id = id;
    e.artist = artist;
    e.release = release;
    e.title = title;
    // Starts at 1 because the entry itself is the first fingerprint: 7 gives six copies, 1 gives
    // none.
    for (qint64 i = 1; i < fingerprints; ++i)
        e.variants.append(Variants::Stored{});
    return e;
}

// A group of `fingerprints` single-fingerprint entries of one release.
void addGroup(std::vector<Entry>& entries, const QString& artist, const QString& release, qint64 fingerprints) {
    // The number is padded to five digits, so sorting the ids as text keeps their numeric order up
    // to 99999.
    for (qint64 i = 0; i < fingerprints; ++i)
        entries.push_back(entry(QStringLiteral("%1-%2-%3").arg(artist, release).arg(i, 5, 10, QLatin1Char('0')),
                                artist, release));
}

// Reduces each shard to its load in the unit the limit uses, so a test can compare a whole packing
// with one list of numbers.
std::vector<qint64> shardSizes(const std::vector<std::vector<Entry>>& shards) {
    std::vector<qint64> sizes;
    for (const auto& shard : shards) {
        qint64 n = 0;
        for (const auto& e : shard)
            n += CatalogSnapshot::fingerprintsOf(e);
        sizes.push_back(n);
    }
    return sizes;
}

std::vector<QString> idsOf(const std::vector<Entry>& shard) {
    std::vector<QString> ids;
    for (const auto& e : shard)
        ids.push_back(e.id);
    return ids;
}

QByteArray bytesOf(const Signature& signature) {
    // The bytes stay in a local because the QByteArray is built from a pointer into them; it makes
    // its own copy, so the result outlives them.
    const auto bytes = signature.dataRepresentation();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The same seed has to give the same song on each call: the build test signs seed 11 at several
// tempos and pitches and treats the results as copies of one track.
QByteArray songSignature(std::uint64_t seed, double tempo = 1, double pitch = 1) {
    return bytesOf(SignatureGenerator::sign(test::render(test::makeSong(seed, 20), tempo, pitch)));
}

}  // namespace

TEST(CatalogSnapshot, PacksReleasesIntoShardsUpToTheLimit) {
    std::vector<Entry> entries;
    addGroup(entries, "C", "z", 600);
    addGroup(entries, "A", "x", 1000);
    addGroup(entries, "A", "y", 1500);
    // The groups were added out of order and are sorted first: A/x and A/y make 1000 + 1500 =
    // 2500, and C/z would bring that to 3100, so it opens the second shard.
    EXPECT_EQ(shardSizes(CatalogSnapshot::packShards(entries, 3000)), (std::vector<qint64>{2500, 600}));

    // A release larger than the limit is split by entries, each shard full.
    std::vector<Entry> big;
    addGroup(big, "A", "a", 10);
    addGroup(big, "B", "b", 3001);
    // The large release does not fill the 2990 places left beside the first one. The shard of 10
    // is closed, and the 3001 entries start afresh as 3000 and 1.
    EXPECT_EQ(shardSizes(CatalogSnapshot::packShards(big, 3000)), (std::vector<qint64>{10, 3000, 1}));

    // Entries of 7 fingerprints (6 copies) split by whole entries.
    std::vector<Entry> copies;
    for (int i = 0; i < 430; ++i)
        copies.push_back(entry(QString::number(1000 + i), "A", "a", 7));
    // 430 entries of 7 make 3010. 428 of them fill 2996, one more would reach 3003, so the last
    // two go on as 14; an entry is not parted from its copies.
    EXPECT_EQ(shardSizes(CatalogSnapshot::packShards(copies, 3000)), (std::vector<qint64>{2996, 14}));

    EXPECT_TRUE(CatalogSnapshot::packShards({}, 3000).empty());
}

TEST(CatalogSnapshot, OneReleaseOfOneArtistIsOneGroupWhateverTheCase) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::vector<std::vector<QString>> shards;
    };
    // Limit 3: a first release of 2 fingerprints, then two entries of 1: as one
    // group of 2 they cannot join the first shard; as two groups one can.
    const std::vector<Case> cases{
        {"B/x and b/X are one group",
         {entry("1", "a", "r", 2), entry("2", "B", "x"), entry("3", "b", "X")},
         {{"1"}, {"2", "3"}}},
        {"B/x and B/y are two groups",
         {entry("1", "a", "r", 2), entry("2", "B", "x"), entry("3", "B", "y")},
         {{"1", "2"}, {"3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the names equal but for case, the group of 2 would bring the first shard to 2 + 2 =
        // 4, past 3. As two groups, the first brings it to exactly 3, which still fits.
        const auto shards = CatalogSnapshot::packShards(c.entries, 3);
        std::vector<std::vector<QString>> ids;
        for (const auto& shard : shards)
            ids.push_back(idsOf(shard));
        EXPECT_EQ(ids, c.shards);
    }
}

TEST(CatalogSnapshot, SortsByArtistReleaseThenExactTitleThenId) {
    const std::vector<Entry> entries{
        entry("5", "b", "r", 1, "a"), entry("4", "A", "r", 1, "b"), entry("3", "a", "R", 1, "B"),
        entry("2", "a", "r", 1, "b"), entry("1", "a", "r", 1, "b"),
    };
    // Artist and release compare without case, so "A"/"r" and "a"/"R" tie and the title decides.
    // Entry 3 leads by its title, 1, 2 and 4 share "b" and fall back to the id, and 5 comes last
    // for its artist although its title "a" is the lowest of the artist's tie-breakers.
    const auto shards = CatalogSnapshot::packShards(entries, 3000);
    ASSERT_EQ(shards.size(), 1u);
    // "B" sorts before "b": the title's case counts.
    EXPECT_EQ(idsOf(shards[0]), (std::vector<QString>{"3", "1", "2", "4", "5"}));
}

TEST(CatalogSnapshot, NoEntriesGiveAnEmptySnapshotOfTheEpoch) {
    const auto snapshot = CatalogSnapshot::build({}, 7, 3000);
    EXPECT_TRUE(snapshot.shards.empty());
    EXPECT_EQ(snapshot.epoch, 7);
    EXPECT_EQ(snapshot.tracks, 0);
    EXPECT_EQ(snapshot.fingerprints, 0);
}

TEST(CatalogSnapshot, BuildsCatalogsWhoseItemsNameTheTrackAndCopy) {
    JournalRecorder journal;
    Entry good = entry("good", "A", "r", 1, "Good Song");
    good.signature = songSignature(11);
    // A speed copy changes rate and pitch together, a pitch copy the pitch alone, a stretch copy
    // the rate alone. The middle one holds bytes that are no signature: it is dropped by itself,
    // and the track and its other copies stay.
    good.variants = {Variants::Stored{Variants::Family::speed, 1.08f, 1.08f, songSignature(11, 1.08, 1.08)},
                     Variants::Stored{Variants::Family::pitch, 1.0f, 1.0595f, QByteArray("damaged copy")},
                     Variants::Stored{Variants::Family::stretch, 0.92f, 1.0f, songSignature(11, 0.92, 1.0)}};
    Entry unreadable = entry("unreadable", "A", "r", 1);
    unreadable.signature = songSignature(12).left(40);  // cut short
    // This copy is readable on its own, which shows that a track whose own signature cannot be
    // read takes its copies out with it.
    unreadable.variants = {Variants::Stored{Variants::Family::speed, 0.92f, 0.92f, songSignature(12, 0.92, 0.92)}};
    Entry empty = entry("empty", "A", "r", 1);  // no signature: not matchable
    Entry other = entry("other", "B", "s", 1);
    other.signature = songSignature(13);

    const std::vector<Entry> entries{good, unreadable, empty, other};
    // Limit 7 is just the load of release A/r: 4 for the good track, 2 for the unreadable one and
    // 1 for the empty one. B/s therefore lands in a second shard.
    const auto snapshot = CatalogSnapshot::build(entries, 3, 7);
    EXPECT_EQ(snapshot.epoch, 3);
    // Counts the entries given, not those that can be matched: the unreadable and the empty track
    // are among the four.
    EXPECT_EQ(snapshot.tracks, 4);
    ASSERT_EQ(snapshot.shards.size(), 2u);
    EXPECT_EQ(snapshot.shards[0].tracks, 3);
    EXPECT_EQ(snapshot.shards[0].fingerprints, 4 + 2 + 1);  // left-out tracks still count
    EXPECT_EQ(snapshot.shards[1].fingerprints, 1);
    EXPECT_EQ(snapshot.fingerprints, 8);
    // The good track and its two readable copies; nothing of the unreadable one.
    EXPECT_EQ(snapshot.shards[0].catalog->referenceCount(), 3u);
    EXPECT_EQ(snapshot.shards[1].catalog->referenceCount(), 1u);
    const auto lines = journal.named("match.unreadableTrack");
    // One line for the one unreadable track. Neither the damaged copy nor the track without a
    // signature writes a line of this name.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("track").toString(), "unreadable");

    // A clip of the track played 8 % fast matches its speed copy, whose item
    // carries the track's id, title, family, rate and pitch.
    const auto clip = test::excerpt(test::render(test::makeSong(11, 20), 1.08, 1.08), 4, 12);
    Session session(*snapshot.shards[0].catalog);
    const auto matched = session.result(SignatureGenerator::sign(clip));
    ASSERT_FALSE(matched.empty());
    const MediaItem& best = matched.front().properties;
    EXPECT_EQ(best.text("sonark.trackID"), "good");
    EXPECT_EQ(best.text(MediaItem::titleKey), "Good Song");
    EXPECT_EQ(best.text("sonark.family"), "speed");
    // The rate was stored as a float, and 1.08f is not exactly the double 1.08; the tolerance
    // covers that rounding.
    EXPECT_NEAR(*best.number("sonark.rate"), 1.08, 1e-6);
    EXPECT_NEAR(*best.number("sonark.pitch"), 1.08, 1e-6);
}

TEST(CatalogSnapshot, ReferenceTheEngineRefusesFailsTheBuild) {
    // Longer than any reference the engine takes (22 minutes of sound).
    Entry huge = entry("huge", "A", "r");
    // The sample count alone makes it too long; the signature has no content. Unlike damaged
    // bytes, which are skipped with a journal line, a signature that reads well but is refused
    // stops the whole build.
    huge.signature = bytesOf(Signature(22 * 60 * 16000, {}));
    EXPECT_THROW(CatalogSnapshot::build(std::vector<Entry>{huge}, 1, 3000), SignatureFailure);
}

TEST(PerformanceCores, HybridPerformanceCoresElsePhysicalCoresElseHalfTheProcessors) {
    test::TempDir root;
    // Paths begin with a slash because they are appended to the root. The ASSERT inside leaves
    // only this lambda, not the test. The file is closed when the lambda returns, so the next
    // count reads its full text.
    auto write = [&](const QString& relative, const QByteArray& text) {
        const QString path = root.path() + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // Nothing readable: half the active processors, at least 1.
    EXPECT_EQ(performanceCoreCount(root.path(), 8), 4);
    EXPECT_EQ(performanceCoreCount(root.path(), 1), 1);
    // Halving 1 or 0 gives 0, which is raised to 1, so a caller gets at least one core.
    EXPECT_EQ(performanceCoreCount(root.path(), 0), 1);

    // Eight processors, two hardware threads per core: 4 physical cores.
    write("/sys/devices/system/cpu/online", "0-7\n");
    // Each step adds to the same tree, so their order matters. Here cpu / 2 gives processors 0 and
    // 1 core 0, up to 6 and 7 with core 3: four different cores in one package.
    for (int cpu = 0; cpu < 8; ++cpu) {
        const QString topology = QStringLiteral("/sys/devices/system/cpu/cpu%1/topology/").arg(cpu);
        write(topology + "physical_package_id", "0\n");
        write(topology + "core_id", QByteArray::number(cpu / 2) + "\n");
    }
    EXPECT_EQ(performanceCoreCount(root.path(), 8), 4);

    // A hybrid processor: processors 0-3 (two cores) are the performance cores.
    write("/sys/devices/cpu_core/cpus", "0-3\n");
    // The list names four processors, but by the topology files written above they share cores 0
    // and 1, so the answer is 2 and not 4.
    EXPECT_EQ(performanceCoreCount(root.path(), 8), 2);

    // 0-7 gives 8, 16 gives 1 and 18-19 gives 2.
    EXPECT_EQ(cpuListCount("0-7,16,18-19"), 11);
    // Malformed text counts as 0 as a whole: "1-2-3" does not pass as the range 1-2, and a
    // reversed range does not go negative.
    for (const char* bad : {"", "7-3", "a", "1-2-3", "-4"})
        EXPECT_EQ(cpuListCount(bad), 0) << bad;
    // Reads the machine the test runs on, so only the lower bound can be checked.
    EXPECT_GE(performanceCoreCount(), 1);
}

// A catalog holds its tracks' copies up to the copies' limit (copies
// counted); past it, the tracks alone, packed as if they had none.
TEST(CatalogSnapshot, CopiesAreLeftOutPastTheirLimit) {
    std::vector<Entry> entries;
    for (int i = 0; i < 6; ++i) {
        // Integer division puts tracks 0 and 1 in r0, 2 and 3 in r1, 4 and 5 in r2.
        Entry e = entry(QString::number(i), "A", QStringLiteral("r%1").arg(i / 2), 1);
        e.signature = songSignature(20 + i);
        e.variants = {Variants::Stored{Variants::Family::speed, 1.08f, 1.08f, songSignature(20 + i, 1.08, 1.08)}};
        entries.push_back(e);
    }
    struct Case {
        qint64 copies;
        bool queryCopies;
        qint64 fingerprints;
        std::vector<std::size_t> references;  // per shard
    };
    // With copies, each release weighs 2 × 2 = 4 and fills a shard, 12 in all; a limit of exactly
    // 12 still keeps them. At 11 the copies go, a release weighs 2, and two releases share the
    // first shard. The flag queryCopies turns true just when the catalog holds no copies.
    for (const Case& c : {Case{12, false, 12, {4, 4, 4}}, Case{11, true, 6, {4, 2}}, Case{0, true, 6, {4, 2}}}) {
        SCOPED_TRACE(c.copies);
        const auto snapshot = CatalogSnapshot::build(entries, 1, 4, c.copies);
        EXPECT_EQ(snapshot.queryCopies, c.queryCopies);
        EXPECT_EQ(snapshot.tracks, 6);
        EXPECT_EQ(snapshot.fingerprints, c.fingerprints);
        std::vector<std::size_t> references;
        for (const auto& shard : snapshot.shards)
            references.push_back(shard.catalog->referenceCount());
        EXPECT_EQ(references, c.references);
    }
}
