#include "engine/dsp/voice/breath.h"

#include "engine/dsp/common/random.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
namespace breath_test {

using lumo::dsp::BreathHumanizer;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

// breath_rate, breath_depth, breath_noise, breath_vib_depth, breath_vib_rate,
// amp_pitch_depth, attack_overshoot, attack_overshoot_t at their defaults.
struct Settings {
    float v[8] = {0.2f, 0.0f, 0.3f, 0.0f, 5.0f, 0.0f, 0.0f, 50.0f};
    Settings& set(int i, float x) {
        v[i] = x;
        return *this;
    }
};

BreathHumanizer started(bool legato = false, std::uint32_t seed = 77) {
    BreathHumanizer b;
    b.prepare(kRate);
    b.startNote(legato, seed);
    return b;
}

void renderSeconds(BreathHumanizer& b, const Settings& s, double seconds, float amp = 0.0f) {
    const int blocks = static_cast<int>(seconds * kRate / kBlock);
    for (int i = 0; i < blocks; ++i) b.render(kBlock, s.v, amp);
}

} // namespace

TEST(BreathHumanizer, StartNoteAndReset) {
    BreathHumanizer b = started(false, 0);
    EXPECT_EQ(b.randomState, 1u); // seed 0 would stop xorshift
    EXPECT_EQ(b.overshoot, 1.0f);
    EXPECT_EQ(b.vibratoFade, 0.0f);
    EXPECT_EQ(b.target, 0.5f);

    renderSeconds(b, Settings{}, 1.0);
    EXPECT_EQ(b.vibratoFade, 1.0f);
    const std::uint32_t state = b.randomState;
    b.reset();
    EXPECT_EQ(b.randomState, state);
    EXPECT_EQ(b.vibratoFade, 0.0f);
    EXPECT_EQ(b.overshoot, 0.0f);
    EXPECT_EQ(b.cutoffFactor, 1.0f);
    EXPECT_EQ(b.ampFactor, 1.0f);
    EXPECT_EQ(b.pitchCents, 0.0f);
}

TEST(BreathHumanizer, LegatoKeepsVibratoAndSkipsOvershoot) {
    BreathHumanizer b = started();
    renderSeconds(b, Settings{}, 0.5);
    EXPECT_EQ(b.vibratoFade, 1.0f);
    b.startNote(true, 5);
    EXPECT_EQ(b.vibratoFade, 1.0f);
    EXPECT_EQ(b.overshoot, 0.0f);
    EXPECT_EQ(b.onset, 0.0f);
    b.startNote(false, 5);
    EXPECT_EQ(b.vibratoFade, 0.0f);
    EXPECT_EQ(b.overshoot, 1.0f);
}

TEST(BreathHumanizer, OvershootDecaysWithAFifthOfItsTime) {
    // attack_overshoot 20 ct over 50 ms: tau = 50 ms / 5 = 480 samples at
    // 48 kHz, so after one block of 64 the bend is 20 exp(-64 / 480) = 17.50 ct.
    BreathHumanizer b = started();
    const Settings s = Settings{}.set(BreathHumanizer::Overshoot, 20.0f);
    b.render(kBlock, s.v, 0.0f);
    EXPECT_NEAR(b.pitchCents, 20.0f * std::exp(-64.0f / 480.0f), 1e-4f);
    EXPECT_NEAR(b.pitchCents, 17.50f, 0.01f);
    // It is gone (below 0.0001 of its size) after about 9.2 tau.
    renderSeconds(b, s, 0.1);
    EXPECT_EQ(b.overshoot, 0.0f);
    EXPECT_EQ(b.pitchCents, 0.0f);
}

