#pragma once

#include "core/AnalysisRate.h"
#include "recognition/WindowOutput.h"
#include "signature/WindowSigner.h"

#include <cstdint>
#include <span>
#include <vector>

namespace sonark {

// Turns the decoded sound of one video, a stream of 16 kHz mono float blocks
// in decoder order, into one signature per window: windows of 12 s that start
// every 6 s, each signed as soon as its last sample (and the 50 ms after it)
// has arrived, plus up to two shorter windows of at least 3 s at the end. Each
// moment of sound is analysed once for the two windows that hold it, and each
// signature is the one the window signed alone would have. It also keeps the
// first 90 s for the musicness score. Only a few frames of sound are held for
// the windows, however long the video; how the stream is split into blocks
// never changes the windows.
//
// One cutter serves one read, on that read's blocking work, one block at a
// time: it has no lock. It is made once the reader has started, fed with
// append() and ended with one finish(); a read that fails drops it unfinished.
class WindowCutter {
public:
    // 16 kHz: the signature engine's input rate.
    static constexpr std::int64_t rate = analysisRate;
    // Window length: 12 s.
    static constexpr std::int64_t win = 12 * rate;
    // Distance between window starts: 6 s.
    static constexpr std::int64_t hop = 6 * rate;
    // Shortest window cut at the end of the stream: 3 s.
    static constexpr std::int64_t minLen = 3 * rate;
    // Most samples kept for the musicness score: 90 s.
    static constexpr std::int64_t musicCap = 90 * rate;

    // `expectedSeconds` (the length the read expects to decode) only sizes the
    // first reservation of the musicness store; a value that is not a finite
    // positive number reserves the least.
    explicit WindowCutter(double expectedSeconds);
    // The windows a sound of `samples` samples is cut into, in order.
    static std::vector<SoundWindow> spans(std::int64_t samples);

    // Takes a block in and signs every window that became complete. An empty
    // block changes nothing.
    void append(std::span<const float> block);

    // Cuts the tail windows and answers the read's output with `assetSeconds`
    // as the asset's length. Throws WindowReader::Failure::noSound() when no
    // sample came. Called once, after the last block.
    WindowReader::Output finish(double assetSeconds);

    std::int64_t total() const { return total_; }
    const QList<QByteArray>& signatures() const { return signatures_; }
    std::size_t musicHeld() const { return music_.size(); }

private:
    // Keeps the signed windows in order; a window the engine refuses is left out.
    void keep(std::vector<WindowStreamSigner::Signed> done);
    double musicness() const;

    WindowStreamSigner signer_;
    std::vector<float> music_;
    std::int64_t total_ = 0;
    QList<QByteArray> signatures_;
};

}  // namespace sonark
