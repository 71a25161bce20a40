// retrack, put-back, tag and note run as a user runs them, on a library of
// three videos written straight into the index.
#include "index/Index.h"
#include "index/SQLiteDB.h"
#include "support/TempDir.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using ToolRun = test::Outcome;

// Drives the commands that change a find and checks each change by its notice, by the stored rows
// and by what finds and report print later. SetUp writes the sources, videos, tracks and matches
// straight into the index, so no audio has to be made or scanned. Each command is a process of its
// own and the index file carries the state from one to the next. A find is named by its video and
// track ids joined with #, as in v1#t1.
class ReviewTool : public test::Tool {
protected:
    void SetUp() override {
        QDir().mkpath(data());
        QDir().mkpath(footage());
        // The index is held only until SetUp returns, so it is let go before a test starts the
        // tool.
        std::shared_ptr<Index> index = Index::open(data() + "/index.sqlite");
        SQLiteDB& db = index->db();
        db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('s1','videos','Gigs',?,1,1)",
               {footage()});
        for (const char* v : {"v1", "v2", "v3"}) {
            const QString name = QString::fromLatin1(v) + ".mov";
            // The temporary QFile creates an empty file and closes it at the end of the statement.
            // The row below gives the same size, 0.
            QFile(footage() + "/" + name).open(QIODevice::WriteOnly);
            db.run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, duration, status, windows, "
                   "scanned_at) VALUES(?,'s1',?,?,0,100,1714700000,600,1,100,1)",
                   {QString::fromLatin1(v), name, name});
        }
        db.run("INSERT INTO tracks(id, title, artist, family_key, file_name, duration, signature, added_at) "
               "VALUES('t1','Low Tide','Ridi','low tide','Low Tide.wav',180,'s',1)");
        db.run("INSERT INTO tracks(id, title, artist, family_key, file_name, duration, signature, added_at) "
               "VALUES('t2','Harbour','Ana','harbour','Harbour.wav',180,'s',1)");
        // v1 and v2 are found with t1, v3 with t2. No row joins v1 and t2, which leaves that place
        // free for the moved find.
        for (const auto& [video, track, state] :
             {std::tuple{"v1", "t1", 0}, std::tuple{"v2", "t1", 1}, std::tuple{"v3", "t2", 0}})
            db.run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, "
                   "updated_at) VALUES(?,?,6,10,0,?,1,1)",
                   {QString::fromLatin1(video), QString::fromLatin1(track), state});
        index->setMeta("heal.byteOrder", "done");
        index->setMeta("engineVersion", "4");
    }

    // The finds as the index keeps them, without their update times.
    QStringList matches() const {
        // Opened afresh on each call, so it reads what the tool's process has written.
        std::shared_ptr<Index> index = Index::open(data() + "/index.sqlite");
        QStringList rows;
        // moved_to, corrected_from and before_state are included, so an undo that left traces of
        // the move would show. The order is fixed to make two lists comparable.
        SQLiteDB::Statement s = index->db().prepare(
            "SELECT video_id, track_id, state, moved_to, corrected_from, before_state, source, windows, clip_start "
            "FROM matches ORDER BY video_id, track_id");
        while (s.step()) {
            QStringList cells;
            // The 9 is the number of columns selected above; change both together.
            for (int i = 0; i < 9; ++i) cells.append(s.row().text(i));
            rows.append(cells.join(u'|'));
        }
        return rows;
    }

    QString footage() const { return dir.file("footage"); }
};

