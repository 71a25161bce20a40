/*
 * Feeds each checked block to two paths, the stage chain and the bass analyzer, then ends both
 * once and keeps the signature made from them.
 */
#include "signature/SignatureGenerator.h"

#include "signature/Finite.h"
#include "signature/SignatureFailure.h"

namespace sonark {

// Each stage is handed the one it feeds, so the fields must stay declared from last stage to
// first.
SignatureGenerator::SignatureGenerator(Side side)
    : side_(side), picker_(thinner_), spectrogram_(picker_), framer_(spectrogram_) {}

void SignatureGenerator::append(const float* samples, std::size_t count) {
    if (done_)
        throw SignatureFailure("More sound was given after the fingerprint was made.", "signature.refused");
    if (count == 0)
        return;
    if (!samples)
        throw SignatureFailure("The sound for a fingerprint is missing.", "signature.refused");
    // Compared with the room left, since adding a huge `count` to the total could wrap.
    if (count > Signature::maxSamples - framer_.samples())
        throw SignatureFailure("The sound is too long to fingerprint in one piece.", "signature.refused");
    if (!allFinite({samples, count}))
        throw SignatureFailure("The sound holds samples that are not numbers.", "signature.refused");
    framer_.consume(samples, count);
    bass_.append({samples, count});
}

Signature SignatureGenerator::signature() {
    if (!done_) {
        // The picker feeds the thinner, so it must finish first.
        picker_.finish();
        const int kept = side_ == Side::query ? PeakThinner::queryPerSecond : PeakThinner::perSecond;
        done_ = Signature(std::uint32_t(framer_.samples()), thinner_.finish(kept), bass_.finish());
    }
    return *done_;
}

Signature SignatureGenerator::sign(std::span<const float> samples, Side side) {
    SignatureGenerator g(side);
    g.append(samples);
    return g.signature();
}

}  // namespace sonark
