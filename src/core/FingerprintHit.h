#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace sonark {

namespace Fingerprint {

// One catalog track heard in one video, as the matcher reports it and the
// library index stores it.
struct Hit {
    QString trackID;
    qint64 windows = 0;       // windows of the video in which the track was matched
    double clipStart = 0;     // seconds into the video
    double trackOffset = 0;   // seconds into the track at that point
    double skew = 0;
    QList<qint64> windowIndices;  // indices of the 12 s windows taken every 6 s
    std::optional<double> playedRate;
    std::optional<double> playedPitch;
    QString family;           // the copy family that matched; not stored
    bool looped = false;
    qint64 heldWindows = 0;
    std::optional<bool> halvesAgree;

    bool operator==(const Hit&) const = default;
};

}  // namespace Fingerprint

}  // namespace sonark
