/*
 * Presents the request window, the link pool and the playback hold as one RemoteTraffic, copying
 * their counts and rates into its own types. It stores only references, so all three must outlive
 * it, and each reading is taken at the moment of the call; two readings in a row need not match.
 */
#include "dropbox/DropboxTraffic.h"

namespace sonark::dropbox {

DropboxTraffic::DropboxTraffic(RequestWindow& window, DropboxPool& pool, Traffic& hold)
    : window_(window), pool_(pool), hold_(hold) {}

std::shared_ptr<RemoteTraffic> DropboxTraffic::program() {
    static const std::shared_ptr<RemoteTraffic> traffic =
        std::make_shared<DropboxTraffic>(RequestWindow::shared(), DropboxPool::shared(), Traffic::shared());
    return traffic;
}

RemoteTraffic::Counts DropboxTraffic::windowCounts() const {
    const RequestWindow::Counts counts = window_.counts();
    return {counts.answered, counts.refused, counts.timeouts};
}

double DropboxTraffic::windowWidth() const { return window_.width(); }

qint64 DropboxTraffic::windowInFlight() const { return window_.inFlight(); }

RemoteTraffic::Rates DropboxTraffic::poolRates(double seconds) const {
    const DropboxPool::Rates rates = pool_.rates(seconds);
    return {rates.requestsPerSecond, rates.bytesPerSecond};
}

std::optional<qint64> DropboxTraffic::poolSizeOverride() const {
    if (const auto size = pool_.sizeOverride()) return qint64(*size);
    // No override stays distinct from a number, so a caller can tell a fixed size from one the
    // window decides.
    return std::nullopt;
}

qint64 DropboxTraffic::heldLinks() const { return pool_.heldLinks(); }

double DropboxTraffic::perLink() const { return pool_.perLink(); }

std::optional<double> DropboxTraffic::holdUntil() const { return wallHoldUntil(hold_); }

}  // namespace sonark::dropbox
