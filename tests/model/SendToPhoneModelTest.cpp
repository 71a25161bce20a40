/*
 * Checks the two ways of sending tracks to a phone, as one pack of fingerprints or as audio files,
 * from the request that offers both to the folder where the result is staged. The fixture writes
 * catalog rows and source files into a temporary library and mirrors the rows in the model's track
 * index. The send tests run a send to its end and judge it by the staged files, the journal, the
 * revealed paths and the notice.
 */
#include "exports/SendRequest.h"
#include "exports/SendToPhone.h"
#include "foundation/Wording.h"
#include "index/IndexTracks.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "support/TrackPackReader.h"
#include "model/FieldWrites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;

// One catalog track as the tests lay it down: a file track with a
// fingerprint and its source file on disk unless told otherwise.
struct TrackEntry {
    QString id;
    QString fileName{};  // default: id + ".wav"
    bool typed = false;
    // False stores an empty signature blob, which the sends count as not fingerprinted yet.
    bool fingerprint = true;
    // False leaves the row naming a source path at which no file was written.
    bool sourceThere = true;
    // Name of a copy in the library's Tracks folder. The test that sets it writes that file
    // itself; add() stores only the name.
    std::optional<QString> localFile{};
};

class SendToPhoneModel : public test::LibraryTest {
protected:
    SendToPhoneModel() {
        writeField(model.index).set(index);
        // Keeps queued jobs waiting, so that they do not run in the middle of a send.
        model.runnerHeld = true;
        model.dataFolder = dir.path();
        // The default locale holds for the whole process. Fixing it keeps formatted numbers in the
        // expected texts alike on every computer, and the destructor sets the C locale so that
        // later tests do not inherit this one.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~SendToPhoneModel() override { QLocale::setDefault(QLocale::c()); }

    // Inserts the rows in one transaction, then rebuilds the model's track index from all tracks
    // in the database, so tracks of an earlier call stay in it. The single transaction matters for
    // speed too: one test lays down 5001 rows, and SQLite would otherwise commit each of them on
    // its own.
    void add(const QList<TrackEntry>& entries) {
        db().transaction([&] {
            for (const TrackEntry& s : entries) {
                const QString fileName = s.fileName.isEmpty() ? s.id + QStringLiteral(".wav") : s.fileName;
                // Each track gets a folder named by its id, so two tracks may share a file name
                // without overwriting each other.
                const QString source = dir.file(QStringLiteral("music/") + s.id + u'/' + fileName);
                // A name with a slash gets no file, because it could lead out of the track's
                // folder: id "escape" with "../x.wav" gives "music/escape/../x.wav", which is
                // "music/x.wav". The row still keeps that name, so a test can see how such a track
                // is counted.
                if (s.sourceThere && !s.typed && !fileName.contains(u'/')) test::writeFile(source, "RIFF-" + s.id.toUtf8());
                db().run("INSERT INTO tracks(id, title, file_name, source_path, local_file, duration, signature, "
                         "added_at, kind) VALUES(?,?,?,?,?,?,?,?,?)",
                         {s.id, s.id, fileName, source, s.localFile, 180.0,
                          SQLValue::blob(s.fingerprint ? QByteArray("sig-") + s.id.toUtf8() : QByteArray()), 1.0,
                          s.typed ? QStringLiteral("typed") : QStringLiteral("file")});
            }
        });
        model.trackIndex.clear();
        for (const TrackRow& t : index->tracks().all()) model.trackIndex.insert(t.id, t);
    }
    // The old request is cleared first; otherwise the wait would be satisfied at once by the one
    // an earlier call left. If none arrives in time, the failure is recorded and an empty request
    // is returned, so the caller never reads through an empty optional.
    SendRequest make(const QStringList& ids) {
        writeField(model.sendRequest).set(std::nullopt);
        SendRequest::make(model, ids);
        EXPECT_TRUE(waitUntil([&] { return model.sendRequest().has_value(); }));
        return model.sendRequest().value_or(SendRequest{});
    }
    // The assertions here leave only this helper, not the calling test, which goes on to its own
    // checks after a failure. A missing handle means that no send was begun.
    void waitFor(const std::optional<TaskHandle>& task) {
        ASSERT_TRUE(task);
        ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    }
    QString staging() const { return dir.file(QStringLiteral("Send to iPhone")); }
    // What the folder holds beside the marker that makes it ours.
    QStringList staged() const {
        // Hidden entries are listed as well, so a dot file left behind by a send would fail the
        // comparison. Sorting by name gives the expected lists a fixed order.
        QStringList names = QDir(staging()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        names.removeAll(QStringLiteral(".sonark-folder"));
        return names;
    }
    QString noticeText() const { return model.notice() ? model.notice()->text : QString(); }
    bool noticeIsProblem() const { return model.notice() && model.notice()->isProblem; }

    test::ModelKit kit;
    AppModel model{kit.services};
};

// Counts from 1: numbered("n", 3) gives n1, n2, n3, and an n of 0 gives an empty list.
QStringList numbered(const QString& stem, int n) {
    QStringList ids;
    for (int i = 1; i <= n; ++i) ids << stem + QString::number(i);
    return ids;
}

// What the request offers for a list of tracks.
TEST_F(SendToPhoneModel, RequestOffersBothWays) {
    test::writeFile(dir.file("Tracks/song-copy.m4a"), "m4a bytes");
    // Here "song" has no source on disk but a copy, "bare" no fingerprint, "away" no source file,
    // and "escape" a name that leads out of its folder.
    QList<TrackEntry> entries{{"t1"}, {"t2"}, {"typed1", {}, true}, {"typed2", {}, true}, {"song", "Song.aiff", false, true, false, "song-copy.m4a"},
                      {"bare", {}, false, false}, {"away", {}, false, true, false}, {"escape", "../x.wav"}};
    for (const QString& id : numbered("n", 9)) entries << TrackEntry{id};
    add(entries);
    using How = SendRequest::How;
    struct Case {
        const char* name;
        QStringList ids;
        QStringList trackIDs;
        How startsOn;
        qint64 fingerprintTracks;
        qint64 audioTracks;
    };
    // Typed tracks stay in trackIDs but add to neither count. The start follows the fingerprints
    // and not the audio: nine of ten with a fingerprint starts on audio, while four of four starts
    // on fingerprints although only two of them have a file to send.
    const std::vector<Case> cases{
        {"ids given twice count once", {"t2", "t1", "t2"}, {"t2", "t1"}, How::fingerprints, 2, 2},
        {"only typed tracks", {"typed1", "typed2"}, {"typed1", "typed2"}, How::audio, 0, 0},
        {"one of ten without a fingerprint", numbered("n", 9) << "bare", numbered("n", 9) << "bare", How::audio, 9, 10},
        {"the catalog's m4a copy goes", {"song"}, {"song"}, How::fingerprints, 1, 1},
        {"three of four with a file here", {"t1", "t2", "away", "escape"}, {"t1", "t2", "away", "escape"},
         How::fingerprints, 4, 2},
    };
    for (const Case& c : cases) {
        const SendRequest r = make(c.ids);
        EXPECT_EQ(r.trackIDs, c.trackIDs) << c.name;
        EXPECT_EQ(r.startsOn, c.startsOn) << c.name;
        EXPECT_EQ(r.fingerprintTracks, c.fingerprintTracks) << c.name;
        EXPECT_EQ(r.audioTracks, c.audioTracks) << c.name;
    }

    const SendRequest typed = make({"typed1", "typed2"});
    EXPECT_TRUE(SendRequest::summary(How::audio, typed.audioTracks, typed.audioBytes, 2).startsWith("Nothing to send this way"));
    EXPECT_TRUE(SendRequest::summary(How::fingerprints, typed.fingerprintTracks, typed.fingerprintBytes, 2)
                    .startsWith("Nothing to send this way"));
    const SendRequest copy = make({"song"});
    EXPECT_EQ(copy.audioBytes, 9);  // the copy's size, not the source's
    const SendRequest two = make({"t1", "t2"});
    // Each source holds "RIFF-" and the id, seven bytes for "RIFF-t1", so two make 14.
    EXPECT_EQ(two.audioBytes, 14);
    // Comes to 73 once and 306 for each track, 685 in all.
    EXPECT_EQ(two.fingerprintBytes, 73 + 2 * (300 + 6));
    const SendRequest threeOfFour = make({"t1", "t2", "away", "escape"});
    // The last argument is the number of tracks chosen: 4 less the 2 with audio gives the 2 left
    // out. The next request has 3 of 4, which brings the singular wording.
    EXPECT_TRUE(SendRequest::summary(How::audio, threeOfFour.audioTracks, threeOfFour.audioBytes, 4)
                    .endsWith(". 2 tracks without a file here are left out."));
    const SendRequest threeOfFourAudio = make({"t1", "t2", "away", "n1"});
    EXPECT_TRUE(SendRequest::summary(How::audio, threeOfFourAudio.audioTracks, threeOfFourAudio.audioBytes, 4)
                    .endsWith("which takes a while on a phone. 1 track without a file here is left out."));

    // Nothing given: no request.
    writeField(model.sendRequest).set(std::nullopt);
    SendRequest::make(model, {});
    // Lets a request that was wrongly begun be delivered before the check looks for it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.sendRequest());

    // Without an index: audio, no fingerprint numbers.
    writeField(model.index).set(nullptr);
    const SendRequest closed = make({"t1"});
    EXPECT_EQ(closed.startsOn, How::audio);
    EXPECT_EQ(closed.fingerprintTracks, 0);
    EXPECT_EQ(closed.fingerprintBytes, 0);
    EXPECT_EQ(closed.audioTracks, 1);
}

TEST_F(SendToPhoneModel, ReleaseTrackIDsFollowTheTrackList) {
    add({{"a"}, {"b"}, {"c"}});
    const std::vector<TrackRow> all = index->tracks().all();
    writeField(model.tracks).set(QList<TrackRow>(all.begin(), all.end()));
    // The map names "c" before "a", yet "a", "c" is expected: the order comes from the track list,
    // and the map only decides which tracks belong.
    model.releaseOfTrack = {{"c", "r1"}, {"a", "r1"}, {"b", "r2"}};
    EXPECT_EQ(model.releaseTrackIDs("r1"), QStringList({"a", "c"}));
    EXPECT_EQ(model.releaseTrackIDs("none"), QStringList());
}

TEST_F(SendToPhoneModel, PackSendStagesOnePackAndShowsIt) {
    add({{"a"}, {"b"}, {"typed", {}, true}, {"bare", {}, false, false}});
    // Left from an earlier send; it must be gone once the new pack is staged.
    test::writeFile(staging() + "/old.wav");
    // Five ids with "a" given twice: two tracks are packed, two are left out, and the repeat
    // counts in neither number.
    waitFor(model.sendFingerprints({"a", "b", "typed", "bare", "a"}));
    EXPECT_EQ(staged(), QStringList({"Sonark tracks (2).sonarktracks"}));
    EXPECT_EQ(test::journaledCount(kit, "tracks.sendPack"), 1);
    const QVariantMap fields = test::lastJournaled(kit, "tracks.sendPack");
    const qint64 size = QFileInfo(staging() + "/Sonark tracks (2).sonarktracks").size();
    // The size is divided in whole numbers, so a pack of less than 1000 bytes is journaled as 0
    // kb.
    EXPECT_EQ(fields, (QVariantMap{{"tracks", 2}, {"copies", 0}, {"kb", size / 1000}, {"left", 2}}));
    ASSERT_EQ(kit.desktop->reveals.size(), 1);
    EXPECT_EQ(kit.desktop->reveals[0], QStringList({staging() + "/Sonark tracks (2).sonarktracks"}));
    EXPECT_FALSE(noticeIsProblem());
    EXPECT_TRUE(noticeText().startsWith("2 tracks as fingerprints (")) << noticeText().toStdString();
    EXPECT_TRUE(noticeText().endsWith(" Left out: 1 not fingerprinted yet, 1 typed, with no file."))
        << noticeText().toStdString();
    QFile file(staging() + "/Sonark tracks (2).sonarktracks");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const TrackPackFile::Pack pack = test::readTrackPack(file.readAll());
    ASSERT_EQ(pack.tracks.size(), 2);
    EXPECT_EQ(pack.tracks[1].signature, "sig-b");
    // The pack takes its time from the fixture's clock, which is why it can be compared exactly.
    EXPECT_EQ(pack.createdAt, clock.now);

    // No track with a fingerprint: a problem, nothing staged anew.
    waitFor(model.sendFingerprints({"typed", "bare"}));
    EXPECT_TRUE(noticeIsProblem());
    EXPECT_EQ(noticeText(), "Nothing to send: none of these tracks has a fingerprint yet. Left out: 1 not "
                            "fingerprinted yet, 1 typed, with no file.");
    // Still the one reveal of the first send.
    EXPECT_EQ(kit.desktop->reveals.size(), 1);

    // Without an index nothing happens.
    writeField(model.index).set(nullptr);
    EXPECT_FALSE(model.sendFingerprints({"a"}));
}

TEST_F(SendToPhoneModel, TooManyTracksForOnePackTouchesNothing) {
    QList<TrackEntry> entries;
    // No sources are written for these 5001 rows, since only their fingerprints matter here.
    for (const QString& id : numbered("t", 5001)) entries << TrackEntry{id, {}, false, true, false};
    add(entries);
    test::writeFile(staging() + "/earlier.wav");
    waitFor(model.sendFingerprints(numbered("t", 5001)));
    EXPECT_TRUE(noticeIsProblem());
    EXPECT_EQ(noticeText(), "That’s too many tracks for one pack. Send them a release at a time.");
    // The limit has to be checked before the staging folder is emptied, or the file of an earlier
    // send would be lost to a send that never happens.
    EXPECT_EQ(staged(), QStringList({"earlier.wav"}));
    EXPECT_TRUE(kit.desktop->reveals.isEmpty());
    EXPECT_EQ(test::journaledCount(kit, "tracks.sendPack"), 0);
}

TEST_F(SendToPhoneModel, AudioSendStagesTheFilesAndShowsThem) {
    test::writeFile(dir.file("Tracks/a-copy.m4a"), "copy");
    add({{"a", "A.aiff", false, true, true, "a-copy.m4a"}, {"b"}, {"typed", {}, true}, {"away", {}, false, true, false}});
    waitFor(model.sendAudio({"a", "b", "typed", "away"}));
    // Track "a" goes as its copy although its source is on disk too. The staged name joins the
    // source's base name with the copy's extension: "A.aiff" and "a-copy.m4a" give "A.m4a".
    EXPECT_EQ(staged(), QStringList({"A.m4a", "b.wav"}));
    // The ten bytes sent come to 0 mb; "copies" counts the one track sent from its copy, and
    // "left" the typed track and the one without a file.
    EXPECT_EQ(test::lastJournaled(kit, "tracks.sendToPhone"),
              (QVariantMap{{"tracks", 2}, {"copies", 1}, {"mb", 0}, {"left", 2}}));
    ASSERT_EQ(kit.desktop->reveals.size(), 1);
    EXPECT_EQ(kit.desktop->reveals[0], QStringList({staging() + "/A.m4a", staging() + "/b.wav"}));
    EXPECT_FALSE(noticeIsProblem());
    EXPECT_EQ(noticeText(), "2 tracks (" + byteCountText(4 + 6) +
                                ") are ready in Send to iPhone: send them to your iPhone from there. Sonark on the "
                                "phone listens for them. Left out: 1 not on this computer, 1 typed, with no file.");

    // A second send replaces what the first one staged, so "A.m4a" must be gone afterwards.
    waitFor(model.sendAudio({"b"}));
    EXPECT_EQ(staged(), QStringList({"b.wav"}));
    EXPECT_TRUE(noticeText().startsWith("1 track (6 bytes) is ready in Send to iPhone")) << noticeText().toStdString();

    // Nothing usable: a problem, the staging folder as it was.
    waitFor(model.sendAudio({"typed", "away"}));
    EXPECT_TRUE(noticeIsProblem());
    EXPECT_EQ(noticeText(), "Nothing to send. Left out: 1 not on this computer, 1 typed, with no file.");
    EXPECT_EQ(staged(), QStringList({"b.wav"}));
    // Two sends worked and were revealed; the one with nothing to send adds no reveal.
    EXPECT_EQ(kit.desktop->reveals.size(), 2);
}

TEST_F(SendToPhoneModel, AudioCopyFailingAtTheSecondFile) {
    add({{"a"}, {"b"}});
    // The second source turns into a folder: it is there, but cannot be copied.
    const QString second = model.trackIndex.value("b").sourcePath;
    QFile::remove(second);
    QDir().mkpath(second);
    waitFor(model.sendAudio({"a", "b"}));
    EXPECT_TRUE(noticeIsProblem());
    EXPECT_EQ(noticeText(), "Couldn’t get the tracks ready to send: b.wav could not be copied.");
    // What was copied before the failure is not taken back: "a.wav" stays in the folder, but it is
    // neither revealed nor journaled.
    EXPECT_EQ(staged(), QStringList({"a.wav"}));
    EXPECT_TRUE(kit.desktop->reveals.isEmpty());
    EXPECT_EQ(test::journaledCount(kit, "tracks.sendToPhone"), 0);
}

// The staging folder replaced by a link to a folder of the user's: the send
// removes the link, never the folder's files, and stages into a real folder.
TEST_F(SendToPhoneModel, StagingFolderLinkIsNeverFollowed) {
    add({{"a"}});
    const QString keep = test::writeFile(dir.file("mine/keep.txt"), "mine");
    // Emptying the staging folder through this link would delete "keep.txt", and staging through
    // it would put the files among the user's.
    ASSERT_TRUE(QFile::link(dir.file("mine"), staging()));
    waitFor(model.sendFingerprints({"a"}));
    EXPECT_TRUE(QFileInfo::exists(keep));
    EXPECT_FALSE(QFileInfo(staging()).isSymLink());
    EXPECT_EQ(staged(), QStringList({"Sonark tracks (1).sonarktracks"}));

    QFile::remove(staging() + "/Sonark tracks (1).sonarktracks");
    // The real folder made by the first send has to go, because QFile::link fails when something
    // already exists at the link's path.
    QDir(staging()).removeRecursively();
    ASSERT_TRUE(QFile::link(dir.file("mine"), staging()));
    waitFor(model.sendAudio({"a"}));
    EXPECT_TRUE(QFileInfo::exists(keep));
    EXPECT_FALSE(QFileInfo(staging()).isSymLink());
    EXPECT_EQ(staged(), QStringList({"a.wav"}));
}

}  // namespace
}  // namespace sonark

namespace sonark {
namespace {

// Two requests made one after the other: only the newer is ever shown, even
// when the older one's reads end later.
TEST_F(SendToPhoneModel, ANewerRequestWinsOverALateOne) {
    add({{"a"}, {"b"}});
    QList<QStringList> shown;
    // Collects each request as it is shown. Looking only at the end would miss an older request
    // that appeared briefly before the newer one replaced it.
    QObject::connect(&model, &AppModel::changed, &model, [&](AppField field) {
        if (field == AppField::sendRequest && model.sendRequest()) shown << model.sendRequest()->trackIDs;
    });
    SendRequest::make(model, {"a"});
    SendRequest::make(model, {"b"});
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
    // Nothing signals that a late result will not come, so events are run for another 300 ms in
    // which the older request could still show up.
    QDeadlineTimer settle(300);
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(shown, QList<QStringList>({{"b"}}));
}

}  // namespace
}  // namespace sonark
