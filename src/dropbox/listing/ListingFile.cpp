// Folder keys, file names and the listing file's JSON.
#include "dropbox/listing/DropboxListing.h"

#include "core/Text.h"

#include <QCryptographicHash>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace sonark::dropbox::DropboxListing {

namespace {

// Total of decode() calls since the program started. Relaxed order is enough because no other data
// is handed between threads through this number.
std::atomic<std::uint64_t> listingsDecoded{0};

}  // namespace

// --- Writing ---

// A JSON string: quotes, backslashes and control characters escaped, the rest
// as UTF-8.
void writeListingString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    // Runs that need no escape go in whole.
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    // The scan works on bytes, not characters. Every byte of a multi-byte UTF-8 character is 0x80
    // or more, so it can't be mistaken for a quote, a backslash or a control character.
    for (const char* c = run; c < end; ++c) {
        // Without the cast, a char that is signed would turn bytes from 0x80 up negative, and they
        // would pass for control characters below.
        const auto u = static_cast<unsigned char>(*c);
        if (u >= 0x20 && *c != '"' && *c != '\\') continue;
        out.append(run, c - run);
        if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 0xF];
        } else {
            out += '\\';
            out += *c;
        }
        run = c + 1;
    }
    // The tail after the last escape; for a text with no escapes this is the whole of it.
    out.append(run, end - run);
    out += '"';
}

// A date as seconds since 2001, exact to the double; false when not finite.
bool writeListingDate(QByteArray& out, double seconds1970) {
    const double value = seconds1970 - seconds1970To2001;
    // JSON has no form for infinity or NaN. The false travels up through writeListingVideo to
    // encode, which then gives no bytes at all.
    if (!std::isfinite(value)) return false;
    // 17 significant digits are enough for any double to be read back as the same double; fewer
    // could change its last bits.
    out += QByteArray::number(value, 'g', 17);
    return true;
}

// Each object needs its own `first`, true at the start. The comma comes before a member, so
// optional members can be left out without a stray comma. The key is written unescaped and must
// hold nothing that needs an escape.
void writeListingKey(QByteArray& out, const char* key, bool& first) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += key;
    out += "\":";
}

namespace {


// On false, `out` already holds half an object, so the caller must throw the whole buffer away, as
// encode does. Absent optional fields are left out rather than written as null; the reader accepts
// both.
bool writeListingVideo(QByteArray& out, const Video& v) {
    bool first = true;
    out += '{';
    writeListingKey(out, "id", first);
    writeListingString(out, v.id);
    writeListingKey(out, "name", first);
    writeListingString(out, v.name);
    writeListingKey(out, "path", first);
    writeListingString(out, v.path);
    writeListingKey(out, "display", first);
    writeListingString(out, v.display);
    writeListingKey(out, "size", first);
    out += QByteArray::number(v.size);
    if (v.modified) {
        writeListingKey(out, "modified", first);
        if (!writeListingDate(out, *v.modified)) return false;
    }
    if (v.rev) {
        writeListingKey(out, "rev", first);
        writeListingString(out, *v.rev);
    }
    if (v.serverModified) {
        writeListingKey(out, "serverModified", first);
        if (!writeListingDate(out, *v.serverModified)) return false;
    }
    if (v.contentHash) {
        writeListingKey(out, "contentHash", first);
        writeListingString(out, *v.contentHash);
    }
    out += '}';
    return true;
}

// --- Reading ---

// A strict JSON reader made for listing files: it builds the state as it
// reads, since a general JSON document of 300,000 keyed videos takes seconds
// to build. Any bytes end in an answer: every step moves forward or fails,
// and nesting is bounded.
class ListingReader {
public:
    // The reader keeps pointers into `bytes` and no copy, so the array must outlive it unchanged.
    // `end_` is computed from `p_`, which relies on `p_` being declared first.
    explicit ListingReader(const QByteArray& bytes) : p_(bytes.constData()), end_(p_ + bytes.size()) {}

