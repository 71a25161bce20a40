#pragma once

#include "dropbox/DropboxPool.h"
#include "dropbox/RequestWindow.h"
#include "dropbox/Watch.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/Clock.h"

#include <memory>
#include <stop_token>
#include <vector>

namespace sonark::dropbox {

// A byte source under the shared request window: every read first takes a
// slot of its kind and gives it back with the time its answer took to begin
// (none when it failed). While a read runs, the fetch's watch counts it in
// flight and hears its bytes, and the link pool's minute numbers count the
// bytes received. Over a ScanBytes, its 429 answers reach the window as
// uncertain refusals with their Retry-After and its silent requests as
// time-outs, and the answer time is the reader's own time to first byte;
// over any other source the read times itself.
//
// Threads: reads may run on several threads at once, each with a slot of its
// own. The watch and the pool are updated under their own locks, one at a
// time; the window is called with neither held.
class WindowedBytes final : public ByteSource {
public:
    struct Parts {
        RequestWindow* window = nullptr;  // default: the shared window
        DropboxPool* pool = nullptr;      // default: the shared link pool
        std::shared_ptr<Clock> clock;     // default: the kit's clock of each read
    };

    WindowedBytes(std::shared_ptr<ByteSource> link, RequestWindow::Kind kind, std::shared_ptr<Watch> watch = nullptr);
    WindowedBytes(std::shared_ptr<ByteSource> link, RequestWindow::Kind kind, std::shared_ptr<Watch> watch, Parts parts);

    qint64 length() const override { return link_->length(); }
    // A stop while waiting for a slot ends the read with CancellationError,
    // no slot held and the watch untouched.
    QByteArray read(ByteRange range, std::stop_token stop) override;
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override;

    RequestWindow::Kind kind() const { return kind_; }

private:
    std::vector<QByteArray> read(const std::vector<ByteRange>& ranges, bool single, std::stop_token stop);

    const std::shared_ptr<ByteSource> link_;
    const RequestWindow::Kind kind_;
    const std::shared_ptr<Watch> watch_;
    const Parts parts_;
};

}  // namespace sonark::dropbox
