/*
 * Reports the app's launch, changes to its sources and settings, its running time and its quit as
 * usage events. launch() starts a task that waits a while for word of how the last run ended, logs
 * "app.open" and then calls start(), which records baselines, subscribes to the model and the
 * settings store and starts the pulse. Each later change is found by comparing a fresh snapshot
 * with the baseline, which the snapshot then replaces. UsagePulse decides when counts are flushed,
 * a sign of life is logged and an upload is requested. With a closed gate the launch task stops
 * before start(), so neither observers nor pulse exist.
 */
#include "model/diagnostics/UsageWatch.h"

#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
#include "model/Scheduler.h"
#include "model/diagnostics/Analytics.h"

#include <QCoreApplication>

#include <cmath>

namespace sonark {

namespace {

using usage::Value;

// The kinds in the order their changes are reported, with their words.
struct UsageKind {
    SourceRow::Kind kind;
    const char* word;
};
// A kind missing from this table is neither counted in facts() nor reported by modelChanged(). The
// words serve both as event values and as the endings of the "src_" keys.
constexpr UsageKind usageKinds[] = {
    {SourceRow::Kind::videoFolder, "videos"}, {SourceRow::Kind::photos, "photos"},
    {SourceRow::Kind::dropbox, "dropbox"},    {SourceRow::Kind::dropboxLink, "link"},
    {SourceRow::Kind::trackFolder, "tracks"},
};

QString usagePhotosWord(PhotosStatus status) {
    switch (status) {
    case PhotosStatus::notDetermined: return QStringLiteral("undetermined");
    case PhotosStatus::denied: return QStringLiteral("denied");
    case PhotosStatus::limited: return QStringLiteral("limited");
    case PhotosStatus::authorized: return QStringLiteral("full");
    }
    return QStringLiteral("unknown");
}

// Cuts off the started minute: 125 seconds give 2. A clock set back, which makes the difference
// negative, gives 0.
qint64 usageWholeMinutes(double from, double to) {
    const double minutes = (to - from) / 60;
    return minutes > 0 ? qint64(std::trunc(minutes)) : 0;
}

}  // namespace

// The first call reads the clock and later calls return that same value, so it has to be called
// early for minutes to count from the launch. Being a reference, the date can also be set.
double& UsagePulse::launchDate() {
    static double date = Clock::shared()->wall();
    return date;
}

void UsagePulse::tick(Analytics& analytics, double now, bool scanning) {
    bool uploadDue = false;
    if (now - lastFlush >= flushEvery) {
        // Set to `now` rather than moved on by one interval, so a long gap, such as a sleeping
        // computer, leads to one flush and not to a series of them.
        lastFlush = now;
        analytics.flushCounts();
        // Looked at after the flush, so the queue is judged as flushCounts() left it.
        uploadDue = !analytics.queue().isEmpty();
    }
    if (now - lastAlive >= aliveEvery) {
        lastAlive = now;
        // Logged after any flush due in the same tick. The return below also drops an `uploadDue`
        // found above: the queue is kept, and the next due flush finds it non-empty and requests
        // the upload.
        analytics.log(QStringLiteral("app.alive"), {{QStringLiteral("minutes"), usageWholeMinutes(launchedAt, now)},
                                                    {QStringLiteral("scanning"), scanning}});
        // The next flush look starts the upload.
        return;
    }
    if (uploadDue) analytics.requestFlush();
}

// Flushes without waiting for the interval and restarts it, so the next regular flush comes a full
// `flushEvery` later. The time of the last "app.alive" is left alone.
void UsagePulse::scanEnded(Analytics& analytics, double now) {
    lastFlush = now;
    const bool counted = analytics.flushCounts();
    if (counted || !analytics.queue().isEmpty()) analytics.requestFlush();
}

UsageWatch::UsageWatch(AppModel& model, Setup setup, QObject* parent)
    : QObject(parent), model_(&model), setup_(std::move(setup)) {}

UsageWatch::~UsageWatch() {
    launchTask_.cancel();
    pulseTask_.cancel();
}

// Uses the store's clock, so the pulse and the events are timed by the same source.
double UsageWatch::now() const { return setup_.analytics->now(); }

// The one list behind the snapshots, the "settings.change" events and the test report's settings.
// Adding a key here makes its value reportable in both outputs, subject to reportedValue().
const QStringList& UsageWatch::settingKeys() {
    static const QStringList keys{
        "scanLanes",          "allowICloudDownloads", "autoScanNewFiles", "maxHoursPerVideo", "advanceAfterAnswer",
        "exportLayout",       "dropbox.easy",         "dropbox.wholeSpanGBPerDay", "dropbox.soundCapGB", "look",
        "update.daily",       "update.autoInstall",   "clipHandoutMode",
    };
    return keys;
}

// Decides what of a setting may be reported: booleans and numbers as they are, text only when it
// is a known layout title or passes isToken(). Other text and byte values give nullopt, which
// callers take as "leave this key out".
std::optional<Value> UsageWatch::reportedValue(const QString& key, const SettingsStore& settings) {
    const std::optional<SettingValue> stored = settings.value(key);
    if (!stored) return std::nullopt;
    if (const bool* b = std::get_if<bool>(&*stored)) return Value::yesNo(*b);
    if (const qint64* i = std::get_if<qint64>(&*stored)) return Value::integer(*i);
    if (const double* d = std::get_if<double>(&*stored)) return Value::decimal(*d);
    if (const QString* text = std::get_if<QString>(&*stored)) {
        if (key == QLatin1String("exportLayout")) {
            // The layout's stored titles, sent by their case names.
            if (*text == QStringLiteral("Release › Track")) return Value::token(QStringLiteral("releaseTrack"));
            if (*text == QStringLiteral("Night › Track")) return Value::token(QStringLiteral("nightTrack"));
            if (*text == QLatin1String("All in one folder")) return Value::token(QStringLiteral("flat"));
            // An unknown layout title is withheld here and doesn't get the general token test
            // below.
            return std::nullopt;
        }
        if (usage::isToken(*text)) return Value::token(*text);
    }
    return std::nullopt;
}

// Gives every watched key a text that can be compared, including values that are never reported. A
// key that isn't stored gets an empty text, so removing a setting shows up as a difference.
QHash<QString, QString> UsageWatch::settingsSnapshot(const SettingsStore& settings) {
    QHash<QString, QString> snapshot;
    for (const QString& key : settingKeys()) {
        const std::optional<SettingValue> stored = settings.value(key);
        QString text;
        if (stored) {
            // Doubles are written with 17 significant digits, enough for two different values to
            // give different texts. Byte arrays are compared by their Base64 form.
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, bool>) text = v ? QStringLiteral("1") : QStringLiteral("0");
                    else if constexpr (std::is_same_v<T, qint64>) text = QString::number(v);
                    else if constexpr (std::is_same_v<T, double>) text = QString::number(v, 'g', 17);
                    else if constexpr (std::is_same_v<T, QString>) text = v;
                    else text = QString::fromLatin1(v.toBase64());
                },
                *stored);
        }
        snapshot.insert(key, text);
    }
    return snapshot;
}

