// `sonark-tool update verify PACKAGE FEED.json`: checks a downloaded package
// against a version-feed document with this build's update policy, as the
// updater does before it installs anything, and stages it.
// `sonark-tool update location [FOLDER]`: whether the running program (or the
// program folder FOLDER) could replace itself where it lies.
// `sonark-tool update check [--json]`: one check of this build's version feed,
// as the menu's check does.
// `sonark-tool update fetch`: a check, then the available release fetched,
// verified and staged as the update sheet's Update and Restart does, without
// installing it. `sonark-tool update status`: what the updater left on disk.

#include "foundation/BuildIdentity.h"
#include "foundation/SettingsStore.h"
#include "model/updater/UpdateInstaller.h"
#include "model/updater/Updates.h"
#include "platform/StopSignals.h"
#include "tool/Host.h"
#include "tool/HostProgress.h"
#include "tool/ToolCommand.h"
#include "updater/UpdateLocation.h"
#include "updater/UpdatePolicy.h"
#include "updater/UpdateVerifier.h"

#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace sonark::tool {
namespace {

// The caller picks the stream: standard output when help was asked for, standard error after a
// usage mistake.
void printUpdateHelp(QTextStream& to) {
    to << "usage: sonark-tool update verify PACKAGE FEED.json\n"
          "       sonark-tool update location [FOLDER]\n"
          "       sonark-tool update check [--json]\n"
          "       sonark-tool update fetch\n"
          "       sonark-tool update status\n\n"
          "verify: checks PACKAGE (a downloaded Sonark-linux-x86_64.tar.xz) against the\n"
          "version feed document FEED.json with this build's update policy: size, SHA-256\n"
          "and signature, each archive member, then the program's identity, build, version\n"
          "and signed manifest. Prints \"ok\" and the staged folder (exit 0), or\n"
          "\"fail WORD: message\" (exit 4).\n\n"
          "location: the facts of the running program's folder (or of the program folder\n"
          "FOLDER) and the problem that keeps it from replacing itself there, against this\n"
          "build's install folders: translocated, readOnly, notApplications, notWritable,\n"
          "or none. A program without a folder of its own (bin/ with manifest.json beside\n"
          "it) prints \"bundle: none\" and notApplications.\n\n"
          "check: one check of this build's version feed (https://<site>/linux/version.json),\n"
          "as the menu's check does. Prints the outcome (newer, same, older,\n"
          "needsNewerSystem, malformed, unavailable, offline), then the version, build,\n"
          "url, size, sha256 and minimum of the last valid feed document; --json prints\n"
          "one object. Exit 0 when the feed was read, 4 when it was not.\n\n"
          "fetch: a check of the feed, then the newer release it names downloaded into the\n"
          "updater's \"Download\" folder, verified and staged as the program does before it\n"
          "installs (nothing is installed). Progress on standard error. Prints \"staged\n"
          "FOLDER\" (exit 0), or \"fail WORD: message\" (exit 4); without a newer release it\n"
          "says so (exit 4). Ctrl-C stops it (exit 130) and leaves nothing behind.\n\n"
          "status: the pending-update record, the install helper's last failure word,\n"
          "the staged folder and the location problem, one \"key: value\" line each\n"
          "(\"none\" when there is nothing).\n";
}

// Reports the facts first and then the problem drawn from them. Finding a problem is a valid
// answer, so the exit code is done either way.
int location(const QStringList& args, QTextStream& out) {
    const QStringList& installFolders = UpdatePolicy::current().installFolders;
    // Without an argument the running program's folder is used, which may be absent. A given
    // FOLDER is only made absolute here; this step does not test whether it exists.
    const std::optional<QString> bundle =
        args.isEmpty() ? UpdateLocation::runningBundle() : QFileInfo(args.first()).absoluteFilePath();
    if (!bundle) {
        out << "bundle: none\n";
        out << "problem: " << UpdateLocation::toText(UpdateLocation::Problem::notApplications) << "\n";
        return Host::done;
    }
    const UpdateLocation::Facts facts = UpdateLocation::facts(*bundle);
    const auto yesNo = [](bool b) { return b ? "yes" : "no"; };
    out << "bundlePath: " << facts.bundlePath << "\n";
    out << "parentPath: " << facts.parentPath << "\n";
    out << "translocated: " << yesNo(facts.translocated) << "\n";
    out << "readOnlyVolume: " << yesNo(facts.readOnlyVolume) << "\n";
    out << "parentWritable: " << yesNo(facts.parentWritable) << "\n";
    out << "bundleWritable: " << yesNo(facts.bundleWritable) << "\n";
    const std::optional<UpdateLocation::Problem> problem = UpdateLocation::problem(facts, installFolders);
    out << "problem: " << (problem ? UpdateLocation::toText(*problem) : QStringLiteral("none")) << "\n";
    return Host::done;
}

// Runs one check to its end and prints the outcome word, followed by the feed document when there
// is one. The exit code follows the outcome and not the presence of a document, because latest can
// still hold an earlier valid one after a failed check.
int check(bool json, QTextStream& out) {
    auto scheduler = std::make_shared<TimerScheduler>();
    // The settings of this data folder, as the program keeps them.
    std::shared_ptr<SettingsStore> settings(&SettingsStore::shared(), [](SettingsStore*) {});
    Updates updates(Updates::thisBuild(settings, scheduler));
    // The clock's milliseconds are passed as seconds with a fraction, so 1500 ms becomes 1.5.
    QCoro::Task<Updates::Outcome> checking = updates.check(QDateTime::currentMSecsSinceEpoch() / 1000.0,
                                                           QStringLiteral("menu"));
    // Spins an event loop until the task ends, which lets timers and network replies be handled
    // meanwhile.
    const Updates::Outcome outcome = QCoro::waitFor(std::move(checking));
    const std::optional<Latest>& latest = updates.latest();
    const QString word = updates::toText(outcome);
    if (json) {
        QJsonObject o{{QStringLiteral("outcome"), word}, {QStringLiteral("current"), updates.current()}};
        if (latest) {
            o.insert(QStringLiteral("version"), latest->version);
            o.insert(QStringLiteral("build"), latest->build);
            o.insert(QStringLiteral("url"), latest->url);
            o.insert(QStringLiteral("size"), latest->size);
            o.insert(QStringLiteral("sha256"), latest->sha256);
            // The key is left out when the feed names no minimum, whereas the text form prints
            // none.
            if (latest->minimumSystemVersion) o.insert(QStringLiteral("minimum"), *latest->minimumSystemVersion);
        }
        out << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n";
    } else {
        out << word << "\n";
        if (latest) {
            out << "version: " << latest->version << "\n";
            out << "build: " << latest->build << "\n";
            out << "url: " << latest->url << "\n";
            out << "size: " << latest->size << "\n";
            out << "sha256: " << latest->sha256 << "\n";
            out << "minimum: " << latest->minimumSystemVersion.value_or(QStringLiteral("none")) << "\n";
        }
    }
    // Without a default label, a compiler that warns about unhandled enum values can point out a
    // newly added outcome. The return after the switch covers a value outside the list.
    switch (outcome) {
    case Updates::Outcome::newer:
    case Updates::Outcome::same:
    case Updates::Outcome::older:
    case Updates::Outcome::needsNewerSystem: return Host::done;
    case Updates::Outcome::malformed:
    case Updates::Outcome::unavailable:
    case Updates::Outcome::offline: return Host::failed;
    }
    return Host::failed;
}

// SIGINT and SIGTERM read on the main loop while an update is fetched: the
// first stops the fetch, which then cleans up after itself.
class FetchStopSignals {
public:
    // The stop source is taken by value, but copies share one stop state, so a request made here
    // reaches the tokens drawn from the caller's source.
    explicit FetchStopSignals(std::stop_source stop) : stop_(std::move(stop)) {
        const sigset_t set = stopSignals();
        // A signalfd receives only signals that are blocked; unblocked ones would still take their
        // normal action and end the process. The mask belongs to the calling thread and is
        // inherited by threads it starts later, so this object has to be made before anything that
        // may start one.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
        if (fd_ < 0) return;
        // The notifier needs a running event loop, which fetch provides while it waits for its
        // tasks.
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            signalfd_siginfo info{};
            // Drains everything that is queued. The descriptor is non-blocking, so the read that
            // finds nothing returns -1 and ends the loop instead of hanging the main thread. Only
            // the first signal number is kept: SIGINT followed by SIGTERM still reports SIGINT.
            while (::read(fd_, &info, sizeof info) == ssize_t(sizeof info))
                if (signal_ == 0) signal_ = int(info.ssi_signo);
            stop_.request_stop();
        });
    }
    ~FetchStopSignals() {
        // The notifier goes before the descriptor is closed, so the event loop never watches a
        // closed or reused number.
        notifier_.reset();
        if (fd_ >= 0) ::close(fd_);
    }
    // Not copyable, because the object owns the descriptor and the notifier's handler holds its
    // this pointer.
    FetchStopSignals(const FetchStopSignals&) = delete;
    FetchStopSignals& operator=(const FetchStopSignals&) = delete;

    int signal() const { return signal_; }

