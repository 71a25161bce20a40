#include "platform/http/CurlEngine.h"

#include "platform/StopSignals.h"

#include <algorithm>
#include <mutex>

#include <pthread.h>

namespace sonark {

namespace {

// The longest the engine sleeps between turns, so that a silence limit on a
// clock of its own (a test's fake one) is seen soon after it passes.
constexpr long engineTurnMs = 100;
constexpr long engineIdleMs = 60000;

void curlGlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlEngine::CurlEngine(long maxHostConnections) {
    curlGlobalInitOnce();
    multi_ = curl_multi_init();
    if (maxHostConnections > 0) curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, maxHostConnections);
    // The engine's thread, and the resolver threads curl starts from it, never
    // take Ctrl-C: a stop signal is for the thread that reads it (or, where
    // none does, for the main thread to end the program), and one delivered
    // here would end the whole process before the reader saw it. Blocked
    // before the thread starts, so it is never without the mask.
    const sigset_t stops = stopSignals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    thread_ = std::thread([this] { loop(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

CurlEngine::~CurlEngine() {
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
}

CURLcode CurlEngine::run(CURL* easy, std::stop_token stop, std::function<bool()> stillWanted) {
    Job job;
    job.easy = easy;
    job.stillWanted = std::move(stillWanted);
    {
        std::lock_guard guard(lock_);
        if (quit_) return CURLE_ABORTED_BY_CALLBACK;
        job.id = nextId_++;
        adds_.push_back(&job);
    }
    curl_multi_wakeup(multi_);
    {
        // A stop queues the removal by id: an id is never reused, so a late
        // removal of a job that already ended touches nothing.
        std::stop_callback onStop(stop, [this, id = job.id] {
            {
                std::lock_guard guard(lock_);
                cancels_.push_back(id);
            }
            curl_multi_wakeup(multi_);
        });
        std::unique_lock guard(job.lock);
        job.finished.wait(guard, [&] { return job.done; });
    }
    return job.result;
}

void CurlEngine::finish(Job& job, CURLcode result) {
    {
        std::lock_guard guard(job.lock);
        job.result = result;
        job.done = true;
        // Notified under the lock: the caller may free the job as soon as it
        // sees done.
        job.finished.notify_all();
    }
}

void CurlEngine::loop() {
    for (;;) {
        std::vector<Job*> adds;
        std::vector<std::uint64_t> cancels;
        bool quit = false;
        {
            std::lock_guard guard(lock_);
            adds.swap(adds_);
            cancels.swap(cancels_);
            quit = quit_;
        }
        for (Job* job : adds) {
            if (quit || curl_multi_add_handle(multi_, job->easy) != CURLM_OK) {
                finish(*job, CURLE_ABORTED_BY_CALLBACK);
                continue;
            }
            active_.emplace(job->id, job);
        }
        const auto drop = [&](std::uint64_t id, CURLcode result) {
            const auto it = active_.find(id);
            if (it == active_.end()) return;
            Job* job = it->second;
            active_.erase(it);
            curl_multi_remove_handle(multi_, job->easy);
            finish(*job, result);
        };
        if (quit) {
            while (!active_.empty()) drop(active_.begin()->first, CURLE_ABORTED_BY_CALLBACK);
            return;
        }
        for (const std::uint64_t id : cancels) drop(id, CURLE_ABORTED_BY_CALLBACK);

        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            // The message dies with the removal: copy it first.
            CURL* const easy = message->easy_handle;
            const CURLcode result = message->data.result;
            const auto it = std::find_if(active_.begin(), active_.end(),
                                         [&](const auto& entry) { return entry.second->easy == easy; });
            if (it != active_.end()) drop(it->first, result);
        }
        std::vector<std::uint64_t> unwanted;
        for (const auto& [id, job] : active_)
            if (job->stillWanted && !job->stillWanted()) unwanted.push_back(id);
        for (const std::uint64_t id : unwanted) drop(id, CURLE_OPERATION_TIMEDOUT);

        // Idle, the engine sleeps until curl's own next timer or new work
        // (which wakes it), so an idle program does not wake ten times a second.
        long curlMs = -1;
        curl_multi_timeout(multi_, &curlMs);
        const long limit = active_.empty() ? engineIdleMs : engineTurnMs;
        const int waitMs = int(curlMs < 0 ? limit : std::min(curlMs, limit));
        curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    }
}

}  // namespace sonark
