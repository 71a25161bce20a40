/*
 * Merges, tidies and hashes the tags of a track. fillEmpty() takes a value from the other tags
 * only where this one has none, and cleaned() returns a tidied copy and leaves the object as it
 * was. The order of the two matters: an album of spaces or a track number of 0 counts as present
 * to fillEmpty(), but cleaned() makes it empty, so tags cleaned first can be filled.
 */
#include "core/TrackTags.h"

#include "core/Regex.h"
#include "core/Text.h"

#include <QHashFunctions>

#include <string>

namespace sonark {

namespace {

void fillText(QString& mine, const QString& theirs) {
    if (mine.isEmpty()) mine = theirs;
}

void fillNumber(std::optional<qint64>& mine, const std::optional<qint64>& theirs) {
    if (!mine) mine = theirs;
}

// NUL characters become spaces, white space and line breaks go from both ends,
// and every run of two or more white-space characters becomes one space.
QString cleanText(const QString& text) {
    // Only runs of two or more are replaced: "a \n b" becomes "a b", while a single tab between
    // two words stays a tab.
    static const Regex spaceRun(u"\\s{2,}");
    QString spaced = text;
    // Done before the trim, so that NULs at either end go with the white space.
    spaced.replace(QChar(u'\0'), QChar(u' '));
    const QList<uint> units = spaced.toUcs4();
    qsizetype begin = 0;
    qsizetype end = units.size();
    while (begin < end && text::isWhiteSpace(units[begin])) ++begin;
    while (end > begin && text::isWhiteSpace(units[end - 1])) --end;
    const QString trimmed = QString::fromUcs4(reinterpret_cast<const char32_t*>(units.constData()) + begin, end - begin);
    return spaceRun.replaceAll(trimmed, QStringLiteral(" "));
}

// Upper case, letters and digits only, and the shape of an ISRC; else empty.
QString cleanIsrc(const QString& text) {
    // Separators are dropped before the shape is tested: "us-abc-12-34567" becomes "USABC1234567"
    // and passes. Letters outside A to Z survive the filter but fail the shape.
    static const Regex shape(u"^[A-Z]{2}[A-Z0-9]{3}[0-9]{7}$");
    std::u32string letters;
    for (const uint c : text.toUpper().toUcs4())
        if (QChar::isLetterOrNumber(c)) letters.push_back(static_cast<char32_t>(c));
    const QString kept = QString::fromUcs4(letters.data(), static_cast<qsizetype>(letters.size()));
    return shape.matchesWhole(kept) ? kept : QString();
}

std::optional<qint64> positive(const std::optional<qint64>& n) {
    if (n && *n >= 1) return n;
    return std::nullopt;
}

}  // namespace

void TrackTags::fillEmpty(const TrackTags& other) {
    fillText(album, other.album);
    fillText(albumArtist, other.albumArtist);
    fillText(artist, other.artist);
    fillText(title, other.title);
    fillNumber(trackNo, other.trackNo);
    fillNumber(trackCount, other.trackCount);
    fillNumber(discNo, other.discNo);
    fillText(date, other.date);
    fillText(label, other.label);
    fillText(catNo, other.catNo);
    fillText(isrc, other.isrc);
    fillText(artHash, other.artHash);
    fillText(comment, other.comment);
}

TrackTags TrackTags::cleaned() const {
    TrackTags out = *this;
    for (QString* text : {&out.album, &out.albumArtist, &out.artist, &out.title, &out.date, &out.label, &out.catNo,
                          &out.comment})
        *text = cleanText(*text);
    out.isrc = cleanIsrc(out.isrc);

    // A label's catalog number often sits alone in the comment ("abc-123").
    if (out.catNo.isEmpty()) {
        static const Regex catalogShape(u"^[A-Za-z]{2,8}[ -]?\\d{1,5}$");
        const QString candidate = text::trimmedOf(out.comment, u" \t");
        // The longest text of this shape has 8 + 1 + 5 = 14 characters, so the length test refuses
        // nothing that would fit and spares long comments the match.
        if (text::characterCount(candidate) <= 16 && catalogShape.matchesWhole(candidate))
            out.catNo = candidate.toUpper();
    }

    // Numbers below 1 become none, so 0 is treated as no number.
    out.trackNo = positive(out.trackNo);
    out.trackCount = positive(out.trackCount);
    out.discNo = positive(out.discNo);
    return out;
}

size_t qHash(const TrackTags& t, size_t seed) noexcept {
    using ::qHash;
    // A missing number hashes to a fixed constant, so each field takes its turn in the
    // combination, whose result depends on the order.
    auto number = [](const std::optional<qint64>& n) { return n ? qHash(*n) : size_t(0x9e3779b9); };
    QtPrivate::QHashCombine combine;
    seed = combine(seed, t.album);
    seed = combine(seed, t.albumArtist);
    seed = combine(seed, t.artist);
    seed = combine(seed, t.title);
    seed = combine(seed, number(t.trackNo));
    seed = combine(seed, number(t.trackCount));
    seed = combine(seed, number(t.discNo));
    seed = combine(seed, t.date);
    seed = combine(seed, t.label);
    seed = combine(seed, t.catNo);
    seed = combine(seed, t.isrc);
    seed = combine(seed, t.artHash);
    seed = combine(seed, t.comment);
    seed = combine(seed, t.fileDate ? qHash(*t.fileDate) : size_t(0x9e3779b9));
    return seed;
}

}  // namespace sonark
