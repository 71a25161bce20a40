/*
 * Carries an update through a chain of phases: a coroutine downloads the package and has it
 * verified and staged, the quit path writes a record and starts a helper process, and the next
 * start reads that record and reports what came of it. The steps share `phase`, `target` and
 * `staged` and check them before acting, so a late progress report or quit finds the wrong phase
 * and does nothing. Coroutines test their QPointer after a wait, because the installer may be gone
 * by then. The launch report empties the working folders, so it has to finish before a fetch
 * begins.
 */
#include "model/updater/UpdateInstaller.h"

#include "foundation/Journal.h"
#include "foundation/OwnFolder.h"
#include "foundation/concurrency/MainCalls.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/diagnostics/Analytics.h"
#include "model/updater/SiteTransport.h"
#include "model/updater/Updates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark {

namespace install {
namespace {

// A record or log is small; anything larger is not one of ours.
constexpr qint64 pendingCap = 64 * 1024;
// A log above this size is not read at all, and launchOutcome then gives "unknown" as the reason.
constexpr qint64 helperLogCap = 4 * 1024 * 1024;

// cleanPath folds doubled slashes and "..", but works on the text alone: it neither touches the
// disk nor resolves links.
QString installerJoin(const QString& folder, const QString& name) { return QDir::cleanPath(folder + u'/' + name); }

QString downloadFolder(const UpdatePolicy& policy) { return installerJoin(policy.folder, QStringLiteral("Download")); }

// The names a download leaves in "Download": the package and its partial file.
bool isDownloadName(const QByteArray& name) {
    // These prefixes have to stay in step with installerPackageName and with the names the
    // constructor's default downloader claims the same folder by.
    return name.startsWith("Sonark-linux-") || name.startsWith(".Sonark-linux-");
}

// The names a verification leaves in "Checked".
bool isCheckedEntry(const QByteArray& name) { return name == UpdateVerifier::stagedName || name.startsWith("unpack-"); }

// A small regular file, read without following a link; none when it is
// missing, not a plain file, larger than `cap` or unreadable.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 cap) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link. The type and size
    // are then asked of the open descriptor, so they describe the very file that is read, even if
    // the path is replaced meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::optional<QByteArray> out;
    // The cap is inclusive: with 64 KiB, a file of 65536 bytes is read and one of 65537 is
    // refused. An empty file gives empty bytes, not none, and leaves the refusal to the caller's
    // parser.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= cap) {
        QByteArray data(qsizetype(status.st_size), Qt::Uninitialized);
        qsizetype have = 0;
        bool ok = true;
        while (have < data.size()) {
            const ssize_t got = ::read(fd, data.data() + have, size_t(data.size() - have));
            if (got < 0 && errno == EINTR) continue;
            // Zero here means the file became shorter after fstat. Half a record is worse than
            // none, so the bytes read so far are dropped.
            if (got <= 0) {
                ok = false;
                break;
            }
            have += got;
        }
        if (ok) out = data;
    }
    ::close(fd);
    return out;
}

// Empties the folder at `path` when something is there; a link in its place
// is removed as a link and the folder made again.
void emptyOwnFolder(const QString& path, const OwnFolder::Names& names) {
    // lstat instead of stat, so that a link counts as something there even when its target is
    // missing. The early return keeps a clean-up from making a folder that never existed.
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return;  // nothing to clean
    const OwnFolder folder = OwnFolder::claim(path, names);
    if (!folder.isOurs()) return;
    for (const OwnFolder::Entry& entry : folder.entries()) folder.remove(entry.name);
}

// JSON has a single number type, so build numbers arrive as doubles. The bounds lie just inside
// 2^53 (about 9.007e15), where a double still holds each whole number exactly: 42.0 gives 42,
// while 42.5 and 1e16 give none.
std::optional<qint64> wholeNumberOf(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    if (d != std::floor(d) || d < -9.0e15 || d > 9.0e15) return std::nullopt;
    return qint64(d);
}

}  // namespace

// Looks the name up by the variant's index, so the table must keep the order of the alternatives
// in Phase. A phase added to the variant needs its name at the same position, or the later ones
// are misnamed and the last reads past the table.
QString phaseName(const Phase& phase) {
    static const char* const names[] = {"idle",  "offer",          "downloading", "verifying", "ready",
                                        "waitingForWork", "installing", "failed",      "refused"};
    return QString::fromLatin1(names[phase.index()]);
}

