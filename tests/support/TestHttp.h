#pragma once

// The transport the tests send with: the three Dropbox hosts and the usage
// host go to the fake server, its test authority is the only one trusted,
// proxies are off, and any other host or any peer but 127.0.0.1 is refused
// before a socket opens.

#include "platform/http/CurlTransport.h"
#include "support/FakeHttpsServer.h"

#include <memory>

namespace sonark::test {

struct TestHttp {
    static CurlTransport::Options options(const FakeHttpsServer& server);
    static std::unique_ptr<CurlTransport> transport(const FakeHttpsServer& server);
    // "https://<host><path>", the host one of the mapped names.
    static std::string url(const std::string& path, const std::string& host = "api.dropboxapi.test");
};

}  // namespace sonark::test
