/*
 * Checks when a video whose file is gone is marked missing, when it is forgotten, and when a
 * rematch is due. The tests call the static functions straight on the index, without building a
 * model, and read the outcome from the videos table. Time passes by moving the fixture's clock, so
 * thirty days take no waiting.
 */
#include "index/IndexSources.h"
#include "index/RunChores.h"
#include "model/AppModel.h"
#include "support/LibraryFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::VideoSpec;

// A footage folder on disk with one video left and one deleted, and a folder
// whose drive is unplugged.
class GoneVideos : public test::LibraryTest {
protected:
    GoneVideos() {
        QDir().mkpath(dir.file("footage"));
        // Opening for writing creates the empty file, and the temporary closes it at once. Its
        // name must match the relative path that read() builds, kept plus .mov.
        QFile(dir.file("footage/kept.mov")).open(QIODevice::WriteOnly);
        addSource("here", "videos", 1, true, dir.file("footage"));
        addSource("unplugged", "videos", 2, true, dir.file("no-such-drive"));
        read("kept", "here");
        read("deleted", "here");
        read("away", "unplugged");
    }

    void read(const QString& id, const QString& source) {
        VideoSpec v;
        v.id = id;
        v.relPath = id + ".mov";
        v.source = source;
        v.status = qint64(VideoStatus::indexed);
        addVideo(v);
    }

    QList<SourceRow> folders() const {
        QList<SourceRow> rows;
        for (const SourceRow& row : index->sources().all(SourceRow::Kind::videoFolder)) rows << row;
        return rows;
    }
    QList<SourceRow> mark() { return AppModel::markGoneVideos(*index, folders(), index->now()); }
    qint64 status(const QString& id) { return count("SELECT status FROM videos WHERE id=?", {id}); }
    qint64 rows(const QString& id) { return count("SELECT COUNT(*) FROM videos WHERE id=?", {id}); }
};

TEST_F(GoneVideos, ADeletedFileIsMarkedMissingAndAnUnpluggedDriveIsLeftAlone) {
    const QList<SourceRow> lost = mark();
    ASSERT_EQ(lost.size(), 1);
    EXPECT_EQ(lost[0].id, "here");
    EXPECT_EQ(status("deleted"), qint64(VideoStatus::missing));
    EXPECT_EQ(test::texts(db(), "SELECT reason FROM videos WHERE id='deleted'").at(0),
              "Not found. The file moved, or its drive is unplugged.");
    EXPECT_EQ(status("kept"), qint64(VideoStatus::indexed));
    EXPECT_EQ(status("away"), qint64(VideoStatus::indexed));
    EXPECT_TRUE(mark().isEmpty()) << "already missing: nothing new";
}

TEST_F(GoneVideos, AVideoGoneThirtyDaysIsForgottenUnlessAnswered) {
    addTrack("t1");
    read("answered", "here");
    addMatch("answered", "t1", 1);
    addMatch("deleted", "t1", 0);
    mark();
    // The first mark sets when the files went missing. An age equal to the limit still keeps the
    // row; 1.001 more passes it, and only the unanswered find's video goes.
    clock.now += AppModel::goneForgetAge;
    mark();
    EXPECT_EQ(rows("deleted"), 1) << "exactly 30 days is not yet more than 30 days";
    clock.now += 1.001;
    mark();
    EXPECT_EQ(rows("deleted"), 0);
    EXPECT_EQ(status("answered"), qint64(VideoStatus::missing));
}

TEST_F(GoneVideos, NoTracksMeansNoRematch) {
    // Windows matched through epoch 0 are behind only once a track has a later epoch, here 1.
    db().run("UPDATE videos SET windows=3, matched_through=0");
    EXPECT_FALSE(RunChores::rematchDue(*index));
    addTrack("t1");
    db().run("UPDATE tracks SET epoch=1");
    EXPECT_TRUE(RunChores::rematchDue(*index));
    db().run("UPDATE videos SET windows=0");
    EXPECT_FALSE(RunChores::rematchDue(*index)) << "a video without windows is never behind";
}

}  // namespace
}  // namespace sonark
