#pragma once

// Whether the whole video of a find can be exported from this computer, and
// when not, why. Callers compare the answer, never its sentence. Reads file
// attributes only and writes nothing, but it touches the disk (an unplugged
// or hung drive blocks it): never call it on the main thread.

#include "core/Rows.h"

#include <QString>
#include <QStringList>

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

// None when the whole file can be exported: a Photos find (the photo library
// export reports its own failures) or a find with a playable local copy.
// `roots`: this computer's Dropbox folders; none: looked up.
std::optional<WholeFileProblem> wholeFileProblem(const Clip& find, const std::optional<QStringList>& roots);

}  // namespace ClipExporter

}  // namespace sonark