TEST(BreathHumanizer, FullBreathAfterTheFadeIn) {
    // breath_noise 0 makes b = onset, which rises over 1.8 s: at 0.9 s the
    // cutoff factor is 2^(0.5 x 0.5); from 1.8 s on 6 ct, half an octave and
    // 1 dB.
    BreathHumanizer b = started();
    const Settings s = Settings{}.set(BreathHumanizer::Depth, 1.0f).set(BreathHumanizer::Noise, 0.0f);
    renderSeconds(b, s, 0.9);
    EXPECT_NEAR(b.value, 0.5f, 1e-3f);
    EXPECT_NEAR(b.cutoffFactor, std::exp2(0.25f), 1e-3f);
    renderSeconds(b, s, 1.0);
    EXPECT_EQ(b.value, 1.0f);
    EXPECT_NEAR(b.pitchCents, 6.0f, 1e-5f);
    EXPECT_NEAR(b.cutoffFactor, std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(b.ampFactor, std::pow(10.0f, 0.05f), 1e-6f);
}

TEST(BreathHumanizer, NoDepthStillBendsPitchButNotCutoffOrLevel) {
    BreathHumanizer b = started();
    const Settings s = Settings{}
                           .set(BreathHumanizer::VibratoDepth, 10.0f)
                           .set(BreathHumanizer::VibratoRate, 5.0f)
                           .set(BreathHumanizer::AmpPitchDepth, 15.0f);
    renderSeconds(b, s, 0.5, 0.0f);
    // Vibrato of +-10 ct at 5 Hz once faded in, plus 15 ct x amp level.
    float lo = 1e9f;
    float hi = -1e9f;
    int crossings = 0;
    float prev = 0.0f;
    for (int i = 0; i < 750; ++i) { // one second
        b.render(kBlock, s.v, 0.5f);
        EXPECT_EQ(b.cutoffFactor, 1.0f);
        EXPECT_EQ(b.ampFactor, 1.0f);
        const float vib = b.pitchCents - 7.5f;
        lo = std::min(lo, vib);
        hi = std::max(hi, vib);
        if (i > 0 && prev < 0.0f && vib >= 0.0f) ++crossings;
        prev = vib;
    }
    EXPECT_NEAR(hi, 10.0f, 0.05f);
    EXPECT_NEAR(lo, -10.0f, 0.05f);
    EXPECT_NEAR(crossings, 5, 1);
}

TEST(BreathHumanizer, TargetsComeFromTheNoteSeed) {
    // The first block draws twice from the seed: target = u1, and the next
    // draw after ((2 u2 - 1) x 0.5 x noise + 1) x fs / rate samples.
    const std::uint32_t seed = 0x1234567u;
    BreathHumanizer b = started(false, seed);
    const Settings s = Settings{}.set(BreathHumanizer::Noise, 1.0f).set(BreathHumanizer::Rate, 0.5f);
    b.render(kBlock, s.v, 0.0f);
    std::uint32_t x = seed;
    const float u1 = lumo::dsp::xorshiftUniform(x);
    const float u2 = lumo::dsp::xorshiftUniform(x);
    EXPECT_EQ(b.target, u1);
    EXPECT_EQ(b.countdown, static_cast<int>((static_cast<double>((2.0f * u2 - 1.0f) * 0.5f) + 1.0) * kRate / 0.5));
    EXPECT_EQ(b.randomState, x);

    BreathHumanizer same = started(false, seed);
    BreathHumanizer other = started(false, seed + 1);
    const Settings deep = Settings{}.set(BreathHumanizer::Depth, 1.0f).set(BreathHumanizer::Noise, 1.0f);
    bool differs = false;
    for (int i = 0; i < 3000; ++i) {
        same.render(kBlock, deep.v, 0.0f);
        other.render(kBlock, deep.v, 0.0f);
        differs = differs || same.value != other.value;
    }
    EXPECT_TRUE(differs);
    BreathHumanizer replay = started(false, seed);
    for (int i = 0; i < 3000; ++i) replay.render(kBlock, deep.v, 0.0f);
    EXPECT_EQ(replay.value, same.value);
    EXPECT_EQ(replay.pitchCents, same.pitchCents);
}

TEST(BreathHumanizer, BreathWandersWithinRange) {
    // With full noise the breath level follows random targets: it moves, and
    // stays within 0..1.
    BreathHumanizer b = started(false, 99);
    const Settings s = Settings{}.set(BreathHumanizer::Depth, 1.0f).set(BreathHumanizer::Noise, 1.0f).set(
        BreathHumanizer::Rate, 1.0f);
    renderSeconds(b, s, 2.0);
    float lo = 1.0f;
    float hi = 0.0f;
    for (int i = 0; i < 7500; ++i) {
        b.render(kBlock, s.v, 0.0f);
        lo = std::min(lo, b.value);
        hi = std::max(hi, b.value);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_GT(hi - lo, 0.2f);
}

TEST(BreathHumanizer, UnreasonableSettingsStayFinite) {
    BreathHumanizer b = started();
    float s[8];
    for (float& v : s) v = std::nanf("");
    b.render(kBlock, s, 0.0f);
    for (float& v : s) v = 1.0e30f;
    b.render(kBlock, s, 0.0f);
    for (float& v : s) v = -1.0e30f;
    b.render(kBlock, s, 0.0f);
    EXPECT_TRUE(std::isfinite(b.pitchCents));
    EXPECT_TRUE(std::isfinite(b.cutoffFactor));
    EXPECT_TRUE(std::isfinite(b.ampFactor));
    EXPECT_GE(b.countdown, -kBlock);
}

TEST(BreathHumanizer, SettingsComeFromTheBreathRowsInOrder) {
    using lumo::instrument::ParamRow;
    float working[lumo::instrument::kParamCount] = {};
    for (int i = 0; i < lumo::instrument::kParamCount; ++i) working[i] = static_cast<float>(i);
    float s[BreathHumanizer::SettingCount];
    lumo::dsp::readBreathSettings([&](int row) { return working[row]; }, s);
    const int rows[] = {ParamRow::breath_rate,      ParamRow::breath_depth,    ParamRow::breath_noise,
                        ParamRow::breath_vib_depth, ParamRow::breath_vib_rate, ParamRow::amp_pitch_depth,
                        ParamRow::attack_overshoot, ParamRow::attack_overshoot_t};
    for (int i = 0; i < BreathHumanizer::SettingCount; ++i) EXPECT_EQ(s[i], static_cast<float>(rows[i])) << i;
}

TEST(BreathHumanizer, RenderDoesNotAllocate) {
    BreathHumanizer b = started();
    const Settings s = Settings{}.set(BreathHumanizer::Depth, 0.5f);
    orvanta::test::AllocationCounter counter;
    b.startNote(false, 3);
    for (int i = 0; i < 100; ++i) b.render(kBlock, s.v, 0.3f);
    b.reset();
    EXPECT_EQ(counter.count(), 0u);
}

// The level's smoothing step, the fade steps, the vibrato's phase step and
// the cutoff factor are kept from block to block; a new breath rate, depth,
// vibrato rate, block length or sample rate mid-note must still give every
// output a block taking them afresh gives.
TEST(BreathHumanizer, KeptStepsFollowSettingsLengthAndSampleRate) {
    struct Change {
        const char* what;
        int setting;
        float value;
        int frames;
        double sampleRate;
    };
    const Change changes[] = {
        {"breath rate", BreathHumanizer::Rate, 1.5f, kBlock, kRate},
        {"breath rate below its range", BreathHumanizer::Rate, 0.0f, kBlock, kRate},
        {"depth to none", BreathHumanizer::Depth, 0.0f, kBlock, kRate},
        {"depth from none", BreathHumanizer::Depth, 0.8f, kBlock, kRate},
        {"vibrato rate", BreathHumanizer::VibratoRate, 7.25f, kBlock, kRate},
        {"block length", BreathHumanizer::Rate, 0.2f, 17, kRate},
        {"sample rate", BreathHumanizer::Rate, 0.2f, kBlock, 96000.0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        BreathHumanizer b = started();
        Settings s;
        // Depth starts as the change leaves it only for "depth from none".
        const float depth = c.setting == BreathHumanizer::Depth && c.value > 0.0f ? 0.0f : 0.8f;
        s.set(BreathHumanizer::Depth, depth).set(BreathHumanizer::Noise, 0.9f).set(BreathHumanizer::VibratoDepth, 12.0f);
        for (int block = 0; block < 400; ++block) {
            int frames = kBlock;
            if (block == 200) {
                s.set(c.setting, c.value);
                frames = c.frames;
                b.prepare(c.sampleRate);
            } else if (block > 200) {
                frames = c.frames;
            }
            BreathHumanizer fresh = b;
            fresh.levelStep.known = false;
            fresh.fadeSteps.known = false;
            fresh.vibratoStep.known = false;
            fresh.cutoffMemo.known = false;
            fresh.render(frames, s.v, 0.5f);
            b.render(frames, s.v, 0.5f);
            ASSERT_EQ(b.level, fresh.level) << "block " << block;
            ASSERT_EQ(b.onset, fresh.onset) << "block " << block;
            ASSERT_EQ(b.vibratoPhase, fresh.vibratoPhase) << "block " << block;
            ASSERT_EQ(b.vibratoFade, fresh.vibratoFade) << "block " << block;
            ASSERT_EQ(b.pitchCents, fresh.pitchCents) << "block " << block;
            ASSERT_EQ(b.cutoffFactor, fresh.cutoffFactor) << "block " << block;
            ASSERT_EQ(b.ampFactor, fresh.ampFactor) << "block " << block;
        }
        EXPECT_GT(b.level, 0.0f);
    }
}

// Without vibrato depth the vibrato still adds its signed zero: a pitch sum
// of -0 (no depth, amp pitch depth and overshoot of -0) comes out -0 on the
// sine's negative half cycle and +0 on its positive one; a pitch sum that is
// not zero comes out as it is.
TEST(BreathHumanizer, VibratoWithoutDepthAddsTheSineSignedZero) {
    BreathHumanizer zeros = started();
    const Settings negativeZeros = Settings{}
                                       .set(BreathHumanizer::Depth, -0.0f)
                                       .set(BreathHumanizer::AmpPitchDepth, -0.0f)
                                       .set(BreathHumanizer::Overshoot, -0.0f);
    BreathHumanizer bent = started();
    const Settings overshoot = Settings{}.set(BreathHumanizer::Overshoot, 20.0f);
    int negative = 0;
    int positive = 0;
    for (int i = 0; i < 1500; ++i) {
        zeros.render(kBlock, negativeZeros.v, 0.5f);
        const float phase = zeros.vibratoPhase;
        const bool clear = std::fabs(phase - 0.5f) > 0.01f && phase > 0.01f && phase < 0.99f;
        if (clear) {
            const bool below = phase > 0.5f;
            ASSERT_EQ(zeros.pitchCents, 0.0f) << "block " << i;
            ASSERT_EQ(std::signbit(zeros.pitchCents), below) << "block " << i << ", phase " << phase;
            (below ? negative : positive) += 1;
        }
        bent.render(kBlock, overshoot.v, 0.5f);
        if (bent.overshoot > 0.0f) {
            ASSERT_EQ(bent.pitchCents, bent.overshoot * 20.0f) << "block " << i;
        }
    }
    EXPECT_GT(negative, 100);
    EXPECT_GT(positive, 100);
}

} // namespace breath_test
} // namespace
