// Answers to a group of near copies from the command line, each command a
// process of its own: an original and its messenger copy, both with a find of
// one track, proposed as a group straight in the index.
#include "index/Index.h"
#include "index/IndexCopies.h"
#include "index/SQLiteDB.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QFile>

namespace sonark {
namespace {

// Sets up a library with two clips that share one track, proposes them as a group of near copies,
// and drives keep, put-back and undo through the tool. SetUp writes its rows straight into the
// index, so no scan runs and the video files can stay empty. The group id it stores is what the
// commands name and what state() looks up. Results are checked twice, in what the tool prints and
// in the index it leaves behind. The steps of the test build on each other: each starts from the
// state the last one left.
class CopyDecisionsTool : public test::Tool {
protected:
    void SetUp() override {
        QDir().mkpath(data());
        QDir().mkpath(footage());
        // The handle is local to SetUp, so this reference to the index is dropped before the first
        // command opens the same file from its own process.
        std::shared_ptr<Index> index = Index::open(indexFile());
        SQLiteDB& db = index->db();
        db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('s1','videos','Gigs',?,1,1)",
               {footage()});
        db.run("INSERT INTO tracks(id, title, artist, file_name, duration, signature, added_at) "
               "VALUES('t1','Low Tide','Ridi Virav','Low Tide.wav',180,'s',1)");
        for (const char* name : {"gig.mov", "WhatsApp Video.mp4"}) {
            // The first three letters of the file name serve as the video's id: gig.mov becomes
            // gig and WhatsApp Video.mp4 becomes Wha. The proposed group and the keep commands use
            // these ids, so a changed or added name must keep them distinct.
            const QString rel = QString::fromLatin1(name);
            QFile(footage() + u'/' + rel).open(QIODevice::WriteOnly);
            db.run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, duration, status, windows, "
                   "scanned_at) VALUES(?,'s1',?,?,0,100,1714700000,60,1,10,1)",
                   {rel.left(3), rel, rel});
            // One find for each video, both of track t1 at the same clip start, which is why the
            // test begins with two finds.
            db.run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, "
                   "updated_at) VALUES(?,'t1',6,10,0,0,1,1)",
                   {rel.left(3)});
        }
        index->setMeta("heal.byteOrder", "done");
        index->setMeta("engineVersion", "4");
        group = index->copies().proposeCopyGroup({{"gig", NearCopies::Kind::original}, {"Wha", NearCopies::Kind::whatsApp}},
                                                 "gig", "shift=2.4");
    }

    QString footage() const { return dir.file(QStringLiteral("footage")); }
    qsizetype finds() const {
        const test::Outcome listed = tool({QStringLiteral("finds"), QStringLiteral("--json")});
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value; the count is still returned after a failure.
        EXPECT_EQ(listed.code, 0) << listed.err.toStdString();
        return listed.out.split(u'\n', Qt::SkipEmptyParts).size();
    }
    QString state() const {
        // Opened anew on each call, since the decision was written by another process. A group
        // that is no longer listed yields "gone", which matches no state the test expects.
        std::shared_ptr<Index> index = Index::open(indexFile());
        for (const IndexCopies::CopyGroup& g : index->copies().copyGroups())
            if (g.id == group) return IndexCopies::copyGroupStateText(g.state);
        return QStringLiteral("gone");
    }

    QString group;
};

TEST_F(CopyDecisionsTool, KeepFoldsTheCopyPutBackAndUndoOpenTheGroupAgain) {
    ASSERT_EQ(finds(), 2);
    const QString folded = QStringLiteral("notice: 1 copy folded into the one you kept.");

    const test::Outcome unknown = tool({"copies", "keep", "no-such-group", "gig"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains("no group of copies has the id no-such-group")) << unknown.err.toStdString();

    const test::Outcome kept = tool({"copies", "keep", group, "gig"});
    ASSERT_EQ(kept.code, 0) << kept.err.toStdString();
    EXPECT_TRUE(kept.err.contains(folded)) << kept.err.toStdString();
    EXPECT_TRUE(journal().contains("copies.decision")) << journal().toStdString();
    EXPECT_EQ(state(), "kept");
    EXPECT_EQ(finds(), 1);
    const test::Outcome listing = tool({"copies"});
    EXPECT_TRUE(listing.out.contains("1 copy folded: WhatsApp copy")) << listing.out.toStdString();

    // The group is already kept with gig, so naming the other clip as keeper is refused with 4,
    // not the 1 given for an unknown group id. The put-back below still finds the first decision
    // in place.
    const test::Outcome again = tool({"copies", "keep", group, "Wha"});
    EXPECT_EQ(again.code, 4);
    EXPECT_TRUE(again.err.contains(QString::fromUtf8("problem: Couldn’t fold the copies. Nothing changed.")))
        << again.err.toStdString();

    const test::Outcome back = tool({"copies", "put-back", group});
    ASSERT_EQ(back.code, 0) << back.err.toStdString();
    EXPECT_TRUE(back.err.contains("notice: The copies are their own clips again.")) << back.err.toStdString();
    EXPECT_EQ(state(), "open");
    EXPECT_EQ(finds(), 2);

    // One process both keeps and takes it back: the folded notice is still printed, yet the group
    // ends open with two finds, as put-back left it.
    const test::Outcome undone = tool({"copies", "keep", group, "gig", "--undo"});
    ASSERT_EQ(undone.code, 0) << undone.err.toStdString();
    EXPECT_TRUE(undone.err.contains(folded)) << undone.err.toStdString();
    EXPECT_EQ(state(), "open");
    EXPECT_EQ(finds(), 2);
}

}  // namespace
}  // namespace sonark
