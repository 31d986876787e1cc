#include "engine/dsp/voice/grain_engine.h"
#include "engine/dsp/voice/grain_source.h"

#include "oscs_analysis.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <limits>
#include <vector>

namespace {
namespace grain_source_test {

using namespace lumo::dsp;
using namespace oscs_test;

namespace {

// Two frames: a sine, then its third harmonic alone.
Wavetable sineThenThird() {
    Wavetable t;
    t.buildFromSpectra({{1.0f}, {0.0f, 0.0f, 1.0f}});
    return t;
}

} // namespace

TEST(GrainSource, RenderingIsTheTablePlayedAtMiddleCAcrossItsFrames) {
    const Wavetable table = sineThenThird();
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        WavetableGrainSource source;
        source.build(table, rate);
        ASSERT_EQ(source.samples.size(), 16384u);
        EXPECT_EQ(source.rate, rate);

        // Bit for bit what reading the table sample by sample at note start gives.
        const std::int32_t level = Wavetable::mipLevelFor(261.6256f, static_cast<float>(rate));
        for (int i = 0; i < 16384; ++i) {
            const double c = i / (rate / 261.6256f);
            ASSERT_EQ(source.samples[i], table.read(level, i / 16384.0f, static_cast<float>(c - std::floor(c))))
                << i;
        }
        // Beside it, the grains' read coefficients of those samples.
        std::vector<float> expected(16384 * kGrainReadCoefficients);
        grainReadCoefficients(source.samples.data(), 16384, expected.data());
        EXPECT_TRUE(std::ranges::equal(source.coefficients, expected));

        // The sweep: the start sounds the sine at middle C, the end its third harmonic.
        const std::vector<float> x(source.samples.begin(), source.samples.end());
        const double head1 = std::abs(toneAt(x, 0, 2048, 261.6256, rate));
        const double head3 = std::abs(toneAt(x, 0, 2048, 3.0 * 261.6256, rate));
        const double tail1 = std::abs(toneAt(x, 16384 - 2048, 2048, 261.6256, rate));
        const double tail3 = std::abs(toneAt(x, 16384 - 2048, 2048, 3.0 * 261.6256, rate));
        EXPECT_GT(head1, 10.0 * head3);
        EXPECT_GT(tail3, 10.0 * tail1);
    }
}

TEST(GrainSource, GranularOscillatorPlaysTheNoteFromTheRendering) {
    // The rendering sounds 261.6256 Hz at its own rate, so grains read at
    // frequency / 261.6256 of it play the note's pitch, even when the rendering
    // was made for another rate than the voice's.
    Wavetable sine;
    sine.buildFromSpectra({{1.0f}});
    for (double renderedAt : {48000.0, 44100.0}) {
        WavetableGrainSource source;
        source.build(sine, renderedAt);
        const GrainSourceView view = chooseGrainSource(0.0f, nullptr, source);
        GrainEngine engine;
        engine.prepare(48000.0);
        GrainSettings s;
        s.spray = 0.0f;
        s.pitchJitter = 0.0f;
        s.reverse = 0.0f;
        s.position = 0.5f;
        std::vector<float> l(48000), r(48000);
        std::uint32_t seed = 0x6817A2D5u;
        for (int i = 0; i < 48000; i += 64)
            engine.render(l.data() + i, r.data() + i, 64, view.left, view.right, view.length, view.rate,
                          440.0f, s, seed);
        EXPECT_NEAR(peakFrequency(l, 8000, 40000, 48000.0, 400.0, 480.0), 440.0, 0.1) << renderedAt;
    }
}

TEST(GrainSource, SampleIsChosenOnlyWhenPlayable) {
    SampleBuffer good;
    good.left.assign(1000, 0.5f);
    good.right.assign(1000, -0.5f);
    good.length = 1000;
    good.sampleRate = 32000.0;

    const Wavetable table = sineThenThird();
    WavetableGrainSource rendering;
    rendering.build(table, 48000.0);

    struct Case {
        const char* what;
        float granSource;
        SampleBuffer sample;
        bool usesSample;
        std::int32_t length;
    };
    auto with = [&](auto change) {
        SampleBuffer s = good;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"sample", 1.0f, good, true, 1000},
        {"rounds to sample", 0.6f, good, true, 1000},
        {"wavetable chosen", 0.0f, good, false, 16384},
        {"empty sample", 1.0f, with([](SampleBuffer& s) { s.length = 0; }), false, 16384},
        {"negative length", 1.0f, with([](SampleBuffer& s) { s.length = -4; }), false, 16384},
        {"rate 0", 1.0f, with([](SampleBuffer& s) { s.sampleRate = 0.0; }), false, 16384},
        {"negative rate", 1.0f, with([](SampleBuffer& s) { s.sampleRate = -44100.0; }), false, 16384},
        {"rate NaN", 1.0f, with([](SampleBuffer& s) { s.sampleRate = std::nan(""); }), false, 16384},
        {"rate infinite", 1.0f, with([](SampleBuffer& s) { s.sampleRate = HUGE_VAL; }), false, 16384},
        {"length past the data", 1.0f, with([](SampleBuffer& s) { s.length = 5000; }), true, 1000},
        {"short right channel", 1.0f, with([](SampleBuffer& s) { s.right.resize(300); }), true, 300},
        {"no stored frames", 1.0f, with([](SampleBuffer& s) { s.left.clear(); }), false, 16384},
        {"three frames", 1.0f, with([](SampleBuffer& s) { s.length = 3; }), true, 3},
    };
    for (const Case& c : cases) {
        const GrainSourceView v = chooseGrainSource(c.granSource, &c.sample, rendering);
        EXPECT_EQ(v.length, c.length) << c.what;
        if (c.usesSample) {
            EXPECT_EQ(v.left, c.sample.left.data()) << c.what;
            EXPECT_EQ(v.right, c.sample.right.data()) << c.what;
            EXPECT_EQ(v.rate, 32000.0) << c.what;
            EXPECT_EQ(v.coefficients, nullptr) << c.what;
        } else {
            EXPECT_EQ(v.left, rendering.samples.data()) << c.what;
            EXPECT_EQ(v.right, v.left) << c.what;
            EXPECT_EQ(v.rate, 48000.0) << c.what;
            EXPECT_EQ(v.coefficients, rendering.coefficients.data()) << c.what;
        }
    }
    // No sample in the slot, and no rendering yet: a source the engine leaves silent.
    const GrainSourceView none = chooseGrainSource(1.0f, nullptr, WavetableGrainSource{});
    EXPECT_EQ(none.length, 0);
    EXPECT_EQ(none.left, nullptr);
}

