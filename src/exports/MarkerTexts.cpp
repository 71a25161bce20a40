// The texts of the marker export's files: FCPXML 1.11, xmeml version 4, the
// Resolve marker EDL, the markers CSV and the README. Pure text over values.
// Long chains of + are built in one allocation each: a large export makes
// tens of megabytes of text.
#define QT_USE_QSTRINGBUILDER

#include "exports/MarkerExport.h"

#include "exports/CSVReport.h"
#include "exports/ExportNames.h"
#include "foundation/Wording.h"
#include "results/DisplayTexts.h"

#include <QUrl>

#include <algorithm>
#include <array>

namespace sonark::MarkerExport {

namespace {

// Indents, made once: the texts of a large export repeat them millions of times.
const QString& spaces(int n) {
    static const std::array<QString, 48> made = [] {
        std::array<QString, 48> all;
        for (int i = 0; i < 48; ++i) all[size_t(i)] = QString(i, u' ');
        return all;
    }();
    return made[size_t(std::clamp(n, 0, 47))];
}

// Where one marker falls in whole frames of its video.
struct MarkerFrames {
    qint64 point = 0;
    qint64 rangeIn = 0;
    qint64 rangeOut = 0;
    qint64 rangeLength = 0;  // FCPXML's keyword length
};

MarkerFrames framesOf(const Source& source, const Marker& marker) {
    const FrameRate rate = source.rate;
    const qint64 durFrames = rate.frames(source.duration);
    const qint64 last = std::max<qint64>(durFrames - 1, 0);
    const qint64 whole = std::max<qint64>(durFrames, 1);
    MarkerFrames f;
    f.point = std::min(last, rate.frames(marker.seconds));
    f.rangeIn = std::min(last, rate.frames(marker.rangeStart));
    const qint64 length = rate.frames(marker.rangeLength);
    f.rangeOut = std::min(f.rangeIn + std::max<qint64>(length, 1), whole);
    f.rangeLength = std::max<qint64>(std::min(whole - f.rangeIn, length), 1);
    return f;
}

// A clip's length on a timeline: at least one frame.
qint64 clipLength(const Source& source) { return std::max<qint64>(source.rate.frames(source.duration), 1); }

// The group's timeline counts drop frame as its first video does.
bool sequenceDrop(FrameRate rate, const QList<Source>& sources) {
    return !sources.isEmpty() && rate.countsDrop(sources.first().dropFrame);
}

QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString attribute(const char* name, const QString& value) {
    return u' ' + QLatin1String(name) + QStringLiteral("=\"") + xmlEscaped(value) + u'"';
}

QString rateElement(FrameRate rate, int indent) {
    return spaces(indent) + QStringLiteral("<rate>\n") + spaces(indent + 4) + QStringLiteral("<timebase>") +
           QString::number(rate.timebase()) + QStringLiteral("</timebase>\n") + spaces(indent + 4) +
           QStringLiteral("<ntsc>") + (rate.num == 1001 ? QStringLiteral("TRUE") : QStringLiteral("FALSE")) +
           QStringLiteral("</ntsc>\n") + spaces(indent) + QStringLiteral("</rate>");
}

QString timecodeElement(qint64 frame, FrameRate rate, bool dropFrame, int indent) {
    const bool drop = rate.countsDrop(dropFrame);
    return spaces(indent) + QStringLiteral("<timecode>\n") + rateElement(rate, indent + 4) + u'\n' + spaces(indent + 4) +
           QStringLiteral("<string>") + timecode(frame, rate, dropFrame) + QStringLiteral("</string>\n") +
           spaces(indent + 4) + QStringLiteral("<frame>") + QString::number(frame) + QStringLiteral("</frame>\n") +
           spaces(indent + 4) + QStringLiteral("<displayformat>") + (drop ? QStringLiteral("DF") : QStringLiteral("NDF")) +
           QStringLiteral("</displayformat>\n") + spaces(indent) + QStringLiteral("</timecode>");
}

// One line of an element holding text: indent, <tag>value</tag>, line feed.
QString element(int indent, const char* tag, const QString& value) {
    const QLatin1String name(tag);
    return spaces(indent) + u'<' + name + u'>' + value + QStringLiteral("</") + name + QStringLiteral(">\n");
}

QString number(qint64 n) { return QString::number(n); }

QString pathURL(const Source& source) {
    QString url = fileURL(source.path);
    if (url.startsWith(QStringLiteral("file:///"))) url.replace(0, 8, QStringLiteral("file://localhost/"));
    return url;
}

}  // namespace

QString xmlEscaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF) continue;  // XML 1.0 has no such character
        switch (u) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        case u'\n':
            // A carriage return and line feed pair is one character, dropped whole.
            if (i == 0 || text[i - 1] != u'\r') out += QStringLiteral("&#10;");
            break;
        case u'\t': out += QStringLiteral("&#9;"); break;
        default:
            if (u >= 0x20) out += c;
        }
    }
    return out;
}

