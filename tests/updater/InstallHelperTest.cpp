// The install helper's script, run for real on folders of the test: fake
// programs that record how they were started, the waits lowered and tools
// swapped through the variables at the script's top.

#include "updater/UpdateHelper.h"

#include "support/Eventually.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace sonark {
namespace {

using UpdateHelper::Job;

// A pid that no process can have: kill -0 fails at once.
qint32 goneProcess() {
    // Linux hands out pids below this value, so the value itself is the first number out of range:
    // with 4194304, the highest pid is 4194303.
    QFile max(QStringLiteral("/proc/sys/kernel/pid_max"));
    EXPECT_TRUE(max.open(QIODevice::ReadOnly));
    return max.readAll().trimmed().toInt();
}

void writeText(const QString& path, const QByteArray& text, bool executable = false) {
    // Makes the parent folders too, so callers can name a file deep inside a place that does not
    // exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // An ASSERT leaves only this function, not the test that called it, and works here because the
    // function returns void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup);
}

QString readText(const QString& path) {
    QFile file(path);
    // A missing file reads as empty text. Tests rely on this: a folder that is not there has an
    // empty version, and no starts file means no starts.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QByteArray quoted(const QString& path) {
    // Single quotes make the shell take spaces, stars and dollar signs as they are. The path
    // itself must not contain a single quote.
    return '\'' + QFile::encodeName(path) + '\'';
}

// How a fake new program behaves once started.
enum class Starts { removesMarker, keepsMarker };

// One install's folders: the installed program, the staged one, the updates
// folder's kept folder, record and log, and the record of every start.
struct Place {
    QString root;
    QString target;
    QString staged;
    UpdatePolicy::Paths paths;
    QString starts;  // one "start VERSION" line and one "arg …" line per argument, per start

    // A program folder whose bin/sonark records its start (and its environment
    // in env-VERSION) and, as told, removes the marker.
    void makeProgram(const QString& folder, const char* version, Starts starts) const {
        // The braces let one >> collect the start line and the argument lines, and appending keeps
        // earlier starts. Started as version new with the argument "a b", the script adds "start
        // new" and "arg a b"; the quoted "$@" keeps that argument in one piece.
        QByteArray text = "#!/bin/sh\n{ printf 'start %s\\n' " + QByteArray(version) +
                          "; for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done; } >>" + quoted(this->starts) +
                          "\n/bin/cat /proc/$$/environ >" + quoted(root + QStringLiteral("/env-") + QLatin1String(version)) +
                          "\n";
        // Removing the marker is how a program tells the helper that it is up. It comes last, so
        // once the marker is gone the start and its arguments are already on record.
        if (starts == Starts::removesMarker) text += "/bin/rm -f " + quoted(paths.pending) + "\n";
        writeText(folder + QStringLiteral("/bin/sonark"), text, true);
        // Holds the bare version and no real JSON, which is enough for versionAt to tell the
        // programs apart.
        writeText(folder + QStringLiteral("/manifest.json"), version);
    }

    QString versionAt(const QString& folder) const { return readText(folder + QStringLiteral("/manifest.json")); }
    QString kept() const { return paths.kept + QStringLiteral("/Sonark"); }

