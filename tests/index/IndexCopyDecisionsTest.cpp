/*
 * Runs the decisions on groups of near copies against a real library: keep one, not copies, later
 * and put back. Each of the first three returns a CopyUndo with what it replaced, and undoCopies
 * uses it to restore the library. The fixture writes its rows with plain SQL so a test can start
 * from any state, and many tests compare a text snapshot of the tables before and after. The
 * fixture's clock supplies the decision times, so a written time can be recognized.
 */
#include "core/NearCopies.h"
#include "index/Index.h"
#include "index/IndexCopies.h"
#include "index/IndexFinds.h"

#include "support/LibraryFixture.h"
#include "support/QtPrint.h"

namespace sonark {
namespace {

using test::LibraryTest;
using State = IndexCopies::CopyGroupState;

class CopyDecisions : public LibraryTest {
protected:
    CopyDecisions() {
        addSource("s1", "videos");
        addTrack("T");
        addTrack("U");
    }
    // Goes in two steps: addVideo stores the video, then the update sets copy_how and quick_key.
    void indexed(const QString& id, const QString& recording = QString(), const QString& how = QString(),
                 const QString& quickKey = QString()) {
        addVideo({.id = id, .status = 1, .sigs = QByteArray("s"), .recording = recording});
        db().run("UPDATE videos SET copy_how=?, quick_key=? WHERE id=?", {how, quickKey, id});
    }
    // Takes the state as free text, so a test can seed a group as already kept or refused without
    // running that decision. The decision time and the members' earlier recordings stay unset.
    void group(const QString& id, const QString& state, const QString& keeper, const QStringList& members) {
        db().run("INSERT INTO copy_groups(id, keeper_id, state, why, created_at) VALUES(?,?,?,'w',1)",
                 {id, keeper, state});
        for (const QString& member : members)
            db().run("INSERT INTO copy_members(group_id, video_id, verdict) VALUES(?,?,'copy')", {id, member});
    }
    // The default time of 5 is far from the clock values the tests set, so a tag written by a
    // decision can be told from one that was there before.
    void tag(const QString& video, const QString& kind, const QString& value, double at = 5) {
        db().run("INSERT INTO video_tags(video_id, kind, value, added_at) VALUES(?,?,?,?)", {video, kind, value, at});
    }
    QString recordingOf(const QString& id) {
        return test::texts(db(), "SELECT recording FROM videos WHERE id=?", {id}).at(0);
    }
    // One item per video as id=recording/copy_how, so "k=/" is a video with neither.
    QString marks() {
        QStringList all;
        for (const QString& row : test::texts(db(), "SELECT id||'='||recording||'/'||copy_how FROM videos ORDER BY id"))
            all.append(row);
        return all.join(u' ');
    }
    // Everything a decision may touch, as text, to compare before and after.
    std::vector<QString> snapshot() {
        // The first letter names the table, and the fixed order makes equal content give equal
        // lists. Columns that may be NULL go through IFNULL, because joining NULL with || would
        // turn the whole row into NULL. A match's updated_at is not included, so a restored row
        // with a newer time still counts as equal.
        std::vector<QString> all;
        for (std::string_view sql :
             {"SELECT 'v '||id||' '||recording||' '||copy_how FROM videos ORDER BY id",
              "SELECT 'm '||video_id||' '||track_id||' '||state||' '||moved_to||' '||corrected_from||' '||before_state"
              "||' '||source||' '||family_windows FROM matches ORDER BY video_id, track_id",
              "SELECT 't '||video_id||' '||kind||' '||value||' '||added_at FROM video_tags ORDER BY 1",
              "SELECT 'c '||group_id||' '||video_id||' '||verdict||' '||IFNULL(was_recording,'NULL') FROM copy_members "
              "ORDER BY 1",
              "SELECT 'g '||id||' '||keeper_id||' '||state||' '||IFNULL(decided_at,'NULL') FROM copy_groups ORDER BY 1",
              "SELECT 'r '||key_a||' '||key_b||' '||refused_at FROM copy_refusals ORDER BY 1"})
            for (const QString& row : test::texts(db(), sql)) all.push_back(row);
        return all;
    }
    // Times appear as SQLite prints a real number, so 2000 reads "2000.0".
    QString groupRow(const QString& id) {
        return test::texts(db(), "SELECT keeper_id||' '||state||' '||IFNULL(decided_at,'NULL') FROM copy_groups WHERE id=?",
                           {id})
            .at(0);
    }
};

TEST_F(CopyDecisions, KeepFoldsIntoANewRecordingAndUndoRestoresEverything) {
    indexed("k");
    indexed("m");
    // x is not a member of the group. It shares the recording of m and so has to move along when m
    // is folded.
    indexed("x", "r-old", "exact", "9-q");  // an exact copy of m
    db().run("UPDATE videos SET recording='r-old', copy_how='exact', quick_key='9-q' WHERE id='m'");
    group("g", "open", "m", {"k", "m"});
    tag("k", "who", "Ana");
    tag("m", "who", "Ana");
    tag("m", "city", "Oslo");
    tag("x", "event", "Fest");  // tags of exact copies do not move
    addMatch("k", "T", 1);       // the keeper confirmed T
    addMatch("m", "T", 0);       // open: takes the answer
    addMatch("x", "U", 2);
    // A typed find of the keeper that the carry spreads to the folded videos.
    db().run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, updated_at, "
             "source, corrected_from) VALUES('k','U',0,4,0,1,1,1,1,'T')");
    // Family windows as the undo recomputes them.
    for (const char* id : {"k", "m", "x"}) index->finds().refreshFamilyWindows(id);
    // From here on the library must come back to exactly this text after the undo, including the
    // family windows just refreshed.
    const std::vector<QString> before = snapshot();
    clock.now = 2000;

