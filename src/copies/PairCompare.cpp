#include "copies/PairCompare.h"

namespace sonark::NearCopies {

// Not yet built: every pair stays undecided.
std::vector<std::pair<double, double>> frameTimes(double, double, double) { return {}; }
std::optional<std::uint64_t> pictureHash(const Picture&, std::optional<CropRect>) { return std::nullopt; }
FrameDistance pictureDistance(const Picture&, const Picture&) { return {}; }
PictureCall pictureVerdict(const std::vector<FrameDistance>&) { return PictureCall::undecided; }
FrameProvider defaultFrameProvider() {
    return [](const Video&, double, std::stop_token) { return std::optional<Picture>(); };
}
PairVerdict comparePair(const Video&, const Video&, Index&, const FrameProvider&, std::stop_token) { return {}; }

}  // namespace sonark::NearCopies
