#pragma once

#include "footage/DropboxPorts.h"
#include "platform/http/RangeFetcher.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace sonark {

// A ranged byte source over one remote file (a temporary link, or a link
// video's route), read through a fetcher of the shared pool. With multi-range
// on, several ranges go out as one request; otherwise each range is one
// request. Every request is counted, failed ones included, so traffic against
// a link is charged whether or not it paid off.
class LinkBytes final : public ByteSource {
public:
    struct Stats {
        qint64 requests = 0;
        qint64 failures = 0;
    };
    // Builds the request of one read (its Range header is added after);
    // none: a plain GET.
    using Requests = std::function<HttpRequest(const QUrl& url, double timeout)>;
    // Each request may stay silent this long.
    static constexpr double requestTimeout = 12;

    LinkBytes(QUrl url, qint64 length, std::shared_ptr<RangeFetcher> fetcher, bool multiRange, Requests requests = {});

    qint64 length() const override { return length_; }
    // Throws Dropbox::Failure badResponse for a range outside the file or an
    // answer of another size than asked, the refusal of an answer that cannot
    // serve the ranges (RemoteAudio::Failure), and the fetcher's failures.
    QByteArray read(ByteRange range, std::stop_token stop) override;
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override;

    Stats stats() const;
    bool multiRange() const { return multiRange_; }
    const QUrl& url() const { return url_; }

private:
    std::vector<QByteArray> fetch(const std::vector<ByteRange>& ranges, std::stop_token stop);
    std::vector<QByteArray> ask(const std::vector<ByteRange>& ranges, std::stop_token stop);

    const QUrl url_;
    const qint64 length_;
    const std::shared_ptr<RangeFetcher> fetcher_;
    const bool multiRange_;
    const Requests requests_;
    // Guards stats_ only; a leaf lock, never held across a fetch.
    mutable std::mutex statsLock_;
    Stats stats_;
};

}  // namespace sonark
