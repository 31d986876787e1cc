/*
 * Replaces the global operator new and delete so tests can count allocations, measure peak memory
 * and make a chosen allocation fail. The operators go through countedAlloc and countedFree, which
 * keep thread-local totals; the three classes only read or set those totals. An object therefore
 * sees just the thread it is used on, and should be made and queried on the same one. Objects on
 * one thread share the state: a new PeakMemory restarts the peak, and a new AllocationFailure
 * replaces the armed one.
 */
#include "tests/support/alloc_counter.h"

#include <cstdlib>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#elif defined(_WIN32)
#include <malloc.h>
#endif

// ThreadSanitizer's runtime brings its own operator new and delete; under it
// the counter is not installed (only the *_threads_test files are built there,
// and they do not count allocations).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANTA_NO_ALLOC_COUNTER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ORVANTA_NO_ALLOC_COUNTER 1
#endif

namespace {
thread_local std::size_t allocations = 0;
// Holds an absolute value of allocations, not a countdown. Zero never matches in practice because
// the count is raised before the comparison.
thread_local std::size_t failingAllocation = 0; // 0: none
thread_local bool failed = false;
thread_local long long liveBytes = 0;  // signed: a block may be freed by another thread
thread_local long long peakLiveBytes = 0;

constexpr std::size_t kBlockBookkeeping = 16;

// What a block of the default alignment costs; aligned blocks are not counted.
[[maybe_unused]] std::size_t blockBytes(void* p, std::size_t requested) {
#if defined(__GLIBC__)
    (void)requested;
    // The size comes from the pointer alone, so countedFree, which passes 0 as the request,
    // subtracts what countedAlloc added.
    return malloc_usable_size(p) + kBlockBookkeeping;
#elif defined(_WIN32)
    (void)requested;
    return _msize(p) + kBlockBookkeeping;
#else
    (void)p;
    // The size cannot be recovered on free here, so the callers leave live bytes alone on such
    // platforms and peakBytes stays 0.
    return requested + kBlockBookkeeping;
#endif
}

// Returns null on failure and leaves throwing to the operators. A failed attempt still counts as
// an allocation.
[[maybe_unused]] void* countedAlloc(std::size_t size, std::size_t align) {
    ++allocations;
    if (allocations == failingAllocation) {
        failed = true;
        return nullptr;
    }
    // malloc(0) may return null, which the operators would take for a failure.
    if (size == 0) size = 1;
    void* p = nullptr;
    // countedFree splits at the same alignment; the two tests must agree, since _aligned_malloc
    // blocks need _aligned_free.
    if (align <= alignof(std::max_align_t)) {
        p = std::malloc(size);
#if defined(__GLIBC__) || defined(_WIN32)
        if (p) {
            liveBytes += static_cast<long long>(blockBytes(p, size));
            if (liveBytes > peakLiveBytes) peakLiveBytes = liveBytes;
        }
#endif
    } else {
#if defined(_WIN32)
        p = _aligned_malloc(size, align);
#else
        // The size is rounded up to a multiple of the alignment, as aligned_alloc asks: 100 bytes
        // at 64 become 163 / 64 * 64 = 128.
        p = std::aligned_alloc(align, (size + align - 1) / align * align);
#endif
    }
    return p;
}

// Deletes without an alignment pass 0, which falls on the default side of both tests.
[[maybe_unused]] void countedFree(void* p, std::size_t align) {
    if (!p) return;
#if defined(_WIN32)
    if (align > alignof(std::max_align_t)) {
        _aligned_free(p);
        return;
    }
#else
    (void)align;
#endif
#if defined(__GLIBC__) || defined(_WIN32)
    // Must run before the free, while the block can still be asked for its size.
    if (align <= alignof(std::max_align_t)) liveBytes -= static_cast<long long>(blockBytes(p, 0));
#endif
    std::free(p);
}
} // namespace

namespace orvanta::test {
AllocationCounter::AllocationCounter() : start_(allocations) {}
AllocationCounter::~AllocationCounter() = default;
std::size_t AllocationCounter::count() const { return allocations - start_; }
void AllocationCounter::reset() { start_ = allocations; }
// Without the counting operators count() stays 0, so a test that relies on it needs to ask here
// first.
bool AllocationCounter::counts() {
#if defined(ORVANTA_NO_ALLOC_COUNTER)
    return false;
#else
    return true;
#endif
}

// The peak restarts at the current level. With 1000 bytes live, freeing 300 and then allocating
// 200 leaves peakBytes at 0, as the level never passes the base.
PeakMemory::PeakMemory() : base_(liveBytes) { peakLiveBytes = liveBytes; }
std::size_t PeakMemory::peakBytes() const {
    return peakLiveBytes > base_ ? static_cast<std::size_t>(peakLiveBytes - base_) : 0;
}

// Arms the nth allocation from now: after 10 allocations, nth = 1 sets 11 and the very next one
// fails. Later ones succeed, because the count has moved past the target.
AllocationFailure::AllocationFailure(std::size_t nth) {
    failingAllocation = allocations + nth;
    failed = false;
}
AllocationFailure::~AllocationFailure() { failingAllocation = 0; }
bool AllocationFailure::happened() const { return failed; }
} // namespace orvanta::test

#if !defined(ORVANTA_NO_ALLOC_COUNTER)
void* operator new(std::size_t n) {
    if (void* p = countedAlloc(n, alignof(std::max_align_t))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = countedAlloc(n, alignof(std::max_align_t))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n, alignof(std::max_align_t)); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n, alignof(std::max_align_t)); }
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = countedAlloc(n, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
    if (void* p = countedAlloc(n, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAlloc(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAlloc(n, static_cast<std::size_t>(a));
}
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p, 0); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p, 0); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    countedFree(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    countedFree(p, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { countedFree(p, 0); }
void operator delete[](void* p) noexcept { countedFree(p, 0); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p, 0); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p, 0); }
void operator delete(void* p, std::align_val_t a) noexcept { countedFree(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { countedFree(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { countedFree(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { countedFree(p, static_cast<std::size_t>(a)); }
#endif
