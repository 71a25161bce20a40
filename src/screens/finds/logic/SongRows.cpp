/*
 * Turns a SongGroup into the finished texts, badges and bars of its row. SongRow::of takes the
 * typed flag and the waveform as arguments, which isTyped and waveformOf can work out beforehand
 * from the catalog and the stored levels.
 */
#include "screens/finds/logic/SongRows.h"

#include "foundation/Wording.h"
#include "results/PeakBars.h"

namespace sonark {

QString SongRow::titleLine(const SongGroup& song) {
    if (song.originalArtist) return *song.originalArtist + QStringLiteral(" \u2013 ") + song.title;
    return song.title;
}

bool SongRow::isTyped(const SongGroup& song, const QHash<QString, TrackRow>& trackIndex) {
    if (!song.clips.isEmpty()) {
        bool allTyped = true;
        // Stops at the first clip that is not typed; the answer then rests on the tracks below.
        for (qsizetype i = 0; i < song.clips.size() && allTyped; ++i) allTyped = song.clips.undated(i).typed;
        if (allTyped) return true;
    }
    for (const QString& id : song.trackIDs) {
        const auto track = trackIndex.constFind(id);
        // An id missing from the index counts as not typed, so one unknown track makes the whole
        // song not typed.
        if (track == trackIndex.cend() || !track->isTyped) return false;
    }
    return true;
}

// The order of trackIDs decides, and an entry with an empty list is passed over like a missing
// one.
QList<float> SongRow::waveformOf(const SongGroup& song, const std::map<QString, QList<float>>& waveforms) {
    for (const QString& id : song.trackIDs) {
        const auto levels = waveforms.find(id);
        if (levels != waveforms.end() && !levels->second.isEmpty()) return levels->second;
    }
    return {};
}

SongRow SongRow::of(const SongGroup& song, bool typed, const QList<float>& waveform) {
    SongRow row;
    row.title = titleLine(song);
    QStringList parts;
    if (typed) parts << QStringLiteral("typed \u00B7 no audio yet");
    if (!song.releases.isEmpty()) parts << song.releases.first();
    if (song.trackIDs.size() > 1) parts << QString::number(song.trackIDs.size()) + QStringLiteral(" versions");
    row.detail = parts.isEmpty() ? QStringLiteral(" ") : parts.join(QStringLiteral(" \u00B7 "));

    // Counts below 1 add no badge, so the list holds from none to three, in falling order of
    // certainty.
    const auto badge = [&](Tone tone, qint64 count, const QString& word) {
        if (count < 1) return;
        row.badges << Badge{tone, count, QString::number(count), QString::number(count) + QLatin1Char(' ') + word};
    };
    // Confirmed and strong finds share one badge: 2 confirmed and 1 strong show as 3.
    badge(Tone::strong, song.confirmed + song.strong, QStringLiteral("Strong or confirmed"));
    badge(Tone::likely, song.likely, QStringLiteral("Likely"));
    badge(Tone::maybe, song.maybe, QStringLiteral("Maybe"));
    if (const qint64 open = song.toReviewCount(); open >= 1) row.review = QString::number(open) + QStringLiteral(" to review");

    row.clips = QString::number(song.clips.size());
    row.clipsRead = row.clips + QStringLiteral(" videos");
    // Without levels to draw, bars is meant to stay empty, which the row shows as the pencil.
    row.bars = peakBars(waveform, barCount);
    return row;
}

QString SongSections::countText(qint64 clipCount) { return Wording::counted(clipCount, QStringLiteral("video")); }

}  // namespace sonark
