#pragma once

// Records the journal events raised while it lives, for tests that check what
// was journaled.
#include "foundation/Journal.h"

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

}  // namespace sonark::test
