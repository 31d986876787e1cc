/*
 * Exercises faders, popups, number entry, the XY pad, step painting and, in a final sweep, the
 * knob. A typical widget test queues mouse or key input, draws a frame so that the widget handles
 * it, then checks the widget's result, the parameter's value and its recorded calls, where begin,
 * set and end show that a gesture was one closed edit. Input and frames have to alternate, because
 * a press and release need frames of their own to be told apart. Appearance is checked in the
 * finished draw list, by vertices of an exact colour or by glyphs. The step functions are called
 * directly, without a frame.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/widgets/fader.h"
#include "ui/widgets/knob.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/number_entry.h"
#include "ui/widgets/popups.h"
#include "ui/widgets/steps.h"
#include "ui/widgets/xy_pad.h"
#include "param_recorder.h"
#include "tests/support/comma_locale.h"
#include "ui_fixture.h"

namespace lumo::ui::controls_test {
namespace {

using test::RecordingParam;
using test::UiHarness;
using Calls = std::vector<std::string>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Text of one kind drawn in the last frame.
std::string drawnText(UiHarness& h, TextKind kind) {
    const TextStyle style = textStyle(kind);
    return UiHarness::text(UiHarness::glyphs(h.lastList(), h.ui().fonts[style.fontIndex], style.size));
}

// The text a bar fader shows: its glyphs by place, each once, though a
// character under the fill's edge is drawn in both inks.
std::string barText(UiHarness& h) {
    const TextStyle style = textStyle(1);
    // The key puts x first, so walking the map reads a line of text from left to right. A
    // character drawn in both inks has the same corner both times and falls into one entry.
    std::map<std::pair<float, float>, char> places;
    for (const UiHarness::Glyph& g : UiHarness::glyphs(h.lastList(), h.ui().fonts[style.fontIndex], style.size))
        places[{g.quad.min.x, g.quad.min.y}] = g.ch;
    std::string out;
    for (const auto& [place, ch] : places) out += ch;
    return out;
}

// A bar fader over (100, 100, 180, 18): the track runs from 100 to 280.
struct FaderRig {
    UiHarness h;
    FaderOptions options;
    FaderResult last;

    FaderResult frame(Param& p) {
        h.frame([&](ImDrawList*) { last = fader("f", {100, 100, 180, 18}, p, options); });
        return last;
    }
    // moves are pixel steps that add up from the press position; an empty list makes a plain
    // click. y 109 is the middle of the bar. At the end the pointer is parked away, so the last
    // frame draws the bar at rest.
    void gesture(Param& p, float x, std::vector<float> moves) {
        h.mouseMove({x, 109});
        frame(p);
        h.mouseDown();
        frame(p);
        for (float dx : moves) {
            x += dx;
            h.mouseMove({x, 109});
            frame(p);
        }
        h.mouseUp();
        frame(p);
        h.mouseMove({600, 600});
        h.idle(1.0f); // no double click with the next gesture
        frame(p);
    }
};

TEST(UiFader, AClickJumpsToThePointAtTheRelease) {
    FaderRig rig;
    RecordingParam p(test::rangeInfo(0, 1, 0), 0.8f);
    // x 145 is 45 px along the 180 px track, hence 0.25. A click is decided at the release, and
    // the parameter sees it as one complete edit.
    rig.gesture(p, 145, {});
    EXPECT_NEAR(p.value(), 0.25f, 1e-6f);
    EXPECT_EQ(p.calls, (Calls{"begin", "set 0.25", "end"}));
}

TEST(UiFader, ValuesFollowTheDragOnceItPassesThreePixels) {
    FaderRig rig;
    RecordingParam p(test::rangeInfo(0, 1, 0), 0.5f);
    rig.h.mouseMove({190, 109});
    rig.frame(p);
    rig.h.mouseDown();
    EXPECT_TRUE(rig.frame(p).held);
    // Exactly 3 px is not yet a drag. Once the threshold is passed it is not subtracted: 9 px of
    // 180 are 0.05, which takes 0.5 to 0.55.
    rig.h.mouseMove({193, 109});
    EXPECT_FALSE(rig.frame(p).changed);
    EXPECT_EQ(p.value(), 0.5f);
    rig.h.mouseMove({199, 109});
    EXPECT_TRUE(rig.frame(p).changed);
    EXPECT_NEAR(p.value(), 0.55f, 1e-5f); // all 9 px of the movement
    rig.h.key(ImGuiMod_Shift, true);       // fine: a tenth
    // 18 px would be 0.1 at full speed, so the tenth adds 0.01 to the 0.55 already reached.
    // Pressing Shift must not rescale the distance covered before it.
    rig.h.mouseMove({217, 109});
    rig.frame(p);
    EXPECT_NEAR(p.value(), 0.56f, 1e-5f);
    rig.h.key(ImGuiMod_Shift, false);
    rig.h.mouseMove({5000, 109});
    rig.frame(p);
    EXPECT_EQ(p.value(), 1.0f); // clamped
    rig.h.mouseUp();
    rig.frame(p);
    EXPECT_EQ(p.calls.front(), "begin");
    EXPECT_EQ(p.calls.back(), "end");
    // However many values were set on the way, the whole drag is a single edit.
    EXPECT_EQ(std::count(p.calls.begin(), p.calls.end(), "begin"), 1);
}

TEST(UiFader, CommitOnReleaseWritesOnceAndShowsTheDraggedValue) {
    FaderRig rig;
    rig.options.commitOnRelease = true;
    RecordingParam p(test::rangeInfo(0, 100, 0), 50.0f);
    rig.h.mouseMove({190, 109});
    rig.frame(p);
    rig.h.mouseDown();
    rig.frame(p);
    // 36 px of 180 are a fifth of the range, so 50 becomes 70. The fader draws that value while
    // the parameter has not been told anything yet.
    rig.h.mouseMove({226, 109});
    rig.frame(p);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(drawnText(rig.h, 1), "Amount70.0"); // glyphs only: no blanks
    rig.h.mouseUp();
    // The release makes the whole edit at once, so a listener gets the final value and none of
    // those passed on the way.
    EXPECT_TRUE(rig.frame(p).changed);
    EXPECT_EQ(p.calls, (Calls{"begin", "set 70.0", "end"}));
}

TEST(UiFader, DoubleClickSnapsToTheNearestMarkOrTheDefault) {
    struct Case {
        std::vector<FaderMark> marks;
        float value;
        float expected;
    };
    // Of the marks 0, 0.5 and 1, a value of 0.3 is 0.2 away from Half and 0.3 from Off, so it goes
    // to 0.5, whereas 0.2 goes to 0. Without marks the parameter's default, 0.75, is taken.
    const std::vector<Case> cases = {{{{0, "Off"}, {0.5f, "Half"}, {1, "Full"}}, 0.3f, 0.5f},
                                     {{{0, "Off"}, {0.5f, "Half"}, {1, "Full"}}, 0.2f, 0.0f},
                                     {{{0, "a"}, {0.5f, "b"}}, 0.25f, 0.0f}, // equally near: the first
                                     {{}, 0.3f, 0.75f}};
    for (const Case& c : cases) {
        FaderRig rig;
        rig.options.marks = c.marks;
        RecordingParam p(test::rangeInfo(0, 1, 0.75f), c.value);
        rig.h.mouseMove({600, 600});
        rig.frame(p);
        // The first click lands where the value already is, so it changes nothing.
        rig.h.mouseMove({100 + 180 * c.value, 109});
        rig.h.mouseDown();
        rig.frame(p);
        rig.h.mouseUp();
        rig.frame(p);
        // Drops whatever the first click recorded, so that the three calls counted below belong to
        // the double click.
        p.calls.clear();
        rig.h.mouseDown();
        // The second press snaps by itself and does not wait for the release as a single click
        // does.
        EXPECT_TRUE(rig.frame(p).changed);
        rig.h.mouseUp();
        rig.frame(p);
        EXPECT_EQ(p.value(), c.expected);
        // The call in the middle is the set; the check on the parameter's value covers it. ASSERT
        // stops here on another count, because the lines below index the list.
        ASSERT_EQ(p.calls.size(), 3u);
        EXPECT_EQ(p.calls[0], "begin");
        EXPECT_EQ(p.calls[2], "end");
    }
}

TEST(UiFader, MarksNameValuesNearThem) {
    // Near has to take in a distance of 0.2 from Off and leave out 0.3, which is shown as a
    // number.
    const std::vector<FaderMark> marks = {{0, "Off"}, {1, "Full"}};
    struct Case {
        float value;
        const char* text;
    };
    for (const Case c : {Case{0.2f, "AmountOff"}, Case{0.3f, "Amount0.30"}, Case{0.9f, "AmountFull"}}) {
        FaderRig rig;
        rig.options.marks = marks;
        RecordingParam p(test::rangeInfo(0, 1, 0), c.value);
        rig.frame(p);
        EXPECT_EQ(barText(rig.h), c.text);
    }
}

// Counts vertices whose whole colour matches, opacity included. Faded vertices at an anti-aliased
// edge are therefore left out, and the same hue at another opacity is a different colour.
int countColour(const ImDrawList& list, std::uint32_t colour) {
    int n = 0;
    for (const ImDrawVert& v : list.VtxBuffer) n += test::argb(v.col) == colour;
    return n;
}

TEST(UiFader, DrawsAtRestHoveredHeldAndDisabled) {
    FaderRig rig;
    RecordingParam p(test::rangeInfo(0, 1, 0), 0.5f);
    rig.h.mouseMove({600, 600});
    rig.frame(p);
    // The top byte is the opacity: 0xB3 is 179 of 255, about 0.7, 0xD9 about 0.85, and 0x5A about
    // 0.35, half of 0.7.
    EXPECT_GT(countColour(rig.h.lastList(), 0xB38DC63F), 0); // fill at 0.7
    EXPECT_GT(countColour(rig.h.lastList(), 0xFF202C19), 0); // background
    rig.h.mouseMove({150, 109});
    rig.frame(p);
    EXPECT_GT(countColour(rig.h.lastList(), 0xD98DC63F), 0); // 0.85 while hovered
    // The pointer still rests on the bar, so this frame shows that being disabled wins over being
    // hovered.
    rig.options.disabled = true;
    rig.frame(p);
    EXPECT_EQ(countColour(rig.h.lastList(), 0xFF202C19), 0);
    EXPECT_GT(countColour(rig.h.lastList(), 0x80202C19), 0);
    EXPECT_GT(countColour(rig.h.lastList(), 0x5A8DC63F), 0); // disabled is not hovered: 0.7, halved
    // A full click on a disabled fader must not even open an edit.
    rig.gesture(p, 145, {});
    EXPECT_TRUE(p.calls.empty());
    // The slider style draws a thumb ringed in the dark colour.
    rig.options.disabled = false;
    rig.options.style = 1;
    rig.h.frame([&](ImDrawList*) { fader("s", {100, 100, 220, 36}, p, rig.options); });
    EXPECT_GT(countColour(rig.h.lastList(), 0xFF0E1208), 0);
    EXPECT_GT(countColour(rig.h.lastList(), 0x33C8D8A8), 0);
}

// A bar's text lies partly over its own fill: there it is dark ink drawn after
// the fill, beside it light, so that it reads above a fill of any colour. The
// fill's edge may cut a character ("Depth -30%" puts it through the 0): each
// part of that character shows in the ink of what lies under it, and every
// character shows whole.
TEST(UiFader, BarTextReadsAboveItsFill) {
    constexpr std::uint32_t kFill = 0xB3D85A8C; // the colour at 0.7, at rest
    const struct {
        float value;
        bool bipolar;
        const char* text;
    } cases[] = {{-0.6f, true, "Amount-0.60"}, {0.2f, false, "Amount0.20"}, {1.0f, false, "Amount1.00"},
                 {0.0f, false, "Amount0.00"},  {-0.3f, true, "Amount-0.30"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        FaderRig rig;
        rig.options.bipolar = c.bipolar;
        rig.options.colour = 0xFFD85A8C;
        // A bipolar bar gets the range -1..1, so that the negative values lie inside it.
        RecordingParam p(test::rangeInfo(c.bipolar ? -1.0f : 0.0f, 1, 0), c.value);
        rig.h.mouseMove({600, 600});
        rig.frame(p);
        const ImDrawList& list = rig.h.lastList();
        // Vertices are stored in drawing order, so comparing a glyph's index with that of the last
        // fill vertex tells which is on top. Without a fill the index stays at -1 and the edges
        // stay infinite, which the half pixel added below does not alter.
        int fillLast = -1;
        float fillLeft = INFINITY, fillRight = -INFINITY;
        for (int i = 0; i < list.VtxBuffer.Size; ++i)
            if (test::argb(list.VtxBuffer[i].col) == kFill) {
                fillLast = i;
                fillLeft = std::min(fillLeft, list.VtxBuffer[i].pos.x);
                fillRight = std::max(fillRight, list.VtxBuffer[i].pos.x);
            }
        // A bar at 0 draws no fill at all, not even one of zero width in its colour.
        EXPECT_EQ(fillLast >= 0, c.value != 0.0f);
        // The fill's edge lies half a pixel outside its opaque vertices (the
        // anti-aliased fringe).
        fillLeft -= 0.5f;
        fillRight += 0.5f;
        const TextStyle style = textStyle(1);
        const auto glyphs = UiHarness::glyphs(list, rig.h.ui().fonts[style.fontIndex], style.size);
        // Each character, by its place: how much of its width shows, in which ink.
        struct Shown {
            char ch = 0;
            float width = 0.0f, visible = 0.0f;
        };
        std::map<std::pair<float, float>, Shown> places;
        int over = 0, beside = 0;
        for (const UiHarness::Glyph& g : glyphs) {
            // The entry is made before the visibility test. A character that is clipped away
            // completely thus still appears in the text, with 0 px visible, and fails the width
            // check at the end.
            Shown& shown = places[{g.quad.min.x, g.quad.min.y}];
            shown.ch = g.ch;
            shown.width = g.quad.width();
            // A glyph's quad keeps its full size when it is clipped, so what shows is the overlap
            // of quad and clip rectangle. Horizontal overlap is enough here, since the fill's edge
            // is upright.
            const float x0 = std::max(g.quad.min.x, g.quad.clip.x);
            const float x1 = std::min(g.quad.max.x, g.quad.clip.z);
            if (!(x1 > x0)) continue;
            shown.visible += x1 - x0;
            const bool dark = test::argb(g.quad.colour) == 0xFF0E1208u;
            EXPECT_TRUE(dark || test::argb(g.quad.colour) == 0xFFF0EED8u) << g.ch;
            if (dark) {
                EXPECT_GE(x0, fillLeft - 0.01f) << g.ch;
                EXPECT_LE(x1, fillRight + 0.01f) << g.ch;
                ++over;
                // Finds the glyph's first vertex in the list. Its place alone would not do,
                // because the light copy of a cut character has the same corner, so the colour is
                // compared as well.
                int at = -1;
                for (int i = 0; i < list.VtxBuffer.Size && at < 0; ++i)
                    if (list.VtxBuffer[i].pos.x == g.quad.min.x && list.VtxBuffer[i].pos.y == g.quad.min.y &&
                        list.VtxBuffer[i].uv.x == g.quad.uvMin.x && list.VtxBuffer[i].col == g.quad.colour)
                        at = i;
                EXPECT_GT(at, fillLast) << g.ch;
            } else {
                // Light ink must lie wholly to the left or right of the fill, with a hundredth of
                // a pixel allowed for rounding. Where no fill was drawn, any place will do.
                EXPECT_TRUE(x1 <= fillLeft + 0.01f || x0 >= fillRight - 0.01f || fillLast < 0) << g.ch;
                ++beside;
            }
        }
        std::string text;
        for (const auto& [place, shown] : places) {
            text += shown.ch;
            // The dark and light parts together must make up the character's width: less would
            // mean a gap at the fill's edge, more an overlap.
            EXPECT_NEAR(shown.visible, shown.width, 0.01f) << shown.ch;
        }
        EXPECT_EQ(text, c.text);
        // The full bar's text lies wholly over the fill, the empty one's beside it.
        if (c.value == 1.0f) {
            EXPECT_EQ(beside, 0);
        } else if (c.value == 0.0f) {
            EXPECT_EQ(over, 0);
        } else {
            EXPECT_GT(over, 0);
            EXPECT_GT(beside, 0);
        }
    }
}

TEST(UiPopup, DropdownOpensBelowOrAboveItsAnchor) {
    struct Case {
        float anchorY;
        ImVec2 size;
        float top;    // expected window top
        float bottom; // or bottom (when top is negative)
    };
    // The popup keeps 4 px from its anchor: below one at 100 it starts at 100 + 20 + 4 = 124, and
    // above one at 700 it ends at 696. A known height goes below if it fits there with the gap; an
    // unknown one, given as 0, goes to the side with more room.
    const Case cases[] = {{100, {200, 150}, 124, -1},  // room below
                          {700, {200, 150}, -1, 696},  // 860 - 720 = 140 < 154: above
                          {400, {200, 0}, 424, -1},    // unknown height: 440 below >= 400 above
                          {500, {200, 0}, -1, 496}};   // 340 below < 500 above
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchorY);
        UiHarness h;
        ImRect window;
        bool open = false;
        // The request comes before the popup is drawn, so both can happen in one frame. endPopup
        // belongs to a popup that opened and must be skipped when dropdownPopup returns false.
        auto frame = [&](bool request) {
            h.frame([&](ImDrawList*) {
                if (request) openPopup("dd");
                open = dropdownPopup("dd", {50, c.anchorY, 120, 20}, c.size);
                if (open) {
                    ImGui::Dummy(ImVec2(100, 100));
                    window = ImGui::GetCurrentWindow()->Rect();
                    endPopup();
                }
            });
        };
        frame(false);
        EXPECT_FALSE(open);
        frame(true);
        // ImGui fits a window to contents measured in an earlier frame, so the rectangle is read
        // after two more frames, once it has settled.
        frame(false);
        frame(false);
        ASSERT_TRUE(open);
        EXPECT_EQ(window.Min.x, 50.0f);
        if (c.top >= 0) EXPECT_EQ(window.Min.y, c.top);
        else EXPECT_EQ(window.Max.y, c.bottom);
        // A click outside closes it.
        h.click({1100, 10});
        frame(false);
        EXPECT_FALSE(open);
    }
}

TEST(UiPopup, EscapeClosesDropdownsAndContextMenusWithoutAChoice) {
    const std::vector<MenuItem> items = {MenuItem("Copy", "", 11, false, true)};
    for (const bool menu : {false, true}) {
        SCOPED_TRACE(menu);
        UiHarness h;
        bool open = false;
        MenuChoice choice;
        auto frame = [&](bool request) {
            h.frame([&](ImDrawList*) {
                if (request) menu ? openContextMenu("m", ImVec2(200, 200)) : openPopup(std::string("m"));
                // The two kinds differ in who ends the popup: contextMenu draws its items and
                // returns the choice, while a dropdown leaves the contents and endPopup to the
                // caller.
                if (menu) {
                    choice = contextMenu("m", items);
                } else if (dropdownPopup("m", {200, 200, 100, 20}, ImVec2(150, 0))) {
                    ImGui::TextUnformatted("row");
                    endPopup();
                }
                // Asked inside the frame, because ImGui resolves the name against the window that
                // is current at the time.
                open = ImGui::IsPopupOpen("m");
            });
        };
        frame(true);
        frame(false);
        EXPECT_TRUE(open);
        h.key(ImGuiKey_Escape, true);
        frame(false);
        h.key(ImGuiKey_Escape, false);
        // The result is read after the frame of the key's release, so the popup may take one frame
        // from the key press to show as closed.
        frame(false);
        EXPECT_FALSE(open);
        EXPECT_FALSE(choice.chosen);
    }
}

TEST(UiPopup, ConfirmDialogAnswersByButtonEnterAndEscape) {
    struct Case {
        const char* cancel;
        ImGuiKey key;
        DialogResult expected;
    };
    // Without a cancel label there is nothing to cancel with, so Escape accepts too. Both the main
    // and the keypad Enter accept.
    const Case cases[] = {{"Cancel", ImGuiKey_Escape, kConfirmCancelled}, {nullptr, ImGuiKey_Escape, kConfirmAccepted},
                          {"Cancel", ImGuiKey_Enter, kConfirmAccepted},   {nullptr, ImGuiKey_KeypadEnter, kConfirmAccepted}};
    for (const Case& c : cases) {
        UiHarness h;
        DialogResult r = kConfirmNotOpen;
        auto frame = [&](bool request) {
            h.frame([&](ImDrawList*) {
                if (request) openPopup("confirm");
                r = confirmDialog("confirm", "Unsaved changes", "Keep them?", "Save", c.cancel);
            });
        };
        frame(false);
        EXPECT_EQ(r, kConfirmNotOpen);
        // The frame that asks for the dialog already reports it as open, and that lasts until an
        // answer.
        frame(true);
        EXPECT_EQ(r, kConfirmOpen);
        frame(false);
        EXPECT_EQ(r, kConfirmOpen);
        h.key(c.key, true);
        // The answer is returned in the frame of the key press and not repeated: the next call
        // reports the dialog as not open. A caller has to act on it at once.
        frame(false);
        EXPECT_EQ(r, c.expected);
        h.key(c.key, false);
        frame(false);
        EXPECT_EQ(r, kConfirmNotOpen); // answered: closed
    }
}

TEST(UiPopup, ConfirmDialogButtonsAreClickable) {
    for (const bool cancel : {false, true}) {
        UiHarness h;
        DialogResult r = kConfirmNotOpen;
        ImRect accept, dismiss;
        // Find the buttons through the library's item records after a frame.
        auto locate = [&](bool request) {
            h.frame([&](ImDrawList*) {
                if (request) openPopup("confirm");
                ImGuiContext& g = *ImGui::GetCurrentContext();
                r = confirmDialog("confirm", "Delete", "", "Delete", "Cancel");
                // The dialog is recognised by its modal flag. The search runs after confirmDialog
                // in the same frame, when the window exists.
                for (ImGuiWindow* w : g.Windows)
                    if (w->Flags & ImGuiWindowFlags_Modal) {
                        // The row's right edge: both buttons 84 wide, 8 apart, at the bottom.
                        accept = ImRect(w->Rect().Max.x - 12 - 84, w->Rect().Max.y - 12 - 24, w->Rect().Max.x - 12,
                                        w->Rect().Max.y - 12);
                        dismiss = ImRect(accept.Min.x - 8 - 84, accept.Min.y, accept.Min.x - 8, accept.Max.y);
                    }
            });
        };
        locate(true);
        // The first frame may show the dialog before it has been fitted to its contents. Button
        // places worked out from that size could put the click beside the buttons, so they are
        // taken again.
        locate(false);
        const ImRect target = cancel ? dismiss : accept;
        h.mouseMove(target.GetCenter());
        // The pointer rests on the button for a frame before the press, then press and release get
        // a frame each. The answer comes with the release, so r is read after that last frame.
        locate(false);
        h.mouseDown();
        locate(false);
        h.mouseUp();
        locate(false);
        EXPECT_EQ(r, cancel ? kConfirmCancelled : kConfirmAccepted);
    }
}

TEST(UiNumberEntry, EnterCommitsClampedValuesAsOneEdit) {
    struct Case {
        const char* typed;
        std::int32_t result;
        float value;
        Calls calls;
    };
    // 150 is clamped to 100, the top of the range, before it is written. Empty, unreadable or
    // non-finite text closes the entry without opening an edit; 1e999 belongs there because it is
    // beyond the largest float.
    const std::vector<Case> cases = {{"150", kEntryCommitted, 100.0f, {"begin", "set 100", "end"}},
                                     {"42", kEntryCommitted, 42.0f, {"begin", "set 42.0", "end"}},
                                     {"", kEntryClosed, 50.0f, {}},
                                     {"abc", kEntryClosed, 50.0f, {}},
                                     {"nan", kEntryClosed, 50.0f, {}},
                                     {"1e999", kEntryClosed, 50.0f, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        UiHarness h;
        RecordingParam p(test::rangeInfo(0, 100, 0), 50.0f);
        std::int32_t r = -1;
        h.frame([&](ImDrawList*) { openNumberEntry("n", {300, 300}, p); });
        // The text being edited is kept in the shared UI state and starts as the parameter's own
        // wording of its value.
        EXPECT_STREQ(h.ui().numberEntryText, "50.0");
        h.frame([&](ImDrawList*) { r = numberEntry("n", p); });
        EXPECT_EQ(r, kEntryOpen);
        h.frame([&](ImDrawList*) { r = numberEntry("n", p); });
        // The whole text is selected when the field takes the focus: typing replaces it.
        h.frame([&](ImDrawList*) { r = numberEntry("n", p); });
        if (*c.typed == 0) { // Delete empties the selected text
            h.key(ImGuiKey_Delete, true);
            h.frame([&](ImDrawList*) { r = numberEntry("n", p); });
            h.key(ImGuiKey_Delete, false);
        }
        h.type(c.typed);
        h.frame([&](ImDrawList*) { r = numberEntry("n", p); });
        // Typing alone changes nothing in the parameter; the entry stays open until it is
        // confirmed or left.
        EXPECT_EQ(r, kEntryOpen);
        h.key(ImGuiKey_Enter, true);
        h.frame([&](ImDrawList*) { r = numberEntry("n", p); });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(p.value(), c.value);
        EXPECT_EQ(p.calls, c.calls);
        // An id of 0 means that no entry is open. The closing result is given once, and the next
        // call reports kEntryNotOpen.
        EXPECT_EQ(h.ui().numberEntryId, 0u);
        h.key(ImGuiKey_Enter, false);
        h.frame([&](ImDrawList*) { r = numberEntry("n", p); });
        EXPECT_EQ(r, kEntryNotOpen);
    }
}

// A host that set a decimal-comma locale: the entry still opens with the
// parameter's own text, and Enter takes that text back unchanged.
TEST(UiNumberEntry, OpensAndCommitsPointsUnderACommaLocale) {
    const orvanta::test::CommaLocale comma;
    ORVANTA_REQUIRE_COMMA_LOCALE(comma);
    // C number functions follow the locale: under a decimal comma, strtof would stop at the point
    // in "2.50 s" and return 2. Units have to be read back too, so that "1.25 kHz" gives 1250
    // again.
    const struct {
        std::uint32_t unitKind;
        float value;
        const char* text;
    } cases[] = {{2, 2.5f, "2.50 s"}, {1, 1250.0f, "1.25 kHz"}, {4, -3.5f, "-3.5 dB"}, {0, 0.25f, "0.25"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        UiHarness h;
        // The range holds all four values, so clamping on commit plays no part in the result.
        ParamInfo info = test::rangeInfo(-10, 5000, 0);
        info.unitKind = static_cast<UnitKind>(c.unitKind);
        RecordingParam p(info, c.value);
        std::int32_t r = -1;
        h.frame([&](ImDrawList*) { openNumberEntry("n", {300, 300}, p); });
        EXPECT_STREQ(h.ui().numberEntryText, c.text);
        // Three frames let the field take the focus and select its text before Enter is pressed.
        for (int i = 0; i < 3; ++i) h.frame([&](ImDrawList*) { r = numberEntry("n", p); });
        EXPECT_EQ(r, kEntryOpen);
        h.key(ImGuiKey_Enter, true);
        h.frame([&](ImDrawList*) { r = numberEntry("n", p); });
        EXPECT_EQ(r, kEntryCommitted);
        // Exact equality is possible because the four values are exact in binary and their texts
        // drop no digits.
        EXPECT_EQ(p.value(), c.value);
        h.key(ImGuiKey_Enter, false);
    }
}

TEST(UiNumberEntry, OpensWithTheTextCutToSixtyThreeBytesAndIgnoresOtherIds) {
    UiHarness h;
    ParamInfo info = test::rangeInfo(0, 1, 0);
    // A parameter with named choices opens with the name of its current one. The 100 characters
    // are cut to 63, followed by the terminating zero.
    info.choices = {std::string(100, 'x'), "b"};
    RecordingParam p(info, 0.0f);
    std::int32_t other = -1, own = -1;
    h.frame([&](ImDrawList*) { openNumberEntry("n", {300, 300}, p); });
    EXPECT_EQ(std::string(h.ui().numberEntryText), std::string(63, 'x'));
    h.frame([&](ImDrawList*) {
        // Asking under another id comes first here and must neither claim the entry nor close it,
        // so that the owner still finds it open in the same frame.
        other = numberEntry("m", p);
        own = numberEntry("n", p);
    });
    EXPECT_EQ(other, kEntryNotOpen);
    EXPECT_EQ(own, kEntryOpen);
    // Escape closes it without a change.
    h.frame([&](ImDrawList*) { own = numberEntry("n", p); });
    h.frame([&](ImDrawList*) { own = numberEntry("n", p); });
    h.key(ImGuiKey_Escape, true);
    h.frame([&](ImDrawList*) { own = numberEntry("n", p); });
    EXPECT_EQ(own, kEntryClosed);
    EXPECT_TRUE(p.calls.empty());
}

TEST(UiNumberEntry, StaysOpenWhileTypedAndClosesOnAClickElsewhere) {
    UiHarness h;
    RecordingParam p(test::rangeInfo(0, 1, 0), 0.5f);
    h.frame([&](ImDrawList*) { openNumberEntry("n", {300, 300}, p); });
    std::int32_t r = -1;
    // Frames without input must leave the entry open, including the one in which the field takes
    // the focus.
    for (int i = 0; i < 5; ++i) {
        h.frame([&](ImDrawList*) { r = numberEntry("n", p); });
        EXPECT_EQ(r, kEntryOpen) << i;
    }
    h.click({900, 700});
    h.frame([&](ImDrawList*) { r = numberEntry("n", p); });
    // Clicking elsewhere gives the text up: the entry closes and no edit is recorded.
    EXPECT_EQ(h.ui().numberEntryId, 0u);
    EXPECT_TRUE(p.calls.empty());
}

// An XY pad over (92.5, 92.5, 215, 215): the inner square runs from 100 to 300.
struct PadRig {
    UiHarness h;
    XyResult last;
    XyResult frame(Param& x, Param& y) {
        // The inner square is inset 7.5 px: 92.5 + 7.5 = 100 and 307.5 - 7.5 = 300. The second
        // label is null, and then the first is the only one drawn.
        h.frame([&](ImDrawList*) { last = xyPad("xy", {92.5f, 92.5f, 215, 215}, x, y, {"Morph", nullptr}); });
        return last;
    }
};

TEST(UiXyPad, APressSetsBothValuesAndDragsPinAtTheEnds) {
    PadRig rig;
    RecordingParam x(test::rangeInfo(0, 1, 0), 0.5f);
    RecordingParam y(test::rangeInfo(-1, 1, 0), 0.0f);
    // The pad's y grows upwards: 150 is three quarters of the way up from 300 to 100, which in the
    // range -1..1 is -1 + 0.75 * 2 = 0.5. Unlike a click on a fader, the press itself sets the
    // values.
    rig.h.mouseMove({150, 150}); // nx 0.25, ny 0.75
    rig.frame(x, y);
    rig.h.mouseDown();
    EXPECT_TRUE(rig.frame(x, y).changed);
    EXPECT_NEAR(x.value(), 0.25f, 1e-5f);
    EXPECT_NEAR(y.value(), 0.5f, 1e-5f);
    // Each axis is held at its own end: far to the right is x 1, and far below is y -1.
    rig.h.mouseMove({900, 900});
    rig.frame(x, y);
    EXPECT_EQ(x.value(), 1.0f);
    EXPECT_EQ(y.value(), -1.0f);
    rig.h.mouseUp();
    rig.frame(x, y);
    EXPECT_EQ(x.calls.front(), "begin");
    EXPECT_EQ(x.calls.back(), "end");
    EXPECT_EQ(y.calls.front(), "begin");
    EXPECT_EQ(y.calls.back(), "end");
    // One gesture edits two parameters, and both need their own begin and end; otherwise a
    // listener would see one edit left open.
    EXPECT_EQ(std::count(y.calls.begin(), y.calls.end(), "end"), 1);
}

TEST(UiXyPad, HandleAndReadoutFollowTheValues) {
    PadRig rig;
    RecordingParam x(test::rangeInfo(0, 1, 0), 1.0f);
    RecordingParam y(test::rangeInfo(0, 1, 0), 0.0f);
    rig.h.mouseMove({600, 600});
    rig.frame(x, y);
    // A y at its minimum puts the handle on the inner bottom edge: its ring circle's lowest point.
    float lowest = 0, rightmost = 0;
    for (const ImDrawVert& v : rig.h.lastList().VtxBuffer)
        if (test::argb(v.col) == 0xFF0E1208u) {
            lowest = std::max(lowest, v.pos.y);
            rightmost = std::max(rightmost, v.pos.x);
        }
    EXPECT_NEAR(lowest, 300.0f + 5.0f, 1.0f); // radius 4 + 1 ring
    EXPECT_NEAR(rightmost, 300.0f + 5.0f, 1.0f);
    // With the pointer away the pad shows its label alone; the values join it when the pointer is
    // over the pad.
    EXPECT_EQ(drawnText(rig.h, 0), "Morph");
    // Counts vertices of one hue at a given opacity: 0x40 is 64 of 255, a quarter, and 0x80 is a
    // half.
    const auto crosshair = [&](std::uint32_t colour) {
        int n = 0;
        for (const ImDrawVert& v : rig.h.lastList().VtxBuffer) n += test::argb(v.col) == colour;
        return n;
    };
    EXPECT_GT(crosshair(0x408DC63F), 0); // a quarter while not held
    EXPECT_EQ(crosshair(0x808DC63F), 0);
    rig.h.mouseMove({200, 200});
    rig.frame(x, y);
    EXPECT_EQ(drawnText(rig.h, 0), "MorphAmount1.00Amount0.00"); // glyphs only: no blanks
    rig.h.mouseDown();
    rig.frame(x, y);
    EXPECT_GT(crosshair(0x808DC63F), 0); // half while held
    rig.h.mouseUp();
    rig.frame(x, y);
}

TEST(UiSteps, PositionsAndIndices) {
    // Without points, step i starts at i / n, so step 1 of 4 is at 0.25. With points the n points
    // span the whole width, i / (n - 1), so point 1 of 3 is at 0.5. No steps at all, or a single
    // point, would mean a division by zero and give 0.
    EXPECT_EQ(stepPosition(3, 0, false), 0.0f);
    EXPECT_EQ(stepPosition(1, 4, false), 0.25f);
    EXPECT_EQ(stepPosition(1, 3, true), 0.5f);
    EXPECT_EQ(stepPosition(0, 1, true), 0.0f);
    struct Case {
        std::size_t n;
        bool points;
        float x;
        int index;
    };
    // Steps round down and points go to the nearest: 0.5 of 4 steps is step 2, while 0.125 of 5
    // points is 0.125 * 4 = 0.5 and goes up to point 1. x 1.0 would be step 4 of 4 and is held at
    // 3; positions below 0 and NaN go to 0.
    const Case cases[] = {{3, true, 0.5f, 1},  {3, true, 1.0f, 2},  {4, false, 0.5f, 2}, {4, false, 1.0f, 3},
                          {4, false, 0.0f, 0}, {4, false, -2.0f, 0}, {4, false, kNaN, 0},  {5, true, 0.125f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        std::vector<float> v(c.n, 0.0f);
        // A new state needs no begin for a first freehand stroke. There is no earlier position to
        // connect to, so one step alone is painted.
        StepPaint state;
        EXPECT_TRUE(paintSteps(state, v, c.x, 1.0f, 0, c.points));
        for (std::size_t i = 0; i < c.n; ++i) EXPECT_EQ(v[i], i == static_cast<std::size_t>(c.index) ? 1.0f : 0.0f);
    }
    std::vector<float> empty;
    StepPaint state;
    // With no steps there is nothing to hit: the call reports no change and must not start a
    // stroke.
    EXPECT_FALSE(paintSteps(state, empty, 0.5f, 1.0f, 0, false));
    EXPECT_FALSE(state.active);
}

TEST(UiSteps, FreehandFillsSkippedStepsAndLineModeRestoresUncovered) {
    std::vector<float> v(20, 0.5f);
    StepPaint state;
    state.begin(v);
    EXPECT_TRUE(paintSteps(state, v, 10.0f / 20, 0.0f, 0, false));
    // The pointer jumps from step 10 to step 14, as 14.5 rounds down. The steps it skipped get the
    // straight line from 0 to 1, a quarter more at each.
    EXPECT_TRUE(paintSteps(state, v, 14.5f / 20, 1.0f, 0, false));
    EXPECT_EQ((std::vector<float>(v.begin() + 10, v.begin() + 15)), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(state.minX, 0.5f);
    // The painted range is kept as step positions and not as pointer positions: 10 / 20 = 0.5 and
    // 14 / 20 = 0.7.
    EXPECT_FLOAT_EQ(state.maxX, 0.7f);
    // Ends the first stroke, so that its last position and range do not carry over into the next
    // one.
    state.reset();

    std::vector<float> w(10, 0.5f);
    // Line mode needs the values from before the stroke, since it puts back steps that the line no
    // longer covers. begin is given them before anything is painted.
    state.begin(w);
    paintSteps(state, w, 0.05f, 0.0f, kPaintLine, false); // step 0
    // From 0 at step 0 to 0.8 at step 8 is a tenth per step, so step 4 gets 0.4. Step 9 is beyond
    // the line and keeps its value.
    paintSteps(state, w, 0.85f, 0.8f, kPaintLine, false); // line 0..8
    EXPECT_NEAR(w[4], 0.4f, 1e-6f);
    EXPECT_EQ(w[8], 0.8f);
    EXPECT_EQ(w[9], 0.5f);
    // The line is drawn anew from where the stroke started. It now ends at step 2, so steps 3 to 8
    // get back the 0.5 they had at begin, and the range shrinks to 2 / 10 = 0.2.
    EXPECT_TRUE(paintSteps(state, w, 0.25f, 0.2f, kPaintLine, false)); // back to 0..2
    EXPECT_NEAR(w[1], 0.1f, 1e-6f);
    for (int i = 3; i < 10; ++i) EXPECT_EQ(w[i], 0.5f) << i;
    EXPECT_EQ(state.minX, 0.0f);
    EXPECT_EQ(state.maxX, 0.2f);
    // A value that is not finite paints nothing.
    EXPECT_FALSE(paintSteps(state, w, 0.5f, kNaN, 0, false));
    EXPECT_EQ(w[5], 0.5f);
}

TEST(UiSteps, InterpolationReportsChangesIncludingNaNs) {
    // The arguments after the vector are two pairs of index and value. The first call covers steps
    // 0 to 2, which already hold 0, so it reports no change and does not reach the NaN at step 3.
    // Equal indices set a single step, and the pairs may come in falling order: 3 at step 3 down
    // to 0 at step 0 fills in 0, 1, 2, 3.
    std::vector<float> v = {0, 0, 0, kNaN};
    EXPECT_FALSE(interpolateSteps(v, 0, 0, 2, 0));
    EXPECT_TRUE(interpolateSteps(v, 3, 0, 3, 0)); // a NaN counts as different
    EXPECT_EQ(v[3], 0.0f);
    EXPECT_TRUE(interpolateSteps(v, 3, 3, 0, 0));
    EXPECT_EQ(v, (std::vector<float>{0, 1, 2, 3}));
}

} // namespace
} // namespace lumo::ui::controls_test

namespace lumo::ui::controls_test {
namespace {

// A parameter whose value a host or file made unusable: every widget draws and
// takes gestures without undefined arithmetic, and never writes a non-finite value.
TEST(UiValueWidgets, NonFiniteValuesAndRangesAreSurvivedAndNeverWritten) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        ParamInfo info;
        float value;
    };
    ParamInfo steps = test::rangeInfo(0, 4, 0, true);
    const std::vector<Case> cases = {{"NaN value", test::rangeInfo(0, 1, 0), kNaN},
                                     {"infinite value", test::rangeInfo(0, 1, 0), inf},
                                     {"stepped NaN value", steps, kNaN},
                                     {"NaN range", test::rangeInfo(kNaN, 1, 0), 0.5f},
                                     {"infinite range", test::rangeInfo(-inf, inf, 0), 0.0f},
                                     {"NaN default", test::rangeInfo(0, 1, kNaN), 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiHarness h;
        // p serves the knob, both faders and the pad's x, so a bad write by any of them lands in
        // one list of calls; q is the pad's y.
        RecordingParam p(c.info, c.value);
        RecordingParam q(c.info, c.value);
        auto frame = [&] {
            h.frame([&](ImDrawList*) {
                KnobOptions k;
                k.modArcs = {};
                knob("k", {0, 0, 64, 98}, p, k);
                FaderOptions bar;
                fader("f", {100, 0, 180, 18}, p, bar);
                FaderOptions slider;
                slider.style = 1;
                // Comparisons with NaN are false, so a search for the nearest mark meets one here
                // that is neither nearer nor farther than the others.
                static const FaderMark marks[] = {{0, "a"}, {kNaN, "b"}};
                slider.marks = marks;
                fader("s", {100, 40, 220, 36}, p, slider);
                xyPad("xy", {400, 0, 100, 100}, p, q, {});
            });
        };
        frame();
        // One spot inside each of the knob, the bar, the slider and the pad. The gesture is the
        // same at all four: hover, press, drag 20 px right and 20 px up, release, then press again
        // without moving.
        for (const ImVec2 at : {ImVec2(32, 50), ImVec2(150, 9), ImVec2(200, 60), ImVec2(450, 50)}) {
            h.mouseMove(at);
            frame();
            h.mouseDown();
            frame();
            h.mouseMove({at.x + 20, at.y - 20});
            frame();
            h.mouseUp();
            frame();
            h.mouseDown(); // a double click
            frame();
            h.mouseUp();
            frame();
            // Without the pause, the first press on the next widget could still count towards a
            // double click.
            h.idle(1.0f);
        }
        for (const std::string& call : p.calls) EXPECT_EQ(call.find("nan"), std::string::npos) << call;
        // A value that is still NaN is accepted if nothing was recorded or the last edit was
        // closed; it must not sit inside an edit left open. The size is tested before back(),
        // which is undefined on an empty vector.
        EXPECT_FALSE(std::isnan(p.value()) && p.calls.size() > 0 && p.calls.back() != "end");
    }
}

} // namespace
} // namespace lumo::ui::controls_test
