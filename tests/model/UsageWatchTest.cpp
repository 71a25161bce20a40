// The usage events no journal line carries: launch, settings, sources, photo
// access, the pulse, scans ending and the quit; on a model, memory settings
// and virtual time.

#include "AnalyticsKit.h"

#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/diagnostics/UsageWatch.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using usage::Value;

class UsageWatchTest : public ::testing::Test {
protected:
    UsageWatchTest() {
        usageKit.clock = kit.clock;  // one virtual time for the store and the scheduler
        analytics = usageKit.make();
        model = std::make_unique<AppModel>(kit.services);
        // A value shared by the whole process, set to virtual time so that minutes since launch
        // are counted on the clock the tests advance. The destructor puts the real time back for
        // other tests.
        UsagePulse::launchDate() = kit.clock->wall();
    }
    ~UsageWatchTest() override { UsagePulse::launchDate() = Clock::shared()->wall(); }

    // Takes analytics as it is at the call, so a test that needs another store swaps the member
    // first. The startDaily and lastEnd hooks count their calls in the fixture.
    std::unique_ptr<UsageWatch> makeWatch(std::optional<QString> lastEnd = QStringLiteral("clean")) {
        UsageWatch::Setup setup;
        setup.analytics = analytics;
        setup.settings = kit.settings;
        setup.scheduler = kit.scheduler;
        setup.startDaily = [this] { ++dailyStarts; };
        setup.lastEnd = [this, lastEnd] {
            ++lastEndLooks;
            // Empty means not known yet. With lastEndKnown false and unknownLooks 5, looks one to
            // five are empty and the sixth gives lastEnd; the default of 1000 is more looks than a
            // launch makes.
            return lastEndKnown || lastEndLooks > unknownLooks ? lastEnd : std::nullopt;
        };
        setup.screen = [] { return UsageWatch::screenProps(1920, 1080, false); };
        setup.dropboxConnected = [] { return true; };
        return std::make_unique<UsageWatch>(*model, std::move(setup));
    }
    QStringList names() const {
        QStringList out;
        for (const usage::Event& e : analytics->queue()) out << e.name;
        return out;
    }
    // Newest event of that name, or null. The pointer goes into the queue, so read it before the
    // queue is cleared or added to.
    const usage::Event* last(const QString& name) const {
        for (auto it = analytics->queue().crbegin(); it != analytics->queue().crend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    }
    void clearQueue() { analytics->replaceQueue({}); }
    // Posted events can queue scheduler work and that work can post events, so a single pass could
    // leave some undone; five rounds let short chains run out.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            FakeScheduler::drain();
        }
    }
    // Virtual time stands still unless advanced, so the wait for the last end is moved on by one
    // pause per pass. Forty passes leave room beyond the thirty looks a launch makes before it
    // gives up.
    void launchAndSettle(UsageWatch& watch) {
        const TaskHandle launching = watch.launch();
        for (int i = 0; i < 40 && !launching.isFinished(); ++i) {
            settle();
            kit.scheduler->advance(UsageWatch::lastEndPause);
        }
        settle();
        // A failed ASSERT in a helper ends the helper alone; the test that called it goes on.
        ASSERT_TRUE(launching.isFinished());
    }
    void source(const QString& id, SourceRow::Kind kind) {
        QList<SourceRow> rows = model->sources();
        SourceRow row;
        row.id = id;
        row.kind = kind;
        rows.append(row);
        FieldWrites::set(model->sources, rows);
    }
    void dropSource(const QString& id) {
        QList<SourceRow> rows = model->sources();
        rows.removeIf([&](const SourceRow& r) { return r.id == id; });
        FieldWrites::set(model->sources, rows);
    }

    test::ModelKit kit;
    test::AnalyticsKit usageKit;
    std::shared_ptr<Analytics> analytics;
    std::unique_ptr<AppModel> model;
    int dailyStarts = 0;
    bool lastEndKnown = true;
    int lastEndLooks = 0;
    int unknownLooks = 1000;  // looks before the crash reports know, when lastEndKnown is false
};

