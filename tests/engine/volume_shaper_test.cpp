#include "engine/dsp/effects/effect_chain.h"
#include "engine/dsp/effects/volume_shaper.h"
#include "fx_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {
namespace volume_shaper_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;

namespace {

VolumeShaper makeShaper(double rate) {
    VolumeShaper v;
    v.mix.request(1.0f);
    v.prepare(rate);
    v.inactive = false;
    return v;
}

// The falling ramp's gain at cycle position p: value 1 - 2 p (entry i is
// 1 - 2i/256 and the read is linear in between, except across the wrap from
// entry 255 back to entry 0), gain (value + 1) / 2 = 1 - p.
float rampGain(double p) {
    if (p >= 255.0 / 256.0) {
        const double t = (p - 255.0 / 256.0) * 256.0; // from entry 255 towards entry 0
        const double last = 1.0 - 2.0 * 255.0 / 256.0;
        return static_cast<float>(((last + (1.0 - last) * t) + 1.0) * 0.5);
    }
    return static_cast<float>(1.0 - p);
}

} // namespace

TEST(VolumeShaper, DefaultCurvePumpsOncePerBeatLockedToTheHost) {
    // 120 BPM at 48 kHz, division 1/4: one cycle per 24,000 samples. Each
    // sub-block carries the host position; a constant input shows the gain.
    auto v = makeShaper(48000.0);
    v.tempo = 120.0;
    v.division = 0;
    const double spb = 24000.0;
    const std::int64_t start = 5000; // the host starts inside a beat
    std::vector<float> l(60000, 1.0f), r(60000, 1.0f);
    for (std::size_t i = 0; i < l.size(); i += 64) {
        v.beatPosition = static_cast<double>(start + static_cast<std::int64_t>(i)) / spb;
        v.process(l.data() + i, r.data() + i, static_cast<int>(std::min<std::size_t>(64, l.size() - i)));
    }
    for (std::size_t i = 0; i < l.size(); i += 97) {
        const double x = static_cast<double>(start + static_cast<std::int64_t>(i)) / spb;
        ASSERT_NEAR(l[i], rampGain(x - std::floor(x)), 1e-5f) << i;
        ASSERT_EQ(l[i], r[i]);
    }
    // Full level on the beat, nearly silent before the last 1/256 of the
    // cycle, where the read wraps linearly from entry 255 back to entry 0.
    const std::size_t onBeat = static_cast<std::size_t>(2 * 24000 - start);
    EXPECT_NEAR(l[onBeat], 1.0f, 1e-6f);
    EXPECT_LT(l[onBeat - 100], 0.01f);
    EXPECT_GT(l[onBeat - 1], 0.98f);
}

TEST(VolumeShaper, PhaseFollowsTheHostBeatAndRunsOnWithoutIt) {
    auto v = makeShaper(44100.0);
    v.tempo = 90.0;
    v.division = 3; // an eighth: half a beat per cycle
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    // The host jumps around (a loop, a relocation): each block takes its phase
    // from the position, frac(beat / 0.5).
    for (double beat : {0.0, 0.3, 17.125, 3.74, 1000.9}) {
        v.beatPosition = beat;
        v.process(l.data(), r.data(), 64);
        const double x = beat / 0.5;
        const double inc = 90.0 / 60.0 / 0.5 / 44100.0;
        const double want = x - std::floor(x) + 64 * inc;
        EXPECT_NEAR(v.cyclePhase, want - std::floor(want), 1e-9) << beat;
    }
    // Without a position the cycle runs on at the last tempo.
    const double before = v.cyclePhase;
    v.beatPosition = -1.0;
    v.process(l.data(), r.data(), 64);
    const double want = before + 64 * (90.0 / 60.0 / 0.5 / 44100.0);
    EXPECT_NEAR(v.cyclePhase, want - std::floor(want), 1e-9);
}

TEST(VolumeShaper, PhaseOffsetThroughTheDispatcher) {
    // Offsets 0.5 and 1.25 (which acts as 0.25): the gain at beat 0 is the
    // curve at that offset. Every other row at its default, bypass off, mix 1.
    const struct { float offset; float gain; } cases[] = {{0.0f, 1.0f}, {0.5f, 0.5f}, {1.25f, 0.75f}, {-0.25f, 0.25f}};
    for (const auto& c : cases) {
        auto chain = std::make_unique<EffectChain>();
        chain->prepare(48000.0);
        auto w = fxtest::defaultWorking();
        w[ParamRow::volshaper_bypass] = 0.0f;
        w[ParamRow::volshaper_mix] = 1.0f;
        w[ParamRow::volshaper_phase] = c.offset;
        float l = 1.0f, r = 1.0f;
        processEffectSlot(*chain, 6, w.data(), {120.0, 0.0}, &l, &r, 1);
        EXPECT_NEAR(l, c.gain, 1e-6f) << c.offset;
    }
}

TEST(VolumeShaper, MixBlendsTowardsUnity) {
    auto v = makeShaper(48000.0);
    v.mix.request(0.5f);
    v.mix.prepare(48000.0);
    v.beatPosition = 0.75; // gain 0.25 on the falling ramp
    float l = 2.0f, r = 2.0f;
    v.process(&l, &r, 1);
    EXPECT_NEAR(l, 2.0f * (0.5f * 0.25f + 0.5f), 1e-6f);
}

} // namespace volume_shaper_test
} // namespace
