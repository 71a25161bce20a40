/*
 * Checks the steps that turn library rows and stored values into what the model shows. The first
 * tests write rows to a fixture database and read them back through loadFinds, which folds copies
 * of one recording into one find. The others call the model's static functions on values made by
 * hand, so they need neither a database nor a started model.
 */
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "support/LibraryFixture.h"

#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::LibraryTest;
using test::VideoSpec;

class LoadFinds : public LibraryTest {
protected:
    // The arguments take createdAt before state, the other way round from the columns; the value
    // list below puts them in column order. The window count and both positions are fixed, so
    // matches differ only in ids, state and times.
    void match(const QString& video, const QString& track, double createdAt, qint64 state = 0, double updatedAt = 1) {
        db().run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, "
                 "updated_at) VALUES(?,?,3,0,0,?,?,?)",
                 {video, track, state, createdAt, updatedAt});
    }
    // Without a recording the video is never folded with another, even one that is also without.
    void video(const QString& id, const QString& source, const QString& rel, const QString& recording = {}) {
        VideoSpec v;
        v.id = id;
        v.source = source;
        v.relPath = rel;
        v.status = qint64(VideoStatus::indexed);
        v.recording = recording;
        addVideo(v);
    }
};

TEST_F(LoadFinds, ARecordingHeardTwiceTakesTheEarlierTimeAndAnEmptyOneNever) {
    addSource("home", "videos", 1, true, "/home/u/v");
    addTrack("t1");
    video("a", "home", "a.mov", "R");
    video("b", "home", "b.mov", "R");
    video("c", "home", "c.mov");
    video("d", "home", "d.mov");
    match("a", "t1", 500);
    match("b", "t1", 100);
    match("c", "t1", 600);
    // The earliest time of all, 50, belongs to a video without a recording, so it must neither
    // reach the find of "R" nor join that of "c".
    match("d", "t1", 50);

    const QList<Clip> finds = AppModel::loadFinds(*index);
    // a and b hold one recording: one find, dated by the first time it was heard.
    ASSERT_EQ(finds.size(), 3);
    std::map<QString, double> created;
    // Keyed by recording where there is one, so the check does not depend on whether "a" or "b"
    // stands for the pair.
    for (const Clip& c : finds) created[c.recording.isEmpty() ? c.videoID : c.recording] = c.createdAt;
    EXPECT_EQ(created["R"], 100);
    EXPECT_EQ(created["c"], 600);
    EXPECT_EQ(created["d"], 50);
}

TEST_F(LoadFinds, AFindOnADriveAndAtHomeFoldsHomeFirstWithTheLatestAnswer) {
    addSource("drive", "videos", 1, true, "/media/d");
    addSource("home", "videos", 2, true, QDir::homePath() + "/v");
    addTrack("t1");
    video("onDrive", "drive", "a.mov", "R");
    video("atHome", "home", "a.mov", "R");
    // The drive's copy has the later answer, 300 against 200. The fold must take its place from
    // the video at home but its state from this answer.
    match("onDrive", "t1", 10, int(ClipState::rejected), 300);
    match("atHome", "t1", 10, int(ClipState::confirmed), 200);

    const QList<Clip> finds = AppModel::loadFinds(*index);
    ASSERT_EQ(finds.size(), 1);
    EXPECT_EQ(finds[0].videoID, "atHome");
    ASSERT_EQ(finds[0].copies.size(), 2);
    EXPECT_EQ(finds[0].copies[1].videoID, "onDrive");
    EXPECT_EQ(finds[0].state, ClipState::rejected);
}

TEST_F(LoadFinds, AFailingFindsReadGivesNone) {
    addSource("home", "videos", 1, true, "/home/u/v");
    addTrack("t1");
    video("a", "home", "a.mov");
    match("a", "t1", 1);
    // Makes the read fail in a database that still holds a match, so an empty result can come only
    // from the failure, which must not escape as an exception.
    db().exec("ALTER TABLE videos RENAME TO videos_away");
    EXPECT_TRUE(AppModel::loadFinds(*index).isEmpty());
}

Clip placed(QString video, QString track, ClipState state, double updatedAt) {
    Clip c;
    c.videoID = std::move(video);
    c.trackID = std::move(track);
    c.state = state;
    c.updatedAt = updatedAt;
    c.sourceKind = SourceRow::Kind::photos;  // its place is its video id
    return c;
}

