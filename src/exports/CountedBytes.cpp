/*
 * Passes reads on to another source and adds up the sizes of what came back; add() is the one
 * place where the count grows and progress is reported.
 */
#include "exports/CountedBytes.h"

#include <algorithm>

namespace sonark {

CountedBytes::CountedBytes(std::shared_ptr<ByteSource> inner, qint64 expect, std::function<void(double)> progress)
    : inner_(std::move(inner)), expect_(std::max<qint64>(expect, 1)), progress_(std::move(progress)) {}

void CountedBytes::add(qint64 bytes) {
    // The sum is copied under the lock so that progress can be called after its release. With 200
    // expected, 50 bytes give 0.25, while 200 or more stay at 0.95.
    qint64 total = 0;
    {
        std::lock_guard guard(lock_);
        got_ += bytes;
        total = got_;
    }
    if (progress_) progress_(std::min(0.95, double(total) / double(expect_)));
}

QByteArray CountedBytes::read(ByteRange range, std::stop_token stop) {
    QByteArray bytes = inner_->read(range, stop);
    add(bytes.size());
    return bytes;
}

std::vector<QByteArray> CountedBytes::readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) {
    std::vector<QByteArray> pieces = inner_->readRanges(ranges, stop);
    qint64 sum = 0;
    for (const QByteArray& piece : pieces) sum += piece.size();
    add(sum);
    return pieces;
}

qint64 CountedBytes::got() const {
    std::lock_guard guard(lock_);
    return got_;
}

}  // namespace sonark
