/*
 * Fills in the traffic and routes a caller left out and builds the listings on those same parts,
 * so that walks and other users count into one traffic object.
 */
#include "links/LinkRuntime.h"

namespace sonark::links {

LinkRuntime::LinkRuntime(Parts parts) : parts_(std::move(parts)) {
    if (!parts_.traffic) parts_.traffic = std::make_shared<LinkTraffic>();
    if (!parts_.routes) parts_.routes = std::make_shared<LinkRoutes>();
    // Made last: before the defaults are set, the listings could get a null traffic pointer.
    listings_ = std::make_unique<LinkListing>(
        LinkListing::Parts{parts_.secrets, parts_.traffic, parts_.clock, parts_.dataFolder, parts_.journal});
}

std::shared_ptr<LinkRuntime> LinkRuntime::forProcess() {
    Parts parts;
    parts.secrets = LinkSecrets::forProcess();
    return std::make_shared<LinkRuntime>(std::move(parts));
}

std::shared_ptr<LinkRuntime> LinkRuntime::shared() {
    static const std::shared_ptr<LinkRuntime> runtime = forProcess();
    return runtime;
}

}  // namespace sonark::links
