/*
 * Gives the failure its text for the user and its code, the domain and the number joined by a dot,
 * so noSound reads "Fingerprint.1".
 */
#include "recognition/FingerprintError.h"

#include <string>

namespace sonark {

namespace {

std::string textOf(FingerprintError::Code code) {
    switch (code) {
    case FingerprintError::Code::noSound:
        return "Sonark found no sound in it. Export the track again with its audio and add that copy.";
    }
    return {};
}

}  // namespace

FingerprintError::FingerprintError(Code code)
    : Failure(textOf(code), std::string(domain()) + "." + std::to_string(static_cast<int>(code))), code_(code) {}

}  // namespace sonark
