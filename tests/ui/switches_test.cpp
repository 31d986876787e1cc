/*
 * Tests switches, toggle buttons and panels by drawing them, clicking them and comparing flags,
 * recorded parameter calls and the alphas of drawn vertices. Colours serve as probes: a square in
 * a known colour is drawn inside a panel, and its alpha afterwards tells how far the panel dimmed
 * it. Panels are used in pairs of begin and end, with the content drawn in between through the
 * panel's own draw list and content rectangle.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui/core/context.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/contrast.h"
#include "ui/theme/palette.h"
#include "ui/widgets/switches.h"
#include "param_recorder.h"
#include "ui_fixture.h"
#include "widget_rig.h"

namespace lumo::ui::switches_test {
namespace {

using test::RecordingParam;
using test::WidgetRig;
using Calls = std::vector<std::string>;

// Alpha of the vertices whose colour (without alpha) is rgb, in the harness list.
std::vector<std::uint32_t> alphasOf(const ImDrawList& list, std::uint32_t rgb) {
    // One entry is kept for each vertex, so a plain filled rectangle gives four. Entries with
    // alpha 0 stay in, and a caller that checks every alpha has to allow for anti-aliased fringe.
    std::vector<std::uint32_t> out;
    for (const ImDrawVert& v : list.VtxBuffer)
        if ((test::argb(v.col) & 0xFFFFFFu) == rgb) out.push_back(test::argb(v.col) >> 24);
    return out;
}

// Reads a switch's animation position from ImGui's state storage by building the same id as the
// widget, first the switch's id and then "position". It has to be called in the window and at the
// id level where the switch was drawn. The result is -1 if nothing is stored.
float storedPosition(const char* id) {
    ImGui::PushID(id);
    const ImGuiID key = ImGui::GetID("position");
    ImGui::PopID();
    return ImGui::GetStateStorage()->GetFloat(key, -1.0f);
}

TEST(UiSwitch, ParameterIsOnOnlyAboveTheMiddleAndAClickStoresTheOtherEnd) {
    struct Case {
        float min, max, value;
        const char* stored;
    };
    const Case cases[] = {
        {0, 1, 0.5f, "set 1.00"},  // exactly the middle is off
        {0, 1, 0.0f, "set 1.00"},
        {0, 1, 0.51f, "set 0.00"},
        {-1, 1, 0.2f, "set -1.00"},
    };
    // In the last case the middle of -1 to 1 is 0, so 0.2 counts as on and the click stores the
    // minimum, -1.
    for (const Case& c : cases) {
        WidgetRig rig;
        RecordingParam p(test::rangeInfo(c.min, c.max, c.min), c.value);
        bool clicked = false;
        rig.body = [&] { clicked |= paramSwitch("power", {100, 100, 24, 24}, p); };
        rig.click({112, 112});
        EXPECT_TRUE(clicked);
        EXPECT_EQ(p.calls, (Calls{"begin", c.stored, "end"})) << c.value;
    }
}

TEST(UiSwitch, FirstFrameShowsTheStateAndAClickAnimatesFromTheOldPosition) {
    WidgetRig rig;
    bool on = false;
    bool clicked = false;
    float atClick = -1.0f;
    rig.body = [&] {
        switchControl("sw", {100, 100, 40, 20}, on, nullptr, clicked);
        if (clicked) {
            // The control only reports the click, and the caller flips the flag. The position is
            // read in the same frame, before later frames carry it further.
            on = !on;
            atClick = storedPosition("sw");
        }
    };
    rig.frame();
    float first = -1.0f;
    // An id not seen before starts at its target instead of sliding there, so an interface that
    // has just opened doesn't animate all its switches.
    rig.h.frame([&](ImDrawList*) { first = switchPosition("other", true); });
    EXPECT_EQ(first, 1.0f);

    rig.click({120, 110}, 0, false);
    // The shown state flipped in the click frame: the position left 0 towards 1.
    EXPECT_GT(atClick, 0.0f);
    // Still below the middle, so the position is under way and did not jump to 1.
    EXPECT_LT(atClick, 0.5f);
    float later = 0.0f;
    for (int i = 0; i < 60; ++i) rig.frame();
    rig.h.frame([&](ImDrawList*) { later = switchPosition("sw", true); });
    EXPECT_GT(later, 0.99f);
}

TEST(UiSwitch, SquareIsCentredAndLitWhenOn) {
    WidgetRig rig;
    bool clicked = false;
    rig.body = [&] { switchControl("sw", {100, 100, 60, 20}, true, nullptr, clicked); };
    rig.frame();
    // The stroke is in the accent colour when on; the glow's rim is transparent accent.
    EXPECT_FALSE(alphasOf(rig.h.lastList(), 0x8DC63F).empty());
    // A press outside the centred 20 x 20 square (but inside the rectangle) does nothing.
    int clicks = 0;
    rig.body = [&] {
        switchControl("sw", {100, 100, 60, 20}, true, nullptr, clicked);
        clicks += clicked ? 1 : 0;
    };
    // The square's side is the height, 20, and it is centred in 60, so it spans x = 120 to 140. A
    // press at 104 misses it and one at 130 hits it.
    rig.click({104, 110});
    EXPECT_EQ(clicks, 0);
    rig.click({130, 110});
    EXPECT_EQ(clicks, 1);
}

TEST(UiToggleButton, FlipsItsFlagOrParameterAndIsDrawnSelected) {
    WidgetRig rig;
    bool value = false;
    int clicks = 0;
    // Unlike switchControl, the button flips value itself, so the body must not do it again.
    rig.body = [&] { clicks += toggleButton("t", {100, 100, 200, 24}, "Sync", value) ? 1 : 0; };
    rig.click({120, 112});
    EXPECT_TRUE(value);
    rig.click({120, 112});
    EXPECT_FALSE(value);
    EXPECT_EQ(clicks, 2);

    // The middle of 0 to 4 is 2, so 3 counts as on and the click stores the minimum.
    RecordingParam p(test::rangeInfo(0, 4, 0), 3.0f);
    rig.body = [&] { paramToggleButton("pt", {100, 200, 200, 24}, "Hold", p); };
    rig.click({120, 212});
    EXPECT_EQ(p.calls, (Calls{"begin", "set 0.00", "end"}));
}

TEST(UiToggleButton, DisabledNeitherFlipsNorReportsAndIsHalfAlpha) {
    WidgetRig rig;
    bool value = false;
    bool clicked = false;
    ButtonOptions options;
    options.disabled = true;
    rig.body = [&] { clicked |= toggleButton("t", {100, 100, 200, 24}, "Sync", value, options); };
    rig.click({120, 112});
    EXPECT_FALSE(value);
    EXPECT_FALSE(clicked);
    const auto fill = alphasOf(rig.h.lastList(), 0x25331A);
    // Without this stop an empty list would let the loop below pass without checking a single
    // vertex.
    ASSERT_FALSE(fill.empty());
    for (std::uint32_t a : fill) EXPECT_TRUE(a == 0x80u || a == 0u) << a; // 0: anti-aliased fringe
    EXPECT_EQ(rig.colourOf(2, "Sync") >> 24, 0x80u);
}

TEST(UiPanel, ContentRectangleWithAndWithoutTitle) {
    struct Case {
        float scale;
        const char* title;
        Rect content;
    };
    const Rect frame{100, 50, 300, 200};
    // The frame is given in final pixels, and only the insets grow with the scale. At scale 1 the
    // padding is 10, so the content ends at y = 250 - 10 = 240. With a title it starts at 50 + 2 +
    // 24 + 4 = 80, which leaves 160. At scale 2 it runs from 110 to 230, which leaves 120.
    const Case cases[] = {
        {1.0f, "", {110, 60, 280, 180}},
        {1.0f, "Filter", {110, 50 + 2 + 24 + 4, 280, 180 - 20}},
        {2.0f, "", {120, 70, 260, 160}},
        {2.0f, "Filter", {120, 50 + 4 + 48 + 8, 260, 230 - 110}},
    };
    for (const Case& c : cases) {
        WidgetRig rig({1200, 860}, c.scale);
        Rect content;
        Rect title;
        rig.body = [&] {
            Panel panel = beginPanel(frame, c.title, 1);
            content = panel.content;
            // The title rectangle is worked out from the frame alone, so it can be asked for
            // without a title or a panel.
            title = panelTitleRect(frame);
            endPanel(panel);
        };
        rig.frame();
        EXPECT_FLOAT_EQ(content.x, c.content.x) << c.scale << c.title;
        EXPECT_FLOAT_EQ(content.y, c.content.y) << c.scale << c.title;
        EXPECT_FLOAT_EQ(content.width, c.content.width) << c.scale << c.title;
        EXPECT_FLOAT_EQ(content.height, c.content.height) << c.scale << c.title;
        EXPECT_FLOAT_EQ(title.y, frame.y + 2 * c.scale);
        EXPECT_FLOAT_EQ(title.height, 24 * c.scale);
    }
    // A frame smaller than its padding keeps sizes at zero.
    WidgetRig rig;
    // Starts with ones so that the zeros must come from the panel.
    Rect content{1, 1, 1, 1};
    rig.body = [&] {
        // The padding takes 20 of the 12 px width, which would leave -8. Below the title, the
        // content would start at 40 and end at 30. Both sizes stop at 0 instead of going negative.
        Panel panel = beginPanel({10, 10, 12, 30}, "Tiny", 0);
        content = panel.content;
        endPanel(panel);
    };
    rig.frame();
    EXPECT_EQ(content.width, 0.0f);
    EXPECT_EQ(content.height, 0.0f);
}

TEST(UiPanel, SwitchPanelDimsItsContentsWhileOffButNotItsFrame) {
    WidgetRig rig;
    RecordingParam enable(test::rangeInfo(0, 1, 0), 0.0f);
    const Rect frame{100, 100, 300, 200};
    rig.body = [&] {
        Panel panel = beginSwitchPanel(frame, "Chorus", enable, 0);
        // A colour that nothing else in the panel uses, with square corners, so exactly four
        // vertices are found.
        rectFilled(panel.drawList, {panel.content.x, panel.content.y, 20, 20}, 0xFF123456, 0);
        endPanel(panel);
    };
    rig.frame();
    EXPECT_EQ(alphasOf(rig.h.lastList(), 0x123456), (std::vector<std::uint32_t>(4, 102))); // trunc(255 x 0.4)
    // The border (opaque) and the title rule (0x59) are not dimmed.
    for (std::uint32_t a : alphasOf(rig.h.lastList(), 0x2A3520)) EXPECT_TRUE(a == 0xFFu || a == 0x59u) << a;

    // The switch sits at the right end of the title row: (380..398, 105..123).
    // In the click frame the value is already on, so nothing is dimmed.
    rig.move({389, 114});
    // Press and release each get a frame of their own, so the list read below is from the release
    // frame, in which the click has been handled.
    rig.h.mouseDown();
    rig.frame();
    rig.h.mouseUp();
    rig.frame();
    EXPECT_EQ(enable.calls, (Calls{"begin", "set 1.00", "end"}));
    // The switch is handled before the contents are drawn, so they are at full strength in the
    // very frame that turns the panel on.
    EXPECT_EQ(alphasOf(rig.h.lastList(), 0x123456), (std::vector<std::uint32_t>(4, 0xFF)));
}

// Text in a switched-off panel fades only as far as it still reads at 3:1
// against the panel; the shapes beside it fade to 40 %.
TEST(UiPanel, SwitchedOffTextStaysReadable) {
    WidgetRig rig;
    RecordingParam enable(test::rangeInfo(0, 1, 0), 0.0f);
    const std::uint32_t inks[] = {palette(Col::Text), palette(Col::TextDim), palette(Col::Accent)};
    rig.body = [&] {
        Panel panel = beginSwitchPanel({100, 100, 400, 200}, "Arpeggiator", enable, 0);
        float y = panel.content.y;
        for (const std::uint32_t ink : inks) {
            drawLabel(panel.drawList, {panel.content.x, y, 300, 16}, "Pattern Rate Octaves", 1, ink, 0);
            y += 20.0f;
        }
        rectFilled(panel.drawList, {panel.content.x, y, 20, 20}, palette(Col::TextDim), 0);
        endPanel(panel);
    };
    rig.frame();
    rig.frame();
    const auto glyphs = WidgetRig::glyphs(rig.h.ui(), 1);
    ASSERT_FALSE(glyphs.empty());
    for (const std::uint32_t ink : inks) {
        int seen = 0;
        for (const auto& g : glyphs) {
            const std::uint32_t drawn = test::argb(g.quad.colour);
            // Fading changes the alpha, so a glyph is matched to its ink by rgb alone.
            if ((drawn & 0xFFFFFFu) != (ink & 0xFFFFFFu)) continue;
            ++seen;
            // Contrast is defined between opaque colours, so the faded ink is first blended over
            // the panel's ground and then compared with that same ground.
            EXPECT_GE(contrastRatio(blendOver(drawn, offTextGround()), offTextGround()), 3.0f) << g.ch;
            EXPECT_LT(drawn >> 24, 0xFFu) << g.ch; // off still shows
        }
        // The label has 18 letters without its spaces. This makes sure that the checks above
        // really ran for each ink.
        EXPECT_GT(seen, 10) << std::hex << ink;
    }
    // The square, in the same colour as the dim text, fades to 40 %.
    int square = 0;
    // The shift binds tighter than the or, so 102, which is 255 x 0.4, goes into the alpha byte
    // above the rgb. Alpha tells the square from text in the same colour, which fades less.
    for (const ImDrawVert& v : rig.h.lastList().VtxBuffer)
        if (test::argb(v.col) == ((palette(Col::TextDim) & 0xFFFFFFu) | 102u << 24)) ++square;
    EXPECT_EQ(square, 4);
}

TEST(UiPanel, NestedDimmedPanelsDimTwice) {
    WidgetRig rig;
    RecordingParam outer(test::rangeInfo(0, 1, 0), 0.0f), inner(test::rangeInfo(0, 1, 0), 0.0f);
    rig.body = [&] {
        Panel a = beginSwitchPanel({100, 100, 400, 300}, "Outer", outer, 1);
        Panel b = beginSwitchPanel({120, 150, 300, 200}, "Inner", inner, 1);
        rectFilled(b.drawList, {b.content.x, b.content.y, 10, 10}, 0xFF654321, 0);
        // Panels are ended in the reverse order of their beginning. Each factor works on a value
        // already cut to a whole number: 255 becomes 102, and 40.8 becomes 40, where rounding
        // would give 41.
        endPanel(b);
        endPanel(a);
    };
    rig.frame();
    EXPECT_EQ(alphasOf(rig.h.lastList(), 0x654321), (std::vector<std::uint32_t>(4, 40))); // trunc(102 x 0.4)
}

TEST(UiPanel, RaisedFrameHasItsGradientAndTitleRule) {
    WidgetRig rig;
    rig.body = [&] {
        Panel p = beginPanel({100, 100, 300, 200}, "Delay", 0);
        endPanel(p);
    };
    rig.frame();
    // The panel turns the title into capitals itself; the caller passes it as Delay.
    EXPECT_EQ(rig.text(3), "DELAY");
    EXPECT_FALSE(alphasOf(rig.h.lastList(), 0x1C2A14).empty()); // gradient top stop
    EXPECT_EQ(alphasOf(rig.h.lastList(), 0x2A3520).size() > 0, true);
}

} // namespace
} // namespace lumo::ui::switches_test
