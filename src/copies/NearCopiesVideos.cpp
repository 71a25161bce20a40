/*
 * Joins clip finds with their index rows into one Video per video id, and words the short lines
 * shown about copies. The text functions keep no state and format numbers through the locale they
 * are given, while their words stay English.
 */
#include "copies/NearCopiesVideos.h"

#include "results/DisplayTexts.h"

#include <QStringList>

#include <algorithm>

namespace sonark::NearCopies {

namespace {

// The order kinds are named in a sentence.
int displayRank(Kind kind) {
    switch (kind) {
    case Kind::original: return 0;
    case Kind::copy: return 1;
    case Kind::whatsApp: return 2;
    case Kind::screen: return 3;
    }
    return 4;
}

QString kindLabel(Kind kind) {
    switch (kind) {
    case Kind::original: return QStringLiteral("original");
    case Kind::whatsApp: return QStringLiteral("WhatsApp copy");
    case Kind::screen: return QStringLiteral("screen recording");
    case Kind::copy: return QStringLiteral("copy");
    }
    return {};
}

// "48.2 MB", "3 MB": SI units, one decimal unless it is zero.
QString sizeText(qint64 bytes, const QLocale& locale) {
    // Traced for 3,000,000 bytes with a point as decimal sign: "3.0 MB" has its space at 3, the
    // part before it ends in ".0", and removing two characters from index 1 leaves "3 MB". "48.2
    // MB" fails the test and stays.
    QString text = locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    const QString zeroTail = locale.decimalPoint() + locale.zeroDigit();
    const qsizetype space = text.indexOf(u' ');
    if (space > 0 && QStringView(text).first(space).endsWith(zeroTail))
        text.remove(space - zeroTail.size(), zeroTail.size());
    return text;
}

QString sourceText(SourceRow::Kind kind) {
    switch (kind) {
    case SourceRow::Kind::photos: return QStringLiteral("Photos");
    case SourceRow::Kind::dropbox:
    case SourceRow::Kind::dropboxLink: return QStringLiteral("Dropbox");
    default: return QStringLiteral("Folder");
    }
}

}  // namespace

std::map<QString, Video> buildVideos(const QList<Clip>& finds, const std::map<QString, IndexCopies::CopyRow>& rows) {
    std::map<QString, Video> videos;
    for (const Clip& find : finds) {
        const auto row = rows.find(find.videoID);
        if (row == rows.end()) continue;
        // Finds arrive one per track, so a video can come up repeatedly; `added` is true only the
        // first time, which makes the order of `finds` decide whose name, size and clip are kept.
        auto [it, added] = videos.try_emplace(find.videoID);
        Video& video = it->second;
        if (added) {
            video.id = find.videoID;
            video.name = find.fileName;
            video.duration = find.duration;
            video.created = find.filmed;
            video.size = find.size;
            video.sourceKind = find.sourceKind;
            video.recording = row->second.recording;
            video.contentKey = row->second.quickKey;
            video.cloudID = row->second.cloudID;
            video.facts = row->second.facts;
            video.clip = find;
        }
        // A rate that is zero or negative counts as normal speed, which also keeps the division
        // below defined.
        const double rate = find.playedRate > 0 ? find.playedRate : 1.0;
        // The offset is in track time, so dividing by the rate turns it into video time: a clip
        // starting at 30 s, 10 s into a track played at 1.25, gives 30 - 8 = 22. The result is
        // negative when the track's start would fall before the video's. A later find of the same
        // track replaces the earlier value.
        video.zero.insert(find.trackID, find.clipStart - find.trackOffset / rate);
    }
    return videos;
}

QString foldedLine(const QList<Kind>& kinds, const QLocale& locale) {
    if (kinds.isEmpty()) return {};
    QList<Kind> sorted = kinds;
    std::stable_sort(sorted.begin(), sorted.end(), [](Kind a, Kind b) { return displayRank(a) < displayRank(b); });
    QStringList labels;
    for (Kind kind : sorted) labels << kindLabel(kind);
    // Done after sorting, so the capital lands on the label shown first; the early return above
    // guarantees there is one.
    labels.first()[0] = labels.first()[0].toUpper();
    const qsizetype n = kinds.size();
    return locale.toString(n) + (n == 1 ? QStringLiteral(" copy") : QStringLiteral(" copies")) +
           QStringLiteral(" folded: ") + labels.join(QStringLiteral(" · "));
}

QString summary(qint64 clips, qint64 others, const QLocale& locale) {
    // Each count chooses its own wording, so 3 and 1 give "3 clips look like copies of 1 other";
    // zero takes the plural.
    const bool one = clips == 1;
    QString text = locale.toString(clips);
    text += one ? QStringLiteral(" clip looks like a copy of ") : QStringLiteral(" clips look like copies of ");
    text += others == 1 ? QStringLiteral("1 other") : locale.toString(others) + QStringLiteral(" others");
    return text;
}

QString factsLine(const Video& video, const QLocale& locale) {
    QStringList parts;
    // Unknown dimensions or size are left out with their separator, while date and source are
    // always added.
    if (video.facts.width >= 1)
        parts << QString::number(video.facts.width) + u'×' + QString::number(video.facts.height);
    if (video.size > 0) parts << sizeText(video.size, locale);
    parts << releaseDateText(video.created);
    parts << sourceText(video.sourceKind);
    return parts.join(QStringLiteral(" · "));
}

}  // namespace sonark::NearCopies
