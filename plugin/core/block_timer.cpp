#include "plugin/core/block_timer.h"

#include <chrono>

#if defined(_WIN32) && (defined(__x86_64__) || defined(_M_X64))
#include <cpuid.h>
#include <x86intrin.h>
#define ORVANTA_BLOCK_COUNTER 1
#endif

namespace lumo::instrument {

namespace {

#ifdef ORVANTA_BLOCK_COUNTER
// CPUID's "invariant TSC": the counter ticks at one rate in every power and
// sleep state, in step on every core.
bool invariantCounter() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) == 0 || a < 0x80000007u) return false;
    if (__get_cpuid(0x80000007u, &a, &b, &c, &d) == 0) return false;
    return (d & (1u << 8)) != 0;
}
#endif

} // namespace

SystemBlockClocks::SystemBlockClocks() {
#ifdef ORVANTA_BLOCK_COUNTER
    static const bool counter = invariantCounter();
    hasCounter = counter;
#else
    hasCounter = false;
#endif
}

std::int64_t SystemBlockClocks::nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint64_t SystemBlockClocks::ticks() {
#ifdef ORVANTA_BLOCK_COUNTER
    return __rdtsc();
#else
    return 0;
#endif
}

} // namespace lumo::instrument
