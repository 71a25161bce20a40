#include "copies/Detection.h"

namespace sonark::NearCopies {

// Not yet built: a pass finds nothing.
std::vector<std::pair<Video, Video>> candidatePairs(const std::map<QString, Video>&, const QSet<QString>&) { return {}; }
Suggested suggest(Index&, const FrameProvider&, qint64, std::stop_token, const PairComparer&) { return {}; }
void recordCopies(const Video&, const Video&, const std::optional<QString>&, const std::map<QString, Video>&, Index&,
                  double) {}

}  // namespace sonark::NearCopies