TEST(GrainSource, ChoosingAllocatesNothing) {
    SampleBuffer sample;
    sample.left.assign(64, 0.1f);
    sample.right = sample.left;
    sample.length = 64;
    WavetableGrainSource rendering;
    rendering.build(sineThenThird(), 44100.0);
    orvanta::test::AllocationCounter allocations;
    const GrainSourceView a = chooseGrainSource(1.0f, &sample, rendering);
    const GrainSourceView b = chooseGrainSource(0.0f, &sample, rendering);
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(a.length, 64);
    EXPECT_EQ(b.length, 16384);
    // A rate that cannot be played from leaves no rendering.
    rendering.build(sineThenThird(), std::nan(""));
    EXPECT_TRUE(rendering.samples.empty());
}

TEST(GrainSource, HoldersOfOneTableShareItsRenderingPerRate) {
    // Instances playing the same (factory) table render it once per rate; the
    // shared rendering is the one a rendering of its own would be, and lives
    // as long as anyone holds it.
    const auto table = std::make_shared<const Wavetable>(sineThenThird());
    const auto other = std::make_shared<const Wavetable>(sineThenThird());
    WavetableGrainSource a, b, c, d, own;
    a.build(table, 48000.0);
    b.build(table, 48000.0);
    c.build(table, 44100.0);
    d.build(other, 48000.0);
    own.build(*table, 48000.0);
    ASSERT_EQ(a.samples.size(), static_cast<std::size_t>(kGrainSourceLength));
    EXPECT_EQ(a.samples.data(), b.samples.data());
    EXPECT_NE(a.samples.data(), c.samples.data());
    EXPECT_NE(a.samples.data(), d.samples.data());
    EXPECT_NE(a.samples.data(), own.samples.data());
    EXPECT_TRUE(std::equal(a.samples.begin(), a.samples.end(), own.samples.begin()));
    EXPECT_EQ(c.rate, 44100.0);

    // The first holder gone, the second still reads the same samples; a
    // rebuild after both are gone renders afresh and equal.
    a.clear();
    EXPECT_TRUE(std::equal(b.samples.begin(), b.samples.end(), own.samples.begin()));
    b.clear();
    WavetableGrainSource e;
    e.build(table, 48000.0);
    EXPECT_TRUE(std::equal(e.samples.begin(), e.samples.end(), own.samples.begin()));

    // No table, or a rate that cannot be played from: no rendering.
    e.build(std::shared_ptr<const Wavetable>{}, 48000.0);
    EXPECT_TRUE(e.samples.empty());
    e.build(table, -1.0);
    EXPECT_TRUE(e.samples.empty());
    EXPECT_EQ(e.rate, 0.0);
}

TEST(GrainSource, AKeptTableKeepsItsRenderingAtTheLatestRateWithoutHolders) {
    const auto table = std::make_shared<const Wavetable>(sineThenThird());
    keepGrainRenderings(table);
    std::weak_ptr<const std::vector<float>> at48000, at44100;
    {
        WavetableGrainSource a;
        a.build(table, 48000.0);
        at48000 = a.owner;
    }
    // No holder left: a kept table's rendering stays, and the next holder gets it.
    ASSERT_FALSE(at48000.expired());
    WavetableGrainSource b;
    b.build(table, 48000.0);
    EXPECT_EQ(b.owner, at48000.lock());
    // A new rate replaces the one kept: the old rendering goes with its last holder.
    {
        WavetableGrainSource c;
        c.build(table, 44100.0);
        at44100 = c.owner;
    }
    EXPECT_FALSE(at44100.expired());
    b.clear();
    EXPECT_TRUE(at48000.expired());
}

} // namespace grain_source_test
} // namespace
