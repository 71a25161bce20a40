/*
 * Checks how tracks are made ready for the phone, from choosing files to filling the staging
 * folder. Library rows become items or left-out counts, the counts become the sentences a user
 * reads, and the items or a fingerprint pack are written to the folder. Both writers, stage() and
 * TrackPackFile::save(), replace what the folder held, so the tests look at what is left after
 * each call. Files live in a temporary folder made by each test that needs one.
 */
#include "exports/SendRequest.h"
#include "exports/SendToPhone.h"
#include "exports/TrackPackFile.h"
#include "foundation/BuildIdentity.h"
#include "foundation/Wording.h"

#include "support/QtPrint.h"
#include "support/TempDir.h"
#include "support/TrackPackReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

using namespace sonark;
using SendToPhone::Item;

namespace {

// Makes the parent folders first, because QFile does not create them. A failed open is not
// reported; the path comes back all the same, and the test only notices later.
QString writeTrackFile(const QString& path, const QByteArray& bytes = "RIFF") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    return path;
}

// What a folder holds beside the marker that makes it ours.
QStringList entries(const QString& folder) {
    // Hidden files are listed too, so a stray dot file would fail a comparison. Names come back
    // sorted, which is why the expected lists are in that order.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    names.removeAll(QStringLiteral(".sonark-folder"));
    return names;
}

// Numbers in the user's format are checked under en_US.
struct EnglishNumbers {
    // The default locale is shared by the whole process, so the destructor sets the C locale
    // again; otherwise later tests would see grouped thousands.
    EnglishNumbers() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishNumbers() { QLocale::setDefault(QLocale::c()); }
};

// The signature must not be empty, or saving the pack throws a FormatError, as the last test
// shows.
TrackPackFile::Track packTrack(const QString& title) {
    TrackPackFile::Track t;
    t.title = title;
    t.fileName = title + QStringLiteral(".wav");
    t.duration = 60;
    t.signature = "sig";
    return t;
}

}  // namespace

// Which file each track sends and under what name, or why it stays.
TEST(SendToPhoneItems, PicksFilesAndNamesThem) {
    test::TempDir dir;
    const QString tracks = dir.file("Tracks");
    const auto row = [&](QString id, QString fileName, std::optional<QString> localFile = std::nullopt,
                         bool sourceThere = true) {
        TrackRow r;
        r.id = std::move(id);
        r.fileName = fileName;
        // The id is part of the path, so the rows that share the name Intro.wav still have
        // separate files.
        r.sourcePath = dir.file("music/" + r.id + "/" + fileName);
        // A name with a slash gets no file, since "../x.wav" would land outside its row's own
        // folder.
        if (sourceThere && !fileName.contains(u'/')) writeTrackFile(r.sourcePath);
        r.localFile = std::move(localFile);
        return r;
    };
    // Only these two copies exist in the Tracks folder; gone.m4a is named by a row but never
    // written.
    writeTrackFile(tracks + "/abc.m4a", "m4a copy");
    writeTrackFile(tracks + "/old.ogg");
    // A typed track has neither a file name nor a source, and is counted under its own reason.
    TrackRow typed;
    typed.id = "typed";
    typed.isTyped = true;
    const QList<TrackRow> rows{
        row("song", "Song.aiff", "abc.m4a"),
        row("song", "Song.aiff", "abc.m4a"),       // given twice: once
        typed,
        row("ogg", "Tune.ogg"),                    // format
        row("loud", "LOUD.WAV"),                   // WAV counts as wav
        row("i1", "Intro.wav"),
        row("i2", "Intro.wav"),
        row("i3", "intro.WAV"),
        row("oggcopy", "Take.wav", "old.ogg"),     // a copy the phone does not take: the source goes
        row("gonecopy", "Gone.flac", "gone.m4a"),  // a copy that is not there: the source goes
        row("away", "Away.mp3", std::nullopt, false),
        row("escape", "../x.wav"),                 // not one path component: missing
        row("badcopy", "Fine.wav", "../Fine.m4a"),
    };
    // The result depends on the order of the rows: the first Intro.wav keeps its name and later
    // ones get the numbers.
    const SendToPhone::Items got = SendToPhone::items(rows, tracks);
    // The last field tells whether the copy in Tracks is sent instead of the source. A sent copy
    // keeps the source's stem with its own extension, so Song.aiff goes as Song.m4a. Names are
    // compared without regard to case: intro.WAV clashes with Intro.wav and becomes "intro 3.WAV",
    // with its own spelling kept.
    const QList<Item> expected{
        {tracks + "/abc.m4a", "Song.m4a", "song", true},
        {rows[4].sourcePath, "LOUD.WAV", "loud", false},
        {rows[5].sourcePath, "Intro.wav", "i1", false},
        {rows[6].sourcePath, "Intro 2.wav", "i2", false},
        {rows[7].sourcePath, "intro 3.WAV", "i3", false},
        {rows[8].sourcePath, "Take.wav", "oggcopy", false},
        {rows[9].sourcePath, "Gone.flac", "gonecopy", false},
    };
    EXPECT_EQ(got.items, expected);
    // The three missing are away, escape and badcopy. The last has a source on disk, yet a copy
    // name that leads out of the folder leaves the track out, whereas a copy that is merely absent
    // falls back to the source.
    const SendToPhone::LeftOut leftOut{{"typed", 1}, {"format", 1}, {"missing", 3}};
    EXPECT_EQ(got.leftOut, leftOut);
}

