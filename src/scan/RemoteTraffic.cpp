#include "scan/RemoteTraffic.h"

#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/Traffic.h"

#include <algorithm>
#include <cmath>

namespace sonark {

namespace {
class NoRemoteTraffic final : public RemoteTraffic {
public:
    Counts windowCounts() const override { return {}; }
    // The playback hold runs on the steady clock; the snapshot compares wall
    // times, so the hold is given as the wall time its remaining seconds reach.
    std::optional<double> holdUntil() const override {
        const double left = Traffic::shared().remaining();
        if (left <= 0) return std::nullopt;
        return Clock::shared()->wall() + left;
    }
};
}  // namespace

qint64 RemoteTraffic::suggestedLinks(double width) {
    const double quarter = std::ceil(width / 4);
    if (!(quarter >= 1)) return 1;  // also a width that is no number
    return qint64(std::min(quarter, double(mostLinks)));
}

qint64 RemoteTraffic::links() const {
    if (const auto size = poolSizeOverride()) return *size;
    return suggestedLinks(windowWidth());
}

std::shared_ptr<RemoteTraffic> RemoteTraffic::none() {
    static const std::shared_ptr<RemoteTraffic> quiet = std::make_shared<NoRemoteTraffic>();
    return quiet;
}

}  // namespace sonark
