/*
 * Checks how an error met on opening the library becomes the title, advice and restore offer shown
 * to the user, and what the model does when it does not get the instance lock. The first three
 * tests pass an error and an index path to LoadProblem::forError, which finds safety copies by
 * their file names in the same folder. The last two give a model a fixed lock outcome and look at
 * noteAlreadyOpen(), the journal and the delayed quit.
 */
#include "index/IndexSafety.h"
#include "index/SQLiteDB.h"
#include "model/AppModel.h"
#include "model/library/LoadProblem.h"
#include "model/ModelTestKit.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;

// A data folder with safety copies of the given schemas, the newest first.
struct CopiesFolder {
    // The name alone carries schema and time, so empty files will do. Times fall by 100 per copy:
    // {12, 11} gives schema 12 at 1700000100 and schema 11 at 1700000000.
    explicit CopiesFolder(const std::vector<qint64>& schemas) {
        double made = 1'700'000'100;
        for (qint64 schema : schemas) {
            QFile file(dir.file(QStringLiteral("index-backup-schema%1-build7-%2.sqlite").arg(schema).arg(qint64(made))));
            file.open(QIODevice::WriteOnly);
            made -= 100;
        }
    }
    // No file is made at this path; only its folder matters for finding the copies.
    QString index() const { return dir.file(QStringLiteral("index.sqlite")); }
    test::TempDir dir;
};

// The library has schema 12 and the program reads up to 11. The newest copy is also schema 12 and
// would not open either, so the older one with schema 11 is offered.
TEST(LoadProblem, ANewerLibraryOffersTheNewestCopyThisProgramCanOpen) {
    CopiesFolder folder({12, 11});
    const LoadProblem problem = LoadProblem::forError(IndexSafety::NewerSchema(12, 11), folder.index());
    EXPECT_EQ(problem.kind, (decltype(problem.kind){LoadProblem::Newer{12}}));
    EXPECT_EQ(problem.title, "This library is from a newer Sonark");
    ASSERT_TRUE(problem.backup);
    EXPECT_EQ(problem.backup->schema, 11);
    EXPECT_FALSE(problem.restoreLeads);
    EXPECT_TRUE(problem.line.endsWith(LoadProblem::restoreSuffix));
    EXPECT_TRUE(problem.restoreTitle()->startsWith("Restore the Copy from "));
}

// A copy is offered whenever there is one, but the restore leads only for code 11, and only with a
// copy to restore. Code 266 is an extended code: its low byte, 266 - 256 = 10, is SQLite's I/O
// error, so it gets the disk advice.
TEST(LoadProblem, TheAdviceAndWhetherTheRestoreLeadGoByTheSQLiteCode) {
    struct Case {
        int code;
        bool copy;
        QString advice;
        bool leads;
    };
    const QString damaged = QStringLiteral("The file looks damaged.");
    const std::vector<Case> cases{
        {11, true, damaged, true},
        {11, false, damaged, false},
        {266, true, QStringLiteral("The disk didn\u2019t answer."), false},
        {5, true, QStringLiteral("Something else is using it."), false},
        {13, false, QStringLiteral("This computer\u2019s disk is full."), false},
        {8, false, QStringLiteral("in the file manager"), false},
        {1, false, QStringLiteral("write to support@"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CopiesFolder folder(c.copy ? std::vector<qint64>{11} : std::vector<qint64>{});
        const LoadProblem problem = LoadProblem::forError(SQLiteDB::Failure(c.code, QStringLiteral("boom")), folder.index());
        EXPECT_EQ(problem.title, "Your Sonark library won\u2019t open");
        EXPECT_TRUE(problem.line.startsWith(QStringLiteral("Sonark can\u2019t open its library (SQLite %1: boom). ").arg(c.code)))
            << problem.line.toStdString();
        // Matched as a fragment, since some rows of the table hold just a few words of the advice.
        EXPECT_TRUE(problem.line.contains(c.advice)) << problem.line.toStdString();
        EXPECT_TRUE(problem.line.contains(" Your videos and music are untouched."));
        EXPECT_EQ(problem.line.endsWith(LoadProblem::restoreSuffix), c.copy);
        EXPECT_EQ(problem.restoreLeads, c.leads);
        EXPECT_EQ(problem.backup.has_value(), c.copy);
    }
}

// An error without an SQLite code puts its own text in the brackets. With no copies in the folder
// there is no restore title.
TEST(LoadProblem, AnErrorOfAnotherKindGetsItsTextAndTheGeneralAdvice) {
    CopiesFolder folder({});
    const LoadProblem problem = LoadProblem::forError(std::runtime_error("no room"), folder.index());
    EXPECT_EQ(problem.line, QStringLiteral("Sonark can\u2019t open its library (no room). Open Sonark again; if it happens "
                                           "again, write to support@morvarecords.com. Your videos and music are untouched."));
    EXPECT_FALSE(problem.restoreTitle());
}

TEST(LoadProblem, AnotherCopyIsBroughtForwardAndThisOneQuitsAfterTheWait) {
    test::ModelKit kit;
    kit.services.lockInstance = [](const QString&) { return InstanceLock::Outcome{InstanceLock::HeldElsewhere{}}; };
    AppModel model(kit.services);
    int activated = 0;
    bool quit = false;
    // Returns true from the first call on, and the count shows that the other copy was called
    // forward just once.
    model.activateOtherCopy = [&] { return ++activated > 0; };
    model.quitProgram = [&] { quit = true; };
    test::TempDir dir;
    model.dataFolder = dir.path();
    EXPECT_TRUE(model.noteAlreadyOpen());
    EXPECT_EQ(model.loadProblem(), LoadProblem::alreadyOpen());
    EXPECT_EQ(activated, 1);
    ASSERT_EQ(kit.journaled.size(), 1u);
    EXPECT_EQ(kit.journaled[0].first, "app.alreadyOpen");
    test::waitUntil([] { return true; });
    // The two steps bracket the wait: nothing at 0.29 s, the quit by 0.31 s.
    kit.scheduler->advance(0.29);
    EXPECT_FALSE(quit);
    kit.scheduler->advance(0.02);
    EXPECT_TRUE(waitUntil([&] { return quit; }));
}

// A lock that could not be tried says nothing about another copy, so the model journals the error
// number, returns false and shows no problem.
TEST(LoadProblem, AFailedLockIsJournaledAndStartUpGoesOn) {
    test::ModelKit kit;
    kit.services.lockInstance = [](const QString&) { return InstanceLock::Outcome{InstanceLock::Failed{13}}; };
    AppModel model(kit.services);
    test::TempDir dir;
    model.dataFolder = dir.path();
    EXPECT_FALSE(model.noteAlreadyOpen());
    ASSERT_EQ(kit.journaled.size(), 1u);
    EXPECT_EQ(kit.journaled[0].first, "app.lockFailed");
    EXPECT_EQ(kit.journaled[0].second.value("errno").toInt(), 13);
    EXPECT_FALSE(model.loadProblem());
}

}  // namespace
}  // namespace sonark
