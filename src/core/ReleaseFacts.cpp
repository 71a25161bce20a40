/*
 * Turns catalog tracks into ReleaseFacts records by parsing titles, file names and stored paths.
 * facts() drives the work: for each track it finds the release folder with placeOf, reads a number
 * from the file stem, and derives version, remix credit and song key from the title. The static
 * members of ReleaseFacts offer the same steps one at a time through shared helpers, so a rule
 * changed in a helper changes both. Folder places and folder name tests are cached for the length
 * of one facts() call; beyond that only constant patterns and word lists persist.
 */
#include "core/ReleaseFacts.h"

#include "core/Naming.h"
#include "core/Regex.h"
#include "core/ReleaseOrder.h"
#include "core/SongTitle.h"
#include "core/Text.h"
#include "core/TextRuns.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <QSet>

#include <utility>

namespace sonark {

namespace {

// The inner text of a bracketed part: "[\(\[]([^\)\]]+)[\)\]]".
const Regex& bracketInner() {
    // The two bracket kinds are not paired, so "(x]" matches as well. The inner text needs at
    // least one character and may itself hold an opening bracket: "(a (b) c)" gives "a (b", since
    // the match ends at the first closing bracket.
    static const Regex r(uR"([\(\[]([^\)\]]+)[\)\]])");
    return r;
}

// These two are cheap tests that let titles without a bracket or dash skip the regular
// expressions.
bool hasBracket(const QString& s) { return s.contains(u'(') || s.contains(u'['); }
bool hasDash(const QString& s) { return s.contains(u'-') || s.contains(u'–'); }

// Unicode decimal digits read as a number; none past 18 digits.
std::optional<qint64> digitValue(QStringView digits) {
    // Eighteen decimal digits stay below 10^18, which fits qint64, so the loop needs no overflow
    // check. The size counts UTF-16 units, so a digit outside the BMP counts as two.
    if (digits.isEmpty() || digits.size() > 18) return std::nullopt;
    qint64 value = 0;
    for (const char32_t c : digits.toUcs4()) {
        const int d = u_charDigitValue(UChar32(c));
        if (d < 0) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// A run of ASCII digits within the signed 64-bit range.
bool readsAsWholeNumber(const QString& run) {
    if (run.isEmpty()) return false;
    quint64 value = 0;
    for (const QChar c : run) {
        if (c < u'0' || c > u'9') return false;
        const unsigned d = c.unicode() - u'0';
        // The same test as value * 10 + d > INT64_MAX, arranged so that it cannot overflow. With
        // value 922337203685477580 a last digit 7 passes, and 8 is refused because the limit drops
        // to 922337203685477579.
        if (value > (quint64(INT64_MAX) - d) / 10) return false;
        value = value * 10 + d;
    }
    return true;
}

bool isLetterOrNumber(char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

QString songKeyFromSong(const QString& song, const QString& title, const QString& artist) {
    // Each bracket becomes a space and not nothing, because the pattern also takes the white space
    // before it: "Low (x)tide" must give "low tide", not "lowtide".
    const QString plain = hasBracket(song) ? ReleaseSuggester::bracketPattern().replaceAll(song, QStringLiteral(" ")) : song;
    // "[^\p{L}\p{N}]+" replaced by one space, then trimmed.
    const QString words = runsOf(text::lowercased(plain), isLetterOrNumber).join(u' ');
    return text::lowercased(artist) + u'|' + (words.isEmpty() ? text::lowercased(title) : words);
}

// Drops a catalog number that is really a year: "2024" gives none, while "0042" and "2101" stay
// because their values lie outside 1900 to 2100. Text of any other length is passed on unread.
std::optional<QString> catalogNumberOf(const std::optional<QString>& catNo) {
    if (!catNo) return std::nullopt;
    if (catNo->size() == 4)
        if (const auto year = digitValue(*catNo); year && *year >= 1900 && *year <= 2100) return std::nullopt;
    return catNo;
}

QString fileStem(const QString& fileName) {
    // Only the last dot counts, so "a.b.flac" gives "a.b". A dot at position 0 starts a hidden
    // file's name and not an extension, so ".lowtide" stays whole.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

QString lastPathComponent(const QString& path) {
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    // Empty parts are skipped, so a trailing slash does not matter; a path of slashes alone has no
    // parts and is returned as it is.
    return parts.isEmpty() ? path : parts.last();
}

template <typename T>
void hashOptional(size_t& seed, const std::optional<T>& v) {
    // The presence flag is hashed as well, so an absent value and a present zero feed the hash
    // differently.
    seed = qHashMulti(seed, v.has_value());
    if (v) seed = qHashMulti(seed, *v);
}

}  // namespace

const QStringList& ReleaseFacts::remixWords() {
    // Entries must be lowercase, as remixFrom compares them with lowercased text. A plain "mix" is
    // not among them, so "(Kestrel Mix)" gives no remix credit while "(Kestrel VIP Mix)" does.
    static const QStringList words = {
        QStringLiteral("remix"), QStringLiteral("rework"), QStringLiteral("re-work"), QStringLiteral("edit"),
        QStringLiteral("re-edit"), QStringLiteral("bootleg"), QStringLiteral("flip"), QStringLiteral("vip mix"),
        QStringLiteral("vip"), QStringLiteral("dub"), QStringLiteral("refix"),
    };
    return words;
}

bool ReleaseFacts::isVersionWord(const QString& lowercaseWord) {
    // Looked up one word at a time: remixFrom splits a candidate into alphanumeric runs first, so
    // an entry with a space or hyphen would never be found.
    static const QSet<QString> words = {
        QStringLiteral("radio"),   QStringLiteral("club"),     QStringLiteral("extended"),
        QStringLiteral("original"), QStringLiteral("vocal"),   QStringLiteral("instrumental"),
        QStringLiteral("dub"),     QStringLiteral("short"),    QStringLiteral("long"),
        QStringLiteral("main"),    QStringLiteral("clean"),    QStringLiteral("explicit"),
        QStringLiteral("album"),   QStringLiteral("single"),   QStringLiteral("mix"),
        QStringLiteral("version"), QStringLiteral("full"),     QStringLiteral("edit"),
        QStringLiteral("remix"),   QStringLiteral("vip"),      QStringLiteral("night"),
        QStringLiteral("day"),     QStringLiteral("intro"),    QStringLiteral("outro"),
        QStringLiteral("acapella"), QStringLiteral("a"),       QStringLiteral("the"),
        QStringLiteral("festival"), QStringLiteral("peak"),    QStringLiteral("time"),
        QStringLiteral("special"),
    };
    return words.contains(lowercaseWord);
}

std::optional<ReleaseFacts::Number> ReleaseFacts::trackNumber(const QString& stem) {
    // By hand rather than by pattern: it runs for every track at every reload.
    // Side: "^([A-Da-d])([1-9][0-9]?)(?=[\s._\-)])". Digits:
    // "^\d{1,3}(?=\s*[-._)]|\s+\S)", where a fourth digit can never satisfy
    // the lookahead, so only a run of one to three digits can match.
    const QString trimmedStem = text::trimmed(stem);
    // Skips leading spaces, dashes and underscores, so "- 03 Lowtide" is read from the "03".
    qsizetype from = 0;
    while (from < trimmedStem.size()) {
        const QChar c = trimmedStem[from];
        if (!text::isWhiteSpace(c.unicode()) && c != u'-' && c != u'–' && c != u'_') break;
        ++from;
    }
    const QStringView s = QStringView(trimmedStem).mid(from);
    const auto white = [&](qsizetype i) { return i < s.size() && text::isWhiteSpace(s[i].unicode()); };
    const auto oneOf = [&](qsizetype i, QStringView set) { return i < s.size() && set.contains(s[i]); };
    if (s.size() >= 2) {
        const char16_t first = s[0].unicode();
        // Setting this bit lowercases an ASCII letter. Only A to D and a to d land in the range
        // tested next, so no other character passes as a side.
        const char16_t lower = first | 0x20;
        if (lower >= u'a' && lower <= u'd' && s[1] >= u'1' && s[1] <= u'9') {
            // end is the offset just past the place digits, and the character there must be a
            // separator. A stem that is only "A1" has none and gives no number.
            qsizetype end = 2;
            if (s.size() > 2 && s[2] >= u'0' && s[2] <= u'9') end = 3;
            // A two-digit place that fails the lookahead may still match with one digit.
            for (; end >= 2; --end)
                if (white(end) || oneOf(end, u"._-)")) {
                    const QString place = s.mid(1, end - 1).toString();
                    // For "b12 - Lowtide" this is (1 + 1) * 100 + 12 = 212 with the text "B12".
                    // Places run from 1 to 99, so the sides never overlap: A ends at 199 and B
                    // starts at 201.
                    return Number{(lower - u'a' + 1) * 100 + place.toLongLong(), QChar(char16_t(lower - 0x20)) + place};
                }
        }
    }
    // Digits are any Unicode decimal digits; they may be surrogate pairs.
    qsizetype end = 0;
    int count = 0;
    const auto* units = reinterpret_cast<const UChar*>(s.utf16());
    // Reads up to four digits, one more than is valid, so that the count can tell "1234" from
    // "123" and refuse it.
    while (end < s.size() && count <= 3) {
        int32_t next = int32_t(end);
        UChar32 c;
        // U16_NEXT moves next past a whole code point, two units for a surrogate pair. end follows
        // only once the character proves to be a digit, so it always marks the end of the accepted
        // run.
        U16_NEXT(units, next, int32_t(s.size()), c);
        if (!u_isdigit(c)) break;
        end = next;
        ++count;
    }
    if (count == 0 || count > 3) return std::nullopt;
    qsizetype after = end;
    while (white(after)) ++after;
    // Either a separator follows the digits, with or without spaces before it, or white space and
    // then more text. "07." and "07 Lowtide" pass; "07" alone and "07Lowtide" do not.
    const bool punctuated = oneOf(after, u"-._)");
    const bool spacedText = after > end && after < s.size();
    if (!punctuated && !spacedText) return std::nullopt;
    const QString written = s.left(end).toString();
    if (const auto value = digitValue(written)) return Number{*value, written};
    return std::nullopt;
}

QString ReleaseFacts::songKeyOf(const QString& title, const QString& artist) {
    return songKeyFromSong(Grouping::songTitle(title, artist), title, artist);
}

namespace {

QList<Regex::Match> bracketsOf(const QString& title) {
    return hasBracket(title) ? bracketInner().allMatches(title) : QList<Regex::Match>();
}

QString versionFrom(const QString& title, const QList<Regex::Match>& brackets) {
    // The part must have white space on both sides of its dash and run to the end without another
    // dash or bracket. "A - B - C" gives "C", and "Lowtide - Dub (Edit)" gives no dash part, only
    // the bracket's "Edit".
    static const Regex lastDashPart(uR"(\s+[-–]\s+([^-–\(\)\[\]]+)$)");
    QStringList parts;
    for (const Regex::Match& m : brackets) parts.append(text::trimmed(m.group(title, 1)));
    // The whole match is taken, dash included, so the trim strips spaces and both dash forms.
    if (hasDash(title))
        if (const auto m = lastDashPart.firstMatch(title)) parts.append(text::trimmedOf(m->text(title), u" -–"));
    // A bracket holding only spaces trims to nothing; dropping it here lets such a title still
    // read as "Original".
    parts.removeAll(QString());
    return parts.isEmpty() ? QStringLiteral("Original") : parts.join(u' ');
}

// Walks the brackets from last to first. In "Lowtide (Kestrel Dub) (Radio Edit)" the last one
// leaves "Radio", a version word that names nobody, so the walk goes on and returns by "Kestrel",
// word "Dub". The offsets in matches must come from this same title.
std::optional<ReleaseFacts::Remix> remixFrom(const QString& title, const QList<Regex::Match>& matches) {
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const QString inner = text::trimmed(matches[i].group(title, 1));
        const QString lower = text::lowercased(inner);
        for (const QString& word : ReleaseFacts::remixWords()) {
            // Something must stand before the word, with a space between: "(Remix)" alone names
            // nobody, and "Re-Edit" is not taken for "edit". The size test comes first and keeps
            // the index in range.
            if (lower.size() <= word.size() || !lower.endsWith(word) || lower[lower.size() - word.size() - 1] != u' ')
                continue;
            // Cut from the end of the text as written, which keeps its spelling and does not
            // depend on lowercasing having kept the length of the name before it.
            const QString candidate = text::trimmed(inner.left(inner.size() - word.size()));
            bool names = false;
            // One run that is neither a version word nor a number is enough: "Kestrel Club" names
            // someone, "Club 2024" does not.
            for (const QString& run : runsOf(text::lowercased(candidate), text::isAlphanumeric))
                if (!ReleaseFacts::isVersionWord(run) && !readsAsWholeNumber(run)) {
                    names = true;
                    break;
                }
            if (names) return ReleaseFacts::Remix{candidate, inner.right(word.size())};
        }
    }
    return std::nullopt;
}

}  // namespace

QString ReleaseFacts::versionOf(const QString& title) { return versionFrom(title, bracketsOf(title)); }

std::optional<ReleaseFacts::Remix> ReleaseFacts::remixOf(const QString& title) { return remixFrom(title, bracketsOf(title)); }


namespace {

// folderPlace, with the test whether a folder name reads as a release passed
// in, so that one call over many tracks reads each folder name once.
template <typename ReadsAsRelease>
ReleaseFacts::Place placeOf(const QString& storedPath, const std::optional<QString>& rootPath,
                            const std::optional<QString>& rootName, ReadsAsRelease&& readsAsRelease) {
    using Place = ReleaseFacts::Place;
    Place place;
    if (rootPath && !rootPath->isEmpty()) {
        // The closing slash makes the prefix test stop at a folder border: root "/music" must not
        // claim "/music2/a.flac".
        const QString root = rootPath->endsWith(u'/') ? *rootPath : *rootPath + u'/';
        if (storedPath.startsWith(root)) {
            QStringList folders = storedPath.mid(root.size()).split(u'/', Qt::SkipEmptyParts);
            // The last part is the file's own name, not a folder.
            if (!folders.isEmpty()) folders.removeLast();
            qsizetype release = -1;
            qsizetype outermost = -1;
            for (qsizetype i = 0; i < folders.size(); ++i) {
                if (Naming::isMastersFolder(folders[i])) {
                    // No break here: a Masters folder at any depth counts, even below the release
                    // folder.
                    place.inMasters = true;
                } else if (outermost < 0) {
                    outermost = i;
                }
            }
            // Innermost first, stopping at the first hit. With folders A/B/C of which only B reads
            // as a release, release is 1, the key becomes "A/B" and the name "B".
            for (qsizetype i = folders.size() - 1; i >= 0 && release < 0; --i)
                if (!Naming::isMastersFolder(folders[i]) && readsAsRelease(folders[i])) release = i;
            if (release < 0) release = outermost;
            // No folder besides Masters folders lies between root and file. The key stays empty,
            // which isLooseFolder recognises, and the tracks folder lends its name.
            if (release < 0) {
                place.name = rootName && !rootName->isEmpty() ? *rootName : lastPathComponent(*rootPath);
                return place;
            }
            place.key = folders.mid(0, release + 1).join(u'/');
            place.name = folders[release];
            return place;
        }
    }
    place.name = Naming::releaseFolder(storedPath).value_or(QString());
    // Reached without a root or when the path lies outside it. isLooseFolder tests for this "~/"
    // prefix, so the two must change together.
    place.key = QStringLiteral("~/") + place.name;
    QStringList folders = storedPath.split(u'/', Qt::SkipEmptyParts);
    if (!folders.isEmpty()) folders.removeLast();
    for (const QString& folder : folders)
        if (Naming::isMastersFolder(folder)) place.inMasters = true;
    return place;
}

}  // namespace

ReleaseFacts::Place ReleaseFacts::folderPlace(const QString& storedPath, const std::optional<QString>& rootPath,
                                              const std::optional<QString>& rootName) {
    return placeOf(storedPath, rootPath, rootName, readsAsRelease);
}

std::optional<QString> ReleaseFacts::catalogNumber(const QString& folderName) {
    return catalogNumberOf(Naming::releaseInfo(folderName).catNo);
}

bool ReleaseFacts::readsAsRelease(const QString& folderName) {
    const Naming::ReleaseInfo info = Naming::releaseInfo(folderName);
    // Goes through catalogNumberOf, so a catalog number that is only a year does not make a
    // release by itself.
    return catalogNumberOf(info.catNo) || info.date || Naming::artistPart(info.name);
}

bool ReleaseFacts::isLooseFolder(const QString& folderKey) {
    // The first bar ends the tracks folder's id, so a bar inside a folder name stays in the place
    // key. "f1|" and "f1|~/Demos" are loose, "f1|A/B" is not; a key without a bar is read as a
    // bare place key.
    const qsizetype bar = folderKey.indexOf(u'|');
    const QStringView place = bar < 0 ? QStringView(folderKey) : QStringView(folderKey).mid(bar + 1);
    return place.isEmpty() || place.startsWith(u"~/");
}

size_t qHash(const ReleaseFacts::Remix& remix, size_t seed) noexcept { return qHashMulti(seed, remix.by, remix.word); }

// Covers the fields that the defaulted == compares. A new field should be added here too; equal
// records would still hash alike without it, but records differing only there would collide.
size_t qHash(const ReleaseFacts& f, size_t seed) noexcept {
    seed = qHashMulti(seed, f.id, f.seq, f.key, f.title, f.artist, f.song, f.songKey, f.version, f.fileName);
    seed = qHashMulti(seed, f.duration, f.folderKey, f.folderName, f.inMasters, f.tags);
    hashOptional(seed, f.number);
    hashOptional(seed, f.numberText);
    hashOptional(seed, f.remix);
    return seed;
}

namespace ReleaseSuggester {

QList<ReleaseFacts> facts(const QList<TrackRow>& tracks, const std::map<QString, TrackTags>& tagsByTrack,
                          const QHash<QString, FolderRoot>& sources) {
    // The place depends only on the file's folder and its tracks folder, and
    // reading it parses every folder name on the way: once per folder.
    QHash<QString, ReleaseFacts::Place> places;
    QHash<QString, bool> releaseNames;
    // Remembers the answer per folder name, since the same name can turn up on many paths and
    // parsing it is the costly part.
    const auto readsAsRelease = [&](const QString& name) {
        auto known = releaseNames.constFind(name);
        if (known == releaseNames.cend()) known = releaseNames.insert(name, ReleaseFacts::readsAsRelease(name));
        return known.value();
    };
    QList<ReleaseFacts> out;
    out.reserve(tracks.size());
    for (const TrackRow& t : tracks) {
        ReleaseFacts& f = out.emplace_back();
        f.id = t.id;
        f.seq = t.seq;
        f.key = t.contentKey.isEmpty() ? QStringLiteral("track:") + t.id : t.contentKey;
        f.title = t.title;
        f.artist = t.artist;
        f.fileName = t.fileName;
        f.duration = t.duration;

        const auto source = sources.constFind(t.folderID);
        // A track whose folder id has no entry in sources is placed without a root and so gets a
        // "~/" key.
        const bool known = source != sources.cend();
        const qsizetype slash = t.sourcePath.lastIndexOf(u'/');
        // Id and directory together, as the same path can give another place under another root.
        // The control character keeps the two from running into each other.
        const QString placeKey = t.folderID + u'\x01' + (slash < 0 ? QString() : t.sourcePath.left(slash));
        auto found = places.constFind(placeKey);
        if (found == places.cend())
            found = places.insert(placeKey, placeOf(t.sourcePath, known ? std::optional(source->path) : std::nullopt,
                                                    known ? std::optional(source->name) : std::nullopt,
                                                    readsAsRelease));
        // The id in front keeps equal place keys of two tracks folders apart.
        f.folderKey = t.folderID + u'|' + found->key;
        f.folderName = found->name;
        f.inMasters = found->inMasters;

        if (const auto n = ReleaseFacts::trackNumber(fileStem(t.fileName))) {
            f.number = n->value;
            f.numberText = n->text;
        }

        const QString tidied = tidySpaces(Naming::bareTitle(t.title, t.artist));
        // The matches are offsets into tidied, so versionFrom and remixFrom must both be given
        // this string and not t.title. Finding the brackets once serves both.
        const QList<Regex::Match> brackets = bracketsOf(tidied);
        f.version = versionFrom(tidied, brackets);
        f.remix = remixFrom(tidied, brackets);
        // Built from the stored title, not the tidied one, so songKey equals what songKeyOf gives
        // for the same title and artist.
        f.song = Grouping::songTitle(t.title, t.artist);
        f.songKey = songKeyFromSong(f.song, t.title, t.artist);

        if (const auto tags = tagsByTrack.find(t.id); tags != tagsByTrack.end()) f.tags = tags->second;
    }
    return out;
}

}  // namespace ReleaseSuggester

}  // namespace sonark
