/*
 * Reads catalog numbers, dates, artists and titles out of folder, file and tag text with fixed
 * patterns, keeping no state between calls beyond those patterns. track builds a track's names by
 * cleaning the file name with cleanStem, then filling gaps from the tags, the file name's own
 * artist and the release name. numberedFolders has to see the whole batch of paths first, because
 * cleanStem needs its verdict on the file's folder; both start from stemCore, so they judge the
 * same text. releaseFolder picks one folder of a path and returns its name unedited, and spellings
 * settles on one spelling per name.
 */
#include "core/Naming.h"

#include "core/Regex.h"
#include "core/Text.h"

#include <unicode/uchar.h>

#include <QTime>

#include <cstdint>
#include <utility>

namespace sonark::Naming {

namespace {

// The last resort in track, which therefore never returns an empty artist.
const QString unknownArtist = QStringLiteral("Unknown artist");

const Regex& mastersPattern() {
    // Anchored at both ends, so «Masters 2» does not count.
    static const Regex r(uR"(^\s*masters?\s*$)", Regex::caseInsensitive);
    return r;
}

// A whole number: an optional sign and ASCII decimal digits, within the
// signed 64-bit range.
std::optional<qint64> wholeNumber(QStringView piece) {
    qsizetype i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == u'+' || piece[i] == u'-')) negative = piece[i++] == u'-';
    // An empty piece or a lone sign holds no number.
    if (i == piece.size()) return std::nullopt;
    quint64 value = 0;
    // The negative range reaches one further: INT64_MIN has no positive counterpart in qint64.
    const quint64 limit = negative ? quint64(INT64_MAX) + 1 : quint64(INT64_MAX);
    for (; i < piece.size(); ++i) {
        const char16_t c = piece[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        // Tested before the multiplication, so value * 10 plus the digit never passes the limit
        // and never wraps.
        if (value > (limit - (c - u'0')) / 10) return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    // A magnitude of 2^63 does not fit qint64, so it cannot be converted and then negated;
    // INT64_MIN is returned directly.
    if (negative) return value == quint64(INT64_MAX) + 1 ? INT64_MIN : -qint64(value);
    return qint64(value);
}

// Leading, trailing and doubled slashes leave no trace: "/a//b/" and "a/b" give the same two
// parts.
QStringList components(const QString& path) { return path.split(u'/', Qt::SkipEmptyParts); }

// The file name without its extension: the text before the last ".", unless
// that dot opens the name.
QString withoutExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

// Steps shared by the clean stem and the numbered-folder test: the text after
// "__", no copy counter, no leading separators.
QString stemCore(const QString& stem) {
    static const Regex copyCounter(uR"(\s*\(\d+\)\s*$)");
    static const Regex leadingSeparators(uR"(^[\s\-–_]+)");
    QString s = stem;
    const qsizetype cut = s.indexOf(u"__");
    if (cut >= 0) s = s.mid(cut + 2);
    s = text::trimmed(copyCounter.removeAll(s));
    // The cut at "__" can leave a separator in front: "a___b" becomes "_b" here and then "b". The
    // patterns of the callers are anchored at the start and rely on this.
    return leadingSeparators.removeAll(s);
}

// A path without components, such as "/", comes back unchanged.
QString lastComponent(const QString& path) {
    const QStringList parts = components(path);
    return parts.isEmpty() ? path : parts.last();
}

}  // namespace

const Regex& dashSeparator() {
    static const Regex r(uR"(\s+-\s*|\s*-\s+|\s+–\s+|\s+—\s+)");
    return r;
}

bool isMastersFolder(const QString& name) { return mastersPattern().contains(name); }

ReleaseInfo releaseInfo(const QString& folderName) {
    // White space must follow the digits, directly or after one "-" or ".": «012 - Night Bus»
    // gives 012, while «012-Night» and «12345 Night» give nothing.
    static const Regex catalogNumber(uR"(^\d{1,4}(?=\s*[-.]?\s+\S))");
    // A digit or dot touching either end rules the match out, so a longer chain such as 1.2.3.2024
    // yields no date.
    static const Regex datePattern(uR"((?<![\d.])\d{1,2}[./]\d{1,2}[./](\d{4}|\d{2})(?![\d.]))");
    const QString trimmedName = text::trimmed(folderName);
    ReleaseInfo info;
    if (const auto m = catalogNumber.firstMatch(trimmedName)) info.catNo = m->text(trimmedName);
    if (const auto m = datePattern.firstMatch(trimmedName)) info.date = readDate(m->text(trimmedName));
    info.name = releaseName(folderName);
    return info;
}

std::optional<QDate> readDay(const QString& text) {
    // Pieces between "." and "/", empty ones dropped; only whole numbers count.
    QList<qint64> numbers;
    qsizetype start = 0;
    // Runs one step past the last character so that the final piece is closed like the others.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'.' && text[i] != u'/') continue;
        if (i > start)
            if (const auto n = wholeNumber(QStringView(text).mid(start, i - start))) numbers.append(*n);
        start = i + 1;
    }
    if (numbers.size() != 3) return std::nullopt;
    const qint64 a = numbers[0], b = numbers[1];
    qint64 year = numbers[2];
    qint64 day = a, month = b;
    // 5/13/24 cannot have month 13, so it is read as 13 May; 5/4/24 stays day first, 5 April.
    if (b >= 13 && a <= 12) std::swap(day, month);
    if (year < 100) year += 2000;
    // Checked on the 64-bit values, so the conversions to int below cannot cut anything off.
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900 || year > 2200) return std::nullopt;
    const QDate date{int(year), int(month), int(day)};
    // Catches days that pass the range test but do not exist, such as 31 April.
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::optional<QDateTime> readDate(const QString& text) {
    const auto day = readDay(text);
    if (!day) return std::nullopt;
    // Noon leaves room on both sides: it exists where daylight saving skips midnight, and a shift
    // of a few hours keeps the same date.
    return QDateTime(*day, QTime(12, 0, 0), Qt::LocalTime);
}

