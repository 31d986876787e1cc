#include "editor/graphs/noise_graph.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace noise_graph_test {

namespace {

using namespace lumo::editor;
using lumo::ui::Rect;

// 100 x 50 at the origin: the inner graph runs from x 13 to x 87.
const Rect kArea{0.0f, 0.0f, 100.0f, 50.0f};

TEST(NoiseGraph, LayoutAndFrequencyAxis) {
    const NoiseGraph g({1000.0f, 0.5f, 0.25f, 0.0f}, kArea);
    EXPECT_FLOAT_EQ(g.inner.x, 13.0f);
    EXPECT_FLOAT_EQ(g.inner.width, 74.0f);
    EXPECT_FLOAT_EQ(g.inner.y, 0.0f);
    EXPECT_FLOAT_EQ(g.inner.height, 50.0f);
    struct Case {
        float x, hz;
    };
    const Case cases[] = {{13.0f, 20.0f}, {50.0f, 632.4555f}, {87.0f, 20000.0f}, {0.0f, 20.0f}, {100.0f, 20000.0f}};
    for (const Case& c : cases) EXPECT_NEAR(noiseGraphFrequencyAt(g, c.x), c.hz, c.hz * 1e-4f) << c.x;
    // No width: 20 Hz everywhere, no division.
    const NoiseGraph narrow({1000.0f, 0.5f, 0.25f, 0.0f}, {5.0f, 0.0f, 0.0f, 50.0f});
    EXPECT_EQ(noiseGraphFrequencyAt(narrow, 5.0f), 20.0f);
    for (const ImVec2& p : noiseShapeCurve(narrow)) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(NoiseGraph, FilterMagnitude) {
    struct Case {
        float f, cutoff;
        std::uint32_t mode;
        float magnitude;
    };
    const float h = 1.0f / std::sqrt(2.0f);
    const Case cases[] = {
        {1000, 1000, 0, h},       {1000, 1000, 1, h},      {1000, 1000, 2, 1.0f},
        {10, 10000, 0, 0.99999f}, {10, 10000, 1, 0.001f},  {100, 1000, 2, 0.2f / 1.01f},
        {1000, 1000, 7, h},       // unknown modes are low-pass
        {2, 0, 0, 1.0f / std::sqrt(5.0f)}, // cutoffs below 1 Hz count as 1 Hz
    };
    for (const Case& c : cases)
        EXPECT_NEAR(noiseFilterMagnitude(c.f, c.cutoff, c.mode), c.magnitude, 1e-5f) << c.f << " " << c.mode;
}

TEST(NoiseGraph, CurvesAndCutoffPoint) {
    const NoiseGraph g({632.4555f, 0.5f, 0.25f, 1.0f}, kArea); // high-pass at the middle
    const auto shape = noiseShapeCurve(g);
    const auto level = noiseLevelCurve(g);
    ASSERT_EQ(shape.size(), 64u);
    ASSERT_EQ(level.size(), 64u);
    EXPECT_FLOAT_EQ(shape.front().x, 13.0f);
    EXPECT_FLOAT_EQ(shape.back().x, 87.0f);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_FLOAT_EQ(shape[i].x, level[i].x);
        // The level curve is the shape scaled by the level, measured from the bottom.
        EXPECT_NEAR(50.0f - level[i].y, 0.5f * (50.0f - shape[i].y), 1e-4f) << i;
    }
    // High-pass: at 20 Hz r = 20 / 632.4555 passes r / sqrt(1 + r^2); at 20 kHz nearly all.
    const float r = 20.0f / 632.4555f;
    EXPECT_NEAR(shape.front().y, 50.0f - 50.0f * r / std::sqrt(1.0f + r * r), 1e-3f);
    EXPECT_LT(shape.back().y, 0.1f);
    const ImVec2 p = noiseCutoffPoint(g);
    EXPECT_NEAR(p.x, 50.0f, 1e-3f);
    EXPECT_NEAR(p.y, 50.0f - 50.0f / std::sqrt(2.0f), 1e-3f);
}

TEST(NoiseGraph, CutoffOutsideTheAxisSitsAtTheEdge) {
    const NoiseGraph low({5.0f, 1.0f, 0.0f, 0.0f}, kArea);
    EXPECT_FLOAT_EQ(noiseCutoffPoint(low).x, 13.0f);
    const NoiseGraph high({50000.0f, 1.0f, 0.0f, 0.0f}, kArea);
    EXPECT_NEAR(noiseCutoffPoint(high).x, 87.0f, 1e-4f);
    // The curve keeps the true cutoff: a 50 kHz low-pass is nearly flat at 20 kHz.
    EXPECT_NEAR(noiseShapeCurve(high).back().y, 50.0f - 50.0f / std::sqrt(1.0f + 0.16f), 1e-3f);
}

TEST(NoiseGraph, PointerEditsStripsAndHandles) {
    const NoiseGraph g({1000.0f, 0.5f, 0.25f, 2.0f}, kArea);
    const NoiseParams cut = setNoiseCutoffFromX(g, {87.0f, 3.0f});
    EXPECT_NEAR(cut[0], 20000.0f, 1.0f);
    EXPECT_EQ(cut[1], 0.5f);
    struct Case {
        float y, value;
    };
    const Case cases[] = {{12.5f, 0.75f}, {50.0f, 0.0f}, {-20.0f, 1.0f}, {80.0f, 0.0f}};
    for (const Case& c : cases) {
        const NoiseParams level = setNoiseLevelFromY(g, {0.0f, c.y});
        EXPECT_FLOAT_EQ(level[1], c.value) << c.y;
        EXPECT_EQ(level[2], 0.25f);
        const NoiseParams pick = setNoisePickFromY(g, {0.0f, c.y});
        EXPECT_FLOAT_EQ(pick[2], c.value) << c.y;
        EXPECT_EQ(pick[1], 0.5f);
    }
    // No height: the value is 0, not a division by zero.
    EXPECT_EQ(setNoiseLevelFromY(NoiseGraph(g.params, {0, 0, 100, 0}), {0, 0})[1], 0.0f);

    const Rect level = noiseLevelStrip(g), pick = noisePickStrip(g);
    EXPECT_FLOAT_EQ(level.x, 87.0f);
    EXPECT_FLOAT_EQ(level.width, 13.0f);
    EXPECT_FLOAT_EQ(level.height, 50.0f);
    EXPECT_FLOAT_EQ(pick.x, 0.0f);
    EXPECT_FLOAT_EQ(pick.width, 13.0f);
    EXPECT_NEAR(noiseLevelHandle(g).x, 93.5f, 1e-4f);
    EXPECT_FLOAT_EQ(noiseLevelHandle(g).y, 25.0f);
    EXPECT_NEAR(noisePickHandle(g).x, 6.5f, 1e-4f);
    EXPECT_FLOAT_EQ(noisePickHandle(g).y, 37.5f);
    EXPECT_FLOAT_EQ(noiseGraphY(g, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(noiseGraphY(g, -1.0f), 50.0f);
    // A negative area gives empty strips.
    const NoiseGraph flipped(g.params, {0.0f, 0.0f, -10.0f, -5.0f});
    EXPECT_EQ(noiseLevelStrip(flipped).width, 0.0f);
    EXPECT_EQ(noisePickStrip(flipped).height, 0.0f);
}

// A strip's label sits above the strip: neither the bar, which rises from the
// strip's foot to the value, nor the handle's grab circle around the value
// ever reaches it, wherever the value puts them.
TEST(NoiseGraph, StripLabelsKeepClearOfTheirBarsAndHandles) {
    const Rect strip{10.0f, 20.0f, 13.0f, 120.0f};
    const float grab = 8.0f;
    const Rect label = noiseStripLabel(strip, 12.0f, kNoiseLabelGap);
    EXPECT_FLOAT_EQ(label.height, 12.0f);
    EXPECT_EQ(label.x, strip.x);
    EXPECT_EQ(label.width, strip.width);
    EXPECT_LE(label.y + label.height, strip.y);
    for (const float value : {0.0f, 0.3f, 0.49f, 0.51f, 0.9f, 1.0f}) {
        const float handleY = strip.y + strip.height * (1.0f - value);
        const float barTop = handleY; // the bar runs from here down to the strip's foot
        EXPECT_GE(handleY - grab, label.y + label.height) << "value " << value;
        EXPECT_GE(barTop, label.y + label.height) << "value " << value;
    }
    // The label's room above the graph, with the frame's 10-unit margin, holds it.
    EXPECT_LE(kNoiseLabelHeight + kNoiseLabelGap, kNoiseLabelRoom + 10.0f);
}

} // namespace

} // namespace noise_graph_test
} // namespace
