// The rational tanh used by the voices' warmth and bloom curves: its error
// against the exact tanh over the whole float range, its handling of values
// that are not finite, and whole renders through it against renders through
// std::tanh.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/tanh_approx.h"
#include "engine/dsp/voice/factory_wavetables.h"
#include "engine/param_table.h"

#include "engine_fixture.h"
#include "tests/support/simd_levels.h"
#include "engine/dsp/voice/wavetable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace tanh_approx_test {

using lumo::dsp::tanhApprox;
using lumo::instrument::ParamRow;

namespace {

double errorAt(float x) {
    return std::fabs(static_cast<double>(tanhApprox(x)) - std::tanh(static_cast<double>(x)));
}

} // namespace

TEST(TanhApprox, DenseSweepStaysWithinOneMillionth) {
    // Every step of 1/4096 over +-16 (past the clamp on both sides) and every
    // magnitude from the smallest subnormal to the largest float in steps of
    // about 0.3 %, both signs.
    double worst = 0.0;
    float worstAt = 0.0f;
    auto check = [&](float x) {
        const double e = errorAt(x);
        if (!(e <= worst)) {
            worst = e;
            worstAt = x;
        }
    };
    for (int i = -16 * 4096; i <= 16 * 4096; ++i) check(static_cast<float>(i) / 4096.0f);
    for (float m = std::numeric_limits<float>::denorm_min(); m < std::numeric_limits<float>::max(); m *= 1.003f) {
        check(m);
        check(-m);
        if (m * 1.003f == m) m = std::nextafter(m, std::numeric_limits<float>::infinity());
    }
    EXPECT_LT(worst, 1e-6) << "at " << worstAt;
}

