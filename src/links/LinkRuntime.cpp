#include "links/LinkRuntime.h"

namespace sonark::links {

LinkRuntime::LinkRuntime(Parts parts) : parts_(std::move(parts)) {}

std::shared_ptr<LinkRuntime> LinkRuntime::forProcess() {
    return std::make_shared<LinkRuntime>(Parts{LinkSecrets::forProcess()});
}

}  // namespace sonark::links
