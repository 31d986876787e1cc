#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "ui/core/context.h"
#include "ui/paint/dashes.h"
#include "ui_fixture.h"

namespace lumo::ui::dashes_test {
namespace {

using test::Quad;
using test::UiHarness;

// Dashes of a horizontal or vertical line as quads: without anti-aliasing the
// library draws each thick line piece as one rectangle, moved by half a pixel
// onto the pixel centres.
std::vector<Quad> dashes(UiHarness& h, const std::vector<ImVec2>& points, float dash, float gap,
                         float thickness = 2.0f) {
    {
        ContextGuard guard(h.ui());
        ImGui::GetStyle().AntiAliasedLines = false;
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    }
    test::DrawMark before;
    h.frame([&](ImDrawList* list) {
        before = UiHarness::mark(list);
        dashedPolyline(list, points, 0xFF8DC63F, thickness, dash, gap);
    });
    return UiHarness::quads(h.lastList(), before);
}

TEST(UiDashes, PatternStartsWithADashAndCarriesAcrossJoints) {
    UiHarness h;
    // 0..4 dash, 4..7 gap, 7..11 dash, 11..14 gap, 14..18 dash, 18..20 gap.
    std::vector<Quad> q = dashes(h, {{100, 100}, {120, 100}}, 4, 3);
    ASSERT_EQ(q.size(), 3u);
    const float starts[] = {100, 107, 114};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(q[i].min.x, starts[i] + 0.5f, 1e-3f);
        EXPECT_NEAR(q[i].width(), 4.0f, 1e-3f);
        EXPECT_NEAR(q[i].height(), 2.0f, 1e-3f);
    }
    EXPECT_EQ(test::argb(q[0].colour), 0xFF8DC63Fu);

    // With the corner at 16, the dash begun at 114 has 2 px left when the line
    // turns down: they are drawn after the corner, then comes a gap of 3.
    q = dashes(h, {{100, 100}, {116, 100}, {116, 120}}, 4, 3);
    ASSERT_GE(q.size(), 5u);
    EXPECT_NEAR(q[2].min.x, 114.5f, 1e-3f);
    EXPECT_NEAR(q[2].width(), 2.0f, 1e-3f);
    EXPECT_NEAR(q[3].min.y, 100.5f, 1e-3f);
    EXPECT_NEAR(q[3].height(), 2.0f, 1e-3f);
    EXPECT_NEAR(q[4].min.y, 105.5f, 1e-3f);
    EXPECT_NEAR(q[4].height(), 4.0f, 1e-3f);
}

TEST(UiDashes, DashLengthsFollowTheScale) {
    UiHarness h(ImVec2(1200, 860), 2.0f);
    const std::vector<Quad> q = dashes(h, {{100, 100}, {140, 100}}, 4, 3, 1.0f);
    ASSERT_EQ(q.size(), 3u); // dashes of 8 with gaps of 6
    EXPECT_NEAR(q[1].min.x, 114.5f, 1e-3f);
    EXPECT_NEAR(q[1].width(), 8.0f, 1e-3f);
}

TEST(UiDashes, BadCoordinatesEndQuicklyAndDrawOnlyWhatShows) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = 3e38f;
    const struct {
        const char* what;
        std::vector<ImVec2> points;
        std::size_t minDashes, maxDashes;
    } cases[] = {
        {"not-a-number point breaks the line", {{0, 10}, {nan, 10}, {100, 10}, {170, 10}}, 10, 10},
        {"infinite points", {{-inf, 10}, {inf, 10}, {0, inf}}, 0, 0},
        {"all not-a-number", {{nan, nan}, {nan, nan}}, 0, 0},
        {"huge horizontal line", {{-big, 10}, {big, 10}}, 150, 190},    // about 1200 / 7 show
        {"huge vertical line", {{5, -big}, {5, big}}, 100, 140},        // about 860 / 7
        {"far away", {{1e20f, 1e20f}, {2e20f, 1e20f}}, 0, 0},
        // Twice across the view, once off to the side, then 70 px.
        {"huge lines then a short one", {{-big, 10}, {big, 10}, {big, 20}, {0, 20}, {70, 20}}, 330, 370},
        {"zero-length segments", {{10, 10}, {10, 10}, {10, 10}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UiHarness h;
        const std::vector<Quad> q = dashes(h, c.points, 4, 3);
        EXPECT_GE(q.size(), c.minDashes);
        EXPECT_LE(q.size(), c.maxDashes);
        for (const Quad& d : q) {
            EXPECT_GE(d.min.x, -3.0f);
            EXPECT_LE(d.max.x, 1203.0f);
            EXPECT_TRUE(std::isfinite(d.min.y) && std::isfinite(d.max.y));
        }
    }
}

TEST(UiDashes, DegenerateDashAndGapLengths) {
    UiHarness h;
    // Non-positive lengths become half a pixel; a not-a-number dash too.
    EXPECT_EQ(dashes(h, {{100, 100}, {110, 100}}, 0, 0).size(), 10u);
    EXPECT_EQ(dashes(h, {{100, 100}, {110, 100}}, std::nanf(""), -4).size(), 10u);
    // An infinite dash is a solid line.
    EXPECT_EQ(dashes(h, {{100, 100}, {110, 100}}, std::numeric_limits<float>::infinity(), 3).size(), 1u);
    // dashedSegment is the two-point polyline.
    UiHarness h2;
    {
        ContextGuard guard(h2.ui());
        ImGui::GetStyle().AntiAliasedLines = false;
    }
    h2.frame([](ImDrawList* list) { dashedSegment(list, {100, 100}, {120, 100}, 0xFFFFFFFF, 1, 4, 3); });
    EXPECT_EQ(UiHarness::quads(h2.lastList()).size(), 3u);
}

} // namespace
} // namespace lumo::ui::dashes_test
