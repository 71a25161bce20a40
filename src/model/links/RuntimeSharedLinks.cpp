/*
 * Serves the model's requests about shared links through one LinkRuntime that this object holds
 * for its whole life. Work that can block is kept from stalling the main thread: an address read
 * there gets its own thread and a bounded wait, and forgetting a link is queued without waiting.
 * Listing checks and traffic calls run directly on the caller's thread.
 */
#include "model/links/RuntimeSharedLinks.h"

#include "links/LinkRuntime.h"
#include "links/LinkSecrets.h"
#include "model/Runtime.h"
#include "model/links/LinkJobs.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <future>
#include <thread>

namespace sonark {

namespace runtime_shared_links {

std::optional<QUrl> readLinkAddress(const std::shared_ptr<links::LinkRuntime>& runtime, const QString& sourceID) {
    const links::LinkSecrets::Read read = runtime->secrets().linkItem(links::LinkItem::url, sourceID);
    if (read.kind != links::LinkSecrets::Read::Kind::text) return std::nullopt;
    const QUrl url(read.text, QUrl::StrictMode);
    // A well-formed address of another scheme, such as ftp, passes the strict parse and is turned
    // away here.
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")) return std::nullopt;
    return url;
}

bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace runtime_shared_links

RuntimeSharedLinks::RuntimeSharedLinks(std::shared_ptr<links::LinkRuntime> runtime)
    : runtime_(runtime ? std::move(runtime) : links::LinkRuntime::shared()) {}

std::optional<QUrl> RuntimeSharedLinks::linkAddress(const QString& sourceID) const {
    if (!runtime_shared_links::onMainThread()) return runtime_shared_links::readLinkAddress(runtime_, sourceID);
    // The reveal asks on the main thread: the keyring is read on a thread of
    // its own, which the answer does not outlive.
    auto answer = std::make_shared<std::promise<std::optional<QUrl>>>();
    // The promise is shared with the thread because the read may finish after the wait has ended;
    // a late answer then still has somewhere to go.
    std::future<std::optional<QUrl>> later = answer->get_future();
    std::thread([answer, runtime = runtime_, sourceID] {
        try {
            answer->set_value(runtime_shared_links::readLinkAddress(runtime, sourceID));
        } catch (...) {
            // An exception that left the thread function would end the program, so a failed read
            // answers none.
            answer->set_value(std::nullopt);
        }
    }).detach();
    if (later.wait_for(std::chrono::milliseconds(mainThreadWaitMs)) != std::future_status::ready) return std::nullopt;
    return later.get();
}

QList<SourceRow> RuntimeSharedLinks::linksDueForListing(const QList<SourceRow>& sources, double now) const {
    return sonark::linksDueForListing(sources, now, runtime_->listings());
}

void RuntimeSharedLinks::forgetLink(const QString& sourceID) {
    // The job holds its own reference to the runtime, so it can finish after this object is gone.
    QFuture<void> forgetting = offMain([runtime = runtime_, sourceID] { runtime->listings().forget(sourceID); });
    Q_UNUSED(forgetting);
}

void RuntimeSharedLinks::useIndex(const std::shared_ptr<Index>& index) {
    if (runtime_->traffic()) runtime_->traffic()->setIndex(index);
}

void RuntimeSharedLinks::flushTraffic() {
    if (runtime_->traffic()) runtime_->traffic()->flush();
}

}  // namespace sonark