QString fileURL(const QString& path) { return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()); }

QString edlText(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == u'|') c = u'/';
        else if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029) c = u' ';
    }
    return out;
}

QString fcpxml(const QString& event, const QList<Source>& sources) {
    QStringList resources;
    QStringList clips;
    QHash<QString, QString> formats;
    int counter = 1;
    for (const Source& source : sources) {
        if (!source.onThisComputer()) continue;
        const FrameRate rate = source.rate;
        const QString frameDuration = number(rate.num) + u'/' + number(rate.den) + u's';
        const QString key = number(rate.num) + u'/' + number(rate.den) + u'|' + number(source.width) + u'|' +
                            number(source.height);
        QString formatID = formats.value(key);
        if (formatID.isEmpty()) {
            formatID = u'r' + QString::number(counter++);
            formats.insert(key, formatID);
            QString line = spaces(8) + QStringLiteral("<format") + attribute("id", formatID) +
                           attribute("frameDuration", frameDuration);
            if (source.width > 0 && source.height > 0)
                line += attribute("width", number(source.width)) + attribute("height", number(source.height));
            resources << line + QStringLiteral("/>");
        }
        const QString assetID = u'r' + QString::number(counter++);
        const QString name = withoutExtension(source.name);
        const qint64 durFrames = rate.frames(source.duration);
        const QString start = fcpTime(source.tcStart, rate);
        const QString duration = fcpTime(std::max<qint64>(durFrames, 1), rate);
        resources << spaces(8) + QStringLiteral("<asset") + attribute("id", assetID) + attribute("name", name) +
                         attribute("start", start) + attribute("duration", duration) +
                         attribute("hasVideo", source.hasVideo ? QStringLiteral("1") : QStringLiteral("0")) +
                         attribute("format", formatID) +
                         attribute("hasAudio", source.hasAudio ? QStringLiteral("1") : QStringLiteral("0")) +
                         QStringLiteral(">\n") + spaces(12) + QStringLiteral("<media-rep") +
                         attribute("kind", QStringLiteral("original-media")) + attribute("src", fileURL(source.path)) +
                         QStringLiteral("/>\n") + spaces(8) + QStringLiteral("</asset>");

        QString clip = spaces(8) + QStringLiteral("<asset-clip") + attribute("ref", assetID) + attribute("name", name) +
                       attribute("start", start) + attribute("duration", duration) + attribute("format", formatID) +
                       attribute("tcFormat", source.dropFrame ? QStringLiteral("DF") : QStringLiteral("NDF")) +
                       QStringLiteral(">\n");
        for (const Marker& marker : source.markers) {
            const MarkerFrames f = framesOf(source, marker);
            clip += spaces(12) + QStringLiteral("<keyword") + attribute("start", fcpTime(f.rangeIn + source.tcStart, rate)) +
                    attribute("duration", fcpTime(f.rangeLength, rate)) + attribute("value", marker.name) +
                    QStringLiteral("/>\n");
            const QString comment = marker.comment();
            clip += spaces(12) + QStringLiteral("<marker") + attribute("start", fcpTime(f.point + source.tcStart, rate)) +
                    attribute("duration", frameDuration) + attribute("value", marker.name) +
                    (comment.isEmpty() ? QString() : attribute("note", comment)) + QStringLiteral("/>\n");
        }
        clips << clip + spaces(8) + QStringLiteral("</asset-clip>");
    }
    // Appended piece by piece: the lists can be megabytes, copied once each.
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n\n<fcpxml version=\"1.11\">\n") +
                  spaces(4) + QStringLiteral("<resources>\n");
    out += resources.join(u'\n');
    out += u'\n' + spaces(4) + QStringLiteral("</resources>\n") + spaces(4) + QStringLiteral("<event") +
           attribute("name", event) + QStringLiteral(">\n");
    out += clips.join(u'\n');
    out += u'\n' + spaces(4) + QStringLiteral("</event>\n</fcpxml>\n");
    return out;
}

