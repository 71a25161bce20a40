/*
 * Exercises opening a library file: creating the schema, bringing older files up to date, and the
 * rules the schema enforces by itself. The tests open the same path repeatedly, because the
 * upgrade steps run on opening and depend on the schema text the file holds at that moment. To get
 * an old file, a test either sets that text back or lays down the base schema by hand. The schema
 * text is written after the steps have succeeded, so a failed upgrade is tried again on the next
 * opening. Cascades and triggers are checked with plain SQL on an open library.
 */
#include "index/Index.h"
#include "index/IndexSchema.h"

#include "support/LibraryFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace sonark {
namespace {

using test::texts;

QStringList columns(SQLiteDB& db, const char* table) {
    QStringList names;
    for (const QString& name :
         db.query(std::string("PRAGMA table_info(") + table + ")", {}, [](const SQLiteDB::Row& r) { return r.text(1); }))
        names << name;
    return names;
}

// Everything the file's schema holds, as text, for before-and-after comparisons.
QStringList schemaDump(SQLiteDB& db) {
    QStringList dump;
    // SQLite keeps no SQL text for the indexes it makes on its own, and joining text with NULL
    // gives NULL, which would lose the whole line.
    for (const QString& line : db.query("SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master ORDER BY name",
                                        {}, [](const SQLiteDB::Row& r) { return r.text(0); }))
        dump << line;
    // Adds the columns as SQLite sees them, so the dump does not rest on the stored CREATE text
    // alone.
    for (const char* table : IndexSchema::tables) dump << columns(db, table).join(u',');
    return dump;
}

class IndexMigrateTest : public ::testing::Test {
protected:
    QString path() const { return dir.file(QStringLiteral("index.sqlite")); }

    // Each call opens the same file anew and so runs the upgrade again. Let go of the earlier
    // handle first when a test is meant to act like a restart of the program.
    std::shared_ptr<Index> open(const QString& build = QStringLiteral("42")) {
        Index::Options options;
        options.build = build;
        options.clock = clock.function();
        return Index::open(path(), options);
    }

