/*
 * Checks that waiting is tied to the Qt main thread: with an application object alive a debug
 * build dies there, and without one a wait goes through.
 */
#include "foundation/concurrency/SleepAwake.h"
#include "foundation/concurrency/Slots.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <thread>

using namespace sonark;

namespace {

#ifndef NDEBUG
void waitOnTheMainThread() {
    int argc = 1;
    char name[] = "sonark_foundation_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Off the main thread a wait is fine...
    std::thread([] { sleepAwake(0); }).join();
    // ...on it, the program stops.
    sleepAwake(0);
}

TEST(ConcurrencyMainThreadDeathTest, waitingOnTheQtMainThreadStopsADebugBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The application object is built only in the death test's child process, so the parent still
    // has no instance when the next test looks.
    EXPECT_DEATH(waitOnTheMainThread(), "would block the Qt main thread");
}
#endif

TEST(ConcurrencyMainThreadTest, withoutAnApplicationAnyThreadMayWait) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    sleepAwake(0);
    EXPECT_TRUE(Slots::make(1)->acquire());
}

}  // namespace
