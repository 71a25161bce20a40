#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace sonark {

// A span of time between two estimates, in words: "a minute or two",
// "about 3 to 7 minutes", "about 50 minutes to 3 hours", "about 2 hours".
QString aboutTimeText(double lowSeconds, double highSeconds);

// The wording of the Photos library: the question about clips only in
// iCloud and the line of what iCloud downloads cost so far.
namespace PhotosWords {

// The question whether clips kept only in iCloud may be downloaded.
// Identified by `clips`.
struct ICloudAsk {
    qint64 clips = 0;  // Photos videos left unread because they are only in iCloud
    qint64 total = 0;  // Photos videos in all, at least `clips`
    QString title;
    QString message;
    // The download fits with room to spare, or the free space is unknown.
    bool fits = true;

    bool operator==(const ICloudAsk&) const = default;
};

// The size and time of downloading clips of these durations.
struct Estimate {
    qint64 count = 0;
    qint64 bytes = 0;
    double lowSeconds = 0;   // at 10 MB/s, plus a second a clip
    double highSeconds = 0;  // at 2.5 MB/s, plus a second a clip

    bool operator==(const Estimate&) const = default;
};

// A clip without a known length counts as 30 s.
Estimate estimate(const std::vector<double>& durations, double bytesPerSecond);

// Room a download must leave: a fifth of it, at least 20 GB.
bool fits(qint64 bytes, std::optional<qint64> freeBytes);

ICloudAsk makeICloudAsk(const std::vector<double>& durations, qint64 total, std::optional<qint64> freeBytes,
                        double bytesPerSecond);

// "2.5 MB from iCloud so far for 1 clip"; none before the first clip.
std::optional<QString> iCloudSoFar(qint64 bytes, qint64 clips);

}  // namespace PhotosWords
}  // namespace sonark
