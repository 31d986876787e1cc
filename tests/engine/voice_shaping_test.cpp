// The voice's filter section, distortion and breath as the voice runs them:
// routing of the two filters over the oscillator groups, the order of filters
// and distortion, the cutoff each filter is given, and the breath's reach.
#include "engine/dsp/voice/voice.h"
#include "oscs_analysis.h"
#include "tests/support/alloc_counter.h"
#include "voice_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>

namespace {
namespace voice_shaping_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;
using orvanta::test::VoiceRig;

namespace {

constexpr double kRate = VoiceRig::kRate;

// Amplitude of the tone at f over 0.2 s, starting once the amp envelope holds
// its sustain level.
double toneAmplitude(const std::vector<float>& x, double f) {
    return std::abs(oscs_test::toneAt(x, 28800, 9600, f, kRate));
}

// A voice with two sine oscillators two octaves up: osc 1 at 1760 Hz (the main
// group), osc 2 a fifth above at 2637 Hz (the split group in split routing).
// The bloom grows over 30 s, so it barely shapes the first second.
struct TwoToneRig : VoiceRig {
    static constexpr double kOsc1 = 1760.0;
    static constexpr double kOsc2 = 1760.0 * 1.4983070768766815;  // 2^(7/12)
    TwoToneRig() {
        set(ParamRow::note_bloom_rate, 30.0f);
        set(ParamRow::osc1_octave, 2.0f);
        set(ParamRow::osc2_octave, 2.0f);
        set(ParamRow::osc2_semi, 7.0f);
        set(ParamRow::osc2_level, 0.8f);
        set(ParamRow::osc2_unison, 1.0f);
        set(ParamRow::osc2_drift_amt, 0.0f);
        for (int row : {ParamRow::filt_keytrack, ParamRow::filt2_keytrack}) set(row, 0.0f);
    }
    std::vector<float> play() {
        noteOn(69);
        return render(38400);
    }
};

} // namespace

// Filter 1 off, filter 2 a 100 Hz low-pass (-50 dB at 1760 Hz): series runs
// both tones through filter 2, parallel adds a filtered copy to the dry
// signal, split filters only osc 2's group.
TEST(VoiceShaping, EachRoutingFiltersItsGroups) {
    std::vector<float> dry;
    {
        TwoToneRig rig;
        dry = rig.play();
    }
    const double dry1 = toneAmplitude(dry, TwoToneRig::kOsc1);
    const double dry2 = toneAmplitude(dry, TwoToneRig::kOsc2);
    ASSERT_GT(dry1, 0.3);
    ASSERT_GT(dry2, 0.3);

    struct Case {
        const char* what;
        float routing;
        bool osc1Passes, osc2Passes;
    };
    for (const Case c : {Case{"series", 0.0f, false, false}, Case{"parallel", 1.0f, true, true},
                         Case{"split", 2.0f, true, false}}) {
        TwoToneRig rig;
        rig.set(ParamRow::filt2_type, 1.0f);  // lp12
        rig.set(ParamRow::filt2_cutoff, 100.0f);
        rig.set(ParamRow::filt_routing, c.routing);
        std::vector<float> right;
        rig.noteOn(69);
        const auto left = rig.render(38400, 64, &right);
        for (std::size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << c.what;
        const double r1 = toneAmplitude(left, TwoToneRig::kOsc1) / dry1;
        const double r2 = toneAmplitude(left, TwoToneRig::kOsc2) / dry2;
        if (c.osc1Passes) { EXPECT_NEAR(r1, 1.0, 0.01) << c.what; } else { EXPECT_LT(r1, 0.01) << c.what; }
        if (c.osc2Passes) { EXPECT_NEAR(r2, 1.0, 0.01) << c.what; } else { EXPECT_LT(r2, 0.01) << c.what; }
    }
}

// A 1760 Hz tone through a 100 Hz low-pass comes out far below the bit
// crusher's coarsest step (drive 1: steps of 1/4), so filtering first leaves
// nothing for the crusher to keep; crushing first gives the filter a signal.
TEST(VoiceShaping, FilterDistortionOrderSwapsTheStages) {
    std::vector<float> out[2];
    for (int order = 0; order < 2; ++order) {
        TwoToneRig rig;
        rig.set(ParamRow::filt_type, 1.0f);  // lp12
        rig.set(ParamRow::filt_cutoff, 100.0f);
        rig.set(ParamRow::dist_bypass, 0.0f);
        rig.set(ParamRow::dist_mode, 3.0f);  // bit-crush
        rig.set(ParamRow::dist_drive, 1.0f);
        rig.set(ParamRow::dist_mix, 1.0f);
        rig.set(ParamRow::filt_dist_order, static_cast<float>(order));
        rig.noteOn(69);
        out[order] = rig.render(9600);
    }
    for (float v : out[0]) ASSERT_EQ(v, 0.0f);
    float peak = 0.0f;
    for (float v : out[1]) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 1e-4f);
}

// The cutoffs the note trace shows: cutoff row, envelope amount at the amp
// level the previous block left, key tracking; 0 for a filter that is off or
// bypassed, and for filter 2 when it does not run.
TEST(VoiceShaping, EachFilterGetsItsCutoff) {
    struct Case {
        const char* what;
        std::uint32_t key;
        float type, cutoff, keytrack, envAmount, bypass;
        float type2;
        double expect1, expect2;
    };
    const double sustainOpen = 1000.0 * std::exp2(0.7 * 4.0);  // amp level 0.7: 2.8 octaves up
    const Case cases[] = {
        {"plain", 60, 2.0f, 1000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1000.0, 0.0},
        {"keytrack 1 an octave up", 72, 2.0f, 1000.0f, 1.0f, 0.0f, 0.0f, 0.0f, 2000.0, 0.0},
        {"keytrack 0.5 an octave up", 72, 2.0f, 1000.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1414.2136, 0.0},
        {"envelope at sustain", 60, 2.0f, 1000.0f, 0.0f, 1.0f, 0.0f, 0.0f, sustainOpen, 0.0},
        {"envelope closes", 60, 2.0f, 1000.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1000.0 / std::exp2(2.8), 0.0},
        {"filter 1 off", 60, 0.0f, 1000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0, 0.0},
        {"filter 1 bypassed", 60, 9.0f, 1000.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0, 0.0},
        {"filter 2 on", 60, 2.0f, 1000.0f, 0.0f, 0.0f, 0.0f, 7.0f, 1000.0, 300.0},
    };
    for (const Case& c : cases) {
        VoiceRig rig;
        rig.set(ParamRow::filt_type, c.type);
        rig.set(ParamRow::filt_cutoff, c.cutoff);
        rig.set(ParamRow::filt_keytrack, c.keytrack);
        rig.set(ParamRow::filt_env_amount, c.envAmount);
        rig.set(ParamRow::filt_bypass, c.bypass);
        rig.set(ParamRow::filt2_type, c.type2);
        rig.set(ParamRow::filt2_cutoff, 300.0f);
        rig.set(ParamRow::filt2_keytrack, 0.0f);
        rig.voice.trace = rig.trace;
        rig.trace[23] = -1.0f;
        rig.noteOn(c.key);
        rig.render(48000);  // well into the sustain
        EXPECT_NEAR(rig.trace[22], c.expect1, c.expect1 * 1e-3) << c.what;
        EXPECT_NEAR(rig.trace[23], c.expect2, c.expect2 * 1e-3) << c.what;
    }
}

// With breath_depth 0 the breath's wandering reaches neither pitch, level nor
// cutoff: two breaths of different rate and noise render the same bits. At
// full depth, once faded in (1.8 s), it adds 6 cents, half an octave of cutoff
// and 1 dB of level.
TEST(VoiceShaping, BreathAtDepthZeroLeavesPitchLevelAndCutoffAlone) {
    struct Run {
        std::vector<float> out;
        float frequency, cutoff;
    };
    auto run = [](float depth, float rate, float noise) {
        VoiceRig rig;
        rig.set(ParamRow::note_bloom_rate, 30.0f);
        rig.set(ParamRow::filt_type, 1.0f);  // lp12, far above the tone
        rig.set(ParamRow::filt_cutoff, 5000.0f);
        rig.set(ParamRow::filt_keytrack, 0.0f);
        rig.set(ParamRow::breath_depth, depth);
        rig.set(ParamRow::breath_rate, rate);
        rig.set(ParamRow::breath_noise, noise);
        rig.voice.trace = rig.trace;
        rig.noteOn(45);
        Run r;
        r.out = rig.render(110400);  // 2.3 s
        r.frequency = rig.trace[0];
        r.cutoff = rig.trace[22];
        return r;
    };
    const Run still = run(0.0f, 1.0f, 1.0f);
    const Run otherBreath = run(0.0f, 0.05f, 0.0f);
    EXPECT_EQ(still.out, otherBreath.out);
    EXPECT_FLOAT_EQ(still.frequency, 110.0f);
    EXPECT_FLOAT_EQ(still.cutoff, 5000.0f);

    const Run full = run(1.0f, 0.2f, 0.0f);
    EXPECT_NEAR(oscs_test::cents(full.frequency, 110.0), 6.0, 0.01);
    EXPECT_NEAR(full.cutoff, 5000.0 * std::sqrt(2.0), 0.01);
    auto level = [](const Run& r) {
        return std::abs(oscs_test::toneAt(r.out, 100800, 9600, static_cast<double>(r.frequency), kRate));
    };
    EXPECT_NEAR(level(full) / level(still), std::pow(10.0, 0.05), 0.003);
}

// Every routing with every pair of filter types at full resonance and drive,
// every distortion mode, warmth and bloom: finite output, nothing allocated.
TEST(VoiceShaping, EveryRoutingAndFilterTypeStaysFiniteWithoutAllocating) {
    TwoToneRig rig;
    rig.set(ParamRow::note_bloom_rate, 0.5f);
    rig.set(ParamRow::osc_warmth, 1.0f);
    rig.set(ParamRow::dist_bypass, 0.0f);
    rig.set(ParamRow::dist_drive, 0.7f);
    rig.set(ParamRow::sub_level, 0.5f);
    rig.set(ParamRow::noise_level, 0.3f);
    rig.set(ParamRow::breath_depth, 1.0f);
    for (int row : {ParamRow::filt_reso, ParamRow::filt2_reso, ParamRow::filt_drive, ParamRow::filt2_drive,
                    ParamRow::filt_env_amount})
        rig.set(row, 1.0f);
    rig.noteOn(69);
    std::vector<float> left(64), right(64);
    orvanta::test::AllocationCounter counter;
    for (int routing = 0; routing <= 2; ++routing) {
        for (int type1 = 0; type1 <= 9; ++type1) {
            for (int type2 = 0; type2 <= 9; ++type2) {
                rig.set(ParamRow::filt_routing, static_cast<float>(routing));
                rig.set(ParamRow::filt_type, static_cast<float>(type1));
                rig.set(ParamRow::filt2_type, static_cast<float>(type2));
                rig.set(ParamRow::dist_mode, static_cast<float>((type1 + type2) % 5));
                rig.set(ParamRow::filt_dist_order, static_cast<float>(type2 % 2));
                for (int block = 0; block < 4; ++block) {
                    std::fill(left.begin(), left.end(), 0.0f);
                    std::fill(right.begin(), right.end(), 0.0f);
                    rig.voice.render(left.data(), right.data(), 64, rig.params.data(), rig.table1.get(),
                                     rig.table2.get());
                    for (int i = 0; i < 64; ++i)
                        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]))
                            << routing << " " << type1 << " " << type2;
                }
            }
        }
    }
    EXPECT_FALSE(rig.voice.isFree());
    EXPECT_EQ(counter.count(), 0u);
}

