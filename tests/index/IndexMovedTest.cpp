/*
 * Checks how a video's stored data follows it to a new row, and how facts found on a walk are
 * written to existing rows. The fixture sets up one source with two videos, old and new, and its
 * move step runs adoptMoved before deleting the old row, both in one transaction. Each test seeds
 * tables with plain SQL, calls the walk part of the index, and reads the tables back.
 */
#include "index/Index.h"
#include "index/IndexWalk.h"

#include "support/LibraryFixture.h"

namespace sonark {
namespace {

using test::LibraryTest;
using test::texts;

class MovedData : public LibraryTest {
protected:
    MovedData() {
        addSource("s1", "videos", 1);
        addVideo({.id = "old"});
        addVideo({.id = "new"});
    }
    void addGroup(const QString& id, const QString& keeper, const QStringList& members) {
        db().run("INSERT INTO copy_groups(id, keeper_id, created_at) VALUES(?,?,1)", {id, keeper});
        for (const QString& member : members)
            db().run("INSERT INTO copy_members(group_id, video_id) VALUES(?,?)", {id, member});
    }
    // Moves as a take-over does: carry, then drop the old row.
    void move() {
        // Once the old row is deleted its facts are gone, so adoptMoved has to run first.
        index->transaction([&] {
            index->walks().adoptMoved("old", "new");
            db().run("DELETE FROM videos WHERE id='old'");
        });
    }
};

TEST_F(MovedData, NewRowGetsFactsGroupsKeeperTagsAndNotes) {
    db().run("UPDATE videos SET width=1920, height=1080, bitrate=8000, codec='h264', make='Apple', model='X', "
             "has_location=1, copy_how='screen' WHERE id='old'");
    addVideo({.id = "x"});
    addGroup("g1", "old", {"old", "x"});
    addGroup("g2", "x", {"old", "new"});  // the new video is a member already
    // Both videos hold the Fest tag and a note on track t. In those clashes the new row's own
    // entry must win, with time 9 and "new note", while Lyon and the note on u are carried over.
    db().run("INSERT INTO video_tags(video_id, kind, value, added_at) VALUES('old','city','Lyon',1), "
             "('old','event','Fest',1), ('new','event','Fest',9)");
    db().run("INSERT INTO clip_notes(video_id, track_id, note, updated_at) VALUES('old','t','old note',1), "
             "('old','u','kept',1), ('new','t','new note',9)");
    move();

    EXPECT_EQ(texts(db(), "SELECT width || 'x' || height || ' ' || bitrate || ' ' || codec || ' ' || make || ' ' || "
                          "model || ' ' || has_location || ' ' || copy_how FROM videos WHERE id='new'"),
              std::vector<QString>{"1920x1080 8000 h264 Apple X 1 screen"});
    // In g2 the two memberships collapse into one row for new, rather than a duplicate or a
    // leftover for old.
    EXPECT_EQ(texts(db(), "SELECT group_id || ':' || video_id FROM copy_members ORDER BY group_id, video_id"),
              (std::vector<QString>{"g1:new", "g1:x", "g2:new"}));
    EXPECT_EQ(texts(db(), "SELECT keeper_id FROM copy_groups WHERE id='g1'"), std::vector<QString>{"new"});
    EXPECT_EQ(texts(db(), "SELECT kind || ':' || value || ':' || added_at FROM video_tags ORDER BY kind"),
              (std::vector<QString>{"city:Lyon:1.0", "event:Fest:9.0"}));
    EXPECT_EQ(texts(db(), "SELECT track_id || ':' || note FROM clip_notes ORDER BY track_id"),
              (std::vector<QString>{"t:new note", "u:kept"}));
}

TEST_F(MovedData, NoteFoundFactsWritesOnlyListedFactsThatDiffer) {
    db().run("UPDATE videos SET width=640, height=480, has_location=0 WHERE id='old'");
    IndexWalk::Found same;
    same.id = "old";
    same.width = 640;
    same.height = 480;
    same.hasLocation = 0;
    IndexWalk::Found differs = same;
    differs.id = "new";
    differs.hasLocation = 2;
    IndexWalk::Found noFacts;
    noFacts.id = "x";
    db().run("CREATE TEMP TABLE writes(id TEXT)");
    // SQLite fires this trigger whenever an UPDATE names width, even if the value stays the same.
    // A needless rewrite of "old" would therefore show up as an extra row in writes.
    db().run("CREATE TEMP TRIGGER counted AFTER UPDATE OF width ON videos BEGIN INSERT INTO writes VALUES(NEW.id); END");
    index->walks().noteFoundFacts({same, differs, noFacts});
    EXPECT_EQ(texts(db(), "SELECT id FROM writes"), std::vector<QString>{"new"});
    EXPECT_EQ(texts(db(), "SELECT width || 'x' || height || ' ' || has_location FROM videos WHERE id='new'"),
              std::vector<QString>{"640x480 2"});
}

// A Found with just an id carries nothing to store, so the call must return before it begins a
// transaction.
TEST_F(MovedData, NoteFoundFactsWithoutWidthsOpensNoTransaction) {
    // With another transaction open on the connection, starting one would fail.
    db().exec("BEGIN");
    IndexWalk::Found f;
    f.id = "old";
    EXPECT_NO_THROW(index->walks().noteFoundFacts({f}));
    db().exec("ROLLBACK");
}

}  // namespace
}  // namespace sonark
