#include "plugin/clap/own_code_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

using lumo::instrument::CodeRange;
using lumo::instrument::mapOwnCodePages;
using lumo::instrument::ownCodeRanges;

namespace {

bool holds(const CodeRange& r, const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    const auto b = reinterpret_cast<std::uintptr_t>(r.begin);
    return a >= b && a - b < r.bytes;
}

} // namespace

TEST(OwnCodePages, CoverTheCodeThatPlays) {
    const std::vector<CodeRange> ranges = ownCodeRanges();
    ASSERT_FALSE(ranges.empty());
    // The code of the plug-in itself, and the constant data it reads.
    static const char kConstant[] = "a constant the image holds";
    for (const void* inside : {reinterpret_cast<const void*>(&mapOwnCodePages), static_cast<const void*>(kConstant)}) {
        bool found = false;
        for (const CodeRange& r : ranges) found = found || holds(r, inside);
        EXPECT_TRUE(found);
    }
    for (const CodeRange& r : ranges) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.begin) % 4096, 0u);
        EXPECT_EQ(r.bytes % 4096, 0u);
    }
    const std::size_t total =
        std::accumulate(ranges.begin(), ranges.end(), std::size_t{0}, [](std::size_t s, const CodeRange& r) { return s + r.bytes; });
    EXPECT_EQ(mapOwnCodePages(), total);
    EXPECT_EQ(mapOwnCodePages(), total);
}

#if !defined(_WIN32)
// Pages the process has mapped stay in memory when the system is asked to
// drop the file's cached pages; pages it has not mapped go. So after
// mapOwnCodePages, however long ago, every page of the ranges is resident.
TEST(OwnCodePages, StayInMemoryWhenTheFilesCacheIsDropped) {
    mapOwnCodePages();
    // The plug-in's code is linked into this test program.
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A program just linked has pages not yet written back, which stay.
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
    const long page = sysconf(_SC_PAGESIZE);
    for (const CodeRange& r : ownCodeRanges()) {
        std::vector<unsigned char> resident(r.bytes / static_cast<std::size_t>(page));
        ASSERT_EQ(mincore(const_cast<std::byte*>(r.begin), r.bytes, resident.data()), 0);
        std::size_t missing = 0;
        for (unsigned char v : resident) missing += (v & 1u) == 0 ? 1 : 0;
        EXPECT_EQ(missing, 0u) << "of " << resident.size() << " pages at " << static_cast<const void*>(r.begin);
    }
}
#endif
