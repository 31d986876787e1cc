// The recursive filters' steps on lanes (flushTiny, biquadTick, svfStep and
// svfHigh at four, eight and sixteen lanes) give, lane by lane, the bits of
// the one-value forms the rest of the engine runs: flushTiny(float),
// Biquad::tick and MultimodeFilter::svfStep. Each lane has its own
// coefficients, states and input run, with NaNs, infinities, signed zeros,
// overflowing values and states on either side of the flush floor.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/sse2.h"
#include "engine/dsp/voice/multimode_filter.h"

#include "float_bits.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {
namespace filter_step_lanes_test {

using namespace lumo::dsp;
using namespace float_bits;

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kBelowFloor = std::nextafter(kDenormalFloor, 0.0f);
const float kAboveFloor = std::nextafter(kDenormalFloor, 1.0f);

constexpr int kLanes = 16;
constexpr int kSteps = 12;

// Sixteen lanes of settings and input runs.
struct Bank {
    float flushIn[kLanes];
    float x[kSteps][kLanes];
    float b0[kLanes], b1[kLanes], b2[kLanes], a1[kLanes], a2[kLanes];
    float bs1[kLanes], bs2[kLanes];
    float g[kLanes], k[kLanes], svfA1[kLanes];
    float vs1[kLanes], vs2[kLanes];
};

// What every step gives, lane by lane.
struct Results {
    float flushed[kLanes];
    float y[kSteps][kLanes], bs1[kSteps][kLanes], bs2[kSteps][kLanes];
    float low[kSteps][kLanes], band[kSteps][kLanes], high[kSteps][kLanes];
    float vs1[kSteps][kLanes], vs2[kSteps][kLanes];
};

// Lanes at .. at + W - 1 of the bank through the steps of width W: the
// four-lane forms the engine calls by name, the wider ones as written over
// Lanes. (The eight-lane names are compiled for AVX2 and can be called only
// from a function compiled so: runEights.)
template <int W>
LUMO_LANES_INLINE void runLanes(const Bank& in, Results& out, int at) {
    using L = Lanes<W>;
    if constexpr (W == 4)
        L(sse2::flushTiny4(L::load(in.flushIn + at).v)).store(out.flushed + at);
    else
        flushTiny(L::load(in.flushIn + at)).store(out.flushed + at);

    const BiquadLaneCoefficients<W> c{L::load(in.b0 + at), L::load(in.b1 + at), L::load(in.b2 + at),
                                      L::load(in.a1 + at), L::load(in.a2 + at)};
    L s1 = L::load(in.bs1 + at);
    L s2 = L::load(in.bs2 + at);
    for (int n = 0; n < kSteps; ++n) {
        const L x = L::load(in.x[n] + at);
        L y;
        if constexpr (W == 4)
            y = sse2::biquadTick4({c.b0.v, c.b1.v, c.b2.v, c.a1.v, c.a2.v}, s1.v, s2.v, x.v);
        else
            y = biquadTick(c, s1, s2, x);
        y.store(out.y[n] + at);
        s1.store(out.bs1[n] + at);
        s2.store(out.bs2[n] + at);
    }

    const L g = L::load(in.g + at);
    const L k = L::load(in.k + at);
    const L a1 = L::load(in.svfA1 + at);
    L v1 = L::load(in.vs1 + at);
    L v2 = L::load(in.vs2 + at);
    for (int n = 0; n < kSteps; ++n) {
        const L x = L::load(in.x[n] + at);
        L low, band, high;
        if constexpr (W == 4) {
            const sse2::Svf4 o = sse2::svfStep4(v1.v, v2.v, x.v, g.v, a1.v);
            low = o.low;
            band = o.band;
            high = sse2::svfHigh4(x.v, k.v, o);
        } else {
            const SvfLaneOutputs<W> o = svfStep(v1, v2, x, g, a1);
            low = o.low;
            band = o.band;
            high = svfHigh(x, k, o);
        }
        low.store(out.low[n] + at);
        band.store(out.band[n] + at);
        high.store(out.high[n] + at);
        v1.store(out.vs1[n] + at);
        v2.store(out.vs2[n] + at);
    }
}

__attribute__((LUMO_AVX512VL_TARGET)) void runSixteen(const Bank& in, Results& out) { runLanes<16>(in, out, 0); }
__attribute__((target("avx2"))) void runEights(const Bank& in, Results& out) {
    for (int at = 0; at < kLanes; at += 8) {
        runLanes<8>(in, out, at);
        // The flush and the biquad again, through the names the engine calls.
        _mm256_storeu_ps(out.flushed + at, avx2::flushTiny8(_mm256_loadu_ps(in.flushIn + at)));
        const avx2::BiquadLanes c{_mm256_loadu_ps(in.b0 + at), _mm256_loadu_ps(in.b1 + at),
                                  _mm256_loadu_ps(in.b2 + at), _mm256_loadu_ps(in.a1 + at),
                                  _mm256_loadu_ps(in.a2 + at)};
        __m256 s1 = _mm256_loadu_ps(in.bs1 + at);
        __m256 s2 = _mm256_loadu_ps(in.bs2 + at);
        for (int n = 0; n < kSteps; ++n) {
            _mm256_storeu_ps(out.y[n] + at, avx2::biquadTick8(c, s1, s2, _mm256_loadu_ps(in.x[n] + at)));
            _mm256_storeu_ps(out.bs1[n] + at, s1);
            _mm256_storeu_ps(out.bs2[n] + at, s2);
        }
    }
}
void runFours(const Bank& in, Results& out) {
    for (int at = 0; at < kLanes; at += 4) runLanes<4>(in, out, at);
}

void (*runAt(SimdLevel level))(const Bank&, Results&) {
    return orvanta::test::laneFormAt(level, runFours, runEights, runSixteen);
}

// The one-value forms, lane by lane.
Results reference(const Bank& in) {
    Results out{};
    for (int j = 0; j < kLanes; ++j) {
        out.flushed[j] = flushTiny(in.flushIn[j]);
        const Biquad::Coefficients c{in.b0[j], in.b1[j], in.b2[j], in.a1[j], in.a2[j]};
        Biquad::State b{in.bs1[j], in.bs2[j]};
        MultimodeFilter::SvfState v{in.vs1[j], in.vs2[j]};
        for (int n = 0; n < kSteps; ++n) {
            out.y[n][j] = Biquad::tick(c, b, in.x[n][j]);
            out.bs1[n][j] = b.s1;
            out.bs2[n][j] = b.s2;
            const MultimodeFilter::SvfOut o = MultimodeFilter::svfStep(v, in.x[n][j], in.g[j], in.k[j]);
            out.low[n][j] = o.low;
            out.band[n][j] = o.band;
            out.high[n][j] = o.high;
            out.vs1[n][j] = v.s1;
            out.vs2[n][j] = v.s2;
        }
    }
    return out;
}

// Equal bits; any NaN matches any NaN, since which operand's payload an
// operation passes on follows the compiler's choice of operand order.
void expectSameBits(float got, float want) {
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << bitsOf(got);
    else
        EXPECT_EQ(bitsOf(got), bitsOf(want)) << "got " << got << ", want " << want;
}

// The flush's inputs: both sides of the floor in both signs, signed zeros,
// subnormals, infinities and NaNs with payloads.
std::vector<float> flushInputs() {
    return {0.0f,        -0.0f,        kBelowFloor, -kBelowFloor, kDenormalFloor, -kDenormalFloor,
            kAboveFloor, -kAboveFloor, 0x1p-149f,   -0x1p-126f,   1.0f,           -3.5f,
            kInf,        -kInf,        kNaN,        fromBits(0xFFC00123u)};
}

// Lane j's input run starts at its own place in this table.
std::vector<float> inputRun() {
    return {1.0f,  -0.5f, 0.0f, -0.0f, kBelowFloor, -kAboveFloor, 0x1p-140f,             1e30f, -1e38f,
            3e38f, 0.25f, kInf, -kInf, 0.125f,      kNaN,         fromBits(0xFFC00123u), 0.75f};
}

Bank makeBank() {
    Bank bank{};
    const std::vector<float> flush = flushInputs();
    const std::vector<float> run = inputRun();
    // A low-pass, a high-pass, a pass-through and an unstable section (its
    // states grow to infinity), with states that start at signed zeros, just
    // around the flush floor, NaN or infinity.
    const Biquad::Coefficients sections[] = {
        Biquad::butterworthLowPass(48000.0, 1000.0f),
        Biquad::butterworthHighPass(48000.0, 5000.0f),
        Biquad::Coefficients{},
        Biquad::Coefficients{0.5f, 0.25f, -0.125f, -2.5f, 1.5f},
    };
    const float states[][2] = {{0.0f, -0.0f},          {kBelowFloor, -kBelowFloor}, {kAboveFloor, kDenormalFloor},
                               {-kDenormalFloor, 0.5f}, {kNaN, 0.0f},                {kInf, -1.0f}};
    // Cutoffs from very low to past Nyquist, resonances from none to high.
    const float gs[] = {1e-4f, 0.0131f, 0.5f, 3.0f, 40.0f};
    const float ks[] = {2.0f, 1.41421356f, 0.1f, 0.0f};
    for (int j = 0; j < kLanes; ++j) {
        const auto at = static_cast<std::size_t>(j);
        bank.flushIn[j] = flush[at % flush.size()];
        for (int n = 0; n < kSteps; ++n) bank.x[n][j] = run[(at * 5 + static_cast<std::size_t>(n)) % run.size()];
        const Biquad::Coefficients& c = sections[j % 4];
        bank.b0[j] = c.b0;
        bank.b1[j] = c.b1;
        bank.b2[j] = c.b2;
        bank.a1[j] = c.a1;
        bank.a2[j] = c.a2;
        const float* s = states[(j / 4 + j) % 6];
        bank.bs1[j] = s[0];
        bank.bs2[j] = s[1];
        bank.vs1[j] = s[1];
        bank.vs2[j] = s[0];
        bank.g[j] = gs[j % 5];
        bank.k[j] = ks[(j / 2) % 4];
        bank.svfA1[j] = 1.0f / (1.0f + bank.g[j] * (bank.g[j] + bank.k[j]));
    }
    return bank;
}

class FilterStepLanes : public orvanta::test::AtSimdLevel {};

} // namespace