    const IndexCopies::CopyUndo undo = index->copies().keepCopies("g", "k");
    const QString key = recordingOf("k");
    // The keeper had no recording, so the keep makes one: "r-" and 36 more characters, all in
    // lower case.
    EXPECT_TRUE(key.startsWith("r-") && key.size() == 38 && key == key.toLower()) << key.toStdString();
    // The folded videos are marked "user", also x, which came along with m. The keeper's own
    // copy_how stays empty.
    EXPECT_EQ(marks(), QStringLiteral("k=%1/ m=%1/user x=%1/user").arg(key));
    EXPECT_EQ(groupRow("g"), "k kept 2000.0");
    // The earlier recording is kept on the member rows, so x, which has no such row, is missing
    // here. Only undo.rows below remembers its old values.
    EXPECT_EQ(index->copies().copyGroups().at(0).wasRecording, (std::map<QString, QString>{{"m", "r-old"}}));
    // The keeper already had who=Ana, which keeps its time 5. Oslo comes over from m with the time
    // of the decision, and Fest stays with x.
    EXPECT_EQ(test::texts(db(), "SELECT kind||'='||value||'@'||added_at FROM video_tags WHERE video_id='k' ORDER BY 1"),
              (std::vector<QString>{"city=Oslo@2000.0", "who=Ana@5.0"}));
    EXPECT_EQ(count("SELECT state FROM matches WHERE video_id='m' AND track_id='T'"), 1);
    // m had no row for U, so the carry adds one, with the source of the typed find.
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE video_id='m' AND track_id='U' AND source=1"), 1);

    EXPECT_EQ(undo.groupID, "g");
    EXPECT_EQ(undo.state, State::open);
    // The group's earlier keeper was m, so the undo has to restore that as well as the state.
    EXPECT_EQ(undo.keeperID, "m");
    EXPECT_EQ(undo.rows, (std::map<QString, IndexCopies::CopyUndo::Prior>{
                             {"k", {"", ""}}, {"m", {"r-old", "exact"}}, {"x", {"r-old", "exact"}}}));
    // Holds only the tag the keep added. Were who=Ana listed too, the undo would delete a tag the
    // keeper had before.
    EXPECT_EQ(undo.tags, (std::vector<std::pair<QString, QString>>{{"city", "Oslo"}}));
    EXPECT_TRUE(undo.refusals.empty());
    // Answers are keyed by video and track with a tab between them. The row holds the values from
    // before the keep, here an open match.
    EXPECT_EQ(undo.answers.at("m\tT"), (IndexCopies::CopyUndo::AnswerRow{0, "", "", -1}));
    EXPECT_EQ(undo.answers.size(), 4u);
    EXPECT_EQ(QSet<QString>(undo.answerVideos.begin(), undo.answerVideos.end()), (QSet<QString>{"k", "m", "x"}));

