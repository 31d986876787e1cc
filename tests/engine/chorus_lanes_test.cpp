// The chorus's line reads at four, eight and sixteen lanes against the
// one-value read, and the one-value read against the Catmull-Rom read of the
// ring's samples taken modulo its length: the same bits for delays with one
// whole part, sweeps crossing a sample up or down, delays far apart, delays
// at both ends of the range, and positions that pass the end of the ring at
// every place of a group.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/effects/chorus_lanes.h"

#include "float_bits.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
namespace chorus_lanes_test {

using namespace lumo::dsp;
using chorus_lanes::readLanes;

namespace {

constexpr int kLanes = 16; // one group of sixteen, two of eight, four of four

using ReadForm = void (*)(const float*, const std::int32_t*, const float*, float*);

template <int W>
LUMO_LANES_INLINE void readGroups(const float* ring, const std::int32_t* written, const float* d, float* out) {
    for (int i = 0; i < kLanes; i += W) readLanes<W>(ring, written + i, Lanes<W>::load(d + i)).store(out + i);
}

void readFours(const float* ring, const std::int32_t* written, const float* d, float* out) {
    readGroups<4>(ring, written, d, out);
}
#if defined(LUMO_AVX2)
__attribute__((target("avx2"))) void readEights(const float* ring, const std::int32_t* written, const float* d,
                                                float* out) {
    readGroups<8>(ring, written, d, out);
}
__attribute__((LUMO_AVX512VL_TARGET)) void readSixteens(const float* ring, const std::int32_t* written,
                                                        const float* d, float* out) {
    readGroups<16>(ring, written, d, out);
}
#else
constexpr ReadForm readEights = readFours;
constexpr ReadForm readSixteens = readFours;
#endif

// A ring of n samples laid out as the chorus's lines: twice, then its first
// sixteen once more.
struct Ring {
    int n;
    std::vector<float> samples, laid;

    explicit Ring(int length) : n(length), samples(static_cast<std::size_t>(length)) {
        std::uint32_t seed = 9;
        for (float& x : samples) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<float>(seed >> 8) * 0x1p-23f - 1.0f;
        }
        for (int copy = 0; copy < 2; ++copy) laid.insert(laid.end(), samples.begin(), samples.end());
        laid.insert(laid.end(), samples.begin(), samples.begin() + 16);
    }
    const float* ring() const { return laid.data() + n; }
    float at(int j) const { return samples[static_cast<std::size_t>(((j % n) + n) % n)]; }
};

class ChorusReadLanes : public orvanta::test::AtSimdLevel {};

TEST_P(ChorusReadLanes, EveryWidthReadsAsOneValueAtATime) {
    constexpr int n = 48;
    const Ring ring(n);
    // Sixteen delays each (2 .. n - 2, as the clamp holds them).
    const auto pattern = [](int shape, int k) -> float {
        const float f = static_cast<float>(k);
        switch (shape) {
        case 0: return 5.25f + 0.01f * f;                     // one whole part
        case 1: return 9.9f + 0.02f * f;                      // rising across a sample
        case 2: return 10.1f - 0.02f * f;                     // falling across a sample
        case 3: return 2.0f + static_cast<float>((7 * k) % 43) + 0.375f; // far apart
        case 4: return k % 2 != 0 ? 7.5f : 6.5f + static_cast<float>(k % 4); // up and down by one in a group
        case 5: return k < 9 ? 2.0f : 2.5f;                   // the shortest delay
        case 6: return k % 3 != 0 ? static_cast<float>(n - 2) : static_cast<float>(n - 3) + 0.75f; // the longest
        default: return 20.0f + 0.3f * f;                     // a sample every few lanes
        }
    };
    const ReadForm form = orvanta::test::laneFormAt<ReadForm>(GetParam(), readFours, readEights, readSixteens);
    for (int shape = 0; shape < 8; ++shape) {
        alignas(64) float d[kLanes];
        for (int k = 0; k < kLanes; ++k) d[k] = pattern(shape, k);
        // Every first position, so the positions wrap at each place.
        for (int w0 = 0; w0 < n; ++w0) {
            alignas(64) std::int32_t written[kLanes];
            for (int k = 0; k < kLanes; ++k) written[k] = (w0 + k) % n;
            alignas(64) float wide[kLanes];
            form(ring.ring(), written, d, wide);
            for (int k = 0; k < kLanes; ++k) {
                const float one = readLanes<1>(ring.ring(), written + k, d[k]).v;
                const int i = static_cast<int>(d[k]);
                const int w = written[k];
                const float exact = cubicInterpolate(ring.at(w - i + 1), ring.at(w - i), ring.at(w - i - 1),
                                                     ring.at(w - i - 2), d[k] - static_cast<float>(i));
                ASSERT_EQ(float_bits::bitsOf(one), float_bits::bitsOf(exact)) << shape << " " << w0 << " " << k;
                ASSERT_EQ(float_bits::bitsOf(wide[k]), float_bits::bitsOf(one)) << shape << " " << w0 << " " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ChorusReadLanes, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

} // namespace

} // namespace chorus_lanes_test
} // namespace
