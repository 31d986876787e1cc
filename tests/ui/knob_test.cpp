#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/widgets/knob.h"
#include "param_recorder.h"
#include "ui_fixture.h"

namespace lumo::ui::knob_test {
namespace {

using test::RecordingParam;
using test::UiHarness;
using Calls = std::vector<std::string>;

// A 64 x 98 knob area at (100, 100): label row 100..116, dial 116..180 (centre
// (132, 148), radius 32), value row 180..198.
struct KnobRig {
    UiHarness h;
    KnobOptions options;
    KnobResult last;

    KnobRig() { options.size = 64.0f; }

    KnobResult frame(Param& p, float dt = 1.0f / 60.0f) {
        h.frame([&](ImDrawList*) { last = knob("k", {100, 100, 64, 98}, p, options); }, dt);
        return last;
    }
    // Press at a point, move by dy in steps, release; returns the results of every frame.
    std::vector<KnobResult> drag(Param& p, ImVec2 at, std::vector<float> moves) {
        std::vector<KnobResult> out;
        h.mouseMove(at);
        frame(p);
        h.mouseDown();
        out.push_back(frame(p));
        ImVec2 m = at;
        for (float dy : moves) {
            m.y += dy;
            h.mouseMove(m);
            out.push_back(frame(p));
        }
        h.mouseUp();
        out.push_back(frame(p));
        h.mouseMove({600, 600});
        frame(p);
        h.idle(1.0f); // the next press is not a double click
        return out;
    }
};

TEST(UiKnob, LaysOutLabelDialAndValueRows) {
    KnobRig rig;
    RecordingParam p(test::rangeInfo(0, 1, 0), 0.5f);
    const KnobResult r = rig.frame(p);
    EXPECT_EQ(r.dial.x, 100.0f);
    EXPECT_EQ(r.dial.y, 116.0f);
    EXPECT_EQ(r.dial.width, 64.0f);
    EXPECT_EQ(r.centre.x, 132.0f);
    EXPECT_EQ(r.centre.y, 148.0f);
    // A half-size area fits the whole knob at half scale, centred.
    KnobResult half;
    rig.h.frame([&](ImDrawList*) { half = knob("k2", {100, 100, 64, 49}, p, rig.options); });
    EXPECT_EQ(half.dial.width, 32.0f);
    EXPECT_EQ(half.centre.x, 132.0f);
}

TEST(UiKnob, DragsMoveTheValueByTwoHundredPixelsForTheFullRange) {
    struct Case {
        bool fine;
        float move; // total upward movement in px
        float expected;
    };
    const Case cases[] = {{false, 100, 0.5f}, {false, 200, 1.0f}, {false, 400, 1.0f}, {true, 200, 0.1f},
                          {true, 2000, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        KnobRig rig;
        RecordingParam p(test::rangeInfo(0, 1, 0), 0.0f);
        if (c.fine) rig.h.key(ImGuiMod_Shift, true);
        std::vector<float> moves(10, -c.move / 10.0f);
        const std::vector<KnobResult> r = rig.drag(p, {132, 148}, moves);
        EXPECT_NEAR(p.value(), c.expected, 1e-4f);
        EXPECT_EQ(p.calls.front(), "begin");
        EXPECT_EQ(p.calls.back(), "end");
        EXPECT_TRUE(r[1].changed);
        EXPECT_TRUE(r[1].held);
    }
}

TEST(UiKnob, SteppedValuesMoveByWholeStepsAsTheDragAccumulates) {
    KnobRig rig;
    RecordingParam p(test::rangeInfo(0, 4, 0, true), 0.0f);
    // 20 px = 0.1 of the range, below half a step: nothing; 60 px more crosses 1.5 steps.
    rig.drag(p, {132, 148}, {-20});
    EXPECT_EQ(p.value(), 0.0f);
    EXPECT_EQ(p.calls, (Calls{"begin", "end"}));
    p.calls.clear();
    rig.drag(p, {132, 148}, {-20, -20, -20});
    EXPECT_EQ(p.value(), 1.0f);
    EXPECT_EQ(p.calls, (Calls{"begin", "set 1", "end"}));
}

TEST(UiKnob, ModifierClickResetsAndModifierDragDoesNothing) {
    for (const ImGuiKey key : {ImGuiMod_Ctrl, ImGuiMod_Alt}) {
        KnobRig rig;
        RecordingParam p(test::rangeInfo(0, 1, 0.25f), 0.8f);
        rig.h.key(key, true);
        rig.drag(p, {132, 148}, {-50});
        EXPECT_EQ(p.value(), 0.8f);
        EXPECT_TRUE(p.calls.empty());
        rig.drag(p, {132, 148}, {});
        EXPECT_EQ(p.value(), 0.25f);
        EXPECT_EQ(p.calls, (Calls{"begin", "set 0.25", "end"}));
    }
}

TEST(UiKnob, RingDragsReportDeltasAndLeaveTheValue) {
    KnobRig rig;
    rig.options.modRing = true;
    RecordingParam p(test::rangeInfo(0, 1, 0), 0.5f);
    // The cap radius is 0.74 x 32 = 23.7; press 28 px right of the centre.
    rig.h.mouseMove({160, 148});
    EXPECT_TRUE(rig.frame(p).ringHovered);
    const std::vector<KnobResult> r = rig.drag(p, {160, 148}, {-10, -10});
    EXPECT_NEAR(r[1].ringDelta, 0.05f, 1e-6f);
    EXPECT_NEAR(r[2].ringDelta, 0.05f, 1e-6f);
    EXPECT_FALSE(r.back().ringClicked);
    EXPECT_EQ(p.value(), 0.5f);
    EXPECT_TRUE(p.calls.empty());
    const std::vector<KnobResult> click = rig.drag(p, {160, 148}, {});
    EXPECT_TRUE(click.back().ringClicked);
    // The centre is a value drag as usual.
    rig.drag(p, {132, 148}, {-20});
    EXPECT_NEAR(p.value(), 0.6f, 1e-5f);
}

TEST(UiKnob, DoubleClickResetsOrOpensTheNumberEntry) {
    for (const DoubleClickAction action : {DoubleClickAction::NumberEntry, DoubleClickAction::ResetToDefault}) {
        SCOPED_TRACE(static_cast<int>(action));
        KnobRig rig;
        rig.options.doubleClickAction = action;
        RecordingParam p(test::rangeInfo(0, 1, 0.25f), 0.8f);
        rig.h.mouseMove({132, 148});
        rig.frame(p);
        rig.h.mouseDown();
        rig.frame(p);
        rig.h.mouseUp();
        rig.frame(p);
        EXPECT_EQ(p.value(), 0.8f); // the first click changes nothing
        rig.h.mouseDown();
        const KnobResult second = rig.frame(p);
        rig.h.mouseMove({132, 120}); // moving while the second press is held drags nothing
        rig.frame(p);
        rig.h.mouseUp();
        rig.frame(p);
        if (action == DoubleClickAction::ResetToDefault) {
            EXPECT_TRUE(second.changed);
            EXPECT_EQ(p.value(), 0.25f);
            EXPECT_EQ(rig.h.ui().numberEntryId, 0u);
        } else {
            EXPECT_EQ(p.value(), 0.8f);
            ImGuiID id = 0;
            rig.h.frame([&](ImDrawList*) { id = ImGui::GetID("k"); });
            EXPECT_EQ(rig.h.ui().numberEntryId, id);
            // Centred on the value row, 8 px above its top.
            EXPECT_EQ(rig.h.ui().numberEntryPos.x, 132.0f);
            EXPECT_EQ(rig.h.ui().numberEntryPos.y, 172.0f);
        }
    }
}

// Vertex colours (0xAARRGGBB) drawn by one knob frame.
std::vector<std::uint32_t> colours(UiHarness& h) {
    std::vector<std::uint32_t> out;
    for (const ImDrawVert& v : h.lastList().VtxBuffer) out.push_back(test::argb(v.col));
    return out;
}

int countColour(const std::vector<std::uint32_t>& c, std::uint32_t colour) {
    int n = 0;
    for (std::uint32_t x : c) n += x == colour;
    return n;
}

TEST(UiKnob, DrawsAtRestHoveredDraggedAndDisabled) {
    KnobRig rig;
    rig.options.hoverGlow = true;
    RecordingParam p(test::rangeInfo(0, 1, 0), 0.5f);
    rig.h.mouseMove({600, 600});
    rig.frame(p);
    const std::vector<std::uint32_t> rest = colours(rig.h);
    EXPECT_GT(countColour(rest, 0xFF8DC63F), 0);      // the value arc and pointer
    EXPECT_EQ(countColour(rest, 0x598DC63F), 0);      // no glow ring at rest

    rig.h.mouseMove({132, 148});
    rig.frame(p);
    const std::vector<std::uint32_t> hovered = colours(rig.h);
    EXPECT_GT(countColour(hovered, 0x368DC63F), 0); // glow 0.6: alpha 0.21 x 255 = 54

    rig.h.mouseDown();
    rig.frame(p);
    rig.h.mouseMove({132, 140});
    rig.frame(p);
    const std::vector<std::uint32_t> dragged = colours(rig.h);
    // The value text turns to the accent while dragged: more accent vertices than hovered.
    EXPECT_GT(countColour(dragged, 0xFF8DC63F), countColour(hovered, 0xFF8DC63F));
    rig.h.mouseUp();
    rig.frame(p);

    rig.options.disabled = true;
    rig.h.mouseMove({600, 600});
    rig.frame(p);
    const std::vector<std::uint32_t> disabled = colours(rig.h);
    EXPECT_EQ(countColour(disabled, 0xFF8DC63F), 0);
    EXPECT_GT(countColour(disabled, 0x808DC63F), 0); // half alpha
    // Disabled: drags do nothing.
    p.calls.clear();
    rig.drag(p, {132, 148}, {-50});
    EXPECT_TRUE(p.calls.empty());
}

// Vertices of one colour that a dial draws.
int dialVertices(UiHarness& h, int steps, float position, std::uint32_t colour) {
    int n = 0;
    {
        ContextGuard guard(h.ui());
        ImGui::GetStyle().AntiAliasedLines = false;
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    }
    h.frame([&](ImDrawList* list) {
        const int before = list->VtxBuffer.Size;
        drawKnob(list, {300, 300}, 40, position, false, {}, 0, steps);
        for (int i = before; i < list->VtxBuffer.Size; ++i) n += test::argb(list->VtxBuffer[i].col) == colour;
    });
    return n;
}

TEST(UiKnob, StepDotsTicksAndPlainArcs) {
    UiHarness h;
    const std::uint32_t unlit = 0x33C8D8A8;
    // 25 steps: the track arc plus 25 tick lines of four vertices each.
    EXPECT_EQ(dialVertices(h, 25, 0.5f, unlit) - dialVertices(h, 0, 0.5f, unlit), 100);
    // 5 steps all lit: dots only, no track arc.
    EXPECT_GT(dialVertices(h, 0, 1.0f, unlit), 0);
    EXPECT_EQ(dialVertices(h, 5, 1.0f, unlit), 0);
    // The knob picks dots for a choice parameter of 5 and nothing for a continuous one.
    ParamInfo choices = test::rangeInfo(0, 4, 0);
    choices.choices = {"a", "b", "c", "d", "e"};
    RecordingParam p(choices, 4.0f);
    int unlitVertices = -1;
    h.frame([&](ImDrawList* list) {
        knob("k", {100, 100, 64, 98}, p, {});
        unlitVertices = 0;
        for (const ImDrawVert& v : list->VtxBuffer) unlitVertices += test::argb(v.col) == unlit;
    });
    EXPECT_EQ(unlitVertices, 0);
}

TEST(UiKnob, StepDotColoursLightBetweenOriginAndValue) {
    UiHarness h;
    std::vector<std::uint32_t> dotColours;
    h.frame([&](ImDrawList* list) {
        // Five dots, origin 0.5 (bipolar), value 1: dots 2, 3, 4 lit, 1 and 0 unlit.
        for (int i = 0; i < 5; ++i) {
            const int before = list->VtxBuffer.Size;
            drawStepDots(list, {100, 100}, 40, 3, 5, 0.5f, 1.0f);
            dotColours.push_back(test::argb(list->VtxBuffer[before + i * (list->VtxBuffer.Size - before) / 5].col));
            list->VtxBuffer.resize(before);
        }
    });
    EXPECT_EQ(dotColours[0], 0x33C8D8A8u);
    EXPECT_EQ(dotColours[1], 0x33C8D8A8u);
    EXPECT_EQ(dotColours[2], 0xFF8DC63Fu);
    EXPECT_EQ(dotColours[4], 0xFF8DC63Fu);
}

TEST(UiKnob, AnglesAndArcs) {
    const float pi = 3.14159265f;
    EXPECT_NEAR(knobAngle(0), 135 * pi / 180, 1e-5f);
    EXPECT_NEAR(knobAngle(0.5f), 270 * pi / 180, 1e-5f);
    EXPECT_NEAR(knobAngle(1), 405 * pi / 180, 1e-5f);
    EXPECT_EQ(knobAngle(-3), knobAngle(0));
    EXPECT_EQ(knobAngle(7), knobAngle(1));
    EXPECT_EQ(knobAngle(std::numeric_limits<float>::quiet_NaN()), knobAngle(0));
    UiHarness h;
    int drawn = -1;
    h.frame([&](ImDrawList* list) {
        const int before = list->VtxBuffer.Size;
        drawArc(list, {100, 100}, 20, 1.0f, 1.00005f, 0xFFFFFFFF, 2);
        drawArc(list, {100, 100}, 20, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0xFFFFFFFF, 2);
        drawn = list->VtxBuffer.Size - before;
    });
    EXPECT_EQ(drawn, 0);
}

TEST(UiKnob, NonFiniteSizesAndZeroAreasStayQuiet) {
    UiHarness h;
    RecordingParam p(test::rangeInfo(0, 1, 0), 0.5f);
    KnobOptions o;
    for (float size : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -5.0f}) {
        o.size = size;
        KnobResult r;
        h.frame([&](ImDrawList*) { r = knob("k", {100, 100, 64, 98}, p, o); });
        EXPECT_TRUE(std::isfinite(r.centre.x));
    }
    o.size = 48;
    KnobResult r;
    h.frame([&](ImDrawList*) { r = knob("k", {100, 100, 0, 0}, p, o); });
    EXPECT_LT(r.dial.width, 0.1f); // fitted at the smallest scale
    EXPECT_EQ(h.ui().scaleStack.size(), 0u);
}

} // namespace
} // namespace lumo::ui::knob_test

