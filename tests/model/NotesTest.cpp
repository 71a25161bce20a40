// Tags and notes of finds: what is stored, the undo of the last edit, the
// refused writes, and the search that finds a new tag at once.

#include "AnswerLibrary.h"

#include "index/Index.h"
#include "results/ClipNotes.h"

#include <gtest/gtest.h>

#include <functional>

namespace sonark {
namespace {

using test::waitUntil;
using Kind = IndexTags::TagKind;

// Ann's A in one recording with three copies (p:1 to p:3), and in p:4.
class Notes : public test::AnswerLibrary {
protected:
    Notes() {
        addSource("photos", "photos", 1, true, "");
        track("A", "Ann", "Alpha");
        for (const char* v : {"p:1", "p:2", "p:3"}) {
            // The shared "rec-1" is what joins the three videos into one find with copies. p:4
            // gets no recording and stays a find of its own.
            video(v, "photos", {}, "rec-1");
            match(v, "A", 0, 100);
        }
        video("p:4", "photos");
        match("p:4", "A", 0, 200);
        // The rows were written behind the model's back, so it must reload before the finds can be
        // looked up below.
        reloadNow();
        model.setScreen(Screen::found());
        copies = *clip("p:1", "A");
        single = *clip("p:4", "A");
    }
    // The notes cache is shared by the whole process. Left filled, it would carry this test's tags
    // into the next one.
    ~Notes() override { ClipNotes::shared().replace({}); }

