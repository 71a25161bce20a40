#pragma once

// Cutting a moment out of a remote movie without downloading it: the head and
// the top-level boxes other than "mdat" are read, the index tells which bytes
// hold the samples around the moment, and only those are fetched. They are
// written at their own offsets into a sparse local file of the source's
// length, so the source's index stays valid and any player opens the file as
// the whole movie with real samples only around the moment.
//
// Failures: DropboxMoment::Failure (notMovie, fragmented, unsupported with a
// reason, tooBig), RemoteAudio::Failure (corrupt "box ... size", truncated
// for a short answer), Failure with the system's text when the file cannot be
// made or written, and the source's own failures unchanged. A failure before
// the file is made leaves none; after, the file is removed first.

#include "footage/DropboxPorts.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <stop_token>

namespace sonark::dropbox {

class DropboxMomentCutter final : public DropboxMoments {
public:
    // Seconds of margin fetched on each side of a moment.
    static constexpr double kMargin = 2.0;
    // The most sample bytes one cut fetches.
    static constexpr std::int64_t kMaxMomentBytes = 1'500'000'000;
    // A moment file untouched this long is swept by the next cut.
    static constexpr double kKeepSeconds = 3600;

    // `momentsFolder`: where cuts are written unless the caller names a
    // folder, and the folder the sweep cleans; empty: "Dropbox Moments" in the
    // data folder.
    explicit DropboxMomentCutter(QString momentsFolder = {});

    // The samples of every track from its sync sample at or before
    // `start` - 2 s to its sample at `start` + `duration` + 2 s. At most
    // max(`lanes`, 1) reads in flight. `folder`: where the file goes (none:
    // the moments folder).
    MomentCut cut(ByteSource& source, const QString& name, int lanes, const std::optional<QString>& folder,
                  double start, double duration, std::stop_token stop) override;
    // The picture sync sample at or before `at` alone; `frameTime` is set to
    // the time that sample is shown. No picture sample there: notMovie.
    MomentCut cutAt(ByteSource& source, const QString& name, int lanes, const std::optional<QString>& folder,
                    double at, double& frameTime, std::stop_token stop) override;

    // Removes every regular file and link of the moments folder whose own
    // modification time is missing or more than kKeepSeconds before `now`
    // (seconds since 1970); a link goes as a link. Never fails.
    void sweep(double now) const;

    // The moments folder, made (0700) when missing.
    QString momentsFolder() const;

private:
    QString momentsFolder_;
};

// The name of a new moment file: a fresh upper-case UUID, ".", and the
// extension of `sourceName` when it is 1 to 8 ASCII letters or digits, else
// "mov".
QString momentFileNameFor(const QString& sourceName);

}  // namespace sonark::dropbox
