#pragma once

#include "foundation/Journal.h"
#include "index/Index.h"
#include "index/SQLiteDB.h"

#include <QFile>
#include <QString>
#include <QVariantMap>

#include <mutex>
#include <utility>
#include <vector>

namespace sonark::test {

// Records the journal events raised while it lives (the journal's hook runs on
// the caller's thread, before the line is queued).
class JournalRecorder {
public:
    JournalRecorder() {
        setJournalHook([this](const QString& event, const QVariantMap& fields) {
            std::lock_guard guard(lock_);
            events_.emplace_back(event, fields);
        });
    }
    ~JournalRecorder() { setJournalHook({}); }

    std::vector<std::pair<QString, QVariantMap>> all() const {
        std::lock_guard guard(lock_);
        return events_;
    }
    std::vector<QVariantMap> named(const QString& event) const {
        std::vector<QVariantMap> found;
        for (const auto& [name, fields] : all())
            if (name == event) found.push_back(fields);
        return found;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::pair<QString, QVariantMap>> events_;
};

// A clock that says what the test sets.
struct FakeClock {
    double now = 1'700'000'000;
    Index::Clock function() {
        return [this] { return now; };
    }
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