private:
    std::stop_source stop_;
    int fd_ = -1;
    // 0 until a signal has been read, which is why callers can test it as a condition.
    int signal_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Decimal units. Below one million bytes the size is rounded up to whole KB, so 1 byte shows as 1
// KB and 0 as 0 KB; from there on it has one decimal, so 1,500,000 shows as 1.5 MB.
QString sizeText(qint64 bytes) {
    if (bytes < 1000000) return QString::number((bytes + 999) / 1000) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

// Checks the feed, then downloads, verifies and stages the release it offers, with progress on
// standard error and the result on standard output. The check and the fetch both run under
// waitFor, whose event loop also delivers the stop signals and the installer's progress.
int fetch(QTextStream& out, QTextStream& err) {
    std::stop_source stop;
    // Comes before the updater objects, so that threads started on their behalf inherit the
    // blocked signals.
    FetchStopSignals stopping(stop);
    auto scheduler = std::make_shared<TimerScheduler>();
    // The empty deleter lets the shared settings object be passed as a shared_ptr without being
    // owned by it; the default deleter would delete an object that belongs to the whole process.
    std::shared_ptr<SettingsStore> settings(&SettingsStore::shared(), [](SettingsStore*) {});
    Updates updates(Updates::thisBuild(settings, scheduler));
    // Holds a pointer to updates, so it is declared after it and destroyed before it.
    UpdateInstaller installer(UpdateInstaller::thisBuild(&updates, settings, scheduler));
    // This run fetches only what it was asked to, never in the background.
    updates.onNewer = {};

    QCoro::Task<Updates::Outcome> checking =
        updates.check(QDateTime::currentMSecsSinceEpoch() / 1000.0, QStringLiteral("menu"));
    const Updates::Outcome outcome = QCoro::waitFor(std::move(checking));
    // The check is given no stop token, so a signal that arrived during it is answered here. The
    // code follows the shell's habit of 128 plus the signal: SIGINT (2) gives 130, SIGTERM (15)
    // gives 143.
    if (stopping.signal()) return 128 + stopping.signal();
    // The outcome word is used only for the message; whether there is something to fetch is
    // decided by the release itself.
    const std::optional<Latest> release = updates.available();
    if (!release) {
        err << "sonark-tool update: no newer release to fetch (" << updates::toText(outcome) << ")\n";
        return Host::failed;
    }

    const bool terminal = isatty(STDERR_FILENO) == 1;
    struct winsize size {};
    // The width stays 0 when standard error is not a terminal or its size cannot be read.
    const int width = terminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
    ProgressPacer pacer(terminal, width);
    QElapsedTimer clock;
    clock.start();
    const QString version = release->version;
    // The handler captures locals by reference and does its work while the fetch below is being
    // waited for. It must be connected before the fetch starts, or the first phases would go
    // unreported.
    QObject::connect(&installer, &UpdateInstaller::changed, [&](UpdateInstallerField field) {
        if (field != UpdateInstallerField::phase) return;
        const install::Phase& phase = installer.phase();
        QString text;
        // Set when the phase itself is new, as opposed to a further byte count of the same
        // download; the pacer receives it with the text and the elapsed seconds.
        bool news = false;
        if (const auto* d = std::get_if<install::Downloading>(&phase)) {
            text = QStringLiteral("update: downloading ") + version + QStringLiteral(" · ") + sizeText(d->received);
            // A total of 0 or less is left out, so the line reads 1.5 MB alone and not 1.5 MB of
            // 12.0 MB.
            if (d->total > 0) text += QStringLiteral(" of ") + sizeText(d->total);
        } else if (std::holds_alternative<install::Verifying>(phase)) {
            text = QStringLiteral("update: checking ") + version;
            news = true;
        } else {
            return;
        }
        err << pacer.show(text, double(clock.elapsed()) / 1000.0, news);
        // QTextStream buffers its output, so without the flush the progress would show up late.
        err.flush();
    });
    QCoro::Task<bool> fetching = installer.fetch(*release, stop.get_token());
    const bool staged = QCoro::waitFor(std::move(fetching));
    // Clears the progress before any result or message is written.
    err << pacer.clear();
    err.flush();
    if (stopping.signal()) {
        err << "sonark-tool update: stopped; nothing was kept\n";
        return 128 + stopping.signal();
    }
    // The folder is dereferenced next, so success needs both the task's true and a staged folder.
    if (staged && installer.staged()) {
        out << "staged " << *installer.staged() << "\n";
        return Host::done;
    }
    const install::Phase& phase = installer.phase();
    const auto* failed = std::get_if<install::Failed>(&phase);
    // When the fetch ended without a Failed phase there is no recorded reason, and the download
    // failure stands in for it.
    const UpdateVerifier::Failure failure = failed ? failed->failure : UpdateVerifier::Failure::download;
    out << "fail " << UpdateVerifier::toText(failure) << ": "
        << UpdateVerifier::message(failure, UpdateSite::current().host) << "\n";
    return Host::failed;
}

// Reads the updater's files directly and builds neither Updates nor UpdateInstaller, so asking for
// the status starts no check or fetch.
int status(QTextStream& out) {
    const UpdatePolicy& policy = UpdatePolicy::current();
    const UpdatePolicy::Paths paths = policy.paths();
    QFile record(paths.pending);
    std::optional<install::Pending> pending;
    // At most 64 KiB is read. The record stays empty both when the file cannot be opened and when
    // its content cannot be decoded.
    if (record.open(QIODevice::ReadOnly)) pending = install::Pending::decode(record.read(64 * 1024));
    if (pending) {
        out << "pending: from " << pending->from << " to " << pending->to << " version " << pending->version
            << " relaunch " << (pending->relaunch ? "yes" : "no") << " at "
            << QDateTime::fromMSecsSinceEpoch(qint64(pending->at * 1000), Qt::UTC).toString(Qt::ISODate)
            << "\n";
    } else {
        // Tells those cases apart: a file that exists but gave no record is unreadable, and a
        // missing one is none.
        out << "pending: " << (record.exists() ? "unreadable" : "none") << "\n";
    }
    out << "helper: " << install::lastHelperFailure(paths.helperLog).value_or(QStringLiteral("none")) << "\n";
    const QString staged = UpdateVerifier::checkedFolder(policy) + u'/' + QLatin1String(UpdateVerifier::stagedName);
    const QFileInfo stagedInfo(staged);
    // isDir follows symbolic links, so a link to a folder has to be ruled out separately; it
    // prints as none.
    out << "staged: " << (stagedInfo.isDir() && !stagedInfo.isSymLink() ? staged : QStringLiteral("none")) << "\n";
    const std::optional<QString> bundle = UpdateLocation::runningBundle();
    // A program without a folder of its own gets the same problem word that location prints for
    // it.
    const std::optional<UpdateLocation::Problem> problem =
        bundle ? UpdateLocation::problem(UpdateLocation::facts(*bundle), policy.installFolders)
               : std::optional<UpdateLocation::Problem>(UpdateLocation::Problem::notApplications);
    out << "problem: " << (problem ? UpdateLocation::toText(*problem) : QStringLiteral("none")) << "\n";
    return Host::done;
}

// Picks the subcommand from the whole argument list, so surplus arguments are refused: check
// --json extra matches no case and ends at the usage text. What remains after the cases is verify
// with its two files. A feed that cannot be read or parsed counts as bad use, while a package that
// does not pass counts as failed.
int update(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty() && (args.first() == u"--help" || args.first() == u"-h" || args.first() == u"help")) {
        printUpdateHelp(out);
        return Host::done;
    }
    // The size limit allows one optional folder; mid(1) drops the subcommand word and is empty
    // when no folder was given.
    if (!args.isEmpty() && args.first() == u"location" && args.size() <= 2) return location(args.mid(1), out);
    if (args == QStringList{QStringLiteral("check")}) return check(false, out);
    if (args == QStringList{QStringLiteral("check"), QStringLiteral("--json")}) return check(true, out);
    if (args == QStringList{QStringLiteral("fetch")}) return fetch(out, err);
    if (args == QStringList{QStringLiteral("status")}) return status(out);
    if (args.size() != 3 || args.first() != u"verify") {
        printUpdateHelp(err);
        return Host::badUse;
    }
    QFile feedFile(args[2]);
    if (!feedFile.open(QIODevice::ReadOnly)) {
        err << "sonark-tool update: cannot read " << args[2] << "\n";
        return Host::badUse;
    }
    // Reads at most 1 MiB of the document and parses it against the package URLs of this build's
    // policy.
    const auto latest = Latest::parse(feedFile.read(1024 * 1024), UpdatePolicy::current().packageURLs);
    if (!latest) {
        err << "sonark-tool update: " << args[2] << " is not a valid version feed document for this site\n";
        return Host::badUse;
    }
    const UpdatePolicy& policy = UpdatePolicy::current();
    // The running build number goes in along with the feed's data and the policy. The failure is
    // dereferenced only after ok() has returned false.
    const auto result = UpdateVerifier::verifyAndStage(args[1], *latest, BuildIdentity::buildNumber().toLongLong(), policy);
    if (result.ok()) {
        out << "ok " << result.staged << "\n";
        return Host::done;
    }
    const QString site = UpdateSite::current().host;
    out << "fail " << UpdateVerifier::toText(*result.failure) << ": " << UpdateVerifier::message(*result.failure, site)
        << "\n";
    return Host::failed;
}

const ToolCommand::Register registered{{QStringLiteral("update"),
                                        QStringLiteral("update verify PACKAGE FEED.json | update location [FOLDER] | update check [--json] | "
                                                       "update fetch | update status"),
                                        QStringLiteral("check a downloaded package and stage it; "
                                                       "whether the program may update where it lies; "
                                                       "check the version feed; fetch and stage the newer "
                                                       "release; what the updater left on disk"),
                                        update, true}};

}  // namespace
}  // namespace sonark::tool
