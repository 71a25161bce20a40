#include "index/InstanceLock.h"

#include "support/LibraryFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sonark {
namespace {

// The child process of the two-process test runs this test binary again with
// only this test and these variables: it takes the lock, says so on a pipe and
// waits until it is killed.
constexpr const char* childFolderVariable = "SONARK_TEST_LOCK_FOLDER";
constexpr int childReportFd = 3;
constexpr int childWaitFd = 4;

TEST(InstanceLockChild, HoldsTheLockUntilKilled) {
    const char* folder = std::getenv(childFolderVariable);
    if (!folder) GTEST_SKIP() << "runs only as the child of InstanceLockTest.SecondProcessIsRefusedUntilTheFirstIsKilled";
    const auto outcome = InstanceLock::acquire(QString::fromLocal8Bit(folder));
    const char* said = std::holds_alternative<InstanceLock::Acquired>(outcome) ? "acquired\n" : "refused\n";
    [[maybe_unused]] auto n = ::write(childReportFd, said, std::strlen(said));
    char byte;
    while (::read(childWaitFd, &byte, 1) > 0) {
    }
}

QByteArray marker(const QString& folder) { return test::fileBytes(folder + QStringLiteral("/.sonark-open")); }
QByteArray pidLine(pid_t pid) { return QByteArray::number(pid) + '\n'; }

// A child process that holds the lock of a folder; killed and reaped when it goes.
class LockHolder {
public:
    explicit LockHolder(const QString& folder) {
        int report[2], wait[2];
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(wait, O_CLOEXEC) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back(std::string(childFolderVariable) + "=" + folder.toStdString());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe", filter = "--gtest_filter=InstanceLockChild.HoldsTheLockUntilKilled";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls until exec.
            ::dup2(report[1], childReportFd);
            ::dup2(wait[0], childWaitFd);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::execve(self.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(report[1]);
        ::close(wait[0]);
        reportFd_ = report[0];
        waitFd_ = wait[1];
    }

    ~LockHolder() {
        kill();
        if (reportFd_ >= 0) ::close(reportFd_);
        if (waitFd_ >= 0) ::close(waitFd_);
    }

    // What the child said after its attempt ("acquired" or "refused"), "" when it died first.
    std::string said() {
        std::string text;
        char c;
        while (::read(reportFd_, &c, 1) == 1 && c != '\n') text += c;
        return text;
    }

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int reportFd_ = -1;
    int waitFd_ = -1;
};

TEST(InstanceLockTest, HolderWritesItsProcessIdAndASecondAttemptIsRefused) {
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("data/nested"));  // made on the way
    // A longer number left by an earlier holder is replaced, not overwritten in part.
    QDir().mkpath(folder);
    {
        QFile old(folder + QStringLiteral("/.sonark-open"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("123456789012\n");
    }
    auto first = InstanceLock::acquire(folder);
    ASSERT_TRUE(std::holds_alternative<InstanceLock::Acquired>(first));
    const auto& lock = std::get<InstanceLock::Acquired>(first).lock;
    EXPECT_EQ(lock->url(), folder + QStringLiteral("/.sonark-open"));
    EXPECT_EQ(marker(folder), pidLine(::getpid()));
    EXPECT_TRUE(::fcntl(lock->fd(), F_GETFD) & FD_CLOEXEC);  // programs we start do not inherit it

    // A second descriptor conflicts even within the process that holds the lock.
    EXPECT_TRUE(std::holds_alternative<InstanceLock::HeldElsewhere>(InstanceLock::acquire(folder)));
    EXPECT_EQ(marker(folder), pidLine(::getpid()));

    first = InstanceLock::HeldElsewhere{};  // the last owner lets go: the lock goes with it
    EXPECT_TRUE(std::holds_alternative<InstanceLock::Acquired>(InstanceLock::acquire(folder)));
}

// A marker that is a link to a file of the user's: the file is untouched,
// the link goes as a link and a private marker of our own takes its place.
TEST(InstanceLockTest, AMarkerLinkedToAFileLeavesTheFileAlone) {
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("data"));
    QDir().mkpath(folder);
    const QString precious = dir.file(QStringLiteral("thesis.odt"));
    {
        QFile f(precious);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("chapter one\n");
    }
    const QString markerPath = folder + QStringLiteral("/.sonark-open");
    ASSERT_TRUE(QFile::link(precious, markerPath));
    auto outcome = InstanceLock::acquire(folder);
    ASSERT_TRUE(std::holds_alternative<InstanceLock::Acquired>(outcome));
    EXPECT_EQ(test::fileBytes(precious), "chapter one\n");
    EXPECT_FALSE(QFileInfo(markerPath).isSymLink());
    EXPECT_EQ(marker(folder), pidLine(::getpid()));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(markerPath).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(InstanceLockTest, ExplicitMarkerPath) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("elsewhere.lock"));
    auto outcome = InstanceLock::acquire(dir.file(QStringLiteral("data")), path);
    ASSERT_TRUE(std::holds_alternative<InstanceLock::Acquired>(outcome));
    EXPECT_EQ(test::fileBytes(path), pidLine(::getpid()));
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("data"))).isDir());
}

TEST(InstanceLockTest, FolderThatCannotBeMadeFails) {
    test::TempDir dir;
    QFile file(dir.file(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto outcome = InstanceLock::acquire(dir.file(QStringLiteral("plain/data")));
    ASSERT_TRUE(std::holds_alternative<InstanceLock::Failed>(outcome));
    EXPECT_EQ(std::get<InstanceLock::Failed>(outcome).error, ENOTDIR);
}

TEST(InstanceLockTest, SecondProcessIsRefusedUntilTheFirstIsKilled) {
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("data"));
    LockHolder holder(folder);
    ASSERT_GT(holder.pid(), 0);
    ASSERT_EQ(holder.said(), "acquired");
    EXPECT_EQ(marker(folder), pidLine(holder.pid()));

    EXPECT_TRUE(std::holds_alternative<InstanceLock::HeldElsewhere>(InstanceLock::acquire(folder)));
    EXPECT_EQ(marker(folder), pidLine(holder.pid()));

    // A crash ends the lock with the process.
    holder.kill();
    const auto outcome = InstanceLock::acquire(folder);
    ASSERT_TRUE(std::holds_alternative<InstanceLock::Acquired>(outcome));
    EXPECT_EQ(marker(folder), pidLine(::getpid()));
}

}  // namespace
}  // namespace sonark