// The keys here and in decode have to agree: a record written by one build is read by another,
// namely the newly installed one, so renaming a key makes that first start find no valid record.
QByteArray Pending::encode() const {
    return QJsonDocument(QJsonObject{{QStringLiteral("from"), from},
                                     {QStringLiteral("to"), to},
                                     {QStringLiteral("version"), version},
                                     {QStringLiteral("relaunch"), relaunch},
                                     {QStringLiteral("at"), at}})
        .toJson(QJsonDocument::Compact);
}

// Strict on purpose of the caller: launchOutcome treats a record that fails here as no record, so
// one missing or mistyped key means no report, rather than a report with made-up defaults. Extra
// keys are ignored.
std::optional<Pending> Pending::decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject o = document.object();
    const auto from = wholeNumberOf(o.value(QStringLiteral("from")));
    const auto to = wholeNumberOf(o.value(QStringLiteral("to")));
    const QJsonValue version = o.value(QStringLiteral("version"));
    const QJsonValue relaunch = o.value(QStringLiteral("relaunch"));
    const QJsonValue at = o.value(QStringLiteral("at"));
    if (!from || !to || !version.isString() || !relaunch.isBool() || !at.isDouble()) return std::nullopt;
    return Pending{*from, *to, version.toString(), relaunch.toBool(), at.toDouble()};
}

// Walks the log from its end, so later failures win over earlier ones. With "fail=space" on one
// line and "fail=copy2, stopped" on a later one the answer is "copy2".
std::optional<QString> lastHelperFailure(const QString& log) {
    const auto bytes = readSmallFile(log, helperLogCap);
    if (!bytes) return std::nullopt;
    const QString text = QString::fromUtf8(*bytes);
    const QStringList lines = text.split(u'\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const qsizetype at = line->indexOf(QLatin1String("fail="));
        if (at < 0) continue;
        QString word;
        // Starts behind the five characters of "fail=" and stops at the first character that is
        // not part of a word, so punctuation or further fields on the line stay out of the result.
        for (qsizetype i = at + 5; i < line->size(); ++i) {
            const QChar c = line->at(i);
            // Letters and digits of the plain alphabet: the helper's words.
            if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) break;
            word += c;
        }
        // The last "fail=" line decides even when no word follows it; earlier lines are not
        // consulted then.
        if (word.isEmpty()) return std::nullopt;
        return word;
    }
    return std::nullopt;
}

// The bytes go to a temporary file that takes the final name only once complete, so a reader of
// `path` sees the old record or the whole new one, never a part. The folder must already exist;
// willTerminate makes it first.
bool writePending(const QString& path, const Pending& pending) {
    const QByteArray data = pending.encode();
    const QFileInfo info(path);
    // The temporary file is a hidden sibling such as ".pending.json-" plus six characters filled
    // in by mkostemp. It has to lie in the same folder, because rename cannot cross file systems.
    QByteArray pattern =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral("-XXXXXX"));
    // mkostemp makes the file 0600: the record is nobody else's business.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    qsizetype done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        // An interrupted write is repeated, and a short one continues from `done`. Anything else
        // that makes no progress ends the loop as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += n;
    }
    // Flushed before the rename, so that the final name is not given to contents that have yet to
    // reach the disk.
    ok = ok && ::fsync(fd) == 0;
    // close stands left of && so that it runs even after an earlier failure; the other way round
    // the descriptor would leak.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(pattern.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) ::unlink(pattern.constData());
    return ok;
}

// Removes both the packages and the staged copies, so it must not run while a fetch is under way
// or a staged copy is still wanted.
void cleanWorkingFolders(const UpdatePolicy& policy) {
    emptyOwnFolder(downloadFolder(policy), isDownloadName);
    emptyOwnFolder(UpdateVerifier::checkedFolder(policy), isCheckedEntry);
}

// Compares the record's `to` with the build now running. With a record from 41 to 42, a start of
// build 42 is "updated" and a start of 41 is "kept". Without a valid record the kind stays none,
// but the folders are still cleaned.
LaunchOutcome launchOutcome(const UpdatePolicy& policy, qint64 current, const QString& name) {
    const UpdatePolicy::Paths paths = policy.paths();
    LaunchOutcome outcome;
    const auto bytes = readSmallFile(paths.pending, pendingCap);
    const auto pending = bytes ? Pending::decode(*bytes) : std::nullopt;
    // The record is unlinked once it has been decoded, so the outcome is reported at one start and
    // not again at the next.
    if (pending) {
        ::unlink(QFile::encodeName(paths.pending).constData());
        outcome.from = pending->from;
        outcome.to = pending->to;
        if (pending->to == current) {
            outcome.kind = LaunchOutcome::Kind::updated;
            outcome.version = pending->version;
            // Without a known program folder name the kept copy is looked for under the verifier's
            // staged name. The old program goes only in this branch, when the new build is known
            // to run.
            const QString keptName = name.isEmpty() ? QString::fromLatin1(UpdateVerifier::stagedName) : name;
            UpdateVerifier::removeApp(installerJoin(paths.kept, keptName));
        } else {
            outcome.kind = LaunchOutcome::Kind::kept;
            outcome.why = lastHelperFailure(paths.helperLog).value_or(QStringLiteral("unknown"));
        }
    }
    // A copy checked in an earlier run is never installed later: it is
    // fetched and checked again.
    cleanWorkingFolders(policy);
    return outcome;
}

}  // namespace install

