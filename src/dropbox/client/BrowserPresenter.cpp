/*
 * Runs one browser sign-in from start to answer. The call starts a DropboxSignIn, sets up a relay
 * that hands callback addresses to it, opens the authorize page and then blocks until the sign-in
 * ends. A relay that cannot be set up fails the sign-in, and wait is still the one place the
 * result comes from.
 */
#include "dropbox/client/BrowserPresenter.h"

#include "dropbox/client/DropboxSignIn.h"
#include "dropbox/client/SignInRelay.h"
#include "foundation/Journal.h"
#include "platform/DesktopHandoff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace sonark::dropbox {

BrowserPresenter::BrowserPresenter(Opener open, JournalFunction journal)
    : open_(std::move(open)), journal_(std::move(journal)) {}

BrowserPresenter::Opener BrowserPresenter::desktopOpener() {
    return [](const QUrl& url) {
        QCoreApplication* app = QCoreApplication::instance();
        // Off the application's thread the opening is only queued, so true here means posted, not
        // opened.
        if (app && QThread::currentThread() != app->thread()) {
            QMetaObject::invokeMethod(app, [url] { DesktopHandoff::system()->openWebAddress(url); },
                                      Qt::QueuedConnection);
            return true;
        }
        return DesktopHandoff::system()->openWebAddress(url);
    };
}

Present BrowserPresenter::present() const {
    // Captures a copy of the presenter, so the returned function stays usable after this object is
    // gone.
    return [self = *this](const QUrl& authorize, std::stop_token stop) { return self(authorize, std::move(stop)); };
}

QUrl BrowserPresenter::operator()(const QUrl& authorize, std::stop_token stop) const {
    const std::shared_ptr<DropboxSignIn> signIn = DropboxSignIn::start(journal_);
    // Declared outside the try block so that the relay lives until wait has returned.
    std::optional<SignInRelay> relay;
    try {
        const JournalFunction journalTo = journal_;
        relay.emplace(
            [signIn, journalTo](const QUrl& callback) {
                if (!signIn->waiting()) return false;
                const QString event = QStringLiteral("dropbox.callbackViaOpenURL");
                if (journalTo)
                    journalTo(event, {});
                else
                    journal(event, {});
                return signIn->finish(callback);
            },
            [signIn] { signIn->cancel(); });
    } catch (...) {
        signIn->fail(std::current_exception());
    }
    if (signIn->waiting() && open_) open_(authorize);
    return signIn->wait(std::move(stop));
}

}  // namespace sonark::dropbox