// The numbers shared by "app.open" and the test report. "photos" holds the permission's word,
// while "src_photos" further down counts the source rows of that kind.
QVariantMap UsageWatch::facts(const AppModel& model) {
    const IndexTotals& counts = model.counts();
    qint64 confirmed = 0;
    for (const Clip& clip : model.clips())
        if (clip.state == ClipState::confirmed) ++confirmed;
    QVariantMap facts{
        {QStringLiteral("tracks"), qint64(model.tracks().size())},
        {QStringLiteral("releases"), qint64(model.releases().size())},
        {QStringLiteral("videos"), counts.videos},
        {QStringLiteral("indexed"), counts.indexed},
        {QStringLiteral("withMatch"), counts.withMatch},
        {QStringLiteral("pending"), counts.pending},
        {QStringLiteral("notRead"), counts.skipped},
        {QStringLiteral("confirmed"), confirmed},
        {QStringLiteral("toReview"), model.toReviewCount()},
        {QStringLiteral("lanes"), model.scanLaneCount()},
        {QStringLiteral("photos"), usagePhotosWord(model.photosStatus())},
    };
    for (const UsageKind& k : usageKinds) {
        // Kinds without a row are still inserted: with two photo sources and nothing else,
        // "src_photos" is 2 and the other "src_" keys are 0.
        qint64 n = 0;
        for (const SourceRow& source : model.sources())
            if (source.kind == k.kind) ++n;
        facts.insert(QStringLiteral("src_") + QLatin1String(k.word), n);
    }
    return facts;
}

