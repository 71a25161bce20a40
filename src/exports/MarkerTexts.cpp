// The texts of the marker export's files: FCPXML 1.11, xmeml version 4, the
// Resolve marker EDL, the markers CSV and the README. Pure text over values.
// A large export makes tens of megabytes of text: the editor files and the
// CSV are written front to back into one buffer each.
#define QT_USE_QSTRINGBUILDER

#include "exports/MarkerExport.h"
#include "exports/MarkerTimecode.h"

#include "exports/CSVReport.h"
#include "exports/ExportNames.h"
#include "foundation/Wording.h"
#include "results/DisplayTexts.h"

#include <QUrl>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <tuple>

namespace sonark::MarkerExport {

namespace {

// Line breaks and every other control character (C0, DEL, C1): an EDL line
// holds one marker, and no control byte reaches the editor's reader.
bool isEdlBlank(char16_t u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029; }

// A text written front to back into one string that grows in large steps,
// with no string of its own for an element, a number, a timecode or an
// escaped value: a large export is tens of megabytes of text, and those
// small strings were most of the work of making it.
class MarkerTextBuffer {
public:
    // The expected size is a guess, not a limit: room() grows the buffer when a text turns out
    // longer.
    explicit MarkerTextBuffer(qsizetype expected) { grow(std::max<qsizetype>(expected, 16)); }

    // Room for `n` more characters at the end of the text so far.
    char16_t* room(qsizetype n) {
        // The pointer is good until the next call that may grow the buffer, and this call does not
        // advance the text. The caller writes at most `n` characters and then moves at_ itself.
        if (end_ - at_ < n) grow(n);
        return at_;
    }

    template <size_t N>
    void put(const char (&ascii)[N]) {
        // N counts the literal's closing zero, hence N - 1. The room is made before anything is
        // written, and at_ takes the position after the last character.
        at_ = putASCII(room(N - 1), ascii);
    }
    void put(QStringView text) {
        // Copied as it stands, with no escaping: text that may hold markup goes through xml(), and
        // EDL text through edl().
        char16_t* p = room(text.size());
        std::copy_n(text.utf16(), text.size(), p);
        at_ = p + text.size();
    }
    void put(char16_t c) {
        *room(1) = c;
        ++at_;
    }
    // An indent: copied from a row of spaces, which is quicker than filling.
    void spaces(int n) {
        static constexpr std::array<char16_t, 64> row = [] {
            std::array<char16_t, 64> all{};
            all.fill(u' ');
            return all;
        }();
        // Indents are cut to the 64 spaces of the row. The deepest one written here is 44, the
        // inside of a rate element placed at 40.
        const qsizetype count = std::clamp<qsizetype>(n, 0, qsizetype(row.size()));
        char16_t* p = room(count);
        std::memcpy(p, row.data(), size_t(count) * sizeof(char16_t));
        at_ = p + count;
    }
    // The temporary that holds the digits lives until put() has returned, so the view into it
    // stays valid. The same goes for the timecode below.
    void number(qint64 n) { put(numberChars(n).view()); }
    void timecode(qint64 frame, FrameRate rate, bool dropFrame) { put(timecodeChars(frame, rate, dropFrame).view()); }
    // The FCPXML time `fcpTime` gives.
    void fcpTime(qint64 frames, FrameRate rate) {
        // Zero is written without a fraction. Otherwise 45 frames at 1001/30000 become
        // "45045/30000s", left unreduced.
        if (frames == 0) {
            put("0s");
            return;
        }
        number(frames * rate.num);
        put(u'/');
        number(rate.den);
        put(u's');
    }
    void xml(QStringView text);
    void edl(QStringView text);
    // ` name="value"` with the value escaped.
    template <size_t N>
    void attribute(const char (&name)[N], QStringView value) {
        put(u' ');
        put(name);
        put("=\"");
        xml(value);
        put(u'"');
    }

    QString take() {
        // Cut to what was written, since the rest of the buffer holds unset characters. The
        // pointers are cleared because the storage leaves with the returned text.
        text_.resize(at_ - base_);
        base_ = at_ = end_ = nullptr;
        return std::move(text_);
    }

