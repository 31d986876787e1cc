// An engine with nothing to play leaves its effect chain out; a note after
// the silence must sound as from an engine whose chain never stopped.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {
namespace engine_idle_test {

using lumo::dsp::SynthEngine;
using lumo::dsp::SynthEngineTestAccess;
using lumo::instrument::ParamRow;
using orvanta::test::makeEngine;

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kSecond = 48000;

// Renders in 64-frame spans. A busy engine has the rate of its bypassed
// flanger moved before every span: a changing value of the chain's own keeps
// the chain running without changing what it plays.
std::vector<float> play(SynthEngine& engine, std::size_t frames, bool busy) {
    std::vector<float> out;
    out.reserve(frames * 2);
    float l[64], r[64];
    for (std::size_t done = 0; done < frames; done += 64) {
        if (busy) engine.setParameter(ParamRow::flanger_rate, (done / 64) % 2 == 0 ? 0.25f : 0.75f);
        float* outs[2] = {l, r};
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(64, frames - done));
        engine.render(outs, 2, n);
        for (std::int32_t i = 0; i < n; ++i) {
            out.push_back(l[i]);
            out.push_back(r[i]);
        }
    }
    return out;
}

} // namespace

TEST(EngineIdle, ANoteAfterLongSilenceSoundsAsWithTheChainAlwaysRunning) {
    const struct {
        const char* name;
        std::vector<std::pair<int, float>> patch;
        std::size_t restSeconds;  // after the knob is turned
    } cases[] = {
        {"default sound", {}, 10},
        {"long reverb, echoes, tape and a phaser",
         {{ParamRow::reverb_size, 0.9f},
          {ParamRow::reverb_mix, 0.5f},
          {ParamRow::delay_feedback, 0.7f},
          {ParamRow::tape_bypass, 0.0f},
          {ParamRow::tape_wow, 0.6f},
          {ParamRow::phaser_bypass, 0.0f},
          {ParamRow::phaser_rate, 0.8f}},
         20},
    };
    for (const auto& c : cases) {
        auto resting = makeEngine(kRate);
        auto busy = makeEngine(kRate);
        for (SynthEngine* e : {resting.get(), busy.get()})
            for (const auto& [row, value] : c.patch) e->setParameter(static_cast<std::uint32_t>(row), value);
        std::vector<float> a, b;
        auto both = [&](std::size_t frames) {
            const std::vector<float> x = play(*resting, frames, false), y = play(*busy, frames, true);
            a.insert(a.end(), x.begin(), x.end());
            b.insert(b.end(), y.begin(), y.end());
        };
        for (SynthEngine* e : {resting.get(), busy.get()}) e->hostNoteOn(0, 60, 0.8f);
        both(kSecond / 2);
        for (SynthEngine* e : {resting.get(), busy.get()}) e->hostNoteOff(0, 60);
        both(10 * kSecond);
        // A knob turned in the silence wakes the chain; it rests again later.
        for (SynthEngine* e : {resting.get(), busy.get()}) e->setParameter(ParamRow::chorus_rate, 2.5f);
        both(64);
        EXPECT_FALSE(SynthEngineTestAccess::effectChainResting(*resting)) << c.name;
        both(c.restSeconds * kSecond);
        EXPECT_TRUE(SynthEngineTestAccess::effectChainResting(*resting)) << c.name;
        EXPECT_FALSE(SynthEngineTestAccess::effectChainResting(*busy)) << c.name;
        for (SynthEngine* e : {resting.get(), busy.get()}) {
            e->hostNoteOn(0, 64, 0.9f);
            e->hostNoteOn(0, 67, 0.7f);
        }
        both(kSecond);
        EXPECT_FALSE(SynthEngineTestAccess::effectChainResting(*resting)) << c.name;

        ASSERT_EQ(a.size(), b.size());
        float worst = 0.0f, peak = 0.0f;
        for (std::size_t i = 0; i < a.size(); ++i) {
            worst = std::max(worst, std::fabs(a[i] - b[i]));
            peak = std::max(peak, std::fabs(b[i]));
        }
        // Not bit for bit: what stays behind in the chain when it stops (below
        // its quiet level of 1e-9) and the offsets its lines add against
        // denormals are not carried on. Measured: 5e-17 and 2e-13.
        EXPECT_LT(worst, 1e-9f) << c.name;
        EXPECT_GT(peak, 0.05f) << c.name;
        // The display ranges, which the resting engine leaves alone once they
        // have settled, come out the same.
        for (int row = 0; row < lumo::instrument::kParamCount; ++row) {
            if (row == ParamRow::flanger_rate) continue;
            EXPECT_EQ(resting->liveParamRange(row), busy->liveParamRange(row)) << c.name << " row " << row;
        }
    }
}

