/*
 * Checks the texts written for video editors: FCPXML, xmeml and EDL. Small builders make the
 * markers and sources; the texts are then compared with golden files, validated against RELAX NG
 * schemas through libxml2, and read back with Qt's XML reader to see that names and comments
 * survive. The EDL is also held against the xmeml sequence of the same group, so both formats must
 * put a marker on the same frame. The builders feed the golden texts, so a changed number there
 * means writing those files again.
 */
#include "exports/MarkerExport.h"
#include "exports/MarkerTestValues.h"

#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/relaxng.h>

namespace sonark {
namespace {

using MarkerExport::FrameRate;
using MarkerExport::Marker;
using MarkerExport::Source;
using namespace markertest;


// The macro must be a quoted string, since it is joined to the "/" at compile time.
QString testData(const QString& name) { return QStringLiteral(SONARK_MARKER_TESTDATA "/") + name; }

// The golden file's bytes; SONARK_WRITE_GOLDEN=1 writes them from the text
// (to be read through by a person before it is committed).
void expectGolden(const QString& name, const QString& text) {
    // Bytes are compared, and neither open below asks for text mode, so line ends count: the CR LF
    // of an EDL must be in the golden file as CR LF.
    const QByteArray bytes = text.toUtf8();
    QFile file(testData(name));
    // With the variable set, even to an empty value, the file is overwritten and nothing is
    // compared, so such a run says nothing about the text.
    if (qEnvironmentVariableIsSet("SONARK_WRITE_GOLDEN")) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return;
    }
    // A failed ASSERT returns from this helper only; the calling test goes on with its other
    // checks.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    EXPECT_EQ(file.readAll(), bytes) << name.toStdString();
}

// The artist is what stands before the first " - " and the track all that follows, so a later " -
// " stays in the track. A name without the separator gives an empty track.
Marker marker(const QString& name, double seconds, double duration) {
    Marker m;
    m.name = name;
    m.artist = name.section(QStringLiteral(" - "), 0, 0);
    m.track = name.section(QStringLiteral(" - "), 1);
    m.version = m.track;
    m.confidence = QStringLiteral("Strong");
    m.seconds = seconds;
    // The range collecting gives.
    if (!(duration > 30)) {
        // A video of 30 s or less is taken whole, and a negative length counts as 0.
        m.rangeStart = 0;
        m.rangeLength = std::max(duration, 0.0);
    } else {
        // Takes 30 s from 5 s ahead of the marker, held inside the video. At 50 s of 100 that is
        // 45 to 75. At 90 s it would be 85 to 115; the end is cut at 100 and the start moves back
        // to 70, so the length stays 30.
        const double s = std::max(seconds - 5, 0.0);
        const double e = std::min(s + 30, duration);
        m.rangeStart = e >= duration ? duration - 30 : s;
        m.rangeLength = (e >= duration ? duration : e) - m.rangeStart;
    }
    return m;
}

// Gives a source with a local path and no markers. The start timecode and drop-frame flag keep
// their defaults until a test sets them.
Source source(const QString& name, FrameRate rate, double duration, qint64 width = 1920, qint64 height = 1080) {
    Source s;
    s.name = name;
    s.path = QStringLiteral("/footage/Gigs/") + name;
    s.place = s.path;
    s.duration = duration;
    s.rate = rate;
    s.width = width;
    s.height = height;
    return s;
}

// Two sources of one 29.97 format, a third at 25 fps, and a video only in
// Dropbox, which the editor files leave out.
QList<Source> fcpxmlSources() {
    Source a = source(u8("Stage A.mov"), r2997, 60);
    // This is 01:00:00;00 in drop frame at 29.97: 30 × 3600 = 108000 numbers less the 108 skipped
    // in an hour.
    a.tcStart = 107892;
    a.dropFrame = true;
    Marker first = marker(u8("Mira - Low Tide"), 12, 60);
    first.notes = FindNotes{u8("great night"), {u8("Crowd")}};
    first.release = u8("CAT-1 Tides");
    Marker again = first;
    again.seconds = 40;
    again.alsoHeard = true;
    a.markers = {first, again};
    Source b = source(u8("Stage B.mov"), r2997, 20);
    Marker late = marker(u8("Ada - Glass"), 25, 20);  // past the end: on the last frame
    late.confidence.clear();                           // no comment: no note attribute
    b.markers = {late};
    Source c = source(u8("Phone.mp4"), r25, 0, 1280, 720);  // unknown length: one frame
    c.markers = {marker(u8("Mira - Low Tide"), 5, 0)};
    Source d = source(u8("Remote.mov"), r25, 100);
    // Undoes the local path source() filled in. The video stays in the list so that the golden
    // text also shows it being left out.
    d.path.clear();
    d.place = u8("Dropbox: /Gigs/Remote.mov");
    d.missing = MarkerExport::missingDropbox();
    d.markers = {marker(u8("Mira - Low Tide"), 5, 100)};
    return {a, b, c, d};
}

TEST(MarkerTexts, FcpxmlGolden) {
    // One golden text covers both awkward lengths: a marker at 25 s in a 20 s video, and one at 5
    // s in a video of length 0.
    expectGolden(u8("three-videos.fcpxml"), MarkerExport::fcpxml(kEvent, fcpxmlSources()));
    // Without a video on this computer: empty lines stand for the lists.
    EXPECT_EQ(MarkerExport::fcpxml(u8("a&b"), {}),
              u8("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n\n<fcpxml version=\"1.11\">\n"
                 "    <resources>\n\n    </resources>\n    <event name=\"a&amp;b\">\n\n    </event>\n</fcpxml>\n"));
}

TEST(MarkerTexts, XmemlGolden) {
    // The marker's range here is the whole video, because 10 s is under the 30 s limit in
    // marker().
    Source s = source(u8("Stage A.mov"), r25, 10);
    s.markers = {marker(u8("Mira - Low Tide"), 4, 10)};
    expectGolden(u8("one-video-25fps.premiere.xml"), MarkerExport::xmeml(kEvent, r25, {s}));
}

TEST(MarkerTexts, EdlGolden) {
    Source s = source(u8("Stage A.mov"), r25, 100);
    s.tcStart = 900000;  // 10:00:00:00
    Marker again = marker(u8("Mira - Low Tide"), 90, 100);
    again.alsoHeard = true;
    s.markers = {marker(u8("Mira - Low Tide"), 50, 100), again};
    // Both names hold a character the format uses itself: a bar opens a field on the marker line,
    // and a line feed would start a new line.
    Source t = source(u8("Stage|B.mov"), r25, 8);
    t.markers = {marker(u8("Ada - Glass\nLive"), 8, 8)};  // on the last frame
    const QString text = MarkerExport::edl(kEvent, r25, {s, t});
    expectGolden(u8("two-videos-25fps.edl"), text);
    // Source times count from the clip's own 10:00:00:00 and record times from 01:00:00:00, so 50
    // s reads 10:00:50:00 on one side and 01:00:50:00 on the other. An event is one frame long.
    EXPECT_TRUE(text.contains(u8("10:00:50:00 10:00:50:01 01:00:50:00 01:00:50:01\r\n")));
    // D runs from the marker to the end of its range: the range is 45 to 75, so 25 s are left
    // after 50, and 25 × 25 = 625 frames.
    EXPECT_TRUE(text.contains(u8(" |C:ResolveColorBlue |M:Mira - Low Tide |D:625\r\n")));
}

// Control characters in a name or tag never reach the editor's reader: each
// becomes a space, and every marker keeps its one line.
TEST(MarkerTexts, EdlLinesHoldNoControlCharacters) {
    // File name, marker names and event name each carry control characters, so the three ways into
    // the text are all tried.
    Source s = source(u8("Stage\x1b[2JA.mov"), r25, 100);
    s.markers = {marker(u8("Mira\x07 - Low\tTide\u0085\x7f"), 50, 100), marker(u8("Ada\x1b]0;x\x07"), 60, 100)};
    const QString text = MarkerExport::edl(u8("Event\x08"), r25, {s});
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Line ends are the only control characters allowed through; the check below covers C0,
        // delete and C1.
        if (u == u'\r' || u == u'\n') continue;
        EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u <= 0x9F)) << int(u);
    }
    // Replacement is one for one, with no collapsing: the bell and the space after it give two
    // spaces, and U+0085 with delete gives two at the end.
    EXPECT_TRUE(text.contains(u8("|M:Mira  - Low Tide  ")));
    EXPECT_EQ(MarkerExport::edlText(u8("a\x1b[31mb\tc|d")), u8("a [31mb c/d"));
}

