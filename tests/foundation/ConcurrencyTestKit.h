#pragma once

// Small helpers shared by the tests of the concurrency kit.

#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/FakeClock.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace sonark::testkit {

// The shared waits of the test kit, under the names these tests use.
using test::eventually;
using test::Gate;
using test::patience;

template <class T>
bool isReady(const std::future<T>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

template <class T>
bool finishes(const std::future<T>& f) {
    return f.wait_for(patience) == std::future_status::ready;
}

// A fixture that runs the kit on a fake clock.
class VirtualTime : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Clock::Override useClock{clock};
};

}  // namespace sonark::testkit
