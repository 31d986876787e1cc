#include "ui/win32/census.h"

namespace lumo::ui::win32 {

namespace {

// A count below zero would be a bug in the counting itself: shown as is, in
// the u32 it wraps to, so a test sees it.
std::uint32_t read(const std::atomic<std::int32_t>& counter) {
    return static_cast<std::uint32_t>(counter.load(std::memory_order_relaxed));
}

} // namespace

CensusCounters& censusCounters() {
    static CensusCounters counters;
    return counters;
}

Census census() {
    const CensusCounters& c = censusCounters();
    return {read(c.windows), read(c.frameTimers), read(c.devices), read(c.uiContexts), read(c.dropTargets)};
}

} // namespace lumo::ui::win32