    index->copies().undoCopies(undo);
    EXPECT_EQ(snapshot(), before);
}

// The keeper already has a recording, so r-1 is reused and no new one is made. Its exact copy e
// stays "exact", and only o is folded in as "user".
TEST_F(CopyDecisions, KeepUnderTheKeepersKeyLeavesItsExactCopiesAlone) {
    indexed("k", "r-1", "exact");
    indexed("e", "r-1", "exact");
    indexed("o", "r-2", "");
    group("g", "later", "o", {"k", "e", "o"});

    const IndexCopies::CopyUndo undo = index->copies().keepCopies("g", "k");
    EXPECT_EQ(marks(), "e=r-1/exact k=r-1/exact o=r-1/user");
    // e is noted although its recording did not change; the keeper k is not.
    EXPECT_EQ(index->copies().copyGroups().at(0).wasRecording, (std::map<QString, QString>{{"e", "r-1"}, {"o", "r-2"}}));
    EXPECT_EQ(undo.state, State::later);

    index->copies().undoCopies(undo);
    EXPECT_EQ(marks(), "e=r-1/exact k=r-1/exact o=r-2/");
    EXPECT_EQ(groupRow("g"), "o later NULL");
    EXPECT_TRUE(index->copies().copyGroups().at(0).wasRecording.empty());
}

// Folding m also moves x, which shares its recording. The old values of both must be read before
// either row is written, or x would be noted with the new recording and the undo would leave it
// there.
TEST_F(CopyDecisions, MembersSharingARecordingKeepTheirEarlierValuesForUndo) {
    indexed("k");
    indexed("m", "r-old", "exact");
    indexed("x", "r-old", "exact");
    group("g", "open", "k", {"k", "m", "x"});

    const IndexCopies::CopyUndo undo = index->copies().keepCopies("g", "k");
    EXPECT_EQ(undo.rows.at("m"), (IndexCopies::CopyUndo::Prior{"r-old", "exact"}));
    EXPECT_EQ(undo.rows.at("x"), (IndexCopies::CopyUndo::Prior{"r-old", "exact"}));
    EXPECT_EQ(index->copies().copyGroups().at(0).wasRecording, (std::map<QString, QString>{{"m", "r-old"}, {"x", "r-old"}}));

    index->copies().undoCopies(undo);
    EXPECT_EQ(marks(), "k=/ m=r-old/exact x=r-old/exact");
}

TEST_F(CopyDecisions, DecisionsOnAMissingGroupOrKeeperFailAndChangeNothing) {
    indexed("a");
    indexed("b");
    indexed("outsider");
    group("g", "open", "a", {"a", "b"});
    // Gives a keep that stops halfway something to move, which the snapshot would then show.
    tag("b", "who", "Ana");
    const std::vector<QString> before = snapshot();

    // The keeper exists as a video but is not a member of the group, which counts as not found.
    EXPECT_THROW(index->copies().keepCopies("g", "outsider"), IndexCopies::CopyNotFound);
    EXPECT_THROW(index->copies().keepCopies("nope", "a"), IndexCopies::CopyNotFound);
    EXPECT_THROW(index->copies().refuseCopies("nope", {}), IndexCopies::CopyNotFound);
    EXPECT_THROW(index->copies().copiesLater("nope"), IndexCopies::CopyNotFound);
    // Asking for the start of an undo does not throw on a missing group, unlike the decisions; it
    // returns nothing.
    EXPECT_EQ(index->copies().copyUndoStart("nope"), std::nullopt);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(CopyDecisions, KeepRollsBackWhenAStatementFails) {
    indexed("a");
    indexed("b");
    group("g", "open", "a", {"a", "b"});
    tag("b", "who", "Ana");
    const std::vector<QString> before = snapshot();
    // Created after tag(), whose own insert it would refuse. The keep reaches the trigger because
    // the keeper lacks the tag of b; the fold must then be rolled back together with the failed
    // insert.
    db().exec("CREATE TRIGGER fail_tags BEFORE INSERT ON video_tags BEGIN SELECT RAISE(ABORT, 'disk full'); END");

    EXPECT_THROW(index->copies().keepCopies("g", "a"), SQLiteDB::Failure);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(CopyDecisions, RefusalStoresEachPairOnceAndUndoRemovesOnlyNewPairs) {
    for (const char* id : {"a", "b", "c"}) indexed(id);
    group("g", "later", "a", {"a", "b", "c"});
    db().run("INSERT INTO copy_refusals(key_a, key_b, refused_at) VALUES('cloud:Z','key:9-q',1)");
    clock.now = 3000;

    // Three members make three pairs. c has no key given and falls back to id:c, and "other" is no
    // member, so its key is ignored. Within a pair the smaller text comes first, which keeps the
    // same two from being stored again the other way round.
    const IndexCopies::CopyUndo undo = index->copies().refuseCopies("g", {{"a", "key:9-q"}, {"b", "cloud:Z"}, {"other", "key:0"}});
    EXPECT_EQ(test::texts(db(), "SELECT key_a||'|'||key_b||'@'||refused_at FROM copy_refusals ORDER BY 1"),
              (std::vector<QString>{"cloud:Z|id:c@3000.0", "cloud:Z|key:9-q@1.0", "id:c|key:9-q@3000.0"}));
    // The pair that was there already keeps its time of 1 and is not listed, so the undo leaves it
    // in place.
    EXPECT_EQ(undo.refusals,
              (std::vector<std::pair<QString, QString>>{{"cloud:Z", "id:c"}, {"id:c", "key:9-q"}}));
    EXPECT_EQ(groupRow("g"), "a notCopies 3000.0");
    EXPECT_EQ(undo.state, State::later);

    index->copies().undoCopies(undo);
    EXPECT_EQ(test::texts(db(), "SELECT key_a||'|'||key_b FROM copy_refusals"), std::vector<QString>{"cloud:Z|key:9-q"});
    EXPECT_EQ(groupRow("g"), "a later NULL");
}

TEST_F(CopyDecisions, RefusalOfMembersSharingOneKeyStoresNoPair) {
    indexed("a");
    indexed("b");
    group("g", "open", "a", {"a", "b"});
    // Both members have the same key, and a key is not paired with itself.
    EXPECT_TRUE(index->copies().refuseCopies("g", {{"a", "key:1"}, {"b", "key:1"}}).refusals.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM copy_refusals"), 0);
}

TEST_F(CopyDecisions, LaterWritesNoDecisionTimeAndUndoRestoresTheState) {
    indexed("a");
    indexed("b");
    group("g", "open", "b", {"a", "b"});
    clock.now = 3000;

    const IndexCopies::CopyUndo undo = index->copies().copiesLater("g");
    EXPECT_EQ(groupRow("g"), "b later NULL");
    // Besides the group's id, state and keeper everything is empty, since later touches no videos,
    // tags, refusals or answers.
    EXPECT_EQ(undo, (IndexCopies::CopyUndo{"g", State::open, "b", {}, {}, {}, {}, {}, {}, {}}));
    index->copies().undoCopies(undo);
    EXPECT_EQ(groupRow("g"), "b open NULL");
}

// Keep, not copies and later act on an open or later group, put back on a kept
// one; any other state is refused inside the write and leaves the library as it was.
TEST_F(CopyDecisions, EachDecisionActsOnlyOnTheStatesThatAllowIt) {
    enum class Decision { keep, refuse, later, putBack };
    struct Case {
        Decision decision;
        const char* state;
        bool allowed;
    };
    const Case cases[] = {
        {Decision::keep, "open", true},       {Decision::keep, "later", true},
        {Decision::keep, "kept", false},      {Decision::keep, "notCopies", false},
        {Decision::refuse, "open", true},     {Decision::refuse, "later", true},
        {Decision::refuse, "kept", false},    {Decision::refuse, "notCopies", false},
        {Decision::later, "open", true},      {Decision::later, "later", true},
        {Decision::later, "kept", false},     {Decision::later, "notCopies", false},
        {Decision::putBack, "kept", true},    {Decision::putBack, "open", false},
        {Decision::putBack, "later", false},  {Decision::putBack, "notCopies", false},
    };
    indexed("a");
    indexed("b");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.decision) << " on " << c.state);
        // An allowed decision changes the group and may store refusals, so each case builds the
        // group anew.
        db().exec("DELETE FROM copy_groups; DELETE FROM copy_refusals");
        group("g", c.state, "a", {"a", "b"});
        const std::vector<QString> before = snapshot();
        const auto decide = [&] {
            switch (c.decision) {
            case Decision::keep: index->copies().keepCopies("g", "b"); break;
            case Decision::refuse: index->copies().refuseCopies("g", {}); break;
            case Decision::later: index->copies().copiesLater("g"); break;
            case Decision::putBack: index->copies().putCopiesBack("g"); break;
            }
        };
        if (c.allowed) {
            EXPECT_NO_THROW(decide());
        } else {
            // The group exists but is in the wrong state, which is a different failure from the
            // CopyNotFound of a missing group.
            EXPECT_THROW(decide(), IndexCopies::CopyDecisionRefused);
            EXPECT_EQ(snapshot(), before);
        }
        // A keep that went through has folded a and b into one recording; clearing it lets the
        // next case start like the first.
        db().exec("UPDATE videos SET recording='', copy_how=''");
    }
    EXPECT_THROW(index->copies().putCopiesBack("nope"), IndexCopies::CopyNotFound);
}

TEST_F(CopyDecisions, ASecondKeepIsRefusedSoTheFirstUndoStillRestores) {
    indexed("a", "r-a", "exact");
    indexed("b");
    indexed("c");
    group("g", "open", "a", {"a", "b", "c"});
    addMatch("a", "T", 1);
    addMatch("b", "T", 0);
    // The snapshot includes family_windows and the undo recomputes them, so they have to be
    // current before the first snapshot is taken.
    index->finds().refreshFamilyWindows("a");
    index->finds().refreshFamilyWindows("b");
    const std::vector<QString> before = snapshot();

    const IndexCopies::CopyUndo first = index->copies().keepCopies("g", "a");
    // If this went through, b would become the keeper and rewrite rows the first undo still
    // describes, and that undo could no longer restore the start.
    EXPECT_THROW(index->copies().keepCopies("g", "b"), IndexCopies::CopyDecisionRefused);
    // Drops the decision time and compares only keeper and state.
    EXPECT_EQ(groupRow("g").section(u' ', 0, 1), "a kept");

    index->copies().undoCopies(first);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(CopyDecisions, UndoLeavesAnswersGivenSinceTheKeep) {
    // Each of the six tracks T to Y stands for one way an answer on m can change between the keep
    // and its undo.
    for (const char* track : {"V", "W", "X", "Y"}) addTrack(track);
    indexed("k");
    indexed("m");
    group("g", "open", "k", {"k", "m"});
    for (const char* track : {"T", "X"}) {
        addMatch("k", track, 1);
        addMatch("m", track, 0);  // open: takes the keeper's answer
    }
    addMatch("m", "U", 0);  // nothing to carry: the keep leaves it
    for (const char* track : {"V", "Y"})
        db().run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, "
                 "updated_at, source, corrected_from) VALUES('k',?,0,4,0,1,1,1,1,'T')",
                 {QString::fromLatin1(track)});
    // Maps each track to the answer m holds on it, as state/moved_to/corrected_from/before_state.
    // A track without a match on m has no entry.
    const auto answers = [this] {
        std::map<QString, QString> all;
        for (const QString& row :
             test::texts(db(), "SELECT track_id||' '||state||'/'||moved_to||'/'||corrected_from||'/'||before_state "
                               "FROM matches WHERE video_id='m'"))
            all[row.section(u' ', 0, 0)] = row.section(u' ', 1);
        return all;
    };
    const std::map<QString, QString> beforeKeep = answers();

    const IndexCopies::CopyUndo undo = index->copies().keepCopies("g", "k");
    const std::map<QString, QString> kept = answers();
    // Makes sure the keep really carried the answers. Otherwise the cases below could hold without
    // testing the undo.
    ASSERT_NE(kept.at("T"), beforeKeep.at("T"));
    ASSERT_TRUE(kept.contains("V") && kept.contains("Y"));
    // Between the keep and its undo the user answers again.
    db().run("UPDATE matches SET state=2 WHERE video_id='m' AND track_id IN ('T','U','V')");
    // W is new on m and unknown to the keep, so the undo data cannot mention it.
    db().run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, updated_at, "
             "source, corrected_from) VALUES('m','W',0,4,0,1,1,1,1,'')");
    const std::map<QString, QString> beforeUndo = answers();