    // The versions started so far, once `count` starts have been recorded.
    QStringList started(int count) const {
        // A relaunched program runs on its own and may record its start after the helper has
        // ended, hence the polling. On a timeout the list is returned as it stands, so the
        // caller's comparison shows what did start.
        test::eventually([&] { return startedNow().size() >= count; }, std::chrono::seconds(10));
        return startedNow();
    }
    QStringList startedNow() const {
        QStringList versions;
        // "start " is six characters long, so "start new" becomes "new". The arg lines of the same
        // file are passed over.
        for (const QString& line : readText(starts).split(u'\n'))
            if (line.startsWith(QLatin1String("start "))) versions << line.mid(6);
        return versions;
    }
    // Collects the arguments of all starts in order, so it suits a test with a single start.
    QStringList arguments() const {
        QStringList out;
        for (const QString& line : readText(starts).split(u'\n'))
            if (line.startsWith(QLatin1String("arg "))) out << line.mid(4);
        return out;
    }
    // Hidden names left beside the installed program.
    QStringList leftovers() const {
        // Names with a leading dot are listed only when QDir::Hidden is asked for. The filter
        // takes .Sonark.new-… and .Sonark.old-… but not Sonark itself.
        return QDir(QFileInfo(target).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QRegularExpression(QStringLiteral("^\\.Sonark\\.")));
    }
};

// The processes whose executable is `program`.
QStringList processesRunning(const QString& program) {
    QStringList pids;
    // The exe link of a process names the file it was started from. For a shell script that is the
    // shell, so only a real binary can be found this way. A process that ends meanwhile gives an
    // empty target and does not match.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs))
        if (QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget() == program) pids << pid;
    return pids;
}

struct HelperRun {
    // Stays -1 unless the script ended by itself with an exit code.
    int code = -1;
    QStringList log;  // the messages, each line's stamp checked and dropped
};

class InstallHelperTest : public ::testing::Test {
protected:
    // Lays out one install: old in opt/Sonark, new in the updates cache, and a marker waiting to
    // be removed. The old program always removes the marker; newStarts decides whether the new one
    // does. Places of one test share the folder dir, so each needs its own name.
    Place makePlace(const QString& name, Starts newStarts) {
        Place p;
        p.root = dir.file(name);
        p.target = p.root + QStringLiteral("/opt/Sonark");
        p.staged = p.root + QStringLiteral("/cache/Updates/Checked/Sonark");
        // The order is that of the struct: the kept folder, the pending record, the helper's log.
        p.paths = {p.root + QStringLiteral("/cache/Updates/Previous"), p.root + QStringLiteral("/cache/Updates/pending.json"),
                   p.root + QStringLiteral("/cache/Updates/helper.log")};
        // Set before makeProgram, as are the paths above, because the starts file and the marker
        // are written into the text of each fake program.
        p.starts = p.root + QStringLiteral("/starts");
        p.makeProgram(p.target, "old", Starts::removesMarker);
        p.makeProgram(p.staged, "new", newStarts);
        writeText(p.paths.pending, "{}");
        return p;
    }

    static Job jobFor(const Place& p, bool relaunch, QStringList arguments = {}) {
        Job job;
        // The program to be replaced counts as already gone, so the script does not have to wait
        // for it to exit.
        job.pid = goneProcess();
        job.staged = p.staged;
        job.target = p.target;
        job.policy = p.paths;
        job.relaunch = relaunch;
        job.arguments = std::move(arguments);
        return job;
    }

