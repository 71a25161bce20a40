#pragma once

// Whether the whole video of a find can be exported from this computer, and
// when not, why. Callers compare the answer, never its sentence. Reads file
// attributes only and writes nothing, but it touches the disk (an unplugged
// or hung drive blocks it): never call it on the main thread.

#include "core/Rows.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sonark {

namespace ClipExporter {

enum class WholeFileProblem {
    onlyInDropbox,  // no copy here; Dropbox holds it, and whole videos never come down from there
    onlineOnly,     // the file here is a placeholder whose bytes are online
    notHere,        // no readable copy on this computer (unplugged drive, unreadable, empty)
};

// The sentence shown for each answer.
QString toText(WholeFileProblem problem);

// One look at the disk under a source's root folder, keyed "root:" + root:
// its answer, or none when it did not answer in time (a hung network share, a
// drive spinning up). A place whose look does not answer tells nothing.
using DriveLook = std::function<std::optional<bool>(const QString& key, std::function<bool()> look)>;
// Seconds one look may take before the place counts as not answering.
inline constexpr double driveLookLimit = 4;
// The program's: each look on a worker thread, given up after driveLookLimit
// seconds of awake time (it may go on running; it owns what it touches).
DriveLook limitedDriveLook();

// None when the whole file can be exported: a Photos find (the photo library
// export reports its own failures) or a find with a playable local copy.
// `roots`: this computer's Dropbox folders; none: looked up.
std::optional<WholeFileProblem> wholeFileProblem(const Clip& find, const std::optional<QStringList>& roots,
                                                 const DriveLook& look = limitedDriveLook());

}  // namespace ClipExporter

}  // namespace sonark
