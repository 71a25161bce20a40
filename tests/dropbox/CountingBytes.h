#pragma once

// A byte source for the tests of remote planning: a file held in memory, or a
// sparse one (a length and the pieces that are not zero, so a gigabyte of
// "mdat" costs nothing), that logs every read and can be told to answer a
// read at some offset with fewer bytes than asked (a server that cuts an
// answer short). Reads outside the file throw, as a range the planner should
// never have asked for.

#include "footage/DropboxPorts.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace sonark::test {

class CountingBytes final : public ByteSource {
public:
    explicit CountingBytes(QByteArray file) : length_(file.size()), pieces_{{0, std::move(file)}} {}
    // Zeros but for `pieces` (offset → bytes).
    CountingBytes(qint64 length, std::map<qint64, QByteArray> pieces) : length_(length), pieces_(std::move(pieces)) {}

    qint64 length() const override { return length_; }

    // The read at `offset` answers only `bytes` bytes.
    void shortAnswerAt(qint64 offset, qint64 bytes) {
        std::lock_guard guard(lock_);
        short_[offset] = bytes;
    }

    QByteArray read(ByteRange range, std::stop_token) override {
        std::lock_guard guard(lock_);
        if (range.offset < 0 || range.length < 1 || range.offset > length_ - range.length)
            throw std::out_of_range("CountingBytes: range outside the file");
        reads_.push_back(range);
        qint64 count = range.length;
        if (const auto it = short_.find(range.offset); it != short_.end()) count = std::min(count, it->second);
        QByteArray out(count, '\0');
        for (const auto& [at, bytes] : pieces_) {
            const qint64 from = std::max(at, range.offset);
            const qint64 to = std::min(at + bytes.size(), range.offset + count);
            if (from < to) std::copy_n(bytes.constData() + (from - at), to - from, out.data() + (from - range.offset));
        }
        return out;
    }

    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        std::vector<QByteArray> out;
        for (const ByteRange& range : ranges) out.push_back(read(range, stop));
        return out;
    }

    std::vector<ByteRange> reads() const {
        std::lock_guard guard(lock_);
        return reads_;
    }

private:
    const qint64 length_;
    const std::map<qint64, QByteArray> pieces_;
    mutable std::mutex lock_;
    std::map<qint64, qint64> short_;
    std::vector<ByteRange> reads_;
};

}  // namespace sonark::test