    template <size_t N>
    static char16_t* putASCII(char16_t* p, const char (&ascii)[N]) {
        // Stops before the literal's closing zero. Going through uchar keeps a byte above 0x7F
        // from being widened as a negative number.
        for (size_t i = 0; i + 1 < N; ++i) *p++ = char16_t(uchar(ascii[i]));
        return p;
    }

private:
    void grow(qsizetype n) {
        // The offset is taken before the resize, which may move the storage; the three pointers
        // are then rebuilt from the new address.
        const qsizetype used = at_ - base_;
        // Grows by half, or by more if the request needs it, so that many small writes cause few
        // copies. With 990 of 1000 used, a request for 20 gives 1500.
        const qsizetype size = std::max(used + n, text_.size() + text_.size() / 2);
        // Not filled: every character is written before the text is taken.
        text_.resize(size);
        base_ = reinterpret_cast<char16_t*>(text_.data());
        at_ = base_ + used;
        end_ = base_ + size;
    }

    QString text_;
    char16_t* base_ = nullptr;
    char16_t* at_ = nullptr;
    char16_t* end_ = nullptr;
};

void MarkerTextBuffer::xml(QStringView text) {
    const qsizetype n = text.size();
    const char16_t* in = text.utf16();
    // The worst case is reserved once, so the loop writes through `p` without checking for space.
    // Any new replacement longer than six characters must raise this factor.
    char16_t* p = room(6 * n);  // "&quot;" is the longest a character becomes
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = in[i];
        // A proper surrogate pair is copied whole and the index steps past its second half. A
        // surrogate that reaches the next test is therefore a lone one.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
            *p++ = u;
            *p++ = in[++i];
            continue;
        }
        if (QChar::isSurrogate(u) || u == 0xFFFE || u == 0xFFFF) continue;  // XML 1.0 has no such character
        switch (u) {
        case u'&': p = putASCII(p, "&amp;"); break;
        case u'<': p = putASCII(p, "&lt;"); break;
        case u'>': p = putASCII(p, "&gt;"); break;
        case u'"': p = putASCII(p, "&quot;"); break;
        case u'\n':
            // A carriage return and line feed pair is one character, dropped whole.
            if (i == 0 || in[i - 1] != u'\r') p = putASCII(p, "&#10;");
            break;
        case u'\t': p = putASCII(p, "&#9;"); break;
        default:
            // The remaining control characters below U+0020, a carriage return among them, are
            // dropped without a replacement.
            if (u >= 0x20) *p++ = u;
        }
    }
    at_ = p;
}

void MarkerTextBuffer::edl(QStringView text) {
    // Each character becomes exactly one other, so the length of the input is enough room. The bar
    // is replaced because it opens the colour, name and length fields of a marker line.
    char16_t* p = room(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'|') *p++ = u'/';
        else if (isEdlBlank(u)) *p++ = u' ';
        else *p++ = u;
    }
    at_ = p;
}

// Where one marker falls in whole frames of its video.
struct MarkerFrames {
    // From 0 to the video's last frame, counted from the start of the file without its start
    // timecode.
    qint64 point = 0;
    qint64 rangeIn = 0;
    // The frame after the range: greater than rangeIn and no greater than the video's length.
    qint64 rangeOut = 0;
    qint64 rangeLength = 0;  // FCPXML's keyword length
};

// Clamps a marker to its video so that no editor file points past the end. In a 10 second video at
// 25 fps (250 frames) a marker at 12 seconds asks for frame 300 and gets 249, the last one.
MarkerFrames framesOf(const Source& source, const Marker& marker) {
    const FrameRate rate = source.rate;
    const qint64 durFrames = rate.frames(source.duration);
    const qint64 last = std::max<qint64>(durFrames - 1, 0);
    // A length that rounds to no frames still counts as one, which leaves frame 0 to stand on and
    // room for a range of one frame.
    const qint64 whole = std::max<qint64>(durFrames, 1);
    MarkerFrames f;
    f.point = std::min(last, rate.frames(marker.seconds));
    f.rangeIn = std::min(last, rate.frames(marker.rangeStart));
    const qint64 length = rate.frames(marker.rangeLength);
    // The range ends with the video at the latest and holds at least one frame. With rangeIn 240,
    // a length of 20 and 250 frames in all, rangeOut is 250 and rangeLength 10.
    f.rangeOut = std::min(f.rangeIn + std::max<qint64>(length, 1), whole);
    f.rangeLength = std::max<qint64>(std::min(whole - f.rangeIn, length), 1);
    return f;
}

// A clip's length on a timeline: at least one frame.
qint64 clipLength(const Source& source) { return std::max<qint64>(source.rate.frames(source.duration), 1); }

