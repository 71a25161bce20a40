#pragma once

#include "foundation/concurrency/ReadFailure.h"

#include <QByteArray>
#include <QList>

// Reopens the namespace of the read. Its failure lives with the concurrency
// kit (foundation/concurrency/ReadFailure.h), whose time limits throw it; its
// cancellation hub is the kit's CancelHub.
namespace sonark::WindowReader {

using Failure = ReadFailure;

// The result of a successful read of a video's sound.
struct Output {
    // One signature per window, in window order: the k-th covers the sound
    // from k x 6 s (unless a window could not be signed, see WindowCutter).
    QList<QByteArray> signatures;
    // Sound decoded, in seconds (samples received / 16,000).
    double seconds = 0;
    // The asset's length as loaded before reading; 0 when it did not load, is
    // not finite or is negative.
    double assetSeconds = 0;
    // How much the first 90 s sound like music, 0...1 (musicnessScore); 0
    // when nothing was kept.
    double musicness = 0;

    friend bool operator==(const Output&, const Output&) = default;
};

}  // namespace sonark::WindowReader
