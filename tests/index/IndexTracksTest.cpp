/*
 * Checks how tracks enter the catalog, are listed and leave it. addTrack stores a record and
 * writes the epoch key in meta as one step; nextEpoch looks at both that key and the stored
 * tracks, so that a number once given is not given again. catalogEntries(bound) then returns the
 * matchable tracks above an epoch, and removeTracks, run inside index->transaction, hands back the
 * names of local copies. Helpers build records and byte blobs, and duplicate ids and triggers
 * force the failures.
 */
#include "index/Index.h"
#include "index/IndexTracks.h"

#include "support/LibraryFixture.h"
#include "support/QtPrint.h"

#include <cstring>

namespace sonark {
namespace {

using test::LibraryTest;

// Derives the names, path and signature from the id, so a value from the wrong track shows up: "a"
// gives a.wav, /tracks/a.wav and sig-a. Content key, local file and copies stay unset, and tests
// that need them fill them in.
IndexTracks::NewTrack newTrack(const QString& id, qint64 epoch = 1) {
    IndexTracks::NewTrack track;
    track.id = id;
    track.title = id;
    track.fileName = id + ".wav";
    track.sourcePath = "/tracks/" + id + ".wav";
    track.duration = 180;
    track.signature = "sig-" + id.toUtf8();
    track.epoch = epoch;
    return track;
}

// Writes the lowest byte first whatever the byte order of the machine, so 2 becomes 02 00 00 00.
QByteArray le32(quint32 n) {
    QByteArray out;
    for (int i = 0; i < 4; ++i) out.append(char((n >> (8 * i)) & 0xff));
    return out;
}

// A version 2 copies blob of one speed copy.
QByteArray oneCopy(const QByteArray& signature) {
    const float one = 1.0f;
    quint32 raw;
    // le32 takes an integer, so the bits of the float are copied as they are. Converting would
    // turn 1.0f into the number 1, while its bits are 0x3f800000.
    std::memcpy(&raw, &one, sizeof raw);
    // The sixth byte is the number of copies. The last number is the length of the signature in
    // bytes, so for "copy" the blob ends in 04 00 00 00 and the four letters.
    return QByteArray("SNKV") + char(2) + char(1) + char(0) + le32(raw) + le32(raw) + le32(quint32(signature.size())) +
           signature;
}

class Tracks : public LibraryTest {
protected:
    std::optional<QString> epochMeta() { return index->meta("epoch"); }
    QStringList ids(const std::vector<TrackRow>& rows) {
        QStringList out;
        for (const TrackRow& row : rows) out << row.id;
        return out;
    }
};

TEST_F(Tracks, MaxEpochIsOneAboveEverEpochGiven) {
    // With no tracks and no key the count starts at 1.
    EXPECT_EQ(index->tracks().nextEpoch(), 1);
    index->tracks().addTrack(newTrack("a", 1));
    EXPECT_EQ(index->tracks().nextEpoch(), 2);
    EXPECT_EQ(index->tracks().nextEpoch(), 2);  // only reads
    QStringList files;
    index->transaction([&] { index->tracks().removeTracks({"a"}, files); });
    // The table is empty again, yet 1 is not given a second time because the key remembers it. A
    // caller asking for entries above epoch 1 would never see a new track that reused it.
    EXPECT_EQ(index->tracks().nextEpoch(), 2);
}

TEST_F(Tracks, MaxEpochReadsMetaAsStrictDecimal) {
    index->tracks().addTrack(newTrack("a", 1));
    index->tracks().addTrack(newTrack("b", 3));
    struct Case {
        const char* meta;
        qint64 next;
    };
    // The stored tracks reach epoch 3, so a key that can't be read, is negative or is lower than 3
    // gives 4. A plus sign is accepted but a leading space is not. The twenty nines don't fit in
    // 64 bits and count as unreadable. The largest 64-bit value stays as it is, since adding one
    // would overflow.
    const Case cases[] = {{"7", 8},     {"x", 4},  {"", 4},         {" 7", 4}, {"+9", 10},
                          {"-2", 4},    {"2", 4},  {"7.0", 4},      {"99999999999999999999", 4},
                          {"9223372036854775807", 9223372036854775807LL}};
    for (const Case& c : cases) {
        index->setMeta("epoch", QString::fromUtf8(c.meta));
        EXPECT_EQ(index->tracks().nextEpoch(), c.next) << c.meta;
    }
}

TEST_F(Tracks, AddTrackNeverLowersTheEpochKey) {
    index->setMeta("epoch", "9");
    index->tracks().addTrack(newTrack("a", 5));
    EXPECT_EQ(epochMeta(), "9");
    index->tracks().addTrack(newTrack("b", 12));
    EXPECT_EQ(epochMeta(), "12");
    // An unreadable key doesn't hold the new value back, so it becomes 2 although b has epoch 12.
    // nextEpoch is not misled by this, as it looks at the stored tracks too.
    index->setMeta("epoch", "junk");
    index->tracks().addTrack(newTrack("c", 2));
    EXPECT_EQ(epochMeta(), "2");
}

TEST_F(Tracks, AddTrackStoresTheRecordAndMarksSets) {
    clock.now = 1234.5;
    IndexTracks::NewTrack exact = newTrack("exact");
    exact.duration = 600.0;
    exact.artist = "Ann";
    exact.release = "Rel";
    exact.familyKey = "fam";
    exact.folderID = "tf";
    exact.size = 4096;
    exact.contentKey = "4096:abc";
    exact.excluded = true;
    exact.localFile = "exact.m4a";
    exact.variants = oneCopy("v");
    IndexTracks::NewTrack longer = newTrack("longer");
    longer.duration = 600.5;
    // The source must be there before exact is added, because a track whose folder is no source is
    // refused.
    addSource("tf", "tracks");
    index->tracks().addTrack(exact);
    index->tracks().addTrack(longer);

    // The limit is exclusive: a duration of exactly 600 is not suggested as a set, and 600.5 is.
    EXPECT_EQ(count("SELECT set_suggested FROM tracks WHERE id='exact'"), 0);
    EXPECT_EQ(count("SELECT set_suggested FROM tracks WHERE id='longer'"), 1);
    const std::vector<TrackRow> rows = index->tracks().all();
    ASSERT_EQ(rows.size(), 2u);
    // Looks the row up by id, so this test doesn't depend on the order of the list.
    const TrackRow& row = rows[0].id == "exact" ? rows[0] : rows[1];
    EXPECT_EQ(row.artist, "Ann");
    EXPECT_EQ(row.release, "Rel");
    EXPECT_EQ(row.familyKey, "fam");
    EXPECT_EQ(row.localFile, "exact.m4a");
    EXPECT_TRUE(row.excluded);
    EXPECT_EQ(row.addedAt, 1234.5);
    EXPECT_EQ(row.folderID, "tf");
    EXPECT_EQ(row.size, 4096);
    EXPECT_EQ(row.contentKey, "4096:abc");
    // Comes from the count byte that oneCopy writes into the blob.
    EXPECT_EQ(row.variantCount, 1);
    EXPECT_FALSE(row.isTyped);
    // Parts that were not given are stored as NULL and not as empty values.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE id='longer' AND local_file IS NULL AND variants IS NULL AND "
                    "waveform IS NULL"),
              1);
}

