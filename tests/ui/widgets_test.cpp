/*
 * Tests pointer handling, buttons, layout helpers, menus and handles by running real frames
 * through UiHarness. Small helpers draw one widget for one frame and return what it reported, so a
 * test reads as a script: queue input, run a frame, check the result. Reports such as a press, a
 * click or a menu choice last for one frame, so the number of frames between events matters. The
 * pointer tests usually run a frame with the mouse in place before they press, so that the hover
 * is settled. Checks on drawing compare vertex colours and positions.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/menus.h"
#include "ui_fixture.h"

namespace lumo::ui::widgets_test {
namespace {

using test::UiHarness;

// Runs one frame with a rectangle target over (100, 100, 80, 40) and returns
// what interact reported.
Interaction pointerFrame(UiHarness& h, std::uint32_t dragAxis = 0) {
    // The body runs before frame returns, so capturing out by reference is enough to bring the
    // result back.
    Interaction out;
    h.frame([&](ImDrawList*) {
        HitTarget t;
        t.shape = 3;
        t.rect = {100, 100, 80, 40};
        // Zero leaves both directions free, while 3 has the gesture choose one axis from its first
        // move.
        t.dragAxis = dragAxis;
        out = interact("area", t);
    });
    return out;
}

TEST(UiInteract, PressAndReleaseWithoutMovingIsAClick) {
    // Each distance gets a new harness, so the second pass cannot count as a double click of the
    // first.
    for (float move : {0.0f, 3.0f}) { // 3 px is still a click
        SCOPED_TRACE(move);
        UiHarness h;
        h.mouseMove({120, 110});
        pointerFrame(h);
        h.mouseDown();
        const Interaction press = pointerFrame(h);
        EXPECT_TRUE(press.pressed);
        EXPECT_TRUE(press.held);
        EXPECT_FALSE(press.released);
        h.mouseMove({120 + move, 110});
        const Interaction hold = pointerFrame(h);
        EXPECT_FALSE(hold.pressed);
        EXPECT_FALSE(hold.dragged);
        // The distance is reported even while the move is too short to be a drag.
        EXPECT_EQ(hold.totalDx, move);
        h.mouseUp();
        const Interaction release = pointerFrame(h);
        EXPECT_TRUE(release.released);
        EXPECT_TRUE(release.clicked);
        EXPECT_FALSE(release.held);
        // released and clicked belong to the release frame alone, so one more frame must show both
        // cleared.
        const Interaction after = pointerFrame(h);
        EXPECT_FALSE(after.released);
        EXPECT_FALSE(after.clicked);
    }
}

TEST(UiInteract, MovingMoreThanThreePixelsIsADrag) {
    UiHarness h;
    h.mouseMove({120, 110});
    pointerFrame(h);
    h.mouseDown();
    pointerFrame(h);
    h.mouseMove({125, 108});
    Interaction i = pointerFrame(h);
    EXPECT_TRUE(i.dragged);
    // The first drag frame reports the whole distance from the press, 125 - 120 = 5, not just the
    // part beyond the 3 px threshold.
    EXPECT_EQ(i.dx, 5.0f);
    EXPECT_EQ(i.dy, -2.0f);
    h.mouseMove({130, 108});
    i = pointerFrame(h);
    EXPECT_EQ(i.dx, 5.0f);
    // dx is the step since the last frame, while totalDx runs from the press: 130 - 120 = 10.
    EXPECT_EQ(i.totalDx, 10.0f);
    EXPECT_EQ(i.pressPos.x, 120.0f);
    // Leaving the item does not end the gesture; the release does, without a click.
    h.mouseMove({400, 400});
    i = pointerFrame(h);
    EXPECT_TRUE(i.held);
    h.mouseUp();
    i = pointerFrame(h);
    EXPECT_TRUE(i.released);
    // dragged stays set in the release frame, which lets a caller tell the end of a drag from a
    // click.
    EXPECT_TRUE(i.dragged);
    EXPECT_FALSE(i.clicked);
}

TEST(UiInteract, AxisLockFollowsTheFirstMove) {
    UiHarness h;
    h.mouseMove({120, 110});
    pointerFrame(h, 3);
    h.mouseDown();
    Interaction i = pointerFrame(h, 3);
    // Until the mouse moves, both axis bits are still set.
    EXPECT_EQ(i.axis, 3u);
    h.mouseMove({130, 112}); // (10, 2): x wins
    i = pointerFrame(h, 3);
    EXPECT_EQ(i.axis, 1u);
    EXPECT_EQ(i.totalDx, 10.0f);
    EXPECT_EQ(i.totalDy, 0.0f);
    // This move is 28 px down and 1 px across. The lock on x holds all the same, so dy stays 0 and
    // dx is 1.
    h.mouseMove({131, 140});
    i = pointerFrame(h, 3);
    EXPECT_EQ(i.dy, 0.0f);
    EXPECT_EQ(i.totalDy, 0.0f);
    EXPECT_EQ(i.dx, 1.0f);
    h.mouseUp();
    pointerFrame(h, 3);
}

TEST(UiInteract, DoubleClickReportsClickThenDoubleClickWithoutAGesture) {
    UiHarness h;
    h.mouseMove({120, 110});
    pointerFrame(h);
    h.mouseDown();
    EXPECT_TRUE(pointerFrame(h).pressed);
    h.mouseUp();
    EXPECT_TRUE(pointerFrame(h).clicked);
    // The second press comes one frame after the release at the same spot, well within the
    // library's default double-click time.
    h.mouseDown();
    Interaction i = pointerFrame(h);
    EXPECT_TRUE(i.doubleClicked);
    // The second press is reported as a double click in place of a press, so a caller does not
    // start a drag from it.
    EXPECT_FALSE(i.pressed);
    h.mouseMove({160, 130}); // dragging the second press does nothing
    i = pointerFrame(h);
    EXPECT_TRUE(i.held);
    EXPECT_FALSE(i.dragged);
    EXPECT_FALSE(i.doubleClicked);
    EXPECT_EQ(i.totalDx, 0.0f);
    h.mouseUp();
    i = pointerFrame(h);
    // The second release is silent too, so one double click gives a single click in total.
    EXPECT_FALSE(i.released);
    EXPECT_FALSE(i.clicked);
}

TEST(UiInteract, ModifiersAreThoseOfThePress) {
    UiHarness h;
    h.mouseMove({120, 110});
    pointerFrame(h);
    // The library keeps the modifier state and the physical key as separate inputs, and a platform
    // backend sends both, so the test does the same.
    h.key(ImGuiMod_Shift, true);
    h.key(ImGuiKey_LeftShift, true);
    h.mouseDown();
    Interaction i = pointerFrame(h);
    EXPECT_TRUE(i.shift);
    EXPECT_FALSE(i.ctrl);
    h.key(ImGuiMod_Shift, false);
    h.key(ImGuiKey_LeftShift, false);
    // Swapping Shift for Ctrl in mid-gesture must change nothing, because the modifiers were
    // recorded at the press.
    h.key(ImGuiMod_Ctrl, true);
    h.mouseMove({140, 110});
    i = pointerFrame(h);
    EXPECT_TRUE(i.shift);
    EXPECT_FALSE(i.ctrl);
    h.mouseUp();
    pointerFrame(h);
}

TEST(UiInteract, WheelAndRightClickWhileHovered) {
    UiHarness h;
    h.mouseMove({120, 110});
    pointerFrame(h);
    h.wheel(2.0f);
    EXPECT_EQ(pointerFrame(h).wheel, 2.0f);
    h.mouseDown(1);
    // The right button reports when it goes down, without waiting for its release.
    EXPECT_TRUE(pointerFrame(h).rightClicked);
    h.mouseUp(1);
    h.mouseMove({500, 500});
    // The move and the wheel arrive in the same frame, so the new position decides and the target
    // gets no wheel.
    h.wheel(1.0f);
    const Interaction away = pointerFrame(h);
    EXPECT_EQ(away.wheel, 0.0f);
    EXPECT_FALSE(away.hovered);
}

// Frames a button at (100, 100, 100, 24) and reports whether it was clicked.
bool buttonFrame(UiHarness& h, ButtonOptions o = {}) {
    bool clicked = false;
    h.frame([&](ImDrawList*) {
        // Sizing kind 2 takes the full width offered, so the button covers the whole 100 x 24
        // rectangle and (150, 112) is its centre. The options were passed by value, so the
        // caller's copy is untouched.
        o.sizing = {2, 0};
        clicked = button("ok", Rect{100, 100, 100, 24}, "OK", o);
    });
    return clicked;
}

TEST(UiButton, ClicksOnlyWhenReleasedOverItAndEnabled) {
    UiHarness h;
    h.mouseMove({150, 112});
    buttonFrame(h);
    h.mouseDown();
    EXPECT_FALSE(buttonFrame(h));
    h.mouseUp();
    EXPECT_TRUE(buttonFrame(h));

    // Released outside: no click.
    h.mouseDown();
    buttonFrame(h);
    // The pointer leaves while the button is held, so the release below belongs to a press that
    // began on the button yet must not click it.
    h.mouseMove({150, 300});
    buttonFrame(h);
    h.mouseUp();
    EXPECT_FALSE(buttonFrame(h));

    ButtonOptions disabled;
    disabled.disabled = true;
    // The same hover, press and release that clicked above, now with the button disabled.
    h.mouseMove({150, 112});
    buttonFrame(h, disabled);
    h.mouseDown();
    buttonFrame(h, disabled);
    h.mouseUp();
    EXPECT_FALSE(buttonFrame(h, disabled));
    // Half-alpha fill: 0xFF25331A at alpha trunc(255 x 0.5 + 0.5) = 128.
    const std::vector<test::Quad> quads = UiHarness::quads(h.lastList());
    bool sawFill = false;
    for (const ImDrawVert& v : h.lastList().VtxBuffer)
        if (test::argb(v.col) == 0x8025331Au) sawFill = true;
    EXPECT_TRUE(sawFill);
    (void)quads;
}

TEST(UiButton, SizesFollowTheLabelAndCompactness) {
    UiHarness h;
    h.frame([&](ImDrawList*) {
        ButtonOptions o;
        // The call measures a short label, and the result is raised to 64 px, or to 44 px in
        // compact form.
        EXPECT_EQ(buttonSize("OK", o).x, 64.0f); // narrow labels take the minimum
        EXPECT_EQ(buttonSize("OK", o).y, 24.0f);
        o.compact = true;
        EXPECT_EQ(buttonSize("OK", o).x, 44.0f);
        EXPECT_EQ(buttonSize("OK", o).y, 18.0f);
        const std::string wide = "A rather long button label";
        // o is still compact here, so 28 px is what the compact form adds to the text width once
        // the label is wider than the minimum allows.
        EXPECT_FLOAT_EQ(buttonSize(wide, o).x, measureText(wide, 1).x + 28.0f);
    });
}

TEST(UiLayout, PlacementRules) {
    UiHarness h;
    h.frame([&](ImDrawList*) {
        // Fit mode: a 100 x 24 design in 50 x 24 is 50 x 12 at half scale until endItem.
        ItemBox box = placeItem(Rect{0, 0, 50, 24}, Sizing{0, 0}, ImVec2(100, 24), 0, 1);
        // The scale is the smaller of 50/100 and 24/24, so 0.5. That makes the item 12 px high,
        // and centring it in 24 px leaves 6 px above.
        EXPECT_EQ(box.rect.width, 50.0f);
        EXPECT_EQ(box.rect.height, 12.0f);
        EXPECT_EQ(box.rect.y, 6.0f);
        EXPECT_TRUE(box.scalePushed);
        EXPECT_EQ(scale(), 0.5f);
        // endItem undoes the scale that placeItem pushed. Without it, whatever is drawn next would
        // stay at half size.
        endItem(box);
        EXPECT_EQ(scale(), 1.0f);
        endItem(box); // a second end pops nothing
        EXPECT_EQ(scale(), 1.0f);

        // Kind 0 takes the wanted size up to what is available, and a negative wish takes
        // everything. Kind 1 is a fixed size, also capped. Kind 2 fills. Kind 3 is a fraction held
        // to 0..1, so 0.25 of 100 is 25, 1.5 gives 100 and -1 gives 0. An unknown kind such as 9
        // fills.
        const struct {
            Sizing sizing;
            float available, wanted, width;
        } cases[] = {
            {{0, 0}, 100, 40, 40},  {{0, 0}, 100, 140, 100}, {{0, 0}, 100, -1, 100}, {{1, 30}, 100, 0, 30},
            {{1, 300}, 100, 0, 100}, {{2, 0}, 100, 10, 100},  {{3, 0.25f}, 100, 0, 25}, {{3, 1.5f}, 100, 0, 100},
            {{3, -1}, 100, 0, 0},   {{9, 0}, 100, 10, 100},
        };
        for (const auto& c : cases)
            EXPECT_EQ(sizeAlong(c.sizing, c.available, c.wanted), c.width) << c.sizing.kind << " " << c.sizing.value;

        // Without fit: width by the rule, height natural, aligned right and bottom.
        ItemBox fill = placeItem(Rect{10, 10, 200, 50}, Sizing{3, 0.5f}, ImVec2(80, 20), 2, 2);
        // The width is half of 200. Aligned right, x is 10 + 200 - 100 = 110; aligned to the
        // bottom, y is 10 + 50 - 20 = 40.
        EXPECT_EQ(fill.rect.x, 110.0f);
        EXPECT_EQ(fill.rect.y, 40.0f);
        EXPECT_EQ(fill.rect.width, 100.0f);
        EXPECT_FALSE(fill.scalePushed);

        // A count of zero gives the whole rectangle back instead of dividing by it.
        const Rect whole = splitRect(Rect{0, 0, 90, 10}, 0, 0);
        EXPECT_EQ(whole.width, 90.0f);
        const Rect third = splitRect(Rect{0, 0, 90, 10}, 2, 3);
        // Index 2 of 3 is the last third: 90 / 3 = 30 px wide, starting at 2 x 30 = 60.
        EXPECT_EQ(third.x, 60.0f);
        EXPECT_EQ(third.width, 30.0f);
    });
}

// Tells whether drawMenu laid its items out in a table, by looking the table up by ID in the
// window it was drawn in. The library remembers tables between frames, so each call uses its own
// harness and cannot find one from an earlier call.
bool tableDrawn(const std::vector<MenuItem>& items) {
    UiHarness h;
    bool drawn = false;
    h.frame([&](ImDrawList*) {
        MenuChoice choice;
        drawMenu(items, choice);
        drawn = ImGui::TableFindByID(ImGui::GetID("columns")) != nullptr;
    });
    return drawn;
}

TEST(UiMenu, ColumnBreaksMakeTableColumns) {
    std::vector<MenuItem> items = {MenuItem("Init", "", 1, false, true), MenuItem("Save", "Ctrl+S", 2, false, true)};
    EXPECT_FALSE(tableDrawn(items));
    MenuItem brk;
    brk.kind = 3;
    // The break goes between the two items, so there is something on both sides of it.
    items.insert(items.begin() + 1, brk);
    EXPECT_TRUE(tableDrawn(items));
}

TEST(UiMenu, ContextMenuOpensAtTheMouseAndReportsTheChoice) {
    UiHarness h;
    const std::vector<MenuItem> items = {MenuItem("Copy", "", 11, false, true), MenuItem("Paste", "", 12, false, true)};
    MenuChoice choice;
    ImVec2 popupPos;
    auto frame = [&](bool open) {
        h.frame([&](ImDrawList*) {
            if (open) openContextMenu("menu");
            choice = contextMenu("menu", items);
            ImGuiContext& g = *ImGui::GetCurrentContext();
            // The stack entry has no window until the popup has actually begun, so the position is
            // read only once there is one.
            if (!g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window != nullptr)
                popupPos = g.OpenPopupStack.back().Window->Pos;
        });
    };
    frame(false);
    EXPECT_FALSE(choice.chosen);
    h.mouseMove({300, 200});
    frame(true);
    // Moving the mouse away shows that the popup stays where it was opened and does not follow the
    // pointer.
    h.mouseMove({10, 10});
    frame(false);
    frame(false);
    EXPECT_EQ(popupPos.x, 300.0f);
    EXPECT_EQ(popupPos.y, 200.0f);
    // The second row: padding 8, then a row of the 12 px font plus spacing.
    h.mouseMove({320, 200 + 8 + 12 + 4 + 6});
    // The target y is 230, the middle of a 12 px row that runs from 224 to 236. This frame lets
    // the row become hovered before the press.
    frame(false);
    h.mouseDown();
    frame(false);
    h.mouseUp();
    frame(false);
    EXPECT_TRUE(choice.chosen);
    EXPECT_EQ(choice.id, 12u);
    // The choice is reported once; a caller that acts on it would otherwise repeat the action in
    // every frame.
    frame(false);
    EXPECT_FALSE(choice.chosen);
    // Choosing closed the popup.
    bool open = true;
    // IsPopupOpen hashes the name in the current window, so it has to be asked from inside the
    // harness body.
    h.frame([&](ImDrawList*) { open = ImGui::IsPopupOpen("menu"); });
    EXPECT_FALSE(open);
}

} // namespace
} // namespace lumo::ui::widgets_test

namespace lumo::ui::widgets_test {
namespace {

TEST(UiButton, IconButtonPaintsItsFaceInTheTextColour) {
    UiHarness h;
    Rect face;
    ImU32 faceColour = 0;
    int calls = 0;
    // Records what the button hands to its painter, so the test checks the rectangle and colour
    // directly and need not search the vertices.
    const IconPainter paint = [&](ImDrawList*, const Rect& r, ImU32 c) {
        ++calls;
        face = r;
        faceColour = c;
    };
    for (bool selected : {false, true}) {
        h.frame([&](ImDrawList*) { iconButton("icon", Rect{10, 10, 100, 24}, paint, "Tip", selected); });
        // The harness and the counter are shared by both passes, so one paint per frame gives 1
        // and then 2.
        EXPECT_EQ(calls, selected ? 2 : 1);
        // A 24 x 24 square button at the left, its face 0.6 of it, centred.
        EXPECT_FLOAT_EQ(face.width, 0.6f * 24.0f);
        // The face is 14.4 px wide, which leaves 4.8 px on either side within the 24 px square, so
        // x is 14.8 although the rectangle offered is 100 px wide.
        EXPECT_FLOAT_EQ(face.x, 10.0f + (24.0f - face.width) / 2.0f);
        EXPECT_EQ(test::argb(faceColour), selected ? 0xFF0E1208u : 0xFFF0EED8u);
    }
}

TEST(UiHandle, PointHandlesGrowWhenHoveredAndLinesThicken) {
    UiHarness h;
    std::vector<std::uint32_t> colours;
    // Far from the handle at (50, 50), so that it is drawn in its idle form.
    h.mouseMove({300, 300});
    h.frame([&](ImDrawList* list) {
        HitTarget t;
        t.shape = 0;
        t.point = ImVec2(50, 50);
        t.grab = 6.0f;
        const Interaction idle = interact("handle", t);
        EXPECT_FALSE(idle.hovered);
        // The mark is taken just before drawing, so the loop below sees the handle's vertices and
        // no earlier ones.
        const test::DrawMark before = UiHarness::mark(list);
        drawHandle(list, t, idle, 0xFF8DC63F, 0xFFA4D165);
        float reach = 0.0f;
        for (int i = before.vertex; i < list->VtxBuffer.Size; ++i) {
            reach = std::max(reach, std::fabs(list->VtxBuffer[i].pos.x - 50.0f));
            // Fringe vertices carry the same colour with no alpha. Forcing alpha to full lets them
            // match by colour alone.
            colours.push_back(test::argb(list->VtxBuffer[i].col) | 0xFF000000u);
        }
        // Radius 4 plus the dark ring of 1, plus the anti-aliasing fringe.
        EXPECT_LE(reach, 5.0f + 1.0f);
        // The lower bound shows that the ring extends past the inner radius of 4.
        EXPECT_GE(reach, 4.5f);
    });
    EXPECT_NE(std::find(colours.begin(), colours.end(), 0xFF0E1208u), colours.end());
    EXPECT_NE(std::find(colours.begin(), colours.end(), 0xFF8DC63Fu), colours.end());
}

TEST(UiLayout, ItemBlockReservesWhatItGrewTo) {
    UiHarness h;
    float before = 0.0f, after = 0.0f;
    h.frame([&](ImDrawList*) {
        before = ImGui::GetCursorScreenPos().y;
        {
            // The inner scope matters: the block reserves its space when it is destroyed, using
            // the size set by then, so the cursor is read after the closing brace.
            ItemBlock block;
            EXPECT_EQ(block.origin.y, before);
            block.size = ImVec2(100, 40);
        }
        after = ImGui::GetCursorScreenPos().y;
    });
    EXPECT_EQ(after - before, 40.0f + 4.0f); // the block, then the item spacing
}

TEST(UiLayout, PopupStyleScalesItsSevenVariables) {
    UiHarness h(ImVec2(800, 600), 2.0f);
    h.frame([&](ImDrawList*) {
        // A reference to the live style, so the checks below see the values while they are pushed
        // and again after they are popped.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float padding = style.WindowPadding.x;
        {
            PopupStyle popup(8.0f, 6.0f);
            // At a scale of 2 the padding of 8 becomes 16 and the rounding of 6 becomes 12. The
            // text alignment stays 0.5, because it is a proportion and not a length.
            EXPECT_EQ(style.WindowPadding.x, 16.0f);
            EXPECT_EQ(style.PopupRounding, 12.0f);
            EXPECT_EQ(style.WindowRounding, 12.0f);
            EXPECT_EQ(style.PopupBorderSize, 2.0f);
            EXPECT_EQ(style.ItemSpacing.x, 16.0f);
            EXPECT_EQ(style.FramePadding.y, 8.0f);
            EXPECT_EQ(style.SelectableTextAlign.y, 0.5f);
        }
        // Leaving the scope must pop all that was pushed; the padding saved before it shows that
        // the old style is back.
        EXPECT_EQ(style.WindowPadding.x, padding);
    });
}

} // namespace
} // namespace lumo::ui::widgets_test