// The group's timeline counts drop frame as its first video does.
bool sequenceDrop(FrameRate rate, const QList<Source>& sources) {
    // xmeml() and edl() both ask here, so for the same list the sequence and its marker list agree
    // on how the timeline counts. An empty list counts as non-drop.
    return !sources.isEmpty() && rate.countsDrop(sources.first().dropFrame);
}

QStringView withoutExtension(QStringView name) {
    // Only the last extension goes: "a.b.mov" becomes "a.b". A name whose only dot comes first,
    // such as ".mov", stays whole. The result is a view into `name` and must not outlive it.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// Rough sizes of the texts, so that most exports are written without the
// buffer growing; a longer text only grows it.
qsizetype markerTextSize(const QList<Source>& sources, qsizetype perSource, qsizetype perMarker) {
    qsizetype size = 1024;
    for (const Source& source : sources) {
        size += perSource + 3 * (source.name.size() + source.path.size());
        for (const Marker& marker : source.markers) size += perMarker + 2 * marker.name.size();
    }
    return size;
}

// Ends without a line feed, so callers add their own. The timebase is a whole number and the ntsc
// flag tells the 1001-based rates apart: 29.97 fps gives 30 and TRUE, 30 fps gives 30 and FALSE.
void putRate(MarkerTextBuffer& out, FrameRate rate, int indent) {
    out.spaces(indent);
    out.put("<rate>\n");
    out.spaces(indent + 4);
    out.put("<timebase>");
    out.number(rate.timebase());
    out.put("</timebase>\n");
    out.spaces(indent + 4);
    if (rate.num == 1001)
        out.put("<ntsc>TRUE</ntsc>\n");
    else
        out.put("<ntsc>FALSE</ntsc>\n");
    out.spaces(indent);
    out.put("</rate>");
}

// Gives the same frame twice, as a timecode text and as a plain number, and ends without a line
// feed as putRate() does.
void putTimecodeElement(MarkerTextBuffer& out, qint64 frame, FrameRate rate, bool dropFrame, int indent) {
    out.spaces(indent);
    out.put("<timecode>\n");
    putRate(out, rate, indent + 4);
    out.put(u'\n');
    out.spaces(indent + 4);
    out.put("<string>");
    out.timecode(frame, rate, dropFrame);
    out.put("</string>\n");
    out.spaces(indent + 4);
    out.put("<frame>");
    out.number(frame);
    out.put("</frame>\n");
    out.spaces(indent + 4);
    // The flag alone does not decide: a video flagged drop frame at 25 fps is still written as
    // NDF.
    if (rate.countsDrop(dropFrame))
        out.put("<displayformat>DF</displayformat>\n");
    else
        out.put("<displayformat>NDF</displayformat>\n");
    out.spaces(indent);
    out.put("</timecode>");
}

// One line of an element holding text: indent, <tag>value</tag>, line feed;
// the value XML-escaped when it may hold anything.
template <size_t N>
void putElement(MarkerTextBuffer& out, int indent, const char (&tag)[N], QStringView value, bool escape = false) {
    // The tag is written as it stands, so it must be a plain element name. The value is raw too
    // unless `escape` is set, which suits digits and fixed words.
    out.spaces(indent);
    out.put(u'<');
    out.put(tag);
    out.put(u'>');
    if (escape)
        out.xml(value);
    else
        out.put(value);
    out.put("</");
    out.put(tag);
    out.put(">\n");
}

template <size_t N>
void putNumberElement(MarkerTextBuffer& out, int indent, const char (&tag)[N], qint64 value) {
    putElement(out, indent, tag, numberChars(value).view());
}

template <size_t N>
void putEscapedElement(MarkerTextBuffer& out, int indent, const char (&tag)[N], QStringView value) {
    putElement(out, indent, tag, value, true);
}

QString pathURL(const Source& source) {
    QString url = fileURL(source.path);
    if (url.startsWith(QStringLiteral("file:///"))) url.replace(0, 8, QStringLiteral("file://localhost/"));
    return url;
}

}  // namespace

QString xmlEscaped(const QString& text) {
    // Starts at the length of the text; xml() asks for its worst case itself, and take() cuts the
    // result to size.
    MarkerTextBuffer out(text.size());
    out.xml(text);
    return out.take();
}

// The encoded URL is plain ASCII, so reading it as Latin-1 loses nothing.
QString fileURL(const QString& path) { return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()); }

