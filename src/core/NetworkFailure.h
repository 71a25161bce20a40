#pragma once

#include "core/Failure.h"

namespace sonark {

// A request that failed below HTTP. The codes are libcurl's numbers, so a
// failure from the HTTP client keeps its code unchanged.
class NetworkFailure : public Failure {
public:
    enum class Code : int {
        notResolved = 6,     // CURLE_COULDNT_RESOLVE_HOST
        cannotConnect = 7,   // CURLE_COULDNT_CONNECT
        timedOut = 28,       // CURLE_OPERATION_TIMEDOUT
        tlsFailed = 35,      // CURLE_SSL_CONNECT_ERROR
        cancelled = 42,      // CURLE_ABORTED_BY_CALLBACK
        connectionLost = 56, // CURLE_RECV_ERROR
    };

    explicit NetworkFailure(Code code);
    Code networkCode() const noexcept { return code_; }
    // The connection failed for now (every code but cancelled).
    bool isPassing() const noexcept { return code_ != Code::cancelled; }

private:
    Code code_;
};

}  // namespace sonark