TEST_F(UsageWatchTest, LaunchRecordsTheOpenOnceAndStartsTheWatch) {
    auto watch = makeWatch();
    source("v1", SourceRow::Kind::videoFolder);
    FieldWrites::set(model->photosStatus, PhotosStatus::limited);
    launchAndSettle(*watch);
    EXPECT_EQ(dailyStarts, 1);
    // The folder added before launch is part of the opening counts and gives no folder.add of its
    // own.
    ASSERT_EQ(names(), QStringList{"app.open"});
    const usage::Props& props = analytics->queue()[0].props;
    EXPECT_EQ(props.value("prevExit"), Value::token("clean"));
    EXPECT_EQ(props.value("src_videos"), Value::integer(1));
    EXPECT_EQ(props.value("src_link"), Value::integer(0));
    EXPECT_EQ(props.value("photos"), Value::token("limited"));
    EXPECT_EQ(props.value("screenW"), Value::integer(1920));
    EXPECT_EQ(props.value("dropbox"), Value::yesNo(true));
    EXPECT_TRUE(props.contains("first"));
    EXPECT_EQ(test::journaledCount(kit, "app.openContext"), 1);
    EXPECT_TRUE(watch->started());

    watch->launch();
    settle();
    EXPECT_EQ(dailyStarts, 1) << "a second launch does nothing";
    EXPECT_EQ(names().count("app.open"), 1);
}

TEST_F(UsageWatchTest, PrevExitWaitsForTheCrashReportsThenSaysUnknown) {
    lastEndKnown = false;
    auto watch = makeWatch();
    const double start = kit.clock->awake();
    launchAndSettle(*watch);
    EXPECT_EQ(last("app.open")->props.value("prevExit"), Value::token("unknown"));
    // The first look comes at once, so thirty looks have 29 pauses: 29 x 0.1 = 2.9 seconds. The
    // tolerance covers one further pause, which the helper may advance after the last look.
    EXPECT_NEAR(kit.clock->awake() - start, 2.9, 0.15) << "thirty looks, a tenth of a second apart";
}

TEST_F(UsageWatchTest, PrevExitIsTakenAsSoonAsTheCrashReportsKnow) {
    lastEndKnown = false;
    unknownLooks = 5;
    auto watch = makeWatch(QStringLiteral("crash"));
    const double start = kit.clock->awake();
    launchAndSettle(*watch);
    EXPECT_EQ(last("app.open")->props.value("prevExit"), Value::token("crash"));
    // Five empty looks and the one that answers; the five pauses between them make the half second
    // below.
    EXPECT_EQ(lastEndLooks, 6);
    EXPECT_NEAR(kit.clock->awake() - start, 0.5, 0.15);
}

TEST_F(UsageWatchTest, AClosedGateStartsTheDailyCheckAndNothingElse) {
    // Swapped before makeWatch(), which copies the pointer. The daily start still goes through a
    // closed gate, while no event and no app.openContext line are written and started() stays
    // false.
    analytics = usageKit.make(usage::Gate{QStringLiteral("tests")});
    auto watch = makeWatch();
    launchAndSettle(*watch);
    EXPECT_EQ(dailyStarts, 1);
    EXPECT_TRUE(names().isEmpty());
    EXPECT_FALSE(watch->started());
    EXPECT_EQ(test::journaledCount(kit, "app.openContext"), 0);
}

TEST_F(UsageWatchTest, ConsentNoRecordsNothingButTheQuitStillSends) {
    analytics->setConsent(false);
    auto watch = makeWatch();
    launchAndSettle(*watch);
    EXPECT_TRUE(names().isEmpty());
    // Keeps the wait of each sendBeforeQuit() call, so the test can tell one call with 1.5 from
    // none or several.
    struct CountingQuitUpload final : UsageUpload {
        void flush(Analytics&) override {}
        void sendLastWord(Analytics&, const usage::Event&) override {}
        void sendBeforeQuit(Analytics&, double wait) override { waits.append(wait); }
        QList<double> waits;
    };
    auto upload = std::make_shared<CountingQuitUpload>();
    analytics = std::make_shared<Analytics>(usage::Gate{}, usageKit.folder, usageKit.settings, upload, kit.clock,
                                            usageKit.stamps);
    auto second = makeWatch();
    second->quit();
    EXPECT_TRUE(names().isEmpty());
    EXPECT_EQ(upload->waits, QList<double>{1.5});
}

