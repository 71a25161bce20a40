/*
 * Takes a multi-part answer apart and cuts the requested bytes out of it. The boundary from the
 * Content-Type gives the delimiter with which the body is walked part by part, each part's
 * Content-Range fixing how many bytes belong to it. The resulting parts are then matched against
 * the requested ranges, which need not correspond one to one. Damaged or unsuitable input ends in
 * a thrown failure, except in the Content-Type, where it just means no boundary.
 */
#include "platform/ranges/Multipart.h"

#include "core/RemoteAudioFailure.h"
#include "platform/ranges/ContentRange.h"

#include <QList>

namespace sonark::Multipart {

namespace {

using RemoteAudio::Failure;

[[noreturn]] void fail(Failure::Case kind) { throw Failure::of(kind); }

bool isSpace(QChar c) { return c.isSpace(); }

QStringView trimmedSpace(QStringView text) {
    while (!text.isEmpty() && isSpace(text.front())) text = text.mid(1);
    while (!text.isEmpty() && isSpace(text.back())) text.chop(1);
    return text;
}

// Applies a Content-Range header line of a part to `range`; other lines are
// ignored, and so is a value that does not read.
void readPartHeader(QStringView line, std::optional<ContentRange>& range) {
    const qsizetype colon = line.indexOf(u':');
    // Split at the first ":", empty pieces dropped: both sides must be there.
    if (colon <= 0 || colon == line.size() - 1) return;
    if (trimmedSpace(line.left(colon)).compare(QStringView(u"content-range"), Qt::CaseInsensitive) != 0) return;
    // When a part has several readable Content-Range lines the last one counts; an unreadable one
    // leaves the earlier value in place.
    if (auto read = parseContentRange(line.mid(colon + 1))) range = read;
}

}  // namespace

std::optional<QString> boundary(QStringView contentType) {
    if (!contentType.startsWith(QStringView(u"multipart/byteranges"), Qt::CaseInsensitive)) return std::nullopt;
    const auto pieces = contentType.split(u';', Qt::SkipEmptyParts);
    // Piece 0 is the media type itself. From `multipart/byteranges; boundary="abc"` the second
    // piece gives abc, its spaces and quotes removed.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QStringView piece = pieces[i];
        const qsizetype equals = piece.indexOf(u'=');
        if (equals <= 0 || equals == piece.size() - 1) continue;  // not two pieces
        if (trimmedSpace(piece.left(equals)).compare(QStringView(u"boundary"), Qt::CaseInsensitive) != 0) continue;
        QStringView value = trimmedSpace(piece.mid(equals + 1));
        while (!value.isEmpty() && value.front() == u'"') value = value.mid(1);
        while (!value.isEmpty() && value.back() == u'"') value.chop(1);
        if (value.isEmpty()) return std::nullopt;
        return value.toString();
    }
    return std::nullopt;
}

std::vector<Part> parse(const QByteArray& body, const QString& boundary) {
    const QByteArray delimiter = "--" + boundary.toUtf8();
    const qsizetype size = body.size();
    std::vector<Part> parts;
    // Anything before the first delimiter is skipped.
    qsizetype at = body.indexOf(delimiter, 0);
    if (at < 0) fail(Failure::Case::truncated);
    for (;;) {
        qsizetype a = at + delimiter.size();
        // A delimiter followed by "--" closes the body, and this is the only way out without a
        // failure: a body that just stops is truncated.
        if (a + 1 < size && body[a] == '-' && body[a + 1] == '-') return parts;
        if (a < size && body[a] == '\r') ++a;
        if (a < size && body[a] == '\n') ++a;
        if (a >= size) fail(Failure::Case::rangeIgnored);

        std::optional<ContentRange> range;
        qsizetype pos = a;
        while (pos < size) {
            const qsizetype feed = body.indexOf('\n', pos);
            if (feed < 0) fail(Failure::Case::truncated);
            qsizetype end = feed;
            if (end > pos && body[end - 1] == '\r') --end;
            const qsizetype length = end - pos;
            pos = feed + 1;
            // The blank line ends the part's head, and `pos` now stands on the first body byte.
            // Both CRLF and bare LF line ends are accepted.
            if (length == 0) break;
            readPartHeader(QString::fromUtf8(body.constData() + (end - length), length), range);
        }
        if (!range) fail(Failure::Case::rangeIgnored);

        // Both ends are in the body, so the subtraction cannot overflow.
        const std::int64_t wanted = range->range.length();
        // Must come before the narrowing to qsizetype and the cut below: the length comes from the
        // answer and may be far larger than the body.
        if (wanted > std::int64_t(size - pos)) fail(Failure::Case::truncated);
        const qsizetype bodyEnd = pos + qsizetype(wanted);
        parts.push_back({range->range, range->total, body.mid(pos, qsizetype(wanted))});

        // The search starts behind the part's bytes, so sound data that happens to contain the
        // delimiter does no harm. At most four bytes may lie between: with `pos` 150 and 100 bytes
        // wanted, the next delimiter must start at 250 to 254.
        const qsizetype next = body.indexOf(delimiter, bodyEnd);
        if (next < 0 || next > bodyEnd + 4) fail(Failure::Case::truncated);
        // Tested after the push, so 10,000 parts pass and one more, with a delimiter after it,
        // throws.
        if (parts.size() > maxParts) throw Failure::corrupt(QStringLiteral("too many parts"));
        at = next;
    }
}

std::vector<QByteArray> slices(const std::vector<RemoteAudio::Range>& requested, const std::vector<Part>& parts,
                               std::int64_t expectedLength, std::int64_t allowance) {
    std::int64_t received = 0;
    for (const Part& part : parts) received += part.body.size();
    std::int64_t asked = 0;
    for (const auto& range : requested) asked += range.length();
    if (received > asked + allowance) fail(Failure::Case::rangeIgnored);
    // An expected length below 1 skips the check, and so does a part that names no total.
    if (expectedLength >= 1)
        for (const Part& part : parts)
            if (part.total && *part.total != expectedLength) fail(Failure::Case::sizeChanged);

    std::vector<QByteArray> cut;
    cut.reserve(requested.size());
    for (const auto& range : requested) {
        const Part* holder = nullptr;
        // The first part that holds the whole range wins. One part may serve several requests, but
        // a range spread over two adjoining parts counts as truncated.
        for (const Part& part : parts)
            if (part.range.lower <= range.lower && part.range.upper >= range.upper) {
                holder = &part;
                break;
            }
        if (!holder || range.length() < 0) fail(Failure::Case::truncated);
        // The offset is relative to the part: bytes 100 to 199 out of a part starting at 40 are
        // cut from position 60.
        cut.push_back(holder->body.mid(qsizetype(range.lower - holder->range.lower), qsizetype(range.length())));
    }
    return cut;
}

}  // namespace sonark::Multipart
