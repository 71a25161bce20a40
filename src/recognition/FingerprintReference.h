#pragma once

#include <QByteArray>
#include <QString>

#include <span>
#include <vector>

namespace sonark {

namespace Fingerprint {

// A track's reference fingerprint: the whole-track signature against which
// windows of videos and probes of other tracks are matched, with the track's
// length and a small waveform for the screens.
struct Reference {
    QByteArray signature;  // the engine's bytes of the signature of the sound read
    double duration = 0;   // seconds: frames read / 16,000, at most maxSeconds
    QByteArray waveform;   // waveformPoints 32-bit floats, little-endian, each 0...1; empty without frames

    bool operator==(const Reference&) const = default;

    // A reference covers at most the first 20 minutes of a track: longer
    // files are sets, matched on their start only.
    static constexpr double maxSeconds = 1200;
    static constexpr int waveformPoints = 64;
};

// The reference fingerprint of the track file at `path`: decodes at most its
// first maxSeconds of sound at 16 kHz mono and signs it. Blocking; run it on a
// worker thread. Throws FingerprintError::noSound when the file has no sound
// track or nothing decoded, the decoder's MediaError as it comes, and the
// engine's SignatureFailure when it refuses the sound.
Reference reference(const QString& path);

// The sound reference() signs: at most the first maxSeconds of the file at
// `path`, at 16 kHz mono, never empty. For callers that use the sound again
// (the import's probes) and so decode it once. Throws as reference() does,
// but for the engine's failure.
std::vector<float> referenceSound(const QString& path);

// The reference fingerprint of decoded 16 kHz mono sound. Throws the engine's
// SignatureFailure when it refuses the sound.
Reference referenceFromBuffer(std::span<const float> samples);

// The waveform of 16 kHz mono sound with `points` points: the root mean square
// of each of `points` equal steps (frames / points, at least one frame; frames
// past the last whole step are left out), scaled so the loudest is 1, as
// little-endian 32-bit floats. With fewer frames than points each frame is
// one point and the rest are 0. No frames give empty bytes.
QByteArray waveform(std::span<const float> samples, int points = Reference::waveformPoints);

}  // namespace Fingerprint

}  // namespace sonark
