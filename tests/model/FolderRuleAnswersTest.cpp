// The user's answers on the folder releases the folder rule undid: put them
// back, or look at what is unfiled now. The record is stored as the pass
// stores it; both answers run from the Home links.
#include "index/IndexReleases.h"
#include "index/RuleUndone.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "model/home/HomeInputs.h"
#include "support/LibraryFixture.h"
#include "support/QtPrint.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonark::test {
namespace {

// Raises the flag only after the awaited reload, so a caller that sees it set knows the reload has
// run to its end and the model can be checked.
QCoro::Task<void> ruleAnswersReload(TaskGuard guard, AppModel* model, bool* done) {
    QCoro::Task<void> reload = model->reload();
    co_await guard(std::move(reload));
    *done = true;
}

// Undone folder releases "r-a", "r-b", … of the folders "label|a", … with
// one forgotten decision each.
RuleUndone undoneReleases(int count) {
    // Gives each release exactly one track, which is why both totals are the same number. A count
    // of 3 makes the folders label|a, label|b and label|c, with 040, 041 and 042 in their rows.
    RuleUndone record;
    record.releases = count;
    record.tracks = count;
    QList<RuleUndone::Forgot> forgotten;
    QList<RuleUndone::Row> rows;
    for (int i = 0; i < count; ++i) {
        const QString letter = QString(QChar(u'a' + i));
        record.folders.append(QStringLiteral("label|") + letter);
        forgotten.append({QStringLiteral("ck-") + letter, QStringLiteral("r-") + letter, 50});
        rows.append({QStringLiteral("r-") + letter, QStringLiteral("Release ") + letter, QStringLiteral("Vanta Mode"),
                     QStringLiteral("04%1").arg(i), std::nullopt, QStringLiteral("label|") + letter, 40});
    }
    record.forgotten = forgotten;
    record.rows = rows;
    return record;
}

// Runs a real model on a fresh library's index. Members go in reverse order of declaration, so the
// model is destroyed first, while the kit and the library it works on still exist.
class RuleAnswers : public ::testing::Test {
protected:
    RuleAnswers() { writeField(model.index).set(library.index); }

