#pragma once

// Which side the export sheet opens on: clip files or markers for an editor.
#include <QString>

namespace sonark {

enum class ExportKind { clips, markers };

// "Clip files", "Markers for an editor": the kind's label.
inline QString toText(ExportKind kind) {
    return kind == ExportKind::markers ? QStringLiteral("Markers for an editor") : QStringLiteral("Clip files");
}

}  // namespace sonark
