/*
 * Turns one find into the strings, flags and enum values its table row shows, and holds the column
 * widths, the sort a header click leads to and the scroll geometry. cellsOf is the hub: it calls
 * the place, date and window helpers here and adds the texts from FindTexts and DisplayTexts.
 * Nothing is kept between calls apart from constant statics, so equal finds give equal cells as
 * long as the model and the locale stay the same.
 */
#include "screens/finds/logic/ClipRows.h"

#include "model/AppModel.h"
#include "model/review/FindTexts.h"
#include "results/DisplayTexts.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace sonark::ClipRows {

// The entries stand in the order of ColumnIndex, which is how an index finds its column, so a
// change in one needs the same change in the other. A column whose last value is nullopt has no
// sort field.
const QList<Column>& columns() {
    static const QList<Column> all{
        {QString(), 66, 66, 66, std::nullopt},
        {QStringLiteral("Clip"), 120, 180, std::nullopt, ClipSort::Field::fileName},
        {QStringLiteral("Filmed"), 80, 92, std::nullopt, ClipSort::Field::filmed},
        {QStringLiteral("Confidence"), 96, 104, std::nullopt, ClipSort::Field::windows},
        {QStringLiteral("Heard"), 80, 92, std::nullopt, std::nullopt},
        {QStringLiteral("Also"), 36, 40, 52, std::nullopt},
        {QStringLiteral("Played"), 70, 150, std::nullopt, std::nullopt},
        {QStringLiteral("Answer"), 56, 64, std::nullopt, std::nullopt},
    };
    return all;
}

bool madeUnheard(const Clip& clip) { return clip.byPerson && clip.windows == 0; }

std::optional<qint64> pillWindows(const Clip& clip) {
    if (madeUnheard(clip)) return std::nullopt;
    return clip.bestWindows();
}

// Needs at least one place, since constFirst may not be called on an empty list. The prefix is
// taken off before the copy count goes in front, because it is only recognised at the very start
// of the line.
QString placeLine(const Clip& clip, const AppModel& model, bool dropLinkPrefix) {
    static const QString linkPrefix = QStringLiteral("via link · ");
    QString line = sonark::placeLine(clip.places().constFirst(), model);
    if (dropLinkPrefix && line.startsWith(linkPrefix)) line.remove(0, linkPrefix.size());
    if (clip.copies.size() >= 2) return QString::number(clip.copies.size()) + QStringLiteral(" copies · ") + line;
    return line;
}

QString filmedText(double filmed) {
    // The locale's long date without the weekday, its month abbreviated:
    // "Mar 5, 2024" here, "5. März 2024" in German.
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::LongFormat);
    // "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" here and "MMM d, yyyy" in the next step. The
    // pattern needs four d's in a row, so the single d of the day stays. A weekday at the end of a
    // format leaves a space behind, which trimmed() removes below.
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // `filmed` is in seconds since the epoch, Qt wants milliseconds; the date is the one in local
    // time.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(filmed * 1000));
    return locale.toString(when.date(), format.trimmed());
}

Cells cellsOf(const Clip& clip, const AppModel& model, bool current) {
    Cells c;
    c.current = current;
    if (current) c.currentLabel = QStringLiteral("Current clip");
    c.fileName = clip.fileName;
    c.placeIsLink = clip.places().constFirst().sourceKind == SourceRow::Kind::dropboxLink;
    // The tooltip keeps the "via link · " prefix. The visible line drops it for a link, as
    // placeIsLink already tells the view to draw a symbol.
    c.placeTip = placeLine(clip, model, false);
    c.place = c.placeIsLink ? placeLine(clip, model, true) : c.placeTip;
    c.filmed = filmedText(clip.filmed);
    c.filmedTip = dateTimeText(clip.filmed);
    c.tier = confidenceOf(clip);
    c.windows = pillWindows(clip);

    const bool unheard = madeUnheard(clip);
    c.heard = clockTime(clip.clipStart) + QStringLiteral(" → ") +
              (unheard ? QStringLiteral("–") : clockTime(clip.trackOffset));
    const std::optional<QString> also = alsoHeardLine(clip.alsoHeard);
    c.heardTip = momentLine(clip);
    if (also) c.heardTip += QStringLiteral(". ") + *also;
    if (!clip.alsoHeard.isEmpty()) c.also = u'+' + QString::number(clip.alsoHeard.size());
    c.alsoTip = also.value_or(QStringLiteral("Heard in one place in the video"));
    c.alsoAccessible = also.value_or(QStringLiteral("Heard in one place"));

    // The order of the tests matters: an unheard find has no measured speed to report, so it must
    // be caught before playedLine is asked.
    if (unheard) {
        c.played = QStringLiteral("–");
        c.playedTip = QStringLiteral("Not heard by Sonark yet");
        c.playedMuted = true;
    } else if (const std::optional<QString> played = playedLine(clip)) {
        c.played = *played;
        c.playedTip = *played;
    } else {
        c.played = QStringLiteral("as released");
        c.playedTip = QStringLiteral("Played at its released speed");
        c.playedMuted = true;
    }

    // answerTip is set for rejected finds only and stays empty for the other two states.
    switch (clip.state) {
    case ClipState::open:
        c.answer = Cells::Answer::open;
        c.answerText = QStringLiteral("–");
        break;
    case ClipState::confirmed:
        c.answer = Cells::Answer::yes;
        c.answerText = QStringLiteral("Yes");
        c.answerSymbol = QStringLiteral("checkmark");
        break;
    case ClipState::rejected:
        c.answer = Cells::Answer::notIt;
        c.answerText = QStringLiteral("Not it");
        c.answerSymbol = clip.movedTo.isEmpty() ? QStringLiteral("xmark") : QStringLiteral("arrow.turn.down.right");
        c.answerTip = clip.movedTo.isEmpty() ? QStringLiteral("Not it")
                                             : QStringLiteral("Not it · moved to ") + model.trackLabel(clip.movedTo);
        break;
    }
    return c;
}

// With keys windows, fileName, a click on filmed gives filmed (descending), windows, fileName; a
// second click only turns filmed to ascending. The clicked field's older entry is left out when
// the rest is copied, so it does not appear twice.
ClipSort clickedSort(const ClipSort& sort, ClipSort::Field field) {
    ClipSort next;
    next.keys.clear();
    if (!sort.keys.isEmpty() && sort.keys.first().field == field) {
        next = sort;
        next.keys.first().ascending = !next.keys.first().ascending;
        return next;
    }
    next.keys << ClipSort::Key{field, field == ClipSort::Field::fileName};
    for (const ClipSort::Key& key : sort.keys)
        if (key.field != field) next.keys << key;
    return next;
}

// The header covers the top of the viewport, so a row beneath it counts as hidden even though it
// lies within `visible`.
bool rowFullyVisible(const QRectF& visible, const QRectF& row, double header) {
    const double top = visible.top() + header;
    return row.top() >= top - 0.5 && row.bottom() <= visible.bottom() + 0.5;
}

// A row centred at 500 with header 30 and viewport 430 gives 500 - 30 - 200 = 270. Near the top
// the result stops at -header, where the first row sits just below the header. Content shorter
// than the viewport makes the end negative, so the inner max keeps that limit from falling below
// -header as well.
double centredScroll(const QRectF& row, double header, double contentHeight, double viewport) {
    const double centred = std::max(-header, row.center().y() - header - (viewport - header) / 2);
    return std::min(centred, std::max(-header, contentHeight - viewport));
}

}  // namespace sonark::ClipRows
