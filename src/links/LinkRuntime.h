#pragma once

#include "foundation/concurrency/KeyedGate.h"
#include "links/LinkListing.h"
#include "links/LinkRoutes.h"
#include "links/LinkSecrets.h"
#include "links/LinkTraffic.h"

#include <functional>
#include <memory>

namespace sonark::links {

// What the shared links of one program share: one per program (the window's
// services and the tool each make one), a fresh one per test. The links'
// secrets, their traffic counts, their listings and the routes of their
// videos.
class LinkRuntime {
public:
    struct Parts {
        std::shared_ptr<LinkSecrets> secrets;
        std::shared_ptr<LinkTraffic> traffic;  // default: a new one on the kit's clock
        std::shared_ptr<LinkRoutes> routes;    // default: new, empty, on the kit's clock
        // The listings' data folder, clock and journal; defaults: the program's.
        std::function<QString()> dataFolder;
        std::shared_ptr<Clock> clock;
        LinkListing::JournalFunction journal;
    };
    explicit LinkRuntime(Parts parts);
    // This process's: parts chosen from its context (memory in test runs).
    static std::shared_ptr<LinkRuntime> forProcess();
    // The program's one runtime, made by forProcess() on first use and kept
    // for the life of the process; the window's services and the tool's
    // commands share it.
    static std::shared_ptr<LinkRuntime> shared();

    LinkSecrets& secrets() const { return *parts_.secrets; }
    // Also the clip openers' and the Dropbox client's port of link traffic.
    const std::shared_ptr<LinkTraffic>& traffic() const { return parts_.traffic; }
    // The file routes of the link videos and the link sources of direct
    // addresses.
    const std::shared_ptr<LinkRoutes>& routes() const { return parts_.routes; }
    // The listings of the links, their memory copies and walking counts.
    LinkListing& listings() const { return *listings_; }
    // One walk per listing key at a time: callers hold the key around a walk.
    KeyedGate& walkGate() const { return *walkGate_; }

private:
    Parts parts_;
    std::unique_ptr<LinkListing> listings_;
    std::unique_ptr<KeyedGate> walkGate_ = std::make_unique<KeyedGate>();
};

}  // namespace sonark::links
