#pragma once
// The time a block takes, for the load figure (the editor's CPU meter and the
// plug-in's load: a display, read by no decision). A block is timed by two
// clock reads. Windows' steady clock (QueryPerformanceCounter) costs 100 to
// 200 ns a read under wine, about 1 % of a one-voice block; the processor's
// time stamp counter costs about 12 ns. Where the counter runs at a constant
// rate on every core (CPUID's invariant TSC), blocks are timed by it, its
// ticks converted to seconds by a factor measured against the steady clock
// over windows of one steady clock read each: the first a millisecond long
// (a new instance's blocks pay the steady clock only that long), each next
// one twice as long up to a quarter of a second. Until the first window has
// passed, and again after the counter went back (a system's resume may
// restart it), the steady clock times every block. Elsewhere (Linux, whose
// steady clock costs about 30 ns) the steady clock times every block.
#include <algorithm>
#include <cstdint>

namespace lumo::instrument {

// The clocks a BlockTimer reads: the steady clock in nanoseconds, and a tick
// counter of constant, unknown rate, used when `hasCounter`.
struct SystemBlockClocks {
    SystemBlockClocks();
    bool hasCounter;
    static std::int64_t nanoseconds();
    static std::uint64_t ticks();
};

// [audio-thread] `Clocks`: SystemBlockClocks, or a test's stand-in with the
// same members.
template <class Clocks>
class BasicBlockTimer {
public:
    // The steady clock spans the factor is measured over: the first, and the
    // longest the doubling reaches.
    static constexpr std::int64_t kFirstWindowNanoseconds = 1'000'000;
    static constexpr std::int64_t kWindowNanoseconds = 250'000'000;

    explicit BasicBlockTimer(Clocks clocks = Clocks()) : clocks_(clocks) {}

    // The start of a block.
    void start() {
        if (clocks_.hasCounter) startTicks_ = clocks_.ticks();
        if (secondsPerTick_ == 0.0) startNanoseconds_ = clocks_.nanoseconds();
    }

    // The seconds since start (never negative).
    double stop() {
        if (!clocks_.hasCounter) return nanosecondsToSeconds(clocks_.nanoseconds() - startNanoseconds_);
        const std::uint64_t end = clocks_.ticks();
        // A counter gone back reads as a huge span: it reaches the steady clock.
        if (secondsPerTick_ != 0.0 && end - anchorTicks_ < windowTicks_) return ticksToSeconds(startTicks_, end);
        const std::int64_t now = clocks_.nanoseconds();
        const double elapsed = secondsPerTick_ != 0.0 ? ticksToSeconds(startTicks_, end)
                                                      : nanosecondsToSeconds(now - startNanoseconds_);
        measure(end, now);
        return elapsed;
    }

    // The factor from ticks to seconds; 0 while it is not known.
    double secondsPerTick() const { return secondsPerTick_; }

private:
    static double nanosecondsToSeconds(std::int64_t nanoseconds) {
        return nanoseconds > 0 ? static_cast<double>(nanoseconds) * 1e-9 : 0.0;
    }
    double ticksToSeconds(std::uint64_t from, std::uint64_t to) const {
        return to > from ? static_cast<double>(to - from) * secondsPerTick_ : 0.0;
    }

    // A pair of readings taken together: the end of a window when the span
    // since the anchor is long enough, else (the first pair, or clocks gone
    // back) a new anchor.
    void measure(std::uint64_t ticks, std::int64_t nanoseconds) {
        if (anchored_ && ticks > anchorTicks_ && nanoseconds > anchorNanoseconds_) {
            const std::int64_t span = nanoseconds - anchorNanoseconds_;
            if (span < windowNanoseconds_) return;
            const double spanTicks = static_cast<double>(ticks - anchorTicks_);
            secondsPerTick_ = static_cast<double>(span) * 1e-9 / spanTicks;
            windowNanoseconds_ = std::min(2 * windowNanoseconds_, kWindowNanoseconds);
            const double window = spanTicks * static_cast<double>(windowNanoseconds_) / static_cast<double>(span);
            windowTicks_ = static_cast<std::uint64_t>(std::min(window, 0x1p62)) + 1;
        } else {
            secondsPerTick_ = 0.0;
            windowNanoseconds_ = kFirstWindowNanoseconds;
        }
        anchored_ = true;
        anchorTicks_ = ticks;
        anchorNanoseconds_ = nanoseconds;
    }

    Clocks clocks_;
    double secondsPerTick_ = 0.0;
    std::int64_t windowNanoseconds_ = kFirstWindowNanoseconds;
    // The window's length in ticks, once the factor is known.
    std::uint64_t windowTicks_ = 0;
    std::uint64_t startTicks_ = 0;
    std::int64_t startNanoseconds_ = 0;
    bool anchored_ = false;
    std::uint64_t anchorTicks_ = 0;
    std::int64_t anchorNanoseconds_ = 0;
};

using BlockTimer = BasicBlockTimer<SystemBlockClocks>;

} // namespace lumo::instrument
