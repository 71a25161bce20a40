// The model's Dropbox over its life: the listeners installed at start-up, the
// recheck when the application turns active, the user's disconnect and the
// web page of a find's folder.

#include "model/dropbox/DropboxLife.h"

#include "dropbox/client/DropboxClient.h"
#include "dropbox/client/DropboxEvents.h"
#include "dropbox/listing/DropboxListingEvents.h"
#include "foundation/concurrency/Clock.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "platform/DesktopHandoff.h"
#include "platform/NetworkPath.h"

#include <algorithm>

namespace sonark {

namespace dropboxlife {

// The second and third pieces carry their own leading space, so the sentence joins up with or
// without the links part: "...Dropbox folders and links stays found" or "...Dropbox folders stays
// found".
const QString disconnectedStart = QStringLiteral("Dropbox is disconnected. What was read in your Dropbox folders");
const QString disconnectedLinks = QStringLiteral(" and links");
const QString disconnectedEnd = QStringLiteral(" stays found; the rest waits until you connect again.");
// The key that finds the life among the model's children: the constructor sets it and existing()
// looks it up, so both must use this one constant.
const QString lifeName = QStringLiteral("sonark.dropboxLife");

// The client's clock: the one its health check and counters are kept on.
std::shared_ptr<Clock> clockOf(const std::shared_ptr<dropbox::DropboxClient>& client) {
    // With no client, or a client without a clock, the shared clock answers, so callers can use
    // the result without a null test.
    if (client && client->parts().clock) return client->parts().clock;
    return Clock::shared();
}

// Disabled link sources count too, since only the kind is tested.
bool hasLinkSource(const QList<SourceRow>& sources) {
    return std::any_of(sources.begin(), sources.end(),
                       [](const SourceRow& source) { return source.kind == SourceRow::Kind::dropboxLink; });
}

// The folder of the find's video inside Dropbox ("" for the root).
QString folderOf(const Clip& clip) {
    // A source at "/" is joined as an empty path. If the joined path is "/Trips/a.mov", the last
    // slash is at 6 and the folder is "/Trips"; for "/a.mov" the slash is at 0, and with no slash
    // it is -1, and both give the root's "".
    const QString path = appendPath(clip.sourcePath == u"/" ? QString() : clip.sourcePath, clip.relPath);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QString() : path.left(slash);
}

}  // namespace dropboxlife

// The task bodies, with the life's private state.
struct DropboxLifeSteps {
    // The steps run strictly one after another. self is used after each await without a null test,
    // so every await here has to go through the guard.
    static QCoro::Task<std::optional<QString>> recheck(TaskGuard guard, QPointer<AppModel> self,
                                                       std::shared_ptr<NetworkPath> path) {
        const std::shared_ptr<dropbox::DropboxClient> client = self->services().dropboxClient;
        const std::shared_ptr<Clock> clock = dropboxlife::clockOf(client);
        const double now = clock->wall();
        // The work gets the client and the moment by value and never touches the model, which
        // belongs to the main thread. The keyring is read first, so that the health check further
        // down works with the sign-in as it is now.
        QFuture<void> rereading = offMain([client, now] {
            if (!client) return;
            client->recheckKeychain();
            dropbox::DropboxClient::reportCounters(now, *client->parts().settings, client->parts().journal);
        });
        co_await guard(std::move(rereading));
        // Asked on the main thread after the keyring read, then handed over as a plain value.
        const bool online = path->online();
        // A fresh moment: the keyring read may have waited on the user.
        QFuture<std::optional<QString>> checking =
            offMain([client, clock, online, stop = guard.stop()]() -> std::optional<QString> {
                if (!client) return std::nullopt;
                return client->checkHealth(clock->wall(), online, stop);
            });
        const std::optional<QString> health = co_await guard(std::move(checking));
        // Refreshed only after the keyring read and the health check, so the screens show what
        // those two left behind.
        QCoro::Task<void> refreshing = self->dropboxUI().refresh(self->index());
        co_await guard(std::move(refreshing));
        QCoro::Task<bool> owner = self->checkDropboxOwner();
        co_await guard(std::move(owner));
        co_return health;
    }

    // Drops the health answer for callers that only start a recheck. The guard is copied into
    // recheck, not moved, because the await below still needs it.
    static QCoro::Task<void> recheckOf(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<NetworkPath> path) {
        QCoro::Task<std::optional<QString>> checking = recheck(guard, self, std::move(path));
        co_await guard(std::move(checking));
    }

    static QCoro::Task<void> refreshOf(TaskGuard guard, QPointer<AppModel> self) {
        QCoro::Task<void> refreshing = self->dropboxUI().refresh(self->index());
        co_await guard(std::move(refreshing));
    }

