#include "recognition/HitsHalves.h"

#include "signature/SignatureFailure.h"

#include <cmath>
#include <span>

namespace sonark::Fingerprint {

namespace {

// Two slices of 5 s, 3 s apart, need a window of about 8 s; the analysis grid
// rounds a window of 8 s to a little less.
constexpr double shortestHalves = 7.9;
constexpr double sliceSeconds = 5;
constexpr double sliceStride = 3;
// The two slices' track times may differ from the 3 s stride by this much:
// the engine's offsets are good to a fraction of a second.
constexpr double halvesTolerance = 1;

}  // namespace

std::vector<Named> namedMatches(MatcherSession& session, const Signature& signature) {
    std::vector<MatchedMediaItem> items;
    try {
        items = session.result(signature);
    } catch (const std::exception&) {
        return {};  // an engine error counts as nothing heard
    }
    std::vector<Named> named;
    for (const MatchedMediaItem& item : items) {
        const auto track = item.properties.text(MediaItem::recordingKey);
        if (!track)
            continue;
        const double rate = item.properties.number(MediaItem::rateKey).value_or(1.0);
        named.push_back({QString::fromStdString(*track), item.predictedCurrentMatchOffset * rate, rate});
    }
    return named;
}

std::optional<QSet<QString>> agreeingHalves(const QByteArray& bytes, MatcherSession& session) {
    Signature signature;
    std::vector<Signature> slices;
    try {
        signature = Signature::fromData(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
        if (signature.duration() < shortestHalves)
            return std::nullopt;
        slices = signature.slices(0, sliceSeconds, sliceStride);
    } catch (const SignatureFailure&) {
        return std::nullopt;
    }
    if (slices.size() < 2)
        return std::nullopt;
    const auto first = namedMatches(session, slices[0]);
    const auto second = namedMatches(session, slices[1]);
    QSet<QString> agreeing;
    for (const Named& a : first)
        for (const Named& b : second)
            if (a.track == b.track && std::abs(b.time - a.time - sliceStride * a.rate) <= halvesTolerance)
                agreeing.insert(a.track);
    return agreeing;
}

}  // namespace sonark::Fingerprint
