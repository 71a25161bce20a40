/*
 * Runs update checks as coroutines on the main thread, with the HTTP request itself sent
 * elsewhere. The hourly loop calls dailyTick, which skips turns that come too soon and otherwise
 * awaits check. check fetches, hands the answer to finishCheck for judging and storing, then
 * publishes the outcome through the observed fields. The stamp and the document kept in settings
 * carry the schedule and available() over a restart.
 */
#include "model/updater/Updates.h"

#include "core/NetworkFailure.h"
#include "core/Text.h"
#include "foundation/AppPaths.h"
#include "foundation/BuildIdentity.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/Clock.h"
#include "model/FieldWrites.h"
#include "model/diagnostics/Analytics.h"
#include "model/updater/SiteTransport.h"
#include "updater/UpdatePolicy.h"
#include "updater/UpdateSite.h"

namespace sonark {
namespace {

// The daily loop: one turn at once, then one every hour, while the object
// lives (the task's owner) and its scheduler does.
QCoro::Task<void> updatesDailyLoop(TaskGuard guard, QPointer<Updates> updates, std::weak_ptr<Scheduler> scheduler) {
    for (;;) {
        guard.check();
        // The object may have been destroyed during the sleep, so the pointer is tested again on
        // every turn before it is used.
        if (!updates) co_return;
        const double now = updates->wallNow();
        QCoro::Task<void> turn = updates->dailyTick(now);
        co_await guard(std::move(turn));
        co_await guard.sleep(scheduler, Updates::dailyTurn);
    }
}

// A feed is small; anything larger than this is not one.
constexpr std::size_t feedBodyCap = std::size_t(1) << 20;

}  // namespace

Updates::Fetch Updates::fetchOver(std::shared_ptr<HttpTransport> transport, double silence) {
    // The transport is captured by value, so the returned function and a request still running
    // keep it alive without the Updates object.
    return [transport, silence](const QUrl& url) {
        const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
        return offMain([transport, address, silence] {
            HttpRequest request;
            request.url = address;
            request.headers = {{"User-Agent", "Sonark-Linux"}, {"Cache-Control", "no-cache"}};
            request.silenceLimit = silence;
            request.bodyCap = feedBodyCap;
            const HttpReply reply = transport->send(request);
            return FeedAnswer{reply.status, QByteArray::fromStdString(reply.body)};
        });
    };
}

Updates::Setup Updates::thisBuild(std::shared_ptr<SettingsStore> settings, std::shared_ptr<Scheduler> scheduler,
                                  std::shared_ptr<HttpTransport> transport) {
    const UpdateSite site = UpdateSite::current();
    Setup s;
    // Text that is not a number becomes 0, and the next line turns a negative number into 0 as
    // well.
    s.current = text::parseDecimal(BuildIdentity::buildNumber()).value_or(0);
    if (s.current < 0) s.current = 0;
    s.currentVersion = BuildIdentity::version().isEmpty() ? QStringLiteral("?") : BuildIdentity::version();
    s.system = updates::runningSystem();
    s.automatic = AppPaths::currentContext().mode == AppPaths::Mode::app && UpdatePolicy::currentFacts().release;
    s.source = site.address(QStringLiteral("/linux/version.json"));
    // With both addresses equal, isVendorFeed() is true for this setup, so its checks stamp the
    // time and store the document. A setup with a different source does neither.
    s.vendorFeed = s.source;
    s.allowed = {site.address(QStringLiteral("/linux/") + QLatin1String(packageName))};
    s.settings = std::move(settings);
    s.fetch = fetchOver(transport ? std::move(transport) : siteTransport(site.host.toStdString()));
    s.scheduler = std::move(scheduler);
    s.clock = Clock::shared();
    return s;
}

Updates::Updates(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {
    if (!setup_.clock) setup_.clock = Clock::shared();
    if (setup_.settings) {
        // Restoring the stored document lets available() answer before the first check of this
        // run.
        const QByteArray stored = setup_.settings->data(latestKey);
        if (!stored.isEmpty()) FieldWrites::set(latest, Latest::decode(stored));
    }
}

Updates::~Updates() {
    if (dailyTask_) dailyTask_->cancel();
}

void Updates::open(const QUrl& url) const {
    if (setup_.open) setup_.open(url);
}

void Updates::quit() const {
    if (setup_.quit) setup_.quit();
}

double Updates::wallNow() const { return setup_.clock->wall(); }

std::optional<Latest> Updates::available() const {
    const auto& l = latest.get();
    // Decided afresh on each call, because the stored document can outlive an upgrade: build 120
    // is newer while 119 runs, but no longer once 120 itself runs.
    if (!l || updates::decide(*l, setup_.current, setup_.system) != Outcome::newer) return std::nullopt;
    return l;
}

std::optional<double> Updates::checkedAt() const {
    const double at = setup_.settings->doubleValue(checkedAtKey, 0);
    if (at > 0) return at;
    return std::nullopt;
}

void Updates::remember(const Latest& l) {
    FieldWrites::set(latest, std::optional<Latest>(l));
    if (isVendorFeed()) setup_.settings->set(latestKey, l.encode());
}

QCoro::Task<Updates::Outcome> Updates::check(double now, QString from) {
    // A call made while another check is in flight starts no second fetch. It returns the previous
    // outcome at once, or offline when there is none yet.
    if (checking()) co_return lastOutcome().value_or(Outcome::offline);
    FieldWrites::set(checking, true);
    QPointer<Updates> self(this);
    std::optional<FeedAnswer> answer;
    try {
        QFuture<FeedAnswer> fetching = setup_.fetch(setup_.source);
        answer = co_await fetching;
    } catch (const std::exception&) {
        answer.reset();  // no answer: offline
    }
    // The object can be destroyed while the fetch is awaited, so no member may be touched between
    // the await and this test.
    if (!self) co_return Outcome::offline;
    const Outcome outcome = finishCheck(answer, now);
    FieldWrites::set(lastOutcome, std::optional<Outcome>(outcome));
    const QString result = updates::toText(outcome);
    journal(QStringLiteral("update.check"), {{QStringLiteral("result"), result},
                                            {QStringLiteral("from"), from},
                                            {QStringLiteral("build"), latest() ? latest()->build : qint64(0)},
                                            {QStringLiteral("current"), setup_.current}});
    if (setup_.analytics)
        setup_.analytics->log(QStringLiteral("update.check"),
                              {{QStringLiteral("result"), result}, {QStringLiteral("from"), from}});
    // Cleared after lastOutcome is set, so an observer that sees checking turn false can already
    // read the new outcome.
    FieldWrites::set(checking, false);
    co_return outcome;
}

Updates::Outcome Updates::finishCheck(const std::optional<FeedAnswer>& answer, double now) {
    // Returning before the stamp leaves the day's check still due, so the next hourly turn tries
    // again.
    if (!answer) return Outcome::offline;
    // The site was reached, whatever it answered.
    if (isVendorFeed()) setup_.settings->set(checkedAtKey, now);
    // The time is already stamped here, so for the vendor's feed a 404 uses up the day's check
    // just as a good answer does. latest keeps its earlier value.
    if (answer->status != 200) return Outcome::unavailable;
    const std::optional<Latest> parsed = Latest::parse(answer->body, setup_.allowed);
    if (!parsed) return Outcome::malformed;
    // Stored before onNewer is called, so a handler that reads available() finds this document.
    remember(*parsed);
    const Outcome outcome = updates::decide(*parsed, setup_.current, setup_.system);
    if (outcome == Outcome::newer && onNewer) onNewer(*parsed);
    return outcome;
}

void Updates::startDaily() {
    if (!setup_.automatic || dailyRunning()) return;
    QPointer<Updates> self(this);
    // Held weakly so that the waiting loop does not keep the scheduler alive.
    std::weak_ptr<Scheduler> scheduler = setup_.scheduler;
    dailyTask_ = spawnMain(this, [self, scheduler](TaskGuard guard) {
        return updatesDailyLoop(std::move(guard), self, scheduler);
    });
}

QCoro::Task<void> Updates::dailyTick(double now) {
    if (!setup_.automatic) co_return;
    const auto daily = setup_.settings->value(dailyKey);
    // Only a stored false turns the daily check off; a missing value or one of another type leaves
    // it on.
    if (daily && std::holds_alternative<bool>(*daily) && !std::get<bool>(*daily)) co_return;
    if (isVendorFeed()) {
        if (const auto at = checkedAt()) {
            const double since = now - *at;
            // After 82800 seconds (23 hours) the turn is skipped, at 86400 it goes ahead. A
            // negative difference, from a clock set back, also goes ahead, so a stamp in the
            // future cannot hold checks up.
            if (since >= 0 && since < daySpacing) co_return;
        }
    }
    QCoro::Task<Outcome> checking = check(now, QStringLiteral("daily"));
    co_await std::move(checking);
}

}  // namespace sonark
