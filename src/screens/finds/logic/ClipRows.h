#pragma once

// The clip table's plain half: its columns, what each cell of a find shows
// and says in its tooltip, the header click that re-sorts, and where the
// table scrolls to bring the current find's row into view. Pure; main thread
// (the place lines read the model's sources).
#include "core/Confidence.h"
#include "core/Rows.h"
#include "results/NextOpenFind.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace sonark {

class AppModel;

namespace ClipRows {

struct Column {
    QString title;
    int least = 0;
    int ideal = 0;
    std::optional<int> most;  // least == most: a fixed width
    std::optional<ClipSort::Field> sortsBy;
};
enum ColumnIndex { marker, clip, filmed, confidence, heard, also, played, answer, columnCount };
const QList<Column>& columns();

// A find the user matched that no window has heard.
bool madeUnheard(const Clip& clip);
// The window count a confidence pill shows: none for such a find, else the
// larger of its windows and its family's.
std::optional<qint64> pillWindows(const Clip& clip);

// The place line of the find's first place; "N copies · " before it with two
// or more copies; the "via link · " prefix dropped when asked.
QString placeLine(const Clip& clip, const AppModel& model, bool dropLinkPrefix);

struct Cells {
    enum class Answer { open, yes, notIt };

    bool current = false;
    QString currentLabel;  // "Current clip" on the current row
    QString fileName;
    QString place;         // the line under the file name
    bool placeIsLink = false;  // drawn after a link symbol, its prefix dropped
    QString placeTip;
    QString filmed;
    QString filmedTip;
    Confidence tier = Confidence::maybe;
    std::optional<qint64> windows;
    QString heard;
    QString heardTip;
    QString also;
    QString alsoTip;
    QString alsoAccessible;
    QString played;
    QString playedTip;
    bool playedMuted = false;  // "–" and "as released" are quieter than a played line
    Answer answer = Answer::open;
    QString answerText;    // "–", "Yes", "Not it"
    QString answerSymbol;  // "", "checkmark", "xmark", "arrow.turn.down.right"
    QString answerTip;

    bool operator==(const Cells&) const = default;
};

Cells cellsOf(const Clip& clip, const AppModel& model, bool current);
// "Mar 5, 2024" in the user's locale (day, abbreviated month, year).
QString filmedText(double filmed);

// The sort after a click on the header of a column sorting by `field`: that
// field first (its name ascending, dates and counts greatest first), or, when
// it already is first, its direction reversed; the other keys follow.
ClipSort clickedSort(const ClipSort& sort, ClipSort::Field field);

// Whether `row` lies fully within `visible` below a header of `header`
// height, with 0.5 px to spare at both edges.
bool rowFullyVisible(const QRectF& visible, const QRectF& row, double header);
// The scroll position that puts `row` in the middle of the area below the
// header: content height `contentHeight` (H), viewport height `viewport`
// (C), never above -header nor past the end.
double centredScroll(const QRectF& row, double header, double contentHeight, double viewport);

}  // namespace ClipRows
}  // namespace sonark
