#pragma once

#include "core/Failure.h"

namespace sonark {

// A request that failed below HTTP. The codes are libcurl's numbers, so a
// failure from the HTTP client keeps its code unchanged.
class NetworkFailure : public Failure {
public:
    enum class Code : int {
        refusedScheme = 1,   // CURLE_UNSUPPORTED_PROTOCOL: only https is ever opened
        notResolved = 6,     // CURLE_COULDNT_RESOLVE_HOST
        cannotConnect = 7,   // CURLE_COULDNT_CONNECT
        timedOut = 28,       // CURLE_OPERATION_TIMEDOUT
        tlsFailed = 35,      // CURLE_SSL_CONNECT_ERROR
        cancelled = 42,      // CURLE_ABORTED_BY_CALLBACK
        connectionLost = 56, // CURLE_RECV_ERROR
        certificateRefused = 60, // CURLE_PEER_FAILED_VERIFICATION (and a CA file that cannot be used, 77)
    };

    explicit NetworkFailure(Code code);
    Code networkCode() const noexcept { return code_; }
    // The connection failed for now. Not so: a cancellation, a refused scheme
    // (the address itself is wrong) and a refused certificate (a certificate
    // that fails verification does not heal in a second, so it is never retried).
    bool isPassing() const noexcept {
        return code_ != Code::cancelled && code_ != Code::refusedScheme && code_ != Code::certificateRefused;
    }

private:
    Code code_;
};

}  // namespace sonark
