/*
 * Checks the parts of the window chrome: pill buttons, the page rail, the preset name plate,
 * caption buttons and keyboard shortcuts. Sizes are measured inside a frame and compared with the
 * measured text plus fixed padding, so the expectations follow the loaded font. Drawing is checked
 * through the frame's vertices and glyphs, picked out by colour. Clicks and key chords go through
 * a rig whose body calls the part once a frame and stores what it returns, and a fake window host
 * records the calls that caption buttons make.
 */
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ui/chrome/caption.h"
#include "ui/chrome/icons.h"
#include "ui/chrome/name_plate.h"
#include "ui/chrome/page_rail.h"
#include "ui/chrome/pill.h"
#include "ui/chrome/shortcuts.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "fake_window_host.h"
#include "ui_fixture.h"
#include "widget_rig.h"

namespace lumo::ui::chrome_parts_test {
namespace {

using test::FakeWindowHost;
using test::WidgetRig;

// Vertices whose colour without alpha is rgb (any alpha above zero).
std::vector<ImDrawVert> verticesOf(const ImDrawList& list, std::uint32_t rgb) {
    // With ImGui's default packing alpha is the top byte of the raw colour. Vertices with zero
    // alpha are left out because the outer edge of an anti-aliased shape repeats the fill colour
    // with no alpha.
    std::vector<ImDrawVert> out;
    for (const ImDrawVert& v : list.VtxBuffer)
        if ((test::argb(v.col) & 0xFFFFFFu) == rgb && (v.col >> 24) != 0) out.push_back(v);
    return out;
}

float textWidth2(WidgetRig& rig, std::string_view text) {
    float w = 0;
    // The width is taken inside a frame and handed out through w, to be used in expectations after
    // the frame has ended.
    rig.h.frame([&](ImDrawList*) { w = measureText(text, 2).x; });
    return w;
}

TEST(UiPill, RowAndButtonSizesFollowTheScale) {
    for (const float scale : {1.0f, 2.0f}) {
        WidgetRig rig(ImVec2(1200, 860), scale);
        rig.h.frame([&](ImDrawList*) {
            EXPECT_FLOAT_EQ(pillPadding(), 3 * scale);
            // The two width formulas differ: an icon button has a fixed 36, a text button the
            // label's width plus 28, and both add the padding of 3 on either side.
            EXPECT_FLOAT_EQ(pillButtonWidth("", true), (36 + 6) * scale);
            EXPECT_FLOAT_EQ(pillButtonWidth("Edit", false), measureText("Edit", 2).x + (28 + 6) * scale);
            // The row is 32 high and centred. At scale 1 it starts at 20 + (100 - 32) / 2 = 54, at
            // scale 2 at 20 + (100 - 64) / 2 = 38. The width of 80 passed in is not scaled again.
            const Rect tall = pillRow({10, 20, 500, 100}, 80);
            EXPECT_FLOAT_EQ(tall.height, 32 * scale);
            EXPECT_FLOAT_EQ(tall.y, 20 + (100 - 32 * scale) / 2);
            EXPECT_FLOAT_EQ(tall.width, 80);
            // An area smaller than the row limits it on both axes: 50 instead of 80 wide, 10
            // instead of 32 high.
            const Rect squeezed = pillRow({10, 20, 50, 10}, 80);
            EXPECT_FLOAT_EQ(squeezed.width, 50);
            EXPECT_FLOAT_EQ(squeezed.height, 10);
        });
    }
}

TEST(UiPill, ButtonColoursFollowSelectionAndHover) {
    WidgetRig rig;
    bool selected = false, clicked = false;
    // A click is true for a single frame, and |= holds on to it over the frames that click() runs.
    rig.body = [&] { clicked |= pillButton("b", {100, 100, 300, 32}, "Edit", {}, "Edit mode", selected); };
    rig.frame();
    EXPECT_EQ(rig.colourOf(2, "Edit"), 0xFF8A8870u);
    EXPECT_TRUE(verticesOf(rig.h.lastList(), 0x3E5827).empty());
    rig.move({130, 116});
    EXPECT_EQ(rig.colourOf(2, "Edit"), 0xFFF0EED8u);
    EXPECT_FALSE(verticesOf(rig.h.lastList(), 0x2F4121).empty());
    rig.click({130, 116});
    EXPECT_TRUE(clicked);
    selected = true;
    // The pointer moves away first, so the colours seen come from the selection and not from
    // hovering.
    rig.move({700, 700});
    EXPECT_EQ(rig.colourOf(2, "Edit"), 0xFF8DC63Fu);
    EXPECT_FALSE(verticesOf(rig.h.lastList(), 0x3E5827).empty());
}

TEST(UiPageRail, SizeIsPaddingPlusPageWidths) {
    WidgetRig rig;
    const float sound = textWidth2(rig, "Sound");
    const float fx = textWidth2(rig, "Effects");
    const std::string_view one[] = {"Sound"};
    const std::string_view two[] = {"Sound", "Effects"};
    // An empty painter leaves the page with its text label; a set one replaces the label.
    const IconPainter icons[] = {IconPainter(), IconPainter(menuIcon)};
    rig.h.frame([&](ImDrawList*) {
        EXPECT_FLOAT_EQ(pageRailSize(one).x, 2 * 3 + 28 + sound);
        EXPECT_FLOAT_EQ(pageRailSize(one).y, 32);
        EXPECT_FLOAT_EQ(pageRailSize(two).x, 2 * 3 + 28 + sound + 28 + fx);
        // An icon page takes a fixed 44 where a text page takes 28 plus its label.
        EXPECT_FLOAT_EQ(pageRailSize(two, icons).x, 2 * 3 + 28 + sound + 44); // the second page is an icon
    });
}

struct RailRig {
    WidgetRig rig;
    std::vector<std::string_view> names{"Sound", "Effects", "Script"};
    // pageRail() updates this itself when another page is picked; changes counts the frames in
    // which it reported that.
    int current = 0;
    int changes = 0;
    RailRig() {
        // The lambda captures this, so the rig must not be copied or moved once built.
        rig.body = [this] { changes += pageRail("rail", {100, 100, 600, 40}, names, current) ? 1 : 0; };
        // Draws once, so that a test can look up label positions straight away.
        rig.frame();
    }
};

TEST(UiPageRail, ClickingPicksOtherPagesOnly) {
    RailRig r;
    const ImVec2 sound = r.rig.find(2, "Sound"), script = r.rig.find(2, "Script");
    // Clicking the page that is already shown must report no change, or callers would react to a
    // switch that did not happen.
    r.rig.click(sound);
    EXPECT_EQ(r.changes, 0);
    EXPECT_EQ(r.current, 0);
    r.rig.click(script);
    EXPECT_EQ(r.changes, 1);
    EXPECT_EQ(r.current, 2);
    EXPECT_EQ(r.rig.colourOf(2, "Script"), 0xFF8DC63Fu);
    EXPECT_EQ(r.rig.colourOf(2, "Sound"), 0xFF8A8870u);
}

TEST(UiPageRail, FlashHighlightsAPageAndFadesInOneAndAHalfSeconds) {
    RailRig r;
    // The flash is requested in a frame that does not draw the rail, so it has to be remembered
    // until the rail is next drawn.
    r.rig.h.frame([](ImDrawList*) { flashPage(2); });
    // A very short step, so the fade has hardly begun when the colours are read.
    r.rig.frame(0.001f);
    // At once: the accent fill at a quarter alpha and the text in the accent colour.
    auto fills = verticesOf(r.rig.h.lastList(), 0x8DC63F);
    bool quarter = false;
    // A quarter of 255 is 63.75, which rounds to 64. One vertex with that alpha is enough.
    for (const ImDrawVert& v : fills) quarter |= (test::argb(v.col) >> 24) == 64;
    EXPECT_TRUE(quarter);
    EXPECT_EQ(r.rig.colourOf(2, "Script"), 0xFF8DC63Fu);
    // 0.001 + 0.75 = 0.751 s, about half of the 1.5 s.
    r.rig.frame(0.75f); // half way: the text colour between dim and accent
    const std::uint32_t mid = r.rig.colourOf(2, "Script");
    EXPECT_NE(mid, 0xFF8DC63Fu);
    EXPECT_NE(mid, 0xFF8A8870u);
    // The total is now about 1.551 s, just past the end of the fade.
    r.rig.frame(0.8f);
    r.rig.frame();
    EXPECT_EQ(r.rig.colourOf(2, "Script"), 0xFF8A8870u);
    // The current page's label still uses the accent colour, so accent vertices may remain, but
    // they must be opaque; a leftover of the flash would show a lower alpha.
    for (const ImDrawVert& v : verticesOf(r.rig.h.lastList(), 0x8DC63F)) EXPECT_EQ(test::argb(v.col) >> 24, 0xFFu);
}

TEST(UiPageRail, NoPagesDrawNothing) {
    WidgetRig rig;
    int current = 0;
    int vertices = -1;
    rig.body = [&] {
        // The window may already hold vertices of its own, so the difference around the call is
        // what counts. The start value of -1 shows up if the body never ran.
        const int before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        EXPECT_FALSE(pageRail("rail", {100, 100, 600, 40}, {}, current));
        vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size - before;
    };
    rig.frame();
    EXPECT_EQ(vertices, 0);
}

TEST(UiNamePlate, WidthCountsNameAndButtons) {
    WidgetRig rig;
    const float lead = textWidth2(rig, "Lead");
    const float untitled = textWidth2(rig, "Untitled");
    // Two hundred wide letters go far beyond the 260 limit whatever the exact glyph widths are.
    const std::string longName(200, 'W');
    struct Case {
        PresetPlate plate;
        float width;
    };
    // The first flag, dirty, adds no width. The second adds two buttons (previous and next) and
    // the third adds one (save), at 28 each. An empty name is measured as "Untitled".
    const Case cases[] = {
        {{"Lead", false, false, false, nullptr}, lead + 28},
        {{"", false, false, false, nullptr}, untitled + 28},
        {{"Lead", true, true, false, nullptr}, lead + 28 + 2 * 28},
        {{"Lead", false, true, true, nullptr}, lead + 28 + 3 * 28},
        {{longName, false, false, true, nullptr}, 260 + 28 + 28}, // the name stops growing at 260
    };
    for (const Case& c : cases)
        rig.h.frame([&](ImDrawList*) { EXPECT_FLOAT_EQ(presetPlateWidth(c.plate), c.width) << c.plate.name; });
}

TEST(UiNamePlate, UntitledIsDimAndTheDirtyDotFollowsTheVisibleText) {
    struct Case {
        std::string name;
        bool dirty;
        float width;
        // Null for the name that is cut short: where it is cut depends on the font, so that text
        // is not compared.
        const char* shown;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"", false, 300, "Untitled", 0xFF8A8870},
        {"Lead", true, 300, "Lead", 0xFFF0EED8},
        {"A very long preset name that cannot fit", true, 150, nullptr, 0xFFF0EED8},
    };
    for (const Case& c : cases) {
        WidgetRig rig;
        // Both button flags are on, so three buttons of 28 take 84. At a width of 150 that leaves
        // 66 for the name, too little for the long one.
        PresetPlate plate{c.name, c.dirty, true, true, "Open..."};
        rig.body = [&] { presetNamePlate("plate", {100, 100, c.width, 24}, plate); };
        rig.frame();
        const auto glyphs = WidgetRig::glyphs(rig.h.ui(), 2);
        ASSERT_FALSE(glyphs.empty());
        if (c.shown != nullptr) {
            EXPECT_EQ(rig.text(2), c.shown);
        }
        EXPECT_EQ(test::argb(glyphs.front().quad.colour), c.colour);
        const auto dot = verticesOf(rig.h.lastList(), 0x8DC63F);
        EXPECT_EQ(!dot.empty(), c.dirty);
        // Without a dot the extremes below would keep their start values and mean nothing.
        if (!c.dirty) continue;
        float lastInk = 0, dotLeft = 1e9f, dotRight = 0;
        for (const auto& g : glyphs) lastInk = std::max(lastInk, g.quad.max.x);
        for (const ImDrawVert& v : dot) {
            dotLeft = std::min(dotLeft, v.pos.x);
            dotRight = std::max(dotRight, v.pos.x);
        }
        // The dot (radius 3) sits 6 px after the end of the drawn text, before the buttons.
        EXPECT_GT(dotLeft, lastInk - 1);
        EXPECT_LT(dotLeft, lastInk + 10); // ink ends a little before the advance
        // In the narrow case the dot must end before 100 + 150 - 84 = 166, where the buttons
        // begin.
        EXPECT_LT(dotRight, 100 + c.width - 3 * 28);
    }
}

TEST(UiNamePlate, ButtonsReportTheirClicks) {
    WidgetRig rig;
    PresetPlate plate{"Lead", true, true, true, "Open..."};
    PlateResult any;
    rig.body = [&] {
        const PlateResult r = presetNamePlate("plate", {100, 100, 400, 24}, plate);
        // Results are gathered over several frames, because a click is reported in one of them and
        // click() runs more.
        any.nameClicked |= r.nameClicked;
        any.previous |= r.previous;
        any.next |= r.next;
        any.save |= r.save;
    };
    rig.frame();
    // From the right end at 500: Save 476..500, Next 448..472, Previous 420..444.
    struct Case {
        float x;
        // A pointer to member lets one loop check a different result field for each position.
        bool PlateResult::*field;
    };
    for (const Case c : {Case{488, &PlateResult::save}, Case{460, &PlateResult::next},
                         Case{432, &PlateResult::previous}, Case{200, &PlateResult::nameClicked}}) {
        // Cleared before each click, so a hit from the previous position cannot count for this
        // one.
        any = {};
        rig.click({c.x, 112});
        EXPECT_TRUE(any.*c.field) << c.x;
        // Exactly one field may be set: a button's click must not reach the name behind it as
        // well.
        EXPECT_EQ(int(any.save) + int(any.next) + int(any.previous) + int(any.nameClicked), 1) << c.x;
    }
}

TEST(UiCaption, NoHostDrawsNothingAndTakesNoRoom) {
    WidgetRig rig;
    float used = -1;
    int vertices = -1;
    rig.body = [&] {
        const int before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        // A default FrameInfo has no host, so there is no window to act on and the full row stays
        // free for other content.
        used = captionButtons(FrameInfo{}, {0, 0, 800, 36});
        vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size - before;
    };
    rig.frame();
    EXPECT_EQ(used, 0.0f);
    EXPECT_EQ(vertices, 0);
}

TEST(UiCaption, ButtonsCallTheWindowHost) {
    struct Case {
        // The centre of a button, counted from the right end: 800 - 16, 800 - 48 and 800 - 80.
        float x;
        bool maximised;
        const char* call;
    };
    // Three 32 px squares from the right end of a row ending at 800.
    const Case cases[] = {{784, false, "close"}, {752, false, "toggleMaximise"}, {752, true, "toggleMaximise"},
                          {720, false, "minimise"}};
    for (const Case& c : cases) {
        WidgetRig rig;
        FakeWindowHost host;
        host.maximised = c.maximised;
        FrameInfo frame;
        // The host is set before the click, whose frames run the body that captures this frame by
        // reference.
        frame.host = &host;
        float used = 0;
        rig.body = [&] { used = captionButtons(frame, {0, 0, 800, 36}); };
        rig.click({c.x, 18});
        // The width returned is that of the three squares, 3 * 32, which the caller must keep
        // free.
        EXPECT_EQ(used, 96.0f);
        // Compares the whole list, so a second call or a call from a neighbouring button fails
        // too. The middle button makes the same call in both window states.
        EXPECT_EQ(host.calls, std::vector<std::string>{c.call}) << c.x;
    }
}

TEST(UiCaption, TheCloseButtonTurnsRedUnderThePointer) {
    WidgetRig rig;
    rig.body = [&] { captionButton("c", {100, 100, 32, 32}, closeIcon, "Close", true); };
    rig.move({116, 116});
    EXPECT_FALSE(verticesOf(rig.h.lastList(), 0xC84830).empty());
    // The same button without the last flag: hovering now gives the ordinary hover fill and no
    // red.
    rig.body = [&] { captionButton("c", {100, 100, 32, 32}, closeIcon, "Close", false); };
    rig.move({117, 116});
    EXPECT_TRUE(verticesOf(rig.h.lastList(), 0xC84830).empty());
    EXPECT_FALSE(verticesOf(rig.h.lastList(), 0x2F4121).empty());
}

// Presses a chord (modifiers, then the key) and reads what the poll saw in each frame.
struct ShortcutRig {
    WidgetRig rig;
    // Holds up to two entries per frame, one for each poll that fired, so its size tells whether
    // the second caller saw the command.
    std::vector<ShortcutHit> hits;
    bool consumeFirst = false;
    bool popup = false;
    ShortcutRig() {
        rig.body = [this] {
            if (popup) {
                // Opened again in each frame so that it stays open while the keys are pressed.
                // EndPopup may be called only when BeginPopup returned true.
                ImGui::OpenPopup("busy");
                if (ImGui::BeginPopup("busy")) ImGui::EndPopup();
            }
            const ShortcutHit first = pollShortcut();
            if (first.fired) {
                hits.push_back(first);
                // Consuming comes between the two polls, as a first caller that handles the
                // command would do it.
                if (consumeFirst) consumeCommand(first.command);
                const ShortcutHit second = pollShortcut(); // a second caller in the same frame
                if (second.fired) hits.push_back(second);
            }
        };
        rig.frame();
    }
    void press(std::initializer_list<ImGuiKey> mods, ImGuiKey key) {
        // Modifiers go down before the key and come up after it, so the chord is complete in the
        // frame that sees the key. The closing frame lets the same chord count as a new press next
        // time.
        for (ImGuiKey m : mods) rig.h.key(m, true);
        rig.h.key(key, true);
        rig.frame();
        rig.h.key(key, false);
        for (ImGuiKey m : mods) rig.h.key(m, false);
        rig.frame();
    }
};

TEST(UiShortcuts, ChordsFireWithExactlyTheirModifiers) {
    // Modifiers must match exactly. An extra Alt on Ctrl+Z or an extra Shift on Delete fires
    // nothing, and Ctrl+Shift+Z is command 1 rather than command 0 with Shift ignored.
    struct Case {
        std::initializer_list<ImGuiKey> mods;
        ImGuiKey key;
        int command; // -1: nothing
    };
    const Case cases[] = {
        {{ImGuiMod_Ctrl}, ImGuiKey_Z, 0},
        {{ImGuiMod_Ctrl, ImGuiMod_Shift}, ImGuiKey_Z, 1},
        {{ImGuiMod_Ctrl}, ImGuiKey_C, 2},
        {{ImGuiMod_Ctrl}, ImGuiKey_V, 3},
        {{ImGuiMod_Ctrl}, ImGuiKey_S, 4},
        {{ImGuiMod_Ctrl}, ImGuiKey_O, 5},
        {{}, ImGuiKey_Delete, 6},
        {{ImGuiMod_Ctrl, ImGuiMod_Alt}, ImGuiKey_Z, -1},
        {{}, ImGuiKey_Z, -1},
        {{ImGuiMod_Shift}, ImGuiKey_Delete, -1},
        {{ImGuiMod_Ctrl}, ImGuiKey_X, -1},
    };
    for (const Case& c : cases) {
        ShortcutRig s;
        s.consumeFirst = true;
        s.press(c.mods, c.key);
        // Tested before the cast below, which would turn -1 into a large unsigned number.
        if (c.command < 0) {
            EXPECT_TRUE(s.hits.empty()) << c.key;
            continue;
        }
        ASSERT_EQ(s.hits.size(), 1u) << c.key; // consumed: the second caller does not see it
        EXPECT_EQ(s.hits[0].command, static_cast<std::uint32_t>(c.command));
    }
}

TEST(UiShortcuts, UnconsumedCommandsReachEveryCallerAndNothingFiresUnderAPopup) {
    ShortcutRig s;
    s.press({ImGuiMod_Ctrl}, ImGuiKey_S);
    // Nobody consumed it, so both polls of the same frame report it.
    EXPECT_EQ(s.hits.size(), 2u);
    s.hits.clear();
    s.consumeFirst = true;
    s.press({ImGuiMod_Ctrl}, ImGuiKey_S); // consumed in an earlier frame: fires again when pressed again
    EXPECT_EQ(s.hits.size(), 1u);
    s.hits.clear();
    s.popup = true;
    // Runs a frame with the popup open before the keys arrive, so the chord meets a popup that is
    // already there.
    s.rig.frame();
    s.press({ImGuiMod_Ctrl}, ImGuiKey_S);
    EXPECT_TRUE(s.hits.empty());
}

} // namespace
} // namespace lumo::ui::chrome_parts_test
