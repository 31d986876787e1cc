// The span buffers' zeroing, the in-line stores (Windows builds) and the
// form each platform takes: exactly the n floats asked for become +0, in
// each buffer, for every length a span can have and past it (the whole
// pieces, the pieces of eight and four and the last few), at every
// alignment; the floats around them are left as they were.
#include "engine/dsp/voice/zero_fill.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace {
namespace zero_fill_test {

namespace dsp = lumo::dsp;

namespace {

constexpr float kGuard = -7.25f;
constexpr int kMargin = 8;

// A buffer of guards with room for n floats at offset `at` after the margin.
std::vector<float> guarded(int n, int at) {
    return std::vector<float>(static_cast<std::size_t>(kMargin + at + n + kMargin), kGuard);
}

// Whether b holds +0 (bit for bit) in [first, first + n) and the guard
// everywhere else.
::testing::AssertionResult zeroedExactly(const std::vector<float>& b, int first, int n) {
    for (int i = 0; i < static_cast<int>(b.size()); ++i) {
        const bool inside = i >= first && i < first + n;
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(b[static_cast<std::size_t>(i)]);
        const std::uint32_t want = inside ? 0u : std::bit_cast<std::uint32_t>(kGuard);
        if (bits != want)
            return ::testing::AssertionFailure()
                   << "float " << i << " reads " << b[static_cast<std::size_t>(i)] << " (zeroed range " << first
                   << " .. " << first + n - 1 << ")";
    }
    return ::testing::AssertionSuccess();
}

struct BothForm {
    const char* name;
    void (*zero)(float*, float*, std::int32_t);
};
struct OneForm {
    const char* name;
    void (*zero)(float*, std::int32_t);
};
constexpr BothForm kBothForms[] = {{"zeroBoth", &dsp::zeroBoth}};
constexpr OneForm kOneForms[] = {{"zeroFloatsInLine", &dsp::zeroFloatsInLine}, {"zeroFloats", &dsp::zeroFloats}};

TEST(ZeroFill, BothBuffersGetExactlyTheirFirstNFloatsAsPositiveZero) {
    for (const BothForm& form : kBothForms) {
        for (int at = 0; at < 4; ++at) {
            for (int n = 0; n <= 131; ++n) {
                std::vector<float> a = guarded(n, at);
                std::vector<float> b = guarded(n, at + 1);
                // A negative zero in the range must come out positive.
                if (n > 0) b[static_cast<std::size_t>(kMargin + at + 1)] = -0.0f;
                form.zero(a.data() + kMargin + at, b.data() + kMargin + at + 1, n);
                EXPECT_TRUE(zeroedExactly(a, kMargin + at, n)) << form.name << " n " << n << " at " << at;
                EXPECT_TRUE(zeroedExactly(b, kMargin + at + 1, n)) << form.name << " n " << n << " at " << at + 1;
            }
        }
    }
}

TEST(ZeroFill, OneBufferGetsExactlyItsFirstNFloats) {
    for (const OneForm& form : kOneForms) {
        for (int at = 0; at < 4; ++at) {
            for (int n = 0; n <= 131; ++n) {
                std::vector<float> a = guarded(n, at);
                form.zero(a.data() + kMargin + at, n);
                EXPECT_TRUE(zeroedExactly(a, kMargin + at, n)) << form.name << " n " << n << " at " << at;
            }
        }
    }
}

TEST(ZeroFill, NegativeLengthsWriteNothing) {
    for (const BothForm& form : kBothForms) {
        std::vector<float> a = guarded(0, 0);
        std::vector<float> b = guarded(0, 0);
        form.zero(a.data() + kMargin, b.data() + kMargin, -5);
        EXPECT_TRUE(zeroedExactly(a, kMargin, 0)) << form.name;
        EXPECT_TRUE(zeroedExactly(b, kMargin, 0)) << form.name;
    }
    for (const OneForm& form : kOneForms) {
        std::vector<float> a = guarded(0, 0);
        form.zero(a.data() + kMargin, -1);
        EXPECT_TRUE(zeroedExactly(a, kMargin, 0)) << form.name;
    }
}

} // namespace

} // namespace zero_fill_test
} // namespace
