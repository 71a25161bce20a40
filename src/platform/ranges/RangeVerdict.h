#pragma once

// Whether an answer to a byte-range request can serve it, judged from its
// head alone, so that an answer that cannot is stopped before its body.

#include "core/RemoteAudioFailure.h"
#include "core/RemoteAudioRange.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sonark {

// The head of an answer, as far as the verdicts look at it.
struct RangeAnswer {
    int status = 0;
    QString contentRange;  // empty when missing
    QString contentType;   // empty when missing
    // The body length the answer announces (Content-Length); -1 when unknown.
    std::int64_t expectedLength = -1;

    // From a head whose field names are lower-cased.
    static RangeAnswer fromHead(int status, const std::map<std::string, std::string>& fields);
};

// Most body bytes a request for `expected` accepts: one range, its length;
// otherwise the sum of the lengths + 320 per range + 32,896 (room for the
// part heads of a multi-part answer).
std::int64_t rangeCap(const std::vector<RemoteAudio::Range>& expected);

// The verdict on an answer to one range: none when it is a 206 carrying
// exactly that range with a fitting length; no answer is http 0.
std::optional<RemoteAudio::Failure> judgeRange(const std::optional<RangeAnswer>& answer,
                                               const RemoteAudio::Range& expected);

// The verdict on an answer to `expected` (one range goes to judgeRange):
// several ranges are served only by a 206 with a multi-part boundary whose
// announced length fits `cap`.
std::optional<RemoteAudio::Failure> judgeRanges(const std::optional<RangeAnswer>& answer,
                                                const std::vector<RemoteAudio::Range>& expected, std::int64_t cap);

}  // namespace sonark
