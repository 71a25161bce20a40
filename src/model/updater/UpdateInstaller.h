#pragma once

// One update of the installed program, from the moment the version feed names
// a newer build to the moment the new program reports itself at its next
// start. It fetches the package into the working folder's "Download", has it
// verified and staged in "Checked", refuses to work where the program cannot
// replace itself, and at quit writes the pending record ("pending.json") and
// starts the install helper, which swaps the program folders once this
// process has exited. At the next start it reads the record back, tells the
// user whether the update took, and empties its folders.
//
// Lives on the main thread; the download, the verification and every file
// step but the quit's run off it (the quit's steps run during termination,
// when nothing is shown any more). Tests make their own installer with
// scripted download and verification, a fake helper launcher and quit, and
// temporary folders.

#include "foundation/SettingsStore.h"
#include "model/Notice.h"
#include "model/Observed.h"
#include "model/Runtime.h"
#include "platform/http/HttpTransport.h"
#include "updater/Latest.h"
#include "updater/UpdateDownload.h"
#include "updater/UpdateHelper.h"
#include "updater/UpdateLocation.h"
#include "updater/UpdatePolicy.h"
#include "updater/UpdateVerifier.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

namespace sonark {

class Analytics;
class Updates;

enum class UpdateInstallerField { phase, sheetShown, target, staged, quittingToUpdate, launchNotice };

namespace install {

// Where one update stands.
struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Offer {  // the sheet offers the newest release
    bool operator==(const Offer&) const = default;
};
struct Downloading {
    qint64 received = 0;
    qint64 total = 0;  // 0 when no size is known
    bool operator==(const Downloading&) const = default;
};
struct Verifying {
    bool operator==(const Verifying&) const = default;
};
struct Ready {  // a checked copy is staged for the target
    bool operator==(const Ready&) const = default;
};
struct WaitingForWork {  // ready, waiting for the running job to end before quitting
    bool operator==(const WaitingForWork&) const = default;
};
struct Installing {  // quitting to put the update in place
    bool operator==(const Installing&) const = default;
};
struct Failed {
    UpdateVerifier::Failure failure = UpdateVerifier::Failure::download;
    bool operator==(const Failed&) const = default;
};
struct Refused {  // the running copy cannot replace itself where it lies
    UpdateLocation::Problem problem = UpdateLocation::Problem::notApplications;
    bool operator==(const Refused&) const = default;
};
using Phase = std::variant<Idle, Offer, Downloading, Verifying, Ready, WaitingForWork, Installing, Failed, Refused>;

// The phase's case name ("idle", "downloading", ...), for the tool and tests.
QString phaseName(const Phase& phase);

// The pending-update record, "pending.json" in the working folder: one JSON
// object with exactly these keys, all required when read.
struct Pending {
    qint64 from = 0;      // the build that wrote it
    qint64 to = 0;        // the build being installed
    QString version;      // that build's version text
    bool relaunch = false;  // whether the helper starts the program again
    double at = 0;        // when it was written, seconds since 1970 UTC

    bool operator==(const Pending&) const = default;

    QByteArray encode() const;
    // None unless the text is one object with every key of the right type
    // ("from" and "to" whole numbers).
    static std::optional<Pending> decode(const QByteArray& json);
};

// What the start after an install attempt finds.
struct LaunchOutcome {
    enum class Kind { none, updated, kept };
    Kind kind = Kind::none;
    qint64 from = 0;
    qint64 to = 0;
    QString version;  // updated: the record's version
    QString why;      // kept: the helper's last failure word, or "unknown"

    bool operator==(const LaunchOutcome&) const = default;
};

// The last failure word of the helper's log: the run of letters and digits
// right after "fail=" on the last line that holds "fail="; none without a
// readable log or such a line.
std::optional<QString> lastHelperFailure(const QString& log);

// Reads and removes the pending record and decides the outcome for the
// running build `current`; an unreadable record gives none and stays. An
// update that took removes the kept old program ("Previous/<name>", `name`
// the installed program folder's name). In every case "Download" is emptied
// and every entry of "Checked" removed, never through a link. Blocking.
LaunchOutcome launchOutcome(const UpdatePolicy& policy, qint64 current, const QString& name);

// Writes the record to `path` atomically (a file of 0600 renamed into place);
// false when it could not be written.
bool writePending(const QString& path, const Pending& pending);

// Empties "Download" and "Checked" in the working folder. A link in their
// place is removed as a link and the folder made again (0700); a folder that
// is not ours is left alone. Blocking.
void cleanWorkingFolders(const UpdatePolicy& policy);

}  // namespace install

class UpdateInstaller final : public QObject, public ObservedHost<UpdateInstallerField> {
    Q_OBJECT
public:
    using Field = UpdateInstallerField;
    using Phase = install::Phase;

    static inline const QString autoInstallKey = QStringLiteral("update.autoInstall");
    // The running job is looked at this often while Update When Done waits.
    static constexpr double workPoll = 1.0;
    // Quitting to install waits this long, so that the sheet's last state shows.
    static constexpr double quitDelay = 0.4;

    // One download asked of the downloader: the package `url` into
    // `destination`, only from `allowed`, at most `limit` bytes; progress
    // from any thread; stopped through `stop`.
    struct DownloadAsk {
        QString url;
        QString destination;
        QList<QUrl> allowed;
        std::optional<qint64> limit;
        UpdateDownload::Progress progress;
        std::stop_token stop;
    };
    using Downloader = std::function<QFuture<UpdateDownload::Outcome>(DownloadAsk)>;
    // Verifies the package against the release and stages the program.
    using Verifier = std::function<QFuture<UpdateVerifier::Result>(QString package, Latest release)>;

