/*
 * Builds a callback that routes each journal line into usage events on the writing thread and
 * posts them as one batch to the main thread for logging.
 */
#include "model/diagnostics/UsageJournalHook.h"

#include "diagnostics/UsageBridge.h"
#include "foundation/concurrency/MainCalls.h"
#include "model/diagnostics/Analytics.h"

#include <QPointer>

namespace sonark {

JournalHook usageJournalHook(Analytics* analytics, std::shared_ptr<Clock> clock, usage::Tally* tally, usage::Paced* paced) {
    usage::Tally* sums = tally ? tally : &usage::sharedTally();
    usage::Paced* pace = paced ? paced : &usage::sharedPaced();
    // `sums` and `pace` are raw pointers, so objects passed in must outlive the hook. The QPointer
    // is tested inside the posted call, on the main thread where the store lives.
    return [target = QPointer<Analytics>(analytics), clock = std::move(clock), sums, pace](const QString& event,
                                                                                          const QVariantMap& fields) {
        QList<usage::BridgedEvent> events = usage::route(event, fields, clock->wall(), *sums, *pace);
        if (events.isEmpty()) return;
        // One hand-over per journal line keeps its events in their order.
        postToMain([target, events = std::move(events)] {
            if (!target) return;
            for (const usage::BridgedEvent& e : events) target->logValues(e.name, e.props);
        });
    };
}

}  // namespace sonark