namespace {

using install::Phase;

// Whether the phase is one of the cases T.
template <class... T>
bool installerPhaseIn(const Phase& phase) {
    // A fold over the types: installerPhaseIn<Idle, Failed>(phase) is true when the variant holds
    // either of them.
    return (std::holds_alternative<T>(phase) || ...);
}

// Build 42 gives "Sonark-linux-42.tar.xz". The prefix is what lets the clean-up recognise the file
// as the installer's own.
QString installerPackageName(qint64 build) { return QStringLiteral("Sonark-linux-%1.tar.xz").arg(build); }

}  // namespace

// MARK: the tasks (free functions: GCC 12 mishandles coroutine lambdas)

// The work's answer, or none when it failed or its future was given up
// without one (a cancelled future has no result to read).
template <class T>
QCoro::Task<std::optional<T>> installerAnswer(QFuture<T> future) {
    // Waiting on a void view of the future separates the end of the work from its answer, so
    // cancellation and a missing result can be checked before result() is called.
    QFuture<void> done(future);
    try {
        co_await done;
    } catch (...) {
        // Read below: the future says how it ended.
    }
    if (future.isCanceled() || future.resultCount() < 1) co_return std::nullopt;
    try {
        co_return future.result();
    } catch (...) {
        co_return std::nullopt;
    }
}

// Runs download, verification and staging in turn, and returns true only with phase Ready and
// `staged` set. It returns false both for a failure, which downloadFailed or verified has already
// shown, and for a cancel, which is left unreported.
QCoro::Task<bool> installerFetch(QPointer<UpdateInstaller> self, Latest release, std::stop_token stop) {
    if (!self) co_return false;
    UpdateInstaller& me = *self;
    // The new target is set and the old staged copy forgotten together, before the first wait.
    // Otherwise a quit or an installLatest during the download could pair the earlier copy with
    // the new release.
    FieldWrites::set(me.target, std::optional<Latest>(release));
    FieldWrites::set(me.staged, std::optional<QString>());
    const double started = me.setup_.scheduler->now();
    FieldWrites::set(me.phase, Phase(install::Downloading{0, std::max<qint64>(release.size, 0)}));

    // A stop source cannot be reset once stopped, so each fetch gets a fresh one. The local copy
    // shares its state, which lets the callback below work without touching the installer.
    me.transfer_ = std::stop_source();
    std::stop_source transfer = me.transfer_;
    // A stop of the task stops the transfer too.
    std::stop_callback stopTransfer(stop, [transfer]() mutable { transfer.request_stop(); });

    // Up to the first co_await the reference `me` is good, since nothing else runs on this thread
    // in between. After it only `self` may be used, and only once checked.
    UpdateInstaller::DownloadAsk ask;
    ask.url = release.url;
    ask.destination = install::downloadFolder(me.setup_.policy) + u'/' + installerPackageName(release.build);
    ask.allowed = me.setup_.policy.packageURLs;
    // A release without a positive size is fetched without a limit, and the progress total starts
    // at 0, which stands for unknown.
    ask.limit = release.size > 0 ? std::optional<qint64>(release.size) : std::nullopt;
    // Reports come on the transfer's thread: the installer is looked at only
    // on the main thread.
    ask.progress = [self](qint64 received, qint64 total) {
        postToMain([self, received, total] {
            if (self) self->applyProgress(received, total);
        });
    };
    ask.stop = transfer.get_token();
    QFuture<UpdateDownload::Outcome> downloading = me.setup_.download(ask);
    QCoro::Task<std::optional<UpdateDownload::Outcome>> answering = installerAnswer(downloading);
    const std::optional<UpdateDownload::Outcome> answer = co_await std::move(answering);
    // The installer may have been destroyed while the transfer ran; its destructor stops the
    // transfer, which is one way this wait ends.
    if (!self) co_return false;
    UpdateDownload::Outcome got;
    // A download that ended without an answer is treated as an ordinary download failure, so the
    // sheet reaches Failed instead of staying at Downloading.
    if (answer) got = *answer;
    else got.failure = UpdateVerifier::Failure::download;
    // A stop (the sheet's Cancel) is silent, whatever the transfer made of it.
    if (got.cancelled || stop.stop_requested()) {
        if (!got.path.isEmpty()) QFile::remove(got.path);
        co_return false;
    }
    if (got.failure) {
        self->downloadFailed(release.build, *got.failure);
        co_return false;
    }
    self->downloaded(release.build, QFileInfo(got.path).size(), self->setup_.scheduler->now() - started);

    // The verifier gets no stop token, so a cancel during this step takes effect only after it has
    // finished, at the check further down.
    QFuture<UpdateVerifier::Result> verifying = self->setup_.verify(got.path, release);
    QCoro::Task<std::optional<UpdateVerifier::Result>> checking = installerAnswer(verifying);
    const std::optional<UpdateVerifier::Result> checked = co_await std::move(checking);
    UpdateVerifier::Result result;
    if (checked) result = *checked;
    else result.failure = UpdateVerifier::Failure::copy;
    // The package has served its purpose either way.
    const QString package = got.path;
    QFuture<void> removing = offMain([package] { QFile::remove(package); });
    co_await removing;
    // Nobody will install a copy staged for a cancelled fetch, so it is removed here. verified()
    // is skipped, which keeps `staged` empty and the phase as the cancel left it.
    if (!self || stop.stop_requested()) {
        if (result.ok() && !result.staged.isEmpty()) {
            const QString stagedCopy = result.staged;
            QFuture<void> removingCopy = offMain([stagedCopy] { UpdateVerifier::removeApp(stagedCopy); });
            co_await removingCopy;
        }
        co_return false;
    }
    self->verified(release.build, result);
    if (!result.ok()) co_return false;
    co_return true;
}

