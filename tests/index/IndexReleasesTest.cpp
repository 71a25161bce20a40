/*
 * Runs the release store of a scratch library through its changes: deciding, undoing, forgetting
 * by kind, and putting back what a folder rule removed. Tests seed rows through saveReleaseRow or
 * plain SQL, make one change through index->releases(), then compare releaseState() or a counting
 * query with what they expect. A decide call fills an undo record, and undoReleases takes that
 * record to go back. The rule that ties the tests together is that a release row lives as long as
 * a decision points at it, so changes to decisions also remove releases. The record of an undone
 * rule is JSON kept under one meta key, and putting it back uses it up.
 */
#include "index/IndexReleases.h"
#include "support/LibraryFixture.h"

#include <gtest/gtest.h>

namespace sonark::test {
namespace {

class ReleasesTest : public LibraryTest {
protected:
    // Everything but the id, name and kind is fixed, so two rows built with the same arguments
    // compare equal and a test can check a whole row at once.
    static ReleaseRow release(const QString& id, const QString& name = QStringLiteral("Album"),
                              ReleaseHow how = ReleaseHow::user) {
        return ReleaseRow{id, name, QStringLiteral("Artist"), QStringLiteral("CAT-1"), 1000.0, how, QString(), 50.0};
    }
    IndexReleases::ReleaseUndo newUndo() { return IndexReleases::ReleaseUndo{QUuid::createUuid(), {}, {}, {}, {}}; }

