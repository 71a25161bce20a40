#pragma once

// The clip export that writes files: each find as its moment (a movie cut
// around where the track is heard) or as its whole video file, into folders
// by release, by night or all in one, never replacing a file already there.

#include "exports/ClipExporter.h"
#include "exports/ClipMovie.h"
#include "exports/ClipNames.h"
#include "footage/ClipPlace.h"

#include <QString>

#include <memory>

namespace sonark {

class ExportTemp;

namespace ClipExporter {

// The marker of an export folder: folders holding it are never scanned.
inline constexpr const char* exportMarkerName = ".sonark-export";
inline const QByteArray exportMarkerText =
    QByteArrayLiteral("Sonark exports. Folders with this file are never scanned as footage.\n");
// Writes the marker into `folder` when nothing is there by that name; an
// existing one is left as it is. Failures are ignored.
void writeMarker(const QString& folder);

// 30 s around the moment c of a video of d seconds: 5 s before c (not before
// 0), moved back to end at the video's end; the whole video when d ≤ 30;
// 0 to 0 when d is not above 0.
TimeRange momentRange(double duration, double clipStart);

// A find without a recorded length whose file says none either.
inline const QString unknownLengthReason = QStringLiteral("Sonark couldn't read how long this video is.");
// A whole file wanted with no readable copy here.
inline const QString wholeNotHereReason =
    QStringLiteral("The file isn't on this computer right now. Plug its drive in to export the whole file.");

// The writer of clip files. Blocking; one run at a time per caller.
class Writer final : public Port {
public:
    struct Seams {
        MovieCutter cutter;                    // none: the real cut
        ByteCopier copier = cloneOrCopyBytes;  // how whole files are copied
    };

    Writer(ClipServices services, std::shared_ptr<ExportTemp> temp);
    Writer(ClipServices services, std::shared_ptr<ExportTemp> temp, Seams seams);

    bool available() const override { return true; }
    Result exportClips(const Request& request) override;

private:
    QString writeMoment(const Request& request, const Clip& find, const QString& title, const QString& folder);
    QString writeWhole(const Request& request, const Clip& find, const QString& title, const QString& folder);

    const ClipServices services_;
    const std::shared_ptr<ExportTemp> temp_;
    const Seams seams_;
};

// Sets a file's modification (and access) time, not following a link;
// failures are ignored.
void setFileTime(const QString& path, double seconds);

}  // namespace ClipExporter

}  // namespace sonark
