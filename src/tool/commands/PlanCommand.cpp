/*
 * Shows as JSON what an import of a tracks folder would take and leave out. The command checks its
 * arguments, lets CatalogImporter make the plan from the absolute path, and turns that plan into
 * one indented object.
 */
#include "catalog/import/LeftOut.h"
#include "footage/TracksFolderPlan.h"
#include "tool/ToolCommand.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace sonark::tool {
namespace {

QJsonObject toJson(const CatalogImporter::Plan& plan) {
    QJsonArray files;
    for (const CatalogImporter::Candidate& file : plan.files)
        files.append(QJsonObject{{QStringLiteral("relPath"), file.relPath},
                                 {QStringLiteral("size"), file.size},
                                 {QStringLiteral("mtime"), file.mtime},
                                 {QStringLiteral("anyway"), file.anyway}});
    QJsonArray skipped;
    for (const CatalogImporter::LeftOut& file : plan.skipped) {
        QJsonObject object = file.toJson();
        object.insert(QStringLiteral("reason"), file.reason());
        skipped.append(object);
    }
    QJsonObject out{{QStringLiteral("files"), files}, {QStringLiteral("skipped"), skipped}};
    // The key is missing, not empty, when the importer has no such line to give.
    if (const std::optional<QString> line = CatalogImporter::leftOutLine(plan.skipped))
        out.insert(QStringLiteral("leftOutLine"), *line);
    return out;
}

int plan(const QStringList& args, QTextStream& out, QTextStream& err) {
    QStringList rest = args;
    // The flag is taken out wherever it stands, so it may come before or after the folder; exactly
    // one word must then be left.
    const bool mastersOnly = rest.removeAll(QStringLiteral("--masters-only")) > 0;
    if (rest.size() != 1 || rest.first().startsWith(u'-')) {
        err << "usage: sonark-tool plan [--masters-only] FOLDER\n";
        return 1;
    }
    const QFileInfo info(rest.first());
    // This is also false for a path that does not exist, so both cases get the same message.
    if (!info.isDir()) {
        err << "sonark-tool plan: " << rest.first() << ": not a folder\n";
        return 1;
    }
    const CatalogImporter::Plan result = CatalogImporter::plan(info.absoluteFilePath(), mastersOnly, {});
    out << QString::fromUtf8(QJsonDocument(toJson(result)).toJson(QJsonDocument::Indented));
    return 0;
}

const ToolCommand::Register registered{
    {QStringLiteral("plan"), QStringLiteral("plan [--masters-only] FOLDER"),
     QStringLiteral("print which audio files of a tracks folder an import would take and which it leaves out, as JSON"),
     plan}};

}  // namespace
}  // namespace sonark::tool