// A pair keeps its settings from block to block while nothing they come from
// moves. Each of those inputs changed part-way through a note (a row of
// either filter, the amp level under an envelope amount, the breath's cutoff
// factor, the key) reaches the filters in the block it changes in: after
// every block both pairs hold the settings worked out afresh from that
// block's inputs.
TEST(VoiceShaping, FilterSettingsFollowEveryChangeInTheBlockItComesIn) {
    struct Change {
        const char* what;
        int row;  // -1: the key
        float value;
    };
    const Change changes[] = {
        {"cutoff 1", ParamRow::filt_cutoff, 2500.0f},
        {"resonance 1", ParamRow::filt_reso, 0.6f},
        {"type 1", ParamRow::filt_type, 3.0f},
        {"drive 1", ParamRow::filt_drive, 0.4f},
        {"bypass 1", ParamRow::filt_bypass, 1.0f},
        {"keytrack 1", ParamRow::filt_keytrack, 0.25f},
        {"comb damp 1", ParamRow::filt_comb_damp, 0.3f},
        {"vowel 1", ParamRow::filt_formant_vowel, 0.8f},
        {"cutoff 2", ParamRow::filt2_cutoff, 900.0f},
        {"resonance 2", ParamRow::filt2_reso, 0.5f},
        {"type 2", ParamRow::filt2_type, 5.0f},
        {"envelope amount 1 (amp level moves)", ParamRow::filt_env_amount, 0.5f},
        {"breath depth (cutoff factor moves)", ParamRow::breath_depth, 1.0f},
        {"key", -1, 67.0f},
    };
    const auto inputs = [](const VoiceRig& rig, int pair) {
        return readFilterPairInputs(pair, [&rig](int row) { return rig.params[static_cast<std::size_t>(row)].working; });
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        VoiceRig rig;
        rig.set(ParamRow::filt_type, 2.0f);
        rig.set(ParamRow::filt_cutoff, 1200.0f);
        rig.set(ParamRow::filt2_type, 3.0f);
        rig.set(ParamRow::filt2_cutoff, 200.0f);
        rig.set(ParamRow::filt_routing, 0.0f);
        rig.noteOn(60);
        std::vector<float> left(64), right(64);
        for (int block = 0; block < 40; ++block) {
            if (block == 20) {
                if (c.row < 0)
                    rig.voice.retargetKey(static_cast<std::uint32_t>(c.value));
                else
                    rig.set(c.row, c.value);
            }
            const float ampBefore = rig.voice.ampEnv.level;
            rig.voice.render(left.data(), right.data(), 64, rig.params.data(), rig.table1.get(), rig.table2.get());
            for (int pair = 0; pair < 2; ++pair) {
                const FilterPairSettings s =
                    computeFilterPairSettings(inputs(rig, pair), rig.voice.key, ampBefore, rig.voice.breath.cutoffFactor);
                for (int side = 0; side < 2; ++side) {
                    SCOPED_TRACE(testing::Message() << "block " << block << ", pair " << pair << ", side " << side);
                    const MultimodeFilter& f = rig.voice.filters[2 * pair + side];
                    const auto b = [](float v) { return std::bit_cast<std::uint32_t>(v); };
                    ASSERT_EQ(std::tuple(f.type, f.bypass, b(f.cutoff), b(f.resonance), b(f.drive), b(f.vowel),
                                         b(f.combDamp), f.combMode),
                              std::tuple(s.type, s.bypass, b(s.cutoff), b(s.resonance), b(s.drive), b(s.vowel),
                                         b(s.combDamp), s.combMode));
                }
            }
        }
    }
}

} // namespace voice_shaping_test
} // namespace
