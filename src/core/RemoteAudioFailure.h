#pragma once

#include "core/Failure.h"
#include "core/SourceFailure.h"

#include <QString>
#include <QtGlobal>

namespace sonark::RemoteAudio {

// The failures of reading a remote video's sound through byte ranges. The
// journal code (code()) is the case's name; http gives "http" + the status,
// multiRangeUnsupported gives "multiRange".
class Failure : public sonark::Failure, public SourceFailure {
public:
    enum class Case {
        unsupported,     // text: what is not supported
        corrupt,         // text: what is damaged
        tooBig,          // number: the size in bytes
        offline,         // text: the user text of being offline
        http,            // number: the HTTP status
        deferred,        // number: the requests the read would need now
        notMovie,
        fragmented,
        noAudio,
        rangeIgnored,
        tooInterleaved,
        truncated,
        sizeChanged,
        multiRangeUnsupported,
    };

    static Failure unsupported(const QString& what);
    static Failure corrupt(const QString& what);
    static Failure tooBig(qint64 bytes);
    static Failure offline(const QString& text);
    static Failure http(int status);
    static Failure deferred(qint64 requests);
    static Failure of(Case kind);  // a case without a value

    Case kind() const noexcept { return kind_; }
    // The status of http, the bytes of tooBig, the requests of deferred; else 0.
    qint64 number() const noexcept { return number_; }
    // The text of unsupported, corrupt and offline; else empty.
    const QString& text() const noexcept { return text_; }
    // http 429 or 500 and above: the server is busy or failing for now.
    bool isPassing() const noexcept;

    // http 429 or 500 and above: Dropbox stopped answering; offline: its own
    // text; every other case none.
    std::optional<QString> sourceProblem() const override;

private:
    Failure(Case kind, qint64 number, QString text);

    Case kind_;
    qint64 number_;
    QString text_;
};

}  // namespace sonark::RemoteAudio