TEST(MarkerTexts, EdlOfADropFrameGroup) {
    Source a = source(u8("a.mov"), r2997, 100);
    a.dropFrame = true;
    a.markers = {marker(u8("Mira - Low Tide"), 60, 100)};
    // Same rate as a, but not drop frame. The sequence still counts drop frame, while b's own
    // times keep a colon before the frames.
    Source b = source(u8("b.mov"), r2997, 100);
    b.markers = {marker(u8("Mira - Low Tide"), 60, 100)};
    const QStringList lines = MarkerExport::edl(kEvent, r2997, {a, b}).split(u8("\r\n"));
    EXPECT_EQ(lines[1], u8("FCM: DROP FRAME"));
    // Source side: each video's own count; record side: the sequence's.
    EXPECT_TRUE(lines[3].endsWith(u8("00:00:59;28 00:00:59;29 01:00:59;28 01:00:59;29"))) << lines[3].toStdString();
    // Clips lie end to end: a takes 2997 frames, so b's marker at frame 1798 is sequence frame
    // 4795. Two minute marks have skipped four numbers by then, and 4799 reads 02:39;29 past the
    // hour.
    EXPECT_TRUE(lines[7].contains(u8("00:00:59:28 00:00:59:29 01:02:39;"))) << lines[7].toStdString();
}

