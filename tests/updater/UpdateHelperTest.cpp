// The helper's command line, its environment, and how it is started: a
// session of its own, only its standard descriptors, and a life beyond the
// program that started it.

#include "updater/UpdateHelper.h"

#include "support/Eventually.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sonark {
namespace {

using UpdateHelper::Job;

// Nothing is created on disk here, the job only names paths; a test that needs one of the folders
// makes it first. The pid is just a number for the command line, and the launch tests set another
// one before they start a helper.
Job helperJob(const test::TempDir& dir) {
    Job job;
    job.pid = 4242;
    job.staged = dir.file(QStringLiteral("cache/Checked/Sonark"));
    job.target = dir.file(QStringLiteral("opt/Sonark"));
    job.policy = {dir.file(QStringLiteral("cache/Previous")), dir.file(QStringLiteral("cache/pending.json")),
                  dir.file(QStringLiteral("cache/helper.log"))};
    return job;
}

// A log that can't be opened reads as an empty string, the same as one with nothing in it, so
// callers can poll before the file exists.
QString helperLogText(const Job& job) {
    QFile log(job.policy.helperLog);
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

TEST(UpdateHelper, CommandLine) {
    test::TempDir dir;
    Job job = helperJob(dir);
    job.relaunch = true;
    job.background = true;  // no counterpart: always "0"
    // The folder with spaces shows that an argument stays one list entry, neither split nor
    // quoted.
    job.arguments = {QStringLiteral("-dataDir"), QStringLiteral("/a folder/with spaces")};
    const QStringList line = UpdateHelper::commandLine(job);
    EXPECT_EQ(line.mid(0, 2), (QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c")}));
    EXPECT_EQ(line[2], UpdateHelper::script());
    EXPECT_TRUE(line[2].contains(QLatin1String("\nset -u\n")));
    // After "sh -c script" the next word becomes the script's $0 and the rest its numbered
    // parameters: the pid is $1, the relaunch flag $5, the log $8, and the program's own arguments
    // start at $9. A value added in the middle would shift all that follow.
    EXPECT_EQ(line.mid(3), (QStringList{QStringLiteral("sonark-update"), QStringLiteral("4242"), job.staged,
                                        job.target, job.policy.kept, QStringLiteral("1"), QStringLiteral("0"),
                                        job.policy.pending, job.policy.helperLog, QStringLiteral("-dataDir"),
                                        QStringLiteral("/a folder/with spaces")}));
    job.relaunch = false;
    job.arguments = {};
    // Three words for the shell, the name and eight fixed values make 12 when there are no
    // arguments. Index 8 is the relaunch flag, now "0".
    EXPECT_EQ(UpdateHelper::commandLine(job).size(), 12);
    EXPECT_EQ(UpdateHelper::commandLine(job)[8], QStringLiteral("0"));
}

TEST(UpdateHelper, EnvironmentKeepsOnlyTheNamedEntries) {
    // Near misses sit among the real names: "HOMER" starts with a passed name, "LC_" has nothing
    // after the prefix, and "LCX" lacks the underscore. "TMPDIR=" is set but empty and has to
    // survive as such.
    const std::vector<std::string> own{
        "LC_TIME=de_DE.UTF-8", "PATH=/home/ana/bin:/usr/bin", "SECRET_TOKEN=x", "DISPLAY=:0", "HOME=/home/ana",
        "LD_PRELOAD=/tmp/evil.so", "LANG=en_US.UTF-8", "XAUTHORITY=/run/user/1000/xauth", "LC_ALL=C",
        "LC_=odd", "LCX=odd", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "USER=ana",
        "XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=wayland-0", "TMPDIR=", "HOMER=no",
    };
    // The result follows a fixed order of names, not that of the input, and the LC_ entries come
    // last in the order they were given. PATH is replaced by a fixed value, so the caller's own
    // folders don't reach the helper.
    EXPECT_EQ(UpdateHelper::environment(own),
              (std::vector<std::string>{"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "HOME=/home/ana", "USER=ana", "TMPDIR=",
                                        "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0",
                                        "XAUTHORITY=/run/user/1000/xauth", "XDG_RUNTIME_DIR=/run/user/1000",
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                                        "LANG=en_US.UTF-8", "LC_TIME=de_DE.UTF-8", "LC_ALL=C"}));
    EXPECT_EQ(UpdateHelper::environment({}), std::vector<std::string>{"PATH=/usr/bin:/bin:/usr/sbin:/sbin"});
}

// The parent process of a /proc entry.
pid_t parentOf(const QString& pid) {
    // A process can end between the listing of /proc and this open; it then counts as having no
    // known parent.
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // "pid (comm) state ppid …": the name may hold spaces and parentheses.
    const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // With "12 (a) b) S 7 7" the cut after the last parenthesis leaves "S 7 7", so index 1 is the
    // parent, 7.
    return rest.size() > 1 ? static_cast<pid_t>(rest[1].toInt()) : -1;
}

// The child of `parent` whose command line holds `argument`.
pid_t childWithArgument(pid_t parent, const QString& argument) {
    const QByteArray wanted = QFile::encodeName(argument);
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
        if (parentOf(pid) != parent) continue;
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        // The kernel separates the arguments with NUL bytes, so a whole argument is compared and
        // not a part of one. The staged path lies in the test's temporary folder, which tells this
        // helper from those of other runs.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(wanted)) return pid.toInt();
    }
    return -1;
}

TEST(UpdateHelperLaunch, RunsInItsOwnSessionWithItsStandardDescriptorsOnlyAndOutlivesTheProgram) {
    test::TempDir dir;
    Job job = helperJob(dir);  // the staged copy does not exist: the install fails at the copy
    ASSERT_TRUE(QDir().mkpath(QFileInfo(job.policy.helperLog).path()));
    // "ready" carries one byte with the result of the launch to the test. "go" carries no data:
    // the program blocks reading it until the test closes the write end.
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    // A stand-in for the quitting program: it starts the helper, waits to be
    // told, and exits; the helper waits for it.
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    // The child has to close its own copy of go[1], or its read would never see the end of the
    // pipe.
    if (program == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        (void)::open("/dev/null", O_RDONLY);  // inheritable: the helper must not get it
        // The pid is known only after the fork, and it is set in the child's copy of the job; the
        // test's own copy keeps the old number.
        job.pid = static_cast<qint32>(::getpid());
        const char started = UpdateHelper::launch(job) ? '1' : '0';
        (void)!::write(ready[1], &started, 1);
        char ignored;
        (void)!::read(go[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char started = 0;
    // If the child dies before it writes, the read returns 0 and the test stops here instead of
    // hanging.
    ASSERT_EQ(::read(ready[0], &started, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(started, '1');

    pid_t helper = -1;
    // The program is still blocked on "go", so the helper still has it as its parent. Polling
    // covers the moment before the new command line shows up in /proc.
    EXPECT_TRUE(test::eventually([&] { return (helper = childWithArgument(program, job.staged)) > 0; }));
    if (helper > 0) {
        // A session leader's session id equals its own pid.
        EXPECT_EQ(::getsid(helper), helper);
        const QString fds = QStringLiteral("/proc/") + QString::number(helper) + QStringLiteral("/fd");
        // The shell opens /dev/null for a moment for each "2>/dev/null" of its
        // wait: an inherited descriptor would stay for good.
        const QStringList standard{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
        QStringList open;
        EXPECT_TRUE(test::eventually([&] {
            open = QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            return open == standard;
        })) << open.join(u' ').toStdString();
        for (const char* fd : {"0", "1", "2"})
            EXPECT_EQ(QFileInfo(fds + u'/' + QLatin1String(fd)).symLinkTarget(), QStringLiteral("/dev/null")) << fd;
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/") + QString::number(helper) + QStringLiteral("/cwd")).symLinkTarget(),
                  QStringLiteral("/"));
        EXPECT_EQ(helperLogText(job), QString());  // still waiting for the program
    }

    ::close(go[1]);
    int status = 0;
    // Reaping matters as well as waiting: until then the exited program stays a zombie whose pid
    // still exists.
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    // The helper carries on once the program has gone.
    EXPECT_TRUE(test::eventually([&] { return helperLogText(job).contains(QLatin1String(" install fail=copy\n")); }))
        << helperLogText(job).toStdString();
}

TEST(UpdateHelperLaunch, TheStartedProgramGetsOnlyThePassedEnvironment) {
    test::TempDir dir;
    Job job = helperJob(dir);
    QFile max(QStringLiteral("/proc/sys/kernel/pid_max"));
    ASSERT_TRUE(max.open(QIODevice::ReadOnly));
    // Linux hands out pids below this limit, so the helper has nothing to wait for.
    job.pid = max.readAll().trimmed().toInt();  // no process has it
    job.relaunch = true;
    job.arguments = {QStringLiteral("one arg")};
    const QString record = dir.file(QStringLiteral("environment"));
    for (const QString& folder : {job.staged, job.target}) {
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/bin")));
        QFile program(folder + QStringLiteral("/bin/sonark"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // /proc/$$/environ shows the environment as it was when the shell started, without
        // variables the shell sets itself. The pending file goes last, so once it is gone the
        // record is complete.
        program.write("#!/bin/sh\n/bin/cat /proc/$$/environ >'" + QFile::encodeName(record) + "'\n/bin/rm -f '" +
                      QFile::encodeName(job.policy.pending) + "'\n");
        program.close();
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    }
    // An empty file is enough, and its folder exists because the staged program was made below it.
    QFile(job.policy.pending).open(QIODevice::WriteOnly);

    const struct {
        const char* name;
        const char* value;  // nullptr: unset
    } settings[] = {
        {"DISPLAY", ":7"},      {"XAUTHORITY", "/run/user/7/an auth"}, {"LC_TIME", "C"}, {"LANG", "C.UTF-8"},
        {"WAYLAND_DISPLAY", nullptr}, {"SONARK_NOT_PASSED", "1"},     {"LD_LIBRARY_PATH", "/nowhere"},
    };
    // An empty optional means the variable was unset, which must be told apart from one set to an
    // empty value when it is put back.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const auto& s : settings) {
        const char* before = ::getenv(s.name);
        saved.emplace_back(s.name, before ? std::optional<std::string>(before) : std::nullopt);
        if (s.value) ::setenv(s.name, s.value, 1);
        else ::unsetenv(s.name);
    }
    QStringList expected{QStringLiteral("PATH=/usr/bin:/bin:/usr/sbin:/sbin")};
    // Read after the settings above are in place. A variable that is set but empty is still
    // expected, as "NAME=". LC_ names are left out because the machine may have others; they are
    // checked on their own below.
    for (const char* name : {"HOME", "USER", "LOGNAME", "TMPDIR", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
                             "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
                             "LANG", "LANGUAGE"})
        if (const char* value = ::getenv(name)) expected << QLatin1String(name) + u'=' + QString::fromLocal8Bit(value);
    const bool launched = UpdateHelper::launch(job);
    // The old values go back before the launch is asserted: a failed ASSERT returns at once and
    // would leave the changed environment to later tests.
    for (const auto& [name, value] : saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    ASSERT_TRUE(launched);
    EXPECT_TRUE(test::eventually([&] { return helperLogText(job).contains(QLatin1String("relaunch result=ok")); }))
        << helperLogText(job).toStdString();

    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QStringList got = QString::fromLocal8Bit(written.readAll()).split(QChar(0), Qt::SkipEmptyParts);
    // The shell hands its environment on in an order of its own: compared as sets.
    QStringList lc = got.filter(QRegularExpression(QStringLiteral("^LC_")));
    EXPECT_TRUE(lc.contains(QStringLiteral("LC_TIME=C")));
    for (const QString& entry : lc) got.removeOne(entry);
    got.sort();
    expected.sort();
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace sonark
