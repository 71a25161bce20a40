/*
 * Tests the repair of catalog entries whose stored signatures hold no sound or are of an older
 * format. For tracks the path is emptyTracks to list them, candidateFiles to choose what to read,
 * and healTrack to read again and store, with storeTrack also tested alone for the conditions
 * under which it refuses. Videos are not read again here: resetVideos clears their scan results.
 * Most cases replace the decoders with a scripted reader that records its calls, and one runs the
 * real decoders on an AIFF file.
 */
#include "index/IndexTracks.h"
#include "catalog/heal/ByteOrderHeal.h"
#include "signature/Signature.h"

#include "RematchTestKit.h"
#include "media/testing/MediaFixtures.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace sonark;
using sonark::rematchtest::Library;

namespace {

QByteArray bytes(qint64 count, char fill = 'x') { return QByteArray(qsizetype(count), fill); }

// A library with a "Tracks" folder and files the scripted reader reads by
// name: each file's contents say the length of its sound in seconds.
struct HealLibrary : Library {
    // touch() opens files but creates no folders, so the copies' folder has to exist first.
    HealLibrary() { QDir().mkpath(tracks()); }
    QString tracks() { return dir.file(QStringLiteral("Tracks")); }
    // The length is written as text and parsed back by the scripted reader. The default of 180
    // seconds is short enough for the track to be decoded as well.
    QString touch(const QString& path, double seconds = 180) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(seconds));
        return path;
    }
    // A NULL signature comes back as an empty array. The track must exist, since the first row is
    // taken without a check.
    QByteArray signature(const QString& id) {
        return db().query("SELECT signature FROM tracks WHERE id=?", {id},
                           [](const SQLiteDB::Row& row) { return row.blob(0).value_or(QByteArray()); })
                    .at(0);
    }
    bool variantsNull(const QString& id) {
        return db().scalar("SELECT variants IS NULL FROM tracks WHERE id=?", {id}) != 0;
    }
    qint64 epochOf(const QString& id) { return db().scalar("SELECT epoch FROM tracks WHERE id=?", {id}); }

    // Reads every file as a real signature of the length it names; files
    // named "silent" give an empty one. Records what was read and decoded.
    ByteOrderHeal::Reader reader() {
        ByteOrderHeal::Reader reader;
        // Both callbacks capture this library, so a Reader must not outlive it.
        reader.reference = [this](const QString& path) {
            // Recorded before the file is opened, so the list shows attempts, including those that
            // fail.
            read.append(QFileInfo(path).fileName());
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("unreadable");
            Fingerprint::Reference ref;
            ref.duration = file.readAll().toDouble();
            // 500 bytes over the limit counts as heard, and 10 bytes as silent, since the limit is
            // at least 100. The test looks for "silent" in the whole path, not only in the file
            // name.
            ref.signature = bytes(path.contains("silent") ? 10 : ByteOrderHeal::emptySize() + 500, 's');
            ref.waveform = bytes(8, 'w');
            return ref;
        };
        reader.decode = [this](const QString& path) -> std::optional<std::vector<float>> {
            decoded.append(QFileInfo(path).fileName());
            // No samples are returned, so these cases show only whether decoding was asked for;
            // the real-sound case covers what is made from it.
            return std::nullopt;
        };
        return reader;
    }
    // Both lists grow over the library's lifetime; a test that heals several tracks clears them
    // between runs.
    QStringList read, decoded;
};

}  // namespace

TEST(ByteOrderHeal, EmptySizeIsTheSilentSignatureAtLeast100AndStable) {
    // The tests below take the size once and build their signatures around it, so a value that
    // changed between calls would break them.
    const qint64 size = ByteOrderHeal::emptySize();
    EXPECT_GE(size, 100);
    EXPECT_EQ(ByteOrderHeal::emptySize(), size);
}

TEST(ByteOrderHeal, EmptyTracksAreTheSmallFileTracksInCatalogOrder) {
    HealLibrary library;
    const qint64 size = ByteOrderHeal::emptySize();
    // A signature of exactly the limit still counts as empty; "full", one byte larger, doesn't.
    library.addTrack("b", 1, bytes(size), false, "/music/b.aiff", QString("copy-b.m4a"));
    library.addTrack("full", 1, bytes(size + 1));
    library.addTrack("a", 1, bytes(3));
    library.addTrack("typed", 1, bytes(3));
    // As small as the others, but a track that isn't of the file kind must not be listed.
    library.db().run("UPDATE tracks SET kind='typed' WHERE id='typed'");
    // A track without a folder must still be listed, with an empty folder path.
    library.db().run("UPDATE tracks SET folder_id='' WHERE id='a'");
    const auto tracks = ByteOrderHeal::emptyTracks(size, *library.index);
    // "b" comes before "a", so the order is the catalog's and not that of the ids.
    EXPECT_EQ(tracks, (std::vector<ByteOrderHeal::EmptyTrack>{
                          {"b", "/music/b.aiff", QString("copy-b.m4a"), library.dir.path()},
                          {"a", "", std::nullopt, ""},
                      }));
}