// MARK: schemas and awkward sources

// libxml2 reports each refusal on stderr; the tests only need the verdict.
void quiet(void*, const char*, ...) {}

// Owns one parsed schema and frees it with the object; copying is deleted because two owners would
// free it twice. Ask loaded() before valid(): a schema that cannot be read or parsed leaves a null
// pointer and throws nothing.
class RelaxNG {
public:
    explicit RelaxNG(const QString& file) {
        // Set before parsing, so messages about the schema itself are silenced too. The handler
        // belongs to libxml2, not to this object, and stays set after it is gone.
        xmlSetGenericErrorFunc(nullptr, quiet);
        const QByteArray path = QFile::encodeName(file);
        xmlRelaxNGParserCtxtPtr parser = xmlRelaxNGNewParserCtxt(path.constData());
        schema_ = xmlRelaxNGParse(parser);
        xmlRelaxNGFreeParserCtxt(parser);
    }
    ~RelaxNG() {
        if (schema_) xmlRelaxNGFree(schema_);
    }
    RelaxNG(const RelaxNG&) = delete;
    RelaxNG& operator=(const RelaxNG&) = delete;

    bool loaded() const { return schema_ != nullptr; }
    bool valid(const QString& text) const {
        const QByteArray bytes = text.toUtf8();
        // NONET keeps the parser off the network. A text that is not well-formed gives no
        // document, so false can mean that or a refusal by the schema.
        xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), "marker.xml", "UTF-8", XML_PARSE_NONET);
        if (!doc) return false;
        xmlRelaxNGValidCtxtPtr context = xmlRelaxNGNewValidCtxt(schema_);
        xmlRelaxNGSetValidErrors(context, quiet, quiet, nullptr);
        const int result = xmlRelaxNGValidateDoc(context, doc);
        xmlRelaxNGFreeValidCtxt(context);
        xmlFreeDoc(doc);
        // Only zero means valid: a positive result is a schema error, a negative one a failure
        // inside libxml2.
        return result == 0;
    }

private:
    xmlRelaxNGPtr schema_ = nullptr;
};

// What a reader gets back of a text the XML writer escaped.
QString asRead(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A pair is one character above U+FFFF, so both halves are kept together and the index
        // steps over the second.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (c == u'\n') {
            if (i == 0 || text[i - 1] != u'\r') out += c;
        } else if (!c.isSurrogate() && c != QChar(0xFFFE) && c != QChar(0xFFFF) && (c >= u' ' || c == u'\t')) {
            // XML 1.0 cannot hold lone surrogates, U+FFFE, U+FFFF or characters such as U+0001, so
            // they are expected to vanish: a, U+0001, b, U+D800, c reads back as abc.
            out += c;
        }
    }
    return out;
}

