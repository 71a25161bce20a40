// Real deaths and hangs: the probe program (tests/diagnostics/capture) installs
// the crash capture or the hang watchdog in a temporary folder and dies or
// blocks as told; its files are then converted and read the way the next
// launch does. The sanitizers' own handlers for the fatal signals are turned
// off in the probe's environment (ASAN_OPTIONS), so the capture's handler is
// the one that runs, and core dumps are off (RLIMIT_CORE 0) so no core file
// is left behind.

#include "diagnostics/CrashConversion.h"
#include "diagnostics/CrashLedger.h"
#include "diagnostics/HangInbox.h"

#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace sonark {
namespace {

const QString probeBundle = QStringLiteral("org.example.probe");

// Runs the probe as a child from construction on. Each test calls wait() for the exit status; if
// an assertion leaves the test earlier, the destructor kills and reaps the child, so neither a
// blocked probe nor a zombie outlives the test.
class ProbeProcess {
public:
    explicit ProbeProcess(const std::vector<std::string>& args) {
        std::vector<std::string> env;
        // An inherited ASAN_OPTIONS is left out, since two entries of one name would leave it open
        // which one the probe obeys.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
        env.emplace_back("ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigfpe=0:handle_sigbus=0:"
                         "handle_sigill=0:detect_leaks=0");
        std::vector<std::string> argv{SONARK_CRASH_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        // execve wants arrays of pointers ending in null. They point into the strings of argv and
        // env, so both vectors must be complete first: a later push_back could move the strings.
        // Doing this before the fork also keeps allocation out of the child.
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        pid_ = ::fork();
        // The child only makes system calls. If execve fails it leaves through _exit, which skips
        // exit handlers and the output buffers copied from the test program; the 127 then shows as
        // a normal exit and not as a death by signal.
        if (pid_ == 0) {
            const struct rlimit noCore {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::execve(a[0], a.data(), e.data());
            ::_exit(127);
        }
    }
    ~ProbeProcess() {
        // Once reaped, the pid may belong to another process, so it must not be signalled again.
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    int wait() {
        int status = 0;
        // A signal to the test program can interrupt the wait, which is then taken up again.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
        return status;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
};

QStringList filesIn(const QString& folder, const QString& pattern) {
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

// The function addr2line finds at an offset of the probe.
QString functionAt(quint64 offset) {
    // With -f the function name is the first output line and the source position the second. Names
    // stay mangled without -C, so callers search for the plain name inside the result. A tool that
    // is absent or takes over 30 s gives an empty string, which matches no function.
    QProcess p;
    p.start(QStringLiteral("addr2line"),
            {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral(SONARK_CRASH_PROBE),
             QStringLiteral("0x") + QString::number(offset, 16)});
    if (!p.waitForFinished(30000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).section(u'\n', 0, 0);
}

// The own frame "Sonark+0x…" as an offset; a return address (every frame but
// the interrupted one) is looked up one byte back, inside its call.
std::optional<quint64> ownOffset(const QString& ownFrame) {
    if (!ownFrame.startsWith(QStringLiteral("Sonark+0x"))) return std::nullopt;
    bool ok = false;
    // The prefix is 9 characters long, so Sonark+0x1a2b gives 0x1a2b.
    const quint64 v = ownFrame.mid(9).toULongLong(&ok, 16);
    return ok ? std::optional(v) : std::nullopt;
}

struct DeathCase {
    const char* mode;
    int signal;
    const char* reason;
    const char* thread;
    const char* function;
    bool returnAddress;  // the own frame is a caller's return address
};

class CaptureDeath : public ::testing::TestWithParam<DeathCase> {};

// Follows one death through the whole chain: raw file written by the dying probe, report converted
// from it, summary read from the report. The ASSERTs guard the steps that later lines build on,
// such as first() on a list.
TEST_P(CaptureDeath, LeavesOneRawFileAndDiesByItsSignal) {
    const DeathCase c = GetParam();
    test::TempDir temp;
    const QString folder = temp.file("Diagnostics/Crashes");
    ProbeProcess probe({folder.toStdString(), c.mode});
    const int status = probe.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const QStringList raws = filesIn(folder, "Sonark-*.raw");
    ASSERT_EQ(raws.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Sonark-\\d{4}-\\d\\d-\\d\\d-\\d{6}-%1\\.raw$").arg(probe.pid()))
                    .match(raws.first())
                    .hasMatch())
        << raws.first().toStdString();
    // 0x0077 covers Qt's permission bits for group and others; the file must be its owner's alone.
    EXPECT_EQ(QFile::permissions(folder + u'/' + raws.first()) & 0x0077, 0);

    const double now = QDateTime::currentSecsSinceEpoch();
    ASSERT_EQ(crashConversion::convertFolder(folder, probeBundle, now), 1);
    EXPECT_TRUE(filesIn(folder, "*.raw").isEmpty());
    const QStringList reports = filesIn(folder, "Sonark-*.report");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().section(u'.', 0, 0), raws.first().section(u'.', 0, 0));

    CrashLedger ledger;
    ASSERT_EQ(CrashLedger::scanReports(folder, ledger, now, false, probeBundle), 1);
    const CrashSummary s = ledger.reports.first();
    EXPECT_EQ(s.kind, CrashSummary::Kind::crash);
    EXPECT_EQ(s.reason, QString(c.reason));
    EXPECT_EQ(s.thread, QString(c.thread));
    EXPECT_EQ(s.pid, probe.pid());
    EXPECT_EQ(s.version, "1.2.3");
    EXPECT_EQ(s.build, "45");
    EXPECT_TRUE(s.duringTests);
    EXPECT_TRUE(s.binary && QRegularExpression("^[0-9a-f]{16,}$").match(*s.binary).hasMatch());
    EXPECT_GE(s.frames.size(), 2);
    EXPECT_LE(s.frames.size(), 10);
    ASSERT_TRUE(s.ownFrame) << s.frames.join(" | ").toStdString();
    const auto offset = ownOffset(*s.ownFrame);
    ASSERT_TRUE(offset);
    // A call that never comes back can be the last instruction of its function, so the address
    // after it may already lie in the next one. One byte less stays within the call.
    EXPECT_TRUE(functionAt(c.returnAddress ? *offset - 1 : *offset).contains(c.function))
        << s.ownFrame->toStdString() << " in " << s.frames.join(" | ").toStdString();
    // The exception's message names a file: it never reaches the report.
    // Libraries carry their build-ids.
    QFile report(folder + u'/' + reports.first());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray bytes = report.readAll();
    EXPECT_FALSE(bytes.contains("secret.txt"));
    // The report is one header line followed by a JSON object, so parsing starts after the first
    // line break.
    const QJsonArray images = QJsonDocument::fromJson(bytes.mid(bytes.indexOf('\n') + 1)).object()["usedImages"].toArray();
    ASSERT_FALSE(images.isEmpty());
    for (const QJsonValue& image : images)
        EXPECT_FALSE(image["uuid"].toString().isEmpty()) << image["path"].toString().toStdString();
}

// A bad write stops in the probe's own function, so its frame is the interrupted address. The
// abort, throw and fpe modes raise their signal from library code, which makes the own frame a
// caller. The two null modes differ in the thread name alone.
INSTANTIATE_TEST_SUITE_P(
    Probe, CaptureDeath,
    ::testing::Values(
        DeathCase{"null", SIGSEGV, "SIGSEGV · SEGV_MAPERR", "probe-main", "probeWriteThroughNull", false},
        DeathCase{"abort", SIGABRT, "SIGABRT · SI_TKILL", "probe-main", "probeAbort", true},
        DeathCase{"throw", SIGABRT, "SIGABRT · uncaught std::runtime_error", "probe-main", "probeThrowUncaught", true},
        DeathCase{"fpe", SIGFPE, "SIGFPE · SI_TKILL", "probe-main", "probeRaiseFpe", true},
        DeathCase{"thread-null", SIGSEGV, "SIGSEGV · SEGV_MAPERR", "probe-worker", "probeWriteThroughNull", false}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores here: thread-null becomes
        // thread_null.
        std::string name = info.param.mode;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

TEST(CaptureDeathFolder, UnwritableFolderLeavesNoFileAndStillDies) {
    test::TempDir temp;
    // "Crashes" is a plain file: no folder can be made there, whoever runs.
    const QString folder = temp.file("Crashes");
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ProbeProcess probe({folder.toStdString(), "null"});
    const int status = probe.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    // The whole temporary folder is listed, so a file put beside the blocker would show as well.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Crashes"});
}

// The own frames of a hang record's frame lines ("Sonark +0x…") that
// addr2line maps to the function.
bool framesReach(const QStringList& frames, const char* function) {
    for (const QString& line : frames) {
        if (!line.startsWith(QStringLiteral("Sonark +0x"))) continue;
        bool ok = false;
        // This form has a space that ownOffset's lacks, hence 10 characters to skip.
        const quint64 offset = line.mid(10).toULongLong(&ok, 16);
        // A line does not say whether its address is the interrupted one or a return address, so
        // both readings are tried.
        if (ok && (functionAt(offset).contains(function) || functionAt(offset - 1).contains(function))) return true;
    }
    return false;
}

TEST(CaptureHang, BlockedMainThreadGivesOneRecordWithTheBlockingFunction) {
    test::TempDir temp;
    const QString folder = temp.file("Crashes");
    ProbeProcess probe({folder.toStdString(), "hang", "1500", "0.3"});
    const int status = probe.wait();
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const HangInbox::Batch batch = HangInbox::take(folder, QDateTime::currentSecsSinceEpoch());
    ASSERT_EQ(batch.summaries.size(), 1) << batch.files.join(", ").toStdString();
    const CrashSummary& s = batch.summaries.first();
    EXPECT_EQ(s.kind, CrashSummary::Kind::hang);
    EXPECT_EQ(s.source, CrashSummary::Source::metricKit);
    ASSERT_TRUE(s.reason);
    EXPECT_TRUE(QRegularExpression("^Not responding for 1\\.\\d s$").match(*s.reason).hasMatch())
        << s.reason->toStdString();
    EXPECT_EQ(s.pid, probe.pid());
    EXPECT_TRUE(s.id.startsWith(QStringLiteral("mx-hang-")));
    EXPECT_LE(s.frames.size(), 10);
    EXPECT_TRUE(s.binary.has_value());
    EXPECT_TRUE(framesReach(s.frames, "probeBlockMainThread")) << s.frames.join(" | ").toStdString();

    // Merged: the caller discards the record.
    HangInbox::discard(folder, batch.files);
    EXPECT_TRUE(filesIn(folder, "*.hang").isEmpty());
}

TEST(CaptureHang, RecordWrittenAtCaptureSurvivesAKill) {
    test::TempDir temp;
    const QString folder = temp.file("Crashes");
    ProbeProcess probe({folder.toStdString(), "hang", "30000", "0.3"});
    // Steady clock: a change of the system time can neither cut nor stretch the 20 s limit.
    const auto start = std::chrono::steady_clock::now();
    while (filesIn(folder, "*.hang").isEmpty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(filesIn(folder, "*.hang").isEmpty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(probe.pid(), SIGKILL);
    const int status = probe.wait();
    // Death by the signal shows that the probe was still running when killed, so the record was
    // not written on a normal way out.
    ASSERT_TRUE(WIFSIGNALED(status));

    const HangInbox::Batch batch = HangInbox::take(folder, QDateTime::currentSecsSinceEpoch());
    ASSERT_EQ(batch.summaries.size(), 1);
    const CrashSummary& s = batch.summaries.first();
    ASSERT_TRUE(s.reason);
    EXPECT_TRUE(QRegularExpression("^Not responding for \\d\\.\\d s$").match(*s.reason).hasMatch())
        << s.reason->toStdString();
    EXPECT_TRUE(framesReach(s.frames, "probeBlockMainThread")) << s.frames.join(" | ").toStdString();
}

}  // namespace
}  // namespace sonark
