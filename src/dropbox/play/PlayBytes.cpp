/*
 * A read becomes one GET with a Range header, sent through the fetcher of the calling thread's
 * play lane, and its reply passes several checks before the bytes go back. The request builder,
 * the link lookup, the traffic counter, the fetcher table and the journal come from needs_ where
 * set; otherwise the process-wide one is looked up at each call. Traffic is counted before a
 * refusal is thrown, and the length check comes last.
 */
#include "dropbox/play/PlayBytes.h"

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"
#include "dropbox/client/LinkSide.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/CurrentStop.h"

#include <algorithm>
#include <cmath>

namespace sonark::dropbox {

namespace {

// Rounds down, and a negative span counts as zero: 0.0129 s gives 12, -0.5 s gives 0.
qint64 playWholeMs(double seconds) { return qint64(std::floor(std::max(0.0, seconds) * 1000)); }

}  // namespace

PlayBytes::PlayBytes(QUrl url, qint64 length, Needs needs)
    : url_(std::move(url)), length_(length), needs_(std::move(needs)) {}

PlayBytes::PlayBytes(QUrl url, qint64 length) : PlayBytes(std::move(url), length, Needs{}) {}

PlayBytesMaker PlayBytes::maker() { return maker(Needs{}); }

// Every reader made gets its own copy of the needs, but the copies point at the same fetcher table
// and traffic counter. The table is a bare pointer, so it must outlive the readers.
PlayBytesMaker PlayBytes::maker(Needs needs) {
    return [needs](const QUrl& url, qint64 length) -> std::shared_ptr<ByteSource> {
        return std::make_shared<PlayBytes>(url, length, needs);
    };
}

HttpRequest PlayBytes::requestFor(const ByteRange& range) const {
    HttpRequest request;
    if (needs_.request) {
        request = needs_.request(url_, timeLimit);
    } else if (std::optional<HttpRequest> routed = LinkSide::current()->request(url_, timeLimit)) {
        request = std::move(*routed);
    } else {
        request = Dropbox::plainRangeRequest(url_, timeLimit);
    }
    // The last byte in the header is inclusive, hence the - 1: offset 100 with length 50 asks for
    // "bytes=100-149". A length of 0 would give an end before the start, which is why read returns
    // earlier for it.
    request.headers.emplace_back(
        "Range", "bytes=" + std::to_string(range.offset) + '-' + std::to_string(range.offset + range.length - 1));
    return request;
}

std::optional<QString> PlayBytes::linkSourceOf() const {
    if (needs_.linkSource) return needs_.linkSource(url_);
    if (const std::optional<LinkRoute> via = LinkSide::current()->route(url_)) return via->sourceID;
    return std::nullopt;
}

void PlayBytes::count(const QString& source, qint64 bytes) const {
    if (needs_.traffic) {
        needs_.traffic->count(source, 1, bytes);
        return;
    }
    // The local pointer keeps the side alive while its traffic counter is used.
    const std::shared_ptr<LinkSide> side = LinkSide::current();
    side->traffic().count(source, 1, bytes);
}

void PlayBytes::note(const QVariantMap& fields) const {
    const QString name = QStringLiteral("dropbox.playRange");
    if (needs_.noteEvent)
        needs_.noteEvent(name, fields);
    else
        journal(name, fields);
}

QByteArray PlayBytes::read(ByteRange range, std::stop_token stop) {
    if (range.offset < 0 || range.length < 0) throw Dropbox::Failure(Dropbox::Failure::Kind::badResponse);
    // A Range header cannot name an empty range; there is nothing to ask.
    if (range.length == 0) return {};
    stop = stopOrCurrent(std::move(stop));
    const HttpRequest request = requestFor(range);
    const std::shared_ptr<Clock> clock = Clock::shared();
    const double start = clock->awake();
    const std::shared_ptr<RangeFetcher> fetcher =
        (needs_.fetchers ? *needs_.fetchers : PlayFetchers::shared()).fetcher(currentPlayLane(), timeLimit);
    const qint64 asked = range.length;
    RangeReply reply;
    try {
        // Here the end is one past the last byte, unlike in the header: the same 50 bytes at
        // offset 100 are {100, 150}.
        reply = fetcher->fetch(request, {{range.offset, range.offset + range.length}}, stop);
    } catch (const NetworkFailure& failure) {
        // A stopped read is its caller's business, whatever the transfer
        // ended with.
        if (failure.networkCode() == NetworkFailure::Code::cancelled || stop.stop_requested()) throw;
        note({{QStringLiteral("status"), 0},
              {QStringLiteral("net"), int(failure.networkCode())},
              {QStringLiteral("ms"), playWholeMs(clock->awake() - start)},
              {QStringLiteral("bytes"), asked}});
        throw;
    }
    // A refused request still counts as one request, with 0 bytes; a short reply counts what
    // arrived. A fetch that threw never gets here and is not counted.
    if (const std::optional<QString> source = linkSourceOf())
        count(*source, reply.refused ? 0 : qint64(reply.data.size()));
    if (reply.refused) {
        note({{QStringLiteral("status"), reply.status},
              {QStringLiteral("ms"), playWholeMs(clock->awake() - start)},
              {QStringLiteral("bytes"), asked}});
        throw *reply.refused;
    }
    // Another file behind the same address now.
    if (reply.total && length_ > 0 && *reply.total != length_)
        throw RemoteAudio::Failure::of(RemoteAudio::Failure::Case::sizeChanged);
    // Compared after the total, so a file that was replaced is reported as sizeChanged even when
    // its reply is also short.
    if (qint64(reply.data.size()) != asked) throw RemoteAudio::Failure::of(RemoteAudio::Failure::Case::truncated);
    return std::move(reply.data);
}

std::vector<QByteArray> PlayBytes::readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) {
    return readRangesOneByOne(*this, ranges, std::move(stop));
}

}  // namespace sonark::dropbox
