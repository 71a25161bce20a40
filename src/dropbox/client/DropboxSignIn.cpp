/*
 * Hands the outcome of one browser sign-in from whichever thread learns it to the thread blocked
 * in wait(). Every ending goes through a finish() overload, which sets done_ and stores an address
 * or a failure under lock_, so the first one decides. A separate process-wide lock guards the
 * pointer to the current sign-in, which start() replaces and wait() clears.
 */
#include "dropbox/client/DropboxSignIn.h"

#include "core/DropboxFailure.h"
#include "core/Failure.h"
#include "foundation/Journal.h"

namespace sonark::dropbox {

namespace signinstate {

std::mutex currentLock;
std::shared_ptr<DropboxSignIn> currentSignIn;

QString codeOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Failure& f) {
        return QString::fromStdString(f.code());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

}  // namespace signinstate

std::shared_ptr<DropboxSignIn> DropboxSignIn::start(JournalFunction journal) {
    std::shared_ptr<DropboxSignIn> made(new DropboxSignIn(std::move(journal)));
    std::shared_ptr<DropboxSignIn> before;
    {
        std::lock_guard guard(signinstate::currentLock);
        before = std::exchange(signinstate::currentSignIn, made);
    }
    // Runs after currentLock is released, so it is never held together with lock_ and no lock
    // order is needed.
    if (before) before->cancel();
    return made;
}

std::shared_ptr<DropboxSignIn> DropboxSignIn::current() {
    std::lock_guard guard(signinstate::currentLock);
    return signinstate::currentSignIn;
}

void DropboxSignIn::note(const QString& event, const QVariantMap& fields) const {
    if (journal_)
        journal_(event, fields);
    else
        journal(event, fields);
}

bool DropboxSignIn::finish(const QUrl& callback) {
    {
        std::lock_guard guard(lock_);
        if (done_) return false;
        done_ = true;
        callback_ = callback;
    }
    finished_.notify_all();
    return true;
}

bool DropboxSignIn::finish(std::exception_ptr failure) {
    {
        std::lock_guard guard(lock_);
        if (done_) return false;
        done_ = true;
        failure_ = std::move(failure);
    }
    finished_.notify_all();
    return true;
}

void DropboxSignIn::cancel() { finish(std::make_exception_ptr(DropboxFailure(DropboxFailure::Kind::cancelled))); }

void DropboxSignIn::cancelByUser() {
    if (!waiting()) return;
    note(QStringLiteral("dropbox.connectCancelled"), {});
    cancel();
}

void DropboxSignIn::fail(std::exception_ptr failure) {
    if (!waiting()) return;
    note(QStringLiteral("dropbox.connectError"), {{QStringLiteral("why"), signinstate::codeOf(failure).left(60)}});
    finish(std::move(failure));
}

bool DropboxSignIn::waiting() const {
    std::lock_guard guard(lock_);
    return !done_;
}

QUrl DropboxSignIn::wait(std::stop_token stop) {
    {
        std::unique_lock guard(lock_);
        // The predicate covers a finish() that came before the wait as well as spurious wake-ups.
        finished_.wait(guard, stop, [this] { return done_; });
    }
    // If a finish() got in first, cancelByUser() finds nothing waiting, so that outcome stands
    // despite the stop request.
    if (stop.stop_requested()) cancelByUser();
    {
        std::lock_guard guard(signinstate::currentLock);
        // A newer start() may already have put its own sign-in here, which must stay.
        if (signinstate::currentSignIn.get() == this) signinstate::currentSignIn.reset();
    }
    std::lock_guard guard(lock_);
    // done_ is set on every path to this point; callback_ is filled only by the finish() that
    // leaves failure_ empty.
    if (failure_) std::rethrow_exception(failure_);
    return *callback_;
}

}  // namespace sonark::dropbox
