/*
 * Keeps the usage events in memory and mirrors them to two files, one for the install's state and
 * one for the queue. A reported event goes through log or logValues, which clean its properties,
 * and then record, which stamps it, queues it, saves both files and may ask for an upload. The
 * upload object reads the queue and hands back the shortened list through replaceQueue. The
 * consent answer and the notice flag live in the settings instead, so they are known even when the
 * gate is closed.
 */
#include "model/diagnostics/Analytics.h"

#include "core/Text.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "foundation/Journal.h"
#include "model/FieldWrites.h"

#include <QMetaObject>

namespace sonark {

namespace {

QString consentText(std::optional<bool> answer) {
    if (!answer) return QStringLiteral("unset");
    return *answer ? QStringLiteral("yes") : QStringLiteral("no");
}

usage::State freshState() { return usage::State{usage::newIdentifier(), 0, std::nullopt, std::nullopt, {}}; }

}  // namespace

const QStringList& Analytics::sendAtOnce() {
    static const QStringList names{
        QStringLiteral("app.open"),          QStringLiteral("scan.finish"),    QStringLiteral("scan.stop"),
        QStringLiteral("feedback.open"),     QStringLiteral("metrics.diagnostic"), QStringLiteral("photos.permission"),
        QStringLiteral("analytics.on"),      QStringLiteral("update.notice"),  QStringLiteral("dropbox.connect"),
        QStringLiteral("app.alive"),
    };
    return names;
}

Analytics::Analytics(Gate gate, QString folder, std::shared_ptr<SettingsStore> settings,
                     std::shared_ptr<UsageUpload> upload, std::shared_ptr<Clock> clock, usage::Stamps stamps,
                     QObject* parent)
    : QObject(parent),
      gate_(std::move(gate)),
      folder_(std::move(folder)),
      settings_(std::move(settings)),
      upload_(upload ? std::move(upload) : std::make_shared<NoUsageUpload>()),
      clock_(clock ? std::move(clock) : Clock::shared()),
      stamps_(std::move(stamps)) {
    // Both are read whatever the gate says; another type reads as unanswered.
    if (auto v = settings_->value(consentKey); v && std::holds_alternative<bool>(*v))
        FieldWrites::set(consent, std::optional<bool>(std::get<bool>(*v)));
    if (auto v = settings_->value(noticeKey); v && std::holds_alternative<bool>(*v))
        FieldWrites::set(noticeSeen, std::get<bool>(*v));
    if (gate_.open()) loadFiles();
}

void Analytics::loadFiles() {
    const QString dir = folder_;
    std::optional<State> loaded;
    if (auto bytes = diagnosticsFiles::read(dir + u'/' + QLatin1String(usage::stateFileName)))
        loaded = State::fromJson(*bytes);
    // A state without an install identifier is treated like a missing one. The queue is read below
    // in either case, so events stamped under an earlier identifier keep it.
    if (loaded && !loaded->installID.isEmpty()) {
        FieldWrites::set(state, std::move(*loaded));
    } else {
        FieldWrites::set(state, freshState());
        saveState();
    }
    QList<Event> events;
    if (auto bytes = diagnosticsFiles::read(dir + u'/' + QLatin1String(usage::queueFileName)))
        events = usage::queueFromJson(*bytes).value_or(QList<Event>{});
    // An event without an id would never be matched by an accepted upload
    // and would ride along in every batch: it gets one now.
    bool mended = false;
    for (Event& e : events) {
        if (e.eventID) continue;
        e.eventID = usage::newIdentifier();
        mended = true;
    }
    FieldWrites::set(queue, std::move(events));
    // Saved now so that a mended event keeps the same id after a restart.
    if (mended) saveQueue();
}

void Analytics::setConsent(std::optional<bool> answer) {
    if (consent.get() == answer) return;
    FieldWrites::set(consent, answer);
    if (answer)
        settings_->set(consentKey, *answer);
    else
        settings_->remove(consentKey);
    journal(QStringLiteral("analytics.consent"), {{QStringLiteral("answer"), consentText(answer)}});
    // True only for a stored no; an unset answer compares unequal to false. Waiting events are
    // dropped first, and the withdrawal event then goes out without entering the queue.
    if (answer == false) {
        FieldWrites::set(queue, QList<Event>{});
        saveQueue();
        sendLastWord();
        return;
    }
    if (!answer) return;
    if (recording()) record(QStringLiteral("analytics.on"), {});
    // Asked for even when record has just done so, because record holds back during the pause
    // after a failure and this does not. A second flush returns at once while a send is running.
    requestFlush();
}

void Analytics::setNoticeSeen(bool seen) {
    FieldWrites::set(noticeSeen, seen);
    if (seen) settings_->set(noticeKey, true);
}

void Analytics::log(const QString& name, const QVariantMap& props) {
    if (!recording()) return;
    record(name, usage::cleanProps(props));
}

void Analytics::logValues(const QString& name, const Props& props) {
    if (!recording()) return;
    record(name, usage::filterValues(props));
}

void Analytics::record(const QString& name, Props props) {
    Event event = makeEvent(name, std::move(props));
    FieldWrites::modify(queue, [&](QList<Event>& q) {
        q.append(std::move(event));
        // Drops from the front, where the oldest are: 501 events lose one, and a loaded queue
        // grown to 521 loses 21.
        if (q.size() > queueLimit) q.remove(0, q.size() - queueLimit);
    });
    // The state goes first: if the program ends between the two writes, a sequence number is
    // skipped rather than given out twice.
    saveState();
    saveQueue();
    // A negative difference (the clock set back) waits too.
    if (failedAt_ && now() - *failedAt_ < failurePause) return;
    // An ordinary name waits while 19 events are queued and asks for an upload as the 20th.
    if (queue.get().size() < batchSize && !sendAtOnce().contains(name)) return;
    requestFlush();
}

Analytics::Event Analytics::makeEvent(const QString& name, Props props) {
    // Added after the callers' cleaning, and it replaces a property of the same name.
    props.insert(QStringLiteral("platform"), Value::token(QStringLiteral("linux")));
    // Raised before it is read below, so a state at 7 gives this event 8. Callers must save the
    // state afterwards.
    FieldWrites::modify(state, [](State& s) { ++s.seq; });
    Event e;
    e.installID = state.get().installID;
    e.eventID = usage::newIdentifier();
    e.seq = state.get().seq;
    e.clientTS = diagnosticsFiles::dateText(now());
    e.name = text::leftCharacters(name, nameLimit);
    e.props = std::move(props);
    e.appVersion = stamps_.appVersion;
    e.build = stamps_.build;
    e.ios = stamps_.ios;
    e.device = stamps_.device;
    return e;
}

void Analytics::saveState() {
    if (!gate_.open()) return;
    diagnosticsFiles::write(folder_, QLatin1String(usage::stateFileName), state.get().toJson());
}

void Analytics::saveQueue() {
    if (!gate_.open()) return;
    if (queue.get().isEmpty())
        diagnosticsFiles::remove(folder_, QLatin1String(usage::queueFileName));
    else
        diagnosticsFiles::write(folder_, QLatin1String(usage::queueFileName), usage::queueToJson(queue.get()));
}

void Analytics::requestFlush() {
    // Queued, so the flush runs from the event loop after the caller has finished. The uploader
    // relies on this: it asks for the next batch before it clears its sending flag, and a direct
    // call would be turned away.
    QMetaObject::invokeMethod(this, [this] { upload_->flush(*this); }, Qt::QueuedConnection);
}

// Events may be recorded while a batch is under way, so callers must build the new list from the
// current queue, not from a copy taken before the send.
void Analytics::replaceQueue(QList<Event> events) {
    FieldWrites::set(queue, std::move(events));
    saveQueue();
}

void Analytics::sendLastWord() {
    if (!gate_.open()) return;
    const Event event = makeEvent(QStringLiteral("analytics.off"), {});
    saveState();
    upload_->sendLastWord(*this, event);
}

}  // namespace sonark
