// Editor markers from the headless tool, as a person runs it from a
// terminal: each command a process of its own on the generated catalog and
// footage of the end-to-end job, read once for every test of the file.
#include "media/testing/EndToEndFixture.h"
#include "tool/ToolProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace sonark {
namespace {

namespace e2e = test::endToEnd;

// A write lease on every file of a folder: the kernel holds any other
// process's open() of one of them until the lease is let go (or the system's
// lease-break time, 45 s by default, passes), and the holder sees the wait.
// So a test knows the tool is inside reading a video, and the read cannot end
// before the test has acted.
class FootageLeases {
public:
    explicit FootageLeases(const QString& folder) {
        // A broken lease is said with SIGIO, whose default ends this process.
        ignored_ = std::signal(SIGIO, SIG_IGN);
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray path = QFile::encodeName(it.next());
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
                ::close(fd);
                continue;
            }
            fds_.push_back(fd);
        }
    }
    ~FootageLeases() {
        release();
        std::signal(SIGIO, ignored_);
    }
    FootageLeases(const FootageLeases&) = delete;
    FootageLeases& operator=(const FootageLeases&) = delete;

    qsizetype count() const { return qsizetype(fds_.size()); }
    // Whether a process waits to open one of the files.
    bool waitedOn() const {
        for (const int fd : fds_)
            if (::fcntl(fd, F_GETLEASE) != F_WRLCK) return true;
        return false;
    }
    void release() {
        for (const int fd : fds_) ::close(fd);
        fds_.clear();
    }

private:
    std::vector<int> fds_;
    void (*ignored_)(int) = SIG_DFL;
};

// The catalog imported and the footage read into one library.
class Library : public test::Tool {
public:
    Library() {
        QDir().mkpath(tracks());
        QDir().mkpath(footage());
        e2e::writeCatalog(tracks().toStdString());
        e2e::writeFootage(footage().toStdString());
        const test::Outcome added = tool({QStringLiteral("add-tracks"), tracks()});
        EXPECT_EQ(added.code, 0) << added.err.toStdString();
        const test::Outcome read = tool({QStringLiteral("add-footage"), footage()});
        EXPECT_EQ(read.code, 0) << read.err.toStdString();
    }
    void TestBody() override {}
    QString tracks() const { return dir.file(QStringLiteral("Masters")); }
    QString footage() const { return dir.file(QStringLiteral("Creators")); }
    QString library() const { return data(); }
};

class MarkersTool : public test::Tool {
protected:
    static void SetUpTestSuite() { library_ = std::make_unique<Library>(); }
    static void TearDownTestSuite() { library_.reset(); }
    void SetUp() override { test::copyFolder(library_->library(), data()); }

    static qsizetype journaled(const QString& text) { return text.count(QStringLiteral(" markers.export ")); }
    static QString footage() { return library_->footage(); }

private:
    static inline std::unique_ptr<Library> library_;
};

TEST_F(MarkersTool, WritesEveryFormatIntoANewFolderEachTime) {
    const QString out = dir.file(QStringLiteral("out"));
    QDir().mkpath(out);
    const test::Outcome run = tool({QStringLiteral("export-markers"), out});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QString folder = out + QStringLiteral("/Sonark - Everything - Markers");
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ finds? marked in \\d+ videos?$")).match(lines.first()).hasMatch())
        << run.out.toStdString();
    EXPECT_EQ(lines.last(), folder);

    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral(".sonark-export"), QStringLiteral("README.txt"),
                                  QStringLiteral("Sonark - Everything.csv"), QStringLiteral("Sonark - Everything.edl"),
                                  QStringLiteral("Sonark - Everything.fcpxml"),
                                  QStringLiteral("Sonark - Everything.premiere.xml")}));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/.sonark-export")).size(), 69);
    const QByteArray fcpxml = test::fileBytes(folder + QStringLiteral("/Sonark - Everything.fcpxml"));
    EXPECT_TRUE(fcpxml.contains("<asset-clip ref=\"r2\"")) << fcpxml.toStdString();

    const QString journal = this->journal();
    ASSERT_EQ(journaled(journal), 1) << journal.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(" markers\\.export .*formats=4.*rates=1")).match(journal).hasMatch())
        << journal.toStdString();

    const test::Outcome again = tool({QStringLiteral("export-markers"), out});
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.trimmed().endsWith(QStringLiteral("/Sonark - Everything - Markers 2"))) << again.out.toStdString();
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/Sonark - Everything - Markers 2/README.txt")).isFile());
}

TEST_F(MarkersTool, AFailedWriteSaysWhyAndJournalsNothing) {
    // A folder in which nobody, not even root, can make a folder.
    const test::Outcome run = tool({QStringLiteral("export-markers"), QStringLiteral("/proc")});
    EXPECT_EQ(run.code, 4) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("problem: Couldn't write the markers: "))) << run.err.toStdString();
    EXPECT_EQ(journaled(journal()), 0);

    EXPECT_EQ(tool({QStringLiteral("export-markers")}).code, 1);
    EXPECT_EQ(tool({QStringLiteral("export-markers"), dir.path(), QStringLiteral("--release"), QStringLiteral("none")}).code, 1);
}

// A target that is missing or is a file is refused up front, named, and
// nothing is written or made.
TEST_F(MarkersTool, ATargetThatIsNoFolderIsRefusedNamingIt) {
    const QString plain = dir.file(QStringLiteral("plain"));
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QString missing = dir.file(QStringLiteral("Markrs"));
    struct Case {
        QString target;
        const char* says;
    };
    for (const Case& c : {Case{plain, "a file, not a folder"}, Case{missing, "no such folder"}}) {
        SCOPED_TRACE(c.says);
        const test::Outcome run = tool({QStringLiteral("export-markers"), c.target});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, QStringLiteral("sonark-tool export-markers: ") + c.target + QStringLiteral(": ") +
                               QString::fromUtf8(c.says) + u'\n');
    }
    EXPECT_EQ(journaled(journal()), 0);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// Ctrl-C while the videos' facts are read: the leases hold the tool inside
// its first open of a video until it has been stopped.
TEST_F(MarkersTool, CtrlCWhileFactsAreReadWritesNothing) {
    const QString out = dir.file(QStringLiteral("out"));
    QDir().mkpath(out);
    FootageLeases leases(footage());
    // Leases are a kernel feature a file system or a locked-down sandbox may
    // refuse; without one nothing can hold the tool inside its read.
    if (leases.count() == 0) GTEST_SKIP() << "this system gives no file leases";

    QProcess process;
    process.setProcessEnvironment(environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(SONARK_TOOL),
                  {QStringLiteral("-dataDir"), data(), QStringLiteral("export-markers"), out});
    ASSERT_TRUE(process.waitForStarted());
    const QDeadlineTimer deadline(120'000);
    while (!leases.waitedOn() && process.state() == QProcess::Running && !deadline.hasExpired())
        process.waitForFinished(20);
    ASSERT_TRUE(leases.waitedOn()) << process.readAllStandardError().toStdString();

    ASSERT_EQ(::kill(pid_t(process.processId()), SIGINT), 0);
    ASSERT_TRUE(process.waitForFinished(120'000));
    leases.release();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130) << process.readAllStandardError().toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(QString::fromUtf8(process.readAllStandardOutput()).contains(QStringLiteral("marked in")));
    EXPECT_EQ(journaled(journal()), 0);
}

}  // namespace
}  // namespace sonark
