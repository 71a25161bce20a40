// Collecting the marker export: one source per video with its markers, in a
// fixed order, and the names and counts every file of the run shares.

#include "exports/MarkerExport.h"

#include "core/Confidence.h"
#include "core/Naming.h"
#include "core/SongTitle.h"
#include "exports/CSVReport.h"
#include "exports/ExportNames.h"
#include "foundation/Wording.h"

#include <QHashFunctions>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sonark::MarkerExport {

namespace {

// Texts compared by Unicode scalar values, canonically equivalent texts
// being equal.
std::u32string scalarKey(const QString& text) {
    // Normalizing to form C first makes an "e" followed by a combining acute equal to the single
    // "é". Comparing whole code points rather than UTF-16 units puts a character above U+FFFF
    // after U+FFFD; as a surrogate pair it would sort before U+E000.
    const QList<uint> scalars = text.normalized(QString::NormalizationForm_C).toUcs4();
    return std::u32string(scalars.begin(), scalars.end());
}

// The 30-second range around a moment at t in a video of length d.
std::pair<double, double> rangeAround(double t, double d) {
    // A video of 30 seconds or less is its own range: d = 12 gives {0, 12}, and a negative length
    // gives {0, 0}.
    if (!(d > 30)) return {0, std::max(d, 0.0)};
    // The range opens five seconds before the moment and slides back when it would pass the end.
    // With d = 300, t = 100 gives {95, 125} and t = 2 gives {0, 30}; with d = 110, t = 100 starts
    // as {95, 110} and becomes {80, 110}, so the range stays 30 seconds long.
    const double s = std::max(t - 5, 0.0);
    const double e = std::min(s + 30, d);
    if (e >= d) return {d - 30, d};
    return {s, e};
}

}  // namespace

// A source holding one of these texts in `missing` fails onThisComputer(), and csv() prints the
// text after "No: " in its last column.
QString missingPhotos() { return QStringLiteral("In Photos: export the whole file first"); }
QString missingDropbox() { return QStringLiteral("Only in Dropbox: download it first"); }
QString missingHere() { return QStringLiteral("Not on this computer when exported: plug its drive in and export again"); }

// Each part is added only when it says something, so the result can be empty; fcpxml() then leaves
// out the note attribute. A further moment of a live version might read "Heard again · Song (Live)
// · Strong".
QString Marker::comment() const {
    QStringList parts;
    if (alsoHeard) parts << QStringLiteral("Heard again");
    if (unheard) parts << QStringLiteral("Matched by hand, not heard by Sonark");
    if (!version.isEmpty() && version != track) parts << version;
    if (!release.isEmpty()) parts << release;
    if (!confidence.isEmpty()) parts << confidence;
    const QString note = notes.note.trimmed();
    if (!note.isEmpty()) parts << note;
    if (!notes.tags.isEmpty()) parts << notes.tags.join(QStringLiteral(", "));
    return parts.join(QStringLiteral(" \u00B7 "));
}

// Equal markers must hash alike, so hash nothing here that == does not compare. Leaving a compared
// field out costs collisions, not correctness.
size_t qHash(const Marker& m, size_t seed) noexcept {
    seed = qHashMulti(seed, m.name, m.seconds, m.rangeStart, m.rangeLength, m.artist, m.track, m.version);
    return qHashMulti(seed, m.release, m.confidence, m.notes.note, m.notes.tags, m.alsoHeard, m.unheard);
}

// The markers are chained through the seed, so their order changes the hash, as it decides == too.
size_t qHash(const Source& s, size_t seed) noexcept {
    seed = qHashMulti(seed, s.name, s.path, s.place, s.duration, s.rate, s.tcStart, s.dropFrame);
    seed = qHashMulti(seed, s.width, s.height, s.hasVideo, s.hasAudio, s.missing);
    for (const Marker& m : s.markers) seed = qHash(m, seed);
    return seed;
}

QString localPath(const Clip& find, const QHash<QString, Facts>& facts) {
    QString first;
    for (const ClipCopy& place : find.places()) {
        // The same join (and the same refusal of paths that leave the
        // folder) as playableFile, so the facts read match this key.
        const std::optional<QString> path = place.fileURL();
        if (!path) continue;
        // A place without facts is only remembered. With copies A (no facts) and B (facts) the
        // answer is B; when neither has facts it is A, the first with a usable path.
        if (facts.contains(*path)) return *path;
        if (first.isEmpty()) first = *path;
    }
    return first;
}

