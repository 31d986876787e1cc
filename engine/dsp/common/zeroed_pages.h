#pragma once
// Memory for an instance's large parts (the plug-in record, the engine's
// voices and effects, the script runtime, the effects' delay lines) taken
// straight from the system as pages, which come zeroed and, on Linux, already
// mapped: one call instead of a page fault at the first touch of each page,
// which is most of what making one more instance costs in a project whose
// other instances stay alive (the allocator's heap has no touched pages left
// to hand back). Blocks an instance frees are kept for the next one. Smaller
// blocks keep the ordinary allocator. [main-thread]
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumo::dsp {

// Blocks of at least this many bytes come from the system's pages.
inline constexpr std::size_t kZeroedPagesMinimum = 16 * 1024;
// The alignment of those blocks: a page's.
inline constexpr std::size_t kPageAlignment = 4096;

// `bytes` of zeroed, writable memory aligned to a page; throws std::bad_alloc
// when the system has none. Freed with freeZeroedPages and the same size,
// which keeps the block for the next allocation of its size (up to 64 MB of
// them in all) rather than give it back to the system.
void* allocateZeroedPages(std::size_t bytes);
void freeZeroedPages(void* pages, std::size_t bytes) noexcept;
// Gives every kept block back to the system (when the plug-in's library is
// released).
void releaseKeptPages() noexcept;

// A block of `bytes` aligned to `alignment` from the system's pages when it is
// large, from operator new otherwise; freed with freeLargeBlock and the same
// size and alignment.
inline void* allocateLargeBlock(std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) {
    if (bytes >= kZeroedPagesMinimum && alignment <= kPageAlignment) return allocateZeroedPages(bytes);
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes, std::align_val_t{alignment});
    return ::operator new(bytes);
}
inline void freeLargeBlock(void* block, std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) noexcept {
    if (bytes >= kZeroedPagesMinimum && alignment <= kPageAlignment)
        freeZeroedPages(block, bytes);
    else if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        ::operator delete(block, std::align_val_t{alignment});  // the unsized forms: every compiler declares them
    else
        ::operator delete(block);
}

// A base that makes `new` and `delete` of the class (and of any class derived
// from it) take its large objects from the system's pages.
struct OnLargePages {
    static void* operator new(std::size_t bytes) { return allocateLargeBlock(bytes); }
    static void* operator new(std::size_t bytes, std::align_val_t alignment) {
        return allocateLargeBlock(bytes, static_cast<std::size_t>(alignment));
    }
    static void operator delete(void* object, std::size_t bytes) noexcept { freeLargeBlock(object, bytes); }
    static void operator delete(void* object, std::size_t bytes, std::align_val_t alignment) noexcept {
        freeLargeBlock(object, bytes, static_cast<std::size_t>(alignment));
    }
};

// The standard allocator's contract over allocateLargeBlock. Elements made
// without a value (resize(n), the sized constructor) are default-initialised:
// they keep what the block holds, which is zero only in a block on the
// system's pages; give a value, or use zeroLine, for zeroed elements.
template <class T>
struct LargePagesAllocator {
    using value_type = T;
    static_assert(alignof(T) <= alignof(std::max_align_t));

    LargePagesAllocator() noexcept = default;
    template <class U>
    LargePagesAllocator(const LargePagesAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocateLargeBlock(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { freeLargeBlock(p, n * sizeof(T)); }

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const LargePagesAllocator<U>&) const noexcept {
        return true;
    }
};

// The sample buffer of an effect's delay lines.
using LineBuffer = std::vector<float, LargePagesAllocator<float>>;

// `line` holding `length` zero samples [main-thread]. A line that grows onto
// the system's pages takes a fresh block, which comes zeroed, and writes none
// of it, so its pages stay untouched until the effect first runs; a line
// that keeps its block, or whose block comes from the ordinary allocator, is
// written with zeros.
inline void zeroLine(LineBuffer& line, std::size_t length) {
    if (length > line.capacity() && length >= kZeroedPagesMinimum / sizeof(float)) {
        LineBuffer fresh;
        fresh.reserve(length);
        fresh.resize(length);  // default-initialised: the block's zeros
        line.swap(fresh);
        return;
    }
    line.assign(length, 0.0f);
}

} // namespace lumo::dsp