    index->copies().undoCopies(undo);
    const std::map<QString, QString> after = answers();
    // What a match must look like after the undo: as before the keep, as just before the undo, or
    // no longer there.
    enum class Holds { beforeKeep, beforeUndo, gone };
    const std::pair<const char*, Holds> cases[] = {
        {"T", Holds::beforeUndo},  // answered again: the newer answer stays
        {"U", Holds::beforeUndo},  // answered after the keep, which never touched it
        {"V", Holds::beforeUndo},  // a carried typed find the user answered stays
        {"W", Holds::beforeUndo},  // a typed find the user added stays
        {"X", Holds::beforeKeep},  // carried and untouched: restored
        {"Y", Holds::gone},        // a carried typed find nobody answered goes
    };
    for (const auto& [track, holds] : cases) {
        SCOPED_TRACE(track);
        const auto found = after.find(QString::fromLatin1(track));
        if (holds == Holds::gone) {
            EXPECT_EQ(found, after.end());
            continue;
        }
        ASSERT_NE(found, after.end());
        EXPECT_EQ(found->second, (holds == Holds::beforeKeep ? beforeKeep : beforeUndo).at(track));
    }
    // Newer answers do not hold back the rest of the undo: m leaves the keeper's recording and the
    // group is open again.
    EXPECT_EQ(recordingOf("m"), "");
    EXPECT_EQ(groupRow("g"), "k open NULL");
}

}  // namespace
}  // namespace sonark