QString xmeml(const QString& event, FrameRate rate, const QList<Source>& sources) {
    qint64 total = 0;
    for (const Source& source : sources) total += clipLength(source);
    const bool drop = sequenceDrop(rate, sources);

    // One rate block for each indent, the same for every clip of the group.
    QHash<int, QString> rates;
    const auto rateAt = [&](int indent) -> QString {
        auto found = rates.constFind(indent);
        if (found == rates.cend()) found = rates.insert(indent, rateElement(rate, indent));
        return *found;
    };
    QStringList pictures;
    QStringList sounds;
    qint64 at = 0;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const Source& source = sources[i];
        const QString n = QString::number(i + 1);
        const qint64 length = clipLength(source);
        const QString name = xmlEscaped(source.name);
        QString item = spaces(16) + QStringLiteral("<clipitem id=\"clipitem-") + n + QStringLiteral("\">\n") +
                       element(20, "name", name) + element(20, "enabled", QStringLiteral("TRUE")) +
                       element(20, "duration", number(length)) + rateAt(20) + u'\n' +
                       element(20, "start", number(at)) + element(20, "end", number(at + length)) +
                       element(20, "in", QStringLiteral("0")) + element(20, "out", number(length)) + spaces(20) +
                       QStringLiteral("<file id=\"file-") + n + QStringLiteral("\">\n") + element(24, "name", name) +
                       element(24, "pathurl", xmlEscaped(pathURL(source))) + rateAt(24) + u'\n' +
                       element(24, "duration", number(length)) +
                       timecodeElement(source.tcStart, rate, source.dropFrame, 24) + u'\n' + spaces(24) +
                       QStringLiteral("<media>\n");
        if (source.hasVideo) {
            item += spaces(32) + QStringLiteral("<video>\n") + spaces(36) + QStringLiteral("<samplecharacteristics>\n") +
                    rateAt(40) + u'\n';
            if (source.width >= 1)
                item += element(40, "width", number(source.width)) + element(40, "height", number(source.height));
            item += spaces(36) + QStringLiteral("</samplecharacteristics>\n") + spaces(32) + QStringLiteral("</video>\n");
        }
        if (source.hasAudio)
            item += spaces(32) + QStringLiteral("<audio>\n") + element(36, "channelcount", QStringLiteral("2")) +
                    spaces(32) + QStringLiteral("</audio>\n");
        item += spaces(24) + QStringLiteral("</media>\n") + spaces(20) + QStringLiteral("</file>\n");
        QStringList pairs;
        for (const Marker& marker : source.markers) {
            const MarkerFrames f = framesOf(source, marker);
            const QString comment = xmlEscaped(marker.comment());
            pairs << spaces(20) + QStringLiteral("<marker>\n") + element(24, "comment", comment) +
                         element(24, "name", xmlEscaped(marker.name)) + element(24, "in", number(f.point)) +
                         element(24, "out", QStringLiteral("-1")) + spaces(20) + QStringLiteral("</marker>\n") +
                         spaces(20) + QStringLiteral("<marker>\n") + element(24, "comment", comment) +
                         element(24, "name", xmlEscaped(marker.name + QStringLiteral(" (30 s)"))) +
                         element(24, "in", number(f.rangeIn)) + element(24, "out", number(f.rangeOut)) + spaces(20) +
                         QStringLiteral("</marker>");
        }
        item += pairs.join(u'\n') + u'\n' + spaces(16) + QStringLiteral("</clipitem>");
        pictures << item;

        if (source.hasAudio)
            sounds << spaces(16) + QStringLiteral("<clipitem id=\"clipitem-") + n + QStringLiteral("-a\">\n") +
                          element(20, "name", name) + element(20, "enabled", QStringLiteral("TRUE")) +
                          element(20, "duration", number(length)) + rateAt(24) + u'\n' +
                          element(20, "start", number(at)) + element(20, "end", number(at + length)) +
                          element(20, "in", QStringLiteral("0")) + element(20, "out", number(length)) + spaces(20) +
                          QStringLiteral("<file id=\"file-") + n + QStringLiteral("\"/>\n") + spaces(20) +
                          QStringLiteral("<sourcetrack>\n") + element(24, "mediatype", QStringLiteral("audio")) +
                          element(24, "trackindex", QStringLiteral("1")) + spaces(20) +
                          QStringLiteral("</sourcetrack>\n") + spaces(16) + QStringLiteral("</clipitem>");
        at += length;
    }

    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"4\">\n") +
                  spaces(4) + QStringLiteral("<sequence id=\"sequence-1\">\n") + element(8, "name", xmlEscaped(event)) +
                  element(8, "duration", number(total)) + rateElement(rate, 8) + u'\n' +
                  timecodeElement(hourStart(rate, drop), rate, drop, 8) + u'\n' + spaces(8) +
                  QStringLiteral("<media>\n") + spaces(12) + QStringLiteral("<video>\n") + spaces(16) +
                  QStringLiteral("<track>\n");
    // Appended piece by piece: the lists can be megabytes, copied once each.
    out += pictures.join(u'\n');
    out += u'\n' + spaces(16) + QStringLiteral("</track>\n") + spaces(12) + QStringLiteral("</video>");
    if (!sounds.isEmpty()) {
        out += u'\n' + spaces(16) + QStringLiteral("<audio>\n") + spaces(20) + QStringLiteral("<track>\n");
        out += sounds.join(u'\n');
        out += u'\n' + spaces(20) + QStringLiteral("</track>\n") + spaces(16) + QStringLiteral("</audio>");
    }
    out += u'\n' + spaces(8) + QStringLiteral("</media>\n") + spaces(4) + QStringLiteral("</sequence>\n</xmeml>\n");
    return out;
}

