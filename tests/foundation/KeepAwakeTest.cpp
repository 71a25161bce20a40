/*
 * Checks that the keep-awake flag begins and ends one system hold per switch, and that an
 * inhibitor that cannot hold is reported but does not block the flag. Fake inhibitors count calls
 * and can be told to fail, while a journal hook collects the lines that the flag writes. The last
 * tests cover the login manager's inhibitor without a bus and a pair that combines two inhibitors.
 */
#include "foundation/Journal.h"
#include "foundation/concurrency/KeepAwake.h"
#include "foundation/concurrency/LogindInhibitor.h"
#include "foundation/concurrency/PortalInhibitor.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace sonark;

namespace {

// Stands in for a system inhibitor: begin answers works and fills problem only on failure. The
// counters are atomic because the flag may be switched from several threads.
struct FakeInhibitor final : KeepAwake::Inhibitor {
    std::atomic<int> begins{0}, ends{0};
    bool works = true;
    QString lastWhy;

    bool begin(const QString& why, QString& problem) override {
        // Counts attempts, so a failed begin shows here as well.
        ++begins;
        lastWhy = why;
        if (!works)
            problem = QStringLiteral("no system bus");
        return works;
    }
    void end() override {
        ++ends;
        // Optional second counter, for a test that must read the count after this object is gone.
        if (endsSeen)
            ++*endsSeen;
    }
    std::shared_ptr<std::atomic<int>> endsSeen;  // outlives the inhibitor
};

// Collects the journal events "app.awake…" while it lives.
class AwakeJournal {
public:
    AwakeJournal() {
        // The hook captures this object, so it must stay where it was built until the destructor
        // removes the hook.
        setJournalHook([this](const QString& event, const QVariantMap& fields) {
            if (!event.startsWith(QLatin1String("app.awake")))
                return;
            // Events may come from any thread that switches the flag.
            std::lock_guard guard(lock_);
            // Only the first field by name is kept, which is enough for the one-field lines
            // compared here.
            lines_ << event + QLatin1Char(' ') + journalField(fields.firstKey(), fields);
        });
    }
    ~AwakeJournal() { setJournalHook(nullptr); }
    QStringList lines() {
        std::lock_guard guard(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    QStringList lines_;
};

TEST(KeepAwakeTest, isOneFlagNotACount) {
    AwakeJournal journal;
    auto owned = std::make_unique<FakeInhibitor>();
    // Moving the unique_ptr leaves the object in place, so this reference stays valid as long as
    // awake lives.
    FakeInhibitor& inhibitor = *owned;
    KeepAwake awake(std::move(owned));

    awake.set(false);  // nothing on: nothing done, nothing journaled
    awake.set(true);
    awake.set(true);
    EXPECT_TRUE(awake.isOn());
    awake.set(false);
    EXPECT_FALSE(awake.isOn());

    // Two switches on and two off, one of each without effect, make a single begin and a single
    // end.
    EXPECT_EQ(inhibitor.begins.load(), 1);
    EXPECT_EQ(inhibitor.ends.load(), 1);
    EXPECT_EQ(inhibitor.lastWhy, QStringLiteral("Sonark is reading videos"));
    EXPECT_EQ(journal.lines(), QStringList({"app.awake on=yes", "app.awake on=no"}));
}

TEST(KeepAwakeTest, withNothingToHoldTheMachineItSaysSoOnceAndStillKeepsTheFlag) {
    AwakeJournal journal;
    auto owned = std::make_unique<FakeInhibitor>();
    owned->works = false;
    FakeInhibitor& inhibitor = *owned;
    KeepAwake awake(std::move(owned));
    // The second round shows that the unavailable line is not repeated, while the on and off lines
    // are.
    for (int i = 0; i < 2; ++i) {
        awake.set(true);
        EXPECT_TRUE(awake.isOn());
        awake.set(false);
    }
    EXPECT_EQ(inhibitor.ends.load(), 0);  // nothing was held
    // The underscores come from journalField, which replaces the spaces in the problem text.
    EXPECT_EQ(journal.lines(), QStringList({"app.awake.unavailable why=no_system_bus", "app.awake on=yes",
                                            "app.awake on=no", "app.awake on=yes", "app.awake on=no"}));
}

TEST(KeepAwakeTest, threadsSwitchingOnTogetherBeginOneHold) {
    AwakeJournal journal;
    auto owned = std::make_unique<FakeInhibitor>();
    FakeInhibitor& inhibitor = *owned;
    KeepAwake awake(std::move(owned));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] { awake.set(true); });
    for (auto& t : threads)
        t.join();
    // Whichever thread comes first begins the hold; the other seven find the flag on and do
    // nothing.
    EXPECT_EQ(inhibitor.begins.load(), 1);
    EXPECT_EQ(journal.lines(), QStringList({"app.awake on=yes"}));
}

TEST(KeepAwakeTest, aHoldStillOnEndsWithItsOwner) {
    // Shared with the test because the inhibitor dies with its owner at the end of the inner
    // block, when its own counters can no longer be read.
    auto ends = std::make_shared<std::atomic<int>>(0);
    {
        auto owned = std::make_unique<FakeInhibitor>();
        owned->endsSeen = ends;
        KeepAwake awake(std::move(owned));
        awake.set(true);
        EXPECT_EQ(ends->load(), 0);
    }
    EXPECT_EQ(ends->load(), 1);
}

TEST(LogindInhibitorTest, withoutASystemBusItHoldsNothingAndSaysWhy) {
#if defined(__SANITIZE_THREAD__)
    // Qt DBus synchronises its own thread in code ThreadSanitizer does not
    // see, so it would only report Qt's internals here.
    GTEST_SKIP() << "Qt DBus is not built for ThreadSanitizer";
#endif
    // Point the system bus at a socket that is not there, whatever machine
    // runs the test: no real inhibitor may be taken by a test.
    test::TempDir dir;
    // Set before the inhibitor is built, so that it cannot find the real address first.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.path() + "/no-bus").toUtf8());
    LogindInhibitor inhibitor;
    QString problem;
    EXPECT_FALSE(inhibitor.begin(KeepAwake::reason(), problem));
    EXPECT_FALSE(problem.isEmpty());
    inhibitor.end();  // nothing held: no harm
}

// The login manager's inhibitor and the desktop portal's: each is taken where
// it can be had, and only those taken are ended.
TEST(InhibitorPairTest, holdsWhenEitherHoldsAndEndsOnlyWhatItHeld) {
    const struct {
        bool logind, portal, held;
    } cases[] = {{true, true, true}, {false, true, true}, {true, false, true}, {false, false, false}};
    for (const auto& c : cases) {
        auto logind = std::make_unique<FakeInhibitor>();
        auto portal = std::make_unique<FakeInhibitor>();
        logind->works = c.logind;
        portal->works = c.portal;
        FakeInhibitor& l = *logind;
        FakeInhibitor& p = *portal;
        InhibitorPair pair(std::move(logind), std::move(portal));
        QString problem;
        EXPECT_EQ(pair.begin(QStringLiteral("why"), problem), c.held);
        EXPECT_EQ(l.begins, 1);
        // The portal is asked even when the login manager already holds.
        EXPECT_EQ(p.begins, 1);
        EXPECT_EQ(p.lastWhy, QStringLiteral("why"));
        // One failed half is no problem while the other holds: with logind false and portal true,
        // the text that logind left must not reach the caller.
        EXPECT_EQ(problem.isEmpty(), c.held);
        pair.end();
        EXPECT_EQ(l.ends, c.logind ? 1 : 0);
        EXPECT_EQ(p.ends, c.portal ? 1 : 0);
        pair.end();  // a second end ends nothing more
        // The pair forgets what it held after the first end, so the totals stay the same: 2, 1, 1
        // and 0 over the four cases.
        EXPECT_EQ(l.ends + p.ends, int(c.logind) + int(c.portal));
    }
}

}  // namespace
