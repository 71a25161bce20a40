#pragma once

// Fetches the package the version feed names and leaves it at a fixed place
// on disk. It accepts nothing but the addresses it was given (the first one
// and every redirect hop), stops as soon as more bytes arrive than the feed
// announced, and turns every way the transfer can go wrong into one
// verification failure. Checking the file is the verifier's work. Blocking:
// run() is called off the main thread; one object serves one download.

#include "platform/http/HttpTransport.h"
#include "updater/UpdateVerifier.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace sonark {

class UpdateDownload {
public:
    // Called while bytes arrive, on the transport's thread; must not block.
    // `total` is the announced length, else the limit, else 0.
    using Progress = std::function<void(qint64 received, qint64 total)>;

    struct Outcome {
        std::optional<UpdateVerifier::Failure> failure;
        bool cancelled = false;  // the stop was asked and nothing else failed first
        QString path;            // the destination, once the whole file is there

        bool ok() const { return !failure && !cancelled; }
    };

    // Nothing is quieter than this for long: a transfer silent for 30 s fails,
    // and a whole transfer may take an hour at most.
    static constexpr double silenceLimit = 30;
    static constexpr double totalLimit = 3600;

    UpdateDownload(QString destination, QList<QUrl> allowed, std::optional<qint64> limit, Progress progress,
                   std::shared_ptr<HttpTransport> transport);

    // Downloads `url` to the destination. The body goes to a temporary file
    // beside it, renamed into place only after a 200 answer that kept within
    // the limit; a failed or stopped run leaves what was at the destination.
    Outcome run(const QString& url, std::stop_token stop = {});

    const QString& destination() const { return destination_; }

private:
    QString destination_;
    QList<QUrl> allowed_;
    std::optional<qint64> limit_;
    Progress progress_;
    std::shared_ptr<HttpTransport> transport_;
};

}  // namespace sonark
