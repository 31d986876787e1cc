// The block timer behind the load figure, over stand-in clocks whose time the
// test moves: which clock times a block, the counter's factor measured against
// the steady clock, and the counter restarting or changing its rate.
#include "plugin/core/block_timer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {
namespace block_timer_test {

using namespace lumo::instrument;

namespace {

struct FakeTime {
    std::int64_t nanoseconds = 7'000'000'000;
    std::uint64_t ticks = 123'456'789;
    std::uint64_t ticksPerNanosecond = 3;
    int nanosecondReads = 0;
    int tickReads = 0;

    void advance(std::int64_t by) {
        nanoseconds += by;
        ticks += static_cast<std::uint64_t>(by) * ticksPerNanosecond;
    }
};

struct FakeClocks {
    FakeTime* time;
    bool hasCounter = true;
    std::int64_t nanoseconds() {
        ++time->nanosecondReads;
        return time->nanoseconds;
    }
    std::uint64_t ticks() {
        ++time->tickReads;
        return time->ticks;
    }
};

using Timer = BasicBlockTimer<FakeClocks>;

constexpr std::int64_t kBlock = 20'000;   // 20 us of work
constexpr std::int64_t kPeriod = 100'000;  // a block every 100 us

// One block of `work` nanoseconds, then the rest of the period idle; the seconds the timer gave.
double block(Timer& timer, FakeTime& time, std::int64_t work = kBlock) {
    timer.start();
    time.advance(work);
    const double seconds = timer.stop();
    time.advance(kPeriod - work);
    return seconds;
}

// Blocks for `nanoseconds` of time; every one must be timed right.
void playFor(Timer& timer, FakeTime& time, std::int64_t nanoseconds) {
    for (std::int64_t t = 0; t < nanoseconds; t += kPeriod) ASSERT_NEAR(block(timer, time), kBlock * 1e-9, 1e-15);
}

} // namespace

TEST(BlockTimer, WithoutCounterTheSteadyClockTimesEveryBlock) {
    FakeTime time;
    Timer timer(FakeClocks{&time, false});
    playFor(timer, time, 2'000'000'000);
    EXPECT_EQ(time.tickReads, 0);
    EXPECT_EQ(time.nanosecondReads, 2 * 20'000);
    EXPECT_EQ(timer.secondsPerTick(), 0.0);
}

// Until the first window has passed the steady clock times the blocks; then
// the counter does, converted by the measured factor, with one steady clock
// read per window.
TEST(BlockTimer, CounterTimesBlocksOnceItsRateIsMeasured) {
    FakeTime time;
    Timer timer(FakeClocks{&time});
    playFor(timer, time, Timer::kFirstWindowNanoseconds + kPeriod);
    EXPECT_EQ(time.nanosecondReads, 2 * 11);
    EXPECT_NEAR(timer.secondsPerTick(), 1e-9 / 3.0, 1e-24);

    // The windows double up to their longest.
    time.nanosecondReads = 0;
    playFor(timer, time, 2 * Timer::kWindowNanoseconds);
    EXPECT_GE(time.nanosecondReads, 6);
    EXPECT_LE(time.nanosecondReads, 9);
    time.nanosecondReads = 0;
    playFor(timer, time, 10 * Timer::kWindowNanoseconds);
    EXPECT_GE(time.nanosecondReads, 9);
    EXPECT_LE(time.nanosecondReads, 11);
}

TEST(BlockTimer, FollowsTheCounterThroughARestartAndARateChange) {
    struct Case {
        const char* what;
        bool restart;
        std::uint64_t ticksAfter;
        std::uint64_t rateAfter;
    };
    const Case cases[] = {
        {"restarted from zero", true, 0, 3},
        {"restarted at a slower rate", true, 1000, 1},
        {"same count, slower rate", false, 0, 1},
        {"same count, faster rate", false, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTime time;
        Timer timer(FakeClocks{&time});
        playFor(timer, time, 2 * Timer::kWindowNanoseconds);
        ASSERT_NE(timer.secondsPerTick(), 0.0);
        if (c.restart) time.ticks = c.ticksAfter;
        time.ticksPerNanosecond = c.rateAfter;
        // The blocks right after the change may read wrong, never below zero.
        for (std::int64_t t = 0; t < 8 * Timer::kWindowNanoseconds; t += kPeriod) ASSERT_GE(block(timer, time), 0.0);
        playFor(timer, time, 3 * Timer::kWindowNanoseconds);
        EXPECT_NEAR(timer.secondsPerTick(), 1e-9 / static_cast<double>(c.rateAfter), 1e-22);
    }
}

// A counter that goes back within a block gives that block no time, and the
// blocks after it are timed by the steady clock until the rate is measured again.
TEST(BlockTimer, CounterGoingBackWithinABlock) {
    FakeTime time;
    Timer timer(FakeClocks{&time});
    playFor(timer, time, Timer::kFirstWindowNanoseconds + kPeriod);
    timer.start();
    time.ticks = 50;
    time.advance(kBlock);
    EXPECT_EQ(timer.stop(), 0.0);
    EXPECT_EQ(timer.secondsPerTick(), 0.0);
    time.nanosecondReads = 0;
    playFor(timer, time, kPeriod);
    EXPECT_EQ(time.nanosecondReads, 2);
}

} // namespace block_timer_test
} // namespace
