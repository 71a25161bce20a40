/*
 * Kills a real process in the middle of a read and checks what the library's database keeps of it.
 * The test starts its own binary again as a helper that scans the same folder and database. A
 * marker file tells the test that the read has begun; only then does it kill and reap the helper
 * and look at the rows. After two such rounds, a scan in the test's own process settles the video.
 */
#include "scan/ScanEngine.h"

#include "core/ReasonTexts.h"
#include "scan/ScanEngineKit.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace sonark;
using namespace sonark::scantest;

namespace {

// Set only for the helper; without it the helper's test skips itself in an ordinary run.
constexpr const char* helperDirVariable = "SONARK_SCAN_KILL_DIR";

class ScanEngineKill : public EngineTest {};

// Starts this test program as the helper over the library folder; answers its pid.
pid_t startHelper(const QString& folder) {
    // The helper's own data folder lies in the test's folder: a killed
    // process cannot remove it itself.
    std::vector<std::string> environment{std::string(helperDirVariable) + "=" + folder.toStdString(),
                                         "SONARK_DATA_DIR=" + folder.toStdString() + "/helper-data"};
    // Inherited values of the two variables are dropped, so the helper sees just one entry for
    // each.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind(helperDirVariable, 0) != 0 && entry.rfind("SONARK_DATA_DIR=", 0) != 0)
            environment.push_back(entry);
    }
    std::vector<char*> envp;
    // These pointers lead into the strings of environment, which must not grow or change until the
    // spawn is done.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=ScanEngineKillHelper.ReadsUntilKilled";
    char* argv[] = {program.data(), filter.data(), nullptr};
    // Its own report would only interleave with this one's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // 0 stands for a failed start. The caller must check it before kill, where pid 0 means its own
    // process group.
    return failed ? 0 : pid;
}

}  // namespace

// The helper process: scans the library of the folder it is given, one lane,
// and blocks in the read of "hang.mov" (after telling so by a marker file)
// until it is killed.
TEST(ScanEngineKillHelper, ReadsUntilKilled) {
    const QString folder = qEnvironmentVariable(helperDirVariable);
    if (folder.isEmpty()) GTEST_SKIP() << "runs only as the helper of ScanEngineKill";
    Index::Options indexOptions;
    indexOptions.build = QStringLiteral("test");
    const auto index = Index::open(folder + QStringLiteral("/index.sqlite"), indexOptions);
    ScanEngine::Options options;
    options.lanes = 1;
    options.fetchLanes = 1;
    options.sessions = 1;
    ScanEngine::Seams seams;
    seams.readSlots = Slots::make(2);
    seams.open = [folder](const ScanJob& job, std::stop_token, const auto&) {
        if (!job.videoID.endsWith(QStringLiteral("hang.mov"))) return opened(shortMusic());
        return opened(shortMusic(), [folder](int block, std::stop_token) {
            // Blocks count from 0 and the hook runs before each, so two blocks (0.2 s) are already
            // read here.
            if (block != 2) return;
            QFile marker(folder + QStringLiteral("/reading"));
            marker.open(QIODevice::WriteOnly);
            marker.close();
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        });
    };
    ScanEngine engine(index, options, seams);
    engine.run(index->queue().scanJobs(index->now()), {});
    ADD_FAILURE() << "the helper was not killed";
}

TEST_F(ScanEngineKill, AKilledReadKeepsItsAttemptAndTwoKillsSkipTheVideo) {
    const QString a = addFile(QStringLiteral("a.mov"));
    const QString hang = addFile(QStringLiteral("hang.mov"));
    const QString marker = dir.file(QStringLiteral("reading"));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // A marker left from round 1 would get the second helper killed before it reads.
        QFile::remove(marker);
        const pid_t helper = startHelper(dir.path());
        ASSERT_GT(helper, 0);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!QFile::exists(marker) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const bool reached = QFile::exists(marker);
        ::kill(helper, SIGKILL);
        int status = 0;
        ::waitpid(helper, &status, 0);
        // Asserted only after the kill and the wait, so a failure here leaves no helper behind.
        ASSERT_TRUE(reached) << "the helper never began reading";
        EXPECT_TRUE(WIFSIGNALED(status));
        const Row ra = row(a);
        EXPECT_EQ(ra.status, 1);
        EXPECT_TRUE(ra.sigs);
        const Row rh = row(hang);
        EXPECT_EQ(rh.status, 0);
        // The attempt outlives the kill: 1 after the first round, 2 after the second, with the
        // status still 0.
        EXPECT_EQ(rh.attempts, round);
    }
    OpenLog log;
    ScanEngine::Seams seams;
    seams.open = loggingOpener(log);
    scan(seams);
    // The video with two attempts is skipped without being opened, and a.mov, already at status 1,
    // isn't read again.
    EXPECT_TRUE(log.all().isEmpty());
    const Row rh = row(hang);
    EXPECT_EQ(rh.status, 2);
    EXPECT_EQ(rh.reason, ReasonText::stoppedTwice.toString());
}