// The same replacements as MarkerTextBuffer::edl, for a text of its own; a change to one belongs
// in the other.
QString edlText(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == u'|') c = u'/';
        else if (isEdlBlank(u)) c = u' ';
    }
    return out;
}

// Goes over the sources twice: the first pass writes formats and assets and records their ids, the
// second writes the clips that refer to them. Sources not on this computer are skipped in both, so
// the whole list may be passed.
QString fcpxml(const QString& event, const QList<Source>& sources) {
    MarkerTextBuffer out(markerTextSize(sources, 900, 300));
    out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n\n<fcpxml version=\"1.11\">\n");
    out.spaces(4);
    out.put("<resources>\n");

    // The resources first, each format once, then the clips that refer to them.
    struct Ids {
        qint64 format = 0;
        qint64 asset = 0;
    };
    // Parallel to `sources`. A skipped source keeps zeros here, and these are not written.
    QList<Ids> ids(sources.size());
    // Formats are shared by rate and picture size, and their ids come from the same counter as the
    // assets', so no id occurs twice. Two videos of one format get r1 for the format and r2 and r3
    // for the assets; a third of another size then gets r4 and r5.
    std::map<std::tuple<qint64, qint64, qint64, qint64>, qint64> formats;
    qint64 counter = 1;
    bool any = false;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const Source& source = sources[i];
        if (!source.onThisComputer()) continue;
        any = true;
        const FrameRate rate = source.rate;
        const auto key = std::make_tuple(rate.num, rate.den, source.width, source.height);
        auto format = formats.find(key);
        if (format == formats.end()) {
            format = formats.emplace(key, counter++).first;
            out.spaces(8);
            out.put("<format id=\"r");
            out.number(format->second);
            out.put("\" frameDuration=\"");
            out.number(rate.num);
            out.put(u'/');
            out.number(rate.den);
            out.put("s\"");
            // Without a known picture size the format carries just its frame duration.
            if (source.width > 0 && source.height > 0) {
                out.put(" width=\"");
                out.number(source.width);
                out.put("\" height=\"");
                out.number(source.height);
                out.put(u'"');
            }
            out.put("/>\n");
        }
        // Must follow the format lookup, which may have used the counter's previous number.
        ids[i] = Ids{format->second, counter++};
        const qint64 durFrames = rate.frames(source.duration);
        out.spaces(8);
        out.put("<asset id=\"r");
        out.number(ids[i].asset);
        out.put(u'"');
        out.attribute("name", withoutExtension(source.name));
        out.put(" start=\"");
        out.fcpTime(source.tcStart, rate);
        out.put("\" duration=\"");
        out.fcpTime(std::max<qint64>(durFrames, 1), rate);
        // The format reference is written for a file without a picture as well.
        out.put(source.hasVideo ? QStringView(u"\" hasVideo=\"1\" format=\"r") : QStringView(u"\" hasVideo=\"0\" format=\"r"));
        out.number(ids[i].format);
        out.put(source.hasAudio ? QStringView(u"\" hasAudio=\"1\">\n") : QStringView(u"\" hasAudio=\"0\">\n"));
        out.spaces(12);
        out.put("<media-rep kind=\"original-media\"");
        // The URL is percent-encoded first and XML-escaped after, because an "&" may stand
        // unencoded in a URL.
        out.attribute("src", fileURL(source.path));
        out.put("/>\n");
        out.spaces(8);
        out.put("</asset>\n");
    }
    if (!any) out.put(u'\n');
    out.spaces(4);
    out.put("</resources>\n");
    out.spaces(4);
    out.put("<event");
    out.attribute("name", event);
    out.put(">\n");

    for (qsizetype i = 0; i < sources.size(); ++i) {
        const Source& source = sources[i];
        // The same test as in the first pass. If the two differed, a clip could refer to asset r0,
        // which does not exist.
        if (!source.onThisComputer()) continue;
        const FrameRate rate = source.rate;
        const qint64 durFrames = rate.frames(source.duration);
        out.spaces(8);
        out.put("<asset-clip ref=\"r");
        out.number(ids[i].asset);
        out.put(u'"');
        out.attribute("name", withoutExtension(source.name));
        out.put(" start=\"");
        // Start and duration repeat those of the asset, so the clip covers the whole file.
        out.fcpTime(source.tcStart, rate);
        out.put("\" duration=\"");
        out.fcpTime(std::max<qint64>(durFrames, 1), rate);
        out.put("\" format=\"r");
        out.number(ids[i].format);
        out.put(source.dropFrame ? QStringView(u"\" tcFormat=\"DF\">\n") : QStringView(u"\" tcFormat=\"NDF\">\n"));
        for (const Marker& marker : source.markers) {
            const MarkerFrames f = framesOf(source, marker);
            out.spaces(12);
            out.put("<keyword start=\"");
            // Positions inside the clip are in the video's own timecode, so its start is added. At
            // 25 fps with a start of 01:00:00:00 (frame 90000), frame 250 of the file is written
            // as "9025000/2500s".
            out.fcpTime(f.rangeIn + source.tcStart, rate);
            out.put("\" duration=\"");
            out.fcpTime(f.rangeLength, rate);
            out.put(u'"');
            out.attribute("value", marker.name);
            out.put("/>\n");
            out.spaces(12);
            out.put("<marker start=\"");
            out.fcpTime(f.point + source.tcStart, rate);
            // One frame duration: the marker is a point, while the keyword above spans the range.
            out.put("\" duration=\"");
            out.number(rate.num);
            out.put(u'/');
            out.number(rate.den);
            out.put("s\"");
            out.attribute("value", marker.name);
            const QString comment = marker.comment();
            if (!comment.isEmpty()) out.attribute("note", comment);
            out.put("/>\n");
        }
        out.spaces(8);
        out.put("</asset-clip>\n");
    }
    if (!any) out.put(u'\n');
    out.spaces(4);
    out.put("</event>\n</fcpxml>\n");
    return out.take();
}

