#pragma once

// The transport that reaches this build's site.

#include "platform/http/HttpTransport.h"

#include <memory>
#include <string>

namespace sonark {

// The process's shared transport; in a build with test hooks pointed at the
// loopback fake site (SONARK_TEST_SITE with its port and authority), one
// that sends `host` to that site and trusts only its authority.
std::shared_ptr<HttpTransport> siteTransport(const std::string& host);

}  // namespace sonark
