/*
 * Reduces an answer's head to the few fields that matter and decides from them whether the body is
 * worth receiving. The verdict is none for an answer to accept and otherwise a failure whose kind
 * tells a wrong range, a short body, missing multi-range support and a plain HTTP status apart.
 * The byte cap computed here also bounds the announced length of a multi-part answer.
 */
#include "platform/ranges/RangeVerdict.h"

#include "platform/ranges/ContentRange.h"
#include "platform/ranges/Multipart.h"

#include <charconv>

namespace sonark {

namespace {

QString headField(const std::map<std::string, std::string>& fields, const char* name) {
    const auto it = fields.find(name);
    return it == fields.end() ? QString() : QString::fromUtf8(it->second);
}

}  // namespace

RangeAnswer RangeAnswer::fromHead(int status, const std::map<std::string, std::string>& fields) {
    RangeAnswer answer;
    answer.status = status;
    answer.contentRange = headField(fields, "content-range");
    answer.contentType = headField(fields, "content-type");
    if (const auto it = fields.find("content-length"); it != fields.end()) {
        const std::string& text = it->second;
        std::int64_t length = -1;
        // The whole text must be digits: "100, 100" leaves the length unknown at -1.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
        if (error == std::errc() && end == text.data() + text.size() && length >= 0) answer.expectedLength = length;
    }
    return answer;
}

std::int64_t rangeCap(const std::vector<RemoteAudio::Range>& expected) {
    if (expected.size() == 1) return expected.front().length();
    std::int64_t sum = 0;
    for (const auto& range : expected) sum += range.length();
    // Two ranges of 100 bytes give 200 + 640 + 32,896 = 33,736.
    return sum + 320 * std::int64_t(expected.size()) + 32'896;
}

std::optional<RemoteAudio::Failure> judgeRange(const std::optional<RangeAnswer>& answer,
                                               const RemoteAudio::Range& expected) {
    using F = RemoteAudio::Failure;
    if (!answer) return F::http(0);
    if (answer->status == 206) {
        const auto read = parseContentRange(answer->contentRange);
        if (!read || read->range != expected) return F::of(F::Case::rangeIgnored);
        const std::int64_t announced = answer->expectedLength;
        // An unknown length is accepted here. For a range of 100 bytes, an announced 60 is
        // truncated and 5,000 is rangeIgnored.
        if (announced < 0 || announced == expected.length()) return std::nullopt;
        return F::of(announced < expected.length() ? F::Case::truncated : F::Case::rangeIgnored);
    }
    if (answer->status == 200) return F::of(F::Case::rangeIgnored);
    return F::http(answer->status);
}

std::optional<RemoteAudio::Failure> judgeRanges(const std::optional<RangeAnswer>& answer,
                                                const std::vector<RemoteAudio::Range>& expected, std::int64_t cap) {
    using F = RemoteAudio::Failure;
    if (expected.size() == 1) return judgeRange(answer, expected.front());
    if (!answer) return F::http(0);
    switch (answer->status) {
    case 206:
        // A 206 with a single plain range lands here too, since its Content-Type names no
        // boundary.
        if (!Multipart::boundary(answer->contentType)) return F::of(F::Case::multiRangeUnsupported);
        if (answer->expectedLength >= 0 && answer->expectedLength > cap) return F::of(F::Case::rangeIgnored);
        return std::nullopt;
    case 200:
    case 400:
    // These three are reported as lacking multi-range support, not as HTTP failures, although for
    // a single range 400 and 416 keep their status.
    case 416: return F::of(F::Case::multiRangeUnsupported);
    default: return F::http(answer->status);  // 413 and 431 among them
    }
}

}  // namespace sonark