namespace lumo::ui::knob_test {
namespace {

// A knob's tooltip opens under the whole knob, value included, so it covers
// neither its own value nor the knob beside it; near the display's bottom it
// opens above the knob instead.
TEST(UiKnob, TooltipOpensClearOfTheKnobAndItsNeighbour) {
    const struct {
        float y;
        bool above;
    } cases[] = {{100.0f, false}, {740.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        UiHarness h;
        RecordingParam a(test::rangeInfo(0, 1, 0.5f), 0.5f), b(test::rangeInfo(0, 1, 0.5f), 0.5f);
        KnobOptions options;
        options.size = 64.0f;
        options.tooltip = "Gap before the reverb starts, and a second line of help to make it wide.";
        const Rect first{100, c.y, 64, 98}, beside{170, c.y, 64, 98};
        Rect tip;
        bool shown = false;
        const auto frame = [&] {
            h.frame([&](ImDrawList*) {
                knob("a", first, a, options);
                knob("b", beside, b, options);
                ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
                shown = w != nullptr && w->Active;
                if (shown) tip = {w->Pos.x, w->Pos.y, w->Size.x, w->Size.y};
            }, 0.1f);
        };
        h.mouseMove(ImVec2(132, c.y + 48)); // the first dial's centre
        for (int i = 0; i < 10; ++i) frame();
        ASSERT_TRUE(shown);
        EXPECT_FLOAT_EQ(tip.x, first.x);
        if (c.above) {
            EXPECT_LE(tip.y + tip.height, first.y);
        } else {
            EXPECT_GE(tip.y, first.y + first.height);
        }
        const bool overlapsBeside = tip.x < beside.x + beside.width && beside.x < tip.x + tip.width &&
                                    tip.y < beside.y + beside.height && beside.y < tip.y + tip.height;
        EXPECT_FALSE(overlapsBeside);
    }
}

} // namespace
} // namespace lumo::ui::knob_test

namespace lumo::ui::knob_test {
namespace {

// A knob fitted into a small area (0.6 of its design) opens its tooltip in
// text of the UI's size all the same.
TEST(UiKnob, TooltipTextKeepsTheUiSizeInAFittedKnob) {
    UiHarness h;
    RecordingParam a(test::rangeInfo(0, 1, 0.5f), 0.5f);
    KnobOptions options;
    options.tooltip = "Gap before the reverb starts.";
    const Rect area{100, 100, 64 * 0.6f, 98 * 0.6f};
    std::string tipText;
    const auto frame = [&] {
        h.frame([&](ImDrawList*) {
            knob("a", area, a, options);
            ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
            tipText.clear();
            if (w != nullptr && w->Active) {
                const TextStyle style = textStyle(2);
                tipText = UiHarness::text(UiHarness::glyphs(*w->DrawList, h.ui().fonts[style.fontIndex], style.size));
            }
        }, 0.1f);
    };
    h.mouseMove(ImVec2(100 + 32 * 0.6f, 100 + 48 * 0.6f)); // the dial's centre
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(tipText, "Gapbeforethereverbstarts.");
}

} // namespace
} // namespace lumo::ui::knob_test
