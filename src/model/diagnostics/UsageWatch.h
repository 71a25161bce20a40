#pragma once

// The usage events no journal line carries: the launch with a few facts of
// the library and the machine, changes of the watched settings, sources of a
// kind added or removed, the photo library's access changing, a pulse while
// the program runs, and the quit. It also sends the queue at quiet moments:
// every five minutes, after every scan, and when the program leaves the
// front. One per model, main thread; it exists only while the usage gate is
// open (the launch stops before the watch when it is closed).

#include "diagnostics/UsageValue.h"
#include "model/Runtime.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace sonark {

class Analytics;
class AppModel;
class Scheduler;
class SettingsStore;

// The pulse's dates (wall seconds) and its two rules.
struct UsagePulse {
    double launchedAt = 0;
    double lastFlush = 0;
    double lastAlive = 0;

    static constexpr double flushEvery = 300;
    static constexpr double aliveEvery = 900;

    // One minute's look: counts flushed every five minutes, "app.alive"
    // every fifteen; an upload when one is due and no alive event was made
    // in this look.
    void tick(Analytics& analytics, double now, bool scanning);
    // A scan ended: the counts flushed and the queue sent at once, and the
    // next five-minute flush counted from now.
    void scanEnded(Analytics& analytics, double now);

    // The process's launch date, set by the window's start-up step.
    static double& launchDate();
};

class UsageWatch final : public QObject {
    Q_OBJECT
public:
    struct Setup {
        std::shared_ptr<Analytics> analytics;
        std::shared_ptr<SettingsStore> settings;
        std::weak_ptr<Scheduler> scheduler;
        // The updater's daily check (none: no updater in this process).
        std::function<void()> startDaily;
        // How the last run ended, once the crash reports know.
        std::function<std::optional<QString>()> lastEnd;
        // "screenW" and "screenH" of the primary screen (empty: no screen).
        std::function<QVariantMap()> screen;
        // Whether Dropbox is connected (false while it is unavailable).
        std::function<bool()> dropboxConnected;
    };

    static constexpr int lastEndLooks = 30;
    static constexpr double lastEndPause = 0.1;
    static constexpr double pulseEvery = 60;
    static constexpr double quitWait = 1.5;

    UsageWatch(AppModel& model, Setup setup, QObject* parent = nullptr);
    ~UsageWatch() override;

    // Once per watch: the daily update check, then (gate open) the previous
    // run's end awaited, "app.openContext" journaled, "app.open" recorded and
    // the watch started. A second call does nothing.
    TaskHandle launch();
    // Arms the watch: baselines of the source kinds, the photo access and
    // the settings, then the observers and the 60 s pulse. Records nothing.
    void start();
    void settingsChanged();
    void modelChanged();
    void tick();
    // A scan ended (the model's usage port hands it on).
    void scanEnded();
    // The quit step: counts flushed, "app.quit", the last send (at most 1.5 s).
    void quit();
    // The program left the front.
    void wentToBackground();

    bool started() const { return pulse_.has_value(); }
    const std::optional<UsagePulse>& pulse() const { return pulse_; }

    // The watched settings, in order.
    static const QStringList& settingKeys();
    // A stored setting as it is reported, or none.
    static std::optional<usage::Value> reportedValue(const QString& key, const SettingsStore& settings);
    // Each watched key's stored value as text (empty when unset).
    static QHash<QString, QString> settingsSnapshot(const SettingsStore& settings);
    // The library's facts the launch event carries.
    static QVariantMap facts(const AppModel& model);
    // "screenW" and "screenH" in whole device-independent pixels; empty
    // without a screen or with a size not above 0.
    static QVariantMap screenProps(double width, double height, bool noScreen);

private:
    friend QCoro::Task<void> usageWatchLaunch(TaskGuard guard, QPointer<UsageWatch> self);
    friend QCoro::Task<void> usageWatchPulse(TaskGuard guard, QPointer<UsageWatch> self);

    double now() const;
    QHash<int, qint64> kindCounts() const;

    QPointer<AppModel> model_;
    Setup setup_;
    bool launched_ = false;
    QHash<int, qint64> kinds_;
    std::optional<int> photos_;
    QHash<QString, QString> settings_;
    std::optional<UsagePulse> pulse_;
    std::shared_ptr<void> settingsToken_;
    bool settingsLookPosted_ = false;
    TaskHandle launchTask_;
    TaskHandle pulseTask_;
};

}  // namespace sonark
