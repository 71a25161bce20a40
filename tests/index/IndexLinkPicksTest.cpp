/*
 * Checks which files of a shared link get read. applyLinkPicks() takes a listing and gives it back
 * with a skip reason on the files not chosen, weighing the link's size limit against picks made by
 * hand, and records a pick for new files. setLinkPicks() stores choices, markNotChosen() carries
 * them over to waiting videos, and newLinkPickCount() tells how many automatic picks came after
 * the user's last stored choice. All tests share the source L, which has no limit until addLink()
 * gives it a row in links.
 */
#include "index/Index.h"
#include "index/IndexWalk.h"

#include "support/LibraryFixture.h"

namespace sonark {
namespace {

using test::LibraryTest;

// Compared word for word with what the index returns and stores, so a change of wording there has
// to be made here too.
const QString notChosen = QStringLiteral("Not chosen. Tick it on the link's row to read it.");

// The id is the prefix l:L: followed by the key, and picks are stored under that key alone.
IndexWalk::Found linkFile(const QString& key, qint64 size, std::optional<QString> skip = std::nullopt) {
    IndexWalk::Found f;
    f.id = "l:L:" + key;
    f.relPath = f.name = key;
    f.size = size;
    f.skipReason = std::move(skip);
    return f;
}

class LinkPicks : public LibraryTest {
protected:
    LinkPicks() { addSource("L", "link", 1); }
    // A limit of 0 means that no file is too large.
    void addLink(qint64 limit) {
        db().run("INSERT INTO links(source_id, hash, skip_over_bytes) VALUES('L', 'h', ?)", {limit});
    }
    qint64 pickRows() { return count("SELECT COUNT(*) FROM link_picks WHERE source_id='L'"); }
    // Keeps the order of the listing, so each reason can be matched to its file by position.
    std::vector<std::optional<QString>> reasons(const IndexWalk::AppliedPicks& applied) {
        std::vector<std::optional<QString>> list;
        for (const auto& f : applied.found) list.push_back(f.skipReason);
        return list;
    }
};

TEST_F(LinkPicks, SourceWithoutALinkRowIsLeftAsItIs) {
    // Without a row in links there is no limit to apply, so even this large file comes back
    // unchanged and no pick is added.
    const std::vector<IndexWalk::Found> listing{linkFile("a", 5'000'000)};
    const auto applied = index->walks().applyLinkPicks("L", listing, {});
    EXPECT_EQ(applied.found, listing);
    EXPECT_EQ(applied.added, 0);
    EXPECT_EQ(applied.notPicked, 0);
    EXPECT_EQ(index->walks().linkPickState("L"), IndexWalk::LinkPicks{});
}

TEST_F(LinkPicks, NoLimitAndNoStoredChoiceWritesNoPicks) {
    addLink(0);
    const auto applied = index->walks().applyLinkPicks("L", {linkFile("a", 5'000'000)}, {});
    EXPECT_EQ(reasons(applied), (std::vector<std::optional<QString>>{std::nullopt}));
    EXPECT_EQ(applied.added, 0);
    EXPECT_EQ(pickRows(), 0);
    // Once the user stored a choice, every new file gets its pick recorded.
    index->setMeta("linkChosen.L", "100");
    EXPECT_EQ(index->walks().applyLinkPicks("L", {linkFile("a", 5'000'000)}, {}).added, 1);
    EXPECT_EQ(pickRows(), 1);
}

TEST_F(LinkPicks, SizeLimitPicksUpToTheLimitAndAPickByHandOverridesBothWays) {
    addLink(1'000'000);
    // Each choice goes against the limit: handIn is five times too large but wanted, handOut has
    // 10 bytes but is not.
    index->walks().setLinkPicks("L", {{"handIn", true, true, 5'000'000}, {"handOut", false, true, 10}}, 50);
    // The limit itself still passes: 1,000,000 bytes are picked and 1,000,001 are not. A reason
    // the listing already carries, as on the empty file, is kept.
    const auto applied = index->walks().applyLinkPicks(
        "L", {linkFile("at", 1'000'000), linkFile("over", 1'000'001), linkFile("handIn", 5'000'000),
              linkFile("handOut", 10), linkFile("other", 10, "Empty file (0 bytes).")},
        {});
    EXPECT_EQ(reasons(applied), (std::vector<std::optional<QString>>{std::nullopt, notChosen, std::nullopt, notChosen,
                                                                      "Empty file (0 bytes)."}));
    EXPECT_EQ(applied.added, 3);  // "at", "over" and "other": picks by hand exist already
    // Only "over" counts here. handOut is skipped as well, but its pick was stored before this
    // call.
    EXPECT_EQ(applied.notPicked, 1);
    const auto picks = index->walks().linkPicks("L");
    EXPECT_EQ(picks.at("at"), (IndexWalk::LinkPick{"at", true, false, 1'000'000}));
    EXPECT_EQ(picks.at("over"), (IndexWalk::LinkPick{"over", false, false, 1'000'001}));
    EXPECT_EQ(picks.at("handOut"), (IndexWalk::LinkPick{"handOut", false, true, 10}));
    // The state holds the limit and the picks by hand only; the automatic ones for "at" and "over"
    // are not in it.
    EXPECT_EQ(index->walks().linkPickState("L"),
              (IndexWalk::LinkPicks{1'000'000, {{"handIn", true}, {"handOut", false}}}));
}

TEST_F(LinkPicks, RaisedLimitPicksAgainWithoutRewritingTheStoredPick) {
    addLink(1'000'000);
    index->walks().applyLinkPicks("L", {linkFile("big", 2'000'000)}, {});
    db().run("UPDATE links SET skip_over_bytes=3000000 WHERE source_id='L'");
    // 2,000,000 bytes were over the old limit and are under the new one. An automatic pick is
    // judged again by the limit on each run, so the file is read although its stored pick still
    // says no.
    const auto applied = index->walks().applyLinkPicks("L", {linkFile("big", 2'000'000)}, {});
    EXPECT_EQ(reasons(applied), (std::vector<std::optional<QString>>{std::nullopt}));
    EXPECT_EQ(applied.added, 0);
    EXPECT_FALSE(index->walks().linkPicks("L").at("big").picked);
}

TEST_F(LinkPicks, ReadVideoKeepsItsReasonAndOtherIDsAreLeftAlone) {
    addLink(10);
    IndexWalk::Found plain;
    plain.id = "f:L:x";
    plain.size = 500;
    // All three are over the limit of 10 bytes. The first is named in the last argument as already
    // read, the second has another prefix and the third has no key after the prefix, so none gets
    // a reason.
    const auto applied = index->walks().applyLinkPicks("L", {linkFile("read", 500), plain, linkFile("", 500)}, {"l:L:read"});
    EXPECT_EQ(reasons(applied), (std::vector<std::optional<QString>>{std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(applied.added, 1);
}

TEST_F(LinkPicks, SetPicksReplacesAndAnEmptyListDoesNothing) {
    index->walks().setLinkPicks("L", {}, 1);
    EXPECT_EQ(pickRows(), 0);
    index->walks().setLinkPicks("L", {{"a", true, false, 1}}, 1);
    // The same key again replaces the choice, the mark for a pick by hand and the size together,
    // and leaves one row.
    index->walks().setLinkPicks("L", {{"a", false, true, 2}}, 2);
    EXPECT_EQ(index->walks().linkPicks("L").at("a"), (IndexWalk::LinkPick{"a", false, true, 2}));
    EXPECT_EQ(pickRows(), 1);
    // No source has this id, so the write fails and the failure reaches the caller.
    EXPECT_THROW(index->walks().setLinkPicks("nowhere", {{"a", true, true, 1}}, 1), SQLiteDB::Failure);
}

TEST_F(LinkPicks, MarkNotChosenSkipsOnlyWaitingVideos) {
    addVideo({.id = "waiting", .source = "L"});
    addVideo({.id = "read", .source = "L", .status = 1});
    addVideo({.id = "skipped", .source = "L", .status = 2, .reason = "Empty file (0 bytes)."});
    // Only a video with status 0 changes. The read one keeps its status and the skipped one its
    // own reason, and an unknown id is ignored.
    index->walks().markNotChosen({"waiting", "read", "skipped", "unknown"});
    EXPECT_EQ(test::texts(db(), "SELECT status || ':' || reason FROM videos ORDER BY id"),
              (std::vector<QString>{"1:", "2:Empty file (0 bytes).", "2:" + notChosen}));
}

TEST_F(LinkPicks, NewPickCountCountsAutomaticPicksAfterTheStoredChoice) {
    for (const char* key : {"early", "late", "byHand", "notPicked", "read"})
        addVideo({.id = "l:L:" + QString::fromUtf8(key), .source = "L", .status = QString(key) == "read" ? 1 : 0});
    index->walks().setLinkPicks("L", {{"early", true, false, 1}}, 1000.4);
    // Of these three only "late" can count: "read" has been read already and "notPicked" was not
    // picked.
    index->walks().setLinkPicks("L", {{"late", true, false, 1}, {"read", true, false, 1}, {"notPicked", false, false, 1}},
                        1000.6);
    index->walks().setLinkPicks("L", {{"byHand", true, true, 1}}, 2000);
    EXPECT_EQ(index->walks().newLinkPickCount("L"), 0);  // no stored choice
    struct Case {
        const char* stored;
        qint64 expected;
    };
    // Against 1000 the pick at 1000.4 is not later but the one at 1000.6 is, as if both were
    // rounded to whole seconds, so only "late" counts. Against 999 "early" counts too. byHand
    // never does, although it is the latest. Text that is not purely a number, such as 1000s or
    // one with a leading space, counts as no stored choice and gives 0.
    for (const Case c : {Case{"1000", 1}, Case{"1000.0", 1}, Case{" 1000", 0}, Case{"1000s", 0}, Case{"", 0},
                         Case{"999", 2}}) {
        SCOPED_TRACE(c.stored);
        index->setMeta("linkChosen.L", QString::fromUtf8(c.stored));
        EXPECT_EQ(index->walks().newLinkPickCount("L"), c.expected);
    }
}

}  // namespace
}  // namespace sonark