// The task behind installLatest: fetch if needed, wait if asked, then quit. Each stage ends early
// when the installer is gone or the fetch fails, so quitToInstall is reached only with a copy
// staged.
QCoro::Task<void> installerInstallLatest(TaskGuard guard, QPointer<UpdateInstaller> self, bool waitForWork,
                                         std::function<bool()> working) {
    if (!self) co_return;
    const std::optional<Latest> release = self->available();
    if (!release) co_return;
    // All conditions are needed: with build 42 staged and 43 now available the target no longer
    // matches, so 43 is fetched instead of installing 42.
    const bool stagedForIt = std::holds_alternative<install::Ready>(self->phase()) && self->target() &&
                             self->target()->build == release->build && self->staged();
    if (!stagedForIt) {
        QCoro::Task<bool> fetching = installerFetch(self, *release, guard.stop());
        const bool ok = co_await std::move(fetching);
        // Ends the task here if it was cancelled during the fetch, before it can set another
        // phase.
        guard.check();
        if (!ok || !self) co_return;
    }
    // Without a running job the WaitingForWork phase is skipped and the quit follows at once. An
    // empty `working` counts as no job.
    if (waitForWork && working && working()) {
        FieldWrites::set(self->phase, Phase(install::WaitingForWork{}));
        while (working()) {
            // Handed over as a weak pointer, so a sleeping task does not keep the scheduler alive.
            std::weak_ptr<Scheduler> scheduler = self->setup_.scheduler;
            QCoro::Task<void> sleeping = guard.sleep(scheduler, UpdateInstaller::workPoll);
            co_await std::move(sleeping);
            if (!self) co_return;
        }
    }
    self->quitToInstall();
}

// Wraps installerFetch for startWork, which takes tasks without a result. The answer is dropped
// because the phase already tells how the fetch ended.
QCoro::Task<void> installerFetchInBackground(TaskGuard guard, QPointer<UpdateInstaller> self, Latest release) {
    QCoro::Task<bool> fetching = installerFetch(self, std::move(release), guard.stop());
    co_await std::move(fetching);
}

QCoro::Task<void> installerQuitSoon(std::weak_ptr<Scheduler> scheduler, std::stop_token stop,
                                    std::function<void()> quit) {
    if (std::shared_ptr<Scheduler> held = scheduler.lock()) {
        // The strong reference is let go before the wait, so the sleep does not extend the
        // scheduler's life. If the scheduler is already gone, the quit follows without delay.
        auto sleeping = held->sleep(UpdateInstaller::quitDelay, stop);
        held.reset();
        co_await std::move(sleeping);
    }
    // Also when the wait was cut short: the quit was decided.
    if (quit) quit();
}

