#pragma once

#include "links/LinkSecrets.h"

#include <memory>

namespace sonark::links {

// What the shared links of one program share: one per program (the window's
// services and the tool each make one), a fresh one per test. For now the
// links' secrets; the listings, traffic and routes of links join it.
class LinkRuntime {
public:
    struct Parts {
        std::shared_ptr<LinkSecrets> secrets;
    };
    explicit LinkRuntime(Parts parts);
    // This process's: parts chosen from its context (memory in test runs).
    static std::shared_ptr<LinkRuntime> forProcess();

    LinkSecrets& secrets() const { return *parts_.secrets; }

private:
    Parts parts_;
};

}  // namespace sonark::links
