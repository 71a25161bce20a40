#include "model/diagnostics/AnalyticsUpload.h"

#include "foundation/Journal.h"
#include "model/Runtime.h"
#include "model/updater/SiteTransport.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace sonark {

namespace {

// The HTTP status of the answer, or 0 when none came (no network, refused
// certificate, silence, stopped).
int statusOf(HttpTransport& transport, const HttpRequest& request, std::stop_token stop) {
    try {
        return transport.send(request, std::move(stop)).status;
    } catch (const std::exception&) {
        return 0;
    }
}

std::optional<HttpRequest> requestFor(const usage::UploadSite& site, const QList<usage::Event>& events) {
    const auto body = usage::encodeBatch(events);
    if (!body) return std::nullopt;
    return usage::uploadRequest(*site.eventsURL, site.key, *body);
}

QCoro::Task<void> sendBatch(TaskGuard guard, std::shared_ptr<HttpTransport> transport, HttpRequest request,
                            std::stop_token stop, QSet<QString> ids, qsizetype count) {
    QFuture<int> answer = offMain([transport, request = std::move(request), stop] { return statusOf(*transport, request, stop); });
    const int status = co_await guard(std::move(answer));
    if (auto* analytics = qobject_cast<Analytics*>(guard.owner())) AnalyticsUpload::settle(*analytics, status, ids, count);
}

}  // namespace

// One send on a thread of its own. The thread holds the request and the
// answer; the waiter sleeps on the kit's clock until the answer is in.
class AnalyticsUpload::OwnSend {
public:
    OwnSend(std::shared_ptr<HttpTransport> transport, HttpRequest request) {
        auto held = std::make_shared<const HttpRequest>(std::move(request));
        thread_ = std::jthread([transport = std::move(transport), held, answer = answer_](std::stop_token stop) {
            const int code = statusOf(*transport, *held, std::move(stop));
            {
                std::lock_guard guard(answer->lock);
                answer->code = code;
            }
            answer->done.request_stop();
        });
    }
    // Stops the transfer if it still runs, and joins the thread.
    ~OwnSend() { stop(); }
    OwnSend(const OwnSend&) = delete;
    OwnSend& operator=(const OwnSend&) = delete;

    // The status (0: no HTTP answer) once the answer is in, waiting at most
    // `seconds`; none when the wait ended first.
    std::optional<int> await(Clock& clock, double seconds) const {
        if (seconds > 0) clock.sleep(seconds, answer_->done.get_token());
        if (!answer_->done.stop_requested()) return std::nullopt;
        std::lock_guard guard(answer_->lock);
        return answer_->code;
    }
    bool answered() const { return answer_->done.stop_requested(); }
    void stop() {
        if (!thread_.joinable()) return;
        thread_.request_stop();
        thread_.join();
    }

private:
    struct Answer {
        std::stop_source done;  // requested once `code` is in: the waiter's signal
        std::mutex lock;
        std::optional<int> code;
    };
    std::shared_ptr<Answer> answer_ = std::make_shared<Answer>();
    std::jthread thread_;
};

AnalyticsUpload::AnalyticsUpload(usage::UploadSite site, std::shared_ptr<HttpTransport> transport,
                                 std::shared_ptr<Clock> clock)
    : site_(std::move(site)), transport_(std::move(transport)), clock_(clock ? std::move(clock) : Clock::shared()) {}

std::shared_ptr<AnalyticsUpload> AnalyticsUpload::forProgram(const SettingsStore& settings) {
    return std::make_shared<AnalyticsUpload>(usage::UploadSite::from(settings), siteTransport(testHost));
}

AnalyticsUpload::~AnalyticsUpload() {
    stop_.request_stop();
    lastWords_.clear();
}

void AnalyticsUpload::flush(Analytics& analytics) {
    if (!analytics.gate().open() || analytics.consent.get() == false || analytics.sending()) return;
    const QList<usage::Event>& queue = analytics.queue.get();
    // Without an endpoint the queue is kept as it is.
    if (queue.isEmpty() || !site_.usable()) return;
    analytics.setSending(true);
    const QList<usage::Event> batch = queue.first(std::min<qsizetype>(queue.size(), usage::uploadBatchSize));
    std::optional<HttpRequest> request = requestFor(site_, batch);
    if (!request) {
        // Sending it again cannot help: the batch leaves, unannounced.
        analytics.replaceQueue(analytics.queue.get().mid(batch.size()));
        analytics.setSending(false);
        return;
    }
    spawnMain(&analytics, [transport = transport_, request = std::move(*request), stop = stop_.get_token(),
                           ids = usage::idsOf(batch), count = batch.size()](TaskGuard guard) {
        return sendBatch(std::move(guard), transport, request, stop, ids, count);
    });
}

void AnalyticsUpload::settle(Analytics& analytics, int status, const QSet<QString>& ids, qsizetype count) {
    switch (usage::outcomeOf(status)) {
    case usage::UploadOutcome::accepted:
        analytics.replaceQueue(usage::withoutSent(analytics.queue.get(), ids));
        analytics.setFailedAt(std::nullopt);
        if (!analytics.queue.get().isEmpty()) analytics.requestFlush();
        break;
    case usage::UploadOutcome::rejected:
        analytics.replaceQueue(usage::withoutSent(analytics.queue.get(), ids));
        journal(QStringLiteral("analytics.rejected"),
                {{QStringLiteral("code"), status}, {QStringLiteral("dropped"), qint64(count)}});
        break;
    case usage::UploadOutcome::failed:
        analytics.setFailedAt(analytics.now());
        break;
    }
    analytics.setSending(false);
}

void AnalyticsUpload::sendLastWord(Analytics& analytics, const usage::Event& event) {
    if (!analytics.gate().open() || !site_.usable()) return;
    std::optional<HttpRequest> request = requestFor(site_, {event});
    if (!request) return;
    std::erase_if(lastWords_, [](const std::shared_ptr<OwnSend>& send) { return send->answered(); });
    lastWords_.push_back(std::make_shared<OwnSend>(transport_, std::move(*request)));
}

void AnalyticsUpload::sendBeforeQuit(Analytics& analytics, double wait) {
    const double deadline = clock_->awake() + std::max(0.0, wait);
    const auto left = [&] { return deadline - clock_->awake(); };
    const QList<usage::Event>& queue = analytics.queue.get();
    if (analytics.gate().open() && analytics.consent.get() != false && !queue.isEmpty() && site_.usable()) {
        const QList<usage::Event> batch = queue.first(std::min<qsizetype>(queue.size(), usage::uploadBatchSize));
        if (std::optional<HttpRequest> request = requestFor(site_, batch)) {
            OwnSend send(transport_, std::move(*request));
            const std::optional<int> code = send.await(*clock_, left());
            // Anything but an accepting answer in time leaves the queue file
            // as it is, for the next launch.
            if (code && usage::outcomeOf(*code) == usage::UploadOutcome::accepted)
                analytics.replaceQueue(usage::withoutSent(analytics.queue.get(), usage::idsOf(batch)));
        }
    }
    // A withdrawal still on its way gets what is left of the wait.
    for (const auto& send : lastWords_) send->await(*clock_, left());
    lastWords_.clear();
}

}  // namespace sonark