TEST_F(ReviewTool, RetrackMovesTheFindAndFindsShowsIt) {
    const ToolRun moved = tool({"retrack", "v1#t1", "--to", "t2"});
    ASSERT_EQ(moved.code, 0) << moved.err.toStdString();
    EXPECT_TRUE(moved.err.contains("notice: Moved to Ana – Harbour. The old track keeps it under Not it."))
        << moved.err.toStdString();

    const ToolRun listed = tool({"finds", "--json", "--keys"});
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    // Looking up a key that isn't there gives an empty string, so a find missing from the list
    // fails the checks below.
    QMap<QString, QString> answers;
    for (const QString& line : listed.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject find = QJsonDocument::fromJson(line.toUtf8()).object();
        answers.insert(find.value("key").toString(), find.value("answer").toString());
    }
    // One find has become two: the new track holds it as a yes, and the old one keeps it as notIt.
    EXPECT_EQ(answers.value("v1#t2"), "yes");
    EXPECT_EQ(answers.value("v1#t1"), "notIt");

    // put-back takes the key of the moved find, v1#t2, not the one it had before.
    const ToolRun back = tool({"put-back", "v1#t2"});
    ASSERT_EQ(back.code, 0) << back.err.toStdString();
    EXPECT_TRUE(back.err.contains("notice: Put back as it was.")) << back.err.toStdString();
}

TEST_F(ReviewTool, TheUndoLeavesTheFindsAsTheyWere) {
    const QStringList before = matches();
    // The move and its undo run in one process, unlike the separate put-back above.
    const ToolRun run = tool({"retrack", "v1#t1", "--to", "t2", "--undo"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("notice: Put back as it was.")) << run.err.toStdString();
    EXPECT_EQ(matches(), before);
}

TEST_F(ReviewTool, UnknownKeysAndTracksChangeNothing) {
    const QStringList before = matches();
    // In turn: an unknown video, an unknown target track, a find that was never moved, a key
    // without #, a find that doesn't exist, and a retrack without --to.
    for (const QStringList& args : {QStringList{"retrack", "v9#t1", "--to", "t2"}, QStringList{"retrack", "v1#t1", "--to", "t9"},
                                    QStringList{"put-back", "v1#t1"}, QStringList{"tag", "nokey", "--who", "Ann"},
                                    QStringList{"note", "v1#t9", "hello"}, QStringList{"retrack", "v1#t1"}}) {
        const ToolRun run = tool(args);
        EXPECT_EQ(run.code, 1) << args.join(' ').toStdString() << run.err.toStdString();
    }
    // One comparison after the loop is enough, since a change made by any of the commands would
    // still be there.
    EXPECT_EQ(matches(), before);
}

TEST_F(ReviewTool, TagsAndNotesComeBackInTheReport) {
    // The outer spaces are dropped and the inner run becomes one space, which gives "Ann Vale".
    const ToolRun tagged = tool({"tag", "v1#t1", "--who", "  Ann   Vale "});
    ASSERT_EQ(tagged.code, 0) << tagged.err.toStdString();
    EXPECT_TRUE(tagged.err.contains("notice: Added Who: Ann Vale.")) << tagged.err.toStdString();
    // A spreadsheet takes a cell that begins with = for a formula, so this note tests how the
    // report writes such text.
    const ToolRun noted = tool({"note", "v1#t1", "=HYPERLINK(x)"});
    ASSERT_EQ(noted.code, 0) << noted.err.toStdString();
    EXPECT_TRUE(noted.err.contains("notice: Note saved.")) << noted.err.toStdString();

    const QString out = dir.file("report.csv");
    const ToolRun report = tool({"report", out, "--include", "all"});
    ASSERT_EQ(report.code, 0) << report.err.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(csv.contains("Ann Vale")) << csv.toStdString();
    EXPECT_TRUE(csv.contains("HYPERLINK(x)")) << csv.toStdString();
    // The words of the note must survive, but no cell may follow its comma with a bare equals
    // sign.
    EXPECT_FALSE(csv.contains(",=HYPERLINK")) << csv.toStdString();

    // --undo takes the new note away again.
    const ToolRun undone = tool({"note", "v2#t1", "Other", "--undo"});
    ASSERT_EQ(undone.code, 0) << undone.err.toStdString();
    std::shared_ptr<Index> index = Index::open(data() + "/index.sqlite");
    // v2 had no note before, so the undo must leave no row at all, not a row with an empty note.
    EXPECT_EQ(index->db().scalar("SELECT COUNT(*) FROM clip_notes WHERE video_id='v2'"), 0);
}

}  // namespace
}  // namespace sonark
