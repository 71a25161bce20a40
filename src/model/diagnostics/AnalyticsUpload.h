#pragma once

// The usage store's upload port over the program's HTTPS transport. A batch
// of the queue is sent from the main thread, the transfer itself on the task
// pool and awaited; what the answer means is settled back on the main thread.
// The withdrawal event and the last batch at quit each run on a thread of
// their own that holds the request and the answer, so a quit can stop the
// transfer and join the thread instead of leaving it in flight while the
// process tears down.

#include "diagnostics/UsageUpload.h"
#include "foundation/concurrency/Clock.h"
#include "model/diagnostics/Analytics.h"
#include "platform/http/HttpTransport.h"

#include <QSet>

#include <memory>
#include <stop_token>
#include <vector>

namespace sonark {

class AnalyticsUpload final : public UsageUpload {
public:
    // `clock` times the quit's wait.
    AnalyticsUpload(usage::UploadSite site, std::shared_ptr<HttpTransport> transport,
                    std::shared_ptr<Clock> clock = Clock::shared());
    // The program's: the site of the settings over the process's transport.
    static std::shared_ptr<AnalyticsUpload> forProgram(const SettingsStore& settings);
    // The name the usage site goes by in a build with test hooks: the site
    // transport sends it to the loopback fake site.
    static constexpr const char* testHost = "usage.sonark.test";
    // Stops whatever is still being sent and joins its threads.
    ~AnalyticsUpload() override;
    AnalyticsUpload(const AnalyticsUpload&) = delete;
    AnalyticsUpload& operator=(const AnalyticsUpload&) = delete;

    const usage::UploadSite& site() const { return site_; }

    void flush(Analytics& analytics) override;
    void sendLastWord(Analytics& analytics, const usage::Event& event) override;
    void sendBeforeQuit(Analytics& analytics, double wait) override;

    // What the answer to a batch of `count` events with `ids` does (main
    // thread); `status` is 0 when no HTTP answer came.
    static void settle(Analytics& analytics, int status, const QSet<QString>& ids, qsizetype count);

    class OwnSend;

private:
    usage::UploadSite site_;
    std::shared_ptr<HttpTransport> transport_;
    std::shared_ptr<Clock> clock_;
    // Ends batch transfers still running when the port goes.
    std::stop_source stop_;
    // Withdrawal sends not yet joined.
    std::vector<std::shared_ptr<OwnSend>> lastWords_;
};

}  // namespace sonark