    static QCoro::Task<void> disconnect(TaskGuard guard, QPointer<AppModel> self, QPointer<DropboxLife> life) {
        const std::shared_ptr<dropbox::DropboxClient> client = self->services().dropboxClient;
        // A stop source stays stopped once asked. Without a new one, a later disconnect would
        // start with its revoke already cut short.
        if (life->disconnectStop_.stop_requested()) life->disconnectStop_ = std::stop_source();
        // Not the task's stop: once asked, the sign-in goes even when the task
        // ends; only the exit cuts the revoke short (and waits for the rest).
        auto ending = std::make_shared<DropboxLife::Ending>();
        // Stored before the work starts, so that finishDisconnect can find it at any moment from
        // then on. The work holds its own share, so the record outlives whichever side goes first.
        life->disconnecting_ = ending;
        QFuture<void> disconnecting = offMain([client, ending, stop = life->disconnectStop_.get_token()] {
            // The destructor marks the end whether the client's disconnect returns or throws, and
            // at once when there is no client. Setting done under the lock keeps a waiter from
            // missing the wake-up between its test and its sleep.
            struct Ended {
                DropboxLife::Ending& ending;
                ~Ended() {
                    std::lock_guard guard(ending.lock);
                    ending.done = true;
                    ending.ended.notify_all();
                }
            } ended{*ending};
            if (client) client->disconnect(stop);
        });
        co_await guard(std::move(disconnecting));
        QCoro::Task<void> refreshing = self->dropboxUI().refresh(self->index());
        co_await guard(std::move(refreshing));
        // The sources are still there after a disconnect, so they can be asked now whether the
        // notice should mention links.
        const bool withLinks = dropboxlife::hasLinkSource(self->sources());
        writeField(self->notice).set(Notice::info(DropboxLife::disconnectedText(withLinks)));
        QCoro::Task<void> reloading = self->reload();
        co_await guard(std::move(reloading));
    }
};

// The model is the QObject parent and so deletes the life; model_ stays valid as long as the life
// exists.
DropboxLife::DropboxLife(AppModel& model) : QObject(&model), model_(model) {
    networkPath = NetworkPath::system();
    setObjectName(dropboxlife::lifeName);
}

DropboxLife& DropboxLife::of(AppModel& model) {
    if (DropboxLife* made = existing(model)) return *made;
    // No pointer is kept here: the model owns the new object, and the next call finds it by name.
    return *new DropboxLife(model);
}

DropboxLife* DropboxLife::existing(AppModel& model) {
    return model.findChild<DropboxLife*>(dropboxlife::lifeName, Qt::FindDirectChildrenOnly);
}

void DropboxLife::listenToDropbox() {
    // A second call would connect the lambdas again, and each signal would then start its work
    // twice.
    if (listening_) return;
    listening_ = true;
    const QPointer<AppModel> self(&model_);
    // Connected with the life (a child of the model) as context: once the
    // model is gone, nothing runs.
    if (const std::shared_ptr<dropbox::DropboxClient>& client = model_.services().dropboxClient)
        connect(&client->events(), &dropbox::DropboxEvents::changed, this, [self] {
            if (!self) return;
            spawnMain(self.data(), [self](TaskGuard guard) { return DropboxLifeSteps::refreshOf(std::move(guard), self); });
        });
    // Started after the client's listener is connected, so a sign-in change signalled during this
    // recheck is heard.
    recheckDropbox();
    connect(&dropbox::DropboxListingEvents::shared(), &dropbox::DropboxListingEvents::carriedOn, this,
            [self](const QString&) {
                // The signal's string is ignored: the scan queued is not narrowed to it.
                if (self) self->enqueue(Job::scan(), ScanAsk::listing);
            });
}

void DropboxLife::applicationBecameActive() {
    recheckDropbox();
    model_.checkPhotosAccess();
}

void DropboxLife::recheckDropbox() {
    if (!rechecks) return;
    // The network path is copied at the start, so replacing networkPath affects later rechecks and
    // not one already running.
    spawnMain(&model_, [self = QPointer<AppModel>(&model_), path = networkPath](TaskGuard guard) {
        return DropboxLifeSteps::recheckOf(std::move(guard), self, path);
    });
}

QCoro::Task<std::optional<QString>> DropboxLife::runDropboxRecheck() {
    // Runs even when rechecks is off, and returns a task for the caller to await instead of
    // spawning one.
    return DropboxLifeSteps::recheck(TaskGuard(QPointer<QObject>(&model_), {}), QPointer<AppModel>(&model_),
                                     networkPath);
}

bool DropboxLife::onlineForDropbox() const { return networkPath->online(); }

TaskHandle DropboxLife::disconnectDropbox() {
    return spawnMain(&model_, [self = QPointer<AppModel>(&model_), life = QPointer<DropboxLife>(this)](TaskGuard guard) {
        return DropboxLifeSteps::disconnect(std::move(guard), self, life);
    });
}

void DropboxLife::finishDisconnect() {
    // Null until a first disconnect starts. After one that has ended, done is already true and the
    // wait below returns at once.
    if (!disconnecting_) return;
    // Must come before the wait, which would otherwise spend its seconds on the revoke as well.
    disconnectStop_.request_stop();
    std::unique_lock guard(disconnecting_->lock);
    // The lock is released while waiting, so the work can set done. The predicate ignores spurious
    // wake-ups, and after exitWaitSeconds the exit goes on even if done is still false.
    disconnecting_->ended.wait_for(guard, std::chrono::seconds(exitWaitSeconds), [&] { return disconnecting_->done; });
}

void DropboxLife::showInDropbox(AppModel& model, const Clip& clip) {
    const QString folder = dropboxlife::folderOf(clip);
    std::optional<QUrl> page;
    // With a client the page is built from the folder and the file name; without one the port is
    // given the folder alone. When neither yields an address, nothing opens.
    if (const std::shared_ptr<dropbox::DropboxClient>& client = model.services().dropboxClient)
        page = dropbox::DropboxClient::webPage(folder, clip.fileName, client->parts().hosts);
    else
        page = model.services().dropbox->webPage(folder);
    if (page) model.services().desktop->openWebAddress(*page);
}

QString DropboxLife::disconnectedText(bool withLinks) {
    return dropboxlife::disconnectedStart + (withLinks ? dropboxlife::disconnectedLinks : QString()) +
           dropboxlife::disconnectedEnd;
}

}  // namespace sonark