// The text in what names the case when a check fails. It points at a string literal, so nothing
// has to free it.
struct Awkward {
    const char* what;
    Source source;
};

QList<Awkward> awkwardSources() {
    QList<Awkward> out;
    Source noSize = source(u8("no size.mov"), r25, 40, 0, 0);
    noSize.markers = {marker(u8("Mira - Low Tide"), 10, 40)};
    out.append({"no size", noSize});
    Source audio = source(u8("sound only.m4a"), FrameRate{}, 40, 0, 0);
    audio.hasVideo = false;
    audio.markers = {marker(u8("Mira - Low Tide"), 10, 40)};
    out.append({"audio only", audio});
    Source amp = source(u8("a&b.mov"), r25, 40);
    amp.markers = {marker(u8("Mira & \"Co\" - <Low> Tide"), 10, 40)};
    out.append({"a&b", amp});
    Source notes = source(u8("notes.mov"), r25, 40);
    Marker noted = marker(u8("Mira - Low Tide"), 10, 40);
    noted.notes = FindNotes{u8("first line\nsecond\r\nthird\rfourth\tend"), {u8("Crowd"), u8("Stage")}};
    notes.markers = {noted};
    out.append({"LF and CR in a note", notes});
    Source odd = source(u8("odd\uFFFEname.mov"), r25, 40);
    Marker oddMarker = marker(u8("Mira\uFFFE - Low Tide"), 10, 40);
    oddMarker.notes.note = u8("a\u0001b") + QChar(0xD800) + u8("c");  // a control character and a lone surrogate
    odd.markers = {oddMarker};
    out.append({"U+FFFE in a file name", odd});
    Source many = source(u8("many.mov"), r2997, 3600);
    many.dropFrame = true;
    // The last marker is at 3296.7 s, inside the hour. A step of 3.3 s is about 98.9 frames at
    // 29.97, so rounding to frames is exercised.
    for (int i = 0; i < 1000; ++i) many.markers.append(marker(u8("Mira - Low Tide"), i * 3.3, 3600));
    out.append({"1,000 markers", many});
    return out;
}

// Names and comments as a reader decodes them, element by element.
struct Decoded {
    QStringList names;     // clip names
    QStringList values;    // marker values / names
    QStringList comments;  // marker notes / comments
};

Decoded readFcpxml(const QString& text) {
    Decoded out;
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) continue;
        const auto a = reader.attributes();
        if (reader.name() == u"asset-clip") out.names << a.value(QStringLiteral("name")).toString();
        if (reader.name() == u"marker") {
            out.values << a.value(QStringLiteral("value")).toString();
            // A marker without a note attribute adds an empty string, which keeps comments in step
            // with values.
            out.comments << a.value(QStringLiteral("note")).toString();
        }
    }
    // atEnd() is also true after a parse error, so without this check a broken text would only
    // show as shorter lists.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return out;
}

Decoded readXmeml(const QString& text) {
    Decoded out;
    QXmlStreamReader reader(text);
    // Names of the open elements, outermost first. A name element stands under both clipitem and
    // marker, so the parent decides which list its text joins.
    QStringList path;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            path << reader.name().toString();
            // Only items under video count; one elsewhere in the sequence adds no name. The
            // sound-only source is expected to have its item here as well.
            if (path.endsWith(u8("name")) && path.size() >= 2 && path[path.size() - 2] == u8("clipitem") &&
                path.contains(u8("video")))
                out.names << reader.readElementText(), path.removeLast();
            else if (path.size() >= 2 && path[path.size() - 2] == u8("marker") && reader.name() == u"name")
                out.values << reader.readElementText(), path.removeLast();
            else if (path.size() >= 2 && path[path.size() - 2] == u8("marker") && reader.name() == u"comment")
                out.comments << reader.readElementText(), path.removeLast();
        } else if (reader.isEndElement()) {
            // Elements taken with readElementText do not get here, because that call has consumed
            // their end tag. Each such branch therefore drops its own path entry; without that,
            // later parent checks would look at the wrong element.
            path.removeLast();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return out;
}

