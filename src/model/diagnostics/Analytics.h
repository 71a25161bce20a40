#pragma once

// The store of anonymous usage numbers: the user's answer, the notice flag,
// the install's state and the queue of events waiting for upload. One object,
// made at start-up with the gate decided before it and injected where numbers
// are reported; it lives on the main thread, except countUsage, which any
// thread may call. While the gate is closed it reads and writes no file and
// records nothing; only the answer no stops an open gate's recording.

#include "diagnostics/CrashSummary.h"
#include "diagnostics/UsageGate.h"
#include "diagnostics/UsageRecords.h"
#include "diagnostics/UsageTally.h"
#include "diagnostics/UsageValue.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/Clock.h"
#include "model/Observed.h"

#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace sonark {

class Analytics;

enum class AnalyticsField { consent, noticeSeen, state, queue };

// Where queued events go: the uploader fills it; until then nothing is sent.
class UsageUpload {
public:
    virtual ~UsageUpload() = default;
    // Sends the next batch of the queue (main thread).
    virtual void flush(Analytics& analytics) = 0;
    // Sends the withdrawal event once, outside the queue (main thread).
    virtual void sendLastWord(Analytics& analytics, const usage::Event& event) = 0;
    // Sends one last batch, blocking the caller at most `wait` seconds; any
    // send still running then is stopped (quit).
    virtual void sendBeforeQuit(Analytics&, double /*wait*/) {}
};

class NoUsageUpload final : public UsageUpload {
public:
    void flush(Analytics&) override {}
    void sendLastWord(Analytics&, const usage::Event&) override {}
};

class Analytics final : public QObject, public ObservedHost<AnalyticsField> {
    Q_OBJECT
public:
    using Field = AnalyticsField;
    using Gate = usage::Gate;
    using Value = usage::Value;
    using Props = usage::Props;
    using Event = usage::Event;
    using State = usage::State;
    using Counted = usage::Counted;

    static inline const QString consentKey = QStringLiteral("analyticsConsent");
    static inline const QString noticeKey = QStringLiteral("analytics.noticeSeen");
    static constexpr int queueLimit = 500;
    static constexpr int batchSize = 20;
    static constexpr double failurePause = 60;
    static constexpr int nameLimit = 64;
    // The events that start an upload at once.
    static const QStringList& sendAtOnce();

    // Reads the answer and the notice flag, then (gate open) the two files of
    // `folder`; a missing or unusable state file gives a new install
    // identifier, saved at once.
    Analytics(Gate gate, QString folder, std::shared_ptr<SettingsStore> settings,
              std::shared_ptr<UsageUpload> upload = std::make_shared<NoUsageUpload>(),
              std::shared_ptr<Clock> clock = Clock::shared(), usage::Stamps stamps = usage::Stamps::current(),
              QObject* parent = nullptr);

    const Gate& gate() const { return gate_; }
    const QString& folder() const { return folder_; }
    SettingsStore& settings() const { return *settings_; }
    double now() const { return clock_->wall(); }

    // The user's answer (none: not answered) and whether the notice was seen.
    Observed<std::optional<bool>, Field> consent{this, Field::consent};
    Observed<bool, Field> noticeSeen{this, Field::noticeSeen};
    Observed<State, Field> state{this, Field::state};
    // Events not yet accepted by the server, oldest first.
    Observed<QList<Event>, Field> queue{this, Field::queue};

    // Stores, journals and acts on a changed answer; the same answer again does nothing.
    void setConsent(std::optional<bool> answer);
    // Remembers that the notice was seen (false is not stored).
    void setNoticeSeen(bool seen);

    // Whether events are recorded now: the gate is open and the answer is not no.
    bool recording() const { return gate_.open() && consent.get() != false; }

    // The one way callers report: properties cleaned, then recorded while recording().
    void log(const QString& name, const QVariantMap& props = {});
    // The same for typed properties.
    void logValues(const QString& name, const Props& props);
    // Appends one event of clean properties (callers test recording()): the
    // newest 500 are kept, both files written, and an upload asked when 20
    // wait or the name is sent at once, unless the last upload failed less
    // than 60 s ago.
    void record(const QString& name, Props props);
    // Stamps one event and raises the sequence number.
    Event makeEvent(const QString& name, Props props);
    void saveState();
    void saveQueue();

    // The upload's bookkeeping.
    bool sending() const { return sending_; }
    void setSending(bool sending) { sending_ = sending; }
    std::optional<double> failedAt() const { return failedAt_; }
    void setFailedAt(std::optional<double> when) { failedAt_ = when; }
    // Posts an upload of the next batch to the main thread.
    void requestFlush();
    // Replaces the queue and saves it (the uploader's removal of sent events).
    void replaceQueue(QList<Event> events);
    // The quit step's last batch: blocks at most `wait` seconds.
    void sendBeforeQuit(double wait) { upload_->sendBeforeQuit(*this, wait); }

    // Launch, crash and review counts.
    // The launch's "first" and "hoursSinceLast"; remembers this launch (gate open).
    QVariantMap appOpenProps(double now);
    // Counts the crashes, hangs and unclean ends not counted before and
    // reports them as "metrics.diagnostic"; the first call only takes note.
    void noteCrashes(const QList<CrashSummary>& summaries, double now);
    // Any thread: adds to one tally.
    void countUsage(const QString& key, qint64 amount);
    // Takes the tallies and reports them as "review.session" and
    // "screen.open"; false when there were none.
    bool flushCounts();

signals:
    void changed(sonark::AnalyticsField field);

private:
    void fieldChanged(Field field) override { emit changed(field); }
    void loadFiles();
    void sendLastWord();

    Gate gate_;
    QString folder_;
    std::shared_ptr<SettingsStore> settings_;
    std::shared_ptr<UsageUpload> upload_;
    std::shared_ptr<Clock> clock_;
    usage::Stamps stamps_;
    bool sending_ = false;
    std::optional<double> failedAt_;
    usage::UsageTally tally_;
};

}  // namespace sonark
