#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace sonark {

// One thread that drives a curl multi handle: every transfer handed to it
// shares its connections (kept alive between requests, HTTP/2 streams on one
// connection). Callers block in run() while the engine works.
class CurlEngine {
public:
    // `maxHostConnections`: at most this many connections to one host at
    // once (further transfers wait for one); 0 leaves curl's default, no limit.
    explicit CurlEngine(long maxHostConnections = 0);
    // Ends the transfers still running (as stopped) and joins the thread.
    ~CurlEngine();
    CurlEngine(const CurlEngine&) = delete;
    CurlEngine& operator=(const CurlEngine&) = delete;

    // Runs a prepared easy handle to its end on the engine's thread and
    // answers curl's result. Its callbacks run on the engine's thread.
    // `stop` removes the transfer at once (CURLE_ABORTED_BY_CALLBACK).
    // `stillWanted` is asked on every turn of the engine (at least every
    // 100 ms while the transfer runs); false ends it with
    // CURLE_OPERATION_TIMEDOUT. When run() returns, the engine no longer
    // touches the handle.
    CURLcode run(CURL* easy, std::stop_token stop, std::function<bool()> stillWanted = {});

private:
    struct Job {
        std::uint64_t id = 0;
        CURL* easy = nullptr;
        std::function<bool()> stillWanted;
        // Guards done and result; the caller waits on finished with it.
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        CURLcode result = CURLE_OK;
    };

    void loop();
    void finish(Job& job, CURLcode result);

    CURLM* multi_;
    // Guards the queues and quit_; taken by callers and the engine briefly,
    // never together with a job's lock.
    std::mutex lock_;
    std::vector<Job*> adds_;
    std::vector<std::uint64_t> cancels_;
    bool quit_ = false;
    std::uint64_t nextId_ = 1;
    // Engine thread only: the transfers on the multi handle, by id.
    std::map<std::uint64_t, Job*> active_;
    std::thread thread_;
};

}  // namespace sonark
