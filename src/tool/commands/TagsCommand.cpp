/*
 * Reads the tags of one file and prints them as a JSON object, without building a Host. The object
 * is put together by hand because QJsonObject sorts its keys, while QJsonDocument still does the
 * quoting and escaping of each value.
 */
#include "catalog/tags/TagReader.h"
#include "tool/ToolCommand.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace sonark::tool {
namespace {

// One JSON value as text (QJsonDocument writes only arrays and objects).
QString jsonText(const QJsonValue& value) {
    // The value is wrapped in an array and the two brackets are cut off again: the text x becomes
    // [\"x\"] and then \"x\".
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// An absent number becomes null, so it can be told from a real 0.
QJsonValue number(const std::optional<qint64>& n) { return n ? QJsonValue(*n) : QJsonValue(QJsonValue::Null); }

// The record as a JSON object with its fields in the record's order.
QString toJson(const TrackTags& t) {
    QJsonValue fileDate(QJsonValue::Null);
    if (t.fileDate) {
        // Seconds become whole milliseconds: 1.5 gives 1500, printed as 1970-01-01T00:00:01.500Z.
        const auto ms = static_cast<qint64>(*t.fileDate * 1000.0);
        fileDate = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
    }
    const QList<QPair<const char*, QJsonValue>> fields = {
        {"album", t.album},           {"albumArtist", t.albumArtist},     {"artist", t.artist},
        {"title", t.title},           {"trackNo", number(t.trackNo)},     {"trackCount", number(t.trackCount)},
        {"discNo", number(t.discNo)}, {"date", t.date},                   {"label", t.label},
        {"catNo", t.catNo},           {"isrc", t.isrc},                   {"artHash", t.artHash},
        {"comment", t.comment},       {"fileDate", fileDate},
    };
    QString out = QStringLiteral("{\n");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // Both texts go into one arg call, so a %1 or %2 inside a tag stays as it is; chained
        // calls would replace it.
        out += QStringLiteral("  \"%1\": %2").arg(QString::fromLatin1(fields[i].first), jsonText(fields[i].second));
        out += i + 1 < fields.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
    }
    return out + u'}';
}

int tags(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args.size() != 1) {
        err << "usage: sonark-tool tags FILE\n";
        return 1;
    }
    const QFileInfo info(args.first());
    if (!info.exists()) {
        err << "sonark-tool tags: " << args.first() << ": no such file\n";
        return 1;
    }
    // A folder passes the exists test above, so it needs its own message.
    if (info.isDir()) {
        err << "sonark-tool tags: " << args.first() << ": is a folder, not an audio file\n";
        return 1;
    }
    out << toJson(TagReader::read(info.absoluteFilePath())) << "\n";
    return 0;
}

const ToolCommand::Register registered{{QStringLiteral("tags"), QStringLiteral("tags FILE"),
                                        QStringLiteral("print the tags read from an audio file as JSON"), tags}};

}  // namespace
}  // namespace sonark::tool
