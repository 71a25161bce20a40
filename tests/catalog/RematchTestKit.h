#pragma once

// A small library for the re-match and heal tests: the test kit's fresh
// library with raw row writers, so each test sets up exactly the tracks,
// videos and finds it is about.

#include "core/SignatureBlob.h"
#include "index/Index.h"
#include "recognition/MatchingTestKit.h"
#include "support/LibraryFixture.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace sonark::rematchtest {

class Library {
public:
    Library() {
        db().run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('s1','folder','s1',?,1,1)",
                 {dir.path()});
    }

    SQLiteDB& db() { return index->db(); }

    void addTrack(const QString& id, qint64 epoch, const QByteArray& signature = QByteArray("sig"),
                  bool excluded = false, const QString& sourcePath = QString(),
                  const std::optional<QString>& localFile = std::nullopt) {
        db().run("INSERT INTO tracks(id, title, file_name, source_path, local_file, duration, signature, added_at, "
                 "epoch, excluded, folder_id) VALUES(?,?,?,?,?,180,?,1,?,?,'s1')",
                 {id, id, id + QStringLiteral(".wav"), sourcePath, localFile, signature, epoch, excluded ? 1 : 0});
    }

    // An indexed video whose saved windows are the given fingerprints; its
    // recorded window count is theirs unless `windows` says otherwise.
    void addVideo(const QString& id, const QList<QByteArray>& sigs, qint64 matchedThrough,
                  std::optional<qint64> windows = std::nullopt, qint64 status = 1, double musicness = 0) {
        db().run("INSERT INTO videos(id, source_id, rel_path, name, status, windows, sigs, matched_through, "
                 "musicness, scanned_at) VALUES(?,'s1',?,?,?,?,?,?,?,5)",
                 {id, id, id, status, windows.value_or(qint64(sigs.size())), encodeSignatures(sigs, 12, 6),
                  matchedThrough, musicness});
    }

    void addMatch(const QString& video, const QString& track, qint64 state = 0) {
        db().run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, "
                 "updated_at) VALUES(?,?,3,0,0,?,1,1)",
                 {video, track, state});
    }

    qint64 matchedThrough(const QString& video) {
        return db().scalar("SELECT matched_through FROM videos WHERE id=?", {video});
    }
    QStringList finds(const QString& video) {
        const auto rows = db().query("SELECT track_id FROM matches WHERE video_id=? ORDER BY track_id", {video},
                                     [](const SQLiteDB::Row& row) { return row.text(0); });
        return QStringList(rows.begin(), rows.end());
    }

    test::FreshLibrary library;
    test::TempDir& dir = library.dir;
    std::shared_ptr<Index>& index = library.index;
};

}  // namespace sonark::rematchtest
