#pragma once

// A byte source that counts what another delivers and turns the count into
// progress: the bytes a handout brings over the network.

#include "footage/DropboxPorts.h"

#include <functional>
#include <memory>
#include <mutex>

namespace sonark {

class CountedBytes final : public ByteSource {
public:
    // `expect` (at least 1) is what the whole read is expected to take;
    // `progress` gets min(0.95, got / expect) after each read, from the
    // reading thread, outside the lock.
    CountedBytes(std::shared_ptr<ByteSource> inner, qint64 expect, std::function<void(double)> progress);

    qint64 length() const override { return inner_->length(); }
    // Failed reads count nothing and are thrown on unchanged.
    QByteArray read(ByteRange range, std::stop_token stop) override;
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override;

    qint64 got() const;
    qint64 expect() const { return expect_; }

private:
    void add(qint64 bytes);

    const std::shared_ptr<ByteSource> inner_;
    const qint64 expect_;
    const std::function<void(double)> progress_;
    mutable std::mutex lock_;  // guards got_; never held while reading or calling progress
    qint64 got_ = 0;
};

}  // namespace sonark
