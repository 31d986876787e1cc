#pragma once
// Counts heap allocations made by the current thread while a counter is alive.
// Linked into every test program: it replaces the global operator new, so a
// test can prove that a render path allocates nothing.
#include <cstddef>

namespace orvanta::test {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations made on this thread since construction (or the last reset).
    std::size_t count() const;
    void reset();

    // False where the counting operator new is not installed (under
    // ThreadSanitizer): count() then stays 0 and proves nothing.
    static bool counts();

private:
    std::size_t start_ = 0;
};

// The most heap memory held by this thread at one time while the tracker is
// alive, above what it held when the tracker was made. A block counts as its
// usable size as the heap reports it (the requested size where the heap does
// not tell) plus 16 bytes of the heap's own bookkeeping. Zero where the
// counting operator new is not installed (under ThreadSanitizer).
class PeakMemory {
public:
    PeakMemory();
    PeakMemory(const PeakMemory&) = delete;
    PeakMemory& operator=(const PeakMemory&) = delete;

    std::size_t peakBytes() const;

private:
    long long base_ = 0;
};

// While alive, the `nth` allocation on this thread from construction on
// (1 for the next one) fails as if memory had run out; every other succeeds.
class AllocationFailure {
public:
    explicit AllocationFailure(std::size_t nth);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    // True once the chosen allocation was refused.
    bool happened() const;
};

} // namespace orvanta::test
