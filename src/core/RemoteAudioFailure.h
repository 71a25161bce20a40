#pragma once

#include "core/Failure.h"
#include "core/RemoteAudioFailureText.h"
#include "core/SourceFailure.h"

#include <QString>
#include <QtGlobal>

namespace sonark::RemoteAudio {

// The failures of reading a remote video's sound through byte ranges. The
// user text (userText(), what()) is the case's description and code() its
// journal code, both from failureDescription and failureCode.
class Failure : public sonark::Failure, public SourceFailure {
public:
    using Case = FailureCase;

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

    // The same case with the same payload.
    friend bool operator==(const Failure& a, const Failure& b) noexcept {
        return a.kind_ == b.kind_ && a.number_ == b.number_ && a.text_ == b.text_;
    }

private:
    Failure(Case kind, qint64 number, QString text);

    Case kind_;
    qint64 number_;
    QString text_;
};

}  // namespace sonark::RemoteAudio