// A global LFO keeps moving its target after the last note; only a target the
// chain reads keeps the chain awake.
TEST(EngineIdle, AGlobalLfoWakesTheChainOnlyThroughTheChainsOwnRows) {
    const struct {
        const char* name;
        int target;
        bool rests;
    } cases[] = {
        {"wavetable position", ParamRow::osc1_wt_pos, true},
        {"filter cutoff", ParamRow::filt_cutoff, true},
        {"chorus mix", ParamRow::chorus_mix, false},
        {"reverb size", ParamRow::reverb_size, false},
    };
    for (const auto& c : cases) {
        auto engine = makeEngine(kRate);
        engine->setParameter(ParamRow::lfo1_rate, 0.2f);
        engine->setParameter(ParamRow::lfo1_depth, 0.5f);
        ASSERT_NE(engine->addRouting(0, static_cast<std::uint32_t>(c.target), 0.2f, 0, false, 0.0f),
                  SynthEngine::kNoRouting)
            << c.name;
        engine->hostNoteOn(0, 60, 0.8f);
        play(*engine, kSecond / 2, false);
        engine->hostNoteOff(0, 60);
        // The default sound's reverb needs some 11 s to fall below the quiet level.
        play(*engine, 16 * kSecond, false);
        EXPECT_EQ(SynthEngineTestAccess::effectChainResting(*engine), c.rests) << c.name;
        // The next note wakes a resting chain.
        engine->hostNoteOn(0, 64, 0.8f);
        play(*engine, 64, false);
        EXPECT_FALSE(SynthEngineTestAccess::effectChainResting(*engine)) << c.name;
    }
}

// While the chain runs, each unit keeps its settings until one of its rows
// moves: a global LFO on one EQ gain and the host on another now and then,
// through a note, its release and a note after it, must reach the EQ in the
// span they move in.
TEST(EngineIdle, TheChainTakesItsRowsInTheSpanTheyMove) {
    auto engine = makeEngine(kRate);
    engine->setParameter(ParamRow::lfo1_rate, 7.0f);
    engine->setParameter(ParamRow::lfo1_depth, 1.0f);
    ASSERT_NE(engine->addRouting(0, ParamRow::eq_low_gain, 0.5f, 0, false, 0.0f), SynthEngine::kNoRouting);
    const auto& eq = lumo::dsp::SynthEngineTestAccess::effects(*engine).eq;
    float l[64], r[64];
    float* outs[2] = {l, r};
    int lowMoves = 0;
    float lastLow = 0.0f;
    for (int span = 0; span < 600; ++span) {
        if (span == 0 || span == 450) engine->hostNoteOn(0, 60, 0.8f);
        if (span == 200 || span == 500) engine->hostNoteOff(0, 60);
        if (span % 7 == 0) engine->setParameter(ParamRow::eq_mid_gain, static_cast<float>(span % 5) - 2.0f);
        engine->render(outs, 2, 64);
        if (SynthEngineTestAccess::effectChainResting(*engine)) continue;
        const float low = lumo::dsp::SynthEngineTestAccess::working(*engine, ParamRow::eq_low_gain);
        ASSERT_EQ(eq.lowGain, low) << "span " << span;
        ASSERT_EQ(eq.midGain, lumo::dsp::SynthEngineTestAccess::working(*engine, ParamRow::eq_mid_gain)) << "span " << span;
        lowMoves += low != lastLow ? 1 : 0;
        lastLow = low;
    }
    EXPECT_GT(lowMoves, 300);
}

