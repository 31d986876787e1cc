// The chain's idle path: silence through advanceEffectChainSilent must leave
// every unit where processing the same silence would, so that sound arriving
// afterwards comes out as from an always-running chain.
#include "engine/dsp/effects/effect_chain.h"
#include "engine/dsp/effects/silent_advance.h"
#include "float_bits.h"
#include "fx_test_support.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace {
namespace effect_chain_silence_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;

namespace {

constexpr double kRate = 48000.0;
constexpr int kSpan = 50; // not a multiple of the auto-filter's 16-sample coefficient interval

using Overrides = std::vector<std::pair<int, float>>;

struct Case {
    const char* name;
    Overrides first;  // on top of the defaults, for the first span
    Overrides second; // changed in the second span, so ramps are moving when the silence starts
    float tolerance;
};

EffectTransport transportAt(std::int64_t frame) {
    EffectTransport t;
    t.tempo = 128.0;
    t.beatPosition = static_cast<double>(frame) / (kRate * 60.0 / t.tempo);
    return t;
}

// Two chains see the same two spans of silence with settings, then `spans`
// more of silence (one processed, the other advanced), then the same sound;
// returns the largest difference in the sound's output and its peak.
std::pair<float, float> restartDifference(const Case& c, int spans) {
    auto running = std::make_unique<EffectChain>();
    auto skipped = std::make_unique<EffectChain>();
    for (EffectChain* chain : {running.get(), skipped.get()}) {
        chain->prepare(kRate);
        chain->reseed(77);
    }
    std::vector<float> working = fxtest::defaultWorking();
    for (const auto& [row, value] : c.first) working[static_cast<std::size_t>(row)] = value;
    std::int64_t frame = 0;
    float l[kSpan], r[kSpan];
    for (int settings = 0; settings < 2; ++settings) {
        if (settings == 1)
            for (const auto& [row, value] : c.second) working[static_cast<std::size_t>(row)] = value;
        for (EffectChain* chain : {running.get(), skipped.get()}) {
            std::fill(l, l + kSpan, 0.0f);
            std::fill(r, r + kSpan, 0.0f);
            processEffectChain(*chain, working.data(), transportAt(frame), l, r, kSpan);
        }
        frame += kSpan;
    }
    for (int s = 0; s < spans; ++s) {
        std::fill(l, l + kSpan, 0.0f);
        std::fill(r, r + kSpan, 0.0f);
        processEffectChain(*running, working.data(), transportAt(frame), l, r, kSpan);
        advanceEffectChainSilent(*skipped, transportAt(frame), kSpan);
        frame += kSpan;
    }
    float worst = 0.0f, peak = 0.0f;
    for (int s = 0; s < 60; ++s) {
        float la[kSpan], ra[kSpan], lb[kSpan], rb[kSpan];
        for (int i = 0; i < kSpan; ++i) {
            const double t = static_cast<double>(s * kSpan + i) / kRate;
            la[i] = lb[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * t));
            ra[i] = rb[i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 331.0 * t));
        }
        processEffectChain(*running, working.data(), transportAt(frame), la, ra, kSpan);
        processEffectChain(*skipped, working.data(), transportAt(frame), lb, rb, kSpan);
        frame += kSpan;
        for (int i = 0; i < kSpan; ++i) {
            worst = std::max({worst, std::fabs(la[i] - lb[i]), std::fabs(ra[i] - rb[i])});
            peak = std::max({peak, std::fabs(la[i]), std::fabs(ra[i])});
        }
    }
    return {worst, peak};
}

} // namespace