TEST(MarkerTexts, SchemasAcceptTheGoldenFiles) {
    const RelaxNG fcp(testData(u8("fcpxml-markers.rng")));
    const RelaxNG premiere(testData(u8("xmeml-markers.rng")));
    ASSERT_TRUE(fcp.loaded());
    ASSERT_TRUE(premiere.loaded());
    EXPECT_TRUE(fcp.valid(MarkerExport::fcpxml(kEvent, fcpxmlSources())));
    EXPECT_TRUE(fcp.valid(MarkerExport::fcpxml(kEvent, {})));
    // An xmeml text has one rate, so the sources are split first; a pair holds a rate and the
    // sources that go with it.
    const auto groups = MarkerExport::byRate(fcpxmlSources());
    for (const auto& group : groups) EXPECT_TRUE(premiere.valid(MarkerExport::xmeml(kEvent, group.first, group.second)));
    // The schemas hold the files to the subset: a time that is no frame
    // count fails, and so does a marker without its start.
    EXPECT_FALSE(fcp.valid(MarkerExport::fcpxml(kEvent, fcpxmlSources()).replace(u8("start=\"0s\""), u8("start=\"0\""))));
    // Takes away the out of the point markers, which is -1. If there were nothing to replace, the
    // text would stay valid and the check would fail, so neither refusal can pass by accident.
    EXPECT_FALSE(premiere.valid(MarkerExport::xmeml(kEvent, groups[0].first, groups[0].second)
                                    .replace(u8("<out>-1</out>"), QString())));
}

TEST(MarkerTexts, AwkwardSourcesReadBackWhole) {
    const RelaxNG fcp(testData(u8("fcpxml-markers.rng")));
    const RelaxNG premiere(testData(u8("xmeml-markers.rng")));
    ASSERT_TRUE(fcp.loaded() && premiere.loaded());
    for (const Awkward& c : awkwardSources()) {
        SCOPED_TRACE(c.what);
        const Source& s = c.source;
        const QString event = u8("Sonark - ") + s.name;
        QStringList values;
        QStringList comments;
        // The expected texts go through asRead because characters XML cannot hold do not come
        // back.
        for (const Marker& m : s.markers) values << asRead(m.name), comments << asRead(m.comment());

        const QString fcpText = MarkerExport::fcpxml(event, {s});
        EXPECT_TRUE(fcp.valid(fcpText));
        const Decoded fromFcp = readFcpxml(fcpText);
        // FCPXML clips are named without the extension, cut at the last dot, so "a&b.mov" gives
        // "a&b". The xmeml check below expects the full file name.
        const QString stem = s.name.left(s.name.lastIndexOf(u'.'));
        EXPECT_EQ(fromFcp.names, QStringList{asRead(stem)});
        EXPECT_EQ(fromFcp.values, values);
        EXPECT_EQ(fromFcp.comments, comments);

        const QString xmemlText = MarkerExport::xmeml(event, s.rate, {s});
        EXPECT_TRUE(premiere.valid(xmemlText));
        const Decoded fromXmeml = readXmeml(xmemlText);
        EXPECT_EQ(fromXmeml.names, QStringList{asRead(s.name)});
        QStringList pairs;
        QStringList pairComments;
        for (qsizetype i = 0; i < values.size(); ++i) {
            // xmeml has two markers for each one given, a point and its range, with the same
            // comment. The suffix can be fixed because these videos are all longer than 30 s: a
            // marker at 10 s of 40 has the range 5 to 35.
            pairs << values[i] << values[i] + u8(" (30 s)");
            pairComments << comments[i] << comments[i];
        }
        EXPECT_EQ(fromXmeml.values, pairs);
        EXPECT_EQ(fromXmeml.comments, pairComments);
    }
}

// "HH:MM:SS:FF" at a whole-frame rate.
qint64 framesOf(const QString& tc, qint64 timebase) {
    // Accepts a semicolon but allows for no skipped numbers, so it suits non-drop times only.
    // 01:00:50:00 at 25 gives 3650 × 25 = 91250.
    const QStringList p = tc.split(QRegularExpression(u8("[:;]")));
    return ((p[0].toLongLong() * 60 + p[1].toLongLong()) * 60 + p[2].toLongLong()) * timebase + p[3].toLongLong();
}

