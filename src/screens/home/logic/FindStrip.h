#pragma once

// The new-finds strip and its tiles without any widget: how many tiles fit,
// which finds count as new, what a tile says and where its bar puts the
// moment, the tile's menu, and what a key press on the strip does.
#include "core/Confidence.h"
#include "core/Rows.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace sonark::homeview {

inline constexpr double tileLeast = 196;
inline constexpr double tileGap = 12;

// The whole tiles that fit in `width` (at least one).
int stripColumns(double width);
// Each tile's width, so that `columns` tiles and their gaps fill `width`.
double tileWidth(double width, int columns);

// Where a row scrolled to `offset`, showing `visible` pixels, scrolls so that
// the tile at [left, left + width) is in view, with the least movement: the
// same offset when it is in view already, its centre when it is wider than
// the view.
int scrollToShow(int offset, int visible, int left, int width);

// How long the strip's moves take while the windows animate: the scroll to
// the chosen tile, and tiles coming, going and sliding when the list changes.
inline constexpr int scrollMotionMs = 200;
inline constexpr int listMotionMs = 220;

// A find made at or after `newSince` is new; without it every find is.
bool isNew(const Clip& clip, std::optional<double> newSince);

// "12 newest · swipe for more" when the finds overflow the columns.
std::optional<QString> countNote(qsizetype finds, int columns);
QString stripEmptyText(bool scanning);

QString placeholderSymbol(SourceRow::Kind kind);

// What assistive tools read for a tile: "Title by Artist, heard at 1:05 in
// beach.mov, Strong, new, answered yes".
QString tileLabel(const Clip& clip, bool isNew);
inline constexpr const char* tileHint = "Double-click opens it in Finds. Y says yes, X not it, D a different track.";

// The bar that places the moment in the video, for a bar `width` wide and 8 high.
struct WhereBar {
    double span = 0;           // seconds the bar stands for
    double heardSeconds = 0;   // the stretch heard, before it is cut at the end
    double startFraction = 0;  // below 1
    double heardFraction = 0;  // of the span, at most 1
    QRectF heard;              // the heard part (3 high)
    QRectF marker;             // the 7 × 7 circle centred on the start
    bool operator==(const WhereBar&) const = default;
};
WhereBar whereBar(const Clip& clip, double width);

// The tile's context menu, in order; a separator stands before "Open in Finds".
struct MenuItem {
    QString title;
    bool enabled = true;
    bool operator==(const MenuItem&) const = default;
};
QList<MenuItem> tileMenu(ClipState state);

// A key press on the focused strip.
struct StripKey {
    int key = 0;  // Qt::Key
    QString letter;  // the press's letter on the user's Latin layout (ReviewKeys::letter)
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
    bool autoRepeat = false;
};
struct StripAction {
    enum class Kind { pass, answer, different, open, move };
    Kind kind = Kind::pass;
    ClipState answer = ClipState::open;  // answer
    int step = 0;                        // move
    bool operator==(const StripAction&) const = default;
};
// Letters act on the first press only and never with Ctrl, Alt or Meta, and
// only with a selected find; Space and Return open the selected find; the
// arrows always move (and are always taken, even with nothing to move).
StripAction decideStripKey(const StripKey& press, bool hasSelection);

}  // namespace sonark::homeview