TEST(EffectChainSilence, SoundAfterAdvancedSilenceMatchesTheAlwaysRunningChain) {
    const Case cases[] = {
        // Chorus, delay and reverb as a new patch has them; the chorus switches
        // to ensemble and two mixes move as the silence starts. Only the
        // running chain goes on writing the tiny offset the delay and reverb
        // lines add against denormals: hence the tolerance.
        {"default chain",
         {},
         {{ParamRow::chorus_mode, 1.0f}, {ParamRow::chorus_mix, 0.7f}, {ParamRow::delay_mix, 0.5f}},
         1e-20f},
        // Every modulated unit without such offsets: bit for bit.
        {"swept units",
         {{ParamRow::delay_bypass, 1.0f},
          {ParamRow::reverb_bypass, 1.0f},
          {ParamRow::autofilter_bypass, 0.0f},
          {ParamRow::autofilter_rate, 3.3f},
          {ParamRow::autofilter_depth, 0.6f},
          {ParamRow::autofilter_reso, 0.7f},
          {ParamRow::phaser_bypass, 0.0f},
          {ParamRow::phaser_rate, 0.7f},
          {ParamRow::phaser_mode, 1.0f},
          {ParamRow::flanger_bypass, 0.0f},
          {ParamRow::flanger_rate, 0.45f},
          {ParamRow::flanger_feedback, 0.5f},
          {ParamRow::disperser_bypass, 0.0f},
          {ParamRow::disperser_rate, 1.3f},
          {ParamRow::disperser_depth, 0.5f},
          {ParamRow::tape_bypass, 0.0f},
          {ParamRow::tape_wow, 0.8f},
          {ParamRow::tape_flutter, 0.9f},
          {ParamRow::volshaper_bypass, 0.0f},
          {ParamRow::volshaper_mix, 0.8f},
          {ParamRow::mbsat_bypass, 0.0f},
          {ParamRow::mbsat_mix, 0.5f},
          {ParamRow::mbsat_mid_drive, 0.6f},
          {ParamRow::eq_low_gain, 4.0f},
          {ParamRow::eq_high_gain, -3.0f}},
         {{ParamRow::phaser_mix, 0.9f}, {ParamRow::disperser_mix, 0.6f}, {ParamRow::volshaper_mix, 0.3f},
          {ParamRow::tape_mix, 0.7f}, {ParamRow::chorus_mode, 1.0f}},
         0.0f},
        // The reverb's shimmer grains and gate, in long mode, with the delay.
        {"shimmer and gate",
         {{ParamRow::reverb_shimmer_amount, 0.6f},
          {ParamRow::reverb_gate, 0.5f},
          {ParamRow::reverb_long_mode, 1.0f},
          {ParamRow::reverb_mix, 0.5f},
          {ParamRow::delay_feedback, 0.8f}},
         {{ParamRow::reverb_mix, 0.8f}},
         1e-20f},
    };
    for (const Case& c : cases) {
        for (const int spans : {1, 7, 2000}) {
            const auto [worst, peak] = restartDifference(c, spans);
            EXPECT_LE(worst, c.tolerance) << c.name << " after " << spans << " spans";
            EXPECT_GT(peak, 0.05f) << c.name;
        }
    }
}

TEST(EffectChainSilence, RingPositionsMoveOnAndWrap) {
    const struct {
        std::int32_t start, count, length, end;
    } cases[] = {
        {2, 3, 8, 5},       {6, 3, 8, 1},         {7, 1, 8, 0},
        {3, 0, 8, 3},       {5, 8, 8, 5},         {5, 19, 8, 0},
        {0, 64, 1, 0},      {1000, 64, 1001, 63}, {191999, 2000000000, 192000, 127999},  // no overflow
    };
    for (const auto& c : cases)
        EXPECT_EQ(ringAdvance(c.start, c.count, c.length), c.end) << c.start << " + " << c.count << " in " << c.length;
}

TEST(EffectChainSilence, AStutterOrABeatRepeatKeepsTheChainRunning) {
    auto chain = std::make_unique<EffectChain>();
    chain->prepare(kRate);
    std::vector<float> working = fxtest::defaultWorking();
    float l[kSpan] = {}, r[kSpan] = {};
    const struct {
        Overrides settings;
        bool plays;
    } cases[] = {
        {{}, false},
        {{{ParamRow::stutter_bypass, 0.0f}}, true},
        {{{ParamRow::delay_stutter, 2.0f}}, true},
        {{{ParamRow::delay_stutter, 2.0f}, {ParamRow::delay_bypass, 1.0f}}, false},
    };
    for (const auto& c : cases) {
        std::vector<float> w = working;
        for (const auto& [row, value] : c.settings) w[static_cast<std::size_t>(row)] = value;
        processEffectChain(*chain, w.data(), EffectTransport{}, l, r, kSpan);
        EXPECT_EQ(playsFromSilence(*chain), c.plays);
    }
}