// A chain that has not run since the engine was prepared holds nothing, so a
// never-played engine rests it from the first span on (a new instance costs
// the idle figure at once), whatever its rows do meanwhile, unless a unit
// plays from silence; the first note wakes it.
TEST(EngineIdle, ANeverPlayedEngineRestsItsChainFromTheFirstSpan) {
    const struct {
        const char* name;
        std::vector<std::pair<int, float>> patch;
        bool rests;
    } cases[] = {
        {"default sound", {}, true},
        {"long reverb, echoes, tape and a phaser",
         {{ParamRow::reverb_size, 0.9f},
          {ParamRow::delay_feedback, 0.7f},
          {ParamRow::tape_bypass, 0.0f},
          {ParamRow::phaser_bypass, 0.0f}},
         true},
        {"beat repeat", {{ParamRow::stutter_bypass, 0.0f}}, false},
        {"echo in beat-repeat mode", {{ParamRow::delay_bypass, 0.0f}, {ParamRow::delay_stutter, 2.0f}}, false},
    };
    for (const auto& c : cases) {
        auto engine = makeEngine(kRate);
        for (const auto& [row, value] : c.patch) engine->setParameter(static_cast<std::uint32_t>(row), value);
        std::vector<float> out = play(*engine, 64, false);
        EXPECT_EQ(SynthEngineTestAccess::effectChainResting(*engine), c.rests) << c.name;
        // Turning the chain's own knobs does not wake a chain that holds nothing.
        engine->setParameter(ParamRow::chorus_rate, 2.5f);
        const std::vector<float> more = play(*engine, kSecond, true);
        out.insert(out.end(), more.begin(), more.end());
        EXPECT_EQ(SynthEngineTestAccess::effectChainResting(*engine), c.rests) << c.name;
        if (c.rests) {
            for (float v : out) ASSERT_EQ(v, 0.0f) << c.name;
        }
        engine->hostNoteOn(0, 60, 0.8f);
        const std::vector<float> note = play(*engine, kSecond / 10, false);
        EXPECT_FALSE(SynthEngineTestAccess::effectChainResting(*engine)) << c.name;
        EXPECT_GT(*std::max_element(note.begin(), note.end()), 0.01f) << c.name;
    }
}

// A never-played engine resting its chain wakes it in the span a unit comes
// to play from silence, however the rows get there one by one, with spans
// where nothing moves in between.
TEST(EngineIdle, ANeverPlayedEngineWakesInTheSpanAUnitPlaysFromSilence) {
    using Rows = std::vector<std::pair<int, float>>;
    const struct {
        const char* name;
        std::vector<std::pair<Rows, bool>> steps;  // rows set, then whether the chain rests
    } cases[] = {
        {"beat repeat", {{{{ParamRow::chorus_mix, 0.7f}}, true}, {{{ParamRow::stutter_bypass, 0.0f}}, false}}},
        {"echo, then its beat-repeat mode",
         {{{{ParamRow::delay_mix, 0.6f}}, true}, {{{ParamRow::delay_stutter, 2.0f}}, false}}},
        {"beat-repeat mode, then the echo",
         {{{{ParamRow::delay_bypass, 1.0f}, {ParamRow::delay_stutter, 2.0f}}, true},
          {{{ParamRow::delay_bypass, 0.0f}}, false}}},
    };
    for (const auto& c : cases) {
        auto engine = makeEngine(kRate);
        play(*engine, 64 * 8, false);
        ASSERT_TRUE(SynthEngineTestAccess::effectChainResting(*engine)) << c.name;
        int step = 0;
        for (const auto& [rows, rests] : c.steps) {
            for (const auto& [row, value] : rows) engine->setParameter(static_cast<std::uint32_t>(row), value);
            play(*engine, 64, false);
            EXPECT_EQ(SynthEngineTestAccess::effectChainResting(*engine), rests) << c.name << ", step " << step;
            play(*engine, 64 * 4, false);
            EXPECT_EQ(SynthEngineTestAccess::effectChainResting(*engine), rests) << c.name << ", step " << step;
            ++step;
        }
    }
}

