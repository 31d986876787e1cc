#include "editor/graphs/shape_painter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {
namespace shape_painter_test {

namespace {

using lumo::editor::ShapePainter;

std::array<float, 256> ramp() {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = -1.0f + 2.0f * static_cast<float>(i) / 255.0f;
    return t;
}

TEST(ShapePainter, BeginCopiesTheTableAndEndStops) {
    const auto table = ramp();
    ShapePainter p;
    p.begin(table.data(), 0.25f);
    EXPECT_TRUE(p.active);
    EXPECT_EQ(p.values, table);
    EXPECT_EQ(p.lastStep, -1);
    EXPECT_EQ(p.stepValue, 0.25f);
    p.paint(0.5f, 1.0f, 4);
    EXPECT_EQ(table, ramp()); // the source is never written
    p.end();
    EXPECT_FALSE(p.active);
    // A missing table starts flat.
    p.begin(nullptr, 0.0f);
    for (float v : p.values) EXPECT_EQ(v, 0.0f);
}

// A drag from x = 0.9 back to x = 0.1 in eight steps fills every step with the
// level where the press began, not with the pointer's current height.
TEST(ShapePainter, StepsFillWithTheStartLevel) {
    ShapePainter p;
    const auto table = ramp();
    p.begin(table.data(), 0.7f);
    EXPECT_TRUE(p.paint(0.9f, -1.0f, 8));
    EXPECT_EQ(p.lastStep, 7);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(p.values[static_cast<std::size_t>(i)], i >= 224 ? 0.7f : table[static_cast<std::size_t>(i)]) << i;
    EXPECT_TRUE(p.paint(0.1f, -0.5f, 8));
    EXPECT_EQ(p.lastStep, 0);
    for (float v : p.values) EXPECT_EQ(v, 0.7f);
}

TEST(ShapePainter, StepBoundaries) {
    struct Case {
        std::int32_t steps;
        float x;
        int first, last; // entries painted, last excluded
    };
    const Case cases[] = {
        {4, 0.3f, 64, 128},
        {3, 0.99f, 170, 256}, // 256 / 3 = 85: the last step takes the rest
        {3, 0.0f, 0, 85},
        {8, 1.0f, 224, 256},  // x = 1 is the last step, not one past it
        {8, -0.5f, 0, 32},    // left of the graph is the first
        {8, std::nanf(""), 0, 32},
        {1000, 1.0f, 255, 256}, // more steps than entries: one entry each
    };
    for (const Case& c : cases) {
        ShapePainter p;
        p.begin(nullptr, 0.5f);
        EXPECT_TRUE(p.paint(c.x, 0.0f, c.steps));
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(p.values[static_cast<std::size_t>(i)], i >= c.first && i < c.last ? 0.5f : 0.0f)
                << c.steps << " steps at " << c.x << ", entry " << i;
    }
}

TEST(ShapePainter, FreeDrawingFillsSkippedEntries) {
    ShapePainter p;
    p.begin(nullptr, 0.0f);
    EXPECT_TRUE(p.paint(0.0f, 1.0f, 0));
    EXPECT_EQ(p.values[0], 1.0f);
    EXPECT_EQ(p.values[1], 0.0f);
    // A jump to the middle draws a line over the entries in between.
    EXPECT_TRUE(p.paint(0.5f, -1.0f, 0));
    EXPECT_EQ(p.values[128], -1.0f);
    EXPECT_NEAR(p.values[64], 0.0f, 0.02f);
    for (int i = 129; i < 256; ++i) EXPECT_EQ(p.values[static_cast<std::size_t>(i)], 0.0f) << i;
    // Painting the same value again changes nothing.
    EXPECT_FALSE(p.paint(0.5f, -1.0f, 0));
}

} // namespace

} // namespace shape_painter_test
} // namespace