    // decideReleases works inside its caller's transaction, so the helper opens one around it. The
    // record is declared outside the lambda because the call fills it by reference and the test
    // reads it after the commit.
    IndexReleases::ReleaseUndo decide(const std::vector<ReleaseRow>& rows, const std::map<QString, IndexReleases::ReleaseChoice>& decisions,
                              const QStringList& dismissed, double at) {
        IndexReleases::ReleaseUndo undo = newUndo();
        index->transaction([&] { index->releases().decideReleases(rows, decisions, dismissed, at, undo); });
        return undo;
    }
    // Writes the decision straight to the table, so a test picks the stored text and time itself
    // and sets up its start state without the code under test.
    void putDecision(const QString& key, const QString& release, const QString& how, double at) {
        db().run("INSERT INTO release_decisions(content_key, release_id, how, decided_at) VALUES(?,?,?,?)",
                 {key, release, how, at});
    }
};

TEST_F(ReleasesTest, DecideThenUndoRestoresTheEarlierState) {
    index->releases().saveReleaseRow(release(QStringLiteral("r1"), QStringLiteral("Old name")));
    putDecision(QStringLiteral("k1"), QStringLiteral("r1"), QStringLiteral("tags"), 10);
    db().run("INSERT INTO dismissed_suggestions(set_hash, dismissed_at) VALUES('h-old', 5)");
    // Taken after the seeding and before the change; the last check compares the whole state with
    // it.
    const ReleaseState before = index->releases().releaseState();

    // Moves k1 from r1 to r2, decides k2 for the first time, and dismisses one hash that is
    // already stored and one that is new.
    const IndexReleases::ReleaseUndo undo = decide(
        {release(QStringLiteral("r1"), QStringLiteral("New name")), release(QStringLiteral("r2"))},
        {{QStringLiteral("k1"), {QStringLiteral("r2"), ReleaseHow::user}},
         {QStringLiteral("k2"), {QStringLiteral("r2"), ReleaseHow::folder}}},
        {QStringLiteral("h-old"), QStringLiteral("h-new")}, 99);

    // r1 lost its only decision: noted once with its old values, then deleted.
    ASSERT_EQ(undo.rows.size(), 1u);
    EXPECT_EQ(undo.rows[0], release(QStringLiteral("r1"), QStringLiteral("Old name")));
    EXPECT_EQ(undo.made, QStringList{QStringLiteral("r2")});
    // h-old was dismissed before the call, so it is not noted; an undo that removed it would lose
    // the earlier dismissal.
    EXPECT_EQ(undo.dismissed, QStringList{QStringLiteral("h-new")});
    // Each key maps to the decision it had before, or to nothing when it had none. That tells the
    // undo whether to write the old decision back, as for k1, or to delete the key, as for k2.
    ASSERT_EQ(undo.decisions.size(), 2u);
    EXPECT_EQ(undo.decisions.at(QStringLiteral("k1")), (ReleaseDecision{QStringLiteral("r1"), ReleaseHow::tags, 10}));
    EXPECT_EQ(undo.decisions.at(QStringLiteral("k2")), std::nullopt);

    const ReleaseState after = index->releases().releaseState();
    // k1 was the only decision that pointed at r1, so moving it leaves r1 undecided and the row
    // goes.
    EXPECT_EQ(after.rows.count(QStringLiteral("r1")), 0u);
    EXPECT_EQ(after.decisions.at(QStringLiteral("k2")), (ReleaseDecision{QStringLiteral("r2"), ReleaseHow::folder, 99}));

    index->releases().undoReleases(undo);
    // Covers both directions at once: r1 is back under its old name with k1 on it, and r2 and k2
    // are gone.
    EXPECT_EQ(index->releases().releaseState(), before);
}

TEST_F(ReleasesTest, EmptyDecisionDeletesUndecidedReleasesOnceEach) {
    index->releases().saveReleaseRow(release(QStringLiteral("lonely")));
    index->releases().saveReleaseRow(release(QStringLiteral("kept")));
    putDecision(QStringLiteral("k"), QStringLiteral("kept"), QStringLiteral("user"), 1);

    // "lonely" is both saved and swept away by this call, two places that could each note its old
    // values. "kept" has a decision and must survive the sweep.
    const IndexReleases::ReleaseUndo undo = decide({release(QStringLiteral("lonely"))}, {}, {}, 5);
    // Given in rows and left without decisions: noted once, with its old values.
    ASSERT_EQ(undo.rows.size(), 1u);
    EXPECT_EQ(undo.rows[0].id, QStringLiteral("lonely"));
    EXPECT_EQ(texts(db(), "SELECT id FROM releases"), std::vector<QString>{QStringLiteral("kept")});

    // With no undecided release left, a call with empty arguments finds nothing to delete and must
    // note nothing.
    const IndexReleases::ReleaseUndo none = decide({}, {}, {}, 6);
    EXPECT_TRUE(none.rows.empty());
    index->releases().undoReleases(undo);
    // The undo writes the row back but there is no decision to go with it, so the rule about
    // undecided releases removes it again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM releases WHERE id='lonely'"), 0)
        << "a restored release without a decision goes again";
}

TEST_F(ReleasesTest, NewReleaseWithoutDecisionIsMadeAndDroppedInOneCall) {
    const IndexReleases::ReleaseUndo undo = decide({release(QStringLiteral("fresh"))}, {}, {}, 5);
    // A release that did not exist before the call belongs in made, even though the same call
    // deletes it. The rows list holds old values, and "fresh" had none.
    EXPECT_EQ(undo.made, QStringList{QStringLiteral("fresh")});
    EXPECT_TRUE(undo.rows.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM releases"), 0);
}

TEST_F(ReleasesTest, FailedDecisionRollsBackInTheCallersTransaction) {
    index->releases().saveReleaseRow(release(QStringLiteral("r1")));
    putDecision(QStringLiteral("k1"), QStringLiteral("r1"), QStringLiteral("user"), 1);
    // The trigger refuses dismissals alone, so writes to releases and decisions are still accepted
    // by the database and have to be taken back by the rollback.
    db().exec("CREATE TRIGGER refuse BEFORE INSERT ON dismissed_suggestions BEGIN SELECT RAISE(ABORT, 'no'); END;");
    IndexReleases::ReleaseUndo undo = newUndo();
    // The failure has to leave the lambda for the transaction to roll back, and then reach the
    // caller as the database's own exception.
    EXPECT_THROW(index->transaction([&] {
        index->releases().decideReleases({release(QStringLiteral("r2"))}, {{QStringLiteral("k1"), {QStringLiteral("r2"), ReleaseHow::user}}},
                              {QStringLiteral("h")}, 9, undo);
    }),
                 SQLiteDB::Failure);
    // k1 still points at r1 and r2 was not kept, so no half of the change outlived the failure.
    EXPECT_EQ(texts(db(), "SELECT release_id FROM release_decisions"), std::vector<QString>{QStringLiteral("r1")});
    EXPECT_EQ(count("SELECT COUNT(*) FROM releases WHERE id='r2'"), 0);
}

TEST_F(ReleasesTest, ReadsHowNullDateAndVersionsAsStored) {
    // The date is NULL and the kind is a text that names no known kind; the row must still be
    // readable.
    db().run("INSERT INTO releases(id, name, date, how, updated_at) VALUES('a', 'A', NULL, 'odd', 3)");
    putDecision(QStringLiteral("k"), QStringLiteral("a"), QStringLiteral("tags"), 2);
    addTrack(QStringLiteral("t1"));
    addTrack(QStringLiteral("t2"));
    addTrack(QStringLiteral("t3"));
    // The pair t1 and t2 is stored in both directions, t3 and t1 in one. The reader fills in both
    // sides, so t1 gets {t2, t3} although no row leads from t1 to t3, and the doubled pair counts
    // once.
    db().run("INSERT INTO track_versions(track_id, other_id, at) VALUES('t1','t2',1),('t2','t1',1),('t3','t1',1)");
    const ReleaseState state = index->releases().releaseState();
    const ReleaseRow& row = state.rows.at(QStringLiteral("a"));
    EXPECT_EQ(row.date, std::nullopt);
    EXPECT_EQ(row.how, ReleaseHow::user);
    EXPECT_EQ(state.decisions.at(QStringLiteral("k")).how, ReleaseHow::tags);
    EXPECT_EQ(state.versions.at(QStringLiteral("t1")), (QSet<QString>{QStringLiteral("t2"), QStringLiteral("t3")}));
    EXPECT_EQ(state.versions.at(QStringLiteral("t3")), QSet<QString>{QStringLiteral("t1")});

    // Writing the row back keeps the absent date as NULL rather than 0, and replaces the unknown
    // kind with the one it was read as.
    index->releases().saveReleaseRow(row);
    EXPECT_EQ(count("SELECT COUNT(*) FROM releases WHERE date IS NULL AND how='user'"), 1);
}

TEST_F(ReleasesTest, ForgetKeepsUserDecisionsAndOtherWays) {
    index->releases().saveReleaseRow(release(QStringLiteral("f"), QStringLiteral("F"), ReleaseHow::folder));
    index->releases().saveReleaseRow(release(QStringLiteral("u")));
    putDecision(QStringLiteral("k1"), QStringLiteral("f"), QStringLiteral("folder"), 1);
    putDecision(QStringLiteral("k2"), QStringLiteral("u"), QStringLiteral("user"), 1);
    putDecision(QStringLiteral("k3"), QStringLiteral("u"), QStringLiteral("tags"), 1);

    const QStringList keys{QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3")};
    // User decisions are not forgotten even when that kind is asked for: k2 is listed and matches,
    // yet the count is 0.
    EXPECT_EQ(index->releases().forgetReleaseDecisions(keys, ReleaseHow::user), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM release_decisions"), 3);

    // All three keys are given but k1 alone was made by folder. Its release f then has no decision
    // left and goes with it, while u is held by k2 and k3.
    EXPECT_EQ(index->releases().forgetReleaseDecisions(keys, ReleaseHow::folder), 1);
    EXPECT_EQ(texts(db(), "SELECT content_key FROM release_decisions ORDER BY content_key"),
              (std::vector<QString>{QStringLiteral("k2"), QStringLiteral("k3")}));
    EXPECT_EQ(texts(db(), "SELECT id FROM releases"), std::vector<QString>{QStringLiteral("u")});
}

TEST_F(ReleasesTest, PutBackRestoresOnlyWhatIsMissing) {
    // This row and the decision below exist before the put-back and differ from what the record
    // says about them, so any overwriting would show.
    index->releases().saveReleaseRow(release(QStringLiteral("present"), QStringLiteral("Changed since")));
    putDecision(QStringLiteral("taken"), QStringLiteral("present"), QStringLiteral("user"), 7);
    RuleUndone record;
    record.releases = 2;
    record.tracks = 3;
    record.folders = {QStringLiteral("Albums/A")};
    // One row whose id is in the library and one whose id is gone; the forgotten keys below are
    // split the same way, one decided since and one free.
    record.rows = QList<RuleUndone::Row>{
        {QStringLiteral("present"), QStringLiteral("Old"), QString(), QString(), 1.0, QStringLiteral("A"), 2.0},
        {QStringLiteral("gone"), QStringLiteral("Gone"), QStringLiteral("X"), QStringLiteral("C9"), std::nullopt,
         QStringLiteral("A"), 4.0}};
    record.forgotten = QList<RuleUndone::Forgot>{{QStringLiteral("taken"), QStringLiteral("gone"), 1.0},
                                                 {QStringLiteral("free"), QStringLiteral("gone"), 2.0}};
    index->setMeta(QStringLiteral("releaseRuleUndone"), QString::fromUtf8(record.toJSON()));
    // The record went in through toJSON and comes out through releaseState, so equality shows that
    // every field survives the round trip, including the absent date.
    EXPECT_EQ(index->releases().releaseState().ruleUndone, record);

    // One row is absent and one key is free, and the result is 1.
    EXPECT_EQ(index->releases().putBackFolderReleases(record), 1);
    const ReleaseState state = index->releases().releaseState();
    EXPECT_EQ(state.rows.at(QStringLiteral("present")).name, QStringLiteral("Changed since"));
    // The record's rows carry no kind. The put-back gives them folder, and does the same for the
    // restored decision.
    EXPECT_EQ(state.rows.at(QStringLiteral("gone")),
              (ReleaseRow{QStringLiteral("gone"), QStringLiteral("Gone"), QStringLiteral("X"), QStringLiteral("C9"),
                          std::nullopt, ReleaseHow::folder, QStringLiteral("A"), 4.0}));
    EXPECT_EQ(state.decisions.at(QStringLiteral("taken")).how, ReleaseHow::user);
    EXPECT_EQ(state.decisions.at(QStringLiteral("free")), (ReleaseDecision{QStringLiteral("gone"), ReleaseHow::folder, 2.0}));
    // The stored record is removed, so the same put-back is not offered again.
    EXPECT_EQ(index->meta(QStringLiteral("releaseRuleUndone")), std::nullopt);
}

TEST_F(ReleasesTest, RecordWithoutListsPutsNothingBackAndIsUsedUp) {
    // The two lists may be left out and the unknown key "x" is ignored; folders, tracks and
    // releases are enough for a readable record.
    index->setMeta(QStringLiteral("releaseRuleUndone"), QStringLiteral(R"({"folders":["A"],"tracks":2,"releases":1,"x":0})"));
    const std::optional<RuleUndone> record = index->releases().releaseState().ruleUndone;
    ASSERT_TRUE(record);
    // An absent list reads as no value, which stays distinct from a list that is there and empty.
    EXPECT_EQ(record->forgotten, std::nullopt);
    EXPECT_EQ(record->rows, std::nullopt);
    // Nothing could be put back, yet the record is removed all the same.
    EXPECT_EQ(index->releases().putBackFolderReleases(*record), 0);
    EXPECT_EQ(index->meta(QStringLiteral("releaseRuleUndone")), std::nullopt);
}

// One bad element spoils the whole record. A short row or a time of the wrong type gives none, not
// a record with that entry dropped, so a put-back never works from half a list.
TEST(RuleUndoneJSON, UnreadableTextsGiveNone) {
    const char* cases[] = {
        "",
        "[]",
        "not json",
        R"({"releases":1,"tracks":2})",                               // folders missing
        R"({"releases":"1","tracks":2,"folders":[]})",                // wrong type
        R"({"releases":1.5,"tracks":2,"folders":[]})",                // not whole
        R"({"releases":1,"tracks":2,"folders":[3]})",                 // folder not a string
        R"({"releases":1,"tracks":2,"folders":[],"rows":[{"id":"a"}]})",  // row cut short
        R"({"releases":1,"tracks":2,"folders":[],"forgotten":[{"key":"k","releaseID":"r","at":"x"}]})",
    };
    for (const char* text : cases) EXPECT_EQ(RuleUndone::fromJSON(QByteArray(text)), std::nullopt) << text;
}

TEST_F(ReleasesTest, UnreadableRecordReadsAsNone) {
    // Text that is not JSON must not make releaseState fail, since the rows and decisions it also
    // returns do not depend on it.
    index->setMeta(QStringLiteral("releaseRuleUndone"), QStringLiteral("{broken"));
    EXPECT_EQ(index->releases().releaseState().ruleUndone, std::nullopt);
}

}  // namespace
}  // namespace sonark::test
