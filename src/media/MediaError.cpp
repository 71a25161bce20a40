/*
 * Forms a media failure's journal code by joining the domain's name, a dot and the number; one
 * helper serves both the Failure base and why(), so the two texts agree.
 */
#include "media/MediaError.h"

namespace sonark {

namespace {

// Failure::code() is the journal code: the same text why() gives.
std::string codeText(MediaDomain domain, int number) {
    return std::string(MediaError::domainText(domain)) + "." + std::to_string(number);
}

}  // namespace

// codeText gets the parameters, not the members, because the Failure base is built before domain_
// and number_ hold their values.
MediaError::MediaError(MediaDomain domain, int number, std::string userText,
                       std::shared_ptr<const MediaError> cause)
    : Failure(std::move(userText), codeText(domain, number)),
      domain_(domain),
      number_(number),
      cause_(std::move(cause)) {}

MediaError MediaError::audio(AudioCode code) {
    return MediaError(MediaDomain::audio, static_cast<int>(code), std::string());
}

std::string MediaError::why() const { return codeText(domain_, number_); }

const char* MediaError::domainText(MediaDomain domain) {
    switch (domain) {
    case MediaDomain::audio: return "Audio";
    case MediaDomain::media: return "Media";
    case MediaDomain::network: return "Network";
    case MediaDomain::system: return "POSIX";
    }
    return "Media";
}

}  // namespace sonark
