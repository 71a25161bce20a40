/*
 * Takes names, paths and addresses out of free text, and builds the few forms that are kept, such
 * as stack frames of the program's own images. redact() drives the text part: quoted spans go
 * first, over the whole text, then redactLine works word by word on each line, and the joined
 * result is cut to length. The frame functions share one strict check of the image name, and the
 * hash stands apart from both.
 */
#include "diagnostics/Redaction.h"

#include "core/Text.h"

#include <QStringView>

namespace sonark {

namespace {

const QString redactionEllipsis = QString(QChar(0x2026));

// What looksLikeMediaFile trims from a word's ends before it looks at the
// extension: sentence punctuation and closing brackets and quotes.
constexpr QStringView mediaWordTrim = u".,;:!?)]}\"'\u2019\u201D";

// Unicode punctuation (every P category) at both ends.
QString trimPunctuation(const QString& word) {
    // Code points rather than UTF-16 units, so that punctuation outside the Basic Multilingual
    // Plane is tested whole. A word of nothing but punctuation comes back empty.
    QList<uint> points = word.toUcs4();
    qsizetype start = 0, end = points.size();
    while (start < end && QChar::isPunct(char32_t(points[start]))) ++start;
    while (end > start && QChar::isPunct(char32_t(points[end - 1]))) --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + start), end - start);
}

// Only ASCII letters, digits, ".", "_" and "-" may follow the prefix, so no space or slash can
// bring other text along.
bool isOwnImage(const QString& image) {
    if (!image.startsWith(QStringLiteral("Sonark")) || image.size() > 32) return false;
    for (const QChar c : image) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                        u == u'.' || u == u'_' || u == u'-';
        if (!ok) return false;
    }
    return true;
}

// An unsigned 64-bit hexadecimal number of one or more digits; none on any
// other character or an overflow.
std::optional<quint64> readHex(QStringView digits) {
    if (digits.isEmpty()) return std::nullopt;
    quint64 value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int d;
        if (u >= u'0' && u <= u'9') d = u - u'0';
        else if (u >= u'a' && u <= u'f') d = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F') d = u - u'A' + 10;
        else return std::nullopt;
        // Tested before the shift, which would push the top digit out. Sixteen digits "f" still
        // fit, a seventeenth does not; leading zeros do no harm.
        if (value > (~quint64(0) >> 4)) return std::nullopt;
        value = value << 4 | quint64(d);
    }
    return value;
}

}  // namespace

const QSet<QString>& mediaFileExtensions() {
    static const QSet<QString> set{
        "wav", "wave", "aif", "aiff", "aifc", "mp3", "m4a", "aac",  "flac", "alac", "ogg",  "opus", "caf", "mov",
        "mp4", "m4v",  "mkv", "avi",  "mxf",  "mts", "m2ts", "3gp", "webm", "heic", "jpg",  "jpeg", "png",
    };
    return set;
}

// Words with a slash that are not paths. redactLine compares them without outer punctuation, so
// "(I/O)" is kept as well.
const QSet<QString>& keptSlashWords() {
    static const QSet<QString> set{QStringLiteral("Trace/BPT"), QStringLiteral("I/O")};
    return set;
}

const Regex& quotedSpanPattern() {
    // The straight single quote counts only when no letter or digit touches it from outside, so
    // the apostrophe in "don't" opens no span. A quote that is never closed matches nothing.
    static const Regex pattern(u"\u201C[^\u201D]*\u201D"
                               u"|\u2018[^\u2019]*\u2019"
                               u"|\u00AB[^\u00BB]*\u00BB"
                               u"|\"[^\"]*\""
                               u"|(?<![\\p{L}\\p{N}])'[^']*'(?![\\p{L}\\p{N}])");
    return pattern;
}

std::optional<QString> makeOwnFrame(const QString& image, quint64 offset) {
    if (!isOwnImage(image)) return std::nullopt;
    return image + QStringLiteral("+0x") + QString::number(offset, 16);
}

