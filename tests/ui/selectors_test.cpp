/*
 * Tests the segmented control, its parameter-bound form and the tab strip by drawing them and
 * reading back what came out. Each test stores the widget call in rig.body, which the rig runs in
 * its frames, and then looks at the captured results, the recorded parameter calls, or the colours
 * and positions of vertices in the last draw list. The bodies capture the test's locals by
 * reference, so a selection or option changed between frames is seen by the next one.
 */
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui/core/context.h"
#include "ui/widgets/selectors.h"
#include "param_recorder.h"
#include "ui_fixture.h"
#include "widget_rig.h"

namespace lumo::ui::selectors_test {
namespace {

using test::RecordingParam;
using test::WidgetRig;
using Calls = std::vector<std::string>;

// Three labels, so one third of the control's natural width is the width of one segment in the
// click positions below.
constexpr std::array<std::string_view, 3> kModes = {"Off", "Mono", "Poly"};

// Vertices whose colour without alpha is rgb, with any alpha above zero.
std::vector<ImVec2> verticesOf(const ImDrawList& list, std::uint32_t rgb, std::uint32_t alpha = 0) {
    std::vector<ImVec2> out;
    for (const ImDrawVert& v : list.VtxBuffer) {
        const std::uint32_t c = test::argb(v.col);
        // Fringe vertices of anti-aliased shapes carry the fill's rgb with alpha 0 and must not
        // count as drawn. A nonzero alpha argument narrows the match to exactly that value, while
        // 0 leaves it open.
        if ((c & 0xFFFFFFu) == rgb && (c >> 24) != 0 && (alpha == 0 || (c >> 24) == alpha)) out.push_back(v.pos);
    }
    return out;
}

float meanX(const std::vector<ImVec2>& points) {
    float sum = 0;
    for (ImVec2 p : points) sum += p.x;
    // For a shape with its vertices balanced left and right, the mean is its centre. NAN makes
    // EXPECT_NEAR fail when nothing was found, where 0 could pass as a real position.
    return points.empty() ? NAN : sum / static_cast<float>(points.size());
}

TEST(UiSegmented, EmptyLabelsPlaceNothing) {
    WidgetRig rig;
    int selected = 0;
    // Starts as true, and vertices as -1, so the expected values can only come from the body
    // having run.
    bool changed = true;
    ImVec2 before, after;
    int vertices = -1;
    rig.body = [&] {
        before = ImGui::GetCursorScreenPos();
        // The window's list may already hold vertices, so only the growth across the call is
        // measured.
        const int v = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        changed = segmented("s", {10, 10, 300, 30}, {}, selected);
        vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size - v;
        after = ImGui::GetCursorScreenPos();
    };
    rig.frame();
    EXPECT_FALSE(changed);
    EXPECT_EQ(vertices, 0);
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.y, after.y);
}

TEST(UiSegmented, ClicksSelectOtherSegmentsOnly) {
    WidgetRig rig;
    int selected = 1;
    int changes = 0;
    Rect placed;
    rig.body = [&] {
        changes += segmented("s", {100, 100, 600, 24}, kModes, selected) ? 1 : 0;
        placed = {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, 0, 0};
    };
    rig.frame();
    // Natural sizing: three equal segments from x = 100.
    float w = 0;
    // With w as one segment, 100 + 1.5 w is the middle of the second segment and 100 + 2.5 w that
    // of the third.
    rig.h.frame([&](ImDrawList*) { w = segmentedSize(kModes).x / 3.0f; });
    rig.click({100 + w * 1.5f, 112}); // the selected one
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(selected, 1);
    rig.click({100 + w * 2.5f, 112});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(rig.colourOf(2, "Poly"), 0xFF8DC63Fu);
    EXPECT_EQ(rig.colourOf(2, "Off"), 0xFF8A8870u);
}

TEST(UiSegmented, DisabledShowsNoHoverNeverChangesAndIsHalfAlpha) {
    WidgetRig rig;
    int selected = 0;
    SegmentedOptions options;
    options.disabled = true;
    bool changed = false;
    // The result is gathered over all frames, since a change would be reported in just one of
    // them.
    rig.body = [&] { changed |= segmented("s", {100, 100, 600, 24}, kModes, selected, options); };
    rig.click({160, 112});
    rig.click({200, 112});
    // The pointer stays on the control's rectangle, so a hover fill would have to show in the last
    // list.
    rig.move({200, 112});
    EXPECT_FALSE(changed);
    EXPECT_EQ(selected, 0);
    EXPECT_TRUE(verticesOf(rig.h.lastList(), 0x2F4121).empty()); // no hover fill
    // 0x80 is 128, half of 255 rounded up. The test is for at most this value because fringe
    // vertices have alpha 0.
    for (const ImDrawVert& v : rig.h.lastList().VtxBuffer) EXPECT_LE(test::argb(v.col) >> 24, 0x80u);
    EXPECT_FALSE(verticesOf(rig.h.lastList(), 0x202C19, 0x80).empty()); // background faded too
}

TEST(UiSegmented, ChoiceParameterRoundsItsValueAndStoresTheMinimumPlusIndex) {
    WidgetRig rig;
    // The indices 0 to 3 match the four choices. The value 2.4 rounds to 2, which is Square.
    ParamInfo info = test::rangeInfo(0, 3, 0);
    info.choices = {"Sine", "Saw", "Square", "Noise"};
    RecordingParam p(info, 2.4f);
    float w = 0;
    rig.body = [&] {
        segmentedParam("p", {100, 100, 800, 24}, p);
        // The temporary vector lasts until the end of this statement, and the strings it views
        // belong to info, which outlives the frames.
        w = segmentedSize(std::vector<std::string_view>(info.choices.begin(), info.choices.end())).x / 4.0f;
    };
    rig.frame();
    EXPECT_EQ(rig.colourOf(2, "Square"), 0xFF8DC63Fu);
    // The selected fill is centred on segment 2, two and a half segment widths from the left edge.
    EXPECT_NEAR(meanX(verticesOf(rig.h.lastList(), 0x3E5827)), 100 + 2.5f * w, 1.0f);
    rig.click({100 + 0.5f * w, 112});
    // A click writes once, between begin and end. The first segment stores the minimum plus 0, so
    // the value becomes 0.
    EXPECT_EQ(p.calls, (Calls{"begin", "set Sine", "end"}));
    EXPECT_EQ(p.value(), 0.0f);
}

TEST(UiSegmented, DesignSizeGrowsWithIconsAlongTheLayout) {
    WidgetRig rig;
    // The painter fills all of the rectangle it is given, so the size of the quad in the draw list
    // is the size the control handed out.
    const IconPainter dot = [](ImDrawList* l, const Rect& r, ImU32 c) { l->AddRectFilled(r.min(), r.max(), c); };
    const std::array<IconPainter, 3> icons = {dot, dot, dot};
    rig.h.frame([&](ImDrawList*) {
        SegmentedOptions v;
        v.vertical = true;
        const ImVec2 plain = segmentedSize(kModes, v);
        v.icons = icons;
        const ImVec2 withIcons = segmentedSize(kModes, v);
        // Stacked segments are 24 high each, and an icon adds another 24 to each height without
        // widening the column.
        EXPECT_FLOAT_EQ(plain.y, 3 * 24.0f);
        EXPECT_FLOAT_EQ(withIcons.y, 3 * 48.0f);
        EXPECT_FLOAT_EQ(withIcons.x, plain.x);
        SegmentedOptions hz;
        hz.icons = icons;
        hz.compact = true;
        SegmentedOptions hzPlain;
        hzPlain.compact = true;
        // Side by side, the same 24 per icon goes into the width, and the compact height of 18
        // stays.
        EXPECT_FLOAT_EQ(segmentedSize(kModes, hz).x, segmentedSize(kModes, hzPlain).x + 3 * 24.0f);
        EXPECT_FLOAT_EQ(segmentedSize(kModes, hz).y, 18.0f);
    });
    // Icons are painted 20 px square in the text colour with full alpha.
    int selected = 0;
    SegmentedOptions options;
    options.icons = icons;
    rig.body = [&] { segmented("i", {100, 100, 600, 24}, kModes, selected, options); };
    rig.frame();
    const auto quads = test::UiHarness::quads(rig.h.lastList());
    int iconQuads = 0;
    for (const auto& q : quads)
        if (std::fabs(q.width() - 20.0f) < 0.01f && std::fabs(q.height() - 20.0f) < 0.01f) ++iconQuads;
    EXPECT_EQ(iconQuads, 3);
}

TEST(UiTabStrip, ClickSelectsAndTheUnderlineFollows) {
    WidgetRig rig;
    const std::array<std::string_view, 3> tabs = {"Voice", "Filter", "Effects"};
    int selected = 0;
    int changes = 0;
    float w = 0;
    rig.body = [&] {
        changes += tabStrip("tabs", {100, 100, 800, 32}, tabs, selected) ? 1 : 0;
        w = tabStripSize(tabs).x / 3.0f;
    };
    rig.frame();
    rig.click({100 + 0.5f * w, 116});
    EXPECT_EQ(changes, 0);
    rig.click({100 + 2.5f * w, 116});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(selected, 2);
    // Asking for full alpha leaves out the translucent flash highlight, which shares this rgb, and
    // the fringe.
    const auto bar = verticesOf(rig.h.lastList(), 0x8DC63F, 0xFF);
    ASSERT_FALSE(bar.empty());
    for (ImVec2 p : bar) {
        // The bar is inset by 5 % of a tab at either end and lies in the lowest 3 px of the 32 px
        // strip, give or take a pixel.
        EXPECT_GE(p.x, 100 + 2.05f * w - 1.0f);
        EXPECT_LE(p.x, 100 + 2.95f * w + 1.0f);
        EXPECT_GE(p.y, 100 + 32 - 3 - 1.0f);
    }
    EXPECT_EQ(rig.colourOf(2, "Effects"), 0xFFF0EED8u);
    EXPECT_EQ(rig.colourOf(2, "Voice"), 0xFF8A8870u);
}

TEST(UiTabStrip, FlashLightsUpAndFadesUnlessRepeated) {
    const std::array<std::string_view, 2> tabs = {"Keys", "Drums"};
    struct Case {
        bool everyFrame;
        float after;            // seconds after the first flash
        std::uint32_t alpha;    // of the highlight, 0 for none
    };
    // 0.12 x level x 255 + 0.5, level = (1 - t / 0.5)^2.
    const Case cases[] = {{false, 0.0f, 31}, {false, 0.25f, 8}, {false, 0.6f, 0}, {true, 0.6f, 31}};
    // At 0.25 s the level is 0.25, and 0.12 x 0.25 x 255 + 0.5 = 8.15 is cut to 8. The last case
    // asks for the flash again in the later frame, so it is back at full strength despite the 0.6
    // s.
    for (const Case& c : cases) {
        WidgetRig rig;
        int selected = 0;
        const std::int32_t one[] = {1};
        TabOptions options;
        options.flash = one;
        rig.body = [&] { tabStrip("tabs", {100, 100, 400, 32}, tabs, selected, options); };
        rig.frame();
        // The body reads options by reference, so from the next frame on no flash is requested and
        // the first one is left to fade.
        if (!c.everyFrame) options.flash = {};
        if (c.after > 0) rig.frame(c.after);
        const auto lit = verticesOf(rig.h.lastList(), 0x8DC63F);
        // The largest alpha is kept so that fringe vertices don't matter. Opaque vertices are
        // skipped because the underline has the same rgb.
        std::uint32_t alpha = 0;
        for (const ImDrawVert& v : rig.h.lastList().VtxBuffer)
            if ((test::argb(v.col) & 0xFFFFFFu) == 0x8DC63F && (test::argb(v.col) >> 24) != 0xFF)
                alpha = std::max(alpha, test::argb(v.col) >> 24);
        EXPECT_EQ(alpha, c.alpha) << c.everyFrame << " " << c.after;
    }
}

} // namespace
} // namespace lumo::ui::selectors_test

namespace lumo::ui::selectors_test {
namespace {

TEST(UiSegmented, ChoiceValuesOutsideTheListSelectNothing) {
    // The valid indices are 0 to 2. NaN compares false with everything, so a check for below 0 or
    // above 2 alone would let it through.
    for (const float value : {std::nanf(""), 99.0f, -5.0f, INFINITY}) {
        test::WidgetRig rig;
        ParamInfo info = test::rangeInfo(0, 2, 0);
        info.choices = {"A", "B", "C"};
        test::RecordingParam p(info, value);
        rig.body = [&] { segmentedParam("p", {100, 100, 300, 24}, p); };
        rig.frame();
        for (const ImDrawVert& v : rig.h.lastList().VtxBuffer)
            EXPECT_NE(test::argb(v.col) & 0xFFFFFFu, 0x3E5827u) << value; // no selected fill
        // Drawing an invalid value must not correct it: nothing is written without a click.
        EXPECT_TRUE(p.calls.empty());
    }
}

} // namespace
} // namespace lumo::ui::selectors_test