TEST(MergeGivenAnswers, AnswersGivenMeanwhileShowAndOlderOnesDoNot) {
    struct Case {
        const char* name;
        ClipState read;
        double readAt;
        AppModel::GivenAnswer answer;
        bool changed;
    };
    // An answer counts as a change when its state differs or its time is later. In the last row
    // the states agree and the read at 20 is newer than the answer at 10, so the clip keeps 20.
    const Case cases[] = {
        {"another state", ClipState::open, 5, {ClipState::confirmed, 10, 1}, true},
        {"same state, answer later", ClipState::confirmed, 5, {ClipState::confirmed, 10, 1}, true},
        {"same state, read later", ClipState::confirmed, 20, {ClipState::confirmed, 10, 1}, false},
    };
    for (const Case& c : cases) {
        const QList<Clip> clips{placed("v1", "t1", c.read, c.readAt), placed("v2", "t1", ClipState::open, 0)};
        // The key joins the clip's place and its track with a newline, so this answer reaches "v1"
        // and must leave "v2" as it was.
        const auto [merged, changed] = AppModel::mergeGivenAnswers(clips, {{"v1\nt1", c.answer}});
        EXPECT_EQ(changed, c.changed) << c.name;
        EXPECT_EQ(merged[0].state, c.answer.state) << c.name;
        EXPECT_EQ(merged[0].updatedAt, c.changed ? c.answer.at : c.readAt) << c.name;
        EXPECT_EQ(merged[1], clips[1]) << c.name;
    }
    EXPECT_FALSE(AppModel::mergeGivenAnswers({}, {{"v1\nt1", {}}}).second);
}

TEST(SnapshotMeta, NewSinceOnlyFromAWholeNumber) {
    struct Case {
        std::optional<QString> text;
        std::optional<double> expected;
    };
    // "Whole" concerns the text and not the value: a fraction is accepted, but a space at either
    // end or a trailing letter gives nothing.
    const Case cases[] = {
        {QString("1700000000"), 1700000000.0},
        {QString("1700000000.5"), 1700000000.5},
        {QString(" 1700000000"), std::nullopt},
        {QString("1700000000 "), std::nullopt},
        {QString("1700000000x"), std::nullopt},
        {QString("soon"), std::nullopt},
        {QString(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(AppModel::newSinceFromMeta(c.text), c.expected) << c.text.value_or("none").toStdString();
}

TEST(SnapshotMeta, ReadyToMatchEndingGoesOnceTheCatalogHasTracks) {
    // The separator has to go together with the ending, or the line would stop at a dangling dot.
    const QString line = QStringLiteral("12 videos · ready to match when you add tracks");
    EXPECT_EQ(AppModel::scanLineForCatalog(line, true), "12 videos");
    EXPECT_EQ(AppModel::scanLineForCatalog(line, false), line);
}

TEST(SnapshotSteps, ReleaseNamesAndSourceLookup) {
    QList<Clip> clips{placed("v1", "t1", ClipState::open, 0), placed("v2", "t2", ClipState::open, 0)};
    // An outdated name on a track that the map does not hold: it must be blanked, not kept.
    clips[1].release = "Old";
    const FindList named = AppModel::fillReleaseNames(clips, {{"t1", "Harbour Songs"}});
    EXPECT_EQ(named[0].release, "Harbour Songs");
    EXPECT_EQ(named[1].release, "");

    SourceRow first;
    first.id = "s";
    first.path = "/a";
    first.name = "A";
    // Two rows with one id: the first stays, and the later path "/b" must not replace it.
    SourceRow repeated = first;
    repeated.path = "/b";
    const auto byID = AppModel::sourcesByID({first, repeated});
    ASSERT_EQ(byID.size(), 1);
    EXPECT_EQ(byID.value("s").first, "/a");
}

TEST(Waveforms, WholeLittleEndianFloatsOnly) {
    // Three bytes hold no whole float, and the answer is no waveform at all rather than an empty
    // one.
    EXPECT_FALSE(AppModel::decodeWaveform(QByteArray(3, '\0')));
    QByteArray bytes;
    for (float value : {0.5f, -1.0f}) {
        char le[4];
        // Writing the bytes in a fixed order makes the test mean the same on a big-endian machine.
        qToLittleEndian(value, le);
        bytes.append(le, 4);
    }
    bytes.append(2, '\x7f');  // a torn float at the end is left out
    ASSERT_EQ(bytes.size(), 10);
    EXPECT_EQ(AppModel::decodeWaveform(bytes), (QList<float>{0.5f, -1.0f}));
}

}  // namespace
}  // namespace sonark
