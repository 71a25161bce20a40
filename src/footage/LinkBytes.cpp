#include "footage/LinkBytes.h"

namespace sonark {

LinkBytes::LinkBytes(QUrl url, qint64 length, std::shared_ptr<RangeFetcher> fetcher, bool multiRange)
    : url_(std::move(url)), length_(length), fetcher_(std::move(fetcher)), multiRange_(multiRange) {}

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
    for (const ByteRange& range : ranges)
        if (range.offset < 0 || range.length < 0 || range.offset > length_ || range.length > length_ - range.offset)
            throw Dropbox::Failure(Dropbox::Failure::Kind::badResponse);
    {
        std::lock_guard guard(statsLock_);
        ++stats_.requests;
    }
    std::vector<QByteArray> answer;
    try {
        answer = fetcher_->fetch(url_, ranges, std::move(stop));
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

}  // namespace sonark
