/*
 * Checks the page icons by the geometry they emit rather than by pixels. The drawing tests run an
 * icon inside a harness frame, note the draw list's vertex count beforehand, and turn the vertices
 * added since then into a bounding box. That box is copied out of the callback and compared with
 * the square, corner or dot size expected. The curve functions are tested directly, without a
 * frame.
 */
#include "editor/icons/page_icons.h"

#include <cmath>

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/core/context.h"
#include "ui_fixture.h"

namespace lumo::editor::page_icons_test {
namespace {

using lumo::ui::Rect;
using lumo::ui::test::UiHarness;

// The limits start inverted, so the first vertex replaces all four. With no vertices they stay at
// 1e9 and -1e9.
struct Bounds {
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    int vertices = 0;
};

// Measures only vertices from index `from` on, so whatever the list already held does not count.
Bounds boundsAfter(const ImDrawList& list, int from) {
    Bounds b;
    for (int i = from; i < list.VtxBuffer.Size; ++i) {
        const ImVec2 p = list.VtxBuffer[i].pos;
        b.minX = std::min(b.minX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxX = std::max(b.maxX, p.x);
        b.maxY = std::max(b.maxY, p.y);
        ++b.vertices;
    }
    return b;
}

TEST(EditorPageIcons, EveryIconDrawsCentredInASquareOfTheBoxHeight) {
    UiHarness h;
    const auto& icons = pageIcons();
    ASSERT_EQ(icons.size(), 7u);
    // Wider than high: the square is 40 x 40 centred at x = 100 + 30.
    const Rect box{100, 200, 100, 40};
    for (std::size_t i = 0; i < icons.size(); ++i) {
        ASSERT_TRUE(static_cast<bool>(icons[i])) << i;
        Bounds b;
        h.frame([&](ImDrawList* list) {
            const int from = list->VtxBuffer.Size;
            icons[i](list, box, IM_COL32(255, 255, 255, 255));
            b = boundsAfter(*list, from);
        });
        // Needed because the inverted limits of an empty Bounds would pass all four edge checks
        // below.
        EXPECT_GT(b.vertices, 0) << i;
        // Strokes may reach past the square by their half width (and anti-aliasing).
        EXPECT_GE(b.minX, 130.0f - 3.0f) << i;
        EXPECT_LE(b.maxX, 170.0f + 3.0f) << i;
        EXPECT_GE(b.minY, 200.0f - 3.0f) << i;
        EXPECT_LE(b.maxY, 240.0f + 3.0f) << i;
        // Each icon spans a good part of its square.
        EXPECT_GT(b.maxX - b.minX, 20.0f) << i;
    }
}

TEST(EditorPageIcons, CollapsedBoxDrawsOntoItsCorner) {
    UiHarness h;
    for (const Rect box : {Rect{50, 60, 0, 30}, Rect{50, 60, -10, -10}}) {
        Bounds b;
        h.frame([&](ImDrawList* list) {
            const int from = list->VtxBuffer.Size;
            // All icons go into one measurement, so a single stray vertex from any of them widens
            // the box.
            for (const auto& icon : pageIcons()) icon(list, box, IM_COL32(255, 255, 255, 255));
            b = boundsAfter(*list, from);
        });
        // The smaller side is the square's side, even when negative. The first box gives (50, 60 +
        // 30 / 2) = (50, 75), the second (50, 60), its own corner.
        const float cx = box.x + (box.width - std::min(box.width, box.height)) / 2.0f;
        const float cy = box.y + (box.height - std::min(box.width, box.height)) / 2.0f;
        EXPECT_GE(b.minX, cx - 4.0f);
        EXPECT_LE(b.maxX, cx + 4.0f);
        EXPECT_GE(b.minY, cy - 4.0f);
        EXPECT_LE(b.maxY, cy + 4.0f);
    }
}

TEST(EditorPageIcons, StrokeAndDotSizesFollowTheScale) {
    UiHarness h;
    // The matrix dots: nine filled circles of radius 1.76 x scale.
    for (const float scale : {1.0f, 2.0f}) {
        float width = 0.0f;
        h.frame([&](ImDrawList* list) {
            lumo::ui::pushScale(h.ui(), scale);
            const int from = list->VtxBuffer.Size;
            // A box so small that all nine dots share one centre.
            drawMatrixIcon(list, Rect{300, 300, 0, 0}, IM_COL32(255, 255, 255, 255));
            const Bounds b = boundsAfter(*list, from);
            // Expected widths are 4.52 at scale 1 and 8.04 at scale 2, too far apart for an
            // unscaled dot to pass both.
            width = b.maxX - b.minX;
            lumo::ui::popScale(h.ui());
        });
        // Diameter plus the anti-aliasing fringe of about one pixel.
        EXPECT_NEAR(width, 2.0f * 1.76f * scale + 1.0f, 0.6f) << scale;
    }
}

TEST(EditorPageIcons, CurvesMeetTheirEnds) {
    // The filter samples at 0.4499 and 0.45 sit close together to catch a jump there.
    const struct {
        float (*curve)(float);
        float t;
        float value;
    } cases[] = {
        {filterIconCurve, 0.0f, 0.75f},   {filterIconCurve, 0.4499f, 0.75f}, {filterIconCurve, 0.45f, 0.75f},
        {filterIconCurve, 1.0f, 0.0f},    {sineIconCurve, 0.0f, 0.5f},       {sineIconCurve, 0.25f, 0.9f},
        {motionIconCurve, 0.0f, 0.15f},   {motionIconCurve, 1.0f, 0.85f},    {motionIconCurve, 0.5f, 0.5f},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.curve(c.t), c.value, 1e-5f) << c.t;
}

} // namespace
} // namespace lumo::editor::page_icons_test