TEST_F(Tracks, DuplicateIdFailsAndLeavesTheEpochKey) {
    index->tracks().addTrack(newTrack("a", 2));
    // A try block instead of EXPECT_THROW, because the result code has to be looked at as well.
    try {
        index->tracks().addTrack(newTrack("a", 8));
        FAIL() << "a second track with the same id was stored";
    } catch (const SQLiteDB::Failure& failure) {
        // SQLite may report an extended code whose low byte is the basic one. A primary key
        // conflict is 1555, and 1555 & 0xff is 19, the constraint error.
        EXPECT_EQ(failure.resultCode() & 0xff, 19);
    }
    // Epoch 8 belonged to the track that failed, so the key must not have moved to it.
    EXPECT_EQ(epochMeta(), "2");
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);
}

TEST_F(Tracks, FailedEpochWriteLeavesNoTrackBehind) {
    // Refuses the epoch key alone; other writes to meta still pass. The track and the key must go
    // in together, or a track would stay behind without its epoch in the key.
    db().exec("CREATE TEMP TRIGGER refuse_epoch BEFORE INSERT ON meta WHEN NEW.key='epoch' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(index->tracks().addTrack(newTrack("a", 4)), SQLiteDB::Failure);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 0);
    db().exec("DROP TRIGGER refuse_epoch");
    index->tracks().addTrack(newTrack("a", 4));  // a retry works
    EXPECT_EQ(epochMeta(), "4");
}

TEST_F(Tracks, ListOrdersIgnoringCaseAndReadsCopyCounts) {
    // In t4 the string is split after \xff, because a hex escape would otherwise take the letters
    // abc as further digits.
    const struct {
        const char* id;
        const char* artist;
        const char* release;
        const char* title;
        std::optional<QByteArray> variants;
        qint64 count;
    } rows[] = {
        {"t1", "beta", "", "x", std::nullopt, 0},
        {"t2", "Alpha", "b", "x", QByteArray("SNKV\x02"), 0},  // shorter than six bytes
        {"t3", "alpha", "A", "z", QByteArray("SNKV\x02\x07"), 7},
        {"t4", "ALPHA", "a", "Y", QByteArray("SNKV\x02\xff" "abc"), 255},
        {"t5", "gamma", "", "", QByteArray(), 0},
    };
    for (const auto& r : rows) {
        IndexTracks::NewTrack track = newTrack(r.id);
        track.artist = r.artist;
        track.release = r.release;
        track.title = r.title;
        track.variants = r.variants;
        index->tracks().addTrack(track);
    }
    const std::vector<TrackRow> list = index->tracks().all();
    // t2, t3 and t4 share an artist once case is ignored. Among them the releases A and a come
    // before b, and the title Y comes before z, which gives t4, t3, t2. After them come beta and
    // gamma.
    EXPECT_EQ(ids(list), (QStringList{"t4", "t3", "t2", "t1", "t5"}));
    for (const TrackRow& row : list)
        for (const auto& r : rows)
            if (row.id == r.id) {
                // The count byte is read as unsigned, so \xff is 255 and not -1. A NULL, empty or
                // too short blob counts as 0.
                EXPECT_EQ(row.variantCount, r.count) << r.id;
            }
}

TEST_F(Tracks, CatalogEntriesAreMatchableTracksAboveTheBound) {
    for (qint64 epoch : {1, 3, 4, 6}) {
        IndexTracks::NewTrack track = newTrack(QString("e%1").arg(epoch), epoch);
        if (epoch == 4) track.variants = oneCopy("copy");
        index->tracks().addTrack(track);
    }
    // Epoch 5 lies above both bounds used below, so only being excluded can keep this track out.
    IndexTracks::NewTrack off = newTrack("off", 5);
    off.excluded = true;
    index->tracks().addTrack(off);
    addTrack("zero");
    // Epoch 0 is not above the bound 0, so this track is in neither result.
    db().run("UPDATE tracks SET epoch=0 WHERE id='zero'");
    db().run("INSERT INTO tracks(id, title, file_name, duration, signature, added_at, kind, epoch) "
             "VALUES('typed-1','T','',0,X'',1,'typed',9)");

    auto entryIDs = [&](qint64 bound) {
        QStringList out;
        for (const IndexTracks::CatalogEntry& e : index->tracks().catalogEntries(bound)) out << e.id;
        // Sorted here, so the test makes no claim about the order of the entries.
        out.sort();
        return out;
    };
    EXPECT_EQ(entryIDs(0), (QStringList{"e1", "e3", "e4", "e6"}));
    // The bound itself is left out: e3 has epoch 3 and is missing.
    EXPECT_EQ(entryIDs(3), (QStringList{"e4", "e6"}));

    for (const IndexTracks::CatalogEntry& e : index->tracks().catalogEntries(3)) {
        if (e.id == "e4") {
            ASSERT_EQ(e.variants.size(), 1);
            EXPECT_EQ(e.variants[0].signature, QByteArray("copy"));
            EXPECT_EQ(e.signature, QByteArray("sig-e4"));
        } else {
            EXPECT_TRUE(e.variants.isEmpty());
        }
    }
}

TEST_F(Tracks, CatalogKeysHoldEveryPathAndContentKey) {
    IndexTracks::NewTrack a = newTrack("a");
    a.contentKey = "k1";
    index->tracks().addTrack(a);
    index->tracks().addTrack(newTrack("b"));
    const IndexTracks::CatalogKeys keys = index->tracks().catalogKeys();
    EXPECT_EQ(keys.sourcePaths, (QSet<QString>{"/tracks/a.wav", "/tracks/b.wav"}));
    // b has no content key and puts an empty string in the set. A caller must not look up an empty
    // key, since it would be found and make an unrelated file seem known.
    EXPECT_EQ(keys.contentKeys, (QSet<QString>{"k1", ""}));
}

TEST_F(Tracks, RemoveTracksNamesLocalCopiesAndTakesFindsAlong) {
    addSource("s1", "folder");
    addVideo({.id = "v1", .status = 1});
    IndexTracks::NewTrack withCopy = newTrack("a");
    withCopy.localFile = "a.m4a";
    index->tracks().addTrack(withCopy);
    index->tracks().addTrack(newTrack("b"));
    index->tracks().addTrack(newTrack("keep"));
    addMatch("v1", "a");
    addMatch("v1", "b");
    addMatch("v1", "keep");

    QStringList files{"earlier"};
    // The unknown id is passed over without failing, and b adds no name because it has no local
    // copy. Names are appended, so what the caller had collected before stays in front.
    index->transaction([&] { index->tracks().removeTracks({"a", "nobody", "b"}, files); });
    EXPECT_EQ(files, (QStringList{"earlier", "a.m4a"}));
    EXPECT_EQ(test::texts(db(), "SELECT id FROM tracks"), std::vector<QString>{"keep"});
    EXPECT_EQ(test::texts(db(), "SELECT track_id FROM matches"), std::vector<QString>{"keep"});
}

TEST_F(Tracks, RemoveTracksNeverHandsBackAStoredNameOutsideTheTracksFolder) {
    // The first four hold a slash or are the parent folder, so joining them to the tracks folder
    // could lead out of it or into another folder. Only ok.m4a is a plain file name.
    const char* stored[] = {"../x", "/etc/passwd", "a/b.m4a", "..", "ok.m4a"};
    QStringList ids;
    for (const char* name : stored) {
        IndexTracks::NewTrack track = newTrack(QString::number(ids.size()));
        track.localFile = QString::fromUtf8(name);
        index->tracks().addTrack(track);
        ids << track.id;
    }
    QStringList files;
    index->transaction([&] { index->tracks().removeTracks(ids, files); });
    EXPECT_EQ(files, QStringList{"ok.m4a"});
    // A refused name doesn't hold up the removal: the five rows go all the same.
    EXPECT_TRUE(test::texts(db(), "SELECT id FROM tracks").empty());
    // Four names were refused but one event is written, so it stands for the whole call.
    ASSERT_EQ(journal.named("index.unsafeFileName").size(), 1u);
}

TEST_F(Tracks, ProbeTracksListsUnrelatedTracksWithProbes) {
    // One probe: the 2 is the length of "pp", and the zero before it reads back as 0.0.
    const QByteArray probes = QByteArray(1, 1) + le32(0) + le32(2) + "pp";
    index->tracks().addTrack(newTrack("fresh"));
    index->tracks().addTrack(newTrack("related"));
    index->tracks().addTrack(newTrack("none"));
    index->tracks().addTrack(newTrack("emptyList"));
    IndexTracks::NewTrack off = newTrack("off");
    off.excluded = true;
    index->tracks().addTrack(off);
    db().run("UPDATE tracks SET probe_sigs=? WHERE id IN ('fresh','related','off')", {probes});
    db().run("UPDATE tracks SET probes_related=1 WHERE id='related'");
    // A stored record without probes is not the same as NULL. This track counts as already looked
    // at, so it must appear neither as unrelated nor among the tracks without probes.
    db().run("UPDATE tracks SET probe_sigs=X'00' WHERE id='emptyList'");

    const IndexTracks::ProbeTracks result = index->tracks().probeTracks();
    QStringList order;
    for (const Probes::Track& t : result.tracks) order << t.id;
    EXPECT_EQ(order, (QStringList{"fresh", "related", "none", "emptyList"}));
    // To be listed here a track needs probes and must not be marked related yet. off meets both,
    // but is excluded and not listed at all.
    EXPECT_EQ(result.unrelated, QSet<QString>{"fresh"});
    EXPECT_EQ(result.tracks[0].probes, (QList<Probes::Probe>{{0.0, "pp"}}));
    EXPECT_EQ(result.tracks[0].signature, QByteArray("sig-fresh"));
    EXPECT_GT(result.tracks[1].seq, result.tracks[0].seq);
    EXPECT_TRUE(result.tracks[2].probes.isEmpty());

    const std::vector<IndexTracks::TrackWithoutProbes> without = index->tracks().tracksWithoutProbes();
    ASSERT_EQ(without.size(), 1u);
    EXPECT_EQ(without[0], (IndexTracks::TrackWithoutProbes{"none", std::nullopt, "/tracks/none.wav"}));
}

}  // namespace
}  // namespace sonark
