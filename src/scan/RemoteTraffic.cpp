#include "scan/RemoteTraffic.h"

namespace sonark {

namespace {
class NoRemoteTraffic final : public RemoteTraffic {
public:
    Counts windowCounts() const override { return {}; }
};
}  // namespace

std::shared_ptr<RemoteTraffic> RemoteTraffic::none() {
    static const std::shared_ptr<RemoteTraffic> quiet = std::make_shared<NoRemoteTraffic>();
    return quiet;
}

}  // namespace sonark