// Cuts in a fixed order, since each step exposes the next: «012 - Night Bus + 01.02.2024» loses
// its number, then its date, which leaves «Night Bus +» after trimming, and last the plus sign.
QString releaseName(const QString& folderName) {
    static const Regex openingNumber(uR"(^\s*\d{1,4}\s*[-.]?\s+)");
    // Looser than the pattern in releaseInfo and without a calendar check: 45.13.2024 is cut from
    // the name although it gives no date.
    static const Regex datePattern(uR"(\b\d{1,2}[./]\d{1,2}[./]\d{2,4}\b)");
    static const Regex manySpaces(uR"(\s{2,})");
    static const Regex trailingDash(uR"(\s+-\s*$)");
    static const Regex trailingPlus(uR"(\s+\+\s*$)");
    QString s = openingNumber.removeAll(folderName);
    // A space takes the date's place so that the words around it do not run together.
    s = datePattern.replaceAll(s, QStringLiteral(" "));
    s = manySpaces.replaceAll(s, QStringLiteral(" "));
    s = text::trimmedOf(s, u" -–_");
    s = trailingDash.removeAll(s);
    s = trailingPlus.removeAll(s);
    // A folder named only by number and date, such as «012 01.02.2024», would end up empty and
    // keeps its whole trimmed name.
    return s.isEmpty() ? text::trimmed(folderName) : s;
}

std::optional<QString> artistPart(const QString& name) {
    const auto m = dashSeparator().firstMatch(name);
    if (!m) return std::nullopt;
    const QString before = text::trimmed(name.left(m->start));
    // The letter test keeps a number or year from passing as an artist: «1999 - Dawn» gives none.
    if (before.isEmpty() || text::characterCount(before) > 60 || !text::hasLetter(before)) return std::nullopt;
    return before;
}

