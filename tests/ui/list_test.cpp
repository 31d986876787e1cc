/*
 * Drives the list, dropdown and slider widgets and keyboardBusy with simulated pointer and key
 * input, then checks selection, popup state, drawn text and colours, and the calls made on a
 * parameter. A rig holds a body lambda that draws the widget under test, so the body must be set
 * before the first frame. The list, dropdown and slider rigs capture this in that lambda and must
 * therefore stay where they were constructed. A click or drag spans several frames, so the rigs
 * gather results or a changed flag across frames, and tests clear them before the step they want
 * to judge.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui/core/context.h"
#include "ui/widgets/browser.h"
#include "ui/widgets/list.h"
#include "param_recorder.h"
#include "ui_fixture.h"
#include "widget_rig.h"

namespace lumo::ui::list_test {
namespace {

using test::RecordingParam;
using test::WidgetRig;
using Calls = std::vector<std::string>;

std::vector<std::string> names(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("Item" + std::to_string(i));
    return out;
}

// ---- keyboardBusy -----------------------------------------------------------

TEST(UiKeyboardBusy, TrueWhileAPopupIsOpenOrTextIsTyped) {
    WidgetRig rig;
    bool openNow = false;
    // Starts true so that the first EXPECT_FALSE can only pass if the body ran and wrote it.
    bool busy = true;
    std::string text;
    rig.body = [&] {
        // Sampled before the popup and the text field are submitted, so it sees the state left by
        // earlier input and frames.
        busy = keyboardBusy();
        if (openNow) ImGui::OpenPopup("p");
        // Opening is requested for a single frame; left set, the flag would ask for the popup
        // again after the outside click had closed it.
        openNow = false;
        if (ImGui::BeginPopup("p")) ImGui::EndPopup();
        textField("t", {400, 400, 200, 24}, text);
    };
    rig.frame();
    EXPECT_FALSE(busy);
    openNow = true;
    // The first frame samples busy and only then opens the popup; the second is the one that can
    // report it.
    rig.frame();
    rig.frame();
    EXPECT_TRUE(busy);
    rig.click({800, 800}); // closes the popup
    rig.frame();
    EXPECT_FALSE(busy);
    // Inside the text field (x 400..600, y 400..424), so the click gives it the keyboard with no
    // popup open.
    rig.click({450, 412}, 0, false);
    rig.frame();
    EXPECT_TRUE(busy);
}

// ---- List ---------------------------------------------------------------------

struct ListRig {
    // Five rows of 22 px fill the 110 px area exactly, so every row can be clicked without
    // scrolling.
    WidgetRig rig;
    std::vector<std::string> items = names(5);
    int selected = 1;
    ListResult last;
    std::vector<ListResult> results;
    ListRig() {
        rig.body = [&] {
            last = list("l", {100, 100, 200, 110}, items, selected);
            results.push_back(last);
        };
    }
    // Centre line of a row: row 3 is at y = 100 + 66 + 11 = 177.
    ImVec2 row(int i) const { return {150, 100 + 22.0f * static_cast<float>(i) + 11}; }
    // True if the flag was set in any frame since results was last cleared; last alone would miss
    // a flag raised on an earlier frame of a click.
    bool any(bool ListResult::*flag) const {
        for (const ListResult& r : results)
            if (r.*flag) return true;
        return false;
    }
};

TEST(UiList, ClicksSelectDoubleClicksActivateRightClicksAskForAMenu) {
    ListRig l;
    l.rig.click(l.row(1)); // already selected
    EXPECT_FALSE(l.any(&ListResult::changed));
    l.rig.click(l.row(3));
    EXPECT_TRUE(l.any(&ListResult::changed));
    EXPECT_EQ(l.selected, 3);

    // Drops the change reported by the click above, so the final check covers the double click
    // alone.
    l.results.clear();
    // No idle time may pass after this click, or the next press would not count as the second of a
    // double click.
    l.rig.click(l.row(3), 0, false);
    l.rig.h.mouseDown();
    l.rig.frame();
    // Read before the release, because the next frame overwrites last.
    bool activated = l.last.activated == 3;
    l.rig.h.mouseUp();
    l.rig.frame();
    EXPECT_TRUE(activated); // a double click on the selected row
    EXPECT_FALSE(l.any(&ListResult::changed));

    l.rig.frame(0.5f);
    l.results.clear();
    l.rig.click(l.row(0), 1);
    int menuRow = -1;
    // Row 0 is a valid answer, so only negative values mean that no menu was asked for.
    for (const ListResult& r : l.results)
        if (r.menuRow >= 0) menuRow = r.menuRow;
    EXPECT_EQ(menuRow, 0);
    EXPECT_EQ(l.selected, 3);
}

TEST(UiList, RowsShowTheSelectionBarAndTheirText) {
    ListRig l;
    l.rig.frame();
    EXPECT_EQ(l.rig.text(2), "Item0Item1Item2Item3Item4");
    EXPECT_EQ(l.rig.colourOf(2, "Item1"), 0xFFF0EED8u);
    // An unselected row has the same text colour at alpha 0.85 (0.85 x 255 = 217 = 0xD9).
    EXPECT_EQ(l.rig.colourOf(2, "Item2"), 0xD9F0EED8u);
    bool bar = false;
    // The bar is a 3 px wide accent quad whose top is that of selected row 1: 100 + 22 = 122.
    // Every draw list is searched, so it does not matter which window the bar is drawn in.
    for (const ImDrawList* dl : ImGui::GetDrawData()->CmdLists)
        for (const auto& q : test::UiHarness::quads(*dl))
            if (test::argb(q.colour) == 0xFF8DC63Fu && q.width() == 3.0f && q.min.y == 122.0f) bar = true;
    EXPECT_TRUE(bar);
}

TEST(UiList, OnlyVisibleRowsArePaintedAndScrollingIsBounded) {
    struct Case {
        int count;
        int maxPainted;
    };
    // 110 / 22 = 5 whole rows fit; the limit of 8 leaves room for a few extra at the edges, yet
    // stays far below 100000.
    for (const Case c : {Case{0, 0}, Case{3, 3}, Case{100000, 8}}) {
        WidgetRig rig;
        int selected = -1;
        std::vector<int> painted;
        rig.body = [&] {
            // Cleared in each frame, so the list holds the rows of the latest frame only.
            painted.clear();
            listRows("rows", {100, 100, 200, 110}, c.count, selected, 22.0f,
                     [&](ImDrawList*, const ListRow& row) { painted.push_back(row.index); });
        };
        rig.frame();
        rig.frame();
        EXPECT_LE(static_cast<int>(painted.size()), c.maxPainted) << c.count;
        EXPECT_EQ(painted.empty(), c.count == 0);
        if (c.count > 100) {
            // Scroll far down: the last rows show, never past the end.
            rig.move({150, 150});
            for (int i = 0; i < 200; ++i) {
                rig.h.wheel(-1e6f);
                rig.frame();
            }
            rig.frame();
            // Must stop the test here, since back() on an empty vector is undefined.
            ASSERT_FALSE(painted.empty());
            EXPECT_EQ(painted.back(), c.count - 1);
            EXPECT_LE(static_cast<int>(painted.size()), c.maxPainted);
        }
    }
}

// ---- Dropdown -----------------------------------------------------------------

struct DropRig {
    WidgetRig rig;
    std::vector<std::string> items = names(4);
    std::vector<std::string> categories;
    int selected = 0;
    DropdownOptions options;
    std::vector<DropdownResult> results;
    DropRig() {
        rig.body = [&] {
            // Copied in every frame, so tests change categories on the rig; a value put straight
            // into options.categories would be overwritten.
            options.categories = categories;
            results.push_back(dropdown("d", {100, 100, 300, 24}, items, selected, options));
        };
    }
    bool popupOpen() {
        bool open = false;
        // ImGui puts an entry on this stack as soon as a popup is requested, and its Window stays
        // null until the popup is begun; only begun popups count.
        for (const ImGuiPopupData& p : ImGui::GetCurrentContext()->OpenPopupStack) open |= p.Window != nullptr;
        return open;
    }
    int openedCount() const {
        int n = 0;
        for (const DropdownResult& r : results) n += r.opened ? 1 : 0;
        return n;
    }
    bool changed() const {
        for (const DropdownResult& r : results)
            if (r.changed) return true;
        return false;
    }
    // The topmost popup, or null when none is open; callers must check before using it.
    ImGuiWindow* popup() {
        auto& stack = ImGui::GetCurrentContext()->OpenPopupStack;
        return stack.empty() ? nullptr : stack.back().Window;
    }
};

TEST(UiDropdown, OutOfRangeSelectionShowsThePlaceholderAndEmptyListsSayNothingToChoose) {
    DropRig d;
    d.selected = 7;
    d.rig.frame();
    EXPECT_EQ(d.rig.text(2), "Choose...");
    EXPECT_EQ(d.rig.colourOf(2, "Choose"), 0xFF8A8870u);
    d.selected = 2;
    d.rig.frame();
    EXPECT_EQ(d.rig.colourOf(2, "Item2"), 0xFFF0EED8u);

    d.items.clear();
    d.selected = -1;
    d.rig.click({150, 112});
    EXPECT_TRUE(d.popupOpen());
    // Searched for rather than compared whole, since other text of the same style may be drawn
    // too. Spaces do not appear in the collected text.
    EXPECT_NE(d.rig.text(2).find("Nothingtochoose"), std::string::npos);
    EXPECT_EQ(d.rig.colourOf(2, "Nothing"), 0xFF8A8870u);
}

TEST(UiDropdown, OpensOnceChoosesAClickedRowAndClosesOnEscape) {
    DropRig d;
    d.rig.click({150, 112});
    EXPECT_EQ(d.openedCount(), 1);
    EXPECT_TRUE(d.popupOpen());
    // Rows 20 high, 4 apart, from box bottom + 2 + padding 4.
    d.rig.click({150, 124 + 2 + 4 + 2 * 24 + 10});
    EXPECT_TRUE(d.changed());
    EXPECT_EQ(d.selected, 2);
    EXPECT_FALSE(d.popupOpen());

    d.results.clear();
    d.rig.click({150, 112});
    EXPECT_TRUE(d.popupOpen());
    d.rig.click({150, 112}); // a click on the box while open does not reopen it
    EXPECT_EQ(d.openedCount(), 1);
    d.results.clear();
    // The click on the box may have closed the popup or left it open; both are accepted, and it is
    // reopened if needed so that Escape has something to close.
    if (!d.popupOpen()) d.rig.click({150, 112});
    EXPECT_TRUE(d.popupOpen());
    d.rig.key(ImGuiKey_Escape);
    EXPECT_FALSE(d.popupOpen());
    EXPECT_FALSE(d.changed());
}

TEST(UiDropdown, SelectedRowIsScrolledToTheMiddleOnTheFirstFrameOnly) {
    DropRig d;
    d.items = names(60);
    d.selected = 40;
    d.rig.click({150, 112});
    ImGuiWindow* popup = d.popup();
    ASSERT_NE(popup, nullptr);
    const float rowTop = 4 + 40 * 24.0f; // inside the popup's content
    // Middle of the visible part in content coordinates. Row 40 starts at 4 + 960 = 964 and has
    // its centre at 974; one row pitch of 24 px is tolerated.
    const float middle = popup->Scroll.y + popup->InnerRect.GetHeight() / 2;
    EXPECT_NEAR(rowTop + 10, middle, 24.0f);
    // Scrolled by the user, it stays where it was put.
    d.rig.move({150, 200});
    // A positive wheel scrolls up, away from the selected row.
    d.rig.h.wheel(5);
    d.rig.frame();
    d.rig.frame();
    const float scrolled = d.popup()->Scroll.y;
    EXPECT_LT(scrolled, popup->ScrollMax.y);
    // One more frame without input: centring the selection again would move the scroll position
    // here.
    d.rig.frame();
    EXPECT_EQ(d.popup()->Scroll.y, scrolled);
    EXPECT_LT(scrolled, rowTop);
}

TEST(UiDropdown, CategoriesOpenTheBrowserWhichTheKeyboardDrives) {
    DropRig d;
    // Interleaved so that the grouped order differs from the item order: the third row is item 1,
    // which shows that selected receives an item index and not a row position.
    d.categories = {"Leads", "Pads", "Leads", "Pads"};
    d.selected = 0;
    d.rig.click({150, 112});
    EXPECT_TRUE(d.popupOpen());
    EXPECT_EQ(d.rig.text(1), "AllLeadsPads");
    // Flat order 0, 2, 1, 3; from the selection (0), Down twice is item 1.
    d.rig.key(ImGuiKey_DownArrow);
    d.rig.key(ImGuiKey_DownArrow);
    d.rig.key(ImGuiKey_Enter);
    EXPECT_TRUE(d.changed());
    EXPECT_EQ(d.selected, 1);
    EXPECT_FALSE(d.popupOpen());
}

TEST(UiDropdown, DisabledNeverOpensAndIsFaded) {
    DropRig d;
    d.options.disabled = true;
    d.rig.click({150, 112});
    EXPECT_FALSE(d.popupOpen());
    EXPECT_EQ(d.openedCount(), 0);
    // The top byte is alpha: 0x80 is half of 0xFF.
    EXPECT_EQ(d.rig.colourOf(2, "Item0") >> 24, 0x80u);
}

TEST(UiDropdown, LinkStyleIsAccentTextWithADashedUnderline) {
    DropRig link;
    link.options.style = 1;
    link.rig.frame();
    EXPECT_EQ(link.rig.colourOf(2, "Item0"), 0xFF8DC63Fu);
    int dashes = 0;
    float lowest = 0;
    for (const ImDrawVert& v : link.rig.h.lastList().VtxBuffer) {
        const std::uint32_t c = test::argb(v.col);
        // Accent at alpha 0.7: 0.7 x 255 = 178.5, so either rounding, 0xB2 or 0xB3, is accepted.
        if ((c & 0xFFFFFFu) == 0x8DC63Fu && ((c >> 24) == 0xB2u || (c >> 24) == 0xB3u)) {
            // Counts vertices, not dashes; more than 8 means more than two four-vertex quads.
            ++dashes;
            lowest = std::max(lowest, v.pos.y);
        }
    }
    EXPECT_GT(dashes, 8); // several dashes
    EXPECT_GT(lowest, 112.0f); // under the text
    link.rig.click(link.rig.find(2, "Item0"));
    EXPECT_TRUE(link.popupOpen());
}

TEST(UiDropdown, ParameterFormMakesOneEdit) {
    WidgetRig rig;
    ParamInfo info = test::rangeInfo(1, 4, 1);
    info.choices = {"One", "Two", "Three", "Four"};
    RecordingParam p(info, 2.0f);
    rig.body = [&] { dropdownParam("dp", {100, 100, 300, 24}, p); };
    rig.frame();
    // Choices count from the range's minimum: with a range of 1..4, value 2 is the second name.
    EXPECT_EQ(rig.text(2), "Two");
    rig.click({150, 112});
    // y = 212 is the middle of the fourth row (202..222), which stands for value 4.
    rig.click({150, 124 + 2 + 4 + 3 * 24 + 10});
    EXPECT_EQ(p.calls, (Calls{"begin", "set Four", "end"}));
    EXPECT_EQ(p.value(), 4.0f);
}

// ---- Slider -------------------------------------------------------------------

struct SliderRig {
    WidgetRig rig;
    SliderOptions options;
    SliderResult last;
    bool changed = false;
    // Must be set before the first frame, because the body dereferences it.
    Param* param = nullptr;
    SliderRig() {
        rig.body = [&] {
            last = slider("s", {100, 100, 64, 24}, *param, options);
            changed |= last.changed;
        };
    }
    // Presses at the slider's centre and moves by dy in equal steps; a negative dy goes up and
    // raises the value. Shift is held from before the press until after the release, so the whole
    // drag is fine. The closing half second keeps the next press from being a double click.
    void drag(float dy, bool shift = false, int steps = 5) {
        rig.move({132, 112});
        if (shift) rig.h.key(ImGuiMod_Shift, true);
        rig.h.mouseDown();
        rig.frame();
        float y = 112;
        for (int i = 0; i < steps; ++i) {
            y += dy / static_cast<float>(steps);
            rig.h.mouseMove({132, y});
            rig.frame();
        }
        rig.h.mouseUp();
        rig.frame();
        if (shift) rig.h.key(ImGuiMod_Shift, false);
        rig.frame(0.5f);
    }
};

TEST(UiSlider, ContinuousDragCoversTheRangeIn200Pixels) {
    struct Case {
        float dy;
        bool shift;
        float expected;
    };
    // From 0.25, 100 px up adds 100 / 200 = 0.5, or a tenth of that with Shift (0.05, giving
    // 0.30). The last two would reach -0.25 and 2.25 and stop at the ends of the range.
    const Case cases[] = {{-100, false, 0.75f}, {-100, true, 0.30f}, {100, false, 0.0f}, {-400, false, 1.0f}};
    for (const Case& c : cases) {
        SliderRig s;
        RecordingParam p(test::rangeInfo(0, 1, 0), 0.25f);
        s.param = &p;
        s.drag(c.dy, c.shift);
        EXPECT_NEAR(p.value(), c.expected, 1e-4f) << c.dy << " " << c.shift;
        ASSERT_FALSE(p.calls.empty());
        EXPECT_EQ(p.calls.front(), "begin");
        EXPECT_EQ(p.calls.back(), "end");
        EXPECT_TRUE(s.changed);
    }
}

TEST(UiSlider, DiscreteSliderStepsEverySixPixelsWithinItsRange) {
    SliderRig s;
    RecordingParam p(test::rangeInfo(0, 10, 0, true), 5.0f);
    s.param = &p;
    // Four moves of 3 px, each half a step, so the test passes only if the remainder carries over
    // between moves: 12 / 6 = 2 steps, 5 to 7.
    s.drag(-12, false, 4);
    EXPECT_EQ(p.value(), 7.0f);
    s.drag(-600, false, 10);
    EXPECT_EQ(p.value(), 10.0f);
    s.drag(6, false, 2); // the stored position was limited to the range: one step down
    EXPECT_EQ(p.value(), 9.0f);
    s.drag(300, false, 10);
    EXPECT_EQ(p.value(), 0.0f);
    // No set call may carry a minus sign, so the value did not dip below 0 even in the middle of a
    // drag.
    for (const std::string& call : p.calls) EXPECT_EQ(call.find('-'), std::string::npos) << call;
}

TEST(UiSlider, LabelledValueDropsTheUnitTheCaptionCarries) {
    SliderRig s;
    ParamInfo info = test::rangeInfo(20, 2000, 440);
    info.unitKind = UnitKind::Custom;
    info.unit = "Hz";
    RecordingParam p(info, 440.0f);
    // Precondition: the parameter's own text carries the unit, otherwise finding "440" below would
    // prove nothing.
    ASSERT_EQ(p.format(440.0f), "440 Hz");
    s.param = &p;
    s.options.label = "Hz";
    // Replaces the rig's body with a taller area, 40 px instead of 24, for the value and its
    // caption.
    s.rig.body = [&] { slider("s", {100, 100, 64, 40}, p, s.options); };
    s.rig.frame();
    EXPECT_EQ(s.rig.text(6), "440");
    EXPECT_EQ(s.rig.text(0), "Hz");
    const ImVec2 value = s.rig.find(6, "440"), caption = s.rig.find(0, "Hz");
    // y grows downwards, so the value stands above the caption.
    EXPECT_LT(value.y, caption.y);
}

TEST(UiSlider, DisabledIgnoresThePointerAndUsesTheDisabledColour) {
    SliderRig s;
    RecordingParam p(test::rangeInfo(0, 1, 0), 0.5f);
    s.param = &p;
    s.options.disabled = true;
    s.drag(-100);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_FALSE(s.changed);
    const auto value = test::WidgetRig::glyphs(s.rig.h.ui(), 6);
    // Without glyphs the loop below would pass without checking anything.
    ASSERT_FALSE(value.empty());
    for (const auto& g : value) EXPECT_EQ(test::argb(g.quad.colour), 0xFF5D5F4Au);
}

TEST(UiSlider, DoubleClickOpensTheTypedEntry) {
    SliderRig s;
    RecordingParam p(test::rangeInfo(0, 100, 0), 10.0f);
    s.param = &p;
    s.rig.click({132, 112}, 0, false);
    s.rig.h.mouseDown();
    s.rig.frame();
    s.rig.h.mouseUp();
    s.rig.frame();
    s.rig.frame();
    // Ctrl+A selects the text already in the entry, so that the typed 42 replaces it instead of
    // being added to it.
    s.rig.h.key(ImGuiMod_Ctrl, true);
    s.rig.h.key(ImGuiKey_A, true);
    s.rig.frame();
    s.rig.h.key(ImGuiKey_A, false);
    s.rig.h.key(ImGuiMod_Ctrl, false);
    s.rig.type("42");
    // Reset so that the flag can only come from the Enter key.
    s.changed = false;
    s.rig.key(ImGuiKey_Enter);
    EXPECT_TRUE(s.changed);
    EXPECT_EQ(p.value(), 42.0f);
}

} // namespace
} // namespace lumo::ui::list_test

namespace lumo::ui::list_test {
namespace {

TEST(UiDropdown, ChoiceValuesOutsideTheListShowThePlaceholder) {
    // NaN, infinity and values on both sides of 0..2. In C++ converting NaN or infinity to an
    // integer is undefined, so such a value cannot simply be cast to a list index.
    for (const float value : {std::nanf(""), 99.0f, -5.0f, -INFINITY}) {
        test::WidgetRig rig;
        ParamInfo info = test::rangeInfo(0, 2, 0);
        info.choices = {"A", "B", "C"};
        test::RecordingParam p(info, value);
        rig.body = [&] { dropdownParam("d", {100, 100, 300, 24}, p); };
        rig.frame();
        EXPECT_EQ(rig.text(2), "Choose...") << value;
        // Drawing must not correct the parameter: an out-of-range value is shown as no choice and
        // left as it is.
        EXPECT_TRUE(p.calls.empty());
    }
}

} // namespace
} // namespace lumo::ui::list_test
