/*
 * Turns a find, its copies and the model's source list into ready-to-show strings, with a fallback
 * text or an empty result where the data is missing.
 */
#include "model/review/FindTexts.h"

#include "foundation/Wording.h"
#include "model/AppModel.h"

#include <algorithm>
#include <cmath>

namespace sonark {

QString placeLine(const ClipCopy& place, const AppModel& model) {
    if (place.sourceKind == SourceRow::Kind::photos) return QStringLiteral("Photos library");
    // "a/b/c.mov" gives the folder "a/b"; a file at the top has no slash, so the folder stays
    // empty and the name stands alone.
    const qsizetype slash = place.relPath.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : place.relPath.left(slash);
    const std::optional<SourceRow> source = model.sourceRow(place.sourceID);
    QString name = source ? source->name : QString();
    if (place.sourceKind == SourceRow::Kind::dropboxLink) name = QStringLiteral("via link · ") + name;
    if (!folder.isEmpty()) return name + QStringLiteral(" / ") + folder;
    return name;
}

std::optional<QString> viaLinkName(const Clip& clip, const AppModel& model) {
    // The clip must have at least one place, since constFirst has no answer for an empty list.
    const ClipCopy first = clip.places().constFirst();
    if (first.sourceKind != SourceRow::Kind::dropboxLink) return std::nullopt;
    const std::optional<SourceRow> source = model.sourceRow(first.sourceID);
    return source ? source->name : QStringLiteral("a link");
}

std::optional<QString> correctionLine(const Clip& clip, const AppModel& model) {
    // Tested before the rejected case, so a clip with both a former track and a later move tells
    // its correction.
    if (!clip.correctedFrom.isEmpty()) {
        QStringList parts{clip.windows != 0 ? QStringLiteral("Confirmed by you") : QStringLiteral("Matched by you")};
        if (clip.typed) parts.append(QStringLiteral("typed, no audio yet"));
        parts.append(QStringLiteral("was ") + model.trackLabel(clip.correctedFrom));
        return parts.join(QStringLiteral(" · "));
    }
    if (!clip.movedTo.isEmpty() && clip.state == ClipState::rejected)
        return QStringLiteral("Not it · moved to ") + model.trackLabel(clip.movedTo);
    return std::nullopt;
}

QString handoutProgressText(double fraction) {
    long percent = 0;
    // NaN and negative values stay at 0, and the cap comes before the rounding: 0.426 gives 43,
    // 1.7 gives 100.
    if (!std::isnan(fraction) && fraction >= 0) percent = std::lround(std::min(fraction, 1.0) * 100.0);
    return QStringLiteral("Fetching for the drop · ") + QString::number(percent) + QStringLiteral(" %");
}

// The order of `ids` decides, not that of the set: with b and d chosen from a, b, c, d the label
// is "2 of 4".
QString clipPositionLabel(const QStringList& ids, const QSet<QString>& chosen) {
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (chosen.contains(ids[i])) return QString::number(i + 1) + QStringLiteral(" of ") + QString::number(ids.size());
    return Wording::counted(ids.size(), QStringLiteral("clip"));
}

}  // namespace sonark
