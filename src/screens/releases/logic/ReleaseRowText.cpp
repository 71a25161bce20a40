/*
 * Turns a release into the words of its list row. Catalog number, date, artist and songs line can
 * each be missing, and the row then drops that part or shows a dash. The spoken text is put
 * together from the same values as the visible one, so a change to the counts reaches both.
 */
#include "screens/releases/logic/ReleaseRowText.h"

#include "foundation/Wording.h"
#include "results/DisplayTexts.h"

#include <QLocale>
#include <QStringList>

namespace sonark {

namespace release_row_text {

QString originWord(ReleaseHow how) {
    switch (how) {
    case ReleaseHow::folder: return QStringLiteral("From its folder");
    case ReleaseHow::tags: return QStringLiteral("By its tags");
    case ReleaseHow::user: break;
    }
    // Reached for `user`, and for a value outside the enum, so the function returns a word in
    // every case.
    return QStringLiteral("Decided");
}

}  // namespace release_row_text

QString ReleaseRowText::countsText(const ReleaseGroup& release) {
    return Wording::counted(release.trackIDs.size(), QStringLiteral("track")) + QStringLiteral(" · found in ") +
           Wording::counted(release.videos, QStringLiteral("video"));
}

ReleaseRowText ReleaseRowText::of(const ReleaseGroup& release) {
    ReleaseRowText row;
    // An unset number and an empty one are treated alike: the row shows a dash, and the spoken
    // text leaves the number out.
    const bool hasNumber = release.catNo && !release.catNo->isEmpty();
    row.number = hasNumber ? *release.catNo : QStringLiteral("—");
    row.name = release.name;
    row.origin = release_row_text::originWord(release.how).toUpper();
    row.originFaint = release.how == ReleaseHow::folder;
    QStringList detail;
    // The date takes the artist's place: a dated release does not show its artist in this line.
    const QString first = release.date ? QStringLiteral("Released ") + releaseDateText(*release.date) : release.artist;
    // Empty parts are skipped before the join, so no separator is left dangling.
    if (!first.isEmpty()) detail << first;
    if (!release.songsLine.isEmpty()) detail << release.songsLine;
    row.detail = detail.join(QStringLiteral(" · "));
    row.counts = countsText(release);
    if (release.toReview > 0) row.toReview = QLocale().toString(release.toReview) + QStringLiteral(" to review");
    row.accessible = (hasNumber ? QStringLiteral("Release ") + *release.catNo + QStringLiteral(", ") : QString()) +
                     release.name + QStringLiteral(". ") + row.counts;
    // Plain digits for the spoken count: a grouping mark reads oddly aloud.
    if (release.toReview >= 1)
        row.accessible += QStringLiteral(", ") + QString::number(release.toReview) + QStringLiteral(" to review");
    return row;
}

QString releasesHeadline(qsizetype releases) { return Wording::counted(releases, QStringLiteral("release")); }

}  // namespace sonark