// Works in three passes: it gathers a source for each distinct video in order of first appearance,
// then sorts the markers inside each source, then sorts the sources. The first find of a video
// fills the source's fields; later finds of the same video only add markers.
Collected collect(const QString& event, const QList<SongGroup>& groups, const QHash<QString, FindNotes>& notes,
                  const QHash<QString, Facts>& facts, const QHash<QString, QString>& releases) {
    QHash<QString, qsizetype> position;  // source key to its place in `made`
    QList<Source> made;
    // Runs parallel to `made`: filmed[i] is the filming date of made[i], so both are appended in
    // the same branch.
    std::vector<double> filmed;
    for (const SongGroup& group : groups) {
        for (const Clip& find : group.clips) {
            const QString path = localPath(find, facts);
            // Finds that resolve to the same local file share one source. Without a path the video
            // id is the key, and the prefix keeps it apart from the paths.
            const QString key = path.isEmpty() ? QStringLiteral("remote:") + find.videoID : path;
            auto found = position.constFind(key);
            if (found == position.cend()) {
                Source source;
                source.name = find.fileName;
                source.path = path;
                source.place = CSVReport::placeText(find);
                source.duration = find.duration;
                // A file without facts is treated as missing even when its path is known: the
                // source keeps the path, the catalog's length and the default rate, but gets a
                // reason that keeps it out of the editor files.
                const auto known = path.isEmpty() ? facts.cend() : facts.constFind(path);
                if (known != facts.cend()) {
                    source.rate = known->rate;
                    // The bound keeps later frame times in range: a start and an offset of at most
                    // 2^50 each sum to 2^51, and times 1001 that is about 2.3 × 10^18, below the
                    // qint64 limit of about 9.2 × 10^18.
                    source.tcStart = std::clamp<qint64>(known->tcStart, 0, maxFrames);
                    source.dropFrame = known->dropFrame;
                    source.width = known->width;
                    source.height = known->height;
                    source.hasVideo = known->hasVideo;
                    source.hasAudio = known->hasAudio;
                    // The length read from the file replaces the catalog's, and the marker ranges
                    // below are cut to it.
                    if (known->duration > 0) source.duration = known->duration;
                } else {
                    switch (find.sourceKind) {
                    case SourceRow::Kind::photos: source.missing = missingPhotos(); break;
                    case SourceRow::Kind::dropbox:
                    case SourceRow::Kind::dropboxLink: source.missing = missingDropbox(); break;
                    default: source.missing = missingHere(); break;
                    }
                }
                // The size before the append is the index the new source will have, so the insert
                // must come first.
                found = position.insert(key, made.size());
                made.append(std::move(source));
                filmed.push_back(find.filmed);
            }
            // Taken after the append, which may move the list's storage. This is also why
            // `position` holds indexes rather than pointers.
            Source& source = made[*found];

            Marker main;
            main.name = group.artist + QStringLiteral(" - ") + group.title;
            main.artist = group.artist;
            main.track = group.title;
            // A match made by a person with no heard windows has no heard moment, so its marker
            // stands at the start of the file.
            main.unheard = find.byPerson && find.windows == 0;
            main.seconds = main.unheard ? 0 : find.clipStart;
            main.release = releases.value(find.id());
            main.notes = notes.value(find.id());
            main.confidence = confidenceName(confidenceOf(find));
            main.version = tidySpaces(Naming::bareTitle(find.title, find.artist));

            // Further moments copy the whole main marker and change just the time and the flag.
            // Ranges are worked out afterwards, so each moment gets its own.
            QList<Marker> added{main};
            for (const Moment& moment : find.alsoHeard) {
                Marker again = main;
                again.seconds = moment.clipStart;
                again.alsoHeard = true;
                added.append(std::move(again));
            }
            for (Marker& marker : added) {
                const auto [start, end] = rangeAround(marker.seconds, source.duration);
                marker.rangeStart = start;
                marker.rangeLength = end - start;
                source.markers.append(std::move(marker));
            }
        }
    }

    for (Source& source : made) {
        // Each name's key is built once here, not at every comparison, and carries the marker's
        // index with it.
        std::vector<std::pair<std::u32string, qsizetype>> keys;
        keys.reserve(size_t(source.markers.size()));
        for (qsizetype i = 0; i < source.markers.size(); ++i) keys.emplace_back(scalarKey(source.markers[i].name), i);
        // Earlier markers come first, and names decide between equal times. Markers equal in both
        // keep the order they were collected in, because the sort is stable.
        std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
            const double x = source.markers[a.second].seconds;
            const double y = source.markers[b.second].seconds;
            if (x != y) return x < y;
            return a.first < b.first;
        });
        QList<Marker> sorted;
        sorted.reserve(source.markers.size());
        // The markers move only once the sort is over, since the comparison reads their times
        // through the indexes.
        for (const auto& k : keys) sorted.append(std::move(source.markers[k.second]));
        source.markers = std::move(sorted);
    }

    std::vector<std::u32string> nameKeys;
    nameKeys.reserve(size_t(made.size()));
    for (const Source& source : made) nameKeys.push_back(scalarKey(source.name));
    std::vector<qsizetype> order(size_t(made.size()));
    for (qsizetype i = 0; i < made.size(); ++i) order[size_t(i)] = i;
    // Sorts indexes, so `filmed` and `nameKeys` can stay in the order of `made`. Filming date
    // decides, then name, and the stable sort leaves full ties in order of first appearance.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (filmed[size_t(a)] != filmed[size_t(b)]) return filmed[size_t(a)] < filmed[size_t(b)];
        return nameKeys[size_t(a)] < nameKeys[size_t(b)];
    });
    Collected out;
    out.event = event;
    out.sources.reserve(made.size());
    for (qsizetype i : order) out.sources.append(std::move(made[i]));
    return out;
}

