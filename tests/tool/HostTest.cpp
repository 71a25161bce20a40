// sonark-tool on the app model, run as a user runs it: start-up before the
// library is used, the one-instance lock, a library that will not open, the
// restore of a safety copy, and a stop by SIGTERM that keeps the resume.
#include "index/Index.h"
#include "index/InstanceLock.h"
#include "index/SQLiteDB.h"
#include "tool/ToolProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace sonark {
namespace {

using test::Outcome;
using test::Tool;

// Each test starts the tool as a process on its own data folder, then judges it by the exit code,
// the printed text and what is left on disk. The codes seen here are 1 for bad use, 2 for a
// library that will not open, 3 for a lock held elsewhere and 4 for a failed restore. Several
// tests run `status` first because it creates the library they go on to lock or alter. The last
// one fills the database directly and stops a child process in the middle of a scan.
TEST_F(Tool, StatusCreatesTheLibraryAndBadUseExitsOne) {
    const Outcome run = tool({QStringLiteral("status")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(indexFile()));
    for (const char* line : {"sources: 0", "videos: 0", "tracks: 0", "lastScan: none"})
        EXPECT_TRUE(run.out.contains(QLatin1String(line))) << line << "\n" << run.out.toStdString();
    EXPECT_EQ(tool({QStringLiteral("status"), QStringLiteral("extra")}).code, 1);
    EXPECT_EQ(tool({QStringLiteral("index"), QStringLiteral("extra")}).code, 1);
}

TEST_F(Tool, AnotherCopyHoldingTheLockLeavesTheLibraryUntouched) {
    ASSERT_EQ(tool({QStringLiteral("status")}).code, 0);
    // Taken before the lock is held, so the comparison below covers the whole refused run.
    const QByteArray before = digest(indexFile());
    // `held` stays in scope until the test ends, so the `index` command on the last line meets the
    // same lock.
    const InstanceLock::Outcome held = InstanceLock::acquire(data());
    ASSERT_TRUE(std::holds_alternative<InstanceLock::Acquired>(held));
    const Outcome run = tool({QStringLiteral("status")});
    EXPECT_EQ(run.code, 3);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Sonark is already open"))) << run.err.toStdString();
    // The refused run still writes to the journal; it is the index file that must stay as it was.
    EXPECT_TRUE(journal().contains(QStringLiteral(" app.alreadyOpen")));
    EXPECT_EQ(digest(indexFile()), before);
    EXPECT_EQ(tool({QStringLiteral("index")}).code, 3);
}

TEST_F(Tool, ANewerLibraryCannotOpenUntilItsCopyIsRestoredOnceAMinute) {
    ASSERT_EQ(tool({QStringLiteral("status")}).code, 0);
    const qint64 made = QDateTime::currentSecsSinceEpoch() - 100;
    // The copy is made before the schema value is raised below, so it keeps the value this build
    // can open. Its name carries the time it was made, here 100 seconds ago.
    ASSERT_TRUE(QFile::copy(indexFile(), data() + QStringLiteral("/index-backup-schema11-build1-%1.sqlite").arg(made)));
    // The handle is a temporary and is let go at the end of the statement, before the tool opens
    // the same file.
    SQLiteDB::open(indexFile())->run("UPDATE meta SET value='12' WHERE key='schema'");

    Outcome run = tool({QStringLiteral("status")});
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("problem: This library is from a newer Sonark."))) << run.err.toStdString();

    run = tool({QStringLiteral("restore")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("The index from before is kept in index-set-aside-"))) << run.err.toStdString();
    EXPECT_EQ(tool({QStringLiteral("status")}).code, 0);

    // Follows the successful restore at once, inside the minute, and so ends in 4 although the
    // same command has just worked.
    run = tool({QStringLiteral("restore")});
    EXPECT_EQ(run.code, 4);
    EXPECT_TRUE(run.err.contains(QStringLiteral("problem: Couldn\u2019t restore the copy: "))) << run.err.toStdString();
}

TEST_F(Tool, SIGTERMStopsTheScanGivesEachAttemptBackOnceAndTheNextStartResumes) {
    {
        QDir().mkpath(data());
        std::shared_ptr<Index> index = Index::open(indexFile());
        // The source's path is the temporary folder, and each video's rel_path is its id, so the
        // files made in the loop below lie where the rows say.
        index->db().run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('s1','videos','s1',?,1,1)",
                        {dir.path()});
        for (const char* id : {"v1", "v2"}) {
            QFile(dir.file(QString::fromLatin1(id))).open(QIODevice::WriteOnly);
            // Both videos start with two attempts already counted, a number that lets the final
            // check tell a missing return from a double one.
            index->db().run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, status, attempts) "
                            "VALUES(?,'s1',?,?,100,100,0,2)",
                            {QString::fromLatin1(id), QString::fromLatin1(id), QString::fromLatin1(id)});
        }
        index->setMeta(QStringLiteral("heal.byteOrder"), QStringLiteral("done"));
    }

    QProcess child;
    child.setProcessEnvironment(environment());
    child.start(QStringLiteral(SONARK_HOST_CHILD), {QStringLiteral("-dataDir"), data()});
    // Output can arrive in pieces, so it is gathered until the whole "ready" line is there. A
    // signal sent earlier could reach the child before it had counted its attempts.
    QByteArray said;
    while (!said.contains("ready\n") && child.waitForReadyRead(60'000)) said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains("ready\n")) << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60'000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    // 143 is 128 + 15, the shell's convention for SIGTERM. Together with NormalExit it shows that
    // the child handled the signal and returned by itself, rather than being killed by it.
    EXPECT_EQ(child.exitCode(), 143) << child.readAllStandardError().toStdString();

    {
        std::shared_ptr<SQLiteDB> db = SQLiteDB::open(indexFile());
        // The child raises each count from 2 to 3 when it takes the video, and the stop lowers it
        // to 2 again. Without the return it would stay at 3, and a second return would make it 1.
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM videos WHERE attempts=2"), 2) << "each attempt back exactly once";
        // The child set this mark when it took the videos. It has to outlast the stop, for the
        // next start is expected to queue the scan again.
        EXPECT_EQ(test::texts(*db, "SELECT value FROM meta WHERE key='scanActive'"), std::vector<QString>{"1"});
    }
    const Outcome run = tool({QStringLiteral("status")});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("notice: Picking up the last scan: 2 videos left.")))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("queued: scan(launch)"))) << run.out.toStdString();
}

}  // namespace
}  // namespace sonark
