/*
 * Puts a screen change, an answer and a retrack through the model, then checks what was counted in
 * the analytics queue. The fixture builds the analytics first and hands it to the model as its
 * usage port. The events are looked up only after flushCounts.
 */
#include "AnalyticsKit.h"
#include "AnswerLibrary.h"

#include "model/diagnostics/AnalyticsUsage.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using usage::Value;

// Made before the model, which gets the port over it.
struct UsageStoreHolder {
    test::AnalyticsKit usageKit;
    std::shared_ptr<Analytics> analytics{usageKit.make()};
};

// Bases are built in the order listed; with the two swapped, `analytics` would reach AnswerLibrary
// before it was built.
class UsageThroughModel : public UsageStoreHolder, public test::AnswerLibrary {
protected:
    UsageThroughModel() : AnswerLibrary(std::make_shared<AnalyticsUsage>(analytics)) {}

    bool retrackNow(const Clip& find, const QString& to) {
        std::optional<bool> moved;
        spawnMain(&model, [&](TaskGuard guard) { return runRetrack(std::move(guard), &model, find, to, &moved); });
        EXPECT_TRUE(test::waitUntil([&] { return moved.has_value(); }));
        // A wait that times out reads as a refused move.
        return moved.value_or(false);
    }
    // `find` and `to` come by value, so the coroutine's frame owns them across the co_await.
    static QCoro::Task<void> runRetrack(TaskGuard guard, AppModel* model, Clip find, QString to,
                                        std::optional<bool>* out) {
        QCoro::Task<bool> moving = model->retrackClips({std::move(find)}, std::move(to), RetrackSource::search, false);
        *out = co_await guard(std::move(moving));
    }
    // The first queued event of that name, or null.
    const usage::Event* event(const QString& name) const {
        for (const usage::Event& e : analytics->queue())
            if (e.name == name) return &e;
        return nullptr;
    }
};

TEST_F(UsageThroughModel, AnswersScreensAndRetracksAreCounted) {
    threeSongs();
    model.setScreen(Screen::found());
    ASSERT_TRUE(setAnswerNow(*clip("p:3", "C"), ClipState::confirmed, {}));
    ASSERT_TRUE(retrackNow(*clip("p:2", "B"), QStringLiteral("A")));

    ASSERT_TRUE(analytics->flushCounts());
    const usage::Event* review = event(QStringLiteral("review.session"));
    ASSERT_TRUE(review);
    EXPECT_EQ(review->props.value(QStringLiteral("confirmed")), Value::integer(1));
    // Moving p:2 from B to A counts as corrected only: confirmed stays at 1, from p:3.
    EXPECT_EQ(review->props.value(QStringLiteral("corrected")), Value::integer(1));
    const usage::Event* screens = event(QStringLiteral("screen.open"));
    ASSERT_TRUE(screens);
    EXPECT_EQ(screens->props.value(Screen::found().name()), Value::integer(1));
}

}  // namespace
}  // namespace sonark