QVariantMap UsageWatch::screenProps(double width, double height, bool noScreen) {
    // Written as !(x > 0) so that NaN is refused along with zero and negative sizes. The empty map
    // adds nothing when it is inserted into other properties.
    if (noScreen || !(width > 0) || !(height > 0)) return {};
    return {{QStringLiteral("screenW"), qint64(width)}, {QStringLiteral("screenH"), qint64(height)}};
}

// Kinds without a source get no entry; readers use value(), which gives 0 for them.
QHash<int, qint64> UsageWatch::kindCounts() const {
    QHash<int, qint64> counts;
    if (!model_) return counts;
    for (const SourceRow& source : model_->sources()) ++counts[int(source.kind)];
    return counts;
}

QCoro::Task<void> usageWatchLaunch(TaskGuard guard, QPointer<UsageWatch> self) {
    // Comes before the gate check, so the daily work starts even when usage events are closed.
    if (self->setup_.startDaily) self->setup_.startDaily();
    Analytics& analytics = *self->setup_.analytics;
    if (!analytics.gate().open()) co_return;
    std::optional<QString> lastEnd = self->setup_.lastEnd ? self->setup_.lastEnd() : std::nullopt;
    // The look before the loop counts as the first, so `lastEndLooks` is the total: a limit of 3
    // would mean at most two pauses. If no answer has come by then, the event says "unknown".
    for (int look = 1; !lastEnd && look < UsageWatch::lastEndLooks; ++look) {
        QCoro::Task<void> pause = guard.sleep(self->setup_.scheduler, UsageWatch::lastEndPause);
        co_await std::move(pause);
        // The watch can be destroyed during the pause, so `self` is tested before each further
        // use.
        if (!self) co_return;
        lastEnd = self->setup_.lastEnd ? self->setup_.lastEnd() : std::nullopt;
    }
    if (!self || !self->model_) co_return;
    QVariantMap props = analytics.appOpenProps(self->now());
    props.insert(QStringLiteral("prevExit"), lastEnd.value_or(QStringLiteral("unknown")));
    // Inserting a map overwrites equal keys, so in this sequence the later source wins.
    props.insert(UsageWatch::facts(*self->model_));
    if (self->setup_.screen) props.insert(self->setup_.screen());
    props.insert(QStringLiteral("dropbox"), self->setup_.dropboxConnected && self->setup_.dropboxConnected());
    if (const AppServices::JournalFn& journalLine = self->model_->services().journal)
        journalLine(QStringLiteral("app.openContext"), props);
    analytics.log(QStringLiteral("app.open"), props);
    // No co_await lies between facts() above and this call, so the sources counted in "app.open"
    // are the baseline from which later "folder.add" and "folder.remove" events are measured.
    self->start();
}

QCoro::Task<void> usageWatchPulse(TaskGuard guard, QPointer<UsageWatch> self) {
    // Held weakly and copied out of the watch, so this endless loop doesn't keep the scheduler
    // alive.
    const std::weak_ptr<Scheduler> scheduler = self->setup_.scheduler;
    for (;;) {
        QCoro::Task<void> pause = guard.sleep(scheduler, UsageWatch::pulseEvery);
        co_await std::move(pause);
        // Ends the loop once the watch is gone; its destructor also cancels the task.
        if (!self) co_return;
        self->tick();
    }
}

TaskHandle UsageWatch::launch() {
    // A repeated call returns the first task's handle, finished or not, so "app.open" is logged at
    // most once per watch.
    if (launched_) return launchTask_;
    launched_ = true;
    launchTask_ = spawnMain(this, [self = QPointer<UsageWatch>(this)](TaskGuard guard) {
        return usageWatchLaunch(std::move(guard), self);
    });
    return launchTask_;
}