namespace {

// The opening a video's clip item has on both tracks: its id (the sound's
// with "-a"), name, length and place in the sequence, up to its file's id.
// The sound's rate stands four spaces deeper, as it always has.
void putClipItemHead(MarkerTextBuffer& out, const Source& source, qsizetype n, qint64 at, qint64 length,
                     FrameRate rate, bool sound) {
    out.spaces(16);
    out.put("<clipitem id=\"clipitem-");
    out.number(n);
    if (sound)
        out.put("-a\">\n");
    else
        out.put("\">\n");
    putEscapedElement(out, 20, "name", source.name);
    putElement(out, 20, "enabled", u"TRUE");
    putNumberElement(out, 20, "duration", length);
    putRate(out, rate, sound ? 24 : 20);
    out.put(u'\n');
    // `start` and `end` are places in the sequence, `in` and `out` places in the file. A clip of
    // 100 frames placed at 250 has start 250, end 350, in 0 and out 100.
    putNumberElement(out, 20, "start", at);
    putNumberElement(out, 20, "end", at + length);
    putElement(out, 20, "in", u"0");
    putNumberElement(out, 20, "out", length);
    out.spaces(20);
    // The file element is left open inside its id. The picture clip ends the tag and fills the
    // element, the sound clip closes it at once.
    out.put("<file id=\"file-");
    out.number(n);
}

// A video's clip on the picture track of a sequence, with its markers.
void putPictureClip(MarkerTextBuffer& out, const Source& source, qsizetype n, qint64 at, FrameRate rate) {
    // Measured at the source's own rate but written under `rate`, so the two must be equal, as
    // they are within a group from byRate().
    const qint64 length = clipLength(source);
    putClipItemHead(out, source, n, at, length, rate, false);
    out.put("\">\n");
    putEscapedElement(out, 24, "name", source.name);
    putEscapedElement(out, 24, "pathurl", pathURL(source));
    putRate(out, rate, 24);
    out.put(u'\n');
    putNumberElement(out, 24, "duration", length);
    // This is the file's own start timecode; the sequence has one of its own.
    putTimecodeElement(out, source.tcStart, rate, source.dropFrame, 24);
    out.put(u'\n');
    out.spaces(24);
    out.put("<media>\n");
    if (source.hasVideo) {
        out.spaces(32);
        out.put("<video>\n");
        out.spaces(36);
        out.put("<samplecharacteristics>\n");
        putRate(out, rate, 40);
        out.put(u'\n');
        // A picture of unknown size gets neither width nor height.
        if (source.width >= 1) {
            putNumberElement(out, 40, "width", source.width);
            putNumberElement(out, 40, "height", source.height);
        }
        out.spaces(36);
        out.put("</samplecharacteristics>\n");
        out.spaces(32);
        out.put("</video>\n");
    }
    if (source.hasAudio) {
        out.spaces(32);
        out.put("<audio>\n");
        putElement(out, 36, "channelcount", u"2");
        out.spaces(32);
        out.put("</audio>\n");
    }
    out.spaces(24);
    out.put("</media>\n");
    out.spaces(20);
    out.put("</file>\n");
    // Each find twice: a point where it comes in, and its 30-second range.
    for (const Marker& marker : source.markers) {
        // Marker frames here count from the first frame of the file. The start timecode is not
        // added, unlike in fcpxml() and the source columns of edl().
        const MarkerFrames f = framesOf(source, marker);
        const QString comment = marker.comment();
        out.spaces(20);
        out.put("<marker>\n");
        putEscapedElement(out, 24, "comment", comment);
        putEscapedElement(out, 24, "name", marker.name);
        putNumberElement(out, 24, "in", f.point);
        // The point marker has -1 in place of an end; the range marker after it carries both ends.
        putElement(out, 24, "out", u"-1");
        out.spaces(20);
        out.put("</marker>\n");
        out.spaces(20);
        out.put("<marker>\n");
        putEscapedElement(out, 24, "comment", comment);
        out.spaces(24);
        // Written by hand rather than with putEscapedElement() because the fixed ending follows
        // the escaped name inside the same element.
        out.put("<name>");
        out.xml(marker.name);
        out.put(" (30 s)</name>\n");
        putNumberElement(out, 24, "in", f.rangeIn);
        putNumberElement(out, 24, "out", f.rangeOut);
        out.spaces(20);
        out.put("</marker>\n");
    }
    if (source.markers.isEmpty()) out.put(u'\n');
    out.spaces(16);
    out.put("</clipitem>\n");
}

// The same video's sound on the audio track, pointing at the picture's file.
void putSoundClip(MarkerTextBuffer& out, const Source& source, qsizetype n, qint64 at, FrameRate rate) {
    const qint64 length = clipLength(source);
    putClipItemHead(out, source, n, at, length, rate, true);
    // An empty file element with the id the picture clip has already described. It relies on both
    // clips using the same `n` and on the picture track being written first.
    out.put("\"/>\n");
    out.spaces(20);
    out.put("<sourcetrack>\n");
    putElement(out, 24, "mediatype", u"audio");
    putElement(out, 24, "trackindex", u"1");
    out.spaces(20);
    out.put("</sourcetrack>\n");
    out.spaces(16);
    out.put("</clipitem>\n");
}

}  // namespace

