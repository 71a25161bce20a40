// sonark-tool facts FILE...: what the marker export and the near-copy pass
// read of each movie, one compact JSON object a line. Reads each file as the
// model's facts step does (off the main thread, 15 s a file, a stuck share
// costing one limit) and opens no library.
#include "exports/MarkerExportFacts.h"
#include "model/Runtime.h"
#include "tool/ToolCommand.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace sonark::tool {
namespace {

// The limit the marker export gives each file.
constexpr double kSecondsAFile = 15;

QString jsonText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Fields in a fixed order, for people and scripts alike.
QString object(const QList<QPair<const char*, QString>>& fields) {
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i) out += u',';
        out += jsonText(QString::fromLatin1(fields[i].first)) + u':' + fields[i].second;
    }
    return out + u'}';
}

QString factsJson(const VideoFacts& v, const MarkerExport::Facts& f) {
    const auto text = [](const std::string& s) { return jsonText(QString::fromStdString(s)); };
    const auto boolean = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return object({
        {"hasVideo", boolean(f.hasVideo)},
        {"hasAudio", boolean(f.hasAudio)},
        {"duration", jsonText(f.duration)},
        {"width", QString::number(f.width)},
        {"height", QString::number(f.height)},
        {"rate", jsonText(QStringLiteral("%1/%2").arg(f.rate.num).arg(f.rate.den))},
        {"tcStart", QString::number(f.tcStart)},
        {"dropFrame", boolean(f.dropFrame)},
        {"codec", text(v.codec)},
        {"bitrate", QString::number(v.bitrate)},
        {"make", text(v.make)},
        {"model", text(v.model)},
        {"hasLocation", boolean(v.hasLocation)},
    });
}

struct FileFacts {
    VideoFacts video;
    MarkerExport::Facts facts;
};

// The facts step of one file, as the model runs it.
QFuture<std::optional<FileFacts>> factsStep(const QString& path) {
    return offMain([path]() -> std::optional<FileFacts> {
        const auto video = MarkerExport::videoFacts(path, kSecondsAFile);
        if (!video) return std::nullopt;
        const auto facts = MarkerExport::fromVideo(*video);
        if (!facts) return std::nullopt;
        return FileFacts{*video, *facts};
    });
}

QCoro::Task<void> readAll(QStringList files, QTextStream* out, bool* allRead, bool* done) {
    for (const QString& file : files) {
        const QString path = QFileInfo(file).absoluteFilePath();
        const std::optional<FileFacts> got = co_await factsStep(path);
        if (!got) *allRead = false;
        *out << object({{"path", jsonText(path)}, {"facts", got ? factsJson(got->video, got->facts) : QStringLiteral("null")}})
             << "\n";
        out->flush();
    }
    *done = true;
}

int facts(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args.isEmpty() || args.first().startsWith(u'-')) {
        err << "usage: sonark-tool facts FILE...\n";
        return 1;
    }
    bool allRead = true;
    bool done = false;
    QCoro::Task<void> task = readAll(args, &out, &allRead, &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return allRead ? 0 : 4;
}

const ToolCommand::Register registered{{QStringLiteral("facts"), QStringLiteral("facts FILE..."),
                                        QStringLiteral("print what is read of each movie (rate, timecode, size, camera) as JSON"),
                                        facts}};

}  // namespace
}  // namespace sonark::tool
