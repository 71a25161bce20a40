#pragma once

#include "footage/CloudMark.h"
#include "footage/PhotosPending.h"
#include "footage/PhotosSource.h"

#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace sonark {

class Clock;
class ICloudTally;
class ProgressTracker;

// One iCloud clip downloaded through the photo library, as an iCloud lane
// runs it under the clip's overall time limit. The download may be abandoned
// by that limit and go on running for a while, so it shares ownership of all
// it touches and never reaches back into the scan engine.
struct CloudDownload {
    std::shared_ptr<PhotosSource> photos;
    std::shared_ptr<ProgressTracker> tracker;
    std::shared_ptr<ICloudTally> tally;  // none: not counted
    PhotosRendition rendition = PhotosRendition::medium;
    QString localID;
    QString videoID;
    double knownSeconds = 0;  // the clip's known duration
    std::shared_ptr<CloudMark> mark;
    std::shared_ptr<PhotosPending> pending;

    struct Got {
        PhotosVideo video;
        qint64 bytes = 0;  // of the delivered file; 0 when it has none
    };

    // Asks the library with network allowed and counts the delivered clip in
    // the iCloud totals: expected first, then recorded, so every clip a scan
    // downloads counts once whether or not it was queued as expected. A stop
    // through `stop` cancels the request. Throws the request's failure.
    Got run(std::stop_token stop) const;
    // The download's progress: the stall mark and the tile's bar grow only.
    void progress(double fraction) const;
};

// When the watched download counts as stalled: `stallSeconds` without growth
// once some progress came; before any, `startSeconds` (none: 4 x stallSeconds).
struct CloudStallLimits {
    double checkEvery = 5;
    double stallSeconds = 30;
    std::optional<double> startSeconds;

    double limit(double fraction) const {
        return fraction > 0 ? stallSeconds : startSeconds.value_or(4 * stallSeconds);
    }
};

// Beside a download: every checkEvery seconds of `clock` it reads the mark,
// and ends the request with CloudStalled once it went without growth for the
// limit. Returns when the request finished, the limit passed or `stop` is
// requested.
void watchCloudStall(const std::shared_ptr<PhotosPending>& pending, const std::shared_ptr<CloudMark>& mark,
                     Clock& clock, const CloudStallLimits& limits, std::stop_token stop);

}  // namespace sonark