// Lays the videos end to end on one sequence. The sources must all be on this computer and share
// `rate`, as one group from byRate() does, because nothing is filtered here.
QString xmeml(const QString& event, FrameRate rate, const QList<Source>& sources) {
    qint64 total = 0;
    // Summed with the same clipLength() that moves `at` below, so the sequence ends where its last
    // clip does. Lengths of 100, 250 and 80 give starts of 0, 100 and 350 and a total of 430.
    for (const Source& source : sources) total += clipLength(source);
    const bool drop = sequenceDrop(rate, sources);

    MarkerTextBuffer out(markerTextSize(sources, 3000, 600));
    out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"4\">\n");
    out.spaces(4);
    out.put("<sequence id=\"sequence-1\">\n");
    putEscapedElement(out, 8, "name", event);
    putNumberElement(out, 8, "duration", total);
    putRate(out, rate, 8);
    out.put(u'\n');
    // The sequence begins at one hour, the same frame from which edl() counts its record times.
    putTimecodeElement(out, hourStart(rate, drop), rate, drop, 8);
    out.put(u'\n');
    out.spaces(8);
    out.put("<media>\n");
    out.spaces(12);
    out.put("<video>\n");
    out.spaces(16);
    out.put("<track>\n");
    qint64 at = 0;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        putPictureClip(out, sources[i], i + 1, at, rate);
        at += clipLength(sources[i]);
    }
    if (sources.isEmpty()) out.put(u'\n');
    out.spaces(16);
    out.put("</track>\n");
    out.spaces(12);
    out.put("</video>");
    // The audio element is left out altogether when no video of the group has sound.
    const bool sound = std::any_of(sources.cbegin(), sources.cend(), [](const Source& s) { return s.hasAudio; });
    if (sound) {
        out.put(u'\n');
        out.spaces(16);
        out.put("<audio>\n");
        out.spaces(20);
        out.put("<track>\n");
        // The second track starts over from the beginning of the sequence.
        at = 0;
        for (qsizetype i = 0; i < sources.size(); ++i) {
            if (sources[i].hasAudio) putSoundClip(out, sources[i], i + 1, at, rate);
            // A silent video moves the place on too, which keeps later sound under its own
            // picture. With the lengths 100, 250 and 80 and a silent second video, the third
            // video's sound still starts at 350.
            at += clipLength(sources[i]);
        }
        out.spaces(20);
        out.put("</track>\n");
        out.spaces(16);
        out.put("</audio>");
    }
    out.put(u'\n');
    out.spaces(8);
    out.put("</media>\n");
    out.spaces(4);
    out.put("</sequence>\n</xmeml>\n");
    return out.take();
}