    // GoogleTest makes a new fixture object for each test, so each one starts with an empty
    // directory and an empty journal. Within one test the journal spans several openings.
    test::TempDir dir;
    test::FakeClock clock;
    test::JournalRecorder journal;
};

TEST_F(IndexMigrateTest, NewLibraryHasTheWholeSchema) {
    auto index = open();
    SQLiteDB& db = index->db();
    auto names = [&](const char* type) {
        // Names beginning with sqlite_ are SQLite's own, such as the automatic indexes, and are
        // not part of the schema under test.
        return texts(db, "SELECT name FROM sqlite_master WHERE type=? AND name NOT LIKE 'sqlite_%' ORDER BY name", {type});
    };
    std::vector<QString> tables(IndexSchema::tables.begin(), IndexSchema::tables.end());
    // The query returns names in order, while the table list follows the schema's own order, so it
    // has to be sorted before comparing.
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(names("table"), tables);
    EXPECT_EQ(names("index"),
              (std::vector<QString>{"copy_members_video", "matches_track", "release_decisions_release", "sounds_file",
                                    "tracks_epoch", "video_tags_value", "videos_quick", "videos_recording", "videos_size",
                                    "videos_source", "videos_status"}));
    EXPECT_EQ(names("trigger"),
              (std::vector<QString>{"moments_go_with_match", "moments_move_with_match", "notes_go_with_video"}));
    EXPECT_EQ(index->meta(QStringLiteral("schema")), QStringLiteral("11"));
    EXPECT_EQ(index->meta(QStringLiteral("openedByBuild")), QStringLiteral("42"));
    // A new file has nothing to heal or convert, so opening it must not report any such step.
    EXPECT_TRUE(journal.all().empty());
}

// SQLite appends an added column at the end of its table, so the order records the sequence of
// upgrade steps. Adding a column in the middle of a CREATE statement would give new files another
// order than upgraded ones.
TEST_F(IndexMigrateTest, ColumnsEndInTheirFinalOrder) {
    auto index = open();
    SQLiteDB& db = index->db();
    EXPECT_EQ(columns(db, "videos").join(u' '),
              QStringLiteral("id source_id rel_path name size mtime created duration status reason attempts windows sigs "
                             "musicness scanned_at matched_through hidden quick_key recording gone_at retries rev in_cloud "
                             "cloud_id width height bitrate codec make model has_location copy_how"));
    EXPECT_EQ(columns(db, "sources").join(u' '),
              QStringLiteral("id kind name path bookmark added_at enabled last_walk_at problem masters_only held_until"));
    EXPECT_EQ(columns(db, "tracks").join(u' '),
              QStringLiteral("seq id title artist release family_key source_path file_name local_file duration excluded "
                             "set_suggested signature variants waveform epoch added_at folder_id size content_key "
                             "probe_sigs probes_related kind"));
    EXPECT_EQ(columns(db, "matches").join(u' '),
              QStringLiteral("video_id track_id windows family_windows window_list clip_start track_offset skew "
                             "played_rate played_pitch state created_at updated_at source corrected_from moved_to "
                             "before_state looped held_windows halves_agree"));
    EXPECT_EQ(columns(db, "moments").join(u' '),
              QStringLiteral("video_id track_id clip_start track_offset windows window_list played_rate played_pitch "
                             "looped held_windows"));
    EXPECT_EQ(columns(db, "links").join(u' '),
              QStringLiteral("source_id hash is_folder expires requests bytes day day_requests day_bytes raised_day "
                             "skip_over_bytes"));
}

TEST_F(IndexMigrateTest, MigratingAgainChangesNothing) {
    auto index = open();
    const QStringList before = schemaDump(index->db());
    // Calling it on an open library must be harmless, since the same steps run on every opening. A
    // column or trigger made twice would raise an error or change the dump.
    index->migrate();
    index->migrate();
    EXPECT_EQ(schemaDump(index->db()), before);
    // Lets go of the library so that the next line goes through a real opening and not just
    // another migrate call.
    index.reset();
    EXPECT_EQ(schemaDump(open()->db()), before);
}

TEST_F(IndexMigrateTest, AddColumnAddsOnlyWhatIsMissing) {
    auto index = open();
    // The column exists already, and SQLite refuses to add the same name twice, so addColumn has
    // to look before it alters the table.
    index->addColumn("videos", "rev", "TEXT NOT NULL DEFAULT ''");
    index->db().run("INSERT INTO meta(key, value) VALUES('k', 'v')");
    // The row inserted just before must receive the default. SQLite accepts a NOT NULL column on
    // an existing table only with a default that is not NULL.
    index->addColumn("meta", "note", "INTEGER NOT NULL DEFAULT -1");
    EXPECT_EQ(columns(index->db(), "meta").join(u' '), QStringLiteral("key value note"));
    EXPECT_EQ(index->db().scalar("SELECT note FROM meta WHERE key='k'"), -1);
}

// An older library: made by the program as it is, then set back to an older schema
// text, with videos skipped for a long read and videos that share a recording.
struct OneTimeCase {
    // The text put into the meta entry before the second opening; without a value there is no
    // schema text to go by.
    std::optional<QString> schema;
    // Whether videos skipped for a long read are expected to be queued again.
    bool requeued;
    // Whether videos sharing a recording are expected to be marked as exact copies.
    bool exactMarked;
};

class OneTimeStepsTest : public IndexMigrateTest, public ::testing::WithParamInterface<OneTimeCase> {};

TEST_P(OneTimeStepsTest, RunByTheSchemaTheFileHeld) {
    const OneTimeCase c = GetParam();
    {
        // The inner block ends the first opening before the second starts, so the rows are met by
        // the upgrade as they would be after a restart.
        auto index = open(QStringLiteral("41"));
        SQLiteDB& db = index->db();
        db.run("INSERT INTO sources(id, kind, name, added_at) VALUES('s', 'videos', 'S', 0)");
        // The parameters are id, name, status, reason, retries and recording. Two rows hold the
        // skip reason in different wording and letter case, one failed for another reason, and one
        // has the skip text but was read in the end. The last three cover a shared recording and a
        // single one.
        const char* insert = "INSERT INTO videos(id, source_id, name, status, reason, retries, recording) VALUES(?, 's', ?, ?, ?, ?, ?)";
        db.run(insert, {"long", "a", 2, "Reading took over 14400 s, so it was skipped.", 3, ""});
        db.run(insert, {"longer", "b", 2, "reading took over 5 s, so it was skipped. Again.", 1, ""});
        db.run(insert, {"broken", "c", 2, "The file could not be read.", 1, ""});
        db.run(insert, {"read", "d", 1, "Reading took over 14400 s, so it was skipped.", 0, ""});
        db.run(insert, {"copy1", "e", 1, "", 0, "r-1"});
        db.run(insert, {"copy2", "f", 1, "", 0, "r-1"});
        db.run(insert, {"alone", "g", 1, "", 0, "r-2"});
        // Comes last because opening has already written the current schema text; this puts the
        // older one back.
        index->setMeta(QStringLiteral("schema"), c.schema);
    }
    auto index = open(QStringLiteral("42"));
    SQLiteDB& db = index->db();
    const auto state = [&](const char* id) {
        return texts(db, "SELECT status || '|' || reason || '|' || retries FROM videos WHERE id=?", {id}).at(0);
    };
    // A requeued video looks as if it had never been tried: status 0, no reason and no retries.
    // Leaving the 3 retries in place would carry the old attempts into the new one.
    if (c.requeued) {
        EXPECT_EQ(state("long"), QStringLiteral("0||0"));
        EXPECT_EQ(state("longer"), QStringLiteral("0||0"));
    } else {
        EXPECT_EQ(state("long"), QStringLiteral("2|Reading took over 14400 s, so it was skipped.|3"));
    }
    // These two must stay the same in all cases. The reason text alone is not enough, as "read"
    // shows, and status 2 alone is not enough, as "broken" shows.
    EXPECT_EQ(state("broken"), QStringLiteral("2|The file could not be read.|1"));
    EXPECT_EQ(state("read"), QStringLiteral("1|Reading took over 14400 s, so it was skipped.|0"));
    // "alone" has a recording key too, but no other video shares it, so it is no copy and stays
    // unmarked.
    EXPECT_EQ(texts(db, "SELECT id FROM videos WHERE copy_how='exact' ORDER BY id"),
              (c.exactMarked ? std::vector<QString>{"copy1", "copy2"} : std::vector<QString>{}));
    EXPECT_EQ(index->meta(QStringLiteral("schema")), QStringLiteral("11"));
}

// The two steps have different limits: 2 still requeues and 3 does not, while 10 still marks
// copies and 11 does not. The text has to be compared as a number, because as text "10" would sort
// before "3". A value that is no number, like "x", counts as older than both limits.
INSTANTIATE_TEST_SUITE_P(Schemas, OneTimeStepsTest,
                         ::testing::Values(OneTimeCase{std::nullopt, true, true}, OneTimeCase{"2", true, true},
                                           OneTimeCase{"+2", true, true}, OneTimeCase{"-1", true, true},
                                           OneTimeCase{"3", false, true}, OneTimeCase{"10", false, true},
                                           OneTimeCase{"11", false, false}, OneTimeCase{"x", true, true},
                                           OneTimeCase{"", true, true}));

TEST_F(IndexMigrateTest, SourcesWithALinkBecomeLinksOnce) {
    {
        auto index = open();
        SQLiteDB& db = index->db();
        // The row in links decides, not the kind: "s" has one and becomes a link with its problem
        // cleared, while "t" has none and keeps both fields.
        db.run("INSERT INTO sources(id, kind, name, added_at, problem) VALUES('s', 'dropbox', 'S', 0, 'gone')");
        db.run("INSERT INTO sources(id, kind, name, added_at, problem) VALUES('t', 'videos', 'T', 0, 'kept')");
        db.run("INSERT INTO links(source_id, hash) VALUES('s', 'h')");
    }
    {
        auto index = open();
        EXPECT_EQ(texts(index->db(), "SELECT id || '|' || kind || '|' || problem FROM sources ORDER BY id"),
                  (std::vector<QString>{"s|link|", "t|videos|kept"}));
    }
    const auto healed = journal.named(QStringLiteral("link.kindHealed"));
    // One entry for the whole step, with the number of sources changed, here 1.
    ASSERT_EQ(healed.size(), 1u);
    EXPECT_EQ(healed[0], (QVariantMap{{"links", qint64(1)}}));
    // By now the source is a link already, so the step finds nothing to change and must not write
    // a second entry.
    open();
    EXPECT_EQ(journal.named(QStringLiteral("link.kindHealed")).size(), 1u);
}

TEST_F(IndexMigrateTest, FailureInTheLinksPartKeepsWhatWasDoneAndTheOldSchema) {
    {
        // Works on the bare file without Index, since opening through it would run the upgrade
        // that this test wants to see fail.
        auto db = SQLiteDB::open(path());
        db->exec(IndexSchema::base);
        db->exec("CREATE TABLE links(other TEXT)");  // a shape the heal cannot read
        db->run("INSERT INTO meta(key, value) VALUES('schema', '5'), ('openedByBuild', '41')");
    }
    // A try block instead of EXPECT_THROW, because the result code is checked too. Code 1 is
    // SQLite's general error, which it gives for a column that does not exist.
    try {
        open();
        FAIL() << "opened";
    } catch (const SQLiteDB::Failure& failure) {
        EXPECT_EQ(failure.resultCode(), 1);
    }
    // Opens the file directly again, so that looking at it does not start another upgrade.
    auto db = SQLiteDB::open(path());
    // Tables made before the failing part remain, and moments, which comes later, is absent. The
    // upgrade is thus not one transaction, and its steps must cope with finding their work partly
    // done.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN ('sounds', 'releases', 'track_versions')"), 3);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM sqlite_master WHERE name='moments'"), 0);
    // Both entries still hold the old values, so the next opening runs the steps for schema 5
    // again. Sorted by key, openedByBuild comes before schema, hence "41" first.
    EXPECT_EQ(texts(*db, "SELECT value FROM meta WHERE key IN ('schema', 'openedByBuild') ORDER BY key"),
              (std::vector<QString>{"41", "5"}));
}

TEST_F(IndexMigrateTest, DeletionsCascadeAndTriggersKeepMomentsWithTheirFinds) {
    auto index = open();
    SQLiteDB& db = index->db();
    // Parents are inserted before the rows that refer to them. Video w belongs to another source,
    // so it gives the find a place to move to and outlives the deletion of "s".
    db.exec(R"(
INSERT INTO sources(id, kind, name, added_at) VALUES('s', 'link', 'S', 0), ('other', 'videos', 'O', 0);
INSERT INTO videos(id, source_id, name) VALUES('v', 's', 'v'), ('w', 'other', 'w');
INSERT INTO tracks(id, title, file_name, duration, signature, added_at) VALUES('t1', 'T1', 'f', 1, x'00', 0), ('t2', 'T2', 'f', 1, x'00', 0);
INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, created_at, updated_at) VALUES('v', 't1', 2, 0, 0, 0, 0), ('v', 't2', 2, 0, 0, 0, 0);
INSERT INTO moments(video_id, track_id, clip_start, track_offset, windows) VALUES('v', 't1', 0, 0, 2), ('v', 't1', 30, 0, 2), ('v', 't2', 5, 0, 2);
INSERT INTO sounds(video_id, file, kept_at, used_at) VALUES('v', 'a.m4a', 0, 0);
INSERT INTO copy_groups(id, keeper_id, created_at) VALUES('g', 'v', 0);
INSERT INTO copy_members(group_id, video_id) VALUES('g', 'v');
INSERT INTO video_tags(video_id, kind, value, added_at) VALUES('v', 'city', 'Oslo', 0);
INSERT INTO clip_notes(video_id, track_id, note, updated_at) VALUES('v', 't1', 'n', 0);
INSERT INTO links(source_id, hash) VALUES('s', 'h');
INSERT INTO link_picks(source_id, file_id, picked, decided_at) VALUES('s', 'f', 1, 0);
INSERT INTO track_versions(track_id, other_id, at) VALUES('t1', 't2', 0), ('t2', 't1', 0);
)");
    const auto count = [&](const char* sql) { return db.scalar(sql); };

