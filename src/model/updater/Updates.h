#pragma once

// The version feed as the program sees it: the one object that fetches the
// feed, checks every field of it, decides whether it names a newer build that
// runs on this machine, remembers what it learned between runs, and runs the
// automatic once-a-day check. It never downloads the package: a check that
// finds a newer build hands the document to onNewer, and screens read
// available(). Made once at start-up and injected; lives on the main thread.
// Tests make their own with another source and allowed list.

#include "foundation/SettingsStore.h"
#include "model/Observed.h"
#include "model/Runtime.h"
#include "platform/http/HttpTransport.h"
#include "updater/Latest.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace sonark {

class Analytics;
class Clock;

enum class UpdatesField { latest, lastOutcome, checking };

// What the feed's site answered: the HTTP status and the body.
struct FeedAnswer {
    int status = 0;
    QByteArray body;
};

class Updates final : public QObject, public ObservedHost<UpdatesField> {
    Q_OBJECT
public:
    using Field = UpdatesField;
    using Outcome = updates::Outcome;
    // Performs the request off the main thread; an exception means no answer
    // came (offline).
    using Fetch = std::function<QFuture<FeedAnswer>(const QUrl&)>;

    static inline const QString checkedAtKey = QStringLiteral("update.checkedAt");
    static inline const QString latestKey = QStringLiteral("update.latest");
    static inline const QString dailyKey = QStringLiteral("update.daily");
    static constexpr double dailyTurn = 3600;
    static constexpr double daySpacing = 86400;
    static constexpr double feedSilence = 10;

    struct Setup {
        qint64 current = 0;                // the running build, 0 when not a number
        QString currentVersion = QStringLiteral("?");
        updates::SystemVersion system;     // the running C library
        bool automatic = false;            // the daily check may run (release only)
        QUrl source;                       // the feed address
        QUrl vendorFeed;                   // the vendor's feed: only it stamps and stores
        QList<QUrl> allowed;               // the package addresses a feed may name
        std::shared_ptr<SettingsStore> settings;
        Fetch fetch;
        std::function<void(const QUrl&)> open;
        std::function<void()> quit;
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<Clock> clock;      // wall time for the daily turns
        QPointer<Analytics> analytics;     // usage events; none records nothing
    };

    // The running build's setup: the vendor's feed (the test site in a build
    // with test hooks), the one package address, the release policy's
    // automatic check, a fetch over `transport` (this build's when null).
    static Setup thisBuild(std::shared_ptr<SettingsStore> settings, std::shared_ptr<Scheduler> scheduler,
                           std::shared_ptr<HttpTransport> transport = nullptr);
    // A GET of the address over `transport`: 10 s of silence ends it, the
    // agent is "Sonark-Linux", no cookies and no cache.
    static Fetch fetchOver(std::shared_ptr<HttpTransport> transport, double silence = feedSilence);

    explicit Updates(Setup setup, QObject* parent = nullptr);
    ~Updates() override;

    Observed<std::optional<Latest>, Field> latest{this, Field::latest};
    Observed<std::optional<Outcome>, Field> lastOutcome{this, Field::lastOutcome};
    Observed<bool, Field> checking{this, Field::checking};

    qint64 current() const { return setup_.current; }
    const QString& currentVersion() const { return setup_.currentVersion; }
    const updates::SystemVersion& system() const { return setup_.system; }
    bool automatic() const { return setup_.automatic; }
    const QUrl& source() const { return setup_.source; }
    const QList<QUrl>& allowed() const { return setup_.allowed; }
    SettingsStore& settings() const { return *setup_.settings; }
    bool isVendorFeed() const { return setup_.source == setup_.vendorFeed; }
    void open(const QUrl& url) const;
    void quit() const;

    // Called by a check that decided newer, with the document.
    std::function<void(const Latest&)> onNewer;

    // latest when it names a newer build that runs here; otherwise none.
    std::optional<Latest> available() const;
    // The last time the vendor's feed answered (seconds since 1970).
    std::optional<double> checkedAt() const;

    // One check of the feed; `now` is the stamp (seconds since 1970), `from`
    // the origin word ("menu", "daily").
    QCoro::Task<Outcome> check(double now, QString from);
    // Sets latest and, for the vendor's feed, stores it.
    void remember(const Latest& latest);
    // Starts the daily schedule when automatic and not already running.
    void startDaily();
    bool dailyRunning() const { return dailyTask_ && !dailyTask_->isFinished(); }
    // One turn of the daily schedule.
    QCoro::Task<void> dailyTick(double now);

    double wallNow() const;

signals:
    void changed(sonark::UpdatesField field);

private:
    void fieldChanged(Field field) override { emit changed(field); }
    Outcome finishCheck(const std::optional<FeedAnswer>& answer, double now);

    Setup setup_;
    std::optional<TaskHandle> dailyTask_;
};

}  // namespace sonark