TEST(TanhApprox, ExtremesAndValuesThatAreNotFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Case {
        float x;
        float want;
    };
    for (const Case& c : {Case{inf, 1.0f}, Case{-inf, -1.0f}, Case{big, 1.0f}, Case{-big, -1.0f}, Case{0.0f, 0.0f},
                          Case{7.90531110763549805f, 1.0f}, Case{100.0f, 1.0f}, Case{-100.0f, -1.0f}}) {
        EXPECT_EQ(tanhApprox(c.x), c.want) << c.x;
    }
    // Odd, so the curve keeps a signal's symmetry; tiny values pass nearly as
    // they are (the smallest subnormals underflow to 0).
    for (float x : {1e-30f, tiny, 0.001f, 0.3f, 1.0f, 2.5f, 6.0f}) EXPECT_EQ(tanhApprox(-x), -tanhApprox(x)) << x;
    EXPECT_NEAR(tanhApprox(1e-30f), 1e-30f, 1e-36f);
    EXPECT_LE(std::fabs(tanhApprox(tiny)), tiny);
    EXPECT_TRUE(std::signbit(tanhApprox(-0.0f)));
    EXPECT_TRUE(std::isnan(tanhApprox(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(tanhApprox(-std::numeric_limits<float>::quiet_NaN())));
}

namespace {

using PatchSetup = std::function<void(lumo::dsp::SynthEngine&)>;

// A chord with a late fourth note, the first wavetable's position and the
// filter cutoff moving span by span, everything released after 0.6 s; one
// second at 48 kHz in 64-frame spans; sweep moves the filter cutoff from 100 Hz
// up to 12.8 kHz and back, once a span. exact runs the voices' curves through
// std::tanh.
orvanta::test::Rendered render(const PatchSetup& setup, bool sweep, bool exact) {
    auto engine = orvanta::test::makeEngine(48000.0, 512);
    for (auto& v : lumo::dsp::SynthEngineTestAccess::voices(*engine)) v.exactSaturation = exact;
    setup(*engine);
    orvanta::test::Rendered out;
    constexpr int kSpans = 750;
    for (int s = 0; s < kSpans; ++s) {
        if (s == 0) {
            engine->hostNoteOn(0, 48, 0.9f);
            engine->hostNoteOn(0, 55, 0.8f);
            engine->hostNoteOn(0, 63, 0.7f);
        }
        if (s == 90) engine->hostNoteOn(0, 75, 1.0f);
        if (s == 450)
            for (std::uint32_t key : {48u, 55u, 63u, 75u}) engine->hostNoteOff(0, key);
        if (sweep) {
            const float up = static_cast<float>(s < 375 ? s : 750 - s) / 375.0f;
            engine->setParameter(ParamRow::filt_cutoff, 100.0f * std::exp2(7.0f * up));
        }
        if (s % 8 == 0) engine->setParameter(ParamRow::osc1_wt_pos, static_cast<float>(s % 200) / 200.0f);
        const auto part = orvanta::test::renderFrames(*engine, 64);
        out.left.insert(out.left.end(), part.left.begin(), part.left.end());
        out.right.insert(out.right.end(), part.right.begin(), part.right.end());
    }
    return out;
}

double maxDifference(const orvanta::test::Rendered& a, const orvanta::test::Rendered& b) {
    double worst = 0.0;
    for (std::size_t i = 0; i < a.left.size(); ++i) {
        worst = std::max(worst, std::fabs(static_cast<double>(a.left[i]) - b.left[i]));
        worst = std::max(worst, std::fabs(static_cast<double>(a.right[i]) - b.right[i]));
    }
    return worst;
}

double peak(const orvanta::test::Rendered& a) {
    double p = 0.0;
    for (std::size_t i = 0; i < a.left.size(); ++i) p = std::max({p, std::fabs(double{a.left[i]}), std::fabs(double{a.right[i]})});
    return p;
}

void both(lumo::dsp::SynthEngine& e, std::shared_ptr<lumo::dsp::Wavetable> (*make)()) {
    e.setWavetable(0, make());
    e.setWavetable(1, make());
}

} // namespace

TEST(TanhApprox, RendersStayWithinOneMillionthOfTheExactCurves) {
    using namespace lumo::dsp;
    struct Case {
        std::string name;
        PatchSetup setup;
        bool sweep = false;
    };
    std::vector<Case> cases = {
        {"default", [](SynthEngine&) {}},
        {"sine", [](SynthEngine& e) { both(e, makeSineTable); }},
        {"triangle", [](SynthEngine& e) { both(e, makeTriangleTable); }},
        {"saw", [](SynthEngine& e) { both(e, makeSawTable); }},
        {"square", [](SynthEngine& e) { both(e, makeSquareTable); }},
        {"analog_stack", [](SynthEngine& e) { both(e, makeAnalogStackTable); }},
        {"vocal", [](SynthEngine& e) { both(e, makeVocalTable); }},
        {"ppg_digital", [](SynthEngine& e) { both(e, makePpgDigitalTable); }},
        {"spectral_formant", [](SynthEngine& e) { both(e, makeSpectralFormantTable); }},
        {"fm_bell", [](SynthEngine& e) { both(e, makeFmBellTable); }},
        {"physical", [](SynthEngine& e) { both(e, makePhysicalTable); }},
        // Full warmth into a resonant, driven filter that sweeps: the curve's
        // error meets the filter's gain at every cutoff.
        {"filter_sweep",
         [](SynthEngine& e) {
             both(e, makeSawTable);
             e.setParameter(ParamRow::osc_warmth, 1.0f);
             e.setParameter(ParamRow::filt_reso, 0.85f);
             e.setParameter(ParamRow::filt_drive, 0.5f);
             e.setParameter(ParamRow::filt_cutoff, 300.0f);
             e.setParameter(ParamRow::filt_env_amount, 1.0f);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto approx = render(c.setup, c.sweep, false);
        const auto exact = render(c.setup, c.sweep, true);
        EXPECT_GT(peak(exact), 0.01);  // something sounds
        const double difference = maxDifference(approx, exact);
        EXPECT_GT(difference, 0.0);  // the curves are in the path (default warmth 0.15)
        EXPECT_LT(difference, 1e-6);
    }
}

namespace {

// tanhApprox on the sixteen floats at x, sixteen lanes at a time (AVX-512),
// eight twice (AVX2) or four four times (SSE2).
template <int W>
LUMO_LANES_INLINE void approxLanes(const float* x, float* out) {
    for (int k = 0; k < 16; k += W) tanhApprox(lumo::dsp::Lanes<W>::load(x + k)).store(out + k);
}
__attribute__((LUMO_AVX512VL_TARGET)) void approxSixteen(const float* x, float* out) { approxLanes<16>(x, out); }
__attribute__((target("avx2"))) void approxEights(const float* x, float* out) { approxLanes<8>(x, out); }
void approxFours(const float* x, float* out) { approxLanes<4>(x, out); }

void (*approxFormAt(lumo::dsp::SimdLevel level))(const float*, float*) {
    return orvanta::test::laneFormAt(level, approxFours, approxEights, approxSixteen);
}

class TanhApproxLanes : public orvanta::test::AtSimdLevel {};

} // namespace

TEST_P(TanhApproxLanes, GiveTheScalarBits) {
    // The curves' vectorised loops run the lane forms: each lane must be the
    // one-value form bit for bit, clamps, signed zeros and NaN included.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> xs = {0.0f, -0.0f, inf, -inf, nan, -nan, 7.90531110763549805f, -7.90531110763549805f,
                             std::nextafter(7.90531110763549805f, 0.0f), 8.0f, -8.0f,
                             std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min()};
    for (int i = -20 * 512; i <= 20 * 512; ++i) xs.push_back(static_cast<float>(i) / 512.0f + 1e-4f);
    while (xs.size() % 16 != 0) xs.push_back(0.5f);
    auto bits = [](float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        return u;
    };
    const auto form = approxFormAt(GetParam());
    for (std::size_t i = 0; i < xs.size(); i += 16) {
        float out[16];
        form(xs.data() + i, out);
        for (std::size_t j = 0; j < 16; ++j) {
            const float want = tanhApprox(xs[i + j]);
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(out[j])) << xs[i + j];
            else
                ASSERT_EQ(bits(out[j]), bits(want)) << xs[i + j];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, TanhApproxLanes, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

} // namespace tanh_approx_test
} // namespace
