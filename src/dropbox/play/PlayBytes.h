#pragma once

#include "dropbox/play/PlayFetchers.h"
#include "footage/DropboxPorts.h"
#include "platform/http/HttpTransport.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark::dropbox {

// Reads byte ranges of one remote video for playback and for cutting a
// moment: a Dropbox temporary link, or a shared-link video's route address.
// One request per range, silent for at most 15 s, through the connection set
// of the thread's play lane (PlayFetchers); no retry: callers decide whether
// to ask again. Only requests that went wrong are journaled, as
// "dropbox.playRange" with the HTTP status, whole milliseconds and the bytes
// asked for (and the network failure's code as "net", status 0); a link is
// never written there. Immutable; any thread may read.
class PlayBytes final : public ByteSource {
public:
    // What a reader reaches above itself; every member may be left empty.
    struct Needs {
        // The table of connection sets. None: the process's.
        PlayFetchers* fetchers = nullptr;
        // The request that reads bytes of the address (its caller adds
        // "Range"). None: the shared-link side's request for a route
        // address, else a plain GET.
        std::function<HttpRequest(const QUrl& url, double timeout)> request;
        // The shared-link source the address reads, none for a plain
        // temporary link. None: the shared-link side's route.
        std::function<std::optional<QString>(const QUrl& url)> linkSource;
        // Where a shared link's requests and bytes are counted. None: the
        // shared-link side's traffic.
        std::shared_ptr<LinkTraffic> traffic;
        // The journal. None: the process's.
        std::function<void(const QString& name, const QVariantMap& fields)> noteEvent;
    };

    static constexpr double timeLimit = 15;

    // `length` 0 or less: the size the server names is not compared.
    PlayBytes(QUrl url, qint64 length);
    PlayBytes(QUrl url, qint64 length, Needs needs);

    qint64 length() const override { return length_; }
    // Exactly range.length bytes. Throws the fetcher's refusal
    // (RemoteAudio::Failure, e.g. rangeIgnored or http), sizeChanged,
    // truncated, or the NetworkFailure of the transfer (cancelled once `stop`,
    // else the thread's current stop, is requested). A negative range is
    // Dropbox::Failure badResponse; an empty one asks nothing.
    QByteArray read(ByteRange range, std::stop_token stop) override;
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override;

    const QUrl& url() const { return url_; }

    // Makes readers with these needs (the program's: all defaults).
    static PlayBytesMaker maker();
    static PlayBytesMaker maker(Needs needs);

private:
    HttpRequest requestFor(const ByteRange& range) const;
    std::optional<QString> linkSourceOf() const;
    void count(const QString& source, qint64 bytes) const;
    void note(const QVariantMap& fields) const;

    const QUrl url_;
    const qint64 length_;
    const Needs needs_;
};

}  // namespace sonark::dropbox