TEST(ByteOrderHeal, CandidatesAreTheReachableSourceThenTheCatalogCopy) {
    HealLibrary library;
    const QString source = library.touch(library.dir.file("song.aiff"));
    library.touch(library.tracks() + "/copy.m4a");
    struct Case {
        const char* name;
        ByteOrderHeal::EmptyTrack track;
        QStringList expected;
    };
    // In the last case "../song.aiff" leads to the source file created above, which does exist.
    // Only the check on the name keeps it out, not a missing file.
    const std::vector<Case> cases{
        {"both", {"t", source, QString("copy.m4a"), library.dir.path()}, {source, library.tracks() + "/copy.m4a"}},
        {"source gone", {"t", library.dir.file("gone.aiff"), QString("copy.m4a"), ""}, {library.tracks() + "/copy.m4a"}},
        {"copy gone", {"t", source, QString("lost.m4a"), ""}, {source}},
        {"no copy", {"t", "", std::nullopt, ""}, {}},
        {"copy name leaving the folder", {"t", "", QString("../song.aiff"), ""}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ByteOrderHeal::candidateFiles(c.track, library.tracks()), c.expected) << c.name;
}

TEST(ByteOrderHeal, TrackWhoseSourceIsGoneIsHealedFromItsCopy) {
    HealLibrary library;
    const qint64 size = ByteOrderHeal::emptySize();
    library.touch(library.tracks() + "/copy.m4a", 200);
    // The source path was never created, which leaves the copy as the only file to read.
    library.addTrack("t", 3, bytes(size), false, library.dir.file("gone.aiff"), QString("copy.m4a"));
    library.addTrack("other", 3, bytes(size + 1));
    library.addVideo("v", {bytes(size + 1)}, 3);
    library.addMatch("v", "t");
    library.addMatch("v", "other");
    // Marks this find as answered, while the one for "t" stays open.
    library.db().run("UPDATE matches SET state=1 WHERE track_id='other'");
    // The recorded 9 is higher than the epoch 3 of the rows, so the next epoch has to be 10.
    library.db().run("INSERT OR REPLACE INTO meta(key,value) VALUES('epoch','9')");
    const qint64 epoch = library.index->tracks().nextEpoch();
    EXPECT_EQ(epoch, 10);

    const auto tracks = ByteOrderHeal::emptyTracks(size, *library.index);
    // Must stop the test on failure, because tracks[0] is used next.
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_TRUE(ByteOrderHeal::healTrack(tracks[0], *library.index, epoch, library.tracks(), library.reader()));
    // The missing source is never handed to the reader; otherwise its name would be in the list
    // too.
    EXPECT_EQ(library.read, QStringList{"copy.m4a"});
    EXPECT_EQ(library.decoded, QStringList{"copy.m4a"});
    // This is the length the scripted reader returns, so the new signature was stored and not just
    // accepted.
    EXPECT_EQ(library.signature("t").size(), size + 500);
    EXPECT_EQ(library.epochOf("t"), 10);
    EXPECT_EQ(library.index->meta("epoch"), QString("10"));
    EXPECT_EQ(library.finds("v"), QStringList{"other"});  // the open find made from silence went
}

TEST(ByteOrderHeal, OnlyTracksUpToTenMinutesAreDecodedForCopies) {
    HealLibrary library;
    const qint64 size = ByteOrderHeal::emptySize();
    struct Case {
        const char* id;
        double seconds;
        bool decoded;
    };
    // The limit includes its end: 600 seconds is decoded, 601 is not.
    for (const Case& c : {Case{"set", 601, false}, Case{"long", 600, true}}) {
        library.read.clear();
        library.decoded.clear();
        const QString file = library.touch(library.dir.file(QString(c.id) + ".aiff"), c.seconds);
        library.addTrack(c.id, 1, bytes(size), false, file);
        // Puts an old value in place, so that NULL afterwards proves the heal cleared it. Variants
        // made from the old signature must go both when the track is too long to decode and when
        // decoding gives nothing.
        library.db().run("UPDATE tracks SET variants=X'01' WHERE id=?", {QString(c.id)});
        EXPECT_TRUE(ByteOrderHeal::healTrack({c.id, file, std::nullopt, ""}, *library.index, 2, library.tracks(),
                                             library.reader()))
            << c.id;
        EXPECT_EQ(library.decoded.size(), c.decoded ? 1 : 0) << c.id;
        EXPECT_TRUE(library.variantsNull(c.id)) << c.id;
    }
}

TEST(ByteOrderHeal, SilentRereadOrTrackRereadMeanwhileIsLeftAlone) {
    HealLibrary library;
    const qint64 size = ByteOrderHeal::emptySize();
    // The name makes the scripted reader return 10 bytes, as if the file were silent again.
    const QString silent = library.touch(library.dir.file("silent.aiff"));
    library.addTrack("quiet", 4, bytes(size), false, silent);
    library.addVideo("v", {bytes(size + 1)}, 4);
    library.addMatch("v", "quiet");
    EXPECT_FALSE(ByteOrderHeal::healTrack({"quiet", silent, std::nullopt, ""}, *library.index, 5, library.tracks(),
                                          library.reader()));
    // A silent result changes nothing: signature and epoch stay as they were, so the track can
    // still be found as empty later.
    EXPECT_EQ(library.signature("quiet"), bytes(size));
    EXPECT_EQ(library.epochOf("quiet"), 4);

    // Read again by another path between the listing and the store.
    library.addTrack("fresh", 4, bytes(size + 7));
    library.addMatch("v", "fresh");
    // The stored signature has size + 7 bytes, over the limit passed in, so the row no longer
    // counts as empty. The store has to check this itself, because the listing may be out of date
    // by then.
    EXPECT_FALSE(ByteOrderHeal::storeTrack("fresh", bytes(size + 1), std::nullopt, std::nullopt, 5, size,
                                           *library.index));
    EXPECT_EQ(library.signature("fresh"), bytes(size + 7));
    // Open finds are removed only together with a successful store, so both survive the two
    // refusals.
    EXPECT_EQ(library.finds("v"), (QStringList{"fresh", "quiet"}));
    // A refused store must not record its epoch either.
    EXPECT_NE(library.index->meta("epoch"), std::optional<QString>(QStringLiteral("5")));
}

TEST(ByteOrderHeal, StoreKeepsAHigherRecordedEpoch) {
    HealLibrary library;
    const qint64 size = ByteOrderHeal::emptySize();
    // Storing with epoch 5 must not lower a recorded 12. Text that isn't a number can't be
    // compared and is replaced by 5.
    for (const auto& [recorded, expected] : std::vector<std::pair<QString, QString>>{{"12", "12"}, {"junk", "5"}}) {
        // Both rounds use the same id, so the first round's row has to go.
        library.db().run("DELETE FROM tracks");
        library.addTrack("t", 1, bytes(size));
        library.db().run("INSERT OR REPLACE INTO meta(key,value) VALUES('epoch',?)", {recorded});
        EXPECT_TRUE(ByteOrderHeal::storeTrack("t", bytes(size + 1), bytes(4), std::nullopt, 5, size, *library.index));
        EXPECT_EQ(library.index->meta("epoch"), expected) << recorded.toStdString();
    }
}

TEST(ByteOrderHeal, ResetTakesOnlyVideosWhoseEveryWindowIsEmpty) {
    HealLibrary library;
    const qint64 size = ByteOrderHeal::emptySize();
    library.addTrack("t", 1);
    // All three windows are at or under the limit. In the next video a single window one byte over
    // it is enough to spare the whole video.
    library.addVideo("empty", {bytes(size), bytes(10), bytes(size)}, 1);
    library.addVideo("oneHeard", {bytes(size), bytes(size + 1), bytes(size)}, 1);
    // Its only window is empty too, but the 0.4 for musicness says that something was heard, so it
    // is left out.
    library.addVideo("musical", {bytes(10)}, 1, std::nullopt, 1, 0.4);
    library.addVideo("missing", {bytes(10)}, 1, std::nullopt, 3);
    // Status 0 is the state a reset leads to, so this video isn't counted as affected.
    library.addVideo("pending", {bytes(10)}, 0, std::nullopt, 0);
    library.db().run("UPDATE videos SET reason='Gone from its folder.' WHERE id='missing'");
    library.addMatch("empty", "t");
    // The third argument makes this an answered find, unlike the open one on "empty".
    library.addMatch("missing", "t", 1);

    EXPECT_EQ(ByteOrderHeal::affectedVideos(size, *library.index), (QStringList{"empty", "missing"}));
    EXPECT_EQ(ByteOrderHeal::resetVideos(size, *library.index), 2);

    // Reads the columns a reset touches as text, in the order status, reason, windows, missing
    // signatures, musicness, missing scan time and matched_through, so one comparison covers them
    // all.
    const auto row = [&](const QString& id) {
        return library.db()
            .query("SELECT status, reason, windows, sigs IS NULL, musicness, scanned_at IS NULL, matched_through "
                   "FROM videos WHERE id=?",
                   {id},
                   [](const SQLiteDB::Row& r) {
                       return QStringList{QString::number(r.integer(0)), r.text(1), QString::number(r.integer(2)),
                                          QString::number(r.integer(3)), QString::number(r.real(4)),
                                          QString::number(r.integer(5)), QString::number(r.integer(6))};
                   })
            .at(0);
    };
    // Everything learned from the silent scan is gone: musicness is back at -1, and signatures and
    // scan time are NULL.
    EXPECT_EQ(row("empty"), (QStringList{"0", "", "0", "1", "-1", "1", "0"}));
    // The scan results are cleared here as well, but status 3 and its reason stay, because the
    // reset doesn't bring the file back.
    EXPECT_EQ(row("missing"), (QStringList{"3", "Gone from its folder.", "0", "1", "-1", "1", "0"}));
    EXPECT_EQ(row("oneHeard")[0], "1");
    EXPECT_EQ(row("musical")[0], "1");
    // The open find rested on empty windows and is removed with them.
    EXPECT_TRUE(library.finds("empty").isEmpty());
    EXPECT_EQ(library.finds("missing"), QStringList{"t"});  // answered finds stay
}

// The whole path with real sound (noise: a pure chord signs too few peaks
// to count as heard): an AIFF (big-endian) source read again by
// the real decoders gets a real signature, copies and probes.
TEST(ByteOrderHeal, RealAiffSourceIsReadAgainWithCopiesAndProbes) {
    HealLibrary library;
    const qint64 size = ByteOrderHeal::emptySize();
    const QString file = library.dir.file("Noise.aiff");
    test::MediaFixtures::writeAudio(file.toStdString(),
                                    test::MediaFixtures::noise(8, 22050, 1, 0.3f),
                                    test::MediaFixtures::Kind::aiff);
    library.addTrack("t", 1, bytes(size), false, file);
    // No reader is passed, so the default one with the real decoders is used.
    EXPECT_TRUE(ByteOrderHeal::healTrack({"t", file, std::nullopt, library.dir.path()}, *library.index, 2,
                                         library.tracks()));
    // Over the limit, so the track no longer counts as empty.
    EXPECT_GT(library.signature("t").size(), size);
    // The sound is well under ten minutes, so it is decoded and its variants are stored.
    EXPECT_FALSE(library.variantsNull("t"));
    EXPECT_EQ(library.epochOf("t"), 2);
    EXPECT_EQ(library.db().scalar("SELECT probe_sigs IS NOT NULL FROM tracks WHERE id='t'"), 1);
}

// Signatures of an older format are refused by the matcher, so their tracks
// are read again like empty ones; current and newer formats are left alone.
TEST(ByteOrderHeal, TracksOfAnOlderSignatureFormatAreReadAgain) {
    HealLibrary library;
    const qint64 size = ByteOrderHeal::emptySize();
    // Builds a signature with a given format version in its fifth byte, after the four letters.
    // The replacement keeps the length at size + 100, so none of these is listed for being small
    // and only the version can decide.
    const auto signed_ = [size](int version) {
        QByteArray data = bytes(size + 100);
        data.replace(0, 5, QByteArray("SNKS") + char(version));
        return data;
    };
    const QString older = library.touch(library.dir.file("older.wav"));
    // Only this track gets a file, because it is the only one healed here.
    library.addTrack("older", 1, signed_(Signature::formatVersion - 1), false, older);
    library.addTrack("current", 1, signed_(Signature::formatVersion));
    library.addTrack("newer", 1, signed_(Signature::formatVersion + 1));
    // Too short to hold the five header bytes, so it is listed for its size alone.
    library.addTrack("tiny", 1, bytes(4));

    const auto tracks = ByteOrderHeal::emptyTracks(size, *library.index);
    QStringList ids;
    for (const auto& track : tracks)
        ids.append(track.id);
    // The order matters as well as the members: the heal below takes the first entry and expects
    // it to be "older".
    EXPECT_EQ(ids, (QStringList{"older", "tiny"}));
    // The start-up check asks about the older format alone.
    EXPECT_TRUE(ByteOrderHeal::olderFormatTracks(*library.index));

    EXPECT_TRUE(ByteOrderHeal::healTrack(tracks.front(), *library.index, 5, library.tracks(), library.reader()));
    // "tiny" is still unhealed at this point, which shows that empty signatures don't keep this
    // check true.
    EXPECT_FALSE(ByteOrderHeal::olderFormatTracks(*library.index));
    EXPECT_EQ(library.signature("older"), bytes(size + 500, 's'));
    EXPECT_EQ(library.epochOf("older"), 5);
    // Once current, it is no longer listed, and a store over it is refused.
    EXPECT_FALSE(ByteOrderHeal::storeTrack("current", bytes(size + 1), std::nullopt, std::nullopt, 6, size,
                                           *library.index));
    // The refusal leaves the stored bytes as they were, even though the new signature was over the
    // limit and came with a higher epoch.
    EXPECT_EQ(library.signature("current"), signed_(Signature::formatVersion));
}