void UsageWatch::start() {
    // `pulse_` doubles as the mark that watching has begun; a second start() would otherwise
    // connect and observe twice.
    if (pulse_ || !model_) return;
    // The baselines are taken before the subscriptions below, so the first notification has
    // something to be compared with.
    kinds_ = kindCounts();
    photos_ = int(model_->photosStatus());
    settings_ = settingsSnapshot(*setup_.settings);
    connect(model_.data(), &AppModel::changed, this, [this](AppField field) {
        if (field == AppField::sources || field == AppField::photosStatus) modelChanged();
    });
    // The store tells on the writer's thread: one look on the main thread per
    // turn, however many keys changed.
    settingsToken_ = setup_.settings->observe([self = QPointer<UsageWatch>(this)](const QString&) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (!self || self->settingsLookPosted_) return;
                self->settingsLookPosted_ = true;
                QMetaObject::invokeMethod(
                    self.data(),
                    [self] {
                        // Cleared before the look, so a setting written while settingsChanged()
                        // runs queues another one.
                        self->settingsLookPosted_ = false;
                        self->settingsChanged();
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    });
    const double launch = UsagePulse::launchDate();
    // Both intervals count from the launch rather than from now, so the time spent waiting in
    // usageWatchLaunch() is included.
    pulse_ = UsagePulse{launch, launch, launch};
    pulseTask_ = spawnMain(this, [self = QPointer<UsageWatch>(this)](TaskGuard guard) {
        return usageWatchPulse(std::move(guard), self);
    });
}

void UsageWatch::settingsChanged() {
    QHash<QString, QString> fresh = settingsSnapshot(*setup_.settings);
    for (const QString& key : settingKeys()) {
        // Only the state at each look counts: a setting changed and changed back between two looks
        // reports nothing.
        if (fresh.value(key) == settings_.value(key)) continue;
        const std::optional<Value> value = reportedValue(key, *setup_.settings);
        // A removed or withheld value sends no event, but the new snapshot still becomes the
        // baseline, so the same difference isn't found again.
        if (!value) continue;
        setup_.analytics->logValues(QStringLiteral("settings.change"),
                                    {{QStringLiteral("key"), Value::token(key)}, {QStringLiteral("value"), *value}});
    }
    settings_ = std::move(fresh);
}

void UsageWatch::modelChanged() {
    if (!model_) return;
    const QHash<int, qint64> fresh = kindCounts();
    for (const UsageKind& k : usageKinds) {
        // Compares totals per kind: going from 3 to 5 logs "folder.add" with 2, and from 5 to 4
        // "folder.remove" with 1. One source added and another of the same kind removed between
        // two looks cancel out.
        const qint64 before = kinds_.value(int(k.kind)), after = fresh.value(int(k.kind));
        if (after > before)
            setup_.analytics->log(QStringLiteral("folder.add"),
                                  {{QStringLiteral("kind"), QLatin1String(k.word)}, {QStringLiteral("added"), after - before}});
        else if (after < before)
            setup_.analytics->log(QStringLiteral("folder.remove"), {{QStringLiteral("kind"), QLatin1String(k.word)},
                                                                    {QStringLiteral("removed"), before - after}});
    }
    kinds_ = fresh;
    const int status = int(model_->photosStatus());
    // The `changed` signal also comes for source changes, so the status is compared to log only a
    // real change of permission.
    if (!photos_ || *photos_ != status) {
        photos_ = status;
        setup_.analytics->log(QStringLiteral("photos.permission"),
                              {{QStringLiteral("status"), usagePhotosWord(model_->photosStatus())},
                               {QStringLiteral("from"), QStringLiteral("library")}});
    }
}

void UsageWatch::tick() {
    // Before start() there are no intervals to measure, so the tick does nothing.
    if (!pulse_) return;
    pulse_->tick(*setup_.analytics, now(), model_ && model_->engine);
}

void UsageWatch::scanEnded() {
    // A scan that ends before start() has run is passed over here; its counts are left for a later
    // flush.
    if (!setup_.analytics->gate().open() || !pulse_) return;
    pulse_->scanEnded(*setup_.analytics, now());
}

void UsageWatch::wentToBackground() {
    // Only flushes the counts; no upload is requested here.
    if (setup_.analytics->gate().open()) setup_.analytics->flushCounts();
}

void UsageWatch::quit() {
    Analytics& analytics = *setup_.analytics;
    if (!analytics.gate().open()) return;
    // The order matters: the counts are flushed and "app.quit" is logged first, so that
    // sendBeforeQuit() can include both. `quitWait` is handed to it as the limit for this last
    // send.
    analytics.flushCounts();
    analytics.log(QStringLiteral("app.quit"),
                  {{QStringLiteral("minutes"), usageWholeMinutes(UsagePulse::launchDate(), now())},
                   {QStringLiteral("scans"), model_ ? model_->scansSinceLaunch() : qint64(0)}});
    analytics.sendBeforeQuit(quitWait);
}

}  // namespace sonark