// Everything the decision needs is copied out on the main thread first, because launchOutcome
// reads, deletes and empties folders on another one and must not touch the installer.
QCoro::Task<void> installerReportLaunch(QPointer<UpdateInstaller> self) {
    if (!self) co_return;
    const UpdatePolicy policy = self->setup_.policy;
    const qint64 current = self->current();
    const QString name = self->setup_.bundle.isEmpty() ? QString() : QFileInfo(self->setup_.bundle).fileName();
    QFuture<install::LaunchOutcome> deciding =
        offMain([policy, current, name] { return install::launchOutcome(policy, current, name); });
    const install::LaunchOutcome outcome = co_await deciding;
    if (!self) co_return;
    self->applyLaunchOutcome(outcome);
}

// MARK: the installer

UpdateInstaller::Setup UpdateInstaller::thisBuild(QPointer<Updates> updates, std::shared_ptr<SettingsStore> settings,
                                                  std::shared_ptr<Scheduler> scheduler) {
    // Analytics, checkpoint and the hooks for location, download and verification are left unset
    // here. The constructor supplies the last three; the others stay off until the caller sets
    // them.
    Setup s;
    s.updates = std::move(updates);
    s.policy = UpdatePolicy::current();
    s.bundle = UpdateLocation::runningBundle().value_or(QString());
    s.settings = std::move(settings);
    s.scheduler = std::move(scheduler);
    s.downloadPage = downloadPage();
    s.transport = siteTransport(UpdateSite::current().host.toStdString());
    return s;
}

