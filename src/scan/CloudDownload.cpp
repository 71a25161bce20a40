/*
 * Runs one photo library request to its end, passing its progress to the stall mark and the
 * tracker, while a separate watch loop cancels the request when that mark stops growing. The two
 * share the PhotosPending and the CloudMark.
 */
#include "scan/CloudDownload.h"

#include "footage/ICloudTally.h"
#include "foundation/concurrency/Clock.h"
#include "scan/ProgressTracker.h"

#include <QFileInfo>

#include <algorithm>

namespace sonark {

CloudDownload::Got CloudDownload::run(std::stop_token stop) const {
    // The callback captures this copy by value, so its shared pointers keep the mark and the
    // tracker alive for as long as the request holds the callback.
    const CloudDownload self = *this;
    PhotosVideo video = photos->request(
        localID, true, rendition, [self](double fraction) { self.progress(fraction); }, pending, std::move(stop));
    qint64 bytes = 0;
    if (!video.file.isEmpty()) {
        const QFileInfo file(video.file);
        bytes = file.exists() ? file.size() : 0;
        if (tally) {
            tally->expect({localID});
            tally->record(localID, bytes, knownSeconds);
        }
    }
    return Got{std::move(video), bytes};
}

void CloudDownload::progress(double fraction) const {
    if (mark) mark->progress(fraction);
    if (tracker) tracker->setFraction(videoID, fraction);
}

void watchCloudStall(const std::shared_ptr<PhotosPending>& pending, const std::shared_ptr<CloudMark>& mark,
                     Clock& clock, const CloudStallLimits& limits, std::stop_token stop) {
    // A check interval of 0 would spin.
    const double every = std::max(limits.checkEvery, 0.01);
    for (;;) {
        if (pending->finished() || stop.stop_requested()) return;
        if (!clock.sleep(every, stop)) return;
        const CloudMark::Reading reading = mark->read();
        const double limit = limits.limit(reading.fraction);
        // With the default limits, a download still at fraction 0 is given 120 s and one at 0.3 is
        // given 30 s without growth. The test runs once per interval, so the cancel can come up to
        // about 5 s after the limit.
        if (mark->sinceGrowth() >= limit) {
            pending->cancel(std::make_exception_ptr(CloudStalled(limit, reading.fraction)));
            return;
        }
    }
}

}  // namespace sonark
