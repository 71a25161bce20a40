/*
 * Supplies a probe that answers no at once, whatever wait it is given.
 */
#include "scan/RemoteProbe.h"

namespace sonark {

namespace {

class UnavailableProbe final : public RemoteProbe {
public:
    bool answers(double) override { return false; }
};

}  // namespace

std::shared_ptr<RemoteProbe> RemoteProbe::unavailable() { return std::make_shared<UnavailableProbe>(); }

}  // namespace sonark
