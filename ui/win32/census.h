#pragma once
// What this module's embedded windows hold at this moment, across all of
// them: the windows, their frame timers, Direct3D devices not yet freed, the
// UI contexts of their renderers and the drop targets not yet freed. Every
// count returns to zero once the last window is gone; a leak stays counted.
//
// Updated and read on the GUI thread (relaxed atomics, for a host that reads
// it from elsewhere).
#include <atomic>
#include <cstdint>

namespace lumo::ui::win32 {

struct Census {
    std::uint32_t windows = 0;
    std::uint32_t frameTimers = 0;
    std::uint32_t devices = 0;
    std::uint32_t uiContexts = 0;
    std::uint32_t dropTargets = 0;
};

Census census();

// The counters the window, renderer and drop target keep.
struct CensusCounters {
    std::atomic<std::int32_t> windows{0};
    std::atomic<std::int32_t> frameTimers{0};
    std::atomic<std::int32_t> devices{0};
    std::atomic<std::int32_t> uiContexts{0};
    std::atomic<std::int32_t> dropTargets{0};
};
CensusCounters& censusCounters();

inline void countUp(std::atomic<std::int32_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }
inline void countDown(std::atomic<std::int32_t>& counter) { counter.fetch_sub(1, std::memory_order_relaxed); }

} // namespace lumo::ui::win32