    // Runs the script with its waits lowered and the given variables set,
    // in a plain environment.
    static HelperRun run(const Job& job, QList<std::pair<QString, QString>> variables = {}) {
        // The lowered waits go in front, so they are applied first and a test that passes the same
        // variable has the last word.
        variables.prepend({QStringLiteral("START_WAITS"), QStringLiteral("3")});
        variables.prepend({QStringLiteral("EXIT_WAITS"), QStringLiteral("3")});
        // The command line is the program followed by its arguments. Item 2 is the text of the
        // script, where the variables are replaced.
        QStringList line = UpdateHelper::commandLine(job);
        for (const auto& [name, value] : variables) {
            // Matches only an assignment at the start of a line. If the script no longer has the
            // variable, the expectation below fails, so a test cannot run unnoticed with the
            // normal waits or the real tool. The new value goes in without quotes and must be a
            // plain word to the shell.
            const QRegularExpression assignment(u'^' + name + QStringLiteral("=.*$"),
                                                QRegularExpression::MultilineOption);
            EXPECT_TRUE(assignment.match(line[2]).hasMatch()) << name.toStdString();
            line[2].replace(assignment, name + u'=' + value);
        }
        QProcess process;
        // Starts out empty, so nothing from the session that runs the tests reaches the script
        // except this PATH.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        // takeFirst removes the program from the list, and start takes the list by reference, so
        // what it sees there is the arguments alone.
        process.start(line.takeFirst(), line);
        EXPECT_TRUE(process.waitForFinished(60'000));
        HelperRun r;
        // A script ended by a signal has no exit code of its own, so it is reported as -1.
        r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ (.+)$"));
        // Each line must carry a UTC stamp; what follows the stamp is the message. A line without
        // one fails the test and adds an empty message.
        for (const QString& l : readText(job.policy.helperLog).split(u'\n', Qt::SkipEmptyParts)) {
            const auto m = stamped.match(l);
            EXPECT_TRUE(m.hasMatch()) << l.toStdString();
            r.log << m.captured(1);
        }
        return r;
    }

    // A stand-in for mv that fails when its source matches `pattern`.
    QString failingMove(const QString& pattern) {
        const QString path = dir.file(QStringLiteral("mv-") + QString::number(++tools));
        // With mv -T -- SOURCE DESTINATION, $3 is the source. The pattern is put into the case
        // unquoted, so * matches across slashes and | separates alternatives. Every other move is
        // handed to the real mv.
        writeText(path,
                  "#!/bin/sh\n# called as: mv -T -- SOURCE DESTINATION\ncase \"$3\" in " + pattern.toUtf8() +
                      ") exit 1 ;; esac\nexec /bin/mv \"$@\"\n",
                  true);
        return path;
    }

    test::TempDir dir;
    int tools = 0;
};

TEST_F(InstallHelperTest, PutsTheNewProgramInPlaceAndStartsIt) {
    const Place p = makePlace(QStringLiteral("ok"), Starts::removesMarker);
    // Chosen to break if the script ever splits or expands its arguments: a path with a space,
    // leading and doubled spaces, and a star that a shell would replace with file names.
    const QStringList arguments{QStringLiteral("-dataDir"), QStringLiteral("/data with spaces/Sonark"),
                                QStringLiteral("  two  spaces  "), QStringLiteral("*")};
    const HelperRun r = run(jobFor(p, true, arguments));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.log, (QStringList{QStringLiteral("install result=ok"), QStringLiteral("relaunch result=ok")}));
    EXPECT_EQ(p.versionAt(p.target), QStringLiteral("new"));
    EXPECT_EQ(p.versionAt(p.kept()), QStringLiteral("old"));
    EXPECT_FALSE(QFileInfo::exists(p.staged));
    EXPECT_TRUE(p.leftovers().isEmpty()) << p.leftovers().join(u' ').toStdString();
    EXPECT_EQ(p.started(1), QStringList{QStringLiteral("new")});
    // Needs no wait of its own: the relaunch counts as ok once the marker is gone, and the
    // arguments are written before that.
    EXPECT_EQ(p.arguments(), arguments);
}

TEST_F(InstallHelperTest, WithoutRelaunchKeepsTheOldCopyAndStartsNothing) {
    const Place p = makePlace(QStringLiteral("quiet"), Starts::removesMarker);
    writeText(p.kept() + QStringLiteral("/manifest.json"), "older");  // an earlier kept copy is replaced
    const HelperRun r = run(jobFor(p, false));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.log, QStringList{QStringLiteral("install result=ok")});
    EXPECT_EQ(p.versionAt(p.target), QStringLiteral("new"));
    EXPECT_EQ(p.versionAt(p.kept()), QStringLiteral("old"));
    EXPECT_TRUE(QFileInfo::exists(p.paths.pending));  // only the program removes the record
    EXPECT_TRUE(p.startedNow().isEmpty());
}

TEST_F(InstallHelperTest, ANewProgramThatNeverStartsIsReplacedByTheKeptOne) {
    // This program records its start and ends at once with the marker still there. So there is
    // neither a removed marker nor a running process to show that it came up.
    const Place p = makePlace(QStringLiteral("nolaunch"), Starts::keepsMarker);
    const HelperRun r = run(jobFor(p, true, {QStringLiteral("a b")}));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.log, (QStringList{QStringLiteral("install result=ok"), QStringLiteral("relaunch fail=noLaunch"),
                                  QStringLiteral("relaunch result=restored")}));
    EXPECT_EQ(p.versionAt(p.target), QStringLiteral("old"));
    // The kept copy was moved back into place, not copied, so the kept folder no longer has it.
    EXPECT_FALSE(QFileInfo::exists(p.kept()));
    EXPECT_TRUE(p.leftovers().isEmpty()) << p.leftovers().join(u' ').toStdString();
    EXPECT_EQ(p.started(2), (QStringList{QStringLiteral("new"), QStringLiteral("old")}));
}