    Index& index() { return *library.index; }
    void store(const RuleUndone& record) {
        // Writes the record to the index alone. The model learns of it at the next reload, so the
        // tests call reloadNow after this.
        index().setMeta(QStringLiteral("releaseRuleUndone"), QString::fromUtf8(record.toJSON()));
    }
    void reloadNow() {
        bool done = false;
        // The task writes to a local of this method through a pointer, so the method waits for the
        // flag before it returns.
        spawnMain(&model, [this, &done](TaskGuard guard) { return ruleAnswersReload(std::move(guard), &model, &done); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    // Puts them back as the Home link does and waits for the whole task, its
    // reload included: a build still running after the test would read the
    // library's clock after the fixture has gone.
    void putBackFromHome() {
        // Without this, the last check could pass on an older notice: the refused put-back leaves
        // one behind, and the same test then puts back a second time.
        writeField(model.notice).set(std::nullopt);
        // An empty result means there is no task to wait for, so it has to be ruled out before the
        // handle is used.
        const std::optional<TaskHandle> putting = model.putBackFolderReleases();
        ASSERT_TRUE(putting);
        ASSERT_TRUE(waitUntil([&] { return putting->isFinished(); }));
        ASSERT_TRUE(model.notice().has_value());
    }

    JournalRecorder journal;
    FreshLibrary library;
    ModelKit kit;
    AppModel model{kit.services};
};

// One release and three releases take the two wordings of the notice. Both cases run on the same
// model and library, so each has to leave the release tables and the journal empty for the next.
TEST_F(RuleAnswers, PutBackRestoresTheReleasesSaysHowManyAndForgetsTheRecord) {
    struct Case {
        int releases;
        const char* text;
    };
    for (const Case& c : {Case{1, "The folder release is back as it was."},
                          Case{3, "The 3 folder releases are back as they were."}}) {
        SCOPED_TRACE(c.releases);
        const RuleUndone record = undoneReleases(c.releases);
        store(record);
        reloadNow();
        // The record must come back from its stored JSON equal in every compared field, and the
        // Home inputs must offer the same one.
        ASSERT_EQ(model.ruleUndoneToSay(), record);
        EXPECT_EQ(model.homeInputs(false).ruleUndone, record);

        putBackFromHome();
        EXPECT_FALSE(model.notice()->isProblem);
        EXPECT_EQ(model.notice()->text, QString::fromUtf8(c.text));
        EXPECT_FALSE(model.notice()->action);
        EXPECT_EQ(journaledCount(kit, QStringLiteral("release.autoUndonePutBack")), 1);
        const QVariantMap line = lastJournaled(kit, QStringLiteral("release.autoUndonePutBack"));
        EXPECT_EQ(line.value(QStringLiteral("releases")).toLongLong(), c.releases);
        EXPECT_EQ(line.value(QStringLiteral("tracks")).toLongLong(), c.releases);
        // Exact sizes, not minimums: each undone release returns as one row, and its one forgotten
        // decision returns with it. Three releases give 3 rows and 3 decisions.
        EXPECT_EQ(model.releaseState.rows.size(), std::size_t(c.releases));
        EXPECT_EQ(model.releaseState.decisions.size(), std::size_t(c.releases));
        // The record has to go from the loaded state, from what the model offers and from the
        // index. If the stored copy stayed, a later reload could offer releases that are already
        // back.
        EXPECT_FALSE(model.releaseState.ruleUndone);
        EXPECT_FALSE(model.ruleUndoneToSay());
        EXPECT_EQ(index().readMeta(QStringLiteral("releaseRuleUndone")), std::nullopt);

        // The next case on a library without them.
        kit.journaled.clear();
        // Both cases use the ids r-a and ck-a, and the second counts exactly 3 rows, so what the
        // first put back must not be there at the next reload.
        index().db().exec("DELETE FROM release_decisions");
        index().db().exec("DELETE FROM releases");
    }
}

TEST_F(RuleAnswers, ARefusedPutBackIsAProblemAndTheRecordIsStillOffered) {
    const RuleUndone record = undoneReleases(3);
    store(record);
    reloadNow();
    // Every insert into releases now fails with SQLite's constraint error, whose code is 19, the
    // number the notice shows. The trigger comes after the reload, so only the put-back meets it.
    index().db().exec("CREATE TRIGGER refuse BEFORE INSERT ON releases BEGIN SELECT RAISE(ABORT, 'refused'); END");

    putBackFromHome();
    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(model.notice()->isProblem);
    EXPECT_TRUE(model.notice()->text.startsWith(QStringLiteral("Couldn't put them back: SQLite 19: ")))
        << model.notice()->text.toStdString();
    EXPECT_FALSE(model.notice()->action);
    EXPECT_EQ(journaledCount(kit, QStringLiteral("release.autoUndonePutBack")), 0);
    EXPECT_TRUE(model.releaseState.rows.empty());
    // A failed put-back keeps the record both in the model and in the index. That is what lets the
    // second try below succeed without storing or reloading anything.
    EXPECT_EQ(model.ruleUndoneToSay(), record);
    EXPECT_TRUE(index().readMeta(QStringLiteral("releaseRuleUndone")));

    // Tried again once the library takes it.
    index().db().exec("DROP TRIGGER refuse");
    putBackFromHome();
    EXPECT_EQ(model.notice()->text, QStringLiteral("The 3 folder releases are back as they were."));
    EXPECT_EQ(model.releaseState.rows.size(), 3u);
}

// The review opens the suggestions on the one undone folder the plan still
// talks about, else on all of them; the record goes, whatever the plan.
TEST_F(RuleAnswers, TheReviewOpensTheSheetOnTheOneFolderStillPlanned) {
    // Splits and suggestions name the folders the plan still holds. The last field is the folder
    // the sheet should open on, where no value means all of them.
    struct Case {
        const char* what;
        bool stored;
        QStringList splits;
        QStringList suggestions;
        std::optional<QString> folder;
    };
    // The record always undoes label|a and label|b, so label|z never counts. With b and z
    // suggested, b is the only undone folder left in the plan and is chosen; with a split and b
    // suggested there are two, so none is.
    const std::vector<Case> cases = {
        {"one of two still split", true, {QStringLiteral("label|a")}, {}, QStringLiteral("label|a")},
        {"one of two still suggested", true, {}, {QStringLiteral("label|b"), QStringLiteral("label|z")},
         QStringLiteral("label|b")},
        {"both still planned", true, {QStringLiteral("label|a")}, {QStringLiteral("label|b")}, std::nullopt},
        {"neither", true, {QStringLiteral("label|z")}, {}, std::nullopt},
        {"the record already gone", false, {QStringLiteral("label|a")}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RuleUndone record = undoneReleases(2);
        if (c.stored) store(record);
        reloadNow();
        ReleasePlan plan;
        for (const QString& folder : c.splits) plan.splits.append(FolderSplit{folder});
        for (const QString& folder : c.suggestions) {
            ReleaseSuggestion suggestion;
            suggestion.folderKey = folder;
            plan.suggestions.append(suggestion);
        }
        writeField(model.releasePlan).set(plan);
        writeField(model.suggestionsShown).set(false);
        // A value no case expects, so the check fails if the call leaves the folder untouched,
        // also where the right answer is no folder.
        writeField(model.suggestionsFolder).set(QStringLiteral("before"));

        const TaskHandle review = model.reviewUndoneFolderReleases();
        // These checks come before any waiting: the sheet, its folder and the withdrawn offer must
        // be in place when the call returns. The stored record is checked only once the task has
        // finished.
        EXPECT_TRUE(model.suggestionsShown());
        EXPECT_EQ(model.suggestionsFolder(), c.folder);
        EXPECT_FALSE(model.ruleUndoneToSay());
        EXPECT_EQ(model.releaseReview.edit.ruleSaid(), c.stored ? std::optional(record) : std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return review.isFinished(); }));
        EXPECT_EQ(index().readMeta(QStringLiteral("releaseRuleUndone")), std::nullopt);
        EXPECT_FALSE(model.releaseState.ruleUndone);
        // Nothing was put back.
        EXPECT_TRUE(model.releaseState.rows.empty());
        EXPECT_EQ(journaledCount(kit, QStringLiteral("release.autoUndonePutBack")), 0);
        // The last case stores no record and expects none here, so the one kept by the case before
        // it must not linger.
        writeField(model.releaseReview.edit.ruleSaid).set(std::nullopt);
    }
}

}  // namespace
}  // namespace sonark::test