    // Changing a find's track moves nothing; changing its video moves its moments along.
    db.run("UPDATE matches SET track_id='t2' WHERE video_id='v' AND track_id='t1' AND 0");
    // Moments refer to a find by video and track. The trigger takes the one moment of t2 along to
    // w, and the two of t1 stay with v.
    db.run("UPDATE matches SET video_id='w' WHERE video_id='v' AND track_id='t2'");
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments WHERE video_id='w' AND track_id='t2'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments WHERE video_id='v' AND track_id='t1'"), 2);
    // Deleting a find takes its moments.
    db.run("DELETE FROM matches WHERE video_id='w'");
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments WHERE track_id='t2'"), 0);
    // Deleting a track takes the version pairs on either side.
    db.run("DELETE FROM tracks WHERE id='t2'");
    EXPECT_EQ(count("SELECT COUNT(*) FROM track_versions"), 0);
    // Deleting the source takes its videos and everything that hangs on them.
    db.run("DELETE FROM sources WHERE id='s'");
    // The text is pasted after FROM, which is how the first entry can bring its own condition: w
    // still exists under the other source. The remaining tables must be completely empty.
    for (const char* table : {"videos WHERE source_id='s'", "matches", "moments", "sounds", "copy_members", "video_tags",
                              "clip_notes", "links", "link_picks"}) {
        // Adds the table's name to a failure message, which would otherwise look the same for each
        // round of the loop.
        SCOPED_TRACE(table);
        EXPECT_EQ(count((std::string("SELECT COUNT(*) FROM ") + table).c_str()), 0);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM copy_groups"), 1);  // a group goes by its own decision
}

// Plain SQLite row numbers continue from the highest one present, so deleting the last row frees
// its number. With a at 1 and b at 2, c would get 2 again; here it must get more than 2, or
// anything that remembers the old number would take c for b.
TEST_F(IndexMigrateTest, TrackSequenceNumbersAreNeverReused) {
    auto index = open();
    SQLiteDB& db = index->db();
    const char* insert = "INSERT INTO tracks(id, title, file_name, duration, signature, added_at) VALUES(?, 'T', 'f', 1, x'00', 0)";
    db.run(insert, {"a"});
    db.run(insert, {"b"});
    const qint64 last = db.scalar("SELECT seq FROM tracks WHERE id='b'");
    // It has to be the track with the highest number, because removing a lower one would not show
    // the difference.
    db.run("DELETE FROM tracks WHERE id='b'");
    db.run(insert, {"c"});
    EXPECT_GT(db.scalar("SELECT seq FROM tracks WHERE id='c'"), last);
}

}  // namespace
}  // namespace sonark
