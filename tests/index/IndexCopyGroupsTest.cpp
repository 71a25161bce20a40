/*
 * Checks how near-copy kinds, states and keys turn into text, and how groups of copied videos are
 * stored, merged, pruned and read back. The plain tests call static functions and need no
 * database. The fixture tests start from four indexed videos, write group rows straight into
 * SQLite through db(), then call index->copies() and compare what it returns or leaves in the
 * tables. Groups in state open or later may still be merged or pruned, while kept and notCopies
 * are decisions that stay as they are.
 */
#include "core/NearCopies.h"
#include "index/Index.h"
#include "index/IndexCopies.h"

#include "support/LibraryFixture.h"
#include "support/QtPrint.h"

#include <QRegularExpression>

namespace sonark {
namespace {

using test::LibraryTest;
using NearCopies::Kind;
using State = IndexCopies::CopyGroupState;

// Reading is exact: case and trailing blanks count, and an unrecognised text gives nullopt, which
// leaves the fallback to the caller.
TEST(NearCopiesKind, StoredTextsRoundTripAndOthersNameNoKind) {
    for (Kind kind : {Kind::original, Kind::whatsApp, Kind::screen, Kind::copy})
        EXPECT_EQ(NearCopies::kindFromText(NearCopies::toText(kind)), kind);
    // The literal is pinned because the round trip would still pass if both directions changed
    // together, and stored rows would then no longer be readable.
    EXPECT_EQ(NearCopies::toText(Kind::whatsApp), "whatsapp");
    for (const char* other : {"WhatsApp", "Copy", "", "whatsapp "})
        EXPECT_EQ(NearCopies::kindFromText(other), std::nullopt) << other;
}

// The first non-empty value names the video, and its prefix keeps equal raw values of different
// sorts apart.
TEST(NearCopiesKeys, RefusalKeyPrefersContentKeyThenCloudIDThenVideoID) {
    struct Case {
        const char* content;
        const char* cloud;
        const char* expected;
    };
    for (const Case& c : {Case{"10-ab", "A1", "key:10-ab"}, Case{"", "A1", "cloud:A1"}, Case{"", "", "id:v9"}})
        EXPECT_EQ(NearCopies::refusalKey(c.content, c.cloud, "v9"), c.expected);
}

// Both argument orders must give one key, or a pair stored as (a, b) would not be found again as
// (b, a).
TEST(NearCopiesKeys, PairKeyPutsTheSmallerSideFirstInCodePointOrder) {
    EXPECT_EQ(NearCopies::pairKey("b", "a"), "a|b");
    EXPECT_EQ(NearCopies::pairKey("a", "b"), "a|b");
    // UTF-16 puts U+FFFD after a surrogate pair; code-point (SQLite) order puts it before.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5");
    // In UTF-16 the emoji starts with unit D83C, below FFFD, so a plain QString comparison would
    // put it first. By code point FFFD is below 1F3B5, and the UTF-8 bytes that SQLite compares by
    // default agree: EF comes before F0.
    const QString replacement = QString(QChar(0xFFFD));
    EXPECT_EQ(NearCopies::pairKey(emoji, replacement), replacement + u'|' + emoji);
}

TEST(CopyEnumerations, StoredTextsRoundTrip) {
    for (State state : {State::open, State::kept, State::notCopies, State::later})
        EXPECT_EQ(IndexCopies::copyGroupStateFromText(IndexCopies::copyGroupStateText(state)), state);
    EXPECT_EQ(IndexCopies::copyGroupStateText(State::notCopies), "notCopies");
    EXPECT_EQ(IndexCopies::copyGroupStateFromText("notcopies"), std::nullopt);
    using How = IndexCopies::CopyHow;
    for (How how : {How::none, How::exact, How::user})
        EXPECT_EQ(IndexCopies::copyHowFromText(IndexCopies::copyHowText(how)), how);
    // Here the empty text is a real value, unlike for Kind, where it names nothing.
    EXPECT_EQ(IndexCopies::copyHowText(How::none), "");
    EXPECT_EQ(IndexCopies::copyHowFromText("User"), std::nullopt);
}

class CopyGroups : public LibraryTest {
protected:
    CopyGroups() {
        addSource("s1", "videos", 1, true, "/media/one");
        for (const char* id : {"a", "b", "c", "d"}) indexed(id);
    }
    // Status 1 makes the video count as indexed; copyRows and locationUnknown leave out videos
    // with status 0.
    void indexed(const QString& id, const QString& recording = QString()) {
        addVideo({.id = id, .status = 1, .sigs = QByteArray("s"), .recording = recording});
    }
    // Writes the rows directly instead of proposing a group, so a test can choose ID and time and
    // even store an unknown state text. The first member becomes the keeper; value(0) gives a null
    // string for an empty list, where indexing would be out of range.
    void group(const QString& id, const QString& state, double createdAt, const QStringList& members) {
        db().run("INSERT INTO copy_groups(id, keeper_id, state, why, created_at) VALUES(?,?,?,'w',?)",
                 {id, members.value(0), state, createdAt});
        for (const QString& member : members)
            db().run("INSERT INTO copy_members(group_id, video_id, verdict) VALUES(?,?,'copy')", {id, member});
    }
    // nullopt asks for groups in all states, while an empty set matches none. The IDs keep the
    // order copyGroups returned, so callers check the sorting too.
    std::vector<QString> groupIDs(const std::optional<std::set<State>>& states = std::nullopt) {
        std::vector<QString> ids;
        for (const IndexCopies::CopyGroup& g : index->copies().copyGroups(states)) ids.push_back(g.id);
        return ids;
    }
};

// Groups come out by created_at, then by ID: g3 at 1, g1 and g2 tied at 5, g0 at 9. They are
// inserted in another order so that insertion order cannot pass for it.
TEST_F(CopyGroups, CopyGroupsFiltersByStateAndReadsMembers) {
    group("g2", "kept", 5, {"a", "b"});
    group("g1", "open", 5, {"c"});
    group("g0", "Kept", 9, {});
    group("g3", "later", 1, {"a", "d"});
    // This spelling is no stored kind, so a is read as copy below.
    db().run("UPDATE copy_members SET verdict='WhatsApp' WHERE group_id='g2' AND video_id='a'");
    db().run("UPDATE copy_members SET verdict='screen' WHERE group_id='g2' AND video_id='b'");
    // Empty text differs from NULL: b gets a wasRecording entry with an empty value, while a,
    // whose column is not written, gets no entry.
    db().run("UPDATE copy_members SET was_recording='' WHERE group_id='g2' AND video_id='b'");
    db().run("UPDATE copy_members SET was_recording='r-1' WHERE group_id='g3' AND video_id='d'");

    EXPECT_EQ(groupIDs(), (std::vector<QString>{"g3", "g1", "g2", "g0"}));
    EXPECT_EQ(groupIDs(std::set<State>{}), std::vector<QString>{});
    // An unknown state text counts as open.
    EXPECT_EQ(groupIDs(std::set<State>{State::open}), (std::vector<QString>{"g1", "g0"}));

    const std::vector<IndexCopies::CopyGroup> kept = index->copies().copyGroups(std::set<State>{State::kept});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], (IndexCopies::CopyGroup{"g2", "a", State::kept, "w", 5, {{"a", Kind::copy}, {"b", Kind::screen}},
                                         {{"b", ""}}}));
    const std::vector<IndexCopies::CopyGroup> all = index->copies().copyGroups();
    EXPECT_EQ(all[0].wasRecording, (std::map<QString, QString>{{"d", "r-1"}}));
    EXPECT_TRUE(all[3].members.empty());