    // Runs one model edit to its end, so the checks after it see the finished state. It takes a
    // function rather than a task, so that the edit starts inside the guarded body.
    void edit(std::function<QCoro::Task<void>()> start) {
        bool done = false;
        spawnMain(&model, [&](TaskGuard guard) { return body(std::move(guard), start, &done); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    // A static coroutine that takes its arguments by value: they live in its own frame and survive
    // each suspension, which the captures of a temporary lambda would not. `done` is set only
    // after the edit's task has ended.
    static QCoro::Task<void> body(TaskGuard guard, std::function<QCoro::Task<void>()> start, bool* done) {
        QCoro::Task<void> task = start();
        co_await guard(std::move(task));
        *done = true;
    }
    // The video's tag texts, oldest first.
    QStringList values(const QString& video) {
        const std::vector<QString> rows = db().query("SELECT value FROM video_tags WHERE video_id=? ORDER BY added_at",
                                                     {video}, [](const SQLiteDB::Row& r) { return r.text(0); });
        return QStringList(rows.begin(), rows.end());
    }
    // Searches from the newest line back, so earlier edits in the same test don't get in the way.
    // An event that never came gives an empty map.
    QVariantMap lastFields(const QString& event) const {
        for (auto it = kit.journaled.rbegin(); it != kit.journaled.rend(); ++it)
            if (it->first == event) return it->second;
        return {};
    }

    // Held by value: later edits and reloads in the model don't change these two.
    Clip copies;
    Clip single;
};

TEST_F(Notes, ATagIsStoredTidyAndInTheSpellingTheLibraryKnows) {
    ASSERT_EQ(copies.copies.size(), 3);
    // Outer spaces go and inner runs shrink to one, which leaves "Ann Vale", 8 characters. The
    // journal line checked below holds that length and the kind, not the text itself.
    edit([&] { return model.addTag(Kind::who, "  Ann   Vale ", copies); });
    EXPECT_EQ(values("p:1"), QStringList{"Ann Vale"});
    ASSERT_TRUE(model.notes.undo());
    EXPECT_EQ(model.notes.undo()->text, "Added Who: Ann Vale.");
    EXPECT_EQ(lastFields("notes.edit"), (QVariantMap{{"kind", "who"}, {"len", 8}, {"op", "add"}}));
    EXPECT_EQ(model.notes.edits(), 1);

    // The spelling already stored on p:1 wins over the one typed here, although p:4 is another
    // video. Without this the library would hold two tags that differ only in case.
    edit([&] { return model.addTag(Kind::who, "ann vale", single); });
    EXPECT_EQ(values("p:4"), QStringList{"Ann Vale"});
    EXPECT_EQ(model.notes.undo()->text, "Added Who: Ann Vale.");

    // The same tag again changes nothing.
    const NotesState::Entry before = *model.notes.undo();
    // No row, no journal line and no count. The undo entry must stay as well, or repeating a tag
    // would cost the user the undo of the real edit.
    edit([&] { return model.addTag(Kind::who, "Ann Vale", single); });
    EXPECT_EQ(journaled("notes.edit"), 2);
    EXPECT_EQ(model.notes.edits(), 2);
    EXPECT_EQ(model.notes.undo(), before);
}

TEST_F(Notes, RemovingFromThreeCopiesAndTheUndoKeepTheirTimes) {
    // Three different times, put in directly because addTag takes no time. Their sum, 10 + 20 + 30
    // = 60, shows after the undo that the old times came back rather than the time of the undo.
    for (const auto& [video, at] : std::vector<std::pair<QString, double>>{{"p:1", 10}, {"p:2", 20}, {"p:3", 30}})
        db().run("INSERT INTO video_tags(video_id, kind, value, added_at) VALUES(?, 'city', 'Berlin', ?)", {video, at});
    // One removal through the find reaches the rows of its three copies, and one undo brings them
    // back together.
    edit([&] { return model.removeTag(Kind::city, "Berlin", copies); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM video_tags"), 0);
    EXPECT_EQ(model.notes.undo()->text, "Removed City: Berlin.");
    EXPECT_EQ(lastFields("notes.edit").value("op"), "remove");

    edit([&] { return model.undoNotesEdit(); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM video_tags"), 3);
    EXPECT_EQ(count("SELECT SUM(added_at) FROM video_tags WHERE value='Berlin'"), 60);
    // An undo uses up its entry and leaves none to undo the undo.
    EXPECT_FALSE(model.notes.undo());
    EXPECT_EQ(lastFields("notes.edit"), (QVariantMap{{"kind", "undo"}, {"len", 0}, {"op", "undo"}}));
}

TEST_F(Notes, NotesAreSavedRemovedAndUndone) {
    // The ends are trimmed before saving, so "Great solo" is stored and its length is 10.
    edit([&] { return model.saveNote("  Great solo \n", single); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM clip_notes WHERE note='Great solo'"), 1);
    EXPECT_EQ(model.notes.undo()->text, "Note saved.");
    EXPECT_EQ(lastFields("notes.edit"), (QVariantMap{{"kind", "note"}, {"len", 10}, {"op", "add"}}));

    edit([&] { return model.saveNote("Great solo", single); });  // the same after trimming
    EXPECT_EQ(journaled("notes.edit"), 1);

    // Also shows that the unchanged save above did not replace the undo entry: this still takes
    // back the first save, and as there was no note before it, the row goes.
    edit([&] { return model.undoNotesEdit(); });  // the first note goes again
    EXPECT_EQ(count("SELECT COUNT(*) FROM clip_notes"), 0);

    edit([&] { return model.saveNote("x", single); });
    // Empty text deletes the row instead of storing an empty note, and counts as a removal.
    edit([&] { return model.saveNote("", single); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM clip_notes"), 0);
    EXPECT_EQ(model.notes.undo()->text, "Note removed.");
    EXPECT_EQ(lastFields("notes.edit").value("op"), "remove");
}

TEST_F(Notes, RefusedWritesSayTheirProblem) {
    // The trigger makes SQLite itself refuse the insert, so the model meets a real write error and
    // not a simulated one.
    db().exec("CREATE TRIGGER refuseTag BEFORE INSERT ON video_tags BEGIN SELECT RAISE(ABORT, 'refused'); END");
    edit([&] { return model.addTag(Kind::city, "Berlin", single); });
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, "Couldn’t save the tag. Nothing changed.");
    EXPECT_TRUE(model.notice()->isProblem);
    EXPECT_EQ(lastFields("index.writeFailed").value("what"), "tags");
    // Nothing was written, so nothing may be offered for undoing.
    EXPECT_FALSE(model.notes.undo());

    db().exec("CREATE TRIGGER refuseNote BEFORE INSERT ON clip_notes BEGIN SELECT RAISE(ABORT, 'refused'); END");
    edit([&] { return model.saveNote("hello", single); });
    EXPECT_EQ(model.notice()->text, "Couldn’t save the note. Nothing changed.");
    EXPECT_FALSE(model.notes.undo());

    // Inserts must work again so that there is an edit to undo. The undo of an added tag is a
    // delete, which is why the next trigger refuses deletes.
    db().exec("DROP TRIGGER refuseTag");
    edit([&] { return model.addTag(Kind::city, "Berlin", single); });
    ASSERT_TRUE(model.notes.undo());
    db().exec("CREATE TRIGGER refuseUndo BEFORE DELETE ON video_tags BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Counted after the successful add, so a failed undo must leave exactly this number of journal
    // lines.
    const qint64 edits = journaled("notes.edit");
    edit([&] { return model.undoNotesEdit(); });
    EXPECT_EQ(model.notice()->text, "Couldn’t undo that. Nothing changed.");
    EXPECT_TRUE(model.notes.undo());  // kept for another try
    EXPECT_EQ(journaled("notes.edit"), edits);
    EXPECT_EQ(count("SELECT COUNT(*) FROM video_tags"), 1);
}

TEST_F(Notes, TheSearchFindsANewTagWithoutAReload) {
    ClipFilter searched = model.filter();
    searched.search = "berl";
    model.setFilter(searched);
    // The list must be seen empty first. Otherwise the song could have been there already, and its
    // presence later would prove nothing about the tag.
    ASSERT_TRUE(waitUntil([&] { return model.songs().isEmpty(); }));
    const qint64 reloads = model.reloads;
    edit([&] { return model.addTag(Kind::city, "Berlin", single); });
    // Checked with no further wait: once addTag has ended, the search result already includes the
    // tag.
    ASSERT_EQ(model.songs().size(), 1);
    QStringList keys;
    for (const Clip& c : model.songs().first().clips) keys.append(c.id());
    // The song also has the find with three copies, but the tag is on p:4 alone, so only that find
    // matches.
    EXPECT_EQ(keys, QStringList{single.id()});
    EXPECT_EQ(model.reloads, reloads);
}

// Two fillings of the cache in flight: the older one, which read the index
// before the second tag, ends last and must not take that tag away.
TEST_F(Notes, AnOlderReadEndingLateKeepsTheNewerTags) {
    auto gate = std::make_shared<test::BuildGate>(1);
    model.testHooks.afterNotesRead = [gate](const IndexTags::NotesIndex& read) {
        // Picks the read to hold back by what it saw: Paris without Berlin is the older one. The
        // second read has both and runs through; were it held too, the second edit could not end
        // before the gate is released.
        const QString tags = read.byVideo.value("p:4");
        if (tags.contains("Paris") && !tags.contains("Berlin")) gate->pass();
    };
    bool firstDone = false;
    // Not edit(), which would wait for an end that can't come until the gate is released.
    spawnMain(&model, [&](TaskGuard guard) {
        return body(std::move(guard), [&] { return model.addTag(Kind::city, "Paris", single); }, &firstDone);
    });
    // The older read must have happened before Berlin is written, or it would see both tags and
    // there would be no race to test.
    ASSERT_TRUE(waitUntil([&] { return gate->entered() == 1; }));
    edit([&] { return model.addTag(Kind::city, "Berlin", single); });
    // Berlin's edit is complete by now, so the older read is certain to end last.
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return firstDone; }));
    const QString note = ClipNotes::shared().note(single);
    // The cached text is in lower case, unlike the tags as read from the index, so the check looks
    // for "paris".
    EXPECT_TRUE(note.contains("paris")) << note.toStdString();
    EXPECT_TRUE(note.contains("berlin")) << note.toStdString();
}

}  // namespace
}  // namespace sonark
