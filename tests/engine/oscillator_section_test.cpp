#include "engine/dsp/voice/factory_wavetables.h"
#include "voice_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace oscillator_section_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;
using orvanta::test::VoiceRig;

namespace {

// Three oscillators in phase FM: osc 2 audible at its own level and pan.
struct FmRig : VoiceRig {
    FmRig() : VoiceRig(makeAnalogStackTable(), makeSawTable()) {
        set(ParamRow::osc1_unison, 3.0f);
        set(ParamRow::osc2_level, 0.6f);
        set(ParamRow::osc2_pan, -0.4f);
        set(ParamRow::osc3_level, 0.3f);
        set(ParamRow::fm_mode, 1.0f);
        set(ParamRow::fm_depth, 0.3f);
    }
};

double energy(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double e = 0.0;
    for (std::size_t i = from; i < to; ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

} // namespace

TEST(OscillatorSection, AlgorithmOffSoundsLikeTwoOpStack) {
    FmRig a;
    FmRig b;
    a.set(ParamRow::fm_algorithm, 0.0f);
    b.set(ParamRow::fm_algorithm, 1.0f);
    a.noteOn(50);
    b.noteOn(50);
    EXPECT_EQ(a.render(4096), b.render(4096));
}

TEST(OscillatorSection, ZeroDepthLeavesOsc1UnmodulatedAndOsc2Audible) {
    FmRig fm;
    FmRig plain;
    fm.set(ParamRow::fm_depth, 0.0f);
    plain.set(ParamRow::fm_mode, 0.0f);
    fm.noteOn(57);
    plain.noteOn(57);
    std::vector<float> rf, rp;
    const auto lf = fm.render(2048, 64, &rf);
    const auto lp = plain.render(2048, 64, &rp);
    // The same oscillators at the same phases, only summed in another order.
    for (std::size_t i = 0; i < lf.size(); ++i) {
        ASSERT_NEAR(lf[i], lp[i], 1e-5f) << i;
        ASSERT_NEAR(rf[i], rp[i], 1e-5f) << i;
    }
    EXPECT_GT(energy(lf, 0, lf.size()), 1.0);
}

TEST(OscillatorSection, DepthChangesTheSound) {
    FmRig a;
    FmRig b;
    b.set(ParamRow::fm_depth, 0.0f);
    a.noteOn(50);
    b.noteOn(50);
    const auto x = a.render(2048);
    const auto y = b.render(2048);
    double diff = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) diff += std::fabs(x[i] - y[i]);
    EXPECT_GT(diff, 1.0);
}

TEST(OscillatorSection, InPhaseFmEveryModePlaysAsAWavetable) {
    // Osc 1 as plucked string, modal or granular source: inside phase FM it
    // is the wavetable carrier, note for note; outside FM the same mode
    // sounds different from the wavetable. (SuperSaw is itself a wavetable
    // unison layout and keeps that layout as a carrier.)
    const auto render = [](bool fmOn, float mode) {
        FmRig rig;
        rig.set(ParamRow::fm_mode, fmOn ? 1.0f : 0.0f);
        rig.set(ParamRow::osc2_level, 0.0f);
        rig.set(ParamRow::osc3_level, 0.0f);
        rig.set(ParamRow::osc1_mode, mode);
        rig.noteOn(60);
        return rig.render(2048);
    };
    const auto wavetableFm = render(true, 0.0f);
    const auto wavetablePlain = render(false, 0.0f);
    EXPECT_GT(energy(wavetableFm, 0, 2048), 1.0);
    for (float mode : {2.0f, 3.0f, 4.0f}) {
        EXPECT_EQ(render(true, mode), wavetableFm) << mode;
        EXPECT_NE(render(false, mode), wavetablePlain) << mode;
    }
}

TEST(OscillatorSection, ASilentOscillatorDoesNotRun) {
    VoiceRig rig;
    rig.set(ParamRow::osc1_level, 0.0f);
    rig.noteOn(60);
    const float phase = rig.voice.osc[0].phase[0];
    rig.render(640);
    EXPECT_EQ(rig.voice.osc[0].phase[0], phase);
    rig.set(ParamRow::osc1_level, 0.5f);
    rig.render(64);
    EXPECT_NE(rig.voice.osc[0].phase[0], phase);
}

TEST(OscillatorSection, OperatorEnvelopesShapeTheCarriers) {
    // Dual-to-one with operator 1's envelope falling to 0 while the note is
    // held: osc 1 fades out; osc 2 is still heard at its own level.
    for (int alg : {2, 3, 4}) {
        FmRig rig;
        rig.set(ParamRow::osc2_level, 0.0f);
        rig.set(ParamRow::osc3_level, 0.0f);
        rig.set(ParamRow::fm_algorithm, static_cast<float>(alg));
        rig.set(ParamRow::fm_op1_env_a, 0.001f);
        rig.set(ParamRow::fm_op1_env_d, 0.05f);
        rig.set(ParamRow::fm_op1_env_s, 0.0f);
        rig.noteOn(60);
        const auto x = rig.render(24000);
        EXPECT_GT(energy(x, 2000, 4000), 1e-3) << alg;
        EXPECT_LT(energy(x, 20000, 24000), 1e-9) << alg;
        for (float v : x) ASSERT_TRUE(std::isfinite(v));
    }
}

} // namespace oscillator_section_test
} // namespace
