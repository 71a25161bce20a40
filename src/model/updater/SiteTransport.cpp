#include "model/updater/SiteTransport.h"

#include "platform/http/CurlTransport.h"
#include "updater/UpdateSite.h"

namespace sonark {

std::shared_ptr<HttpTransport> siteTransport(const std::string& host) {
    const UpdateSite site = UpdateSite::current();
    if (!site.caFile.isEmpty() && site.port > 0) {
        CurlTransport::Options options;
        options.connectTo[host] = "127.0.0.1:" + std::to_string(site.port);
        options.caFile = site.caFile.toStdString();
        options.useProxies = false;
        options.loopbackOnly = true;
        return std::make_shared<CurlTransport>(std::move(options));
    }
    // The process's transport is never destroyed: it is only borrowed.
    return std::shared_ptr<HttpTransport>(&CurlTransport::shared(), [](HttpTransport*) {});
}

}  // namespace sonark
