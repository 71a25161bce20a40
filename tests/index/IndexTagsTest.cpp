/*
 * Checks the tags and notes that users attach to videos and finds: how values are normalised,
 * ordered, removed, restored and suggested, and how they are gathered for many finds at once.
 * Tests write through index->tags() with a clock they set, or insert rows with SQL where the
 * normal path would not produce them, and then compare whole tables as text. Several results
 * depend on stored times, so the clock has to be set before each write whose order matters.
 */
#include "index/Index.h"
#include "index/IndexTags.h"

#include "support/LibraryFixture.h"
#include "support/QtPrint.h"

namespace sonark {
namespace {

using test::LibraryTest;
using Kind = IndexTags::TagKind;
using Tag = IndexTags::Tag;

// Starts each test with one source and the videos v1 to v3, without tags or notes. The helpers
// flatten rows into strings, so one comparison covers every row of a table and catches extra rows
// as well as missing ones.
class Tags : public LibraryTest {
protected:
    Tags() {
        addSource("s1", "folder");
        for (const char* v : {"v1", "v2", "v3"}) addVideo({.id = v, .status = 1});
    }
    // The clock is set before the call because addTag takes no time of its own; added_at comes
    // from the clock.
    bool add(Kind kind, const QString& value, const QString& video, double at) {
        clock.now = at;
        return index->tags().addTag(kind, value, video);
    }
    // Ordered by rowid, so the list shows tags in the order they were inserted, unlike allRows,
    // which sorts by text and so ignores rowids.
    std::vector<QString> stored(const QString& video) {
        return test::texts(db(), "SELECT kind||':'||value FROM video_tags WHERE video_id=? ORDER BY rowid", {video});
    }
    std::vector<QString> allRows() {
        return test::texts(db(), "SELECT video_id||'/'||kind||'/'||value||'/'||added_at FROM video_tags ORDER BY 1");
    }
    std::vector<QString> notes() {
        return test::texts(db(), "SELECT video_id||'/'||track_id||'/'||note FROM clip_notes ORDER BY 1");
    }
    static Clip clip(const QString& video, const QString& track, const QStringList& copies = {}) {
        Clip c;
        c.videoID = video;
        c.trackID = track;
        for (const QString& copy : copies) {
            ClipCopy place;
            place.videoID = copy;
            c.copies.append(place);
        }
        return c;
    }
};

// The stored text can differ from the enum name: Kind::place is written as "where", so "place" is
// not a known text. Reading is case sensitive, and an unknown text gives nullopt. Changing a text
// would orphan the rows already stored under it.
TEST_F(Tags, KindsAreStoredAsTheirTexts) {
    for (Kind kind : {Kind::who, Kind::place, Kind::city, Kind::event, Kind::tag})
        EXPECT_EQ(IndexTags::tagKindFromText(IndexTags::tagKindText(kind)), kind);
    EXPECT_EQ(IndexTags::tagKindText(Kind::place), "where");
    EXPECT_EQ(IndexTags::tagKindFromText("place"), std::nullopt);
    EXPECT_EQ(IndexTags::tagKindFromText("Who"), std::nullopt);
    EXPECT_EQ((Tag{Kind::city, "Paris"}.id()), QStringLiteral("city\x1FParis"));
}

// Line breaks and no-break spaces become plain spaces, runs shrink to one and the ends are
// trimmed; a value with nothing left is refused. The long value has 81 accented letters in 162
// UTF-16 units, and the stored 160 units are exactly the first 80, so no letter loses its accent
// at the cut.
TEST_F(Tags, AddTagStoresANormalForm) {
    QString longValue;
    for (int i = 0; i < 81; ++i) longValue += QStringLiteral("e\u0301");  // one character, two code points
    struct Case {
        QString value;
        bool added;
        QString stored;
    };
    const std::vector<Case> cases = {
        {"  two   words \n", true, "two words"},
        {"line\nbreak\u2028and\u00A0space", true, "line break and space"},
        {longValue, true, longValue.left(160)},
        {" \n\t ", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // Emptied for each case, since an earlier value would otherwise still be listed for v1.
        db().run("DELETE FROM video_tags");
        EXPECT_EQ(add(Kind::tag, c.value, "v1", 10), c.added) << c.value.toStdString();
        EXPECT_EQ(stored("v1"), c.added ? std::vector<QString>{"tag:" + c.stored} : std::vector<QString>{});
    }
}

// The first spelling within a kind wins: "paris" on v2 is stored as "Paris", and "PARIS" then
// counts as already there. That refused call must not touch the time, so added_at stays 11, not
// 12.
TEST_F(Tags, AddTagTakesTheKnownSpellingOfItsKindAndAddsOnce) {
    EXPECT_TRUE(add(Kind::city, "Paris", "v1", 10));
    EXPECT_TRUE(add(Kind::city, "paris", "v2", 11));
    EXPECT_FALSE(add(Kind::city, "PARIS", "v2", 12));
    EXPECT_TRUE(add(Kind::event, "paris", "v2", 13));  // another kind keeps its own spelling
    EXPECT_EQ(stored("v2"), (std::vector<QString>{"city:Paris", "event:paris"}));
    EXPECT_EQ(count("SELECT added_at FROM video_tags WHERE video_id='v2' AND kind='city'"), 11);
}

// Kinds come in a fixed order, and within a kind the earliest time decides. Paris has time 9 and
// precedes Berlin with 10, although Berlin was inserted first and sorts first by letter. The row
// of kind "mood" has no enum value and is skipped, and Fest is absent because v3 was not asked
// for.
TEST_F(Tags, TagsComeOnceEachByKindThenFirstRow) {
    add(Kind::city, "Berlin", "v2", 10);
    add(Kind::tag, "loud", "v1", 11);
    add(Kind::city, "Berlin", "v1", 12);
    add(Kind::who, "Ann", "v1", 13);
    add(Kind::city, "Paris", "v1", 9);
    add(Kind::event, "Fest", "v3", 1);
    db().run("INSERT INTO video_tags(video_id, kind, value, added_at) VALUES('v1','mood','odd',0)");

    EXPECT_EQ(index->tags().ofVideos({"v1", "v2"}),
              (std::vector<Tag>{{Kind::who, "Ann"}, {Kind::city, "Paris"}, {Kind::city, "Berlin"}, {Kind::tag, "loud"}}));
    EXPECT_TRUE(index->tags().ofVideos({}).empty());
    EXPECT_TRUE(index->tags().ofVideos({"nobody"}).empty());
}

TEST_F(Tags, RemovedTagsComeBackWithTheirTimes) {
    add(Kind::who, "Ann", "v1", 10);
    add(Kind::who, "Ann", "v2", 20);
    add(Kind::who, "Bo", "v2", 30);
    const std::vector<QString> before = allRows();

    EXPECT_TRUE(index->tags().removeTag(Kind::who, "Ann", {"v3"}).empty());
    EXPECT_TRUE(index->tags().removeTag(Kind::who, "ann", {"v1"}).empty());  // matched exactly as stored
    EXPECT_EQ(allRows(), before);

    // The returned rows follow the order of the ids passed in and leave out v3, which had no such
    // tag. They hold the old times, which is all restoreTag needs to undo the removal.
    const std::vector<IndexTags::TagRow> removed = index->tags().removeTag(Kind::who, "Ann", {"v2", "v3", "v1"});
    EXPECT_EQ(removed, (std::vector<IndexTags::TagRow>{{"v2", 20}, {"v1", 10}}));
    EXPECT_EQ(allRows(), std::vector<QString>{"v2/who/Bo/30.0"});

    // A clock far from the stored times would show up in allRows if restoring stamped rows anew
    // instead of using the saved times.
    clock.now = 999;
    index->tags().restoreTag(Kind::who, "Ann", removed);
    EXPECT_EQ(allRows(), before);
    index->tags().restoreTag(Kind::who, "Ann", {});
    EXPECT_EQ(allRows(), before);
}

// The trigger refuses v2 alone, so v1's row could be deleted by itself. Finding both rows
// afterwards shows that the removal is undone as a whole.
TEST_F(Tags, RemovingFailsWhole) {
    add(Kind::who, "Ann", "v1", 10);
    db().exec("CREATE TRIGGER refuse BEFORE DELETE ON video_tags WHEN OLD.video_id='v2' BEGIN SELECT RAISE(ABORT, "
              "'no'); END");
    add(Kind::who, "Ann", "v2", 10);
    const std::vector<QString> before = allRows();
    EXPECT_THROW(index->tags().removeTag(Kind::who, "Ann", {"v1", "v2"}), SQLiteDB::Failure);
    EXPECT_EQ(allRows(), before);
}

TEST_F(Tags, NotesLiveOnOneVideoAndLeaveItsCopies) {
    db().run("INSERT INTO clip_notes(video_id, track_id, note, updated_at) VALUES('v2','A','old',1), "
             "('v3','A','older',0), ('v2','B','other track',1)");
    clock.now = 50;
    // The written video also appears in its own list of copies, and its new note must survive the
    // clearing of the others. Notes are cleared per track, so v2 keeps the one for B.
    index->tags().setNote("v1", "A", {"v2", "v3", "v1"}, "  kept \n ");
    EXPECT_EQ(notes(), (std::vector<QString>{"v1/A/kept", "v2/B/other track"}));
    EXPECT_EQ(index->tags().note({"v2", "v1"}, "A"), "kept");

    // A blank note stores no row, yet still clears the copies, so the note on v1 disappears when
    // v2 is given only whitespace.
    index->tags().setNote("v2", "A", {"v1"}, " \n\t");
    EXPECT_EQ(notes(), std::vector<QString>{"v2/B/other track"});
    EXPECT_EQ(index->tags().note({"v1", "v2"}, "A"), "");
    EXPECT_EQ(index->tags().note({}, "B"), "");

    index->tags().setNote("v1", "A", {}, QString(2001, u'x'));
    EXPECT_EQ(count("SELECT length(note) FROM clip_notes WHERE video_id='v1'"), 2000);
}

TEST_F(Tags, NoteOfSeveralCopiesIsTheNewest) {
    db().run("INSERT INTO clip_notes(video_id, track_id, note, updated_at) VALUES('v1','A','first',1), "
             "('v2','A','newest',3), ('v3','A','second',2)");
    EXPECT_EQ(index->tags().note({"v1", "v2", "v3"}, "A"), "newest");
    EXPECT_EQ(index->tags().note({"v1", "v3"}, "A"), "second");
}

// Weberei leads because two videos use it. Typed text has to match from the start of a word,
// ignoring case and accents: "ber" finds Club Berghain but not Weberei, where it sits inside the
// word, and "BA" finds Bäckerei. Berlin stays out as a city. Input without letters, like "  !",
// acts as empty.
TEST_F(Tags, SuggestionsMostUsedFirstAndByWordStart) {
    add(Kind::place, "Weberei", "v1", 1);
    add(Kind::place, "Weberei", "v2", 2);
    add(Kind::place, "Club Berghain", "v1", 3);
    add(Kind::place, "Bar Rouge", "v1", 4);
    add(Kind::place, "Bäckerei", "v1", 5);
    add(Kind::city, "Berlin", "v1", 6);

    struct Case {
        const char* typed;
        qsizetype limit;
        QStringList expected;
    };
    const Case cases[] = {
        {"", 8, {"Weberei", "Bäckerei", "Bar Rouge", "Club Berghain"}},
        {"", 2, {"Weberei", "Bäckerei"}},
        {"ber", 8, {"Club Berghain"}},
        {"BA", 8, {"Bäckerei", "Bar Rouge"}},
        {"club ber", 8, {"Club Berghain"}},
        {"rouge", 8, {"Bar Rouge"}},
        {"  !", 1, {"Weberei"}},
        {"ber", 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(index->tags().tagSuggestions(Kind::place, c.typed, c.limit), c.expected) << c.typed << " " << c.limit;
}

// The result is keyed by video and track joined with "#". When a clip lists copies, their order
// decides ties: v2 comes first for v1#A, so "two" wins over "one" at the same time 4. Tags of all
// places are merged, with Paris appearing once. A find with tags but no note still gets an entry.
TEST_F(Tags, FindNotesGathersEveryPlaceOfAFind) {
    add(Kind::city, "Paris", "v2", 5);
    add(Kind::who, "Ann", "v1", 6);
    add(Kind::city, "Paris", "v1", 1);
    db().run("INSERT INTO video_tags(video_id, kind, value, added_at) VALUES('v3','mood','odd',0)");
    db().run("INSERT INTO clip_notes(video_id, track_id, note, updated_at) VALUES('v1','A','one',4), "
             "('v2','A','two',4), ('v2','B','bee',1)");

    const std::map<QString, IndexTags::FindNote> found =
        index->tags().findNotes({clip("v1", "A", {"v2", "v1"}), clip("v2", "B"), clip("v3", "A"), clip("v1", "C")});
    ASSERT_EQ(found.size(), 3u);
    // Equal times: the first place's note.
    EXPECT_EQ(found.at("v1#A"), (IndexTags::FindNote{"two", {{Kind::who, "Ann"}, {Kind::city, "Paris"}}}));
    EXPECT_EQ(found.at("v2#B"), (IndexTags::FindNote{"bee", {{Kind::city, "Paris"}}}));
    EXPECT_EQ(found.at("v1#C"), (IndexTags::FindNote{"", {{Kind::who, "Ann"}, {Kind::city, "Paris"}}}));
    EXPECT_FALSE(found.contains("v3#A"));  // only a tag of no kind
    EXPECT_TRUE(index->tags().findNotes({}).empty());
}

// Asking for 1200 finds together must give the same as asking one by one, so notes and tags cannot
// leak between finds or get lost however the lookup is split up.
TEST_F(Tags, FindNotesOfManyVideosEqualsTheirOwnResults) {
    std::vector<Clip> clips;
    index->transaction([&] {
        for (int i = 0; i < 1200; ++i) {
            const QString id = QStringLiteral("m%1").arg(i);
            addVideo({.id = id, .status = 1});
            if (i % 3 == 0)
                db().run("INSERT INTO video_tags(video_id, kind, value, added_at) VALUES(?,?,?,?)",
                         {id, i % 2 ? "who" : "city", QStringLiteral("value %1").arg(i % 7), double(1200 - i)});
            if (i % 5 == 0)
                db().run("INSERT INTO clip_notes(video_id, track_id, note, updated_at) VALUES(?,'T',?,?)",
                         {id, QStringLiteral("note %1").arg(i), double(i)});
            // Every find also lives in the copy of the video 700 places on.
            clips.push_back(clip(id, "T", {id, QStringLiteral("m%1").arg((i + 700) % 1200)}));
        }
    });

    const std::map<QString, IndexTags::FindNote> all = index->tags().findNotes(clips);
    std::map<QString, IndexTags::FindNote> oneByOne;
    for (const Clip& c : clips)
        for (auto& [key, entry] : index->tags().findNotes({c})) oneByOne[key] = entry;
    // An entry exists if the video or its copy has a tag or note. That holds when i % 3 is 0 or 2,
    // or i % 5 is 0, which makes 880 of 1200. The bounds below guard against a comparison of two
    // empty or two full maps.
    EXPECT_EQ(all, oneByOne);
    EXPECT_GT(all.size(), 500u);
    EXPECT_LT(all.size(), 1200u);
}

TEST_F(Tags, NotesIndexForTheCache) {
    add(Kind::who, "Ann", "v1", 1);
    add(Kind::city, "Paris", "v1", 2);
    db().run("INSERT INTO clip_notes(video_id, track_id, note, updated_at) VALUES('v2','A','hello',1)");
    const IndexTags::NotesIndex notesIndex = index->tags().notesIndex();
    ASSERT_EQ(notesIndex.byVideo.size(), 1);
    const QString v1 = notesIndex.byVideo.value("v1");
    // Each value is preceded by a space, and the order of values within a video is left open, so
    // both orders are accepted.
    EXPECT_TRUE(v1 == " Ann Paris" || v1 == " Paris Ann") << v1.toStdString();
    // The literal is split before "A" because A is a hex digit and would otherwise be read as part
    // of the \x1F escape. Unlike findNotes, this key joins video and track with that control
    // character.
    EXPECT_EQ(notesIndex.byFind, (QHash<QString, QString>{{QStringLiteral("v2\x1F" "A"), "hello"}}));
}

}  // namespace
}  // namespace sonark
