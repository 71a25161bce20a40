#pragma once

#include "dropbox/client/DropboxHosts.h"
#include "platform/TestHooks.h"
#include "platform/http/CurlTransport.h"

#include <QString>

#include <memory>
#include <optional>

namespace sonark::tool {

// Where the Dropbox calls go and with which sign-in. The program has no
// stored sign-in of its own yet: a test build takes the token, and a loopback
// server standing in for Dropbox, from its test variables; anything else is
// not connected.
struct DropboxReach {
    std::unique_ptr<CurlTransport> ownTransport;
    HttpTransport* transport = nullptr;
    QString apiHost = QStringLiteral("api.dropboxapi.com");
    std::optional<QString> token;
    dropbox::DropboxHosts hosts;  // the fake's names with the test server
};

inline DropboxReach dropboxReach() {
    DropboxReach reach;
    const std::string server = testVariable("SONARK_TEST_DROPBOX_SERVER");  // "127.0.0.1:PORT"
    if (!server.empty()) {
        CurlTransport::Options options;
        for (const char* host : {"www.dropbox.test", "api.dropboxapi.test", "content.dropboxapi.test"})
            options.connectTo[host] = server;
        options.caFile = testVariable("SONARK_TEST_DROPBOX_CA");
        options.useProxies = false;
        options.loopbackOnly = true;
        reach.ownTransport = std::make_unique<CurlTransport>(options);
        reach.transport = reach.ownTransport.get();
        reach.apiHost = QStringLiteral("api.dropboxapi.test");
        reach.hosts.api = reach.apiHost;
        reach.hosts.content = QStringLiteral("content.dropboxapi.test");
        reach.hosts.web = QStringLiteral("www.dropbox.test");
        reach.hosts.webDomain = QStringLiteral("dropbox.test");
        reach.hosts.contentDomain = QStringLiteral("dropboxusercontent.test");
    } else {
        reach.transport = &CurlTransport::shared();
    }
    const std::string token = testVariable("SONARK_TEST_DROPBOX_TOKEN");
    if (!token.empty()) reach.token = QString::fromStdString(token);
    return reach;
}

}  // namespace sonark::tool