// Fills in only the hooks the setup left empty. The default ones capture copies of what they need
// instead of `this`, so work still running off the main thread survives the installer's
// destruction.
UpdateInstaller::UpdateInstaller(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {
    if (!setup_.download) {
        std::shared_ptr<HttpTransport> transport = setup_.transport;
        setup_.download = [transport](DownloadAsk ask) {
            return offMain([transport, ask = std::move(ask)] {
                // "Download" is ours: a link in its place goes, never followed.
                const QString folder = QFileInfo(ask.destination).absolutePath();
                const OwnFolder claimed = OwnFolder::claim(folder, [](const QByteArray& name) {
                    return name.startsWith("Sonark-linux-") || name.startsWith(".Sonark-linux-");
                });
                // A folder that cannot be claimed is reported as a copy failure before a request
                // is sent.
                if (!claimed.isOurs()) return UpdateDownload::Outcome{UpdateVerifier::Failure::copy, false, {}};
                UpdateDownload download(ask.destination, ask.allowed, ask.limit, ask.progress, transport);
                return download.run(ask.url, ask.stop);
            });
        };
    }
    if (!setup_.verify) {
        const UpdatePolicy policy = setup_.policy;
        QPointer<Updates> updates = setup_.updates;
        // Read once, here on the main thread, since the verification runs elsewhere and must not
        // touch the checker. Without a checker the running build counts as 0.
        const qint64 running = updates ? updates->current() : 0;
        setup_.verify = [policy, running](QString package, Latest release) {
            return offMain([policy, running, package = std::move(package), release = std::move(release)] {
                return UpdateVerifier::verifyAndStage(package, release, running, policy);
            });
        };
    }
    if (!setup_.location) {
        const QString bundle = setup_.bundle;
        const QStringList folders = setup_.policy.installFolders;
        setup_.location = [bundle, folders]() -> std::optional<UpdateLocation::Problem> {
            // Without a bundle there is no program folder to replace, so the answer is a refusal
            // and no file facts are gathered.
            if (bundle.isEmpty()) return UpdateLocation::Problem::notApplications;
            return UpdateLocation::problem(UpdateLocation::facts(bundle), folders);
        };
    }
    launchHelper = [](const UpdateHelper::Job& job) { return UpdateHelper::launch(job); };
    if (setup_.updates) {
        // The checker may outlive the installer, so its hook holds a QPointer and does nothing
        // once the installer is gone.
        QPointer<UpdateInstaller> self(this);
        setup_.updates->onNewer = [self](const Latest& release) {
            if (self) self->newerFound(release);
        };
    }
}

// Cancelling the task does not help a fetch that was started through fetch() outside `work_`, so
// the transfer is stopped on its own as well.
UpdateInstaller::~UpdateInstaller() {
    if (work_) work_->cancel();
    transfer_.request_stop();
}

qint64 UpdateInstaller::current() const { return setup_.updates ? setup_.updates->current() : 0; }

QString UpdateInstaller::currentVersion() const {
    return setup_.updates ? setup_.updates->currentVersion() : QStringLiteral("?");
}

std::optional<Latest> UpdateInstaller::available() const {
    return setup_.updates ? setup_.updates->available() : std::nullopt;
}

double UpdateInstaller::wallNow() const {
    if (setup_.wallNow) return setup_.wallNow();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void UpdateInstaller::usage(const QString& name, const QVariantMap& props) const {
    if (setup_.analytics) setup_.analytics->log(name, props);
}

// A missing store, an unset key or a value that is not a bool all count as off, so unattended
// installing needs an explicit true.
bool UpdateInstaller::autoInstall() const {
    if (!setup_.settings) return false;
    const auto value = setup_.settings->value(autoInstallKey);
    return value && std::holds_alternative<bool>(*value) && std::get<bool>(*value);
}

std::optional<UpdateLocation::Problem> UpdateInstaller::locationProblem() const { return setup_.location(); }

// Keeps one task at a time: the earlier one is cancelled before its handle is replaced.
void UpdateInstaller::startWork(std::function<QCoro::Task<void>(TaskGuard)> body) {
    if (work_) work_->cancel();
    work_ = spawnMain(this, std::move(body));
}

void UpdateInstaller::stopTransfer() { transfer_.request_stop(); }

// Acts from Idle and Failed only, so a release found while the sheet shows an offer, or while a
// copy is already staged, disturbs neither. A staged 42 stays in place when 43 appears, until
// installLatest fetches the newer one.
void UpdateInstaller::newerFound(const Latest& release) {
    if (!autoInstall() || locationProblem()) return;
    if (!installerPhaseIn<install::Idle, install::Failed>(phase())) return;
    QPointer<UpdateInstaller> self(this);
    startWork([self, release](TaskGuard guard) { return installerFetchInBackground(std::move(guard), self, release); });
}

void UpdateInstaller::present() {
    if (!available()) return;
    if (const auto problem = locationProblem()) {
        FieldWrites::set(phase, Phase(install::Refused{*problem}));
        const QString word = UpdateLocation::toText(*problem);
        journal(QStringLiteral("update.install"),
                {{QStringLiteral("result"), QStringLiteral("refused")}, {QStringLiteral("fail"), word}});
        usage(QStringLiteral("update.install"),
              {{QStringLiteral("result"), QStringLiteral("refused")}, {QStringLiteral("fail"), word}});
    } else if (installerPhaseIn<install::Idle, install::Failed, install::Refused>(phase())) {
        FieldWrites::set(phase, Phase(install::Offer{}));
    }
    FieldWrites::set(sheetShown, true);
}

// Ready and Installing keep their phase: closing the sheet does not throw away a staged copy,
// which willTerminate can still install at quit when auto-install is on.
void UpdateInstaller::dismiss() {
    FieldWrites::set(sheetShown, false);
    if (installerPhaseIn<install::Offer, install::Failed, install::Refused>(phase())) {
        FieldWrites::set(phase, Phase(install::Idle{}));
    } else if (installerPhaseIn<install::Downloading, install::Verifying, install::WaitingForWork>(phase())) {
        if (work_) work_->cancel();
        stopTransfer();
        // Set at once, without waiting for the task to wind down. Progress reports still queued
        // are then ignored by applyProgress, and quitToInstall refuses to run.
        FieldWrites::set(phase, Phase(install::Idle{}));
    }
}

void UpdateInstaller::installLatest(bool waitForWork, std::function<bool()> working) {
    if (!available()) return;
    using namespace install;
    // A second press while an update is moving must not restart it, since startWork would cancel
    // the task in progress.
    if (installerPhaseIn<Downloading, Verifying, WaitingForWork, Installing>(phase())) return;
    QPointer<UpdateInstaller> self(this);
    startWork([self, waitForWork, working = std::move(working)](TaskGuard guard) {
        return installerInstallLatest(std::move(guard), self, waitForWork, working);
    });
}

// With the default token there is nothing to request a stop through, so such a fetch can be
// interrupted only by stopping its transfer.
QCoro::Task<bool> UpdateInstaller::fetch(Latest release, std::stop_token stop) {
    return installerFetch(QPointer<UpdateInstaller>(this), std::move(release), std::move(stop));
}

void UpdateInstaller::showProgress(qint64 received, qint64 total) {
    QPointer<UpdateInstaller> self(this);
    postToMain([self, received, total] {
        if (self) self->applyProgress(received, total);
    });
}

void UpdateInstaller::applyProgress(qint64 received, qint64 total) {
    // A report that arrives after a cancel or a failure changes nothing.
    if (!std::holds_alternative<install::Downloading>(phase())) return;
    FieldWrites::set(phase, Phase(install::Downloading{received, total}));
}

void UpdateInstaller::quitToInstall() {
    // Checked again because the caller may have waited: after a dismiss the phase is Idle and the
    // quit must not happen.
    if (!installerPhaseIn<install::Ready, install::WaitingForWork>(phase()) || !staged()) return;
    FieldWrites::set(phase, Phase(install::Installing{}));
    // willTerminate reads this flag to tell an update the user asked for, which relaunches the
    // program, from an ordinary quit.
    FieldWrites::set(quittingToUpdate, true);
    journal(QStringLiteral("update.install"), {{QStringLiteral("result"), QStringLiteral("quitting")},
                                              {QStringLiteral("to"), target() ? target()->build : qint64(0)}});
    FieldWrites::set(sheetShown, false);
    std::weak_ptr<Scheduler> scheduler = setup_.scheduler;
    QPointer<UpdateInstaller> self(this);
    // Held in its own handle and not started through startWork, because this method can be running
    // inside `work_`, which startWork would cancel.
    quitTask_ = spawnMain(this, [scheduler, self](TaskGuard guard) {
        std::function<void()> quitNow = [self] {
            if (self && self->quit) self->quit();
        };
        return installerQuitSoon(scheduler, guard.stop(), std::move(quitNow));
    });
}

// Runs its steps in a fixed order: conditions, checkpoint, record, helper. Until the record is
// written each early return leaves no helper started, and the staged copy is cleared away at the
// next start.
void UpdateInstaller::willTerminate() {
    if (!installerPhaseIn<install::Ready, install::Installing>(phase()) || !staged() || !target())
        return;
    const bool now = quittingToUpdate();
    // An ordinary quit installs only with auto-install on, while a quit asked for by the update
    // goes ahead regardless of that setting.
    if (!now && !autoInstall()) return;
    if (locationProblem()) return;
    // The old log is removed below, after this, so that a failure word found at the next start
    // belongs to this attempt and not to an earlier one.
    if (setup_.checkpoint) setup_.checkpoint();

    const UpdatePolicy::Paths paths = setup_.policy.paths();
    // The working folder is nobody else's business: the record says what is
    // being installed where.
    QDir().mkpath(QFileInfo(setup_.policy.folder).absolutePath());
    ::mkdir(QFile::encodeName(setup_.policy.folder).constData(), 0700);
    ::unlink(QFile::encodeName(paths.helperLog).constData());
    const qint64 from = current();
    const qint64 to = target()->build;
    const install::Pending record{from, to, target()->version, now, wallNow()};
    // No helper without a record: the next start would have nothing to compare its build with and
    // could not report the outcome.
    if (!install::writePending(paths.pending, record)) {
        journal(QStringLiteral("update.install"), {{QStringLiteral("result"), QStringLiteral("fail")},
                                                  {QStringLiteral("fail"), QStringLiteral("record")},
                                                  {QStringLiteral("to"), to}});
        journalFlush();
        return;
    }
    UpdateHelper::Job job;
    // The helper needs this process's id because the program folder may be swapped only after the
    // process has exited.
    job.pid = qint32(::getpid());
    job.staged = *staged();
    job.target = setup_.bundle;
    job.policy = paths;
    job.relaunch = now;
    job.background = setup_.policy.relaunchInBackground;
    job.arguments = setup_.policy.relaunchArguments;
    // An unset launcher counts as a failed start, which takes the record back further down.
    const bool started = launchHelper && launchHelper(job);
    const QString result = started ? QStringLiteral("started") : QStringLiteral("fail");
    const QString when = now ? QStringLiteral("now") : QStringLiteral("quit");
    QVariantMap fields{{QStringLiteral("result"), result},
                       {QStringLiteral("when"), when},
                       {QStringLiteral("from"), from},
                       {QStringLiteral("to"), to}};
    if (!started) fields.insert(QStringLiteral("fail"), QStringLiteral("helper"));
    journal(QStringLiteral("update.install"), fields);
    usage(QStringLiteral("update.install"), {{QStringLiteral("result"), result}, {QStringLiteral("when"), when}});
    // Without a helper nothing is installed: the next start reports nothing.
    if (!started) ::unlink(QFile::encodeName(paths.pending).constData());
    // The process is about to end, so the lines above are written out now.
    journalFlush();
}

void UpdateInstaller::downloadFailed(qint64 build, UpdateVerifier::Failure failure) {
    const QString word = UpdateVerifier::toText(failure);
    journal(QStringLiteral("update.download"), {{QStringLiteral("result"), QStringLiteral("fail")},
                                               {QStringLiteral("fail"), word},
                                               {QStringLiteral("build"), build}});
    usage(QStringLiteral("update.download"),
          {{QStringLiteral("result"), QStringLiteral("fail")}, {QStringLiteral("fail"), word}});
    FieldWrites::set(phase, Phase(install::Failed{failure}));
}

// Sizes and times are cut to whole numbers: 48,700,000 bytes are logged as 48 and 12.9 seconds as
// 12. The lower bound of 0 covers a clock that went backwards.
void UpdateInstaller::downloaded(qint64 build, qint64 bytes, double seconds) {
    journal(QStringLiteral("update.download"), {{QStringLiteral("result"), QStringLiteral("ok")},
                                               {QStringLiteral("build"), build},
                                               {QStringLiteral("mb"), bytes > 0 ? bytes / 1000000 : 0},
                                               {QStringLiteral("sec"), qint64(std::max(0.0, seconds))}});
    FieldWrites::set(phase, Phase(install::Verifying{}));
}

// On success `staged` is set before the phase becomes Ready, so an observer that reacts to Ready
// already finds the path.
void UpdateInstaller::verified(qint64 build, const UpdateVerifier::Result& result) {
    const qint64 from = current();
    if (!result.ok()) {
        const QString word = UpdateVerifier::toText(*result.failure);
        FieldWrites::set(phase, Phase(install::Failed{*result.failure}));
        journal(QStringLiteral("update.verify"), {{QStringLiteral("result"), QStringLiteral("fail")},
                                                 {QStringLiteral("fail"), word},
                                                 {QStringLiteral("build"), build},
                                                 {QStringLiteral("from"), from}});
        usage(QStringLiteral("update.verify"),
              {{QStringLiteral("result"), QStringLiteral("fail")}, {QStringLiteral("fail"), word}});
        return;
    }
    FieldWrites::set(staged, std::optional<QString>(result.staged));
    FieldWrites::set(phase, Phase(install::Ready{}));
    journal(QStringLiteral("update.verify"), {{QStringLiteral("result"), QStringLiteral("ok")},
                                             {QStringLiteral("build"), build},
                                             {QStringLiteral("from"), from}});
    usage(QStringLiteral("update.verify"), {{QStringLiteral("result"), QStringLiteral("ok")}});
}

// Turns the launch decision into journal lines and a notice. With kind none nothing is logged or
// shown, which is the case at a normal start.
void UpdateInstaller::applyLaunchOutcome(const install::LaunchOutcome& outcome) {
    using Kind = install::LaunchOutcome::Kind;
    if (outcome.kind == Kind::none) return;
    if (outcome.kind == Kind::updated) {
        journal(QStringLiteral("update.relaunch"), {{QStringLiteral("result"), QStringLiteral("ok")},
                                                   {QStringLiteral("from"), outcome.from},
                                                   {QStringLiteral("to"), outcome.to}});
        usage(QStringLiteral("update.relaunch"), {{QStringLiteral("result"), QStringLiteral("ok")},
                                                 {QStringLiteral("from"), outcome.from},
                                                 {QStringLiteral("to"), outcome.to}});
        FieldWrites::set(launchNotice,
                         std::optional<Notice>(Notice::info(QStringLiteral("Sonark is updated to ") + outcome.version +
                                                            QStringLiteral(". Your library is as you left it."))));
        return;
    }
    journal(QStringLiteral("update.relaunch"), {{QStringLiteral("result"), QStringLiteral("kept")},
                                               {QStringLiteral("fail"), outcome.why},
                                               {QStringLiteral("from"), outcome.from},
                                               {QStringLiteral("to"), outcome.to}});
    usage(QStringLiteral("update.relaunch"),
          {{QStringLiteral("result"), QStringLiteral("kept")}, {QStringLiteral("fail"), outcome.why}});
    // The page's address as a person types it: no scheme.
    QString page = setup_.downloadPage.toString(QUrl::RemoveScheme);
    while (page.startsWith(u'/')) page.remove(0, 1);
    // Names the running version, not the one that failed to install. The page text loses its
    // leading slashes above, since removing the scheme alone leaves "//host/page".
    FieldWrites::set(launchNotice,
                     std::optional<Notice>(Notice::problem(
                         QStringLiteral("The update couldn't be put in place, so you still have Sonark ") +
                         currentVersion() + QStringLiteral(". You can download the new one by hand from ") + page +
                         u'.')));
}

QCoro::Task<void> UpdateInstaller::reportLaunch() { return installerReportLaunch(QPointer<UpdateInstaller>(this)); }

void handLaunchNotice(UpdateInstaller& installer, AppModel& model) {
    const std::optional<Notice> notice = installer.launchNotice();
    if (!notice) return;
    // Cleared before the model is told, so code that reacts to the model's notice and calls this
    // again finds nothing left to hand over.
    FieldWrites::set(installer.launchNotice, std::optional<Notice>());
    FieldWrites::set(model.notice, std::optional<Notice>(*notice));
}

}  // namespace sonark