// The first line of exactly two words that passes wins, and it is rebuilt rather than copied:
// "Sonark +0x1A2B" gives "Sonark+0x1a2b".
std::optional<QString> findOwnFrame(const QStringList& frames) {
    for (const QString& line : frames) {
        const QStringList pieces = line.split(u' ', Qt::SkipEmptyParts);
        if (pieces.size() != 2 || !pieces[1].startsWith(QStringLiteral("+0x"))) continue;
        const auto offset = readHex(QStringView(pieces[1]).mid(3));
        if (!offset) continue;
        if (auto frame = makeOwnFrame(pieces[0], *offset)) return frame;
    }
    return std::nullopt;
}

bool looksLikeMediaFile(const QString& word) {
    const QString trimmed = text::trimmedOf(word, mediaWordTrim);
    const qsizetype dot = trimmed.lastIndexOf(u'.');
    if (dot <= 0) return false;
    // Reverse-domain identifiers may end like a media file, as "com.example.mov" does, and are let
    // through.
    if (trimmed.startsWith(QStringLiteral("com.")) || trimmed.startsWith(QStringLiteral("org."))) return false;
    return mediaFileExtensions().contains(trimmed.mid(dot + 1).toLower());
}

// A path may hold spaces and its end cannot be seen, so everything after it is hidden up to the
// next separator: "open /Music/My Song.wav failed | code 5" becomes "open … | code 5".
QString redactLine(const QString& line) {
    QStringList out;
    bool hiding = false;  // inside a path or file name that held spaces
    const auto endsLabel = [](const QString& w) {
        return w == u"|" || w == u"·" || w.endsWith(u':');
    };
    for (const QString& word : splitWords(line)) {
        // Only a separator standing alone ends the hiding; a word with a colon at its end does
        // not, as it may be part of the name.
        if (word == u"|" || word == u"·") {
            out.append(word);
            hiding = false;
            continue;
        }
        if (hiding) continue;
        if ((word.contains(u'/') || word.contains(u'~')) && !keptSlashWords().contains(trimPunctuation(word))) {
            out.append(redactionEllipsis);
            hiding = true;
            continue;
        }
        // In "error: My Great Song.mp3 missing" the words "Great" and "My" are taken back,
        // "error:" stops the walk, and the result is "error: …".
        if (looksLikeMediaFile(word)) {
            // The earlier words of a file name with spaces go too, back to a label.
            while (!out.isEmpty() && !endsLabel(out.last())) out.removeLast();
            out.append(redactionEllipsis);
            hiding = true;
            continue;
        }
        // Dropped without a mark, and the words after it stay.
        if (word.contains(u'@')) continue;
        out.append(word);
    }
    QStringList kept;
    // Neighbouring marks become one, so two quoted names in a row do not show as two.
    for (const QString& w : out)
        if (!(w == redactionEllipsis && !kept.isEmpty() && kept.last() == redactionEllipsis)) kept.append(w);
    return kept.join(u' ');
}

QString redact(const QString& text, int limit) {
    // Done before the split into lines, as a quotation may run over a line end. The spaces around
    // the mark make it a word of its own for redactLine.
    const QString unquoted = quotedSpanPattern().replaceAll(text, QStringLiteral(" \u2026 "));
    QStringList lines;
    for (const QString& line : unquoted.split(u'\n', Qt::SkipEmptyParts)) {
        // Each line starts afresh, so a path in one hides nothing in the next.
        const QString r = redactLine(line);
        if (!r.isEmpty()) lines.append(r);
    }
    const QString joined = lines.join(u' ');
    if (text::characterCount(joined) <= limit) return joined;
    // The mark comes on top of the limit, and a negative limit leaves the mark alone.
    return text::leftCharacters(joined, std::max(limit, 0)) + redactionEllipsis;
}

// The 64-bit FNV-1a hash of the UTF-8 bytes. Leading zeros are not written, so the text can be
// shorter than 16 digits.
QString fnv1aHex(const QString& text) {
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : text.toUtf8()) {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise be widened
        // with ones and change the upper bits of the hash.
        hash ^= quint64(static_cast<unsigned char>(byte));
        hash *= 0x100000001b3ULL;
    }
    return QString::number(hash, 16);
}

}  // namespace sonark