QString edl(const QString& event, FrameRate rate, const QList<Source>& sources) {
    const bool drop = sequenceDrop(rate, sources);
    QStringList lines{QStringLiteral("TITLE: ") + edlText(event),
                      QStringLiteral("FCM: ") + (drop ? QStringLiteral("DROP FRAME") : QStringLiteral("NON-DROP FRAME")),
                      QString()};
    qint64 record = hourStart(rate, drop);
    qint64 n = 0;
    for (const Source& source : sources) {
        for (const Marker& marker : source.markers) {
            const MarkerFrames f = framesOf(source, marker);
            const qint64 p = source.tcStart + f.point;
            const qint64 q = record + f.point;
            lines << QString::asprintf("%03lld  AX       V     C        ", static_cast<long long>(++n)) +
                         timecode(p, rate, source.dropFrame) + u' ' + timecode(p + 1, rate, source.dropFrame) + u' ' +
                         timecode(q, rate, drop) + u' ' + timecode(q + 1, rate, drop);
            lines << QStringLiteral("* FROM CLIP NAME: ") + edlText(source.name);
            lines << QStringLiteral(" |C:") +
                         (marker.alsoHeard ? QStringLiteral("ResolveColorCyan") : QStringLiteral("ResolveColorBlue")) +
                         QStringLiteral(" |M:") + edlText(marker.name) + QStringLiteral(" |D:") +
                         number(std::max<qint64>(f.rangeOut - f.point, 1));
            lines << QString();
        }
        record += clipLength(source);
    }
    QString out = lines.join(QStringLiteral("\r\n"));
    out += QStringLiteral("\r\n");
    return out;
}

QString csv(const QList<Source>& sources) {
    static const QStringList headers{
        QStringLiteral("File"),       QStringLiteral("Path"),       QStringLiteral("Frame rate"),
        QStringLiteral("Comes in at"), QStringLiteral("Marker TC"), QStringLiteral("In"),
        QStringLiteral("Out"),        QStringLiteral("Artist"),     QStringLiteral("Track"),
        QStringLiteral("Version"),    QStringLiteral("Release"),    QStringLiteral("Confidence"),
        QStringLiteral("Heard again"), QStringLiteral("Note"),      QStringLiteral("Tags"),
        QStringLiteral("In the editor files")};
    const auto row = [](const QStringList& fields) {
        QStringList escaped;
        escaped.reserve(fields.size());
        for (const QString& field : fields) escaped << CSVReport::escape(field);
        return escaped.join(u',');
    };
    QStringList rows{row(headers)};
    for (const Source& source : sources) {
        const bool here = source.onThisComputer();
        for (const Marker& marker : source.markers) {
            const MarkerFrames f = framesOf(source, marker);
            const auto tc = [&](qint64 frame) {
                return here ? timecode(source.tcStart + frame, source.rate, source.dropFrame) : QString();
            };
            rows << row({source.name,
                         source.path.isEmpty() ? source.place : source.path,
                         here ? source.rate.description() : QString(),
                         clockTime(marker.seconds),
                         tc(f.point),
                         tc(f.rangeIn),
                         tc(f.rangeOut),
                         marker.artist,
                         marker.track,
                         marker.version,
                         marker.release,
                         marker.confidence,
                         marker.alsoHeard ? QStringLiteral("Yes") : QStringLiteral("No"),
                         marker.notes.note,
                         marker.notes.tags.join(QStringLiteral("; ")),
                         here ? QStringLiteral("Yes") : QStringLiteral("No: ") + source.missing});
        }
    }
    QString out = rows.join(QStringLiteral("\r\n"));
    out += QStringLiteral("\r\n");
    return out;
}

QString readme(const QString& event, const QList<Source>& sources, double date) {
    const Names files = names(event, sources);
    const qint64 here = onThisComputer(sources).size();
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
    if (here == 0) lines << QStringLiteral("No video was on this computer as a file: the editor files are empty.");
    return lines.join(u'\n') + u'\n';
}

}  // namespace sonark::MarkerExport
