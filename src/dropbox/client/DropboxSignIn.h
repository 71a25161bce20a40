#pragma once

#include "dropbox/client/DropboxClient.h"

#include <QUrl>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace sonark::dropbox {

// The sign-in of this process that waits for the browser's answer. At most
// one is current: starting another cancels the one before. Whatever comes
// first finishes it (the callback address, the user's cancel, a newer
// sign-in, a failure); its waiter is resumed once and later finishes change
// nothing. Any thread may call.
class DropboxSignIn {
public:
    using JournalFunction = DropboxClient::JournalFunction;

    // A new current sign-in; the one before, if still waiting, fails with
    // cancelled. `journal` takes its lines (default: the program's journal).
    static std::shared_ptr<DropboxSignIn> start(JournalFunction journal = {});
    // The current sign-in, if any.
    static std::shared_ptr<DropboxSignIn> current();

    // Resumes the waiter with the callback address; false when it was
    // already finished.
    bool finish(const QUrl& callback);
    // Resumes the waiter with the failure; false when already finished.
    bool finish(std::exception_ptr failure);
    // Finishes with cancelled (a newer sign-in, a cancel without the user).
    void cancel();
    // The user cancelled (the panel, Ctrl-C): journals
    // "dropbox.connectCancelled" when it was still waiting, then cancelled.
    void cancelByUser();
    // The page could not be shown or answered: journals "dropbox.connectError"
    // (why: the failure's journal code, at most 60 characters), then fails.
    void fail(std::exception_ptr failure);

    bool waiting() const;
    // Blocks until finished; a stop request is the user's cancel. Returns the
    // callback address or throws the failure. Stops being current.
    QUrl wait(std::stop_token stop);

private:
    explicit DropboxSignIn(JournalFunction journal) : journal_(std::move(journal)) {}
    void note(const QString& event, const QVariantMap& fields) const;

    JournalFunction journal_;
    mutable std::mutex lock_;
    std::condition_variable_any finished_;
    bool done_ = false;
    std::optional<QUrl> callback_;
    std::exception_ptr failure_;
};

}  // namespace sonark::dropbox