TEST_F(InstallHelperTest, AProgramThatRunsWithoutRemovingTheMarkerIsSlow) {
    const Place p = makePlace(QStringLiteral("slow"), Starts::keepsMarker);
    // A program that runs on without removing the record: sleep under the
    // program's name, so its process's executable is the new bin/sonark.
    QFile::remove(p.staged + QStringLiteral("/bin/sonark"));
    // QFile::copy does not overwrite, so the fake script has to be removed first. The copy takes
    // over the permissions of sleep and can therefore be run.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), p.staged + QStringLiteral("/bin/sonark")));
    // The argument makes sleep run for 30 seconds, so it is still there when the helper gives up
    // waiting.
    const HelperRun r = run(jobFor(p, true, {QStringLiteral("30")}));
    // Looked up under the target, because the new program has been moved there by now. The
    // processes are killed before the checks, so a failed check leaves none behind.
    const QStringList sleepers = processesRunning(p.target + QStringLiteral("/bin/sonark"));
    for (const QString& pid : sleepers) ::kill(pid.toInt(), SIGKILL);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.log, (QStringList{QStringLiteral("install result=ok"), QStringLiteral("relaunch result=slow")}));
    EXPECT_EQ(sleepers.size(), 1);  // left running
    EXPECT_EQ(p.versionAt(p.target), QStringLiteral("new"));
    EXPECT_EQ(p.versionAt(p.kept()), QStringLiteral("old"));
}

TEST_F(InstallHelperTest, ANewProgramThatCannotBeStartedIsReplacedByTheKeptOne) {
    const Place p = makePlace(QStringLiteral("openfail"), Starts::removesMarker);
    // Without the execute permission the start itself fails. That adds "open=fail" to the log,
    // which a program that starts and then ends does not cause.
    QFile::setPermissions(p.staged + QStringLiteral("/bin/sonark"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const HelperRun r = run(jobFor(p, true));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.log, (QStringList{QStringLiteral("install result=ok"), QStringLiteral("relaunch open=fail"),
                                  QStringLiteral("relaunch fail=noLaunch"), QStringLiteral("relaunch result=restored")}));
    EXPECT_EQ(p.versionAt(p.target), QStringLiteral("old"));
    // The new program never ran, so the old one is the only start on record.
    EXPECT_EQ(p.started(1), QStringList{QStringLiteral("old")});
}

TEST_F(InstallHelperTest, WithoutAKeptCopyNothingIsRestored) {
    Place p = makePlace(QStringLiteral("keptno"), Starts::keepsMarker);
    // The kept folder cannot be made: a file stands where its parent should be.
    writeText(p.root + QStringLiteral("/blocked"), "file");
    // Changed after makePlace, which is possible because the fake programs do not have this path
    // in their text.
    p.paths.kept = p.root + QStringLiteral("/blocked/Previous");
    const HelperRun r = run(jobFor(p, true));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.log, (QStringList{QStringLiteral("install result=ok"), QStringLiteral("install kept=no"),
                                  QStringLiteral("relaunch fail=noLaunch")}));
    EXPECT_EQ(p.versionAt(p.target), QStringLiteral("new"));
    // With no copy to go back to, the new program stays in place and is the one started the second
    // time.
    EXPECT_EQ(p.started(2), (QStringList{QStringLiteral("new"), QStringLiteral("new")}));
    // The old copy is never deleted: it stays beside the program under its hidden name.
    ASSERT_EQ(p.leftovers().size(), 1);
    EXPECT_EQ(p.versionAt(QFileInfo(p.target).path() + u'/' + p.leftovers().first()), QStringLiteral("old"));
}