    struct Setup {
        QPointer<Updates> updates;  // the one version checker: available(), current(), currentVersion()
        UpdatePolicy policy;
        QString bundle;             // the installed program's folder; empty: none (never replaces itself)
        std::shared_ptr<SettingsStore> settings;
        std::shared_ptr<Scheduler> scheduler;
        QPointer<Analytics> analytics;  // usage events; none records nothing
        QUrl downloadPage;          // where a person downloads the program by hand
        // The problem of the bundle's place; empty: the location check of
        // `bundle` against the policy's install folders.
        std::function<std::optional<UpdateLocation::Problem>()> location;
        // Empty: UpdateDownload over `transport`, and the verification of
        // the updater, off the main thread.
        Downloader download;
        Verifier verify;
        std::shared_ptr<HttpTransport> transport;
        // The shell's checkpoint of the library's write-ahead log, run just
        // before the helper starts; empty: none.
        std::function<void()> checkpoint;
        std::function<double()> wallNow;  // seconds since 1970; empty: the system clock
    };

    // The running program's setup: its policy and bundle, the download over
    // the site's transport.
    static Setup thisBuild(QPointer<Updates> updates, std::shared_ptr<SettingsStore> settings,
                           std::shared_ptr<Scheduler> scheduler);

    // Sets the checker's onNewer to newerFound.
    explicit UpdateInstaller(Setup setup, QObject* parent = nullptr);
    ~UpdateInstaller() override;

    Observed<Phase, Field> phase{this, Field::phase};
    Observed<bool, Field> sheetShown{this, Field::sheetShown};
    Observed<std::optional<Latest>, Field> target{this, Field::target};
    Observed<std::optional<QString>, Field> staged{this, Field::staged};
    Observed<bool, Field> quittingToUpdate{this, Field::quittingToUpdate};
    Observed<std::optional<Notice>, Field> launchNotice{this, Field::launchNotice};

    // Ends the program through its normal quit path; replaceable.
    std::function<void()> quit;
    // Starts the install helper; true when it started. Replaceable.
    std::function<bool(const UpdateHelper::Job&)> launchHelper;

    const UpdatePolicy& policy() const { return setup_.policy; }
    const QString& bundle() const { return setup_.bundle; }
    // The running update task, if any.
    const std::optional<TaskHandle>& work() const { return work_; }

    // The checker's hook: with auto-install on, a good place and nothing
    // under way (idle or failed), fetches the release in the background.
    void newerFound(const Latest& release);
    // Opens the sheet (nothing without an available release): refused with
    // a location problem, else idle, failed and refused become offer.
    void present();
    // Closes the sheet; stops a download, verification or wait under way.
    void dismiss();
    // Update and Restart (false) or Update When Done (true): fetches unless
    // the staged copy is already for the available build, waits while
    // `working` says a job runs (when asked to), then quits to install.
    void installLatest(bool waitForWork, std::function<bool()> working);
    // Fetches the release into "Download", verifies and stages it; true when
    // a checked copy is staged. The package is deleted afterwards.
    QCoro::Task<bool> fetch(Latest release, std::stop_token stop = {});
    // The download's progress report: posted to the main thread, where it
    // counts only while downloading. Called on the main thread (the
    // transfer's own reports hop there by themselves).
    void showProgress(qint64 received, qint64 total);
    // From ready or waiting: installing, then the quit after a short moment.
    void quitToInstall();
    // The quit path's step: with a staged copy to put in place, writes the
    // record and starts the helper. Synchronous; ends with the journal written.
    void willTerminate();
    // At start-up: reports the last install attempt and cleans the folders.
    QCoro::Task<void> reportLaunch();

    bool autoInstall() const;
    std::optional<UpdateLocation::Problem> locationProblem() const;

signals:
    void changed(sonark::UpdateInstallerField field);

private:
    void fieldChanged(Field field) override { emit changed(field); }
    qint64 current() const;
    QString currentVersion() const;
    std::optional<Latest> available() const;
    double wallNow() const;
    void usage(const QString& name, const QVariantMap& props) const;
    void startWork(std::function<QCoro::Task<void>(TaskGuard)> body);
    void stopTransfer();
    void applyProgress(qint64 received, qint64 total);
    // The journal lines, usage events and fields of each step's end.
    void downloadFailed(qint64 build, UpdateVerifier::Failure failure);
    void downloaded(qint64 build, qint64 bytes, double seconds);
    void verified(qint64 build, const UpdateVerifier::Result& result);
    void applyLaunchOutcome(const install::LaunchOutcome& outcome);

    friend QCoro::Task<bool> installerFetch(QPointer<UpdateInstaller>, Latest, std::stop_token);
    friend QCoro::Task<void> installerInstallLatest(TaskGuard, QPointer<UpdateInstaller>, bool,
                                                    std::function<bool()>);
    friend QCoro::Task<void> installerReportLaunch(QPointer<UpdateInstaller>);

    Setup setup_;
    std::optional<TaskHandle> work_;
    std::stop_source transfer_;  // the download under way, stopped by dismiss
    TaskHandle quitTask_;
};

// Hands the installer's launch notice to the model's one notice, once, and
// clears it.
class AppModel;
void handLaunchNotice(UpdateInstaller& installer, AppModel& model);

}  // namespace sonark