    std::optional<State> state() {
        State s;
        // These record the three members a state can't do without. The assignments inside the
        // returns below note that a member was read and pass its success on to object() in one
        // step.
        bool folder = false, complete = false, videos = false;
        const bool read = object([&](const QString& key) {
            if (key == u"folder") return folder = text(s.folder);
            if (key == u"cursor") return optionalText(s.cursor);
            if (key == u"complete") return complete = flag(s.complete);
            if (key == u"videos") return videos = videoMap(s.videos);
            if (key == u"listedAt") return optionalDate(s.listedAt);
            if (key == u"problem") return optionalText(s.problem);
            if (key == u"markers") return markerList(s.markers);
            // Unknown keys are skipped, not refused, but their values must still be well-formed
            // JSON or the whole file fails.
            return skipValue(0);
        });
        skipSpace();
        // Only white space may follow the closing brace. Empty or truncated input fails in
        // object(), and a missing required member is treated just like broken JSON.
        if (!read || p_ != end_ || !folder || !complete || !videos) return std::nullopt;
        return s;
    }

private:
    // The limit for skipValue, the one place where the input decides how deep the calls go.
    // Without it, a long run of opening brackets could exhaust the stack.
    static constexpr int deepest = 256;

    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    // On false only white space has been passed, so the caller can still try another reading at
    // the same place.
    bool take(char c) {
        skipSpace();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool peekIs(char c) {
        skipSpace();
        return p_ < end_ && *p_ == c;
    }
    bool literal(const char* word) {
        skipSpace();
        const auto n = qsizetype(std::strlen(word));
        // The length is compared first so that memcmp never reads past the end. What follows the
        // word is not looked at: in "truex" the x fails at the caller's next comma or bracket.
        if (end_ - p_ < n || std::memcmp(p_, word, size_t(n)) != 0) return false;
        p_ += n;
        return true;
    }

    // An object: `member` is called with each key and reads its value.
    template <class Member>
    bool object(Member member) {
        if (!take('{')) return false;
        // The empty object is settled here because the loop below insists on a key. For the same
        // reason a comma before the closing brace fails: after it, text() finds no quote.
        if (take('}')) return true;
        do {
            QString key;
            // The order is the grammar: key, colon, value. `member` must consume exactly one
            // value, or the comma or brace expected next won't be found.
            if (!text(key) || !take(':') || !member(key)) return false;
        } while (take(','));
        return take('}');
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool hex4(char16_t& unit) {
        if (end_ - p_ < 4) return false;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(p_[i]);
            if (d < 0) return false;
            value = value * 16 + d;
        }
        p_ += 4;
        unit = char16_t(value);
        return true;
    }

    // Reads a quoted string in one of two ways: without escapes it is converted straight from the
    // input, and at the first backslash the slower loop takes over. `into` is set only on success.
    bool text(QString& into) {
        if (!take('"')) return false;
        const char* start = p_;
        // The common case: no escapes.
        while (p_ < end_ && *p_ != '"' && *p_ != '\\') {
            // Raw control characters are refused, as JSON demands them escaped; writeListingString
            // writes them so.
            if (static_cast<unsigned char>(*p_) < 0x20) return false;
            ++p_;
        }
        if (p_ >= end_) return false;
        if (*p_ == '"') {
            into = QString::fromUtf8(start, p_ - start);
            ++p_;
            return true;
        }
        // The slow path starts with the bytes already passed. `plain` gathers UTF-8 bytes and is
        // converted a run at a time, because converting single bytes would break multi-byte
        // characters; `built` holds the finished text.
        QByteArray plain(start, p_ - start);
        QString built;
        while (p_ < end_ && *p_ != '"') {
            const char c = *p_++;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                plain += c;
                continue;
            }
            if (p_ >= end_) return false;
            const char e = *p_++;
            switch (e) {
            case '"': plain += '"'; break;
            case '\\': plain += '\\'; break;
            case '/': plain += '/'; break;
            case 'b': plain += '\b'; break;
            case 'f': plain += '\f'; break;
            case 'n': plain += '\n'; break;
            case 'r': plain += '\r'; break;
            case 't': plain += '\t'; break;
            case 'u': {
                // A surrogate only as half of a pair: a lone one is no text
                // (and would not survive being written again).
                char16_t unit = 0;
                if (!hex4(unit) || QChar::isLowSurrogate(unit)) return false;
                // The bytes gathered so far come before this escape in the text, so they must be
                // converted and appended first.
                built += QString::fromUtf8(plain);
                plain.clear();
                built += QChar(unit);
                if (QChar::isHighSurrogate(unit)) {
                    char16_t low = 0;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                    p_ += 2;
                    if (!hex4(low) || !QChar::isLowSurrogate(low)) return false;
                    built += QChar(low);
                }
                break;
            }
            default: return false;
            }
        }
        // The loop also ends when the input runs out, and a string without its closing quote is
        // refused.
        if (p_ >= end_) return false;
        ++p_;
        built += QString::fromUtf8(plain);
        into = std::move(built);
        return true;
    }

