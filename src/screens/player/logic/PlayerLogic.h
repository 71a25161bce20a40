#pragma once

// The pure half of the player views: texts, symbols and painted geometry of
// the thumbnail, its fetch ring, the Dropbox poster and the transport bar,
// and the playback focus rule. Qt Core only.
#include "core/Rows.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace sonark::player {

// The symbol a thumbnail shows while it has no picture, by the find's source.
QString thumbnailSymbol(SourceRow::Kind kind);

// The fetch ring's diameter over a thumbnail of `width` × `height`.
double ringDiameter(double width, double height);
// The part of the circle the ring's arc covers: at least 3 %, at most all.
double ringArc(double fraction);
// What the ring says to assistive technology.
QString ringLabel(double fraction);

// Where a picture of `picture` size goes inside `bounds` with its aspect
// kept: `fit` letterboxes (the whole picture seen), else it fills `bounds`
// and the overflow is cut.
QRectF placePicture(QSizeF picture, QRectF bounds, bool fit);

// The Dropbox poster: what shows over the find's picture.
struct PosterFace {
    bool button = false;   // the play button
    bool spinner = false;  // a start is under way
    std::optional<QString> line;
    double pictureOpacity = 0.8;

    bool operator==(const PosterFace&) const = default;
};
PosterFace posterFace(bool starting, bool soundFirst);
QString posterPlayTooltip();
QString posterPlayLabel();

// The transport bar's time: "m:ss" under an hour, "h:mm:ss" from an hour;
// a time that is not finite or below 0 reads as 0.
QString playerTimeText(double seconds);
// "elapsed / length"; the length reads "--:--" while unknown.
QString playerTimesText(double current, double duration);
// Where the scrubber stands out of `steps` for `current` of `duration`, and
// the time a position of it stands for.
int scrubberPosition(double current, double duration, int steps);
double scrubberTime(int position, double duration, int steps);

// The playback focus rule: whether a clip playing in the watched window
// pauses when the focus changed. `keyIsWindowOrItsSheet`: the key window is
// the watched one, or a sheet whose parents reach it.
bool focusPauses(bool hasWindow, bool minimised, bool appActive, bool hasKeyWindow, bool keyIsWindowOrItsSheet);

}  // namespace sonark::player
