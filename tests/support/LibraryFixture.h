#pragma once

// The one library fixture of the tests: a fresh library in a temporary
// folder, opened as the program opens it, with a fake clock.

#include "index/Index.h"
#include "index/SQLiteDB.h"
#include "support/FileBytes.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace sonark::test {

// A clock that says what the test sets. The time lives in a cell the clock
// function shares: a library's work that ends after its test (a reload's build
// on the pool) still reads a time, not a freed fixture.
struct FakeClock {
    std::shared_ptr<double> cell = std::make_shared<double>(1'700'000'000);
    double& now = *cell;
    Index::Clock function() const {
        return [cell = cell] { return *cell; };
    }
};

// A new, empty library in a folder of its own, opened as the program opens it,
// with a fake clock; removed with its folder. For tests of index operations:
//   test::FreshLibrary library;
//   library.index->db().run(...);
struct FreshLibrary {
    FreshLibrary() {
        Index::Options options;
        options.build = QStringLiteral("test");
        options.clock = clock.function();
        index = Index::open(dir.file(QStringLiteral("index.sqlite")), options);
    }
    FreshLibrary(const FreshLibrary&) = delete;
    FreshLibrary& operator=(const FreshLibrary&) = delete;

    TempDir dir;
    FakeClock clock;
    std::shared_ptr<Index> index;
};

// Texts of a one-column query.
inline std::vector<QString> texts(SQLiteDB& db, std::string_view sql, const SQLArgs& args = {}) {
    return db.query(sql, args, [](const SQLiteDB::Row& row) { return row.text(0); });
}

// A video row as a test writes it straight into the library.
struct VideoSpec {
    QString id{};
    QString source = QStringLiteral("s1");
    QString relPath{};
    qint64 status = 0;
    qint64 size = 100;
    double mtime = 100.0;
    double created = 0;
    qint64 attempts = 0;
    qint64 retries = 0;
    std::optional<double> scannedAt{};
    std::optional<QByteArray> sigs{};
    QString recording{};
    QString reason{};
    qint64 hidden = 0;
};

// A fresh library as a GoogleTest fixture, with a journal recorder, and
// writers of raw rows so that each test sets up exactly the rows it is about
// (kinds and states the operations under test would never write).
class LibraryTest : public ::testing::Test {
protected:
    SQLiteDB& db() { return index->db(); }

    void addSource(const QString& id, const QString& kind, double addedAt = 1, bool enabled = true,
                   const QString& path = QString()) {
        db().run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES(?,?,?,?,?,?)",
                 {id, kind, id, path, addedAt, enabled ? 1 : 0});
    }

    void addVideo(const VideoSpec& v) {
        const QString rel = v.relPath.isEmpty() ? v.id : v.relPath;
        db().run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status, reason, attempts, "
                 "retries, scanned_at, sigs, recording, hidden) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                 {v.id, v.source, rel, rel.section(u'/', -1), v.size, v.mtime, v.created, v.status, v.reason,
                  v.attempts, v.retries, v.scannedAt, v.sigs, v.recording, v.hidden});
    }

    void addTrack(const QString& id, const QString& folder = QString(),
                  const std::optional<QString>& localFile = std::nullopt, bool excluded = false) {
        db().run("INSERT INTO tracks(id, title, file_name, local_file, duration, signature, added_at, folder_id, "
                 "excluded) VALUES(?,?,?,?,?,?,?,?,?)",
                 {id, id, id + QStringLiteral(".wav"), localFile, 180.0, QByteArray("sig"), 1.0, folder,
                  excluded ? 1 : 0});
    }

    void addMatch(const QString& video, const QString& track, qint64 state = 0) {
        db().run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, "
                 "updated_at) VALUES(?,?,3,0,0,?,1,1)",
                 {video, track, state});
    }

    qint64 count(std::string_view sql, const SQLArgs& args = {}) { return db().scalar(sql, args); }

    JournalRecorder journal;  // made first: it records the opening too
    FreshLibrary library;
    TempDir& dir = library.dir;
    FakeClock& clock = library.clock;
    std::shared_ptr<Index>& index = library.index;
};

}  // namespace sonark::test