TEST(MarkerTexts, EdlEventsLineUpWithTheSequence) {
    QList<Source> group;
    for (const Awkward& c : awkwardSources())
        if (c.source.rate == r25) group << c.source;
    // The awkward source with 1,000 markers is at 29.97 and drops out above, so a 25 fps one is
    // made here to reach four-digit event numbers.
    Source many = source(u8("many.mov"), r25, 3600);
    for (int i = 0; i < 1000; ++i) many.markers.append(marker(u8("Mira|Low\u2028Tide"), i * 3.3, 3600));
    group << many;

    const QString text = MarkerExport::edl(kEvent, r25, group);
    ASSERT_TRUE(text.endsWith(u8("\r\n")));
    QStringList lines = text.split(u8("\r\n"));
    // The text ends in CR LF, so the split leaves an empty piece that is no line.
    lines.removeLast();
    // Three header lines, then four for each marker: the event, the clip name, the marker fields
    // and a blank line.
    ASSERT_EQ(lines.size(), 3 + 4 * MarkerExport::markerCount(group));
    for (const QString& line : lines) EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r'));

    // Clip starts and marker ins of the sequence, in event order.
    const QString sequence = MarkerExport::xmeml(kEvent, r25, group);
    QList<qint64> expected;
    QXmlStreamReader reader(sequence);
    qint64 clipStart = 0;
    QStringList path;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement()) path.removeLast();
        if (!reader.isStartElement()) continue;
        path << reader.name().toString();
        if (!path.contains(u8("video"))) continue;
        if (reader.name() == u"start" && path[path.size() - 2] == u8("clipitem")) {
            // Kept until the next clip, so this loop relies on a clip's start coming before its
            // markers.
            clipStart = reader.readElementText().toLongLong();
            path.removeLast();
        } else if (reader.name() == u"in" && path[path.size() - 2] == u8("marker")) {
            const qint64 in = reader.readElementText().toLongLong();
            path.removeLast();
            // out must follow in directly. It never goes on the path and readElementText takes its
            // end tag, so nothing has to come off.
            reader.readNextStartElement();  // out
            const QString out = reader.readElementText();
            // -1 marks the point marker. The range marker has a real out and no event of its own
            // in the EDL, so it is skipped.
            if (out == u8("-1")) expected << clipStart + in;
        }
    }
    ASSERT_EQ(expected.size(), MarkerExport::markerCount(group));

    // Record times begin at 01:00:00:00, which is frame 90000 at 25 fps, while the sequence counts
    // from 0.
    const qint64 hour = MarkerExport::hourStart(r25, false);
    // Captures the event number, source in and out, then record in and out. The number has at
    // least three digits, so 001 and 1000 both match.
    const QRegularExpression first(u8("^(\\d{3,})  AX       V     C        (\\S+) (\\S+) (\\S+) (\\S+)$"));
    for (qsizetype e = 0; e < expected.size(); ++e) {
        const qsizetype at = 3 + 4 * e;
        const auto match = first.match(lines[at]);
        ASSERT_TRUE(match.hasMatch()) << lines[at].toStdString();
        EXPECT_EQ(match.captured(1).toLongLong(), e + 1);
        EXPECT_EQ(framesOf(match.captured(4), 25) - hour, expected[e]) << e;
        EXPECT_TRUE(lines[at + 1].startsWith(u8("* FROM CLIP NAME: ")));
        EXPECT_TRUE(lines[at + 2].startsWith(u8(" |C:ResolveColor")));
        EXPECT_EQ(lines[at + 3], QString());
    }
    // Index 999 is event 1000: the number grows to four digits and the columns after it shift.
    const qsizetype thousandth = 3 + 4 * 999;
    EXPECT_TRUE(lines[thousandth].startsWith(u8("1000  AX       V     C        "))) << lines[thousandth].toStdString();
    // The last line is blank, so the marker fields stand just before it. The bar has become a
    // slash, and the line separator U+2028 a space.
    EXPECT_TRUE(lines[lines.size() - 2].contains(u8("|M:Mira/Low Tide |D:")));
}

}  // namespace
}  // namespace sonark