// While a never-played engine rests its chain, the units follow the chain's
// rows: a sound set up in the silence (mixes, rates, switches, the tempo
// moving), changed again halfway, gives a first note that sounds as from the
// same engine whose chain ran on every span.
TEST(EngineIdle, ANeverPlayedEngineFollowsItsRowsWhileResting) {
    using Rows = std::vector<std::pair<int, float>>;
    const struct {
        const char* name;
        Rows setUp;
        Rows halfway;
    } cases[] = {
        {"mixes of the default chain", {{ParamRow::chorus_mix, 0.9f}, {ParamRow::reverb_mix, 0.05f}, {ParamRow::delay_mix, 0.6f}},
         {{ParamRow::chorus_mix, 0.2f}, {ParamRow::chorus_rate, 3.1f}}},
        {"tape, phaser and flanger switched on",
         {{ParamRow::tape_bypass, 0.0f}, {ParamRow::tape_wow, 0.7f}, {ParamRow::tape_flutter, 0.6f},
          {ParamRow::phaser_bypass, 0.0f}, {ParamRow::phaser_rate, 1.7f}, {ParamRow::flanger_bypass, 0.0f}},
         {{ParamRow::tape_mix, 0.4f}, {ParamRow::phaser_mix, 0.8f}, {ParamRow::flanger_rate, 2.2f}}},
        {"auto-filter, disperser and volume shaper",
         {{ParamRow::autofilter_bypass, 0.0f}, {ParamRow::autofilter_rate, 4.0f}, {ParamRow::disperser_bypass, 0.0f},
          {ParamRow::disperser_rate, 2.5f}, {ParamRow::disperser_depth, 0.7f}, {ParamRow::volshaper_bypass, 0.0f}},
         {{ParamRow::volshaper_mix, 0.5f}, {ParamRow::chorus_mode, 1.0f}}},
    };
    for (const auto& c : cases) {
        auto resting = makeEngine(kRate);
        auto running = makeEngine(kRate);
        std::vector<float> a, b;
        const auto both = [&](std::size_t frames, const Rows& rows, double tempo) {
            for (SynthEngine* e : {resting.get(), running.get()}) {
                for (const auto& [row, value] : rows) e->setParameter(static_cast<std::uint32_t>(row), value);
                e->setTransport(tempo, true, -1.0);
            }
            const std::vector<float> x = play(*resting, frames, false);
            lumo::dsp::allowEffectChainRest(false);
            const std::vector<float> y = play(*running, frames, false);
            lumo::dsp::allowEffectChainRest(true);
            a.insert(a.end(), x.begin(), x.end());
            b.insert(b.end(), y.begin(), y.end());
        };
        both(64, {}, 120.0);
        both(kSecond / 8, c.setUp, 97.0);
        EXPECT_TRUE(SynthEngineTestAccess::effectChainResting(*resting)) << c.name;
        both(kSecond / 8, c.halfway, 133.0);
        EXPECT_TRUE(SynthEngineTestAccess::effectChainResting(*resting)) << c.name;
        EXPECT_FALSE(SynthEngineTestAccess::effectChainResting(*running)) << c.name;
        for (SynthEngine* e : {resting.get(), running.get()}) {
            e->hostNoteOn(0, 60, 0.9f);
            e->hostNoteOn(0, 67, 0.7f);
        }
        both(kSecond, {}, 133.0);
        float worst = 0.0f, peak = 0.0f;
        for (std::size_t i = 0; i < a.size(); ++i) {
            worst = std::max(worst, std::fabs(a[i] - b[i]));
            peak = std::max(peak, std::fabs(b[i]));
        }
        EXPECT_LT(worst, lumo::dsp::EffectChainIdle::kQuietLevel) << c.name;
        EXPECT_GT(peak, 0.05f) << c.name;
    }
}

// A caller whose outputs already hold +0 (a ring that silence filled) may say
// so; the engine then leaves them as they are only where it renders +0, and
// writes everything else: sound, the chain running on silence, the silence
// after it has rested. What comes out is what an engine writing every frame
// gives, bit for bit.
TEST(EngineIdle, OutputsHoldingZerosStillTakeEverythingElse) {
    auto told = makeEngine(kRate);
    auto plain = makeEngine(kRate);
    std::vector<float> a, b;
    std::size_t toldApart = 0;  // spans whose renderedZeros differ
    float tl[64], tr[64], pl[64], pr[64];
    auto both = [&](std::size_t frames) {
        for (std::size_t done = 0; done < frames; done += 64) {
            std::fill(std::begin(tl), std::end(tl), 0.0f);
            std::fill(std::begin(tr), std::end(tr), 0.0f);
            std::fill(std::begin(pl), std::end(pl), -1.0f);
            std::fill(std::begin(pr), std::end(pr), -1.0f);
            float* toldOuts[2] = {tl, tr};
            float* plainOuts[2] = {pl, pr};
            told->setOutputsHoldZeros(true);
            told->render(toldOuts, 2, 64);
            plain->render(plainOuts, 2, 64);
            toldApart += told->renderedZeros() != plain->renderedZeros() ? 1 : 0;
            a.insert(a.end(), std::begin(tl), std::end(tl));
            a.insert(a.end(), std::begin(tr), std::end(tr));
            b.insert(b.end(), std::begin(pl), std::end(pl));
            b.insert(b.end(), std::begin(pr), std::end(pr));
        }
    };
    both(kSecond / 4);
    for (SynthEngine* e : {told.get(), plain.get()}) e->hostNoteOn(0, 60, 0.8f);
    both(kSecond / 4);
    for (SynthEngine* e : {told.get(), plain.get()}) e->hostNoteOff(0, 60);
    both(12 * kSecond);
    EXPECT_TRUE(SynthEngineTestAccess::effectChainResting(*plain));
    EXPECT_TRUE(plain->renderedZeros());
    for (SynthEngine* e : {told.get(), plain.get()}) e->hostNoteOn(0, 64, 0.9f);
    both(kSecond / 4);
    EXPECT_EQ(toldApart, 0u);
    ASSERT_EQ(a.size(), b.size());
    float peak = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i])) << i;
        peak = std::max(peak, std::fabs(b[i]));
    }
    EXPECT_GT(peak, 0.05f);
}

} // namespace engine_idle_test
} // namespace
