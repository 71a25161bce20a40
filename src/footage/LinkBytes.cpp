#include "footage/LinkBytes.h"

#include "platform/ranges/Multipart.h"

#include <algorithm>

namespace sonark {

LinkBytes::LinkBytes(QUrl url, qint64 length, std::shared_ptr<RangeFetcher> fetcher, bool multiRange,
                     Requests requests)
    : url_(std::move(url)),
      length_(length),
      fetcher_(std::move(fetcher)),
      multiRange_(multiRange),
      requests_(std::move(requests)) {}

LinkBytes::Stats LinkBytes::stats() const {
    std::lock_guard guard(statsLock_);
    return stats_;
}

QByteArray LinkBytes::read(ByteRange range, std::stop_token stop) { return fetch({range}, std::move(stop)).front(); }

std::vector<QByteArray> LinkBytes::readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) {
    if (multiRange_ || ranges.size() < 2) return fetch(ranges, std::move(stop));
    return readRangesOneByOne(*this, ranges, std::move(stop));
}

std::vector<QByteArray> LinkBytes::fetch(const std::vector<ByteRange>& ranges, std::stop_token stop) {
    if (ranges.empty()) return {};
    // Nothing to ask for: a range header cannot name an empty range.
    if (std::all_of(ranges.begin(), ranges.end(), [](const ByteRange& r) { return r.length == 0; }) &&
        std::all_of(ranges.begin(), ranges.end(), [&](const ByteRange& r) { return r.offset >= 0 && r.offset <= length_; }))
        return std::vector<QByteArray>(ranges.size());
    for (const ByteRange& range : ranges)
        if (range.offset < 0 || range.length < 0 || range.offset > length_ || range.length > length_ - range.offset)
            throw Dropbox::Failure(Dropbox::Failure::Kind::badResponse);
    {
        std::lock_guard guard(statsLock_);
        ++stats_.requests;
    }
    std::vector<QByteArray> answer;
    try {
        answer = ask(ranges, std::move(stop));
    } catch (...) {
        std::lock_guard guard(statsLock_);
        ++stats_.failures;
        throw;
    }
    // A server that ignores the range or cuts it short must not hand the
    // movie reader bytes from the wrong place.
    bool fits = answer.size() == ranges.size();
    for (size_t i = 0; fits && i < ranges.size(); ++i) fits = answer[i].size() == ranges[i].length;
    if (!fits) {
        std::lock_guard guard(statsLock_);
        ++stats_.failures;
        throw Dropbox::Failure(Dropbox::Failure::Kind::badResponse);
    }
    return answer;
}

std::vector<QByteArray> LinkBytes::ask(const std::vector<ByteRange>& ranges, std::stop_token stop) {
    std::vector<RemoteAudio::Range> asked;
    asked.reserve(ranges.size());
    for (const ByteRange& range : ranges) asked.push_back({range.offset, range.offset + range.length});
    // Built afresh for every request: a route's POST carries the token of
    // the moment.
    HttpRequest request = requests_ ? requests_(url_, requestTimeout) : Dropbox::plainRangeRequest(url_, requestTimeout);
    request.headers.emplace_back("Range", rangeHeaderValue(asked));
    RangeReply reply = fetcher_->fetch(request, asked, std::move(stop));
    if (reply.refused) throw *reply.refused;
    if (asked.size() == 1) return {std::move(reply.data)};
    return Multipart::slices(asked, Multipart::parse(reply.data, reply.boundary.value_or(QString())), length_,
                             Multipart::allowance);
}

}  // namespace sonark
