#pragma once

#include "core/Failure.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace sonark {

// The failure of every Dropbox request of the program. Each kind has its own
// sentence for notices and cards and a short code for the journal; a server's
// own message is kept (for equality) but never shown.
class DropboxFailure : public Failure {
public:
    enum class Kind {
        keychain,  // the secrets store refused to keep the sign-in (its status)
        http,      // an HTTP status other than success (status, server message)
        notConnected,
        cancelled,
        denied,
        badResponse,
        notFound,
        reset,
        linkGone,
        linkDenied,
        linkUnsupported,
        linkNoDownloads,
        needsPermission,
        linkLost,
        linksRefused,
        linkPausedToday,
        locked,
        capped,
    };

    // A kind without payload; for `keychain` and `http` use the makers below.
    explicit DropboxFailure(Kind kind);
    static DropboxFailure keychain(std::int32_t status);
    static DropboxFailure http(int status, QString message = {});
    // `locked` with the secrets store's status, so that a keyring that is
    // missing altogether (noKeyring) says so instead of asking to unlock it.
    static DropboxFailure locked(std::int32_t status);
    // The secrets store's status when no Secret Service answers.
    static constexpr std::int32_t noKeyring = -25291;

    Kind kind() const noexcept { return kind_; }
    // The secrets store's status of `keychain` (and of `locked` when made
    // with one), the HTTP status of `http`; 0 for every other kind.
    int status() const noexcept { return status_; }
    // The server's message of `http`; never shown.
    const QString& message() const noexcept { return message_; }

    // The sentence shown to the user (also userText() and what()).
    static QString userTextOf(Kind kind, int status = 0);
    // The journal code: the kind's name; "http" + status, "http5xx" above 499.
    static QString codeOf(Kind kind, int status = 0);
    static const char* kindName(Kind kind);

    // How a scan treats it (DropboxFailureScan.cpp): http 429 or 500 and
    // above and badResponse are passing; sourceProblem is the text the whole
    // source gets, for the kinds that have one.
    bool isPassing() const noexcept;
    std::optional<QString> sourceProblem() const;

    bool operator==(const DropboxFailure& other) const noexcept {
        return kind_ == other.kind_ && status_ == other.status_ && message_ == other.message_;
    }

private:
    DropboxFailure(Kind kind, int status, QString message);

    Kind kind_;
    int status_ = 0;
    QString message_;
};

}  // namespace sonark