// The record times fit the sequence xmeml() makes only when both get the same rate and the same
// sources in the same order.
QString edl(const QString& event, FrameRate rate, const QList<Source>& sources) {
    const bool drop = sequenceDrop(rate, sources);
    MarkerTextBuffer out(markerTextSize(sources, 0, 240));
    out.put("TITLE: ");
    out.edl(event);
    if (drop)
        out.put("\r\nFCM: DROP FRAME\r\n\r\n");
    else
        out.put("\r\nFCM: NON-DROP FRAME\r\n\r\n");
    // `record` is the timeline frame at which the current video begins. At 25 fps the hour is
    // frame 90000, so a marker on frame 30 of a second video that follows 100 frames falls on
    // 90130, shown as 01:00:05:05.
    qint64 record = hourStart(rate, drop);
    qint64 n = 0;
    for (const Source& source : sources) {
        for (const Marker& marker : source.markers) {
            const MarkerFrames f = framesOf(source, marker);
            // `p` is the moment in the video's own timecode and is shown with the video's
            // drop-frame flag; `q` is the same moment on the timeline and is shown with the
            // timeline's.
            const qint64 p = source.tcStart + f.point;
            const qint64 q = record + f.point;
            // The event number takes three digits at least, as "%03lld" writes it.
            ++n;
            // Pads by hand: 7 becomes "007", 42 becomes "042", and 1000 stays as it is.
            if (n < 100) out.put(n < 10 ? QStringView(u"00") : QStringView(u"0"));
            out.number(n);
            out.put("  AX       V     C        ");
            out.timecode(p, rate, source.dropFrame);
            out.put(u' ');
            // The end is the frame after the start, so each event lasts one frame. The marker's
            // real length follows after "|D:".
            out.timecode(p + 1, rate, source.dropFrame);
            out.put(u' ');
            out.timecode(q, rate, drop);
            out.put(u' ');
            out.timecode(q + 1, rate, drop);
            out.put("\r\n* FROM CLIP NAME: ");
            out.edl(source.name);
            // Further moments of a find get a different colour from its main marker.
            if (marker.alsoHeard)
                out.put("\r\n |C:ResolveColorCyan |M:");
            else
                out.put("\r\n |C:ResolveColorBlue |M:");
            out.edl(marker.name);
            out.put(" |D:");
            // Counted from the marker to the end of its range, not over the whole range, which
            // usually opens earlier. At 25 fps a marker at 100 seconds with the range 95 to 125
            // gives 3125 - 2500 = 625 frames.
            out.number(std::max<qint64>(f.rangeOut - f.point, 1));
            out.put("\r\n\r\n");
        }
        // Stands outside the marker loop so that a video without markers still takes up its place
        // on the timeline.
        record += clipLength(source);
    }
    return out.take();
}

