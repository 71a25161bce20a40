// The model's side of a Dropbox sign-in: connecting from a screen, the steps
// after any sign-in (the owner check and its question, the owner stored, the
// announcement), the other-account check and its answer, and the sign-in that
// shared links ask for.

#include "core/DropboxFailure.h"
#include "dropbox/client/BrowserPresenter.h"
#include "dropbox/client/DropboxClient.h"
#include "dropbox/client/DropboxConnect.h"
#include "footage/DropboxRoots.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/TimeoutError.h"
#include "index/Index.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/dropbox/SignInFacts.h"

#include <algorithm>

namespace sonark {

namespace dropboxflow {

// The index's meta entry with the key of the account that the Dropbox folders belong to. It is
// compared with the signed-in account's key to notice a change of account.
const QString ownerKey = QStringLiteral("dropboxOwner");
// Stands in for the account's name in the question when the client knows none.
const QString anotherDropbox = QStringLiteral("another Dropbox");
const QString notConnectedStart = QStringLiteral("Dropbox didn't connect: ");
const QString slowEvent = QStringLiteral("dropbox.connectSlow");
const QString otherAccountEvent = QStringLiteral("dropbox.otherAccount");
const QString reconnectEvent = QStringLiteral("dropbox.reconnect");
const QString startOverEvent = QStringLiteral("dropbox.startOver");
const QString linkSignInEvent = QStringLiteral("link.signIn");

// How a sign-in ended.
enum class How { granted, cancelled, denied, refused, timedOut, failed };

// Sorts an ending by the type of its exception; a null pointer means the sign-in worked. A
// cancelled DropboxFailure and a CancellationError both become cancelled, so callers treat a
// closed page and a stopped task alike. Failure kinds without a case of their own end as failed.
How howEnded(const std::exception_ptr& error) {
    if (!error) return How::granted;
    try {
        std::rethrow_exception(error);
    } catch (const DropboxFailure& failure) {
        switch (failure.kind()) {
        case DropboxFailure::Kind::cancelled: return How::cancelled;
        case DropboxFailure::Kind::denied: return How::denied;
        case DropboxFailure::Kind::linksRefused: return How::refused;
        default: return How::failed;
        }
    } catch (const CancellationError&) {
        return How::cancelled;
    } catch (const TimeoutError&) {
        return How::timedOut;
    } catch (...) {
        return How::failed;
    }
}

// The failure's user text: the case's text, or the error's own description.
QString failureText(const std::exception_ptr& error) {
    // Needs a real exception: rethrowing a null pointer is undefined, so callers ask for the text
    // only after a failure. The handlers are tried in order, so a timeout gets its own sentence
    // and a Failure its user text before the general what() is considered.
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError&) {
        return AppModel::dropboxTimeoutText();
    } catch (const Failure& failure) {
        return QString::fromStdString(failure.userText());
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Something went wrong.");
    }
}

// How a connect ended: its failure, none when it worked. (A task cannot
// carry an exception pointer as its value.)
struct SignInEnd {
    std::exception_ptr error;
};

// One connect through the client, blocking.
SignInEnd runConnect(const std::shared_ptr<dropbox::DropboxClient>& client, const QString& place,
                              bool withLinks, const AppModel::SignInPresenter& present, std::stop_token stop) {
    // Runs on a worker thread. Every exception is caught and handed back as a value, which lets
    // the coroutine on the main thread decide between silence, a notice and an answer.
    try {
        // A missing client takes the same path as any other failure, so the user reads the reason
        // in the usual notice.
        if (!client) throw Failure(dropbox::noAppKeyText, "noAppKey");
        dropbox::connect(*client, place, withLinks, present, stop);
    } catch (...) {
        return {std::current_exception()};
    }
    return {};
}

QList<SourceRow> dropboxFolders(const QList<SourceRow>& sources) {
    QList<SourceRow> folders;
    for (const SourceRow& source : sources)
        if (source.kind == SourceRow::Kind::dropbox) folders << source;
    return folders;
}

// A folder that has no count yet adds nothing: totals of 40 and 12 beside an uncounted folder give
// 52.
qint64 videosOf(const QList<SourceRow>& folders, const AppModel::ById<SourceCount>& counts) {
    qint64 videos = 0;
    for (const SourceRow& folder : folders)
        if (const auto found = counts.find(folder.id); found != counts.end()) videos += found->second.total;
    return videos;
}

DropboxQuestion question(const std::optional<QString>& name, const QList<SourceRow>& folders,
                         const AppModel::ById<SourceCount>& counts) {
    DropboxQuestion asked;
    asked.name = name.value_or(anotherDropbox);
    asked.folders = folders.size();
    asked.videos = videosOf(folders, counts);
    return asked;
}

// The name is left out cleanly when unknown: with the name "Studio" a reconnect starts "Dropbox is
// connected again as Studio.", without one "Dropbox is connected again."
QString connectedText(bool reconnecting, const std::optional<QString>& name) {
    const QString as = name ? QStringLiteral(" as ") + *name : QString();
    if (reconnecting)
        return QStringLiteral("Dropbox is connected again") + as +
               QStringLiteral(". Your Dropbox folders are as you left them, and the scan carries on where it stopped.");
    return QStringLiteral("Dropbox is connected") + as +
           QStringLiteral(". Sonark only reads it: the sound of each video, about 2 MB per GB.");
}

QVariantMap reconnectFields(bool sameAccount, bool resumedScan) {
    return {{QStringLiteral("sameAccount"), sameAccount}, {QStringLiteral("resumedScan"), resumedScan}};
}

// The unanswered field is written only when true. It marks a question raised by checkOwner; one
// raised straight after a sign-in has just the folder count.
QVariantMap folderFields(qint64 folders, bool unanswered) {
    QVariantMap fields{{QStringLiteral("folders"), folders}};
    if (unanswered) fields.insert(QStringLiteral("unanswered"), true);
    return fields;
}

// These words go into the journal and differ from the enumerators in places, such as "closed" for
// cancelled and "declined" for denied. The return after the switch covers a value outside the
// enumerators.
QString howName(How how) {
    switch (how) {
    case How::granted: return QStringLiteral("granted");
    case How::cancelled: return QStringLiteral("closed");
    case How::denied: return QStringLiteral("declined");
    case How::refused: return QStringLiteral("refused");
    case How::timedOut: return QStringLiteral("tookTooLong");
    case How::failed: return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

// Only the failed outcome carries a text; for the others the outcome alone tells the caller what
// happened, and the exception is not looked at.
LinkSignIn linkAnswer(How how, const std::exception_ptr& error) {
    using O = LinkSignIn::Outcome;
    switch (how) {
    case How::granted: return LinkSignIn::of(O::granted);
    case How::cancelled: return LinkSignIn::of(O::closed);
    case How::denied: return LinkSignIn::of(O::declined);
    case How::refused: return LinkSignIn::of(O::refused);
    case How::timedOut: return LinkSignIn::of(O::tookTooLong);
    case How::failed: return LinkSignIn::failed(failureText(error));
    }
    return LinkSignIn::failed(failureText(error));
}

// The owner stored when the client gives a key; a failed write is ignored.
void storeOwner(const std::shared_ptr<Index>& index, const std::optional<QString>& key) {
    // Without a key the stored owner stays as it was; it is not cleared.
    if (!index || !key) return;
    try {
        index->setMeta(ownerKey, *key);
    } catch (const std::exception&) {
    }
}

// A failed read looks the same as no stored owner. The owner check then asks nothing, and the
// steps after a sign-in store the current account's key.
std::optional<QString> readOwner(const std::shared_ptr<Index>& index) {
    try {
        return index->meta(ownerKey);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace dropboxflow

// The sign-in flows, with the model's private bookkeeping of the sign-ins
// under way.
struct DropboxSignInFlow {
    using SignInPresenter = AppModel::SignInPresenter;

    // Ends a sign-in however its task ends: `connecting` let go, the slow
    // watcher cancelled, its stop forgotten.
    struct Scope {
        QPointer<AppModel> self;
        std::shared_ptr<std::stop_source> stop;
        TaskHandle watcher;
        // Runs when the coroutine's frame goes, whether it returned early, finished or was ended
        // by an exception at an await.
        ~Scope() {
            watcher.cancel();
            // The model may be gone by now, while the watcher is held by this scope and can be
            // cancelled regardless.
            if (!self) return;
            auto& stops = self->signInStops_;
            // Removed by pointer, so the stop sources of other sign-ins still under way stay in
            // the list.
            stops.erase(std::remove(stops.begin(), stops.end(), stop), stops.end());
            self->dropboxUI_->endSignIn();
        }
    };

    // Whether a source reads through Dropbox: the disk is looked at off the
    // main thread, over the sources as they are now.
    static QFuture<bool> readingThroughDropbox(const AppModel& model) {
        // The sources and the port are captured by value, so the worker does not touch the model.
        return offMain([sources = model.sources(), port = model.services().dropbox] {
            return AppModel::readsThroughDropbox(sources, *port);
        });
    }

    // Registers the sign-in and its stop source before any coroutine runs. Each call must be
    // paired with one Scope, which undoes both steps.
    static std::shared_ptr<std::stop_source> begin(AppModel& model) {
        model.dropboxUI_->beginSignIn();
        auto stop = std::make_shared<std::stop_source>();
        model.signInStops_.push_back(stop);
        return stop;
    }

    static SignInPresenter browser(const AppModel& model) {
        const dropbox::BrowserPresenter presenter(dropbox::BrowserPresenter::desktopOpener(), model.services().journal);
        return presenter.present();
    }

    // Speaks up when a connect is still open after 90 seconds. It does not end the sign-in; the
    // notice merely suggests waiting for the browser or cancelling.
    static QCoro::Task<void> watchSlow(TaskGuard guard, QPointer<AppModel> self, std::weak_ptr<Scheduler> scheduler) {
        QCoro::Task<void> sleeping = guard.sleep(scheduler, 90);
        co_await std::move(sleeping);
        // The connect's Scope cancels this task when it ends; this check covers a model that went
        // away during the sleep and a moment when no sign-in is under way.
        if (!self || !self->dropboxUI().connecting()) co_return;
        self->services().journal(dropboxflow::slowEvent, {});
        writeField(self->notice).set(Notice::problem(AppModel::dropboxSlowText()));
    }

    static QCoro::Task<void> connect(TaskGuard guard, QPointer<AppModel> self, QString place, SignInPresenter present,
                                     std::shared_ptr<std::stop_source> stop, TaskHandle watcher) {
        // Made before the first await, so that an end at any of the awaits below still lets the
        // sign-in go.
        Scope scope{self, stop, watcher};
        std::shared_ptr<dropbox::DropboxClient> client = self->services().dropboxClient;
        QFuture<DropboxSignInFacts> reading = offMain([client] { return readDropboxSignIn(client); });
        const DropboxSignInFacts before = co_await guard(std::move(reading));
        // Must be worked out before connecting, because afterwards the client is signed in either
        // way. Signed out with two Dropbox folders gives true; signed out with none, or already
        // signed in, gives false.
        const bool reconnecting = !before.signedIn && !dropboxflow::dropboxFolders(self->sources()).isEmpty();
        const std::stop_token token = stop->get_token();
        // The connect blocks until the page is answered, so it runs off the main thread. The token
        // lets cancelDropboxSignIns reach it there.
        QFuture<dropboxflow::SignInEnd> signingIn = offMain([client, place, present, token] {
            return dropboxflow::runConnect(client, place, false, present, token);
        });
        const dropboxflow::SignInEnd end = co_await guard(std::move(signingIn));
        const std::exception_ptr error = end.error;
        if (error) {
            if (dropboxflow::howEnded(error) == dropboxflow::How::cancelled) {
                // Closed by the user: only the slow notice goes with it.
                const std::optional<Notice>& shown = self->notice();
                // The text is compared so that a notice about something else, set in the meantime,
                // is not wiped.
                if (shown && shown->text == AppModel::dropboxSlowText()) writeField(self->notice).set(std::nullopt);
            } else {
                // Replaces whatever notice is shown, the slow one included. A timeout reads
                // "Dropbox didn't connect: the sign-in page wasn't answered within 10 minutes."
                writeField(self->notice).set(Notice::problem(dropboxflow::notConnectedStart + dropboxflow::failureText(error)));
            }
            co_return;
        }
        // The scope is still alive during these steps, so the model counts as connecting until
        // they are done, and checkOwner started meanwhile leaves the account question to them.
        QCoro::Task<void> after = self->afterDropboxSignIn(reconnecting);
        co_await guard(std::move(after));
    }

    static QCoro::Task<void> after(TaskGuard guard, QPointer<AppModel> self, bool reconnecting) {
        const std::shared_ptr<Index> index = self->index();
        // Without an index there is no stored owner to compare and nowhere to store one, so the
        // connection is announced as a first one whatever the caller passed.
        if (!index) {
            QCoro::Task<void> announcing = self->announceDropboxConnected(false);
            co_await guard(std::move(announcing));
            co_return;
        }
        const QList<SourceRow> folders = dropboxflow::dropboxFolders(self->sources());
        std::shared_ptr<dropbox::DropboxClient> client = self->services().dropboxClient;
        QFuture<std::pair<std::optional<QString>, DropboxSignInFacts>> reading = offMain([index, client] {
            return std::make_pair(dropboxflow::readOwner(index), readDropboxSignIn(client));
        });
        const std::pair<std::optional<QString>, DropboxSignInFacts> read = co_await guard(std::move(reading));
        const std::optional<QString>& owner = read.first;
        const DropboxSignInFacts& facts = read.second;
        // Asks only when all three facts are known: there are folders, an owner is stored, and the
        // new account's key differs. With owner A, key B and two folders the question is set and
        // the flow ends here: no owner is stored and no scan queued until answer() carries on.
        // With no folders, B simply replaces A below.
        if (!folders.isEmpty() && owner && facts.key && *owner != *facts.key) {
            const DropboxQuestion asked = dropboxflow::question(facts.name, folders, self->sourceCounts());
            QCoro::Task<void> refreshing = self->dropboxUI().refresh(index);
            co_await guard(std::move(refreshing));
            writeField(self->dropboxQuestion).set(asked);
            self->services().journal(dropboxflow::otherAccountEvent, dropboxflow::folderFields(asked.folders, false));
            co_return;
        }
        // With folders and a matching owner there is nothing to write. Without folders nothing
        // belongs to the earlier account, so its key may be overwritten.
        if ((folders.isEmpty() || !owner) && facts.key) {
            QFuture<void> storing = offMain([index, key = facts.key] { dropboxflow::storeOwner(index, key); });
            co_await guard(std::move(storing));
        }
        // Kept for the journal only; announce makes the same test itself before it queues a scan.
        bool resumed = false;
        if (reconnecting) {
            QFuture<bool> testing = readingThroughDropbox(*self);
            resumed = co_await guard(std::move(testing));
        }
        QCoro::Task<void> announcing = self->announceDropboxConnected(reconnecting);
        co_await guard(std::move(announcing));
        // A known mismatch has already returned above, so this path reports the same account;
        // answer() reports a different one.
        if (reconnecting) self->services().journal(dropboxflow::reconnectEvent, dropboxflow::reconnectFields(true, resumed));
    }

    static QCoro::Task<void> announce(TaskGuard guard, QPointer<AppModel> self, bool reconnecting) {
        // Comes first because the notice below takes the account's name from the state refreshed
        // here.
        QCoro::Task<void> refreshing = self->dropboxUI().refresh(self->index());
        co_await guard(std::move(refreshing));
        writeField(self->notice).set(Notice::info(dropboxflow::connectedText(reconnecting, self->dropboxUI().accountName())));
        QFuture<bool> testing = readingThroughDropbox(*self);
        const bool reads = co_await guard(std::move(testing));
        // The scan is queued only if an enabled source needs Dropbox; the sound backfill below is
        // scheduled in both cases.
        if (reads) self->enqueue(Job::scan(), ScanAsk::connect);
        self->scheduleSoundBackfill(10);
    }

    // Looks for a changed account outside a sign-in and gives true only when it has set the
    // question itself. It stores nothing, so an unanswered question can be found again by a later
    // check.
    static QCoro::Task<bool> checkOwner(TaskGuard guard, QPointer<AppModel> self) {
        // A sign-in under way makes the same comparison in its own closing steps, and a question
        // already shown must not be replaced.
        if (self->dropboxQuestion() || self->dropboxUI().connecting()) co_return false;
        const std::shared_ptr<Index> index = self->index();
        if (!index) co_return false;
        QFuture<std::optional<QString>> ownerReading = offMain([index] { return dropboxflow::readOwner(index); });
        const std::optional<QString> owner = co_await guard(std::move(ownerReading));
        // The owner and the folders are checked before the client is read, since without either
        // there is nothing to compare.
        if (!owner) co_return false;
        const QList<SourceRow> folders = dropboxflow::dropboxFolders(self->sources());
        if (folders.isEmpty()) co_return false;
        std::shared_ptr<dropbox::DropboxClient> client = self->services().dropboxClient;
        QFuture<DropboxSignInFacts> reading = offMain([client] { return readDropboxSignIn(client); });
        const DropboxSignInFacts facts = co_await guard(std::move(reading));
        if (!facts.signedIn || !facts.key || *facts.key == *owner) co_return false;
        // Another check or a sign-in may have asked while this one waited.
        if (self->dropboxQuestion()) co_return false;
        const DropboxQuestion asked = dropboxflow::question(facts.name, folders, self->sourceCounts());
        writeField(self->dropboxQuestion).set(asked);
        self->services().journal(dropboxflow::otherAccountEvent, dropboxflow::folderFields(asked.folders, true));
        co_return true;
    }

    static QCoro::Task<void> answer(TaskGuard guard, QPointer<AppModel> self, bool keep) {
        if (!self->dropboxQuestion() || !self->index()) co_return;
        // Cleared before the first await, so a second answer given while this one works finds no
        // question and returns.
        writeField(self->dropboxQuestion).set(std::nullopt);
        std::shared_ptr<dropbox::DropboxClient> client = self->services().dropboxClient;
        if (!keep) {
            // Each folder goes as when the user removes it; a refused removal
            // says so and the others still go.
            for (const SourceRow& folder : dropboxflow::dropboxFolders(self->sources())) {
                const TaskHandle removing = self->removeSource(folder);
                co_await removing.finished();
                // The removal's handle is awaited directly and not through the guard, so the
                // guard's check is made by hand before self is used again.
                guard.check();
            }
            const std::shared_ptr<Index> index = self->index();
            // Follows the removals, so the new account's key is stored once the old folders have
            // been dealt with. The cursors are dropped in the same step and before the reload.
            QFuture<void> forgetting = offMain([client, index] {
                if (client && client->parts().dropCursors) client->parts().dropCursors();
                if (index) dropboxflow::storeOwner(index, client ? client->accountKey() : std::nullopt);
            });
            co_await guard(std::move(forgetting));
            self->services().journal(dropboxflow::startOverEvent, {});
            QCoro::Task<void> reloading = self->reload();
            co_await guard(std::move(reloading));
        } else {
            // Keeping the folders changes only the stored owner; from then on the check sees equal
            // keys and stays quiet.
            const std::shared_ptr<Index> index = self->index();
            QFuture<void> storing = offMain([client, index] {
                dropboxflow::storeOwner(index, client ? client->accountKey() : std::nullopt);
            });
            co_await guard(std::move(storing));
        }
        // The answer doubles as the reconnecting flag: kept folders are announced as connected
        // again, while starting over reads like a first connection.
        QCoro::Task<void> announcing = self->announceDropboxConnected(keep);
        co_await guard(std::move(announcing));
        // The question arises only from differing keys, hence sameAccount is false. The
        // resumedScan field repeats the answer and is not tested against the sources.
        self->services().journal(dropboxflow::reconnectEvent, dropboxflow::reconnectFields(false, keep));
    }

    static QCoro::Task<LinkSignIn> links(TaskGuard guard, QPointer<AppModel> self, SignInPresenter present,
                                         QString from, std::shared_ptr<std::stop_source> stop) {
        // This sign-in has no slow watcher, so the scope gets an empty handle.
        Scope scope{self, stop, {}};
        std::shared_ptr<dropbox::DropboxClient> client = self->services().dropboxClient;
        QFuture<DropboxSignInFacts> reading = offMain([client] { return readDropboxSignIn(client); });
        const DropboxSignInFacts before = co_await guard(std::move(reading));
        const bool reconnecting = before.signedOut() && !dropboxflow::dropboxFolders(self->sources()).isEmpty();
        const std::stop_token token = stop->get_token();
        QFuture<dropboxflow::SignInEnd> signingIn = offMain([client, from, present, token] {
            return dropboxflow::runConnect(client, from, true, present, token);
        });
        const dropboxflow::SignInEnd end = co_await guard(std::move(signingIn));
        const std::exception_ptr error = end.error;
        const dropboxflow::How how = dropboxflow::howEnded(error);
        const LinkSignIn answer = dropboxflow::linkAnswer(how, error);
        // Written for every outcome, with the connection state from before the sign-in.
        self->services().journal(dropboxflow::linkSignInEvent,
                                 {{QString::fromLatin1("how"), dropboxflow::howName(how)},
                                  {QString::fromLatin1("connected"), before.connected()}});
        QFuture<DropboxSignInFacts> again = offMain([client] { return readDropboxSignIn(client); });
        const DropboxSignInFacts after = co_await guard(std::move(again));
        // The account can be connected even though the links part was not granted. If it was not
        // connected before, ended as refused and is connected now, the usual steps still run,
        // while the caller is told refused. An account that was connected all along gets them only
        // when the sign-in was granted.
        if (how == dropboxflow::How::granted || (after.connected() && !before.connected())) {
            QCoro::Task<void> steps = self->afterDropboxSignIn(reconnecting);
            co_await guard(std::move(steps));
        }
        co_return answer;
    }
};

const QString& AppModel::dropboxSlowText() {
    static const QString text = QStringLiteral(
        "Dropbox hasn't come back yet. If your browser says you are signed in and nothing happens here, let the "
        "browser open Sonark when it asks, or cancel and try again.");
    return text;
}

// Worded as the end of a sentence, since it follows the "didn't connect" start in the notice.
const QString& AppModel::dropboxTimeoutText() {
    static const QString text = QStringLiteral("the sign-in page wasn't answered within 10 minutes.");
    return text;
}

TaskHandle AppModel::connectDropbox(QString place, std::optional<SignInPresenter> presenter) {
    // A second connect is not refused: the client ends the earlier page as
    // cancelled.
    std::shared_ptr<std::stop_source> stop = DropboxSignInFlow::begin(*this);
    SignInPresenter present = presenter ? *presenter : DropboxSignInFlow::browser(*this);
    const QPointer<AppModel> self(this);
    // Started before the connect so that its handle can be passed along; the connect's Scope
    // cancels it at the end.
    const TaskHandle watcher =
        spawnMain(this, [self, scheduler = std::weak_ptr<Scheduler>(services_.scheduler)](TaskGuard guard) {
            return DropboxSignInFlow::watchSlow(std::move(guard), self, scheduler);
        });
    return spawnMain(this, [self, place, present, stop, watcher](TaskGuard guard) {
        return DropboxSignInFlow::connect(std::move(guard), self, place, present, stop, watcher);
    });
}

// Returns the coroutine itself and not a spawned task, so the caller has to await it, and the
// guard is built here because no spawnMain supplies one. The same holds for the announcement and
// the owner check.
QCoro::Task<void> AppModel::afterDropboxSignIn(bool reconnecting) {
    return DropboxSignInFlow::after(TaskGuard(QPointer<QObject>(this), {}), QPointer<AppModel>(this), reconnecting);
}

QCoro::Task<void> AppModel::announceDropboxConnected(bool reconnecting) {
    return DropboxSignInFlow::announce(TaskGuard(QPointer<QObject>(this), {}), QPointer<AppModel>(this), reconnecting);
}

QCoro::Task<bool> AppModel::checkDropboxOwner() {
    return DropboxSignInFlow::checkOwner(TaskGuard(QPointer<QObject>(this), {}), QPointer<AppModel>(this));
}

TaskHandle AppModel::answerDropboxQuestion(bool keep) {
    return spawnMain(this, [self = QPointer<AppModel>(this), keep](TaskGuard guard) {
        return DropboxSignInFlow::answer(std::move(guard), self, keep);
    });
}

QCoro::Task<LinkSignIn> AppModel::signInForLinks(std::optional<SignInPresenter> presenter, QString from) {
    // This method is not a coroutine itself, so the sign-in is registered at the call and can
    // already be cancelled when the steps below begin.
    std::shared_ptr<std::stop_source> stop = DropboxSignInFlow::begin(*this);
    SignInPresenter present = presenter ? *presenter : DropboxSignInFlow::browser(*this);
    return DropboxSignInFlow::links(TaskGuard(QPointer<QObject>(this), {}), QPointer<AppModel>(this), present,
                                    std::move(from), stop);
}

// Only requests the stops. The entries leave the list later, when each sign-in's Scope ends, so
// the list does not change during this loop.
void AppModel::cancelDropboxSignIns() {
    for (const std::shared_ptr<std::stop_source>& stop : signInStops_) stop->request_stop();
}

// Can look at the disk, which is why the flows call it on a worker thread. Disabled sources do not
// count, and the search ends at the first match.
bool AppModel::readsThroughDropbox(const QList<SourceRow>& sources, const DropboxPort& port) {
    QStringList roots;
    bool rootsRead = false;
    return std::any_of(sources.begin(), sources.end(), [&](const SourceRow& source) {
        if (!source.enabled) return false;
        switch (source.kind) {
        case SourceRow::Kind::dropbox:
        case SourceRow::Kind::dropboxLink: return true;
        case SourceRow::Kind::videoFolder:
            // The local roots are fetched once at most, and only when an enabled video folder is
            // reached. The separate flag is needed because an empty list is a valid answer and
            // must not cause another lookup.
            if (!rootsRead) roots = port.localFolders();
            rootsRead = true;
            return !DropboxRoots::parts(source.path, roots).isEmpty();
        default: return false;
        }
    });
}

}  // namespace sonark