TEST(EffectChainSilence, AdvancingAllocatesNothing) {
    auto chain = std::make_unique<EffectChain>();
    chain->prepare(kRate);
    std::vector<float> working = fxtest::defaultWorking();
    working[ParamRow::tape_bypass] = 0.0f;
    working[ParamRow::reverb_shimmer_amount] = 0.5f;
    float l[kSpan] = {}, r[kSpan] = {};
    processEffectChain(*chain, working.data(), EffectTransport{}, l, r, kSpan);
    orvanta::test::AllocationCounter counter;
    for (int s = 0; s < 100; ++s) advanceEffectChainSilent(*chain, EffectTransport{}, kSpan);
    EXPECT_EQ(counter.count(), 0u);
}

// A chain at rest before its first run takes rows that change span by span
// (switches, lengths, rates, mixes) without allocating.
TEST(EffectChainSilence, RestingOnChangingRowsAllocatesNothing) {
    auto chain = std::make_unique<EffectChain>();
    chain->prepare(kRate);
    std::array<ParamSlot, lumo::instrument::kParamCount> slots{};
    fillDefaultSlots(slots.data());
    const auto set = [&](int row, float value) { slots[static_cast<std::size_t>(row)] = {value, value}; };
    orvanta::test::AllocationCounter counter;
    for (int s = 0; s < 100; ++s) {
        const float phase = static_cast<float>(s % 7) / 7.0f;
        set(ParamRow::tape_bypass, s % 2 == 0 ? 0.0f : 1.0f);
        set(ParamRow::reverb_long_mode, s % 3 == 0 ? 1.0f : 0.0f);
        set(ParamRow::reverb_shimmer_amount, phase);
        set(ParamRow::reverb_pre_delay, 100.0f * phase);
        set(ParamRow::chorus_mix, phase);
        set(ParamRow::chorus_mode, s % 2 == 0 ? 1.0f : 0.0f);
        set(ParamRow::delay_time_l, 0.05f + phase);
        set(ParamRow::mbsat_low_xover, 100.0f + 300.0f * phase);
        set(ParamRow::phaser_bypass, 0.0f);
        set(ParamRow::phaser_rate, 0.1f + phase);
        set(ParamRow::eq_mid_gain, 6.0f * phase);
        restEffectChain(*chain, slots.data(), transportAt(s * kSpan), kSpan, false);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// A chain at rest before its first run keeps its settings without comparing
// rows while they and the tempo they came from stay: the tempo-synced units
// (the delay with the last usable tempo, the phaser and flanger with the
// transport's) take it again when it changes, becomes unusable or comes back,
// as a chain that compares every row each span does.
TEST(EffectChainSilence, RestingWithTheSameRowsFollowsTheTempo) {
    auto kept = std::make_unique<EffectChain>();
    auto compared = std::make_unique<EffectChain>();
    std::array<ParamSlot, lumo::instrument::kParamCount> slots{};
    fillDefaultSlots(slots.data());
    for (const int row : {ParamRow::delay_sync, ParamRow::phaser_sync, ParamRow::flanger_sync})
        slots[static_cast<std::size_t>(row)] = {1.0f, 1.0f};
    for (EffectChain* c : {kept.get(), compared.get()}) c->prepare(kRate);
    const double tempos[] = {120.0, 120.0, 90.0, 90.0, 0.0, 0.0, std::nan(""), 90.0, 140.0, 140.0, -1.0, 140.0};
    bool first = true;
    for (const double tempo : tempos) {
        SCOPED_TRACE(tempo);
        EffectTransport t;
        t.tempo = tempo;
        restEffectChain(*kept, slots.data(), t, kSpan, !first);
        restEffectChain(*compared, slots.data(), t, kSpan, false);
        first = false;
        EXPECT_EQ(float_bits::bitsOf(kept->phaser.rate), float_bits::bitsOf(compared->phaser.rate));
        EXPECT_EQ(float_bits::bitsOf(kept->flanger.rate), float_bits::bitsOf(compared->flanger.rate));
        EXPECT_EQ(kept->delay.tempo, compared->delay.tempo);
        EXPECT_EQ(kept->delay.beats, compared->delay.beats);
        EXPECT_EQ(float_bits::bitsOf(kept->delay.timeLeft), float_bits::bitsOf(compared->delay.timeLeft));
        EXPECT_EQ(float_bits::bitsOf(kept->delay.timeRight), float_bits::bitsOf(compared->delay.timeRight));
    }
    // The tempos did move the synced rates.
    EXPECT_NE(kept->phaser.rate, slots[ParamRow::phaser_rate].working);
}

} // namespace effect_chain_silence_test
} // namespace
