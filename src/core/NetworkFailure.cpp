/*
 * Turns a network failure code into the message and the identifier that the Failure base is built
 * with.
 */
#include "core/NetworkFailure.h"

namespace sonark {

namespace {

std::string networkText(NetworkFailure::Code code) {
    using C = NetworkFailure::Code;
    switch (code) {
    case C::refusedScheme: return "The address is not a secure one, so it was not opened.";
    case C::notResolved: return "The server's name could not be found. Check your connection.";
    case C::cannotConnect: return "Could not connect to the server. Check your connection.";
    case C::timedOut: return "The server did not answer in time.";
    case C::tlsFailed: return "A secure connection to the server could not be made.";
    case C::cancelled: return "The request was cancelled.";
    case C::connectionLost: return "The connection was lost.";
    case C::certificateRefused: return "The server's certificate could not be trusted, so no secure connection was made.";
    }
    // Reached only by a value outside the enumerators, which a cast from int can produce.
    return "The network request failed.";
}

}  // namespace

// The identifier carries the number, not the name: timedOut gives "Network.28". Renumbering a code
// therefore changes it.
NetworkFailure::NetworkFailure(Code code)
    : Failure(networkText(code), "Network." + std::to_string(int(code))), code_(code) {}

}  // namespace sonark
