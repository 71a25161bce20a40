#include "links/LinkRuntime.h"

namespace sonark::links {

LinkRuntime::LinkRuntime(Parts parts) : parts_(std::move(parts)) {
    if (!parts_.traffic) parts_.traffic = std::make_shared<LinkTraffic>();
    if (!parts_.routes) parts_.routes = std::make_shared<LinkRoutes>();
    listings_ = std::make_unique<LinkListing>(LinkListing::Parts{parts_.secrets, parts_.traffic, {}, {}, {}});
}

std::shared_ptr<LinkRuntime> LinkRuntime::forProcess() {
    return std::make_shared<LinkRuntime>(Parts{LinkSecrets::forProcess(), nullptr, nullptr});
}

}  // namespace sonark::links