QString bareTitle(const QString& title, const QString& artist) {
    if (artist.isEmpty()) return title;
    const auto part = artistPart(title);
    if (!part || !text::equalsIgnoringCase(*part, artist)) return title;
    // The same first separator that artistPart used, looked up again because artistPart returns
    // only the text before it.
    const auto m = dashSeparator().firstMatch(title);
    if (!m) return title;
    const QString rest = text::trimmed(title.mid(m->end));
    return rest.isEmpty() ? title : rest;
}

QString cleanStem(const QString& stem, bool numbered) {
    // «B2 Night Bus - Dawn» has this shape and loses its mark; «B2 Dawn» does not and keeps it.
    static const Regex sideShape(uR"(^[A-Da-d][1-9]\s*[-.]?\s+\S.*\s[-–]\s)");
    static const Regex side(uR"(^[A-Da-d][1-9]\s*[-.]?\s+)");
    // With a dot or hyphen after it, a number goes in any folder: «07. Dawn» and «07-Dawn» both
    // become «Dawn».
    static const Regex trackNumber(uR"(^\d{1,3}\s*[-.]\s*(?=\S))");
    static const Regex bareNumber(uR"(^\d{1,2}\s+(?=\S.*\s[-–]\s))");
    static const Regex zeroNumber(uR"(^0\d\s+(?=\S.*\s[-–]\s))");
    static const Regex manySpaces(uR"(\s{2,})");
    QString s = stemCore(stem);
    // A side mark («B2») goes only before an «Artist - Title» shape; before a
    // plain title it may be the title itself.
    if (sideShape.contains(s)) s = side.removeAll(s);
    s = trackNumber.removeAll(s);
    // A number followed only by a space may belong to the artist. «10 Bears - Dawn» is cut to
    // «Bears - Dawn» only in a numbered folder; elsewhere the number must start with 0, as in «07
    // Bears - Dawn».
    s = (numbered ? bareNumber : zeroNumber).removeAll(s);
    return text::trimmed(manySpaces.replaceAll(s, QStringLiteral(" ")));
}

QString folderKey(const QString& path) {
    // A file directly at the top has the empty key, which is a valid folder key too.
    QStringList parts = components(path);
    if (!parts.isEmpty()) parts.removeLast();
    return parts.join(u'/');
}

QSet<QString> numberedFolders(const QStringList& paths) {
    static const Regex leadingNumber(uR"(^\d{1,2}(?=\s))");
    // Sets of values, not of texts: «1 Dawn» and «01 Dusk» both count as 1, so they alone do not
    // make a folder numbered.
    QHash<QString, QSet<int>> numbers;
    for (const QString& path : paths) {
        const QString s = stemCore(withoutExtension(lastComponent(path)));
        const auto m = leadingNumber.firstMatch(s);
        if (!m) continue;
        // \d holds every decimal digit, not only ASCII ones.
        int value = 0;
        // Goes through code points because some decimal digits take two UTF-16 units.
        for (const char32_t c : m->text(s).toUcs4()) value = value * 10 + u_charDigitValue(UChar32(c));
        numbers[folderKey(path)].insert(value);
    }
    QSet<QString> folders;
    for (auto it = numbers.cbegin(); it != numbers.cend(); ++it)
        if (it.value().size() >= 2) folders.insert(it.key());
    return folders;
}

