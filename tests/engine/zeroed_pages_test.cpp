// Large blocks from the system's pages: every block handed out reads zero,
// also one that an earlier owner wrote and gave back; classes on large pages
// are value-initialised and aligned as declared; delay lines on them behave
// as ordinary vectors.
#include "engine/dsp/common/zeroed_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {
namespace zeroed_pages_test {

namespace dsp = lumo::dsp;

namespace {

bool allZero(const void* block, std::size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(block);
    return std::all_of(b, b + bytes, [](unsigned char c) { return c == 0; });
}

TEST(ZeroedPages, EveryBlockReadsZeroEvenAfterAnEarlierOwnerWroteIt) {
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{16384},
                                    std::size_t{100001}, std::size_t{1} << 20}) {
        for (int round = 0; round < 3; ++round) {
            void* block = dsp::allocateZeroedPages(bytes);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % dsp::kPageAlignment, 0u) << bytes;
            EXPECT_TRUE(allZero(block, bytes)) << bytes << " round " << round;
            std::memset(block, 0xA5, bytes);
            dsp::freeZeroedPages(block, bytes);
        }
    }
    // Blocks given back to the system leave later ones as they were.
    void* written = dsp::allocateZeroedPages(8192);
    std::memset(written, 0x5A, 8192);
    dsp::freeZeroedPages(written, 8192);
    dsp::releaseKeptPages();
    void* fresh = dsp::allocateZeroedPages(8192);
    EXPECT_TRUE(allZero(fresh, 8192));
    dsp::freeZeroedPages(fresh, 8192);
}

TEST(ZeroedPages, BlocksInUseAreNeverHandedOutTwice) {
    constexpr std::size_t kBytes = 20000;
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(static_cast<unsigned char*>(dsp::allocateZeroedPages(kBytes)));
        std::memset(blocks.back(), i + 1, kBytes);
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(std::all_of(blocks[i], blocks[i] + kBytes, [i](unsigned char c) { return c == i + 1; })) << i;
    for (unsigned char* b : blocks) dsp::freeZeroedPages(b, kBytes);
}

struct alignas(64) LargeRecord : dsp::OnLargePages {
    float samples[20000];
    int count;
};

struct alignas(64) SmallRecord : dsp::OnLargePages {
    float samples[16];
};

template <class T>
void expectValueInitialisedAndAligned() {
    for (int round = 0; round < 2; ++round) {
        auto record = std::make_unique<T>();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record.get()) % alignof(T), 0u);
        EXPECT_TRUE(allZero(record.get(), sizeof(T)));
        std::fill(std::begin(record->samples), std::end(record->samples), 1.5f);
    }
}

TEST(ZeroedPages, ClassesOnLargePagesAreValueInitialisedAndAligned) {
    expectValueInitialisedAndAligned<LargeRecord>();
    expectValueInitialisedAndAligned<SmallRecord>();
}

TEST(ZeroedPages, LineBuffersGrowShrinkAndCopyAsVectors) {
    dsp::LineBuffer line;
    line.assign(100, 0.25f);  // below the page threshold
    line.assign(30000, 0.0f);  // on pages
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](float v) { return v == 0.0f; }));
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<float>(i);
    dsp::LineBuffer copy = line;
    line.resize(50000, -1.0f);
    EXPECT_EQ(line[29999], 29999.0f);
    EXPECT_EQ(line[49999], -1.0f);
    EXPECT_EQ(copy.size(), 30000u);
    EXPECT_EQ(copy[12345], 12345.0f);
    line.assign(10, 0.0f);
    dsp::LineBuffer().swap(line);
    EXPECT_EQ(line.capacity(), 0u);
}

// zeroLine gives zero samples however the line's block was used before:
// grown onto fresh pages, kept at the same or a smaller length, from the
// ordinary allocator, or grown from a written block.
TEST(ZeroedPages, ZeroLineLeavesOnlyZeros) {
    struct Case {
        const char* name;
        std::size_t before;  // 0: a line never sized
        std::size_t after;
    };
    const Case cases[] = {
        {"fresh, on pages", 0, 30000},
        {"fresh, small", 0, 100},
        {"same length on pages", 30000, 30000},
        {"shorter on pages", 30000, 5000},
        {"small to small", 100, 200},
        {"small onto pages", 100, 30000},
        {"pages onto more pages", 8192, 30000},
        {"pages to small", 30000, 100},
    };
    for (int round = 0; round < 2; ++round) {  // the second round takes kept blocks back
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            dsp::LineBuffer line;
            if (c.before != 0) {
                line.assign(c.before, 0.0f);
                std::fill(line.begin(), line.end(), -3.5f);
            }
            dsp::zeroLine(line, c.after);
            ASSERT_EQ(line.size(), c.after);
            EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](float v) { return v == 0.0f; }));
            std::fill(line.begin(), line.end(), 7.25f);  // dirties the block the next case may be given
        }
    }
}

} // namespace

} // namespace zeroed_pages_test
} // namespace