// Writes a row for each marker, including those of videos that are not on this computer. A video
// without markers has no row.
QString csv(const QList<Source>& sources) {
    // The order of the 16 headers must match the order in which the rows below write their fields.
    static const QStringList headers{
        QStringLiteral("File"),       QStringLiteral("Path"),       QStringLiteral("Frame rate"),
        QStringLiteral("Comes in at"), QStringLiteral("Marker TC"), QStringLiteral("In"),
        QStringLiteral("Out"),        QStringLiteral("Artist"),     QStringLiteral("Track"),
        QStringLiteral("Version"),    QStringLiteral("Release"),    QStringLiteral("Confidence"),
        QStringLiteral("Heard again"), QStringLiteral("Note"),      QStringLiteral("Tags"),
        QStringLiteral("In the editor files")};
    MarkerTextBuffer out(markerTextSize(sources, 0, 200));
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (i > 0) out.put(u',');
        out.put(CSVReport::escape(headers[i]));
    }
    out.put("\r\n");
    // Adds the comma after its value, so it does not suit the last column, which is written
    // directly.
    const auto field = [&out](const QString& text) {
        out.put(CSVReport::escape(text));
        out.put(u',');
    };
    for (const Source& source : sources) {
        const bool here = source.onThisComputer();
        // What every row of the video repeats, escaped once.
        const QString name = CSVReport::escape(source.name);
        const QString place = CSVReport::escape(source.path.isEmpty() ? source.place : source.path);
        // Left empty for a video that is not here, because its rate may be nothing more than the
        // default.
        const QString rate = here ? CSVReport::escape(source.rate.description()) : QString();
        const QString inEditor = here ? QStringLiteral("Yes") : CSVReport::escape(QStringLiteral("No: ") + source.missing);
        for (const Marker& marker : source.markers) {
            const MarkerFrames f = framesOf(source, marker);
            out.put(name);
            out.put(u',');
            out.put(place);
            out.put(u',');
            out.put(rate);
            out.put(u',');
            // The plain clock time comes from the seconds alone and so is given for missing videos
            // too.
            field(clockTime(marker.seconds));
            // Timecodes are digits and colons: nothing in them is escaped.
            for (const qint64 frame : {f.point, f.rangeIn, f.rangeOut}) {
                // The comma is written whether or not there is a timecode; without it the later
                // columns of a missing video would shift to the left.
                if (here) out.timecode(source.tcStart + frame, source.rate, source.dropFrame);
                out.put(u',');
            }
            field(marker.artist);
            field(marker.track);
            field(marker.version);
            field(marker.release);
            field(marker.confidence);
            out.put(marker.alsoHeard ? QStringView(u"Yes,") : QStringView(u"No,"));
            field(marker.notes.note);
            field(marker.notes.tags.join(QStringLiteral("; ")));
            out.put(inEditor);
            out.put("\r\n");
        }
    }
    return out.take();
}

QString readme(const QString& event, const QList<Source>& sources, double date) {
    // Worked out again from the same event and sources, which gives the names the other files of
    // the run have.
    const Names files = names(event, sources);
    const qint64 here = onThisComputer(sources).size();
    // `here` and `left` add up to all sources. The heading counts all of them, while the closing
    // lines explain those left out.
    const qint64 left = sources.size() - here;
    QStringList lines;
    lines << QStringLiteral("Sonark markers: ") + event + QStringLiteral(". ") +
                 Wording::counted(findCount(sources), QStringLiteral("find")) + QStringLiteral(" in ") +
                 Wording::counted(sources.size(), QStringLiteral("video")) + QStringLiteral(", exported ") +
                 ClipExporter::dayString(date) + u'.';
    lines << QString();
    lines << files.fcpxml +
                 QStringLiteral(": Final Cut Pro. File > Import > XML. Each video is a clip in the event \"") + event +
                 QStringLiteral("\", with a marker where the track comes in and a keyword over its 30 seconds.");
    // One entry per frame rate, and none when no video is here, so this loop and the next then add
    // nothing.
    for (const auto& premiere : files.premiere)
        lines << premiere.second +
                     QStringLiteral(": Premiere Pro (File > Import) or DaVinci Resolve (File > Import > Timeline). A "
                                    "sequence of the videos, each with its markers.");
    for (const auto& list : files.edl)
        lines << list.second +
                     QStringLiteral(": DaVinci Resolve markers. Import the XML first, then on that timeline: Timeline > "
                                    "Import > Timeline Markers from EDL. The timeline must be ") +
                     list.first.description() + QStringLiteral(" fps and start at 01:00:00:00, as the XML's does.");
    lines << files.csv + QStringLiteral(": Numbers or Excel. Every marker with its timecode in its own video.");
    lines << QString();
    lines << QStringLiteral("Times count from the start of each video file (its own timecode, when it has one), never "
                            "from a timeline.");
    if (left > 0)
        lines << (left == 1 ? QStringLiteral("1 video wasn't") : QString(QString::number(left) + QStringLiteral(" videos weren't"))) +
                     QStringLiteral(" on this computer as a file when this was exported: in the CSV only, marked, not "
                                    "in the editor files.");
    // Appears together with the line above when videos were given but none is here; an empty list
    // of sources brings this line alone.
    if (here == 0) lines << QStringLiteral("No video was on this computer as a file: the editor files are empty.");
    return lines.join(u'\n') + u'\n';
}

}  // namespace sonark::MarkerExport
