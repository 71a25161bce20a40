#include "platform/http/CurlFailure.h"

#include <curl/curl.h>

#include <cerrno>

namespace sonark {

NetworkFailure::Code networkCodeForCurl(int curlCode, int osErrno) {
    using C = NetworkFailure::Code;
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return C::refusedScheme;
    // curl cannot tell a name that does not exist from a lookup that failed:
    // both are passing (names fail for a moment after a network change).
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return C::notResolved;
    case CURLE_COULDNT_CONNECT:
        return osErrno == ETIMEDOUT ? C::timedOut : C::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return C::timedOut;
    case CURLE_ABORTED_BY_CALLBACK:
        return C::cancelled;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return C::certificateRefused;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return C::tlsFailed;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return osErrno == ETIMEDOUT ? C::timedOut : C::connectionLost;
    default:
        // A reply cut short, a connection closed without an answer, a broken
        // HTTP/2 stream, and whatever else fails below HTTP mid-way.
        return C::connectionLost;
    }
}

}  // namespace sonark