TrackNames track(const QString& path, const QString& folderName, const std::optional<QString>& titleTag,
                 const std::optional<QString>& artistTag, const std::optional<QString>& albumTag,
                 bool numbered) {
    const QStringList parts = components(path);
    const QString fileName = parts.isEmpty() ? path : parts.last();
    TrackNames names;
    names.title = cleanStem(withoutExtension(fileName), numbered);
    names.artist = artistTag ? text::trimmed(*artistTag) : QString();

    // A file name that already reads «Artist - Title» wins over the tags.
    const QString taggedTitle = titleTag ? text::trimmed(*titleTag) : QString();
    // Needs both tags. With artist «Night Bus» and title «Dawn», a file named «take3» is titled
    // «Night Bus - Dawn».
    if (!taggedTitle.isEmpty() && !names.artist.isEmpty() && !artistPart(names.title))
        names.title = names.artist + QStringLiteral(" - ") + taggedTitle;

    // Runs after the title is settled and only without an artist tag, so the title here is still
    // the cleaned file name.
    if (names.artist.isEmpty()) names.artist = artistPart(names.title).value_or(QString());

    const QString album = albumTag ? text::trimmed(*albumTag) : QString();
    // The album tag comes first, then the top folder of the path; a file with no folder, or under
    // a Masters folder, takes the name of the tracks folder.
    if (!album.isEmpty())
        names.release = album;
    else if (parts.size() < 2 || isMastersFolder(parts.first()))
        names.release = releaseName(folderName);
    else
        names.release = releaseName(parts.first());

    if (names.artist.isEmpty()) names.artist = artistPart(names.release).value_or(unknownArtist);
    return names;
}

std::optional<QString> releaseFolder(const QString& path, const std::optional<QString>& rootPath,
                                     const std::optional<QString>& rootName) {
    if (rootPath && !rootPath->isEmpty()) {
        // The closing slash keeps the root "/music/a" from matching "/music/ab/01.wav".
        const QString root = rootPath->endsWith(u'/') ? *rootPath : *rootPath + u'/';
        if (path.startsWith(root)) {
            QStringList folders = components(path.mid(root.size()));
            if (!folders.isEmpty()) folders.removeLast();
            if (!folders.isEmpty() && !isMastersFolder(folders.first())) return folders.first();
            if (rootName && !rootName->isEmpty()) return *rootName;
            return lastComponent(*rootPath);
        }
    }
    QStringList folders = components(path);
    if (!folders.isEmpty()) folders.removeLast();
    // Starts at the innermost folder: "x/012 Night Bus/Masters/01.wav" passes over Masters and
    // gives «012 Night Bus».
    for (qsizetype i = folders.size() - 1; i >= 0; --i) {
        const ReleaseInfo info = releaseInfo(folders[i]);
        if (info.catNo || info.date) return folders[i];
    }
    // A second pass, so that a numbered or dated folder further out wins over a plain one nearer
    // the file.
    for (qsizetype i = folders.size() - 1; i >= 0; --i)
        if (!isMastersFolder(folders[i])) return folders[i];
    return std::nullopt;
}

QHash<QString, QString> spellings(const QStringList& names) {
    struct Tally {
        QString spelling;
        int count;
        qsizetype uppercase;
    };
    // Names repeat (one artist, many tracks): count each spelling first, in
    // the order of its first appearance, so that only distinct spellings are
    // lowercased; the tallies of a name keep that same order for ties.
    QList<std::pair<QString, int>> distinct;
    // Holds positions in distinct rather than pointers, which would dangle when the list grows.
    QHash<QString, qsizetype> indexOf;
    indexOf.reserve(names.size());
    for (const QString& name : names) {
        const auto known = indexOf.constFind(name);
        if (known != indexOf.cend()) {
            ++distinct[*known].second;
        } else {
            // Must come before the append: the size is then the index the new entry will get.
            indexOf.insert(name, distinct.size());
            distinct.append({name, 1});
        }
    }
    QHash<QString, QList<Tally>> byName;
    byName.reserve(distinct.size());
    for (const auto& [name, count] : distinct)
        byName[text::lowercased(name)].append({name, count, text::uppercaseCount(name)});
    QHash<QString, QString> preferred;
    preferred.reserve(byName.size());
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        // Set for every name, since each list in byName has at least one tally. It points into
        // byName, which must not change in this loop.
        const Tally* best = nullptr;
        for (const Tally& t : it.value())
            if (!best || t.count > best->count || (t.count == best->count && t.uppercase < best->uppercase))
                best = &t;
        preferred.insert(it.key(), best->spelling);
    }
    return preferred;
}

}  // namespace sonark::Naming
