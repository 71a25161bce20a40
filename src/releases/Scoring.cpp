/*
 * Turns facts about a group of tracks into short texts that speak for or against it being one
 * release. One pass over the tracks gathers distinct album forms, catalog numbers, covers, songs
 * and artists in sets. The later tests then ask whether a set holds one value, several or none.
 * Numbering is worked out before any text is added, because it is both a weaker reason and
 * something that silences two of the doubts. The name of the folder is read only when the group is
 * a whole folder.
 */
#include "releases/Scoring.h"

#include "core/Naming.h"
#include "core/Regex.h"
#include "core/ReleaseOrder.h"
#include "foundation/Wording.h"
#include "releases/SuggesterBlocks.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace sonark::ReleaseSuggester {

namespace {

// File dates further apart than this (90 days) speak against one release.
constexpr double datesApart = 7'776'000;
// The month the doubt counts in: 30.4 days.
constexpr double monthSeconds = 2'626'560;

// Only ASCII 0-9 pass, and an empty text fails, so a text that passes here can be converted to a
// number.
bool allDigits(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Sides A, B, … each numbered 1, 2, … without a gap or a skipped side.
bool sidesRun(QList<qint64> numbers) {
    // A number holds its side in the hundreds and its place in the rest: 203 is side 2, place 3.
    // So 101, 102, 201 pass, while 101, 103 fail on the gap and 201, 202 fail because side 1 is
    // absent.
    std::map<qint64, QList<qint64>> sides;
    for (qint64 n : numbers) sides[n / 100].append(n % 100);
    qint64 expectedSide = 1;
    for (auto& [side, places] : sides) {
        // The map yields sides in ascending order, so a skipped side shows up as a mismatch with
        // this counter.
        if (side != expectedSide++) return false;
        std::sort(places.begin(), places.end());
        for (qsizetype i = 0; i < places.size(); ++i)
            if (places[i] != i + 1) return false;
    }
    return true;
}

}  // namespace

QString wholeSeconds(double seconds) {
    // Negative halves go up too: -2.5 gives -2, where std::round would give -3.
    return QString::number(qint64(std::floor(seconds + 0.5)));
}

std::optional<QString> fileNumbering(const QList<ReleaseFacts>& tracks) {
    if (tracks.size() < 2) return std::nullopt;
    QList<qint64> numbers;
    for (const ReleaseFacts& f : tracks) {
        // One file without a number rules out numbering for the whole group.
        if (!f.number) return std::nullopt;
        numbers.append(*f.number);
    }
    std::sort(numbers.begin(), numbers.end());
    // Duplicates must go before the span test below, which they could satisfy: 1, 1, 3 spans three
    // numbers and has three tracks.
    if (std::adjacent_find(numbers.cbegin(), numbers.cend()) != numbers.cend()) return std::nullopt;
    // The lowest number picks the scheme. Up to 100 it is a plain run, which may itself pass 100
    // when there are enough tracks; above 100 the numbers are read as sides.
    if (numbers.front() <= 100) {
        if (numbers.front() > 1 || numbers.back() - numbers.front() + 1 != numbers.size()) return std::nullopt;
    } else if (!sidesRun(numbers)) {
        return std::nullopt;
    }
    // The numbers all differ, so their order is the tracks' order.
    std::vector<std::pair<qint64, const ReleaseFacts*>> ordered;
    // The pointers refer to elements of `tracks`, which stays unchanged while they are used.
    for (const ReleaseFacts& f : tracks) ordered.emplace_back(*f.number, &f);
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList texts;
    // The ends are shown with the text kept for the file, not the number, so a run from 101 to 204
    // can read A1-B4.
    for (const auto& [number, f] : ordered)
        if (f->numberText) texts.append(*f->numberText);
    if (texts.isEmpty()) return std::nullopt;
    return QStringLiteral("numbered ") + texts.front() + u'-' + texts.back();
}

// Unlike the file numbers, a run of tags may start anywhere: 3, 4, 5 passes because 5 - 3 + 1 is
// the track count.
std::optional<QString> tagNumbering(const QList<ReleaseFacts>& tracks) {
    if (tracks.size() < 2) return std::nullopt;
    QList<qint64> numbers;
    for (const ReleaseFacts& f : tracks) {
        if (!f.tags.trackNo) return std::nullopt;
        numbers.append(*f.tags.trackNo);
    }
    std::sort(numbers.begin(), numbers.end());
    if (std::adjacent_find(numbers.cbegin(), numbers.cend()) != numbers.cend()) return std::nullopt;
    if (numbers.back() - numbers.front() + 1 != numbers.size()) return std::nullopt;
    return QStringLiteral("numbered %1-%2").arg(numbers.front()).arg(numbers.back());
}

bool consecutiveISRCs(const QList<ReleaseFacts>& tracks) {
    QStringList codes;
    for (const ReleaseFacts& f : tracks)
        if (f.tags.isrc.size() == 12) codes.append(f.tags.isrc);
    // Tracks whose code is not 12 characters long were left out above, so unequal sizes mean that
    // some track lacks a usable code.
    if (codes.size() < 2 || codes.size() != tracks.size()) return false;
    const QStringView prefix = QStringView(codes.front()).left(7);
    QList<qint64> serials;
    for (const QString& code : codes) {
        if (QStringView(code).left(7) != prefix) return false;
        const QStringView serial = QStringView(code).right(5);
        if (!allDigits(serial)) return false;
        serials.append(serial.toLongLong());
    }
    std::sort(serials.begin(), serials.end());
    if (std::adjacent_find(serials.cbegin(), serials.cend()) != serials.cend()) return false;
    // Small gaps are allowed. Three tracks may spread over 5: serials 10, 12, 15 pass, and 10, 12,
    // 16 fail.
    return serials.back() - serials.front() <= tracks.size() + 2;
}

// The sets in `score` skip empty values, so a set of one doesn't show that every track has the
// tag. This test and the two below close that gap.
bool allHaveAlbumTag(const QList<ReleaseFacts>& tracks) {
    return std::all_of(tracks.cbegin(), tracks.cend(), [](const ReleaseFacts& f) { return !f.tags.album.isEmpty(); });
}

bool allHaveCatalogNumberTag(const QList<ReleaseFacts>& tracks) {
    return std::all_of(tracks.cbegin(), tracks.cend(), [](const ReleaseFacts& f) { return !f.tags.catNo.isEmpty(); });
}

bool allHaveCoverTag(const QList<ReleaseFacts>& tracks) {
    return std::all_of(tracks.cbegin(), tracks.cend(), [](const ReleaseFacts& f) { return !f.tags.artHash.isEmpty(); });
}

bool isSameArtist(const ReleaseFacts& track, const QString& artist) {
    const QString form = normalizedArtist(artist);
    if (normalizedArtist(track.artist) == form) return true;
    return track.remix && normalizedArtist(track.remix->by).startsWith(form);
}

bool allSameArtist(const QList<ReleaseFacts>& tracks, const QString& artist) {
    return std::all_of(tracks.cbegin(), tracks.cend(), [&](const ReleaseFacts& f) { return isSameArtist(f, artist); });
}

Score score(const QList<ReleaseFacts>& tracks, bool wholeFolder,
            const std::map<QString, QSet<QString>>& knownVersions) {
    // A whole folder takes its name from the first track, so the list must have one.
    Q_ASSERT(!wholeFolder || !tracks.isEmpty());
    QSet<QString> albumForms, catalogNumbers, covers, songs, artists;
    bool tagInfo = false;
    for (const ReleaseFacts& f : tracks) {
        const QString album = normalizedArtist(f.tags.album);
        if (!album.isEmpty()) albumForms.insert(album);
        // Case and spaces are dropped, so "abc 001" and "ABC001" count as one catalog number.
        QString catNo = f.tags.catNo.toUpper();
        catNo.remove(u' ');
        if (!catNo.isEmpty()) catalogNumbers.insert(catNo);
        if (!f.tags.artHash.isEmpty()) covers.insert(f.tags.artHash);
        songs.insert(f.songKey);
        const QString albumArtist = normalizedArtist(f.tags.albumArtist);
        // The album artist stands in for the track's artist unless it is empty or means various
        // artists. Guest credits under one album artist thus don't add artists.
        artists.insert(!albumArtist.isEmpty() && !isVariousArtists(albumArtist) ? albumArtist
                                                                                 : normalizedArtist(f.artist));
        // Covers and ISRCs don't count as tag information here; this flag only decides whether the
        // file dates may raise a doubt.
        tagInfo = tagInfo || !f.tags.album.isEmpty() || f.tags.trackNo || !f.tags.catNo.isEmpty();
    }
    // File names come first; the tags are asked only when the names give no numbering.
    std::optional<QString> numbering = fileNumbering(tracks);
    if (!numbering) numbering = tagNumbering(tracks);
    const bool oneAlbum = albumForms.size() == 1 && allHaveAlbumTag(tracks);
    const qsizetype n = tracks.size();

    // What the folder's name says, read only for a whole folder.
    const QString folderName = wholeFolder ? tracks.front().folderName : QString();
    const QString releaseName = wholeFolder ? Naming::releaseName(folderName) : QString();
    const std::optional<QString> folderArtist =
        wholeFolder ? Naming::artistPart(releaseName) : std::optional<QString>();
    const bool variousFolderArtist = folderArtist && isVariousArtists(normalizedArtist(*folderArtist));
    const bool compilationName = wholeFolder && compilationPattern().contains(releaseName);

    Score s;
    if (oneAlbum) s.reasons.append(QStringLiteral("same album tag"));
    // A single track with an album form doesn't get this reason, while one without still does.
    if (catalogNumbers.size() == 1 && allHaveCatalogNumberTag(tracks) && (n > 1 || albumForms.isEmpty()))
        s.reasons.append(QStringLiteral("same catalog number"));
    // The catalog number in the folder's name is used only when no track carries one in its tags.
    if (wholeFolder && catalogNumbers.isEmpty())
        if (const auto catNo = ReleaseFacts::catalogNumber(folderName))
            s.reasons.append(QStringLiteral("catalog number ") + *catNo);
    // One track would trivially agree with itself, hence the minimum of two here and below.
    if (n >= 2 && covers.size() == 1 && allHaveCoverTag(tracks)) s.reasons.append(QStringLiteral("same cover"));
    if (n >= 2 && songs.size() == 1) {
        s.reasons.append(QStringLiteral("versions of one track: ") + versionsLine(tracks));
        if (hasKnownVersions(tracks, knownVersions)) s.reasons.append(QStringLiteral("the audio agrees"));
    }

    if (numbering) s.moreReasons.append(*numbering);
    if (consecutiveISRCs(tracks)) s.moreReasons.append(QStringLiteral("consecutive ISRCs"));
    if (wholeFolder) {
        if (ReleaseFacts::readsAsRelease(folderName))
            s.moreReasons.append(QStringLiteral("the folder is named like a release"));
        else if (compilationName)
            s.moreReasons.append(QStringLiteral("the folder is named like an album"));
        // This takes the narrow artist test, while the excuse for several artists below takes the
        // wider one. A track crediting the folder's artist together with another can lift the
        // doubt without earning this reason.
        if (folderArtist && !variousFolderArtist && allSameArtist(tracks, *folderArtist))
            s.moreReasons.append(QStringLiteral("all by ") + *folderArtist + QStringLiteral(", as its folder says"));
    }

    if (albumForms.size() >= 2) s.doubts.append(QString::number(albumForms.size()) + QStringLiteral(" album tags"));
    if (artists.size() >= 2) {
        // Several artists are no doubt when one album tag covers every track, or when the folder
        // names various artists, reads as a compilation, or names an artist every track is by.
        const bool excused = oneAlbum ||
                             (wholeFolder && ((folderArtist && variousFolderArtist) || compilationName ||
                                              (folderArtist && !variousFolderArtist && allByArtist(tracks, *folderArtist))));
        if (!excused) s.doubts.append(Wording::counted(artists.size(), QStringLiteral("artist")));
    }
    if (songs.size() >= 13 && !numbering && albumForms.isEmpty())
        s.doubts.append(QString::number(songs.size()) + QStringLiteral(" songs, none numbered"));
    // With no dates the difference is minus infinity, and with one it is 0, so neither passes the
    // limit below.
    double earliest = std::numeric_limits<double>::infinity();
    double latest = -earliest;
    for (const ReleaseFacts& f : tracks)
        if (f.tags.fileDate) {
            earliest = std::min(earliest, *f.tags.fileDate);
            latest = std::max(latest, *f.tags.fileDate);
        }
    // A gap of 100 days is 8,640,000 seconds, or 3.29 months, and reads as 3. The limit itself
    // already rounds to 3, so a smaller number never appears.
    if (latest - earliest > datesApart && !numbering && !tagInfo)
        s.doubts.append(QStringLiteral("written %1 months apart").arg(qint64(std::round((latest - earliest) / monthSeconds))));
    if (!(albumForms.size() == 1) || wholeFolder) {
        QHash<qint64, int> seen;
        std::optional<qint64> repeated;
        // Each number counts once, on its second sighting, and the lowest wins: with 5 and 2 both
        // repeated, the text names 2.
        for (const ReleaseFacts& f : tracks)
            if (f.tags.trackNo && ++seen[*f.tags.trackNo] == 2 && (!repeated || *f.tags.trackNo < *repeated))
                repeated = *f.tags.trackNo;
        if (repeated) s.doubts.append(QStringLiteral("two track %1s").arg(*repeated));
    }
    if (covers.size() >= 2) s.doubts.append(QString::number(covers.size()) + QStringLiteral(" covers"));

    // A single tagged track is enough to keep this text away.
    if (albumForms.isEmpty()) s.missing.append(QStringLiteral("no album tag"));
    if (!numbering) s.missing.append(QStringLiteral("no numbering"));
    return s;
}

}  // namespace sonark::ReleaseSuggester
