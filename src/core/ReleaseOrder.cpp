/*
 * Supplies the names and orderings for presenting a release's tracks. Track order compares
 * trackOrderNumber and then the title; version order compares versionRank and then the version
 * text. Both sorts are stable, so tracks that compare equal keep their incoming order.
 * versionsLine builds on version order, and groupSongName picks among the results of songName.
 */
#include "core/ReleaseOrder.h"

#include "core/Regex.h"
#include "core/Text.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace sonark {

QString normalizedArtist(const QString& name) {
    const QString lower = text::lowercased(name);
    QString single;
    single.reserve(lower.size());
    bool gap = false;
    for (const QChar c : lower) {
        if (text::isWhiteSpace(c.unicode())) {  // every white space is in the BMP
            gap = true;
            continue;
        }
        if (gap) single.append(u' ');
        gap = false;
        single.append(c);
    }
    // Edge spaces stay until after the replacement, so a word at the edge can still match " and ":
    // "Kestrel  And " becomes "kestrel and ", then "kestrel & ", and the trim leaves "kestrel &".
    if (gap) single.append(u' ');
    single.replace(QStringLiteral(" and "), QStringLiteral(" & "));
    return text::trimmedOf(single, u" ");
}

namespace ReleaseSuggester {

const QStringList& variousArtists() {
    static const QStringList forms = {QStringLiteral("va"), QStringLiteral("v.a."), QStringLiteral("v/a"),
                                      QStringLiteral("various"), QStringLiteral("various artists")};
    return forms;
}

// An exact comparison with lowercase forms: "VA" is not found unless the caller lowercases it
// first, as normalizedArtist does.
bool isVariousArtists(const QString& form) { return variousArtists().contains(form); }

const Regex& bracketPattern() {
    // Takes the white space before the bracket along, and matches empty brackets too.
    static const Regex r(uR"(\s*[\(\[][^\)\]]*[\)\]])");
    return r;
}

int versionRank(const QString& version) {
    const QString v = text::lowercased(version);
    if (v.startsWith(u"original")) return 0;
    static const char16_t* const words[] = {u"extended", u"radio", u"club", u"instrumental", u"dub", u"vip"};
    // The list order decides, not the position in the text: "Dub Extended" ranks 1 for "extended".
    // "original" counts only at the start. The 6 is the length of words and the 7 below is one
    // past its last rank, so a new word changes both.
    for (int i = 0; i < 6; ++i)
        if (v.contains(QStringView(words[i]))) return i + 1;
    return 7;
}

qint64 trackOrderNumber(const ReleaseFacts& facts) {
    constexpr qint64 last = std::numeric_limits<qint64>::max();
    if (facts.number) return *facts.number;
    // Tag numbers are moved behind those from file names, which trackNumber keeps to 999 at most:
    // tag 3 sorts as 10003. The comparison comes before the addition so that a huge tag number
    // ends at last instead of overflowing.
    if (facts.tags.trackNo) return *facts.tags.trackNo > last - 10000 ? last : *facts.tags.trackNo + 10000;
    return last;
}

bool beforeInTrackOrder(const ReleaseFacts& a, const ReleaseFacts& b) {
    const qint64 na = trackOrderNumber(a);
    const qint64 nb = trackOrderNumber(b);
    if (na != nb) return na < nb;
    return text::compareFileManagerOrder(a.title, b.title) < 0;
}

void sortInTrackOrder(QList<ReleaseFacts>& tracks) {
    std::stable_sort(tracks.begin(), tracks.end(), beforeInTrackOrder);
}

bool beforeInVersionOrder(const ReleaseFacts& a, const ReleaseFacts& b) {
    const int ra = versionRank(a.version);
    const int rb = versionRank(b.version);
    if (ra != rb) return ra < rb;
    return text::compareLocalizedCaseInsensitive(a.version, b.version) < 0;
}

void sortInVersionOrder(QList<ReleaseFacts>& tracks) {
    std::stable_sort(tracks.begin(), tracks.end(), beforeInVersionOrder);
}

QString songName(const ReleaseFacts& facts) {
    // The bracket pattern needs an opening bracket; most song names have none
    // and skip the pattern, which is run for every track of every release.
    const bool bracketed = facts.song.contains(u'(') || facts.song.contains(u'[');
    const QString bare = text::trimmed(bracketed ? bracketPattern().removeAll(facts.song) : facts.song);
    // A song that is all brackets, such as "(Intro)", would lose its whole name, so it is kept as
    // it stands.
    return bare.isEmpty() ? facts.song : bare;
}

QString groupSongName(const QList<ReleaseFacts>& tracks) {
    Q_ASSERT(!tracks.isEmpty());
    QString best;
    qsizetype bestLength = -1;
    for (const ReleaseFacts& f : tracks) {
        const QString name = songName(f);
        const qsizetype length = text::characterCount(name);
        // The shortest name wins, counted in characters and not UTF-16 units; comparePlain settles
        // ties. A bestLength of -1 means no name has been taken yet.
        if (bestLength < 0 || length < bestLength || (length == bestLength && text::comparePlain(name, best) < 0)) {
            best = name;
            bestLength = length;
        }
    }
    return best;
}

QString versionsLine(const QList<ReleaseFacts>& tracks) {
    // Sorts a copy, leaving the caller's order alone. Versions that differ only in case appear
    // once, in the spelling that sorts first.
    QList<ReleaseFacts> ordered = tracks;
    sortInVersionOrder(ordered);
    QStringList versions;
    QSet<QString> seen;
    for (const ReleaseFacts& f : ordered)
        if (!seen.contains(text::lowercased(f.version))) {
            seen.insert(text::lowercased(f.version));
            versions.append(f.version);
        }
    return versions.join(QStringLiteral(", "));
}

}  // namespace ReleaseSuggester

}  // namespace sonark
