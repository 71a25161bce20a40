#pragma once

#include "support/JournalRecorder.h"
#include "foundation/Journal.h"
#include "index/Index.h"
#include "index/SQLiteDB.h"
#include "support/TempDir.h"

#include <QFile>
#include <QString>
#include <QVariantMap>

#include <mutex>
#include <utility>
#include <vector>

namespace sonark::test {

// A clock that says what the test sets.
struct FakeClock {
    double now = 1'700'000'000;
    Index::Clock function() {
        return [this] { return now; };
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

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Texts of a one-column query.
inline std::vector<QString> texts(SQLiteDB& db, std::string_view sql, const SQLArgs& args = {}) {
    return db.query(sql, args, [](const SQLiteDB::Row& row) { return row.text(0); });
}

}  // namespace sonark::test
