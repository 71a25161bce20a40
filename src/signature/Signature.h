#pragma once

#include "signature/BassPeak.h"
#include "signature/Peak.h"

#include <cstdint>
#include <span>
#include <vector>

namespace sonark {

// A fingerprint of some sound: its peak constellation on the analysis grid and
// how many samples it covers. The stored bytes keep the constellation itself,
// not any hashes made of it, so later builds can hash and match it anew.
//
// A signature also keeps the peaks of the sound's bass line, on a grid of
// their own (bassband): no peak of the constellation lies under 250 Hz.
//
// Byte layout, version 6 (little-endian):
//   "SNKS", version (1 byte) = 6, flags (1 byte) = 0, hop (u16) = 160,
//   sample rate (u32) = 16000, samples (u32), peak count (u32),
//   per peak: frame delta from the previous peak (LEB128, at most 5 bytes),
//   frequency in quarter hertz (u16), strength (u8);
//   bass peak count (u32), per bass peak: bass frame delta from the previous
//   one (LEB128), bin (u8), strength (u8);
//   then a CRC-32 of everything before it (u32).
class Signature {
public:
    Signature() = default;
    // Peaks are sorted; those that lie past the sound are dropped.
    Signature(std::uint32_t samples, std::vector<Peak> peaks, std::vector<BassPeak> bassPeaks = {});

    // Rebuilds a signature from stored bytes. Throws SignatureFailure on anything
    // it cannot read exactly (wrong magic, newer version, damage, truncation,
    // trailing bytes); never reads outside `bytes`. Bytes of an older version
    // throw with the code `outdatedCode`: their layout may read, but their
    // peaks were picked otherwise and would match the current ones poorly, so
    // the sound they came from is to be signed again.
    static Signature fromData(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> dataRepresentation() const;

    // Seconds of sound covered.
    double duration() const;
    std::uint32_t samples() const { return samples_; }
    const std::vector<Peak>& peaks() const { return peaks_; }
    // By frame and bin; none for a signature made without them (a copy
    // moved from another signature).
    const std::vector<BassPeak>& bassPeaks() const { return bassPeaks_; }
    // Analysis frames that fit in the sound.
    std::uint32_t frames() const;

    // Sub-signatures of `duration` seconds starting at `from`, `from + stride`, ...
    // each timed from its own start, in time order; the last one may be shorter
    // and ends at the end of the sound. Starts are rounded to the analysis grid.
    // Throws SignatureFailure for a negative start or a duration or stride of
    // less than one frame.
    std::vector<Signature> slices(double from, double duration, double stride) const;

    friend bool operator==(const Signature&, const Signature&) = default;

    // Version 6: the bass line's peaks (version 5 had none, and its
    // references are signed again to gain them); version 5: frames of 128
    // ms (version 4: of 64 ms; peaks ranked by contrast and by their height
    // over the frame's level; 3 was never released; version 2: ranked by
    // contrast alone; version 1: peaks picked over +-100 ms). How many peaks
    // a second a signature keeps is not part of the format: a query's
    // windows keep more than a reference, and windows stored by builds that
    // kept as many as a reference read and match as they did.
    static constexpr std::uint8_t formatVersion = 6;
    static constexpr const char* outdatedCode = "signature.outdated";
    // Two hours: far beyond any reference (20 minutes) or window, and within the
    // frame and sample counters of the format.
    static constexpr std::uint32_t maxSamples = 2u * 3600u * 16000u;

private:
    std::uint32_t samples_ = 0;
    std::vector<Peak> peaks_;
    std::vector<BassPeak> bassPeaks_;
};

}  // namespace sonark
