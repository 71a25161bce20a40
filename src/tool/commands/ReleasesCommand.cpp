#include "core/ReleaseFacts.h"
#include "foundation/MacPaths.h"
#include "foundation/Wording.h"
#include "index/Index.h"
#include "index/IndexReleases.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "releases/ReleasePlan.h"
#include "releases/ReleaseSuggester.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace sonark::tool {
namespace {

QString line(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QString confidenceText(ReleaseSuggestion::Confidence c) {
    return c == ReleaseSuggestion::Confidence::sure ? QStringLiteral("sure") : QStringLiteral("likely");
}

// The release plan of the library, as the program builds it at a reload:
// the facts of every track but the typed ones, over the stored release state.
// Reads only, after the start-up every command that opens the library runs.
int releasesOf(Index& opened, bool json, QTextStream& out);

int releases(const QStringList& args, QTextStream& out, QTextStream& err) {
    const bool json = args == QStringList{QStringLiteral("--json")};
    if (!args.isEmpty() && !json) {
        err << "usage: sonark-tool releases [--json]\n";
        return 1;
    }
    return withLibrary(out, err, [&](Index& opened) { return releasesOf(opened, json, out); });
}

int releasesOf(Index& opened, bool json, QTextStream& out) {
    Index* index = &opened;
    const ReleaseState state = index->releases().releaseState();
    QList<TrackRow> tracks;
    for (TrackRow& t : index->tracks().all())
        if (!t.isTyped) tracks.append(std::move(t));
    QHash<QString, ReleaseSuggester::FolderRoot> roots;
    for (const SourceRow& s : index->sources().all(SourceRow::Kind::trackFolder)) roots.insert(s.id, {s.path, s.name});
    const ReleasePlan plan = ReleaseSuggester::plan(ReleaseSuggester::facts(tracks, state.tags, roots), state);

    QHash<QString, QString> titles;
    for (const TrackRow& t : tracks) titles.insert(t.id, t.title);

    for (const ReleaseSuggestion& s : plan.suggestions) {
        const auto* join = std::get_if<ReleaseSuggestion::Join>(&s.kind);
        if (json) {
            QJsonObject o{{"type", "suggestion"},
                          {"id", s.id},
                          {"kind", join ? "join" : "release"},
                          {"shape", toText(s.shape)},
                          {"name", s.name},
                          {"artist", s.artist},
                          {"catNo", optionalText(s.catNo)},
                          {"confidence", confidenceText(s.confidence)},
                          {"reasons", QJsonArray::fromStringList(s.reasons)},
                          {"tracks", QJsonArray::fromStringList(s.trackIDs)},
                          {"folder", s.folderName},
                          {"notes", QJsonArray::fromStringList(s.notes)}};
            if (join) o.insert("releaseID", join->releaseID);
            o.insert("date", s.date ? QJsonValue(QDateTime::fromSecsSinceEpoch(qint64(*s.date)).date().toString(Qt::ISODate))
                                    : QJsonValue(QJsonValue::Null));
            out << line(o) << "\n";
            continue;
        }
        out << "suggestion: " << s.name;
        if (!s.artist.isEmpty()) out << " by " << s.artist;
        out << " (" << (join ? QStringLiteral("add to a release") : toText(s.shape)) << ", "
            << confidenceText(s.confidence) << ", " << s.trackIDs.size() << (s.trackIDs.size() == 1 ? " track" : " tracks")
            << ", in " << s.folderName << "): " << s.reasons.join(QStringLiteral("; ")) << "\n";
        for (const QString& note : s.notes) out << "  note: " << note << "\n";
    }
    for (const FolderSplit& split : plan.splits) {
        if (json) {
            out << line({{"type", "split"},
                         {"folder", split.folderKey},
                         {"name", split.name},
                         {"tracks", split.tracks},
                         {"artists", split.artists},
                         {"why", QJsonArray::fromStringList(split.why)},
                         {"suggestions", QJsonArray::fromStringList(split.suggestionIDs)},
                         {"unfiled", QJsonArray::fromStringList(split.unfiled)},
                         {"kinds", split.kinds}})
                << "\n";
            continue;
        }
        out << "split: " << split.name << " (" << split.tracks << " tracks, " << split.artists
            << (split.artists == 1 ? " artist" : " artists") << "): " << split.why.join(QStringLiteral(", "));
        if (!split.kinds.isEmpty()) out << "; found " << split.kinds;
        out << "\n";
    }
    for (const QString& id : plan.unfiled) {
        const QString why = plan.unfiledWhy.count(id) ? plan.unfiledWhy.at(id) : QString();
        if (json)
            out << line({{"type", "unfiled"}, {"track", id}, {"title", titles.value(id)}, {"why", why}}) << "\n";
        else
            out << "unfiled: " << titles.value(id) << ": " << why << "\n";
    }
    for (const auto& [id, warning] : plan.isrcClashes) {
        if (json)
            out << line({{"type", "clash"}, {"track", id}, {"title", titles.value(id)}, {"warning", warning}}) << "\n";
        else
            out << "clash: " << titles.value(id) << ": " << warning << "\n";
    }
    if (!json)
        out << Wording::counted(plan.suggestions.size(), QStringLiteral("suggestion")) << " (" << plan.sureCount()
            << " sure), " << Wording::counted(plan.splits.size(), QStringLiteral("split")) << ", "
            << plan.unfiled.size() << " unfiled, "
            << Wording::counted(qint64(plan.isrcClashes.size()), QStringLiteral("ISRC clash"), QStringLiteral("ISRC clashes"))
            << "\n";
    return 0;
}

const ToolCommand::Register registered{
    {QStringLiteral("releases"), QStringLiteral("releases [--json]"),
     QStringLiteral("print the release plan: suggestions, folder splits, unfiled tracks and ISRC clashes"), releases}};

}  // namespace
}  // namespace sonark::tool
