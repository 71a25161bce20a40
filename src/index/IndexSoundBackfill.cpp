/*
 * Finds videos whose sound can still be fetched with one SQL query, and keeps the refused videos
 * as one JSON object under a single meta key. The query does not consult the refusals, so a video
 * it returns may also stand in that map. The map is read and replaced whole, so changing one entry
 * means loading it, editing it and storing it again.
 */
#include "index/IndexSoundBackfill.h"

#include "index/Index.h"
#include "index/IndexFailures.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace sonark {

namespace {

constexpr const char* soundRefusedKey = "soundBackfill.refused";

}  // namespace

std::vector<SoundCandidateRow> soundCandidateRows(const Index& index) {
    // The join gives one row per match; GROUP BY folds them to one per video, and
    // MAX(m.created_at) serves the ordering alone. Without v.recording <> '' in the second test,
    // videos with no recording would count as copies of one another. k.rev = o.rev passes over a
    // sound kept for an older revision of the copy.
    static const char* const sql =
        "SELECT v.id, v.source_id, s.kind, s.path, v.rel_path, v.name, v.size, v.mtime, v.rev, MAX(m.created_at) AS found\n"
        "FROM videos v JOIN sources s ON s.id = v.source_id JOIN matches m ON m.video_id = v.id\n"
        "WHERE v.status = 1 AND v.rev <> '' AND m.state <> 2 AND s.enabled = 1 AND s.kind IN ('dropbox', 'videos')\n"
        "  AND NOT EXISTS(SELECT 1 FROM sounds k WHERE k.video_id = v.id AND k.rev = v.rev)\n"
        "  AND NOT EXISTS(SELECT 1 FROM sounds k JOIN videos o ON o.id = k.video_id\n"
        "                 WHERE v.recording <> '' AND o.recording = v.recording AND k.rev = o.rev AND o.rev <> '')\n"
        "GROUP BY v.id ORDER BY found DESC, v.id";
    std::vector<SoundCandidateRow> rows;
    index.db().query(sql, {}, [&rows](const SQLiteDB::Row& row) {
        SoundCandidateRow r;
        r.id = row.text(0);
        r.sourceID = row.text(1);
        r.kind = sourceKindFromText(row.text(2)).value_or(SourceRow::Kind::videoFolder);
        r.sourcePath = row.text(3);
        r.relPath = row.text(4);
        r.name = row.text(5);
        r.size = row.integer(6);
        r.mtime = row.real(7);
        r.rev = row.text(8);
        rows.push_back(std::move(r));
        return 0;
    });
    return rows;
}

SoundRefusals soundRefusals(const Index& index) {
    const std::optional<QString> text = index.meta(QString::fromLatin1(soundRefusedKey));
    if (!text) return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    SoundRefusals refusals;
    const QJsonObject map = document.object();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // One entry of the wrong shape spoils the whole map, as a decoder of
        // the whole value would.
        if (!it.value().isObject()) return {};
        const QJsonObject entry = it.value().toObject();
        // A missing member fails these type tests too, so it also empties the result.
        if (!entry.value(QStringLiteral("rev")).isString() || !entry.value(QStringLiteral("woven")).isBool()) return {};
        refusals[it.key()] = SoundRefusal{entry.value(QStringLiteral("rev")).toString(),
                                          entry.value(QStringLiteral("woven")).toBool()};
    }
    return refusals;
}

void setSoundRefusals(Index& index, const SoundRefusals& refusals) {
    // Stays without a value for an empty map, so the key is removed instead of an empty object
    // being stored.
    std::optional<QString> text;
    if (!refusals.empty()) {
        QJsonObject map;
        for (const auto& [id, refusal] : refusals)
            map.insert(id, QJsonObject{{QStringLiteral("rev"), refusal.rev}, {QStringLiteral("woven"), refusal.woven}});
        text = QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact));
    }
    try {
        index.setMeta(QString::fromLatin1(soundRefusedKey), text);
    } catch (const std::exception& e) {
        detail::noteTolerated("soundRefusals", e);
    }
}

}  // namespace sonark
