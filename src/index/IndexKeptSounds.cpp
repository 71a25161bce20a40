#include "index/IndexLinks.h"

#include "index/Index.h"
#include "index/IndexFailures.h"

#include "index/LocalFiles.h"
#include "index/RemoteKeys.h"

#include <string_view>

namespace sonark {

namespace {

// A query whose list the caller may go without: on any failure the list is
// empty, never partial, so that nothing of that kind is deleted from disk.
template <class Reader>
QStringList listQuietly(SQLiteDB& db, std::string_view sql, const QString& sourceID, Reader&& reader) {
    QStringList list;
    try {
        db.query(sql, {sourceID}, [&](const SQLiteDB::Row& row) {
            reader(row, list);
            return 0;
        });
    } catch (const std::exception& e) {
        detail::noteTolerated("sourceLeftovers", e);
        return {};
    }
    return list;
}

}  // namespace

void IndexLinks::keepSound(const KeptSound& sound, const QString& videoID) {
    const double at = now();
    db_->run("INSERT INTO sounds(video_id, file, rev, bytes, kept_at, used_at) VALUES(?,?,?,?,?,?)\n"
             "ON CONFLICT(video_id) DO UPDATE SET kept_at=CASE WHEN sounds.file=excluded.file THEN sounds.kept_at ELSE "
             "excluded.kept_at END,\n"
             "  file=excluded.file, rev=excluded.rev, bytes=excluded.bytes, used_at=excluded.used_at",
             {videoID, sound.file, sound.rev, sound.bytes, at, at});
}

std::optional<QString> IndexLinks::keptSoundFile(const QStringList& videoIDs) {
    for (const QString& id : videoIDs) {
        std::optional<QString> file;
        try {
            SQLiteDB::Statement statement = db_->prepare(
                "SELECT s.file FROM sounds s JOIN videos v ON v.id = s.video_id WHERE s.video_id=? AND s.rev = v.rev AND "
                "v.rev <> ''");
            statement.bind({id});
            if (statement.step()) file = statement.row().text(0);
        } catch (const std::exception& e) {
            detail::noteTolerated("keptSoundFile", e);
            continue;  // counts as no kept sound
        }
        // The player joins the name to the sound folder: a stored name that is
        // not one path component would lead outside it.
        if (!file || !isOnePathComponent(*file)) continue;
        try {
            db_->run("UPDATE sounds SET used_at=? WHERE video_id=?", {now(), id});
        } catch (const std::exception& e) {
            detail::noteTolerated("keptSoundFile", e);
            // The file is still good to play.
        }
        return file;
    }
    return std::nullopt;
}

std::vector<IndexLinks::KeptSoundUse> IndexLinks::keptSoundSummary() const {
    std::vector<KeptSoundUse> uses;
    db_->query("SELECT file, MAX(bytes), MAX(used_at), COUNT(*) FROM sounds GROUP BY file", {},
               [&uses](const SQLiteDB::Row& row) {
                   // The trim deletes these files: a name that is not one path
                   // component is never handed out.
                   KeptSoundUse use{row.text(0), row.integer(1), row.real(2), row.integer(3)};
                   if (isOnePathComponent(use.file)) uses.push_back(std::move(use));
                   return 0;
               });
    return uses;
}

QHash<QString, QString> IndexLinks::keptSoundNames() const {
    QHash<QString, QString> names;
    db_->query("SELECT s.video_id, s.file FROM sounds s JOIN videos v ON v.id = s.video_id WHERE s.rev = v.rev AND "
               "v.rev <> ''",
               {}, [&names](const SQLiteDB::Row& row) {
                   // Joined to the sound folder by the player: one path component only.
                   const QString file = row.text(1);
                   if (isOnePathComponent(file)) names.insert(row.text(0), file);
                   return 0;
               });
    return names;
}

void IndexLinks::forgetKeptSounds(const QStringList& files) {
    if (files.isEmpty()) return;
    db_->transaction([&] {
        for (const QString& file : files) db_->run("DELETE FROM sounds WHERE file=?", {file});
    });
}

IndexLinks::SourceLeftovers IndexLinks::sourceLeftovers(const QString& sourceID) const {
    SourceLeftovers leftovers;
    leftovers.soundFiles = listQuietly(
        *db_, "SELECT DISTINCT s.file FROM sounds s JOIN videos v ON v.id = s.video_id WHERE v.source_id=?", sourceID,
        [](const SQLiteDB::Row& row, QStringList& list) {
            // Deleted from disk by the caller: only names of one path component.
            const QString file = row.text(0);
            if (isOnePathComponent(file)) list.append(file);
        });
    leftovers.cacheKeys = listQuietly(*db_, "SELECT id, size, mtime FROM videos WHERE source_id=?", sourceID,
                                      [](const SQLiteDB::Row& row, QStringList& list) {
                                          list.append(remoteCacheNames(row.text(0), row.integer(1), row.real(2)));
                                      });
    leftovers.thumbnails = listQuietly(
        *db_, "SELECT m.video_id, m.clip_start FROM matches m JOIN videos v ON v.id = m.video_id WHERE v.source_id=?",
        sourceID, [](const SQLiteDB::Row& row, QStringList& list) { list.append(thumbnailKey(row.text(0), row.real(1))); });
    return leftovers;
}

}  // namespace sonark