TEST_F(InstallHelperTest, AProgramThatDoesNotExitChangesNothing) {
    const Place p = makePlace(QStringLiteral("running"), Starts::removesMarker);
    Job job = jobFor(p, true);
    // The test's own process is certain to be alive while the script runs, so the wait for it to
    // exit runs out.
    job.pid = static_cast<qint32>(::getpid());
    const HelperRun r = run(job);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.log, QStringList{QStringLiteral("install fail=stillRunning")});
    EXPECT_EQ(p.versionAt(p.target), QStringLiteral("old"));
    EXPECT_EQ(p.versionAt(p.staged), QStringLiteral("new"));
    // The script gives up before it touches any folder, so not even the kept folder is made.
    EXPECT_FALSE(QFileInfo::exists(p.paths.kept));
    EXPECT_TRUE(p.startedNow().isEmpty());
}

TEST_F(InstallHelperTest, FailedStepsLeaveTheOldProgramInPlace) {
    // An install copies the staged program to a hidden new name, moves the installed one to a
    // hidden old name, then moves the new one into place. Each case fails one of these steps. The
    // last also fails moving the old program back: its first move passes, since the source is
    // still opt/Sonark, but both moves from hidden names fail.
    const struct {
        const char* what;
        QString variable;
        QString pattern;  // for a failing mv; empty: the variable becomes /bin/false
        QStringList log;
        // False only where the old program could not be moved back either.
        bool oldInPlace;
    } cases[] = {
        {"copy", QStringLiteral("CP"), {}, {QStringLiteral("install fail=copy")}, true},
        {"moveOld", QStringLiteral("MV"), QStringLiteral("*/opt/Sonark"), {QStringLiteral("install fail=moveOld")}, true},
        {"moveNew", QStringLiteral("MV"), QStringLiteral("*/.Sonark.new-*"), {QStringLiteral("install fail=moveNew")},
         true},
        {"putBack", QStringLiteral("MV"), QStringLiteral("*/.Sonark.new-*|*/.Sonark.old-*"),
         {QStringLiteral("install fail=putBack"), QStringLiteral("install fail=moveNew")}, false},
    };
    for (const auto& c : cases) {
        for (const bool relaunch : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (relaunch ? " with relaunch" : " without"));
            // The 1 or 0 at the end keeps the two runs of a case in separate folders, such as
            // copy1 and copy0.
            const Place p = makePlace(QLatin1String(c.what) + (relaunch ? u'1' : u'0'), Starts::removesMarker);
            const QString tool = c.pattern.isEmpty() ? QStringLiteral("/bin/false") : failingMove(c.pattern);
            const HelperRun r = run(jobFor(p, relaunch), {{c.variable, tool}});
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.log, c.log);
            // The staged program is copied, not moved, at first, so it is still whole after any of
            // these failures.
            EXPECT_EQ(p.versionAt(p.staged), QStringLiteral("new"));
            EXPECT_FALSE(QFileInfo::exists(p.paths.kept));
            if (c.oldInPlace) {
                EXPECT_EQ(p.versionAt(p.target), QStringLiteral("old"));
                EXPECT_TRUE(p.leftovers().isEmpty()) << p.leftovers().join(u' ').toStdString();
                // Even a failed install starts the old program again when a relaunch was asked
                // for. Without one, started(0) returns at once with an empty list.
                EXPECT_EQ(p.started(relaunch ? 1 : 0), relaunch ? QStringList{QStringLiteral("old")} : QStringList{});
            } else {
                // Neither could move: the old program waits under its hidden name.
                EXPECT_FALSE(QFileInfo::exists(p.target));
                ASSERT_EQ(p.leftovers().size(), 1);
                EXPECT_TRUE(p.leftovers().first().startsWith(QLatin1String(".Sonark.old-")));
                // No program is left at the target, so nothing is started even when a relaunch was
                // asked for.
                EXPECT_TRUE(p.startedNow().isEmpty());
            }
        }
    }
}

}  // namespace
}  // namespace sonark
