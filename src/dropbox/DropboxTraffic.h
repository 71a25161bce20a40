#pragma once

#include "dropbox/DropboxPool.h"
#include "dropbox/RequestWindow.h"
#include "foundation/concurrency/Traffic.h"
#include "scan/RemoteTraffic.h"

#include <memory>

namespace sonark::dropbox {

// The scan's reading of the shared remote traffic: the request window's
// counts, width and requests in flight, the link pool's rates, links held and
// running rate per link, and the playback hold. Each figure is read under its
// owner's lock alone.
class DropboxTraffic final : public RemoteTraffic {
public:
    DropboxTraffic(RequestWindow& window, DropboxPool& pool, Traffic& hold);

    // Over the program's shared window, pool and hold.
    static std::shared_ptr<RemoteTraffic> program();

    Counts windowCounts() const override;
    double windowWidth() const override;
    qint64 windowInFlight() const override;
    Rates poolRates(double seconds) const override;
    std::optional<qint64> poolSizeOverride() const override;
    qint64 heldLinks() const override;
    double perLink() const override;
    std::optional<double> holdUntil() const override;

private:
    RequestWindow& window_;
    DropboxPool& pool_;
    Traffic& hold_;
};

}  // namespace sonark::dropbox
