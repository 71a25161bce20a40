#pragma once

// The song list's texts: one row per song (title, details, badges, review
// count, the clip count and its reading, the waveform to draw) and one
// header per artist. Pure; the list caches them per song id.
#include "core/Rows.h"
#include "model/finds/Screen.h"
#include "results/SongGroup.h"

#include <QHash>
#include <QList>
#include <QString>

#include <map>

namespace sonark {

struct SongRow {
    enum class Tone { strong, likely, maybe };
    struct Badge {
        Tone tone = Tone::strong;
        qint64 count = 0;
        QString text;  // plain digits
        QString help;

        bool operator==(const Badge&) const = default;
    };

    QString title;
    QString detail;  // a single space when nothing applies, so every row keeps its lines
    QList<Badge> badges;
    QString review;  // "2 to review"; empty when nothing waits
    QString clips;   // plain digits
    QString clipsRead;
    // The tile: the bars to draw, empty for the pencil.
    QList<float> bars;

    bool operator==(const SongRow&) const = default;

    // How many bars a row draws.
    static constexpr qsizetype barCount = 14;

    static SongRow of(const SongGroup& song, bool typed, const QList<float>& waveform);
    // "Original Artist – Title", or the title alone.
    static QString titleLine(const SongGroup& song);
    // A typed track with no sound yet: every clip typed (at least one), or
    // every track id a typed catalog track (no ids counts as typed).
    static bool isTyped(const SongGroup& song, const QHash<QString, TrackRow>& trackIndex);
    // The levels of the first track that has a non-empty waveform; empty for none.
    static QList<float> waveformOf(const SongGroup& song, const std::map<QString, QList<float>>& waveforms);
};

namespace SongSections {
// "1 video", "1,204 videos": the artist's clip count in its header.
QString countText(qint64 clipCount);
}  // namespace SongSections

inline const QString noTracksHere = QStringLiteral("No tracks here");

}  // namespace sonark
