// The rectangle's cuts and insets: what a cut takes and leaves on each edge,
// requests beyond the edge or below zero, and rectangles that start with a
// negative size.
#include "ui/core/rect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumo::ui::rect_test {
namespace {

enum class Edge { Top, Bottom, Left, Right };

Rect cut(Rect& r, Edge edge, float amount) {
    switch (edge) {
    case Edge::Top: return r.cutTop(amount);
    case Edge::Bottom: return r.cutBottom(amount);
    case Edge::Left: return r.cutLeft(amount);
    case Edge::Right: return r.cutRight(amount);
    }
    return {};
}

void expectRect(const Rect& got, const Rect& want, const char* what) {
    EXPECT_EQ(got.x, want.x) << what;
    EXPECT_EQ(got.y, want.y) << what;
    EXPECT_EQ(got.width, want.width) << what;
    EXPECT_EQ(got.height, want.height) << what;
}

TEST(UiRect, CutsTakeWhatIsAskedLimitedToWhatIsLeft) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const Rect box{10, 20, 100, 50};
    const struct {
        const char* name;
        Rect start;
        Edge edge;
        float amount;
        Rect strip;
        Rect rest;
    } cases[] = {
        {"top", box, Edge::Top, 15, {10, 20, 100, 15}, {10, 35, 100, 35}},
        {"bottom", box, Edge::Bottom, 15, {10, 55, 100, 15}, {10, 20, 100, 35}},
        {"left", box, Edge::Left, 30, {10, 20, 30, 50}, {40, 20, 70, 50}},
        {"right", box, Edge::Right, 30, {80, 20, 30, 50}, {10, 20, 70, 50}},
        // Asking for more than is left takes all of it.
        {"top over-cut", box, Edge::Top, 80, {10, 20, 100, 50}, {10, 70, 100, 0}},
        {"bottom over-cut", box, Edge::Bottom, kInf, {10, 20, 100, 50}, {10, 20, 100, 0}},
        {"left over-cut", box, Edge::Left, 101, {10, 20, 100, 50}, {110, 20, 0, 50}},
        {"right over-cut", box, Edge::Right, 1e9f, {10, 20, 100, 50}, {10, 20, 0, 50}},
        // Asking for less than nothing, or not a number, takes nothing.
        {"top negative", box, Edge::Top, -5, {10, 20, 100, 0}, box},
        {"bottom negative", box, Edge::Bottom, -kInf, {10, 70, 100, 0}, box},
        {"left not a number", box, Edge::Left, kNaN, {10, 20, 0, 50}, box},
        {"right negative", box, Edge::Right, -1, {110, 20, 0, 50}, box},
        // A rectangle that is already negative along the cut gives a strip of
        // nothing and a rest of zero size, never a negative one.
        {"top of negative height", {0, 0, 40, -10}, Edge::Top, 5, {0, 0, 40, 0}, {0, 0, 40, 0}},
        {"bottom of negative height", {0, 0, 40, -10}, Edge::Bottom, 5, {0, 0, 40, 0}, {0, 0, 40, 0}},
        {"left of negative width", {0, 0, -10, 40}, Edge::Left, 5, {0, 0, 0, 40}, {0, 0, 0, 40}},
        {"right of negative width", {0, 0, -10, 40}, Edge::Right, 5, {0, 0, 0, 40}, {0, 0, 0, 40}},
        // Negative across the cut: the strip takes zero for that side.
        {"top of negative width", {0, 0, -10, 40}, Edge::Top, 5, {0, 0, 0, 5}, {0, 5, -10, 35}},
        {"left of negative height", {0, 0, 40, -10}, Edge::Left, 5, {0, 0, 5, 0}, {5, 0, 35, -10}},
    };
    for (const auto& c : cases) {
        Rect r = c.start;
        const Rect strip = cut(r, c.edge, c.amount);
        expectRect(strip, c.strip, c.name);
        expectRect(r, c.rest, c.name);
    }
}

// Successive cuts tile the rectangle: the strips and the rest cover it
// exactly, each edge landing where the previous one stopped.
TEST(UiRect, SuccessiveCutsTileTheRectangle) {
    Rect r{0, 0, 200, 100};
    const Rect top = r.cutTop(30);
    const Rect bottom = r.cutBottom(20);
    const Rect left = r.cutLeft(50);
    const Rect right = r.cutRight(60);
    EXPECT_EQ(top.y + top.height, left.y);
    EXPECT_EQ(left.y + left.height, bottom.y);
    EXPECT_EQ(left.x + left.width, r.x);
    EXPECT_EQ(r.x + r.width, right.x);
    EXPECT_EQ(right.x + right.width, 200.0f);
    expectRect(r, {50, 30, 90, 50}, "rest");
    // Once used up, further cuts take nothing and move nothing.
    const Rect more = r.cutLeft(500);
    EXPECT_EQ(more.width, 90.0f);
    expectRect(r.cutRight(10), {140, 30, 0, 50}, "after the rest is gone");
    expectRect(r, {140, 30, 0, 50}, "rest after");
}

TEST(UiRect, InsetsMoveInOnEachSideAndStopAtZeroSize) {
    const Rect box{10, 20, 100, 50};
    const struct {
        const char* name;
        float dx, dy;
        Rect want;
    } cases[] = {
        {"both", 4, 4, {14, 24, 92, 42}},
        {"sideways only", 8, 0, {18, 20, 84, 50}},
        {"wider than the box", 60, 4, {70, 24, 0, 42}},
        {"taller than the box", 4, 30, {14, 50, 92, 0}},
        {"outward", -5, -5, {5, 15, 110, 60}},
    };
    for (const auto& c : cases) expectRect(box.inset(c.dx, c.dy), c.want, c.name);
    expectRect(box.inset(4), box.inset(4, 4), "one amount for both");
    // A negative rectangle comes out at zero size, not more negative.
    expectRect(Rect{0, 0, -10, -10}.inset(2), {2, 2, 0, 0}, "negative box");
}

} // namespace
} // namespace lumo::ui::rect_test
