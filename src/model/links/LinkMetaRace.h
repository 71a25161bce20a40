#pragma once

// A look at a shared link's metadata raced against its deadline: whichever
// ends first decides, the other finds the race decided and does nothing; the
// deadline stops the request. Main thread only.
#include "dropbox/client/LinkMeta.h"
#include "foundation/concurrency/TimeoutError.h"
#include "model/Runtime.h"
#include "model/Scheduler.h"

#include <QPromise>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>

namespace sonark {

struct LinkMetaRace {
    QPromise<void> done;  // finished once decided
    std::stop_source fetchStop;
    std::stop_source sleepStop;
    bool decided = false;
    std::exception_ptr failure;
    QUrl url;  // the link asked, once a short link is resolved
    std::optional<dropbox::LinkMeta> meta;

    bool decide() {
        if (decided) return false;
        decided = true;
        return true;
    }
    void finish() {
        sleepStop.request_stop();
        done.finish();
    }
};

// The deadline's side: after `seconds` on the scheduler, a time-out unless
// the answer came first.
inline QCoro::Task<void> linkMetaDeadline(TaskGuard guard, std::shared_ptr<LinkMetaRace> race,
                                          std::weak_ptr<Scheduler> scheduler, double seconds) {
    try {
        QCoro::Task<void> sleeping = guard.sleep(std::move(scheduler), seconds);
        co_await std::move(sleeping);
    } catch (const TaskEnded&) {
        co_return;
    }
    if (!race->decide()) co_return;
    race->fetchStop.request_stop();
    race->failure = std::make_exception_ptr(TimeoutError());
    race->finish();
}

}  // namespace sonark
