/*
 * Maps the screen in front to a folder kind and words the highlight from that same kind, so text
 * and hint cannot disagree.
 */
#include "screens/commands/logic/WindowDrop.h"

namespace sonark::WindowDrop {

QString text(const Screen& screen) {
    const auto kind = hint(screen);
    if (!kind) return QStringLiteral("Drop tracks or footage");
    // hint gives only two kinds, so whatever is not trackFolder is footage.
    return *kind == AppModel::FolderKind::trackFolder ? QStringLiteral("Drop to add tracks")
                                                      : QStringLiteral("Drop to add footage");
}

std::optional<AppModel::FolderKind> hint(const Screen& screen) {
    switch (screen.kind) {
    case Screen::Kind::catalog: return AppModel::FolderKind::trackFolder;
    case Screen::Kind::footage:
    case Screen::Kind::folders: return AppModel::FolderKind::footageFolder;
    default: return std::nullopt;
    }
}

}  // namespace sonark::WindowDrop
