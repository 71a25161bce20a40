#pragma once

// The columnar index of a list of finds that every list of the finds screens
// is built from: each find's song, video, track key and release as small
// numbers, and the rows (one song heard in one video) they form. Built once
// per list of finds; every later step compares 32-bit numbers instead of
// texts. Immutable values of implicitly shared lists, cheap to copy and safe
// to share between threads. Pure; any thread.

#include "core/Rows.h"
#include "results/GroupingCatalog.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark::Grouping {

struct ClipKeys {
    // By position in the list of finds.
    QList<qint32> song;
    QList<qint32> video;
    QList<qint32> track;
    QList<qint32> release;  // -1: on no release
    // By song number.
    QStringList songKeys;
    // By track-key number: the position of its first find.
    QList<qint32> trackClip;
    QHash<QString, qint32> releaseNumber;
    // By row number.
    QList<QList<qint32>> rows;  // positions, in list order
    QList<qint32> rowVideo;
    QList<double> rowFirst;  // the earliest createdAt of the row's finds
    // By song number: its rows in the order they were made.
    QList<QList<qint64>> songRows;
    // Every song once, in the order its first row was made.
    QList<qint32> songOrder;
    // By release-row number (one release, one song, one video): positions.
    QList<QList<qint32>> releaseRows;
    // By release number: its finds' positions, ascending.
    QList<QList<qint32>> releasePositions;

    bool operator==(const ClipKeys&) const = default;

    // The positions of the finds of one release, ascending; empty for a
    // release no find belongs to.
    QList<qint32> clipsOfRelease(const QString& releaseID) const;
};

// The row layer of one group list: the rows of all finds or of some of them.
// Row numbers are the view's own.
struct RowView {
    QList<qint32> rowClip;  // the position of each row's representative find
    QList<double> rowFirst;
    QList<qint32> rowVideo;
    QList<QList<qint32>> rows;
    QList<QList<qint64>> songRows;  // one entry per song number of the keys
    QList<qint32> songOrder;

    bool operator==(const RowView&) const = default;
};

// `releaseOfTrack`: catalog track id to the id of the release holding it.
// A find's video is its recording when set; else, for a folder source, its
// full path; else its video id. The finds of one video id come from one
// video row, so the video key is worked out once per video id.
ClipKeys clipKeys(const QList<Clip>& clips, const Catalog& catalog, const QHash<QString, QString>& releaseOfTrack);

// The rows of every find (no positions), or of the finds at `positions` in
// the order given. `clips` and `keys` must be the ones the keys were built from.
RowView rowView(const QList<Clip>& clips, const ClipKeys& keys,
                const std::optional<QList<qint32>>& positions = std::nullopt);

// Whether find a should represent a row in place of find b: the answer
// weighs most, then the windows, then the played rate nearest 1, then the
// track id.
bool isBetter(const Clip& a, const Clip& b);

}  // namespace sonark::Grouping
