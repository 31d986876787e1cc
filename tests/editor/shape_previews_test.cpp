#include "editor/graphs/shape_previews.h"

#include "engine/dsp/voice/wavetable.h"
#include "presets/assets/factory_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {
namespace shape_previews_test {

namespace {

using namespace lumo::editor;

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

TEST(LfoShapePreview, OneCycleOfEachShape) {
    float out[kLfoPreviewSize];
    lfoShapeSamples(out, 0, nullptr); // sine
    const auto [lo, hi] = std::minmax_element(out, out + kLfoPreviewSize);
    EXPECT_NEAR(*hi, 1.0f, 1e-3f);
    EXPECT_NEAR(*lo, -1.0f, 1e-3f);
    EXPECT_NEAR(hi - out, 64, 1);
    EXPECT_NEAR(lo - out, 192, 1);

    lfoShapeSamples(out, 4, nullptr); // square: high for the first half
    for (int i = 2; i < 126; ++i) EXPECT_EQ(out[i], 1.0f) << i;
    for (int i = 130; i < 254; ++i) EXPECT_EQ(out[i], -1.0f) << i;

    // The custom shape plays the drawn table; without one it is silent.
    std::vector<float> table(256);
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = i < 128 ? 0.5f : -0.25f;
    lfoShapeSamples(out, 6, table.data());
    EXPECT_EQ(out[40], 0.5f);
    EXPECT_EQ(out[200], -0.25f);
    for (float& v : out) v = 9.0f;
    lfoShapeSamples(out, 6, nullptr);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(LfoShapePreview, SameEveryTime) {
    float a[kLfoPreviewSize], b[kLfoPreviewSize];
    lfoShapeSamples(a, 5, nullptr); // sample and hold from seed 42
    lfoShapeSamples(b, 5, nullptr);
    EXPECT_TRUE(std::equal(a, a + kLfoPreviewSize, b));
}

lumo::dsp::Wavetable sineTable() {
    std::vector<float> cycle(2048);
    for (std::size_t i = 0; i < cycle.size(); ++i) cycle[i] = std::sin(kTwoPi * static_cast<float>(i) / 2048.0f);
    lumo::dsp::Wavetable t;
    t.buildFromFrames({cycle});
    return t;
}

TEST(WavetableFrame, SpansTheCycleEndToEnd) {
    const lumo::dsp::Wavetable t = sineTable();
    const std::vector<float> five = sampleWavetableFrame(t, 0.5f, 5);
    ASSERT_EQ(five.size(), 5u);
    const float want[5] = {0.0f, 1.0f, 0.0f, -1.0f, 0.0f}; // phases 0, 1/4, 1/2, 3/4, 1
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(five[static_cast<std::size_t>(i)], want[i], 2e-3f) << i;
}

// One point has no span to divide: it reads the cycle's start instead of a
// phase of 0 / 0; no points give an empty frame.
TEST(WavetableFrame, CountsBelowTwo) {
    const lumo::dsp::Wavetable t = sineTable();
    const std::vector<float> one = sampleWavetableFrame(t, 0.5f, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0], 0.0f, 1e-4f);
    EXPECT_TRUE(sampleWavetableFrame(t, 0.5f, 0).empty());
    EXPECT_TRUE(sampleWavetableFrame(t, 0.5f, -7).empty());
}

TEST(FactoryThumbnail, BuiltOnceForEveryCatalogueEntry) {
    const auto catalogue = lumo::instrument::factoryWavetables();
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const std::vector<float>& first = factoryThumbnail(i);
        ASSERT_EQ(first.size(), 64u) << catalogue[i].id;
        for (float v : first) EXPECT_TRUE(std::isfinite(v)) << catalogue[i].id;
        EXPECT_EQ(&factoryThumbnail(i), &first);
        // The same 64 values as sampling the table at its middle position.
        const auto table = lumo::instrument::factoryWavetable(catalogue[i].id);
        EXPECT_EQ(first, sampleWavetableFrame(*table, 0.5f, 64)) << catalogue[i].id;
    }
    EXPECT_TRUE(factoryThumbnail(catalogue.size()).empty());
    EXPECT_TRUE(factoryThumbnail(static_cast<std::size_t>(-1)).empty());
}

} // namespace

} // namespace shape_previews_test
} // namespace
