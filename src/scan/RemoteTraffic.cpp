#include "scan/RemoteTraffic.h"

#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/Traffic.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace sonark {

namespace {
class NoRemoteTraffic final : public RemoteTraffic {
public:
    Counts windowCounts() const override { return {}; }
    // The playback hold runs on the steady clock; the snapshot compares wall
    // times, so the hold is given as the wall time its remaining seconds reach.
    std::optional<double> holdUntil() const override { return wallHoldUntil(Traffic::shared()); }
};

std::mutex programLock;
std::shared_ptr<RemoteTraffic>& programTraffic() {
    static std::shared_ptr<RemoteTraffic> traffic;
    return traffic;
}
}  // namespace

std::optional<double> RemoteTraffic::wallHoldUntil(const Traffic& traffic) {
    const double left = traffic.remaining();
    if (left <= 0) return std::nullopt;
    return Clock::shared()->wall() + left;
}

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

std::shared_ptr<RemoteTraffic> RemoteTraffic::program() {
    std::lock_guard lock(programLock);
    return programTraffic() ? programTraffic() : none();
}

void RemoteTraffic::setProgram(std::shared_ptr<RemoteTraffic> traffic) {
    std::lock_guard lock(programLock);
    programTraffic() = std::move(traffic);
}

}  // namespace sonark
