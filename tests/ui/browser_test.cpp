/*
 * Runs a scroll area, a text field, line-breaking helpers and an item browser, and checks returned
 * events, edited text, drawn glyph colours and positions. In the widget tests a rig holds the
 * widget's state and a body lambda that calls the widget once a frame, so a test changes state or
 * sends input, runs frames, then reads what the body stored. Calls on rig.h queue raw input that
 * waits for the next rig.frame(), while the rig's own key, type and click calls run frames
 * themselves. Events and choices are logged per frame because they are reported for a single frame
 * and would be gone from the latest result soon after.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui/core/context.h"
#include "ui/widgets/browser.h"
#include "ui_fixture.h"
#include "widget_rig.h"

namespace lumo::ui::browser_test {
namespace {

using test::WidgetRig;

// ---- Scroll area ------------------------------------------------------------

TEST(UiScrollArea, ScrollExtentFollowsTheContentHeight) {
    // The area is 200 high, so the largest scroll is the content height less 200 and never below
    // zero: 1000 - 200 = 800, while 200 fits exactly and gives 0. A negative or NaN height counts
    // as no content.
    struct Case {
        float content;
        float maxScroll; // after a long wheel turn down
    };
    const Case cases[] = {{100, 0}, {200, 0}, {1000, 800}, {-50, 0}, {NAN, 0}};
    for (const Case& c : cases) {
        // A fresh rig for each height, so no scroll position carries over from the case before.
        WidgetRig rig;
        ScrollArea seen;
        // No valid scroll gives -1, so the later comparisons fail if the open branch never ran.
        float scrollY = -1, scrollMax = -1;
        rig.body = [&] {
            seen = beginScrollArea("area", {100, 100, 300, 200}, c.content);
            // GetScrollY and GetScrollMaxY read ImGui's current window, which is the area itself
            // only between begin and end.
            if (seen.open) {
                scrollY = ImGui::GetScrollY();
                scrollMax = ImGui::GetScrollMaxY();
            }
            // Called whether or not the area opened; only the scroll reads depend on seen.open.
            endScrollArea(seen);
        };
        rig.frame();
        ASSERT_TRUE(seen.open);
        EXPECT_EQ(seen.content.x, 100.0f);
        EXPECT_EQ(seen.content.y, 100.0f);
        // The finite test has to come first: std::max(NAN, 0.0f) returns NaN, and NaN compares
        // equal to nothing.
        EXPECT_EQ(seen.content.height, std::isfinite(c.content) ? std::max(c.content, 0.0f) : 0.0f);
        // The wheel acts on the window under the pointer, so the pointer goes inside the area
        // first.
        rig.move({200, 200});
        // Ten turns of 20 overshoot the 800 px range on purpose, so the scroll ends at its limit
        // and not at some step on the way.
        for (int i = 0; i < 10; ++i) {
            rig.h.wheel(-20);
            rig.frame();
        }
        // A last frame without wheel input, so the values compared are settled ones.
        rig.frame();
        EXPECT_EQ(scrollMax, c.maxScroll) << c.content;
        EXPECT_EQ(scrollY, c.maxScroll) << c.content;
        // Scrolled, the content rectangle moves up with it.
        EXPECT_EQ(seen.content.y, 100.0f - c.maxScroll);
    }
}

// ---- Text field -------------------------------------------------------------

struct FieldRig {
    // The body lambda refers to this object's own members, so a rig must stay where it was built;
    // a copy's body would still edit the first one's text.
    WidgetRig rig;
    std::string text;
    TextFieldOptions options;
    std::vector<TextFieldEvent> events;
    FieldRig() {
        // Logs one event per frame, including the frames in which nothing happened.
        rig.body = [&] { events.push_back(textField("name", {100, 100, 200, 24}, text, options)); };
    }
    // Needs at least one frame to have run, as back() on an empty vector is undefined; focus()
    // supplies it.
    TextFieldEvent last() const { return events.back(); }
    // The point lies inside the field, which spans x 100 to 300 and y 100 to 124.
    void focus() { rig.click({150, 112}, 0, false); }
};

// The string holds a two-byte character (C3 A9) and a three-byte one (E2 82 AC), so an edit that
// worked on bytes would leave broken UTF-8 behind.
TEST(UiTextField, TypingUtf8ReportsEditsAndBackspaceRemovesWholeCharacters) {
    FieldRig f;
    f.focus();
    f.rig.type("h\xC3\xA9llo \xE2\x82\xAC");
    EXPECT_EQ(f.text, "h\xC3\xA9llo \xE2\x82\xAC");
    EXPECT_EQ(f.last(), kTextEdited);
    // A frame without input must fall back to kTextNothing: an edit is reported once and not for
    // as long as the text differs.
    f.rig.frame();
    EXPECT_EQ(f.last(), kTextNothing);
    f.rig.key(ImGuiKey_Backspace);
    // One Backspace takes the three bytes at the end together and stops at the space.
    EXPECT_EQ(f.text, "h\xC3\xA9llo ");
    // Cursor to the start, past "h", delete the two-byte character.
    f.rig.key(ImGuiKey_Home);
    f.rig.key(ImGuiKey_RightArrow);
    f.rig.key(ImGuiKey_Delete);
    EXPECT_EQ(f.text, "hllo ");
}

TEST(UiTextField, SelectionAndClipboardGoThroughTheLibrary) {
    FieldRig f;
    f.focus();
    f.rig.type("hello world");
    // Modifier and key go down in one frame and come up in the next. The release frame is what
    // makes a second chord with the same key, as in the two pastes below, count as a new press.
    auto chord = [&](ImGuiKey k) {
        f.rig.h.key(ImGuiMod_Ctrl, true);
        f.rig.h.key(k, true);
        f.rig.frame();
        f.rig.h.key(k, false);
        f.rig.h.key(ImGuiMod_Ctrl, false);
        f.rig.frame();
    };
    // Shift+Left five times selects "world"; copy, then cut everything and paste twice.
    f.rig.h.key(ImGuiMod_Shift, true);
    for (int i = 0; i < 5; ++i) f.rig.key(ImGuiKey_LeftArrow);
    f.rig.h.key(ImGuiMod_Shift, false);
    chord(ImGuiKey_C);
    EXPECT_STREQ(ImGui::GetClipboardText(), "world");
    chord(ImGuiKey_A);
    // Cutting replaces the "world" copied before with the whole text.
    chord(ImGuiKey_X);
    EXPECT_EQ(f.text, "");
    EXPECT_STREQ(ImGui::GetClipboardText(), "hello world");
    chord(ImGuiKey_V);
    // The first paste leaves the cursor at the end and the clipboard as it was, so the second one
    // appends.
    chord(ImGuiKey_V);
    EXPECT_EQ(f.text, "hello worldhello world");
}

TEST(UiTextField, EnterEscapeAndLeavingAreReportedOnce) {
    {
        FieldRig f;
        f.focus();
        // Both events are queued ahead of a single frame. The rig's type() would run a frame of
        // its own and report the edit before Enter arrived.
        f.rig.h.type("x");
        f.rig.h.key(ImGuiKey_Enter, true);
        f.rig.frame();
        EXPECT_EQ(f.last(), kTextEntered); // not "edited", though the text changed in the frame
        EXPECT_EQ(f.text, "x");
        f.rig.h.key(ImGuiKey_Enter, false);
        f.rig.frame();
    }
    {
        FieldRig f;
        f.focus();
        f.rig.type("abc");
        f.rig.h.key(ImGuiKey_Escape, true);
        f.rig.frame();
        f.rig.h.key(ImGuiKey_Escape, false);
        f.rig.frame();
        int cancelled = 0;
        // Counts over the whole log, since a look at last() could neither find an event from an
        // earlier frame nor notice a repeated one.
        for (TextFieldEvent e : f.events) cancelled += e == kTextCancelled ? 1 : 0;
        EXPECT_EQ(cancelled, 1);
    }
    {
        FieldRig f;
        f.focus();
        f.rig.type("abc");
        // A click far outside the field takes the focus away.
        f.rig.click({600, 600}, 0, false);
        int left = 0;
        for (TextFieldEvent e : f.events) left += e == kTextLeft ? 1 : 0;
        EXPECT_EQ(left, 1);
    }
}

TEST(UiTextField, NumericFieldsAcceptOnlyNumberCharactersAndShowTheHint) {
    FieldRig f;
    // Options set after construction still count, because the body reads the member anew in each
    // frame.
    f.options.numeric = true;
    f.options.hint = "Tempo";
    f.rig.frame();
    EXPECT_EQ(f.rig.colourOf(2, "Tempo"), 0xFF5D5F4Au);
    f.focus();
    // Characters are filtered one by one: the letters drop out and the digits and the point around
    // them stay.
    f.rig.type("12a.5x");
    EXPECT_EQ(f.text, "12.5");
}

// ---- Breaks -----------------------------------------------------------------

TEST(UiBrowserLayout, GreedyAndBalancedBreaks) {
    // The result lists the index at which each line starts. The limit is inclusive: with 10, two
    // sizes of 5 share a line and the third starts at index 2; with 9 each stands alone. No sizes
    // still give one line starting at 0.
    struct Case {
        std::vector<float> sizes;
        float limit;
        std::vector<int> greedy;
    };
    const Case greedy[] = {
        {{}, 10, {0}},
        {{5, 5, 5}, 10, {0, 2}},
        {{5, 5, 5}, 9, {0, 1, 2}},
        {{20, 1, 1}, 10, {0, 1}}, // too large: alone on its line
        {{1, 20, 1}, 10, {0, 1, 2}},
    };
    for (const Case& c : greedy) EXPECT_EQ(greedyBreaks(c.sizes, c.limit), c.greedy);

    // The line count is an upper bound. In the first case the 252 sets the height, the other three
    // add up to 228 and fit beside it, so the third line is not used.
    struct Balanced {
        std::vector<float> sizes;
        int lines;
        std::vector<int> starts;
    };
    const Balanced balanced[] = {
        {{252, 76, 76, 76}, 3, {0, 1}}, // a tall first group stands alone
        {{10, 10, 10, 10}, 2, {0, 2}},
        {{10, 10, 10, 10}, 4, {0, 1, 2, 3}},
        {{30, 10, 10, 10}, 2, {0, 1}},
        {{5}, 3, {0}},
    };
    for (const Balanced& b : balanced) EXPECT_EQ(balancedBreaks(b.sizes, b.lines), b.starts);
}

TEST(UiBrowserLayout, SearchIsCaseInsensitive) {
    EXPECT_TRUE(containsText("Warm Pad", "pAD"));
    // An empty search matches whatever the text is.
    EXPECT_TRUE(containsText("Warm Pad", ""));
    // The text ends one character before the search does, so the match must fail at the end and
    // not read on.
    EXPECT_FALSE(containsText("Warm Pad", "pads"));
    EXPECT_FALSE(containsText("", "a"));
}

// ---- Browser ----------------------------------------------------------------

struct BrowserRig {
    WidgetRig rig;
    std::vector<std::string> items;
    std::vector<std::string> categories;
    std::vector<std::string> keywords;
    BrowserOptions options;
    int selected = -1;
    // A request for one frame: the body clears it after opening, otherwise the popup would be
    // opened again in later frames and could not be seen to close.
    bool openNow = false;
    std::vector<BrowserResult> results;
    bool open = false;

    BrowserRig() {
        rig.body = [&] {
            // OpenPopup derives the popup's id from the current window and id stack, so it is
            // called in the body beside browser() and not from the test.
            if (openNow) ImGui::OpenPopup("br");
            openNow = false;
            // Assigned in each frame so that a test may fill keywords after the rig is built.
            options.keywords = keywords;
            // A choice is logged but not written back to selected; a test that wants a new
            // selection sets it.
            results.push_back(browser("br", {100, 100, 200, 24}, items, categories, selected, options));
            // Read after browser() has run, so a popup closed during this frame already counts as
            // closed.
            open = ImGui::IsPopupOpen("br");
        };
    }
    void openPopup() {
        // The first frame makes the request, the second gives the popup another frame to lay
        // itself out before a test reads glyphs or sends keys.
        openNow = true;
        rig.frame();
        rig.frame();
    }
    // The item chosen in the last frame, -1 for none.
    int chosen() const { return results.back().chosen ? results.back().index : -1; }
    // The choice is saved between press and release, because the release frame logs a newer result
    // without it.
    int choose(ImGuiKey k) {
        rig.h.key(k, true);
        rig.frame();
        const int c = chosen();
        rig.h.key(k, false);
        rig.frame();
        return c;
    }
};

void instruments(BrowserRig& b) {
    b.items = {"Saw Lead", "Soft Pad", "Bell", "Warm Pad", "Sub Bass", "Noise Hit"};
    // Five categories for six items: "Bell" has an empty one and "Noise Hit" none at all, and both
    // belong under Other.
    b.categories = {"Leads", "Pads", "", "Pads", "Bass"}; // the last item has none
}

// Other is not moved to the end. Bell (item 2) comes before Sub Bass (item 4), so Other precedes
// Bass.
TEST(UiBrowser, GroupsKeepTheOrderOfTheirFirstItemAndOtherCollectsTheRest) {
    BrowserRig b;
    instruments(b);
    b.openPopup();
    // Text read back from glyphs has no spaces or separators, so the headings run together.
    const std::string headings = b.rig.text(0);
    EXPECT_EQ(headings, "LEADSPADSOTHERBASS");
    EXPECT_EQ(b.rig.text(1), "AllLeadsPadsOtherBass");
}

TEST(UiBrowser, KeyboardMovesWithinTheVisibleItemsAndEnterChooses) {
    BrowserRig b;
    instruments(b);
    b.selected = 3;
    b.openPopup();
    // The current selection is highlighted on opening.
    EXPECT_EQ(b.choose(ImGuiKey_Enter), 3);
    EXPECT_FALSE(b.open);

    b.selected = -1;
    b.openPopup();
    b.rig.key(ImGuiKey_UpArrow); // from nothing to the first visible item, and no further
    b.rig.key(ImGuiKey_UpArrow);
    EXPECT_EQ(b.choose(ImGuiKey_KeypadEnter), 0);

    b.openPopup();
    // Ten presses are more than the six items, which shows that the highlight stops at the end and
    // does not wrap.
    for (int i = 0; i < 10; ++i) b.rig.key(ImGuiKey_DownArrow);
    // Flat order: Leads (0), Pads (1, 3), Other (2, 5), Bass (4): the last is item 4.
    EXPECT_EQ(b.choose(ImGuiKey_Enter), 4);
}

TEST(UiBrowser, TypingClearsTheHighlightAndDownTakesTheFirstMatch) {
    BrowserRig b;
    instruments(b);
    b.selected = 4;
    b.openPopup();
    // "b" keeps the highlighted Sub Bass visible (Bell, then Sub Bass): the
    // highlight is cleared by the typing, so Down takes Bell.
    b.rig.type("b");
    // Had the highlight stayed on Sub Bass, the last match, Down could go no further and Enter
    // would choose 4.
    b.rig.key(ImGuiKey_DownArrow);
    EXPECT_EQ(b.choose(ImGuiKey_Enter), 2);
}

TEST(UiBrowser, KeywordsAreSearchedAndNothingMatchingShowsAMessage) {
    BrowserRig b;
    instruments(b);
    // Keywords run parallel to the items: "drum" belongs to item 5, whose name does not contain
    // it.
    b.keywords = {"", "", "", "", "", "drum"};
    b.openPopup();
    b.rig.type("DRUM");
    EXPECT_EQ(b.choose(ImGuiKey_Enter), 5); // nothing highlighted: the first visible item

    b.openPopup();
    b.rig.type("zzz");
    EXPECT_NE(b.rig.text(2).find("Nothingmatches"), std::string::npos);
    // With no visible item Enter chooses nothing and leaves the popup open for another search.
    EXPECT_EQ(b.choose(ImGuiKey_Enter), -1);
    EXPECT_TRUE(b.open);
}

TEST(UiBrowser, PillsFilterToOneGroupUnderItsHeading) {
    BrowserRig b;
    instruments(b);
    b.openPopup();
    const ImVec2 pads = b.rig.find(1, "Pads");
    // find() yields NaN when the text was not drawn; stopping here avoids a click at a meaningless
    // point.
    ASSERT_FALSE(std::isnan(pads.x));
    b.rig.click(pads);
    EXPECT_EQ(b.rig.text(0), "PADS");
    EXPECT_EQ(b.rig.text(2).find("SawLead"), std::string::npos);
    EXPECT_NE(b.rig.text(2).find("WarmPad"), std::string::npos);
    b.rig.click(b.rig.find(1, "All"));
    EXPECT_EQ(b.rig.text(0), "LEADSPADSOTHERBASS");
}

TEST(UiBrowser, ClickingARowChoosesIt) {
    BrowserRig b;
    instruments(b);
    b.selected = 0;
    b.openPopup();
    const ImVec2 bell = b.rig.find(2, "Bell");
    ASSERT_FALSE(std::isnan(bell.x));
    int chosen = -1;
    b.rig.move(bell);
    // Press and release are written out so that the result can be read right after the release
    // frame, before a later frame hides it.
    b.rig.h.mouseDown();
    b.rig.frame();
    b.rig.h.mouseUp();
    b.rig.frame();
    chosen = b.chosen();
    EXPECT_EQ(chosen, 2);
    b.rig.frame();
    EXPECT_FALSE(b.open);
    // The selected item carries the accent colour.
    b.selected = 2;
    b.openPopup();
    EXPECT_EQ(b.rig.colourOf(2, "Bell"), 0xFF8DC63Fu);
    EXPECT_EQ(b.rig.colourOf(2, "SubBass"), 0xFFF0EED8u);
}

TEST(UiBrowser, EscapeClosesAndReopeningStartsAfresh) {
    BrowserRig b;
    instruments(b);
    b.selected = 5;
    b.openPopup();
    b.rig.type("saw");
    b.rig.key(ImGuiKey_Escape);
    EXPECT_FALSE(b.open);
    // Looks through the whole log, so a choice made while closing would be caught as well.
    for (const BrowserResult& r : b.results) EXPECT_FALSE(r.chosen);
    b.openPopup();
    EXPECT_NE(b.rig.text(2).find("Search"), std::string::npos); // the empty field shows its hint
    // Item 5 can be chosen only if the filter "saw" is gone and the highlight is back on the
    // selection.
    EXPECT_EQ(b.choose(ImGuiKey_Enter), 5);
}

TEST(UiBrowser, TallGroupStandsAloneInTheFirstOfTwoColumns) {
    BrowserRig b;
    // Ten Alpha items against three groups of two. At 22 px a row plus 32 the groups are 10 * 22 +
    // 32 = 252 and 2 * 22 + 32 = 76 high, the sizes of the first balanced case above.
    for (int i = 0; i < 10; ++i) {
        b.items.push_back("A" + std::to_string(i));
        b.categories.push_back("Alpha");
    }
    for (const char* g : {"Beta", "Gamma", "Delta"})
        for (int i = 0; i < 2; ++i) {
            b.items.push_back(std::string(1, g[0]) + "x" + std::to_string(i));
            b.categories.push_back(g);
        }
    b.openPopup();
    const ImVec2 alpha = b.rig.find(0, "ALPHA"), beta = b.rig.find(0, "BETA"), gamma = b.rig.find(0, "GAMMA"),
                 delta = b.rig.find(0, "DELTA");
    // w = 620 - 20 = 600; two columns of (600 - 12) / 2 = 294, the second 306 to the right.
    EXPECT_NEAR(beta.x - alpha.x, 306.0f, 2.0f);
    EXPECT_NEAR(gamma.x - beta.x, 0.0f, 2.0f);
    EXPECT_NEAR(delta.x - beta.x, 0.0f, 2.0f);
    EXPECT_NEAR(beta.y, alpha.y, 0.5f);
    // Gamma follows Beta in the same column, one small group (76 px) further down.
    EXPECT_NEAR(gamma.y - beta.y, 2 * 22 + 24 + 8, 0.5f);
}

} // namespace
} // namespace lumo::ui::browser_test
