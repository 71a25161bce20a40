/*
 * Supplies the shared rules by which groups of tracks are named, matched to artists and ordered.
 * Credits are folded first and then split into names, and two credits match when they share one.
 * Group order depends on whether all tracks have the same song key. The functions keep no changing
 * state; only `sortGroup` alters its argument, sorting the list in place.
 */
#include "releases/SuggesterBlocks.h"

#include "core/Regex.h"
#include "core/Text.h"

#include <unicode/ustring.h>

#include <QCryptographicHash>

#include <algorithm>

namespace sonark::ReleaseSuggester {

namespace {

// Unicode scalar order (UTF-16 code unit order puts U+E000…U+FFFF after the
// surrogate pairs that stand for higher scalars).
bool scalarLess(const QString& a, const QString& b) {
    // The last argument asks ICU for code point order. Lengths are passed, so a null character
    // inside a key doesn't end the comparison.
    return u_strCompare(reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                        reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()), true) < 0;
}

// Splits the result of earlier splits further, keeping the order, so several separators can be
// applied in turn.
QStringList splitEach(const QStringList& pieces, const QString& at) {
    QStringList out;
    for (const QString& piece : pieces) out.append(piece.split(at));
    return out;
}

}  // namespace

// Sorting works on a copy, leaving the caller's order alone. Repeated keys are kept, so a list
// with a key twice gets another hash than one with it once.
QString setHash(const QStringList& keys) {
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end(), scalarLess);
    const QByteArray digest = QCryptographicHash::hash(sorted.join(u'\n').toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("s-") + QString::fromLatin1(digest.left(10).toHex());
}

// Built on the first call and shared afterwards. The word boundaries keep "ep" from matching
// inside "deep".
const Regex& compilationPattern() {
    static const Regex r(
        uR"(\b(various|va|v\.a\.|album|compilation|comp|lp|ep|sampler|collection|anthology|vol\.?|volume)\b)",
        Regex::caseInsensitive);
    return r;
}

QStringList artistNames(const QString& credit) {
    const QString whole = normalizedArtist(credit);
    if (whole.isEmpty()) return {};
    QStringList pieces;
    for (const QString& piece : whole.split(u'&'))
        for (const QString& p : piece.split(u','))
            pieces.append(p.split(u'+'));
    // The spaces belong to these separators, so an "x" inside a name doesn't split it.
    for (const char16_t* at : {u" x ", u" feat. ", u" ft. ", u" vs "}) pieces = splitEach(pieces, QString::fromUtf16(at));
    QStringList names = {whole};
    for (const QString& piece : pieces) {
        const QString name = text::trimmed(piece);
        // Doubled or trailing separators leave empty pieces, which are dropped. A credit with one
        // name yields just the whole.
        if (!name.isEmpty() && name != whole) names.append(name);
    }
    return names;
}

bool isByArtist(const ReleaseFacts& track, const QString& artist) {
    const QString form = normalizedArtist(artist);
    if (normalizedArtist(track.artist) == form) return true;
    if (track.remix && normalizedArtist(track.remix->by).startsWith(form)) return true;
    // The widest test comes last: credits "A & B" and "B & C" match through B, though neither
    // whole equals the other.
    const QStringList mine = artistNames(track.artist);
    for (const QString& name : artistNames(artist))
        if (mine.contains(name)) return true;
    return false;
}

bool allByArtist(const QList<ReleaseFacts>& tracks, const QString& artist) {
    return std::all_of(tracks.cbegin(), tracks.cend(), [&](const ReleaseFacts& f) { return isByArtist(f, artist); });
}

// The separator is there even when both forms are empty, so a track without these tags gets "|"
// rather than an empty key.
QString albumKey(const ReleaseFacts& track) {
    return normalizedArtist(track.tags.album) + u'|' + normalizedArtist(track.tags.albumArtist);
}

// Values are compared as written, so spellings that differ in case or spaces count as several and
// give none, unlike in `score`.
std::optional<QString> tagCatalogNumber(const QList<ReleaseFacts>& tracks) {
    return oneDistinctTag(tracks, [](const ReleaseFacts& f) -> const QString& { return f.tags.catNo; });
}

bool isOneSong(const QList<ReleaseFacts>& tracks) {
    return tracks.size() >= 2 && std::all_of(tracks.cbegin(), tracks.cend(), [&](const ReleaseFacts& f) {
               return f.songKey == tracks.front().songKey;
           });
}

void sortGroup(QList<ReleaseFacts>& tracks) {
    if (isOneSong(tracks))
        sortInVersionOrder(tracks);
    else
        sortInTrackOrder(tracks);
}

bool hasKnownVersions(const QList<ReleaseFacts>& group, const std::map<QString, QSet<QString>>& versions) {
    QSet<QString> ids;
    for (const ReleaseFacts& f : group) ids.insert(f.id);
    for (const ReleaseFacts& f : group) {
        // A listing in one direction is enough, since every track of the group is looked up in
        // turn.
        const auto listed = versions.find(f.id);
        if (listed == versions.end()) continue;
        for (const QString& other : listed->second)
            if (ids.contains(other)) return true;
    }
    return false;
}

QStringList FolderWork::keys(const QList<ReleaseFacts>& group) const {
    QStringList out;
    out.reserve(group.size());
    for (const ReleaseFacts& f : group) {
        out.append(f.key);
        // The map is keyed by alias, so finding the aliases of a track means going through all of
        // it. An alias without facts in `byID` adds no key.
        for (const auto& [alias, shownAs] : aliasOf) {
            if (shownAs != f.id) continue;
            const auto aliasFacts = byID.constFind(alias);
            if (aliasFacts != byID.cend()) out.append(aliasFacts->key);
        }
    }
    return out;
}

}  // namespace sonark::ReleaseSuggester