    // A JSON number; `whole` is set when it is an integer that fits 64 bits.
    bool number(double& value, std::optional<qint64>* whole = nullptr) {
        skipSpace();
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ >= end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return false;
        // A leading zero stands alone. For 01 the number ends after the 0, and the 1 then fails at
        // the caller's next comma or bracket.
        if (*p_ == '0') ++p_;
        else
            while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
        bool integral = true;
        if (p_ < end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ >= end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return false;
            while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return false;
            while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
        }
        // The grammar was walked by hand above because from_chars also takes forms JSON forbids,
        // such as inf or 01. It must stop exactly where that walk did. Unlike strtod, it ignores
        // the locale's decimal sign.
        const auto parsed = std::from_chars(start, p_, value);
        // A number too large for a double is no value we can hold.
        if (parsed.ec != std::errc() || parsed.ptr != p_ || !std::isfinite(value)) return false;
        // The digits are parsed a second time as an integer because a double is exact only up to
        // 2^53: 9007199254740993 would come back as 9007199254740992. If they overflow 64 bits,
        // `whole` stays empty and the call still succeeds.
        if (whole && integral) {
            qint64 n = 0;
            const auto exact = std::from_chars(start, p_, n);
            if (exact.ec == std::errc() && exact.ptr == p_) *whole = n;
        }
        return true;
    }

    bool flag(bool& into) {
        if (literal("true")) into = true;
        else if (literal("false")) into = false;
        else return false;
        return true;
    }
    // When this is false, `p_` still stands at the value, so the caller can go on to read it as
    // text, a number or a list.
    bool isNull() { return peekIs('n') && literal("null"); }
    bool optionalText(std::optional<QString>& into) {
        if (isNull()) {
            into.reset();
            return true;
        }
        QString t;
        if (!text(t)) return false;
        into = std::move(t);
        return true;
    }
    bool optionalDate(std::optional<double>& into) {
        if (isNull()) {
            into.reset();
            return true;
        }
        double d = 0;
        if (!number(d)) return false;
        // Undoes the shift of writeListingDate, so dates in memory count from 1970 and those in
        // the file from 2001.
        into = d + seconds1970To2001;
        return true;
    }
    // A whole number within 64 bits, also when written with a fraction of zero.
    bool integer(qint64& into) {
        double d = 0;
        std::optional<qint64> exact;
        if (!number(d, &exact)) return false;
        if (exact) {
            into = *exact;
            return true;
        }
        // Reached for forms such as 12.0 or 1.2e1, which both give 12, while 12.5 is refused. The
        // range check must come before the cast, since converting a double outside the 64-bit
        // range is undefined; 9.2e18 lies just under 2^63.
        if (!(d >= -9.2e18 && d <= 9.2e18) || std::trunc(d) != d) return false;
        into = qint64(d);
        return true;
    }

    // Succeeds only when all five required members were read. After a failure `v` may be half
    // filled, so videoMap drops it.
    bool video(Video& v) {
        bool id = false, name = false, path = false, display = false, size = false;
        const bool read = object([&](const QString& key) {
            if (key == u"id") return id = text(v.id);
            if (key == u"name") return name = text(v.name);
            if (key == u"path") return path = text(v.path);
            if (key == u"display") return display = text(v.display);
            if (key == u"size") return size = integer(v.size);
            if (key == u"modified") return optionalDate(v.modified);
            if (key == u"rev") return optionalText(v.rev);
            if (key == u"serverModified") return optionalDate(v.serverModified);
            if (key == u"contentHash") return optionalText(v.contentHash);
            return skipValue(1);
        });
        return read && id && name && path && display && size;
    }
    bool videoMap(QHash<QString, Video>& into) {
        into.clear();
        return object([&](const QString& key) {
            Video v;
            if (!video(v)) return false;
            // A repeated key replaces the earlier video, so the last one in the file wins.
            into.insert(key, std::move(v));
            return true;
        });
    }
    // Keeps two cases apart: null or an absent member leaves no set, while [] gives an empty one.
    // encode keeps the same difference.
    bool markerList(std::optional<QSet<QString>>& into) {
        if (isNull()) {
            into.reset();
            return true;
        }
        if (!take('[')) return false;
        QSet<QString> set;
        if (!take(']')) {
            do {
                QString m;
                if (!text(m)) return false;
                set.insert(std::move(m));
            } while (take(','));
            if (!take(']')) return false;
        }
        into = std::move(set);
        return true;
    }

    // Any JSON value, read and dropped (keys this program does not know).
    bool skipValue(int depth) {
        if (depth > deepest) return false;
        skipSpace();
        if (p_ >= end_) return false;
        // The first byte decides the kind of value. Anything unexpected falls to number(), which
        // refuses whatever does not start with a digit or a minus.
        switch (*p_) {
        case '{':
            return object([&](const QString&) { return skipValue(depth + 1); });
        case '[':
            ++p_;
            if (take(']')) return true;
            do {
                if (!skipValue(depth + 1)) return false;
            } while (take(','));
            return take(']');
        case '"': {
            QString ignored;
            return text(ignored);
        }
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: {
            double ignored = 0;
            return number(ignored);
        }
        }
    }