TEST_F(UsageWatchTest, WatchedSettingsReportTheirChanges) {
    kit.settings->set("look", QStringLiteral("dark"));
    kit.settings->set("exportLayout", QStringLiteral("Release › Track"));
    auto watch = makeWatch();
    launchAndSettle(*watch);
    clearQueue();
    struct Step {
        const char* name;
        std::function<void()> change;
        QList<std::pair<QString, Value>> sent;
    };
    // The steps build on one another, as the store carries over. An unknown layout text sends
    // nothing, and neither does removing a key or writing the value it already has. A known layout
    // goes out under a short name, not as the stored text: All in one folder becomes flat.
    const QList<Step> steps = {
        {"look", [&] { kit.settings->set("look", QStringLiteral("light")); }, {{"look", Value::token("light")}}},
        {"layout by case name", [&] { kit.settings->set("exportLayout", QStringLiteral("Night › Track")); },
         {{"exportLayout", Value::token("nightTrack")}}},
        {"another layout text", [&] { kit.settings->set("exportLayout", QStringLiteral("Somewhere")); }, {}},
        {"back to a known one, measured from the new baseline",
         [&] { kit.settings->set("exportLayout", QStringLiteral("All in one folder")); },
         {{"exportLayout", Value::token("flat")}}},
        {"unwatched", [&] { kit.settings->set("search.last", QStringLiteral("x")); }, {}},
        {"removed", [&] { kit.settings->remove("look"); }, {}},
        {"two at once",
         [&] {
             // Both writes happen before settle() and still give two events, in this order.
             kit.settings->set("scanLanes", qint64(4));
             kit.settings->set("maxHoursPerVideo", 2.5);
         },
         {{"scanLanes", Value::integer(4)}, {"maxHoursPerVideo", Value::decimal(2.5)}}},
        {"the same value again", [&] { kit.settings->set("scanLanes", qint64(4)); }, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        clearQueue();
        s.change();
        settle();
        QList<std::pair<QString, Value>> sent;
        for (const usage::Event& e : analytics->queue()) {
            ASSERT_EQ(e.name, "settings.change");
            sent.append({std::get<Value::Token>(e.props.value("key").value).text, e.props.value("value")});
        }
        EXPECT_EQ(sent, s.sent);
    }
}

TEST_F(UsageWatchTest, SourcesAndPhotoAccessChanges) {
    source("v1", SourceRow::Kind::videoFolder);
    source("l1", SourceRow::Kind::dropboxLink);
    auto watch = makeWatch();
    launchAndSettle(*watch);
    clearQueue();

    source("v2", SourceRow::Kind::videoFolder);
    source("v3", SourceRow::Kind::videoFolder);
    // Measured from the list just before the write, v3 is one added folder; measured from launch
    // it would be two.
    EXPECT_EQ(last("folder.add")->props.value("added"), Value::integer(1)) << "each change told once";
    clearQueue();

    // One write that adds a track folder and removes a footage folder: removal first.
    QList<SourceRow> rows = model->sources();
    // v3 goes and t1 comes in the same write, so the number of rows stays the same and a
    // comparison of counts would miss the change.
    rows.removeIf([](const SourceRow& r) { return r.id == "v3"; });
    SourceRow tracks;
    tracks.id = "t1";
    tracks.kind = SourceRow::Kind::trackFolder;
    rows.append(tracks);
    FieldWrites::set(model->sources, rows);
    // Checked without settle(): the events are in the queue as soon as the write returns.
    ASSERT_EQ(names(), (QStringList{"folder.remove", "folder.add"}));
    EXPECT_EQ(analytics->queue()[0].props.value("kind"), Value::token("videos"));
    EXPECT_EQ(analytics->queue()[1].props.value("kind"), Value::token("tracks"));
    clearQueue();

    dropSource("l1");
    ASSERT_EQ(names(), QStringList{"folder.remove"});
    EXPECT_EQ(last("folder.remove")->props.value("kind"), Value::token("link"));
    EXPECT_EQ(last("folder.remove")->props.value("removed"), Value::integer(1));
    clearQueue();

    FieldWrites::set(model->photosStatus, PhotosStatus::authorized);
    ASSERT_EQ(names(), QStringList{"photos.permission"});
    EXPECT_EQ(last("photos.permission")->props.value("status"), Value::token("full"));
    EXPECT_EQ(last("photos.permission")->props.value("from"), Value::token("library"));
}

TEST_F(UsageWatchTest, StartRecordsNothingAndStartsOnce) {
    auto watch = makeWatch();
    watch->start();
    watch->start();
    EXPECT_TRUE(names().isEmpty());
    EXPECT_TRUE(watch->started());
}

TEST_F(UsageWatchTest, ThePulseFlushesEveryFiveMinutesAndIsAliveEveryFifteen) {
    auto watch = makeWatch();
    watch->start();
    // At 14 minutes nothing is due; 6 more make 20, past the mark at 15 and short of the one at
    // 30, so exactly one event is expected.
    kit.scheduler->advance(14 * 60);
    settle();
    EXPECT_FALSE(names().contains("app.alive"));
    kit.scheduler->advance(6 * 60);
    settle();
    ASSERT_EQ(names().count("app.alive"), 1);
    const Value minutes = last("app.alive")->props.value("minutes");
    EXPECT_TRUE(minutes == Value::integer(15) || minutes == Value::integer(16));
    EXPECT_EQ(last("app.alive")->props.value("scanning"), Value::yesNo(false));
}

TEST_F(UsageWatchTest, AScanEndSendsAtOnceAndMovesTheNextFlush) {
    auto watch = makeWatch();
    watch->start();
    kit.scheduler->advance(60);
    settle();
    // The count starts over when read; this call drops the flushes asked for so far.
    usageKit.flushesAsked();
    watch->scanEnded();
    EXPECT_EQ(usageKit.flushesAsked(), 0) << "nothing queued or counted: no upload";
    analytics->log("release.decision", {});
    usageKit.flushesAsked();
    // Four minutes since the start, still short of the five-minute flush, so the one upload
    // counted comes from scanEnded().
    kit.scheduler->advance(3 * 60);
    watch->scanEnded();
    EXPECT_EQ(usageKit.flushesAsked(), 1);
    // The scan's flush is noted as the latest one, so the next timed flush is measured from here.
    EXPECT_DOUBLE_EQ(watch->pulse()->lastFlush, kit.clock->wall());
}

TEST_F(UsageWatchTest, QuitSaysHowLongTheRunLasted) {
    auto watch = makeWatch();
    FieldWrites::set(model->scansSinceLaunch, qint64(2));
    // 90 seconds are told as 1 minute: part minutes are cut off, as rounding would give 2.
    kit.clock->advance(90);
    watch->quit();
    ASSERT_EQ(names(), QStringList{"app.quit"});
    EXPECT_EQ(last("app.quit")->props.value("minutes"), Value::integer(1));
    EXPECT_EQ(last("app.quit")->props.value("scans"), Value::integer(2));
}

TEST(UsageWatchValues, ScreenAndReportedValues) {
    // Sizes are cut to whole numbers, 1440.7 to 1440. A zero width or a true third argument gives
    // an empty map and not a partial one.
    EXPECT_EQ(UsageWatch::screenProps(1440.7, 900.2, false),
              (QVariantMap{{"screenW", qint64(1440)}, {"screenH", qint64(900)}}));
    EXPECT_TRUE(UsageWatch::screenProps(1440, 900, true).isEmpty());
    EXPECT_TRUE(UsageWatch::screenProps(0, 900, false).isEmpty());
    MemorySettingsStore settings;
    settings.set("clipHandoutMode", QStringLiteral("whole"));
    settings.set("update.daily", true);
    // This text of two words and the raw bytes below are values the report must refuse. A key that
    // was not set, like scanLanes, gives nothing either.
    settings.set("look", QStringLiteral("two words"));
    settings.set("dropbox.soundCapGB", QByteArray("x"));
    EXPECT_EQ(UsageWatch::reportedValue("clipHandoutMode", settings), Value::token("whole"));
    EXPECT_EQ(UsageWatch::reportedValue("update.daily", settings), Value::yesNo(true));
    EXPECT_FALSE(UsageWatch::reportedValue("look", settings).has_value());
    EXPECT_FALSE(UsageWatch::reportedValue("dropbox.soundCapGB", settings).has_value());
    EXPECT_FALSE(UsageWatch::reportedValue("scanLanes", settings).has_value());
    const QHash<QString, QString> snapshot = UsageWatch::settingsSnapshot(settings);
    // Unset keys are counted too: scanLanes is there with an empty text. A change to the set of
    // watched keys therefore changes this number.
    EXPECT_EQ(snapshot.size(), 13);
    EXPECT_EQ(snapshot.value("update.daily"), "1");
    EXPECT_EQ(snapshot.value("scanLanes"), "");
}

}  // namespace
}  // namespace sonark
