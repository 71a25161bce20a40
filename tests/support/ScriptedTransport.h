#pragma once

// A transport that answers from a script: replies or failures queued per
// URL, consumed in order, and a log of what was sent. It keeps the
// transport's promises about bodies (stop at the head, the cap, the sink) so
// that callers see what the real one would give. Header-only: it needs only
// the platform layer's headers.

#include "core/NetworkFailure.h"
#include "platform/http/HttpTransport.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace sonark::test {

class ScriptedTransport final : public HttpTransport {
public:
    void queue(const std::string& url, HttpReply reply) {
        std::lock_guard guard(lock_);
        script_[url].push_back(std::move(reply));
    }
    void fail(const std::string& url, NetworkFailure::Code code) {
        std::lock_guard guard(lock_);
        script_[url].push_back(code);
    }

    // Sent requests, in order, without their sink and follow functions.
    std::vector<HttpRequest> log() const {
        std::lock_guard guard(lock_);
        return log_;
    }

    // A URL with nothing left queued cannot be reached.
    HttpReply send(const HttpRequest& request, std::stop_token stop = {}) override {
        std::variant<HttpReply, NetworkFailure::Code> next = NetworkFailure::Code::cannotConnect;
        {
            std::lock_guard guard(lock_);
            HttpRequest logged = request;
            logged.sink = nullptr;
            logged.follow = nullptr;
            log_.push_back(std::move(logged));
            auto& queued = script_[request.url];
            if (!queued.empty()) {
                next = std::move(queued.front());
                queued.pop_front();
            }
        }
        if (stop.stop_requested()) throw NetworkFailure(NetworkFailure::Code::cancelled);
        if (const auto* code = std::get_if<NetworkFailure::Code>(&next)) throw NetworkFailure(*code);
        HttpReply reply = std::get<HttpReply>(std::move(next));
        if (reply.url.empty()) reply.url = request.url;
        if (request.stopAtHead) {
            reply.body.clear();
        } else if (request.sink) {
            request.sink(reply.body);
            reply.body.clear();
        } else if (reply.body.size() >= request.bodyCap) {
            reply.body.resize(request.bodyCap);
            reply.bodyCut = true;
        }
        return reply;
    }

private:
    mutable std::mutex lock_;  // guards script_ and log_; held alone
    std::map<std::string, std::deque<std::variant<HttpReply, NetworkFailure::Code>>> script_;
    std::vector<HttpRequest> log_;
};

}  // namespace sonark::test