    // The next unread byte. It never passes `end_`, and each read through it is preceded by a
    // check against `end_`.
    const char* p_;
    const char* end_;
};

}  // namespace

NotYet::NotYet() : Failure("This Dropbox folder has not been listed yet.", "notYet") {}

// Composing first makes an é stored as one character and one stored as e plus an accent give the
// same path; lowercasing then removes differences of case.
QString normalizedPath(const QString& path) { return text::lowercased(text::nfc(path)); }

// The root has two spellings, "/" and the empty string, and both become empty, so they share one
// folder key.
QString normalizedFolder(const QString& folder) {
    return folder == u"/" ? QString() : normalizedPath(folder);
}

// The first 8 bytes of the hash make 16 hex digits, so a key is 18 characters long. It holds only
// letters, digits and a hyphen, which fileName leaves as they are.
QString folderKey(const QString& folder) {
    const QByteArray digest =
        QCryptographicHash::hash(normalizedFolder(folder).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("l-") + QString::fromLatin1(digest.left(8).toHex());
}

// Walks whole characters, so a letter stored as a surrogate pair is kept whole and a symbol stored
// as one becomes a single underscore. Slashes and dots are replaced too: a/b.c gives a_b_c.json,
// one plain name within the folder.
QString fileName(const QString& key) {
    QString name;
    name.reserve(key.size() + 5);
    for (qsizetype i = 0; i < key.size();) {
        const char32_t c = key.at(i).isHighSurrogate() && i + 1 < key.size() && key.at(i + 1).isLowSurrogate()
                               ? QChar::surrogateToUcs4(key.at(i), key.at(i + 1))
                               : key.at(i).unicode();
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        const bool keeps = c == u'-' || c == u'_' || QChar::isLetterOrNumber(c);
        if (keeps) name += key.mid(i, width);
        else name += u'_';
        i += width;
    }
    return name + QStringLiteral(".json");
}

// The ending survives fileName unchanged. dropSavedCursors and hasPartial recognise partial
// listings by it, so it must change in all of these places together.
QString partialKey(const QString& key) { return key + QStringLiteral("-partial"); }

// Builds the JSON that decode reads back. One date that isn't finite makes the whole result empty,
// and save then leaves the file on disk as it was.
std::optional<QByteArray> encode(const State& state) {
    QByteArray out;
    out.reserve(128 + state.videos.size() * 256);
    bool first = true;
    out += '{';
    writeListingKey(out, "folder", first);
    writeListingString(out, state.folder);
    if (state.cursor) {
        writeListingKey(out, "cursor", first);
        writeListingString(out, *state.cursor);
    }
    // `folder`, `complete` and `videos` are written even when empty or false, because the reader
    // refuses a file that lacks one of them.
    writeListingKey(out, "complete", first);
    out += state.complete ? "true" : "false";
    writeListingKey(out, "videos", first);
    out += '{';
    bool firstVideo = true;
    // QHash has no fixed order, so equal states can give different bytes; comparing files byte by
    // byte doesn't tell whether the listings differ.
    for (auto it = state.videos.cbegin(); it != state.videos.cend(); ++it) {
        if (!firstVideo) out += ',';
        firstVideo = false;
        // These keys are data, so they go through the escaping writer instead of writeListingKey.
        writeListingString(out, it.key());
        out += ':';
        if (!writeListingVideo(out, it.value())) return std::nullopt;
    }
    out += '}';
    if (state.listedAt) {
        writeListingKey(out, "listedAt", first);
        if (!writeListingDate(out, *state.listedAt)) return std::nullopt;
    }
    if (state.problem) {
        writeListingKey(out, "problem", first);
        writeListingString(out, *state.problem);
    }
    if (state.markers) {
        writeListingKey(out, "markers", first);
        out += '[';
        bool firstMarker = true;
        for (const QString& marker : *state.markers) {
            if (!firstMarker) out += ',';
            firstMarker = false;
            writeListingString(out, marker);
        }
        out += ']';
    }
    out += '}';
    return out;
}

std::optional<State> decode(const QByteArray& bytes) {
    // Counted before the size check, so refused and malformed input counts as well.
    listingsDecoded.fetch_add(1, std::memory_order_relaxed);
    if (bytes.size() > largestFile) return std::nullopt;
    return ListingReader(bytes).state();
}

std::uint64_t decodedFiles() { return listingsDecoded.load(std::memory_order_relaxed); }

}  // namespace sonark::dropbox::DropboxListing
