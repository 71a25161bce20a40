#pragma once

// The library's videos as the near-copy pass sees them, and the short texts
// that describe copies on screen. Pure; any thread.

#include "core/NearCopies.h"
#include "core/Rows.h"
#include "index/IndexCopies.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>

#include <map>

namespace sonark::NearCopies {

// One library video with its stored facts and where its tracks line up.
struct Video {
    QString id;
    QString name;
    double duration = 0;
    double created = 0;  // seconds since 1970
    qint64 size = 0;
    SourceRow::Kind sourceKind = SourceRow::Kind::videoFolder;
    QString recording;
    QString contentKey;
    QString cloudID;
    Facts facts;
    Clip clip;  // the first find met for this video
    // Per track found in it: the time in the video where the track's own time
    // 0 falls. Two videos holding one track are shifted by the difference.
    QHash<QString, double> zero;

    // The key this video is remembered under in the pair tables.
    QString pairKey() const { return refusalKey(contentKey, cloudID, id); }

    bool operator==(const Video&) const = default;
};

// One video per find's video that has a near-copy row (indexed and visible);
// its fields come from its first find, its `zero` from all of them.
std::map<QString, Video> buildVideos(const QList<Clip>& finds, const std::map<QString, IndexCopies::CopyRow>& rows);

// "2 copies folded: Original · screen recording"; empty for no kinds.
QString foldedLine(const QList<Kind>& kinds, const QLocale& locale = QLocale());
// "1 clip looks like a copy of 1 other", "3 clips look like copies of 5 others".
QString summary(qint64 clips, qint64 others, const QLocale& locale = QLocale());
// "1920×1080 · 48.2 MB · 5 Mar 2024 · Folder".
QString factsLine(const Video& video, const QLocale& locale = QLocale());

}  // namespace sonark::NearCopies
