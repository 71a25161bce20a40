#pragma once

// Helpers shared by the tests of the catalog snapshot, the hit grouping, the
// heard moments and the session pool.

#include "foundation/Journal.h"
#include "recognition/MatcherSession.h"
#include "signature/Signature.h"
#include "support/Eventually.h"
#include "support/JournalRecorder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace sonark::matchtest {

using JournalRecorder = sonark::test::JournalRecorder;

// A window "signature" that says which window it is: its sample count is the
// window number past 20 s of sound. No peaks, so it is cheap; only the fake
// sessions below read it.
// 20 s, so that no window is taken for the 12 s warm-up signature.
inline constexpr std::uint32_t windowSamples = 20 * 16000;
inline QByteArray windowData(qint64 k) {
    const auto bytes = Signature(windowSamples + std::uint32_t(k), {}).dataRepresentation();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}
inline QList<QByteArray> windowsData(qint64 count) {
    QList<QByteArray> windows;
    for (qint64 k = 0; k < count; ++k)
        windows.append(windowData(k));
    return windows;
}
inline qint64 windowOf(const Signature& query) { return qint64(query.samples()) - windowSamples; }

// One matched reference as the catalog of the snapshot describes it.
inline MatchedMediaItem item(const QString& track, double offset, const QString& family = QStringLiteral("orig"),
                             double rate = 1, double pitch = 1, float skew = 0) {
    MatchedMediaItem matched;
    matched.properties.set("sonark.trackID", track.toStdString());
    matched.properties.set("sonark.family", family.toStdString());
    matched.properties.set("sonark.rate", rate);
    matched.properties.set("sonark.pitch", pitch);
    matched.predictedCurrentMatchOffset = offset;
    matched.frequencySkew = skew;
    // A match agrees with some landmarks of its own; lines shown by peaks
    // alone have none.
    matched.score = 20;
    return matched;
}

// A session that answers from a table: window number -> matched items.
class ScriptedSession : public MatcherSession {
public:
    using Answer = std::function<std::vector<MatchedMediaItem>(const Signature&)>;
    explicit ScriptedSession(std::map<qint64, std::vector<MatchedMediaItem>> answers = {})
        : answers_(std::move(answers)) {}
    explicit ScriptedSession(Answer answer) : answer_(std::move(answer)) {}
    std::vector<MatchedMediaItem> result(const Signature& query) override {
        {
            std::lock_guard guard(lock_);
            ++queries_;
        }
        if (answer_)
            return answer_(query);
        const auto found = answers_.find(windowOf(query));
        return found == answers_.end() ? std::vector<MatchedMediaItem>{} : found->second;
    }
    int queries() const {
        std::lock_guard guard(lock_);
        return queries_;
    }

private:
    std::map<qint64, std::vector<MatchedMediaItem>> answers_;
    Answer answer_;
    mutable std::mutex lock_;
    int queries_ = 0;
};

// Opens once; waiters pass from then on (the test kit's gate).
using Latch = test::Gate;

}  // namespace sonark::matchtest