QList<Source> onThisComputer(const QList<Source>& sources) {
    QList<Source> out;
    for (const Source& source : sources)
        if (source.onThisComputer()) out.append(source);
    return out;
}

// Rates are compared as exact num and den, so 100/3000 and 1001/30000 form separate groups.
// Missing sources are skipped here, so callers can pass the whole list.
QList<std::pair<FrameRate, QList<Source>>> byRate(const QList<Source>& sources) {
    QList<std::pair<FrameRate, QList<Source>>> groups;
    for (const Source& source : sources) {
        if (!source.onThisComputer()) continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == source.rate; });
        if (group == groups.end()) groups.append({source.rate, {source}});
        else group->second.append(source);
    }
    return groups;
}

// The result depends on the arguments alone, so readme() can call it again and list the same
// names. With no source on this computer there are no Premiere or EDL names.
Names names(const QString& event, const QList<Source>& sources) {
    const QString base = ClipExporter::safeName(event, QStringLiteral("Sonark markers"), 100);
    Names out;
    out.fcpxml = base + QStringLiteral(".fcpxml");
    const auto groups = byRate(sources);
    for (const auto& group : groups) {
        // The rate enters the name only when it has to tell files apart: 25 and 29.97 fps together
        // give "Event 25 fps.edl" and "Event 29.97 fps.edl", a single rate gives "Event.edl".
        const QString suffix =
            groups.size() == 1 ? QString() : u' ' + group.first.description() + QStringLiteral(" fps");
        out.premiere.append({group.first, base + suffix + QStringLiteral(".premiere.xml")});
        out.edl.append({group.first, base + suffix + QStringLiteral(".edl")});
    }
    out.csv = base + QStringLiteral(".csv");
    out.readme = QStringLiteral("README.txt");
    return out;
}

// A find with two further moments counts as 1 here and as 3 in markerCount().
qint64 findCount(const QList<Source>& sources) {
    qint64 n = 0;
    for (const Source& source : sources)
        for (const Marker& marker : source.markers)
            if (!marker.alsoHeard) ++n;
    return n;
}

qint64 markerCount(const QList<Source>& sources) {
    qint64 n = 0;
    for (const Source& source : sources) n += source.markers.size();
    return n;
}

QString markedText(const Written& written) {
    // `left` comes off the videos alone: 6 videos with 2 left read as "4 videos".
    return Wording::counted(written.finds, QStringLiteral("find")) + QStringLiteral(" marked in ") +
           Wording::counted(written.videos - written.left, QStringLiteral("video"));
}

QString markerNoteText(qint64 videos) {
    const bool one = videos == 1;
    return (one ? QStringLiteral("1 video isn't") : QLocale().toString(videos) + QStringLiteral(" videos aren't")) +
           QStringLiteral(" on this computer as a file (Photos, Dropbox, or a drive that isn't plugged in): ") +
           (one ? QStringLiteral("it is") : QStringLiteral("they are")) + QStringLiteral(" in the CSV only, marked.");
}

}  // namespace sonark::MarkerExport
