#pragma once

#include <condition_variable>
#include <mutex>

#include "core/Rows.h"
#include "foundation/AppPaths.h"
#include "model/Runtime.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>

#include <memory>
#include <optional>
#include <stop_token>

namespace sonark {

class AppModel;
class Index;
class NetworkPath;

// The model's Dropbox over its life: the listeners start-up installs (the
// client's sign-in changes refresh the screens' state, a listing that carried
// on queues a scan), the recheck when the application turns active, the
// user's disconnect and the web page of a find's folder. One per model, a
// child of it, made on first use; main thread only.
class DropboxLife final : public QObject {
    Q_OBJECT

public:
    // The model's; made on first use.
    static DropboxLife& of(AppModel& model);
    // The model's when it was made; none otherwise.
    static DropboxLife* existing(AppModel& model);

    // Installs the listeners once per model and starts the first recheck.
    void listenToDropbox();
    // The application became active (the window host calls it): the
    // recheck, then the photo library's access.
    void applicationBecameActive();
    // Starts a recheck and returns; nothing when rechecks are off.
    void recheckDropbox();
    // One recheck: the keyring read again, the counters reported, the daily
    // health check (online or not), the screens' state refreshed, the owner
    // checked. Two may overlap. The health check's answer, none when it was
    // not due (the tool prints it).
    QCoro::Task<std::optional<QString>> runDropboxRecheck();
    // Whether the network allows Dropbox now; answers at once.
    bool onlineForDropbox() const;
    // The user's disconnect: the client's revoke and clean-up off the main
    // thread, the screens' state, the notice, a reload. The library keeps its
    // sources, videos and finds.
    TaskHandle disconnectDropbox();
    // At exit: a disconnect under way has its revoke cut short and its local
    // clean-up waited for, at most exitWaitSeconds (the keyring's calls cannot
    // be cut short). Blocks.
    void finishDisconnect();
    static constexpr int exitWaitSeconds = 10;
    // Opens the Dropbox web page of the folder holding the find's video, on
    // that video.
    static void showInDropbox(AppModel& model, const Clip& clip);
    static QString disconnectedText(bool withLinks);

    // Whether rechecks run: only in the application, which has an active
    // moment (tests turn them on; the tool's dropbox check runs one itself).
    bool rechecks = AppPaths::currentContext().mode == AppPaths::Mode::app;
    // The network path asked by the recheck (tests set a fake).
    std::shared_ptr<NetworkPath> networkPath;
    // Set once the listeners are installed.
    bool listening() const { return listening_; }

private:
    explicit DropboxLife(AppModel& model);

    AppModel& model_;
    bool listening_ = false;
    // Set by the disconnect's own work when it ends, so that the exit can wait
    // for it with a bound (a keyring that hangs must not hang the exit) and
    // without blocking on a future that only the main loop may end.
    struct Ending {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
    };
    std::shared_ptr<Ending> disconnecting_;
    std::stop_source disconnectStop_;

    friend struct DropboxLifeSteps;
};

// The library's mark of the current rules of reading Dropbox
// ("dropboxRules" = "3"): read (unreadable: not marked) and written (a
// failure ignored). Blocking: off the main thread.
bool dropboxRulesCurrent(Index& index);
void markDropboxRulesCurrent(Index& index);

}  // namespace sonark
