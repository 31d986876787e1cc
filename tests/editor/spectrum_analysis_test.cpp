/*
 * Checks how the spectrum analysis turns blocks of samples into a level in dB for each band of a
 * logarithmic frequency grid. Most tests work on the analysis alone, either publishing a block in
 * a ScopeCapture for update to take, or writing the input and calling analyse directly. Levels
 * jump up at once but fall gradually towards a floor of -96 dB, so the outcome depends on earlier
 * blocks and tests start from a fresh object. The last two tests send sound through the engine and
 * let a drawn editor frame pick it up.
 */
#include "editor/spectrum/spectrum_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "editor_rig.h"
#include "engine/param_table.h"
#include "plugin/core/live_engine.h"

namespace lumo::editor::spectrum_analysis_test {
namespace {

using editortest::EditorRig;
using lumo::instrument::ScopeCapture;

constexpr double kRate = 48000.0;

std::vector<float> sine(double hz, float amplitude, std::size_t n, double rate = kRate) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return out;
}

// Publishes a block the way the audio thread does.
void publish(ScopeCapture& capture, const std::vector<float>& block) {
    // The block must fit into published; the callers pass 2048 samples.
    std::copy(block.begin(), block.end(), capture.published.begin());
    // The flag goes up only after the samples are in place, so a reader that sees 1 finds a
    // complete block.
    capture.ready.store(1);
}

// With equal levels the lowest band wins, so a fully silent spectrum gives 0.
std::size_t loudestBand(const SpectrumAnalysis& s) {
    return static_cast<std::size_t>(std::max_element(s.levels.begin(), s.levels.end()) - s.levels.begin());
}

TEST(SpectrumAnalysis, StartsSilentOnALogGrid) {
    SpectrumAnalysis s;
    EXPECT_FLOAT_EQ(s.frequencies.front(), 20.0f);
    EXPECT_NEAR(s.frequencies.back(), 20000.0f, 0.05f);
    for (std::size_t i = 1; i < s.frequencies.size(); ++i) EXPECT_GT(s.frequencies[i], s.frequencies[i - 1]);
    for (float l : s.levels) EXPECT_EQ(l, -96.0f);
    EXPECT_FALSE(s.active);
}

TEST(SpectrumAnalysis, ASineOnABandReadsItsLevelThere) {
    const struct {
        std::size_t band;
        float amplitude;
    } cases[] = {{120, 1.0f}, {120, 0.1f}, {60, 0.5f}, {200, 0.25f}, {180, 0.001f}};
    for (const auto& c : cases) {
        // A fresh analysis for each case: the first two share band 120, and the falling level of
        // the full-scale tone would hide the quieter one.
        SpectrumAnalysis s;
        ScopeCapture capture;
        publish(capture, sine(s.frequencies[c.band], c.amplitude, 2048));
        s.update(capture, kRate);
        EXPECT_EQ(capture.ready.load(), 0) << "the block is taken";
        EXPECT_EQ(loudestBand(s), c.band);
        // Full scale reads 0 dB, so amplitude 0.1 gives -20 dB and 0.001 gives -60 dB.
        EXPECT_NEAR(s.levels[c.band], 20.0f * std::log10(c.amplitude), 0.2f) << c.band << " " << c.amplitude;
        EXPECT_TRUE(s.active);
    }
}

TEST(SpectrumAnalysis, WithoutANewBlockNothingChanges) {
    SpectrumAnalysis s;
    ScopeCapture capture;
    publish(capture, sine(1000.0, 0.5f, 2048));
    s.update(capture, kRate);
    const auto before = s.levels;
    capture.published.fill(0.0f); // not published: the flag is clear
    s.update(capture, kRate);
    EXPECT_EQ(s.levels, before);
    EXPECT_TRUE(s.active);
}

TEST(SpectrumAnalysis, RateZeroOrBrokenAnalysesAt48k) {
    for (const double rate : {0.0, -44100.0, std::nan("")}) {
        SpectrumAnalysis a, b;
        ScopeCapture ca, cb;
        publish(ca, sine(700.0, 0.3f, 2048));
        publish(cb, sine(700.0, 0.3f, 2048));
        a.update(ca, rate);
        b.update(cb, 48000.0);
        EXPECT_EQ(a.levels, b.levels) << rate;
    }
}

TEST(SpectrumAnalysis, SilenceFallsAQuarterOfTheGapPerBlockUntilInactive) {
    SpectrumAnalysis s;
    s.levels[100] = 0.0f;
    // Each step keeps three quarters of the distance to -96: 96 becomes 72 (-24 dB), then 54 (-42
    // dB), then 40.5 (-55.5 dB).
    const float expected[] = {-24.0f, -42.0f, -55.5f};
    for (float e : expected) {
        s.input.fill(0.0f);
        s.analyse(kRate);
        EXPECT_FLOAT_EQ(s.levels[100], e);
        EXPECT_TRUE(s.active);
    }
    int updates = 3;
    // The gap of 96 dB shrinks below 1 dB at the 16th update, where the level is about -95.04; the
    // limit of 100 only stops the loop if active never clears.
    while (s.active && updates < 100) {
        s.analyse(kRate);
        ++updates;
    }
    EXPECT_FALSE(s.active);
    EXPECT_LE(s.levels[100], -95.0f);
    EXPECT_GT(s.levels[100], -96.0f);
    // The update before the last still had the band above -95 dB.
    EXPECT_GT(-96.0f + (s.levels[100] + 96.0f) * 4.0f / 3.0f, -95.0f);
}

TEST(SpectrumAnalysis, LevelsRiseAtOnceAndIgnoreBrokenSamples) {
    SpectrumAnalysis s;
    s.input.fill(0.0f);
    // One infinite sample would spread through a transform into the bands, so all of them staying
    // at the floor shows that it was kept out.
    s.input[10] = std::numeric_limits<float>::infinity();
    s.analyse(kRate);
    for (float l : s.levels) EXPECT_EQ(l, -96.0f);
    const auto loud = sine(s.frequencies[150], 1.0f, 2048);
    std::copy(loud.begin(), loud.end(), s.input.begin());
    // One call is enough for a rise; closing only a quarter of the gap from -96 dB would give -72
    // here.
    s.analyse(kRate);
    EXPECT_NEAR(s.levels[150], 0.0f, 0.2f);
}

TEST(SpectrumAnalysis, AKnownSineThroughTheLiveEngineReachesTheView) {
    EditorRig rig;
    auto& s = rig.view->spectrum();
    ASSERT_EQ(rig.view->context().spectrum, &s);
    // A tone on the band nearest 1 kHz of the log grid.
    const auto band = static_cast<std::size_t>(std::lround(std::log(50.0) / std::log(1000.0) * 239.0));
    // The formula gives 135.35, rounded to band 135 at about 990 Hz, which is why the check below
    // allows 15 Hz.
    const float hz = s.frequencies[band];
    ASSERT_NEAR(hz, 1000.0f, 15.0f);
    const auto tone = sine(hz, 0.5f, 256 * 9);
    for (int b = 0; b < 9; ++b) {
        // Consecutive slices keep the sine's phase unbroken from call to call. Both channels carry
        // the same signal, and the level expected below is that of one channel, not of their sum,
        // which would read 0 dB.
        const float* channels[2] = {tone.data() + 256 * b, tone.data() + 256 * b};
        rig.engine->scopeCapture().capture(channels, 2, 256);
    }
    rig.frame();
    // Its band is the loudest, at -6 dB for half scale.
    const std::size_t peak = loudestBand(s);
    EXPECT_EQ(peak, band);
    EXPECT_NEAR(s.levels[peak], -6.02f, 0.2f);
    EXPECT_TRUE(s.active);
    // Far from the tone the spectrum stays low.
    EXPECT_LT(s.levels[20], -60.0f);
    // Bands 20 and 230 lie near 36 Hz and 15.4 kHz, well to either side of the tone.
    EXPECT_LT(s.levels[230], -60.0f);
}

TEST(SpectrumAnalysis, APlayedNoteShowsItsFundamentalAndDecaysAfterIt) {
    EditorRig rig;
    auto& s = rig.view->spectrum();
    // One plain voice, so the fundamental sits on 440 Hz.
    rig.store.set(lumo::instrument::ParamRow::osc1_unison, 1.0f);
    rig.store.set(lumo::instrument::ParamRow::osc1_drift_amt, 0.0f);
    rig.engine->playNote(69, 1.0f, true);
    rig.renderBlocks(24);
    rig.frame();
    ASSERT_TRUE(s.active);
    const std::size_t peak = loudestBand(s);
    // Neighbouring bands are about 2.9 % apart, so this tolerance accepts the band nearest 440 Hz
    // and one on either side.
    EXPECT_NEAR(s.frequencies[peak] / 440.0f, 1.0f, 0.035f) << s.frequencies[peak];
    EXPECT_GT(s.levels[peak], -40.0f);
    const float playing = s.levels[peak];

    // Release and let the sound end: each new block closes a quarter of the gap.
    rig.engine->playNote(69, 0.0f, false);
    // Integer division makes this 187 * 6 = 1122 blocks, just under six seconds at 256 samples a
    // block.
    rig.renderBlocks(48000 / 256 * 6);
    rig.frame();
    EXPECT_LT(s.levels[peak], playing);
    // Eight blocks of 256 make 2048 samples, a full analysis block for each frame. Even from 0 dB
    // about 16 falls are enough, so 80 rounds leave a wide margin.
    for (int i = 0; i < 80; ++i) {
        rig.renderBlocks(8);
        rig.frame();
    }
    EXPECT_FALSE(s.active);
}

} // namespace
} // namespace lumo::editor::spectrum_analysis_test
