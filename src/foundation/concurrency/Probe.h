#pragma once

#include "foundation/concurrency/CallLatch.h"
#include "foundation/concurrency/MainThreadCheck.h"
#include "foundation/concurrency/Threads.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace sonark {

// Process-wide state of the blocking-call time limit run(timeout:key:): the
// number of stuck calls per key, and which source roots live on network
// shares. Created on first use, never saved.
class Probe {
public:
    // One watched blocking call that has a key. Its flags and Probe's tables
    // are guarded by Probe::lock(); the two marks are called with it held.
    class Call {
    public:
        // The work begins on a pool thread. Answers false, and the work is
        // not run, when the limit passed while the call still waited in line.
        bool markStarted(const QString& key);
        // The limit passed: a call whose work started and has not returned
        // counts as stuck under its key. One still waiting in line for a
        // thread is not stuck: the pool was full, not the root dead.
        void markTimedOut(const QString& key);
        // The work returned: a call that was counted is discounted.
        void markReturned(const QString& key);

        bool started = false;
        bool timedOut = false;
        bool returned = false;
    };

    // The most calls of one key that may wait for or hold a thread of the
    // read pool at once: one root whose calls hang cannot take the pool from
    // the others. Past it a call is refused at once, as a stuck key's is. A
    // quarter of the pool, above the most lanes a scan runs (12), so a healthy
    // root read by every lane is never refused.
    static constexpr int heldPerKey = 16;

    // Guards the tables and the flags of every keyed Probe::Call. The
    // functions below take it themselves: never call them with it held. A
    // leaf lock: nothing else is taken while it is held.
    static std::mutex& lock();

    // Calls with this key that passed their limit and have not returned.
    static int stuckCount(const QString& key);
    // Calls with this key queued or running on the read pool now.
    static int heldCount(const QString& key);
    // Takes one place of the key in the pool, unless the key is stuck or
    // already holds heldPerKey places (false). The place is given back by the
    // call's work when it returns or is skipped (release).
    static bool hold(const QString& key);
    static void release(const QString& key);

    // Whether the root folder was last seen on a network share (false when it
    // was never probed). Written by the root probe.
    static bool isNetworkRoot(const QString& root);
    static void setNetworkRoot(const QString& root, bool network);

private:
    friend class Call;
    static QHash<QString, int>& stuck();
    static QHash<QString, int>& held();
    static QHash<QString, bool>& networkRoots();
};

namespace detail {

template <class T>
struct BlockingCall : CallLatch {
    Probe::Call probe;
    std::optional<T> value;
};

// The caller's side of run(): waits the limit unless the work finishes first.
// Answers true when the work won (its value, if any, is in the call).
bool awaitBlockingCall(double timeout, const std::optional<QString>& key, CallLatch& latch, Probe::Call& probe);
// Answers false when the call already timed out in line: its work is skipped.
bool markBlockingStarted(const std::optional<QString>& key, CallLatch& latch, Probe::Call& probe);
void markBlockingReturned(const QString& key, Probe::Call& probe);

}  // namespace detail

// Runs one blocking call that cannot be interrupted (file-system work on a
// drive or share that may stop answering) on the read executor and answers its
// value, or nothing when `timeout` seconds of awake time passed first. A key
// names what the call touches ("root:" + root path, "tags:" + file path):
// while an earlier call with the same key is stuck past its limit, or the key
// already holds Probe::heldPerKey places of the read pool, the call is refused
// at once (nothing) and `work` is not run, so a dead volume costs a few
// threads, not one per job. A call whose limit passes before its work began
// (the pool was full) answers nothing, is not counted as stuck, and its work is
// never run.
//
// The work goes on after a time-out and its late value is dropped: it owns or
// shares ownership of everything it touches. It should not throw; one that
// does answers nothing. Blocks the caller (never the Qt main thread).
template <class Work>
auto run(double timeout, const std::optional<QString>& key, Work work) -> std::optional<std::invoke_result_t<Work&>> {
    using T = std::invoke_result_t<Work&>;
    expectOffMainThread("run(timeout:key:)");
    if (key && !Probe::hold(*key))
        return std::nullopt;

    auto call = std::make_shared<detail::BlockingCall<T>>();
    // Held by pointer so that work owning move-only things can be queued.
    auto owned = std::make_shared<Work>(std::move(work));
    ReadThreads::shared().enqueue([call, key, owned] {
        if (!detail::markBlockingStarted(key, *call, call->probe)) {
            if (key)
                Probe::release(*key);
            return;
        }
        std::optional<T> value;
        try {
            value.emplace((*owned)());
        } catch (...) {
            // Counts as no answer; the key must still be discounted below.
        }
        if (key) {
            detail::markBlockingReturned(*key, call->probe);
            Probe::release(*key);
        }
        if (call->claim()) {
            // A value that throws as it moves into place counts as no answer;
            // the call is finished all the same, so the caller never hangs.
            try {
                call->value = std::move(value);
            } catch (...) {
                call->value.reset();
            }
            call->finish();
        }
    });
    if (!detail::awaitBlockingCall(timeout, key, *call, call->probe))
        return std::nullopt;
    return std::move(call->value);
}

}  // namespace sonark