TEST(SendToPhoneTexts, NoticesAndSummaries) {
    // Has to stand before the cases, because their texts are made while the table is built and
    // 1,000 needs the English grouping.
    EnglishNumbers english;
    using How = SendRequest::How;
    // These lists repeat one item n times. The notice texts take the byte total as an argument, so
    // no file has to exist.
    const auto items = [](qsizetype n) { return QList<Item>(n, Item{"/a", "a.wav", "t", false}); };
    const auto pack = [](qsizetype n) { return QList<TrackPackFile::Track>(n, packTrack("a")); };
    struct Case {
        QString got;
        QString expected;
    };
    // Every text that counts tracks, for 1, 2 and 1,000.
    const std::vector<Case> cases{
        {SendToPhone::noticeText(items(1), {}, 12'000'000),
         "1 track (12 MB) is ready in Send to iPhone: send it to your iPhone from there. Sonark on the phone listens "
         "for it."},
        {SendToPhone::noticeText(items(2), {{"missing", 1}}, 12'000'000),
         "2 tracks (12 MB) are ready in Send to iPhone: send them to your iPhone from there. Sonark on the phone "
         "listens for them. Left out: 1 not on this computer."},
        {SendToPhone::noticeText(items(1000), {{"typed", 1}, {"missing", 2}, {"format", 1000}}, 12'000'000),
         "1,000 tracks (12 MB) are ready in Send to iPhone: send them to your iPhone from there. Sonark on the phone "
         "listens for them. Left out: 2 not on this computer, 1,000 in a format the iPhone app doesn’t take, 1 "
         "typed, with no file."},
        {SendToPhone::noticeText({}, {{"missing", 1}}, 0), "Nothing to send. Left out: 1 not on this computer."},
        {SendToPhone::packNoticeText(pack(1), {{"typed", 2}, {"noFingerprint", 1000}}, 900),
         "1 track as fingerprints (900 bytes) is ready in Send to iPhone: send the file to your iPhone from there. "
         "Sonark on the phone adds it in seconds; its audio stays on this computer. Left out: 1,000 not "
         "fingerprinted yet, 2 typed, with no file."},
        {SendToPhone::packNoticeText(pack(2), {{"noFingerprint", 1}}, 2'100),
         "2 tracks as fingerprints (2.1 KB) are ready in Send to iPhone: send the file to your iPhone from there. "
         "Sonark on the phone adds them in seconds; their audio stays on this computer. Left out: 1 not "
         "fingerprinted yet."},
        {SendToPhone::packNoticeText(pack(1000), {}, 2'100'000),
         "1,000 tracks as fingerprints (2.1 MB) are ready in Send to iPhone: send the file to your iPhone from there. "
         "Sonark on the phone adds them in seconds; their audio stays on this computer."},
        {SendToPhone::packNoticeText({}, {}, 0), "Nothing to send: none of these tracks has a fingerprint yet."},
        {SendRequest::summary(How::audio, 1, 12'000'000, 2),
         "About 12 MB. The phone keeps a copy of each track and fingerprints it itself, which takes a while on a "
         "phone. 1 track without a file here is left out."},
        {SendRequest::summary(How::audio, 2, 12'000'000, 1002),
         "About 12 MB. The phone keeps a copy of each track and fingerprints it itself, which takes a while on a "
         "phone. 1,000 tracks without a file here are left out."},
        {SendRequest::summary(How::fingerprints, 1, 0, 3),
         "About " + byteCountText(1) + ". The phone finds this track in your videos like any other, with its speed "
         "copies; its audio stays on this computer. Needs Sonark 1.3 on the phone. 2 tracks without a fingerprint "
         "are left out."},
        {SendRequest::summary(How::fingerprints, 2, 0, 3),
         "About " + byteCountText(1) + ". The phone finds these tracks in your videos like any other, with their "
         "speed copies; their audio stays on this computer. Needs Sonark 1.3 on the phone. 1 track without a "
         "fingerprint is left out."},
        {SendRequest::summary(How::fingerprints, 1000, 0, 1000),
         "About " + byteCountText(1) + ". The phone finds these tracks in your videos like any other, with their "
         "speed copies; their audio stays on this computer. Needs Sonark 1.3 on the phone."},
        {SendRequest::summary(How::audio, 0, 0, 2).left(24), "Nothing to send this way"},
    };
    // In the summaries the left-out number is the total less those that can go: 2 of 1002 leaves
    // 1,000, and 1000 of 1000 leaves the sentence out. A size of 0 for fingerprints is expected to
    // read as byteCountText(1). The last case compares only the first 24 characters, the length of
    // its expected text.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(SendToPhoneStage, CopiesInOrderAndStopsAtTheFirstFailure) {
    test::TempDir dir;
    const QString staging = dir.file("Send to iPhone");
    // Left from an earlier send: it must be gone after the first stage() call.
    writeTrackFile(staging + "/old.wav");
    const QString a = writeTrackFile(dir.file("a.wav"), "aaaa");
    const QString b = writeTrackFile(dir.file("b.wav"), "bb");
    // The returned paths follow the order of the items, and the files take the item's name, not
    // the name of their source.
    EXPECT_EQ(SendToPhone::stage({{a, "A.wav", "1", false}, {b, "B.wav", "2", true}}, staging),
              QStringList({staging + "/A.wav", staging + "/B.wav"}));
    EXPECT_EQ(entries(staging), QStringList({"A.wav", "B.wav"}));
    // Qt keeps the group's bits in 0x0070 and those of others in 0x0007, so this mask leaves out
    // the owner.
    EXPECT_EQ(QFileInfo(staging).permissions() & 0x0077, 0);  // others and group: nothing

    // A folder exists at that path but cannot be opened as a file, which makes the copy fail on
    // any machine.
    QDir().mkpath(dir.file("folder.wav"));  // a source that cannot be read as a file
    try {
        SendToPhone::stage({{a, "A.wav", "1", false}, {dir.file("folder.wav"), "F.wav", "2", false}}, staging);
        // Reached only if nothing was thrown; without it a silent success would pass.
        FAIL() << "the second copy should fail";
    } catch (const Failure& e) {
        EXPECT_EQ(e.userText(), "F.wav could not be copied.");
    }
    // What was copied before the failure stays, the failed file leaves nothing behind, and B.wav
    // from the first call went when the folder was emptied.
    EXPECT_EQ(entries(staging), QStringList({"A.wav"}));
}

// The staging folder replaced by a link to a folder of the user's: emptying
// it takes the link away, never what it points to.
TEST(SendToPhoneStage, NeverFollowsALink) {
    test::TempDir dir;
    const QString staging = dir.file("Send to iPhone");
    const QString keep = writeTrackFile(dir.file("precious/keep.wav"), "mine");
    // The staging path itself is the link here, so a plain emptying of the folder would delete
    // keep.wav.
    ASSERT_TRUE(QFile::link(dir.file("precious"), staging));
    const QString a = writeTrackFile(dir.file("a.wav"));
    SendToPhone::stage({{a, "A.wav", "1", false}}, staging);
    EXPECT_TRUE(QFileInfo::exists(keep));
    // Also shows that A.wav was not written through the link into the user's folder.
    EXPECT_EQ(entries(dir.file("precious")), QStringList({"keep.wav"}));
    const QFileInfo info(staging);
    // The link has been replaced by a real folder at the same path.
    EXPECT_FALSE(info.isSymLink());
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(entries(staging), QStringList({"A.wav"}));

    // A link inside the folder goes as a link too.
    ASSERT_TRUE(QFile::link(dir.file("precious"), staging + "/inner"));
    // save() empties the folder as stage() does, so it must remove the inner link without entering
    // it.
    TrackPackFile::save({packTrack("x")}, staging, 1);
    EXPECT_EQ(entries(dir.file("precious")), QStringList({"keep.wav"}));
}

TEST(TrackPackFileSave, SavingTwiceLeavesOnlyTheSecondPack) {
    test::TempDir dir;
    // The data folder does not exist yet, so save() has to create the parents as well.
    const QString staging = dir.file("data/Send to iPhone");
    const QString first = TrackPackFile::save({packTrack("a"), packTrack("b")}, staging, 100.5);
    EXPECT_EQ(QFileInfo(first).fileName(), "Sonark tracks (2).sonarktracks");
    const QString second = TrackPackFile::save({packTrack("c")}, staging, 200.25);
    // The number in the name is the count of tracks, so the packs are called (2) and (1). The
    // second does not overwrite the first by name; the first is gone because the folder was
    // emptied.
    EXPECT_EQ(entries(staging), QStringList({"Sonark tracks (1).sonarktracks"}));
    QFile file(second);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const TrackPackFile::Pack pack = test::readTrackPack(file.readAll());
    EXPECT_EQ(pack.tracks, QList<TrackPackFile::Track>({packTrack("c")}));
    // 200.25 has an exact binary form, so a plain equality holds after the round trip.
    EXPECT_EQ(pack.createdAt, 200.25);
    EXPECT_EQ(pack.engine, 4);
    EXPECT_EQ(pack.from, "Sonark for Mac " + BuildIdentity::version() + " (" + BuildIdentity::buildNumber() + ")");
    // An empty version would be missing on both sides of the comparison above, which would still
    // match.
    EXPECT_FALSE(BuildIdentity::version().isEmpty());

    // A writer failure touches nothing.
    TrackPackFile::Track empty = packTrack("d");
    empty.signature.clear();
    EXPECT_THROW(TrackPackFile::save({empty}, staging, 1), TrackPackFile::FormatError);
    // The refusal has to come before the folder is emptied, or the earlier pack would be lost with
    // nothing to replace it.
    EXPECT_EQ(entries(staging), QStringList({"Sonark tracks (1).sonarktracks"}));
}
