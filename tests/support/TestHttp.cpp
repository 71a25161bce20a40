/*
 * Builds curl transports that reach one fake server under four host names, and the URLs to ask it
 * by.
 */
#include "support/TestHttp.h"

namespace sonark::test {

CurlTransport::Options TestHttp::options(const FakeHttpsServer& server) {
    CurlTransport::Options options;
    const std::string target = "127.0.0.1:" + std::to_string(server.port());
    for (const char* host : {"www.dropbox.test", "api.dropboxapi.test", "content.dropboxapi.test", "usage.sonark.test"})
        options.connectTo[host] = target;
    options.caFile = server.caFile();
    options.useProxies = false;
    options.loopbackOnly = true;
    return options;
}

std::unique_ptr<CurlTransport> TestHttp::transport(const FakeHttpsServer& server) {
    return std::make_unique<CurlTransport>(options(server));
}

// Nothing is put between host and path, so the path must bring its own leading slash.
std::string TestHttp::url(const std::string& path, const std::string& host) { return "https://" + host + path; }

}  // namespace sonark::test
