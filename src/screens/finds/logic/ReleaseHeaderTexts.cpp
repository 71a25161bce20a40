/*
 * Builds the release band's texts in one pass from a ReleaseGroup, with no state of its own.
 */
#include "screens/finds/logic/ReleaseHeaderTexts.h"

#include "core/Naming.h"
#include "foundation/Wording.h"

namespace sonark {

QString ReleaseHeaderTexts::howWord(ReleaseHow how) {
    switch (how) {
    case ReleaseHow::folder: return QStringLiteral("From its folder");
    case ReleaseHow::tags: return QStringLiteral("By its tags");
    // A user's decision shares the final return, which also gives the function a value on every
    // path.
    case ReleaseHow::user: break;
    }
    return QStringLiteral("Decided");
}

ReleaseHeaderTexts ReleaseHeaderTexts::of(const ReleaseGroup& release) {
    ReleaseHeaderTexts texts;
    texts.eyebrow = release.detailLine() + QStringLiteral(" \u00B7 ") + howWord(release.how);
    texts.name = Naming::bareTitle(release.name, release.artist);
    texts.summary = release.artist + QStringLiteral(" \u00B7 ") + Wording::counted(release.trackIDs.size(), QStringLiteral("track")) +
                    QStringLiteral(" \u00B7 found in ") + Wording::counted(release.videos, QStringLiteral("video"));
    texts.songsLine = release.songsLine;
    // Exports depend on videos found, not on tracks: a release with 12 tracks and 0 videos keeps
    // them off.
    texts.exportsEnabled = release.videos != 0;
    return texts;
}

}  // namespace sonark
