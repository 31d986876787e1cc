#include "engine/dsp/common/zeroed_pages.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define LUMO_PAGES_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMO_PAGES_FROM_HEAP 1
#endif
#endif

#if defined(LUMO_PAGES_FROM_HEAP)
// Under AddressSanitizer the blocks stay on its heap, where every read and
// write past their ends is caught.
#elif defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace lumo::dsp {

namespace {

#if !defined(LUMO_PAGES_FROM_HEAP)

// Blocks of pages the instances gave back, kept for the next instance instead
// of returned to the system: giving pages back flushes the address
// translations, which costs more than zeroing the block again. At most
// kCacheLimit bytes are kept; blocks beyond go back to the system.
constexpr std::size_t kCacheLimit = std::size_t{64} << 20;

struct PageCache {
    std::mutex mutex;
    std::vector<std::pair<std::size_t, void*>> blocks;  // (rounded size, pages)
    std::size_t held = 0;
};

PageCache& cache() {
    // Never destroyed, so an engine freed during the process's exit still
    // finds it; what it holds then goes with the process.
    static PageCache* const instance = new PageCache;
    return *instance;
}

std::size_t rounded(std::size_t bytes) { return ((bytes == 0 ? 1 : bytes) + (kPageAlignment - 1)) & ~(kPageAlignment - 1); }

#if defined(_WIN32)
// Committed pages are mapped one page fault at a time, at their first touch.
// Locking a block maps all of its pages in one call (Linux's MAP_POPULATE);
// they stay mapped when unlocked. A system that lets a process lock only a
// little of its memory at once takes the block in pieces; one that refuses
// even those leaves the pages to their first touch, as before.
constexpr std::size_t kMappedPiece = std::size_t{64} << 10;

void mapAllPages(void* pages, std::size_t bytes) noexcept {
    if (VirtualLock(pages, bytes)) {
        VirtualUnlock(pages, bytes);
        return;
    }
    auto* const first = static_cast<unsigned char*>(pages);
    for (std::size_t offset = 0; offset < bytes; offset += kMappedPiece) {
        const std::size_t piece = bytes - offset < kMappedPiece ? bytes - offset : kMappedPiece;
        if (!VirtualLock(first + offset, piece)) return;
        VirtualUnlock(first + offset, piece);
    }
}
#endif

void* systemPages(std::size_t bytes) {
#if defined(_WIN32)
    void* pages = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (pages == nullptr) throw std::bad_alloc();
    mapAllPages(pages, bytes);
    return pages;
#else
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_POPULATE)
    flags |= MAP_POPULATE;
#endif
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return pages;
#endif
}

void returnSystemPages(void* pages, std::size_t bytes) noexcept {
#if defined(_WIN32)
    (void)bytes;
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, bytes);
#endif
}

#endif

} // namespace

void* allocateZeroedPages(std::size_t bytes) {
#if defined(LUMO_PAGES_FROM_HEAP)
    if (bytes == 0) bytes = 1;
    return std::memset(::operator new(bytes, std::align_val_t{kPageAlignment}), 0, bytes);
#else
    const std::size_t size = rounded(bytes);
    void* kept = nullptr;
    {
        PageCache& c = cache();
        std::lock_guard lock(c.mutex);
        for (std::size_t i = c.blocks.size(); i-- > 0;) {
            if (c.blocks[i].first != size) continue;
            kept = c.blocks[i].second;
            c.blocks.erase(c.blocks.begin() + static_cast<std::ptrdiff_t>(i));
            c.held -= size;
            break;
        }
    }
    if (kept != nullptr) return std::memset(kept, 0, size);
    return systemPages(size);
#endif
}

void freeZeroedPages(void* pages, std::size_t bytes) noexcept {
    if (pages == nullptr) return;
#if defined(LUMO_PAGES_FROM_HEAP)
    (void)bytes;
    ::operator delete(pages, std::align_val_t{kPageAlignment});  // the unsized form: every compiler declares it
#else
    const std::size_t size = rounded(bytes);
    {
        PageCache& c = cache();
        std::lock_guard lock(c.mutex);
        if (c.held + size <= kCacheLimit) {
            try {
                c.blocks.emplace_back(size, pages);
                c.held += size;
                return;
            } catch (...) {
                // No room to note the block: it goes back to the system.
            }
        }
    }
    returnSystemPages(pages, size);
#endif
}

void releaseKeptPages() noexcept {
#if !defined(LUMO_PAGES_FROM_HEAP)
    std::vector<std::pair<std::size_t, void*>> blocks;
    {
        PageCache& c = cache();
        std::lock_guard lock(c.mutex);
        blocks.swap(c.blocks);
        c.held = 0;
    }
    for (const auto& [size, pages] : blocks) returnSystemPages(pages, size);
#endif
}

} // namespace lumo::dsp