    // A failed member read has to be thrown, not returned as groups without members.
    db().exec("DROP TABLE copy_members");
    EXPECT_THROW(index->copies().copyGroups(), SQLiteDB::Failure);
    EXPECT_EQ(groupIDs(std::set<State>{}), std::vector<QString>{});  // members never read
}

// The survivor is the smallest ID among the undecided groups that share a proposed video, here g1.
// g0 would sort lower, but it is kept and takes no part.
TEST_F(CopyGroups, ProposalMergesUndecidedGroupsIntoTheSmallestID) {
    group("g1", "later", 10, {"b", "c"});
    group("g2", "open", 5, {"a", "b"});
    group("g0", "kept", 1, {"a", "b"});
    db().run("UPDATE copy_members SET was_recording='r-9' WHERE group_id='g1' AND video_id='b'");
    // Differs from the stored times to show that the clock is not used when a group is reused:
    // created_at stays g1's own 10, neither 500 nor g2's 5.
    clock.now = 500;

    const QString id = index->copies().proposeCopyGroup({{"a", Kind::original}, {"b", Kind::whatsApp}}, "a", "shift=1.50");
    EXPECT_EQ(id, "g1");
    const std::vector<IndexCopies::CopyGroup> open = index->copies().copyGroups(std::set<State>{State::open});
    ASSERT_EQ(open.size(), 1u);
    // c was not proposed but stays with its old verdict, because g1 already held it. b's earlier
    // recording r-9 survives, and the state goes from later back to open.
    EXPECT_EQ(open[0], (IndexCopies::CopyGroup{"g1", "a", State::open, "shift=1.50", 10,
                                         {{"a", Kind::original}, {"b", Kind::whatsApp}, {"c", Kind::copy}},
                                         {{"b", "r-9"}}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM copy_groups WHERE id='g2'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM copy_members WHERE group_id='g2'"), 0);
    // The decided group is untouched.
    EXPECT_EQ(count("SELECT COUNT(*) FROM copy_members WHERE group_id='g0'"), 2);
    EXPECT_EQ(test::texts(db(), "SELECT state FROM copy_groups WHERE id='g0'"), std::vector<QString>{"kept"});

    // Proposed again: keeper, why and verdicts change, created_at stays.
    clock.now = 900;
    EXPECT_EQ(index->copies().proposeCopyGroup({{"a", Kind::screen}, {"b", Kind::copy}}, "b", "shift=0.00"), "g1");
    const IndexCopies::CopyGroup again = index->copies().copyGroups(std::set<State>{State::open}).at(0);
    EXPECT_EQ(again.keeperID, "b");
    EXPECT_EQ(again.why, "shift=0.00");
    EXPECT_EQ(again.createdAt, 10);
    EXPECT_EQ(again.members.at("a"), Kind::screen);
}

TEST_F(CopyGroups, ProposalOfMembersOnlyInDecidedGroupsMakesANewGroup) {
    group("g0", "kept", 1, {"a", "b"});
    group("g9", "notCopies", 1, {"c"});
    // With no group to reuse, created_at comes from the clock. The fraction .25 is exact in
    // binary, so comparing for equality is reliable.
    clock.now = 777.25;
    const QString id = index->copies().proposeCopyGroup({{"a", Kind::copy}, {"c", Kind::original}}, "c", "shift=2.00");
    EXPECT_TRUE(QRegularExpression("^cg-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(id.size(), 39);
    const IndexCopies::CopyGroup made = index->copies().copyGroups(std::set<State>{State::open}).at(0);
    EXPECT_EQ(made, (IndexCopies::CopyGroup{id, "c", State::open, "shift=2.00", 777.25,
                                      {{"a", Kind::copy}, {"c", Kind::original}}, {}}));
    // The proposed videos join the new group without leaving their decided ones.
    EXPECT_EQ(count("SELECT COUNT(*) FROM copy_members WHERE group_id IN ('g0','g9')"), 3);
}

// a is in g1 and c in g2, so the proposal has to merge the two before it fails on x. Unless all
// steps share one transaction, g2 would be gone after the exception.
TEST_F(CopyGroups, ProposalRollsBackOnFailure) {
    group("g1", "open", 1, {"a", "b"});
    group("g2", "open", 1, {"c", "d"});
    // "x" is no video: its member row breaks the foreign key after the merge.
    EXPECT_THROW(index->copies().proposeCopyGroup({{"a", Kind::copy}, {"c", Kind::copy}, {"x", Kind::copy}}, "a", "w"),
                 SQLiteDB::Failure);
    EXPECT_EQ(groupIDs(), (std::vector<QString>{"g1", "g2"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM copy_members"), 4);
}

TEST_F(CopyGroups, PruneDropsUndecidedGroupsWithFewerThanTwoRecordings) {
    group("single", "open", 1, {"a"});
    group("same", "open", 2, {"a", "b"});
    group("later-same", "later", 2, {"a", "b", "c"});
    group("kept-same", "kept", 3, {"a", "b"});
    group("refused-one", "notCopies", 3, {"a"});
    group("distinct", "open", 4, {"c", "d"});
    group("other-key", "open", 5, {"a", "d"});
    // Prune counts distinct recordings, not members. After these two steps a, b and c share r-1,
    // while d has no recording and counts as its own. So same and later-same fall to one recording
    // and go, as does single; distinct and other-key still have two. kept-same and refused-one
    // would fail the count but are decided.
    index->copies().setRecording("r-1", {"a", "b"});
    db().run("UPDATE videos SET recording='r-1' WHERE id='c'");

    index->copies().pruneCopyGroups();
    EXPECT_EQ(groupIDs(), (std::vector<QString>{"kept-same", "refused-one", "distinct", "other-key"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM copy_members WHERE group_id IN ('same','single','later-same')"), 0);
}

TEST_F(CopyGroups, PairsOfGroupsRefusalsAndChecks) {
    group("one", "open", 1, {"a"});
    group("three", "kept", 1, {"c", "a", "b"});
    group("again", "open", 1, {"b", "a"});
    // Each unordered pair appears once: one gives none, three gives all of these, and again only
    // repeats a|b. State does not matter, as three is kept and the others are open.
    EXPECT_EQ(index->copies().groupedPairs(), (QSet<QString>{"a|b", "a|c", "b|c"}));

    db().run("INSERT INTO copy_refusals(key_a, key_b, refused_at) VALUES('id:a','key:1',1)");
    db().run("INSERT INTO copy_checks(key_a, key_b, checked_at) VALUES('cloud:x','key:2',1)");
    // The two key columns are joined with a bar, the same form pairKey builds.
    const IndexCopies::CopyPairs pairs = index->copies().refusedAndChecked();
    EXPECT_EQ(pairs.refused, QSet<QString>{"id:a|key:1"});
    EXPECT_EQ(pairs.compared, QSet<QString>{"cloud:x|key:2"});
}

TEST_F(CopyGroups, CopyRowsOfIndexedVisibleVideos) {
    addVideo({.id = "pending", .status = 0});
    addVideo({.id = "hidden", .status = 1, .hidden = 1});
    db().run("UPDATE videos SET width=1920, height=1080, bitrate=8000000, codec='avc1', make='Cam', model='X', "
             "has_location=1, quick_key='10-k', cloud_id='A1', recording='r-1', copy_how='exact' WHERE id='a'");
    db().run("UPDATE videos SET copy_how='user' WHERE id='b'");
    // copyRows turns an unknown text into none, where copyHowFromText itself gives nullopt.
    db().run("UPDATE videos SET copy_how='odd' WHERE id='c'");

    const std::map<QString, IndexCopies::CopyRow> rows = index->copies().copyRows();
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.at("a"), (IndexCopies::CopyRow{NearCopies::Facts{1920, 1080, 8000000, "avc1", "Cam", "X", 1}, "10-k",
                                            "A1", "r-1", IndexCopies::CopyHow::exact}));
    EXPECT_EQ(rows.at("b").how, IndexCopies::CopyHow::user);
    EXPECT_EQ(rows.at("c").how, IndexCopies::CopyHow::none);
    // Column defaults and the defaults of Facts must agree for a video without stored facts.
    EXPECT_EQ(rows.at("d").facts, NearCopies::Facts{});
}

TEST_F(CopyGroups, FactsAreSavedAndTheVideoLeavesTheUnknownList) {
    addSource("s0", "videos", 1, true, "/media/zero");
    addSource("s2", "videos", 1, true, "/media/two");
    addSource("p", "photos");
    addVideo({.id = "z", .source = "s0", .relPath = "clips/z.mov", .status = 1});
    addVideo({.id = "t", .source = "s2", .status = 1});
    addVideo({.id = "photo", .source = "p", .status = 1});
    addVideo({.id = "waiting", .status = 0});

    const auto ids = [&](qint64 limit, const QSet<QString>& excluding) {
        std::vector<QString> found;
        for (const IndexCopies::UnknownFacts& row : index->copies().locationUnknown(limit, excluding)) found.push_back(row.videoID);
        return found;
    };
    // Sources are ordered by ID: z in s0 comes first, although s0 was added after s1 and its path
    // sorts later. photo is left out for its source's type, waiting for its status.
    EXPECT_EQ(ids(100, {}), (std::vector<QString>{"z", "a", "b", "c", "d", "t"}));
    EXPECT_EQ(index->copies().locationUnknown(100, {}).at(0),
              (IndexCopies::UnknownFacts{"z", "s0", "/media/zero", "clips/z.mov"}));
    EXPECT_EQ(ids(2, {}), (std::vector<QString>{"z", "a"}));
    // The excluded IDs are those of sources, not of videos.
    EXPECT_EQ(ids(100, {"s2", "s1"}), std::vector<QString>{"z"});

    // Saving takes a video off the list whatever was found. A location value of -1 is read back as
    // 0, missing facts as -2, and 3 stays 3. With s0 and s2 excluded, the last check therefore
    // finds d alone.
    index->copies().saveCopyFacts("a", NearCopies::Facts{640, 360, 900, "hvc1", "M", "N", -1});
    index->copies().saveCopyFacts("b", std::nullopt);
    index->copies().saveCopyFacts("c", NearCopies::Facts{1, 1, 1, "", "", "", 3});
    EXPECT_EQ(index->copies().copyRows().at("a").facts, (NearCopies::Facts{640, 360, 900, "hvc1", "M", "N", 0}));
    EXPECT_EQ(index->copies().copyRows().at("b").facts.hasLocation, -2);
    EXPECT_EQ(index->copies().copyRows().at("c").facts.hasLocation, 3);
    EXPECT_EQ(ids(100, {"s0", "s2"}), std::vector<QString>{"d"});
}

}  // namespace
}  // namespace sonark