TEST_P(FilterStepLanes, EveryWidthGivesTheOneValueBits) {
    const Bank bank = makeBank();
    const Results want = reference(bank);
    Results got{};
    runAt(GetParam())(bank, got);
    for (int j = 0; j < kLanes; ++j) {
        SCOPED_TRACE(::testing::Message() << "lane " << j);
        {
            SCOPED_TRACE("flushTiny");
            expectSameBits(got.flushed[j], want.flushed[j]);
        }
        for (int n = 0; n < kSteps; ++n) {
            SCOPED_TRACE(::testing::Message() << "step " << n);
            const struct {
                const char* name;
                float got, want;
            } outputs[] = {
                {"biquad y", got.y[n][j], want.y[n][j]},       {"biquad s1", got.bs1[n][j], want.bs1[n][j]},
                {"biquad s2", got.bs2[n][j], want.bs2[n][j]},  {"svf low", got.low[n][j], want.low[n][j]},
                {"svf band", got.band[n][j], want.band[n][j]}, {"svf high", got.high[n][j], want.high[n][j]},
                {"svf s1", got.vs1[n][j], want.vs1[n][j]},     {"svf s2", got.vs2[n][j], want.vs2[n][j]},
            };
            for (const auto& o : outputs) {
                SCOPED_TRACE(o.name);
                expectSameBits(o.got, o.want);
            }
        }
    }
}

TEST(FilterStepFlush, ClearsBelowTheFloorOnly) {
    // Below the floor in magnitude becomes +0 (from either sign); the floor
    // itself, larger values, infinities and NaNs (payload included) pass.
    struct Case {
        float x, want;
    } const cases[] = {
        {kBelowFloor, 0.0f},
        {-kBelowFloor, 0.0f},
        {0x1p-149f, 0.0f},
        {-0.0f, 0.0f},
        {kDenormalFloor, kDenormalFloor},
        {-kAboveFloor, -kAboveFloor},
        {-kInf, -kInf},
        {fromBits(0xFFC00123u), fromBits(0xFFC00123u)},
    };
    for (const Case& c : cases) {
        float in[4] = {c.x, c.x, c.x, c.x};
        float out[4];
        Lanes<4>(sse2::flushTiny4(Lanes<4>::load(in).v)).store(out);
        for (float v : out) EXPECT_EQ(bitsOf(v), bitsOf(c.want)) << c.x;
        EXPECT_EQ(bitsOf(flushTiny(Lanes<1>(c.x)).v), bitsOf(c.want)) << c.x;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, FilterStepLanes, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

} // namespace filter_step_lanes_test
} // namespace
