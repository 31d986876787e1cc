/*
 * Drives the movement popup with simulated mouse input and checks both what it draws and what
 * reaches the instrument: motions, routings, parameter values and undo names. Most tests share a
 * rig that draws a knob, the tray and the popup in one frame. Drawing refills a map of named
 * rectangles, which the tests use to aim clicks and drags, and the visible text is read back from
 * the glyphs in a window's draw list. After changing the row or the instrument directly, a test
 * has to run a frame before it aims or reads. Some tests also render audio blocks to see the
 * engine move the value.
 */
#include "editor/movement/movement_editor.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "editor/knobs/param_knob.h"
#include "editor/pages/modulation_envelopes.h"
#include "editor/pages/motion_page.h"
#include "editor/strips/sources_tray.h"
#include "editor/view/editor_context.h"
#include "editor_rig.h"
#include "engine/param_table.h"
#include "page_input.h"
#include "tests/support/comma_locale.h"
#include "ui/text/text.h"

namespace lumo::editor::movement_editor_test {
namespace {

using instrument::ParamChangeKind;
using instrument::ParamRow;
using lumo::ui::Rect;
using lumo::ui::test::UiHarness;

// Text as the glyphs read it back: without blanks.
std::string squeezed(std::string_view text) {
    // Expected strings go through here because a blank leaves no glyph to read back: "Add
    // movement" has to be compared as "Addmovement".
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}
// Only the expected text is squeezed, so the drawn text has to come without blanks already, as the
// glyph readers return it.
bool shows(const std::string& drawn, std::string_view text) { return drawn.find(squeezed(text)) != std::string::npos; }

// Given as x, y, width, height in window pixels. The knob sits near the top left, which leaves
// room below it for the popup and keeps it clear of the tray.
constexpr Rect kKnob{100, 100, 80, 100};
constexpr Rect kTray{0, 740, 1200, 104};

// A knob, the sources tray and the movement editor over a real instrument,
// drawn every frame the way the view draws them (the popup last).
struct MovementRig : editortest::Instrument {
    UiHarness ui{ImVec2(1200, 860)};
    MovementEditor movement;
    SourcesTray tray;
    // Holds pointers to the movement editor and the area map of this same rig, so a copied rig
    // would still draw into the first one.
    EditorContext context;
    std::map<std::string, Rect, std::less<>> areas;
    // Read afresh on each frame. A test that changes it runs a frame before clicking, so that the
    // knob is drawn for the new row.
    std::uint32_t row = ParamRow::filt_cutoff;
    // Result of the latest drawn knob; its dial and centre tell the tests where to press.
    lumo::ui::KnobResult knob;

    editortest::RecordingUndo undo;

    // The undo recorder is attached before any edit can happen, and the closing frame fills the
    // knob result and the areas, so a test can aim its first click at once.
    MovementRig() {
        session.setHostUndo(&undo);
        context = pageContext();
        context.movement = &movement;
        context.areas = &areas;
        frame();
    }
    void frame(float dt = 1.0f / 60.0f) {
        // Emptied first so that a control no longer drawn loses its entry. The checks that an area
        // is absent depend on this.
        areas.clear();
        ui.frame(
            [&](ImDrawList*) {
                tray.draw(kTray, context);
                knob = paramKnob(kKnob, context, row, nullptr, nullptr);
                // Takes up a waiting request, so one raised while the knob is drawn just before
                // can open the popup within the same frame.
                movement.draw(context);
            },
            dt);
    }
    ImVec2 centreOf(const std::string& area) {
        // A function that returns a value cannot use a fatal assertion, so a missing name is
        // reported here and the test runs on. The lookup below would otherwise quietly insert a
        // default rectangle.
        EXPECT_TRUE(areas.count(area)) << area;
        const Rect r = areas[area];
        return ImVec2(r.x + r.width / 2.0f, r.y + r.height / 2.0f);
    }
    void click(ImVec2 p) {
        editortest::pressRelease(*this, p);
        frame(1.0f); // no double click with the next press
    }
    void clickArea(const std::string& area) { click(centreOf(area)); }
    void drag(ImVec2 from, ImVec2 to) {
        // Both ends are window positions, and the end may lie outside the control: the tests
        // overshoot a fader to push it to the limit of its range. The long frame afterwards keeps
        // the next press from counting as a double click.
        editortest::dragInSteps(*this, from, to, 6);
        frame(1.0f);
    }
    void rightClickKnob() {
        // Button 1 is the right mouse button. The position comes from the last drawn frame.
        editortest::pressRelease(*this, knob.centre, 1);
        ui.mouseMove(ImVec2(5, 5)); // out of the way, no hover tooltip over the popup
        frame();
    }
    // The popup open at a level of the stack (0 the movement editor, 1 its menu).
    ImGuiWindow* popupWindow(std::size_t level) {
        // The popup stack belongs to the internal part of Dear ImGui. With one popup open its size
        // is 1, so level 0 gives a window and level 1 gives null instead of reading past the end.
        ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.OpenPopupStack.Size <= static_cast<int>(level)) return nullptr;
        return g.OpenPopupStack[static_cast<int>(level)].Window;
    }
    std::vector<UiHarness::Glyph> glyphsOf(ImGuiWindow* window, lumo::ui::TextKind kind) {
        // A popup that is not open reads as no text, so the calling check fails on a mismatch
        // instead of a null pointer.
        if (window == nullptr) return {};
        const lumo::ui::TextStyle style = lumo::ui::textStyle(kind);
        // Glyphs are picked by font and size, so one call sees the text of one kind. That is why
        // the tests ask separately for the title (3), the hint (0), the small labels (1) and the
        // commands (2).
        return UiHarness::glyphs(*window->DrawList, ui.ui().fonts[style.fontIndex], style.size);
    }
    // The glyphs read back carry no blanks.
    std::string popupText(lumo::ui::TextKind kind) { return UiHarness::text(glyphsOf(popupWindow(0), kind)); }
    std::string lastUndoName() const { return undo.calls.empty() ? std::string() : undo.calls.back(); }
    // Clicks the menu command whose label is drawn in the open intents menu.
    void chooseIntent(const std::string& label) {
        const auto glyphs = glyphsOf(popupWindow(1), 2);
        const std::string text = UiHarness::text(glyphs);
        const auto at = text.find(squeezed(label));
        ASSERT_NE(at, std::string::npos) << text;
        // The text holds one character per glyph, so a position in the text is also an index into
        // the glyphs. The click lands on the first letter of the label, such as the W of "Wobble".
        const auto& q = glyphs[at].quad;
        click(ImVec2((q.min.x + q.max.x) / 2.0f, (q.min.y + q.max.y) / 2.0f));
    }
    void openIntents() {
        clickArea("movement/movementAdd");
        // A fatal assertion leaves only this helper, not the calling test, which goes on with its
        // next statement.
        ASSERT_NE(popupWindow(1), nullptr);
    }

    // The row's modulated value as the sounding voice has it, block by block.
    std::vector<float> liveTrace(std::uint32_t target, int blocks) {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            // Rendering comes before reading, so entry 0 is the value after the first block.
            // Rendering also advances the engine: a later trace continues where this one stopped.
            renderBlocks(1);
            out.push_back(synth().liveParamValue(static_cast<int>(target)));
        }
        return out;
    }
};

TEST(EditorMovementEditor, RightClickOpensUnderTheKnobWithItsTitleAndOffers) {
    MovementRig rig;
    EXPECT_FALSE(rig.movement.isOpen());
    rig.rightClickKnob();
    ASSERT_TRUE(rig.movement.isOpen());
    EXPECT_EQ(rig.movement.row(), static_cast<std::uint32_t>(ParamRow::filt_cutoff));
    // Opening uses up the request, so none is left waiting.
    EXPECT_FALSE(rig.movement.pending().has_value());

    ImGuiWindow* popup = rig.popupWindow(0);
    ASSERT_NE(popup, nullptr);
    // Under the dial, 4 px apart, 480 + 2 x 10 px wide.
    // (The library puts windows on whole pixels.)
    EXPECT_NEAR(popup->Pos.x, rig.knob.dial.x, 1.0f);
    EXPECT_NEAR(popup->Pos.y, rig.knob.dial.y + rig.knob.dial.height + 4.0f, 1.0f);
    EXPECT_NEAR(popup->Size.x, 500.0f, 1.0f);

    // Titles are drawn upper case.
    EXPECT_EQ(rig.popupText(3), "MOVEMENT:FILTERCUTOFFROUTINGS");
    EXPECT_TRUE(shows(rig.popupText(0), "Nothing moves this yet. Drag a source onto the knob, or add a movement."))
        << rig.popupText(0);
    EXPECT_TRUE(shows(rig.popupText(1), "Draw a motion")) << rig.popupText(1);
    // The labels in draw order, run together. Comparing for equality makes an extra or missing
    // command fail too.
    EXPECT_EQ(rig.popupText(2), squeezed("SwellRiseFallDraw your ownAdd movement"));

    // A click outside closes it; the next frame draws nothing.
    rig.click(ImVec2(1100, 50));
    EXPECT_FALSE(rig.movement.isOpen());
}

// Nothing of the page under the popup shows through its background.
TEST(EditorMovementEditor, ItsBackgroundHidesThePageUnderIt) {
    MovementRig rig;
    rig.rightClickKnob();
    ImGuiWindow* popup = rig.popupWindow(0);
    ASSERT_NE(popup, nullptr);
    int solid = 0;
    for (const ImDrawVert& v : popup->DrawList->VtxBuffer) {
        const std::uint32_t c = lumo::ui::test::argb(v.col);
        // The mask leaves out the alpha, so a half-transparent vertex of the background colour is
        // still picked up and then fails the check below.
        if ((c & 0x00FFFFFFu) != 0x001F2A15u || (c >> 24) == 0) continue; // anti-aliased fringes fade out
        EXPECT_EQ(c >> 24, 0xFFu);
        ++solid;
    }
    // Without this the test would pass with nothing checked if no vertex had the expected colour.
    EXPECT_GT(solid, 0);
}

TEST(EditorMovementEditor, AClickOnTheModulationRingOpensItToo) {
    MovementRig rig;
    rig.row = ParamRow::osc1_level;
    rig.frame();
    const float radius = rig.knob.dial.width / 2.0f;
    // At 0.92 of the radius the press lands near the rim, not on the middle of the dial: for a
    // dial 80 px wide that is 36.8 px right of the centre.
    rig.click(ImVec2(rig.knob.centre.x + 0.92f * radius, rig.knob.centre.y));
    ASSERT_TRUE(rig.movement.isOpen());
    EXPECT_EQ(rig.movement.row(), static_cast<std::uint32_t>(ParamRow::osc1_level));
    // The value stays where it was: the click only asked for the popup.
    EXPECT_FLOAT_EQ(rig.store.get(ParamRow::osc1_level), 0.8f);
}

TEST(EditorMovementEditor, ShapeButtonsDrawAMotionOfOneSecond) {
    // Points are time, value and a third number that is not compared. Time is a fraction of the
    // length, so the swell peaks at 0.5, half a second into a motion of one second.
    const struct {
        const char* button;
        std::vector<lumo::dsp::KnobMotionPoint> points;
    } cases[] = {
        {"motionSwell", {{0, 0, 0}, {0.5f, 0.6f, 0}, {1, 0, 0}}},
        {"motionRise", {{0, 0, 0}, {1, 0.6f, 0}}},
        {"motionFall", {{0, 0, 0}, {1, -0.6f, 0}}},
        {"motionDraw", {{0, 0, 0}, {1, 0, 0}}},
    };
    for (const auto& c : cases) {
        // A new rig per case, because the shape buttons disappear as soon as the row has a motion.
        MovementRig rig;
        rig.rightClickKnob();
        rig.clickArea(std::string("movement/") + c.button);
        const auto& motions = rig.synth().knobMotions();
        ASSERT_EQ(motions.size(), 1u) << c.button;
        EXPECT_EQ(motions[0].param, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
        EXPECT_FLOAT_EQ(motions[0].lengthSeconds, 1.0f);
        EXPECT_FLOAT_EQ(motions[0].amount, 1.0f);
        ASSERT_EQ(motions[0].points.size(), c.points.size()) << c.button;
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_FLOAT_EQ(motions[0].points[i].t, c.points[i].t) << c.button << " " << i;
            EXPECT_FLOAT_EQ(motions[0].points[i].value, c.points[i].value) << c.button << " " << i;
        }
        // The popup now shows the curve and its faders instead of the shapes.
        EXPECT_TRUE(rig.areas.count("movement/knobMotion"));
        EXPECT_TRUE(rig.areas.count("movement/motionAmount"));
        EXPECT_TRUE(rig.areas.count("movement/motionLength"));
        EXPECT_FALSE(rig.areas.count("movement/motionSwell"));
        // The two literals join into one string, "made Draw knob motion", the form in which the
        // recorder keeps a finished step.
        EXPECT_EQ(rig.lastUndoName(), "made " "Draw knob motion") << c.button;
    }
}

TEST(EditorMovementEditor, TheEngineReplaysTheSwellOnEveryNote) {
    MovementRig rig;
    rig.store.set(ParamRow::filt_cutoff, 400.0f);
    rig.rightClickKnob();
    rig.clickArea("movement/motionSwell");
    ASSERT_EQ(rig.synth().knobMotions().size(), 1u);

    rig.engine->playNote(48, 1.0f, true);
    // 48000 / 256 = 187.5 blocks a second: the swell peaks near block 94.
    const std::vector<float> trace = rig.liveTrace(ParamRow::filt_cutoff, 220);
    // Entry 1 is two blocks, about 11 ms, into the note, where the swell has already begun to
    // rise; hence the wide tolerance for the start.
    const float start = trace[1];
    const float middle = trace[93];
    // Entry 215 is block 216, about 1.15 s in. The motion of one second is over, so the value has
    // to be back at 400 within 1.
    const float end = trace[215];
    EXPECT_NEAR(start, 400.0f, 200.0f);
    EXPECT_GT(middle, start + 2000.0f);
    EXPECT_NEAR(end, 400.0f, 1.0f);
    EXPECT_GT(*std::max_element(trace.begin(), trace.end()), 3000.0f);
}

TEST(EditorMovementEditor, AmountLengthAndRemoveEditTheMotion) {
    MovementRig rig;
    rig.rightClickKnob();
    rig.clickArea("movement/motionSwell");

    // The Amount fader dragged to its left end: amount 0, points kept.
    const Rect amount = rig.areas["movement/motionAmount"];
    rig.drag(rig.centreOf("movement/motionAmount"), ImVec2(amount.x - 400.0f, amount.y + amount.height / 2.0f));
    ASSERT_EQ(rig.synth().knobMotions().size(), 1u);
    EXPECT_LT(rig.synth().knobMotions()[0].amount, 0.05f);
    EXPECT_EQ(rig.synth().knobMotions()[0].points.size(), 3u);
    EXPECT_FLOAT_EQ(rig.synth().knobMotions()[0].lengthSeconds, 1.0f);

    // The Length fader to its right end: 4 s.
    const Rect length = rig.areas["movement/motionLength"];
    rig.drag(rig.centreOf("movement/motionLength"),
             ImVec2(length.x + length.width + 40.0f, length.y + length.height / 2.0f));
    EXPECT_FLOAT_EQ(rig.synth().knobMotions()[0].lengthSeconds, 4.0f);
    // Moving the length must not bring back the amount set before.
    EXPECT_LT(rig.synth().knobMotions()[0].amount, 0.05f);

    rig.clickArea("movement/motionRemove");
    EXPECT_TRUE(rig.synth().knobMotions().empty());
    EXPECT_TRUE(rig.movement.isOpen());
    // With the motion gone the popup stays open and offers the shapes again.
    EXPECT_TRUE(rig.areas.count("movement/motionSwell"));
}

TEST(EditorMovementEditor, DraggingACurvePointSendsTheNewPoints) {
    MovementRig rig;
    rig.rightClickKnob();
    rig.clickArea("movement/motionRise");
    ASSERT_EQ(rig.synth().knobMotions().size(), 1u);
    // The last point (1, 0.6) dragged down to the bottom edge: y -1.
    const Rect curve = rig.areas["movement/knobMotion"];
    // Read before the drag only, since the drag sends new points and this reference may not
    // outlive them.
    const auto& last = rig.synth().knobMotions()[0].points.back();
    ASSERT_FLOAT_EQ(last.value, 0.6f);
    // Find the point's handle near the right edge at 80 % of the height up.
    const float inset = 5.5f;
    const float innerH = curve.height - 2 * inset;
    // Values run from -1 to 1, so 0.6 lies at (0.6 + 1) / 2 = 0.8 of the height. Screen y grows
    // downwards, which puts the handle 0.2 of the inner height below the top inset.
    const ImVec2 handle(curve.x + curve.width - inset, curve.y + inset + innerH * (1.0f - 0.8f));
    rig.drag(handle, ImVec2(handle.x, curve.y + curve.height + 30.0f));
    ASSERT_EQ(rig.synth().knobMotions().size(), 1u);
    EXPECT_LT(rig.synth().knobMotions()[0].points.back().value, -0.9f);
    EXPECT_FLOAT_EQ(rig.synth().knobMotions()[0].points.front().t, 0.0f);
}

TEST(EditorMovementEditor, ARowWithoutADrawnMotionShowsRoutingsOnly) {
    MovementRig rig;
    rig.row = ParamRow::lfo1_rate;
    rig.frame();
    rig.rightClickKnob();
    ASSERT_TRUE(rig.movement.isOpen());
    EXPECT_TRUE(shows(rig.popupText(2), "This control moves by routings, not a drawn motion.")) << rig.popupText(2);
    // Neither the shapes nor the curve may appear, while adding a routing stays possible.
    EXPECT_FALSE(rig.areas.count("movement/motionSwell"));
    EXPECT_FALSE(rig.areas.count("movement/knobMotion"));
    EXPECT_TRUE(rig.areas.count("movement/movementAdd"));
}

TEST(EditorMovementEditor, RoutingRowsEditDepthLagAudioRateAndRemove) {
    MovementRig rig;
    rig.row = ParamRow::osc1_tune;
    // The arguments begin with source, target and depth. A routing's position in the whole list is
    // the number in its area names, so the one aimed at the cutoff leaves a gap: the popup shows
    // routing0 and routing2.
    rig.session.tracked().addModulation(0, ParamRow::osc1_tune, 0.5f, 0);  // LFO1
    rig.session.tracked().addModulation(3, ParamRow::filt_cutoff, 0.2f, 0); // another target
    rig.session.tracked().addModulation(10, ParamRow::osc1_tune, 0.3f, 0); // MW
    // Starts well above zero so that dragging the lag to its minimum further down is a real
    // change.
    rig.session.tracked().setModulationLag(0, 500.0f);
    rig.frame();
    rig.rightClickKnob();
    ASSERT_TRUE(rig.movement.isOpen());
    EXPECT_TRUE(rig.areas.count("movement/routing0/depth"));
    EXPECT_FALSE(rig.areas.count("movement/routing1/depth")); // targets the cutoff
    EXPECT_TRUE(rig.areas.count("movement/routing2/depth"));
    EXPECT_NE(rig.popupText(2).find("LFO1"), std::string::npos);
    EXPECT_NE(rig.popupText(2).find("MW"), std::string::npos);
    EXPECT_EQ(rig.popupText(0).find("Nothing moves this yet"), std::string::npos);

    // Audio rate: LFO1 onto osc1_tune switches; the mod wheel cannot.
    rig.clickArea("movement/routing0/audioRate");
    EXPECT_TRUE(rig.routings()[0].audioRate);
    rig.clickArea("movement/routing2/audioRate");
    EXPECT_FALSE(rig.routings()[2].audioRate);
    // Hovering the disabled switch tells why.
    rig.ui.mouseMove(rig.centreOf("movement/routing2/audioRate"));
    // 40 frames of 1/60 s hold the mouse still for about 0.67 s, long enough for a delayed tooltip
    // to appear.
    for (int i = 0; i < 40; ++i) rig.frame();
    // This is the name Dear ImGui gives its first tooltip window. A window can be found by name
    // after it has stopped being drawn, so its active flag is checked as well.
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->Active);
    EXPECT_TRUE(shows(UiHarness::text(rig.glyphsOf(tooltip, 2)), "This source or control runs once per block only"));

    // The lag fader to its minimum: 0 ms ("instant").
    const Rect lag = rig.areas["movement/routing0/lag"];
    rig.drag(rig.centreOf("movement/routing0/lag"), ImVec2(lag.x - 60.0f, lag.y + lag.height / 2.0f));
    EXPECT_EQ(rig.routings()[0].slewMs, 0.0f);
    EXPECT_TRUE(shows(rig.popupText(1), "Lag instant")) << rig.popupText(1);

    // Depth to the right end: +1.
    const Rect depth = rig.areas["movement/routing2/depth"];
    rig.drag(rig.centreOf("movement/routing2/depth"),
             ImVec2(depth.x + depth.width + 60.0f, depth.y + depth.height / 2.0f));
    EXPECT_FLOAT_EQ(rig.routings()[2].depth, 1.0f);
    // The other routing keeps its depth: the fader edits its own index only.
    EXPECT_FLOAT_EQ(rig.routings()[0].depth, 0.5f);

    // Removing the first leaves the others, now at 0 and 1.
    rig.clickArea("movement/routing0/remove");
    ASSERT_EQ(rig.routings().size(), 2u);
    EXPECT_EQ(rig.routings()[0].source, 3u);
    EXPECT_EQ(rig.routings()[1].source, 10u);
    // The list has moved up by one. The mod wheel routing, formerly 2, is now 1, and index 0 is
    // the one aimed at the cutoff, which this popup leaves out.
    EXPECT_TRUE(rig.areas.count("movement/routing1/depth"));
    EXPECT_FALSE(rig.areas.count("movement/routing0/depth"));
}

TEST(EditorMovementEditor, IntentsMenuOffersPitchSlidesOnTuneRowsOnly) {
    // The master tune is included to show that a tune row does not offer slides by its kind alone;
    // the two oscillator rows do.
    const struct {
        std::uint32_t row;
        bool slides;
    } cases[] = {{ParamRow::osc2_tune, true}, {ParamRow::filt_cutoff, false}, {ParamRow::osc3_tune, true},
                 {ParamRow::master_tune, false}};
    for (const auto& c : cases) {
        MovementRig rig;
        rig.row = c.row;
        rig.frame();
        rig.rightClickKnob();
        rig.openIntents();
        const auto glyphs = rig.glyphsOf(rig.popupWindow(1), 2);
        const std::string text = UiHarness::text(glyphs);
        // One long string checks the order as well as the labels, since the commands have to
        // follow each other with nothing between them.
        EXPECT_TRUE(shows(text, "WobbleFade inFade outFollow mod wheelFollow velocityFollow macroHumanize per voice"))
            << text;
        const auto up = text.find(squeezed("Pitch slide up"));
        // Checks both directions: the slide must be there on the oscillator rows and missing on
        // the others.
        EXPECT_EQ(up != std::string::npos, c.slides) << c.row << " " << text;
        if (up == std::string::npos) continue;
        EXPECT_TRUE(shows(text, "Pitch slide down"));
        // A separator before the slides: a wider step than between two commands.
        const float step = glyphs[text.find("Humanize")].quad.min.y - glyphs[text.find("Followmacro")].quad.min.y;
        const float toSlides = glyphs[up].quad.min.y - glyphs[text.find("Humanize")].quad.min.y;
        EXPECT_GT(toSlides, step + 2.0f);
    }
}

TEST(EditorMovementEditor, WobbleSetsItsLfoThenRoutesItAndTheCutoffMoves) {
    MovementRig rig;
    rig.store.set(ParamRow::filt_cutoff, 1000.0f);
    rig.rightClickKnob();
    // Throws away the changes queued so far, such as the cutoff set above, so that the later drain
    // holds only what the intent sends.
    rig.drain();
    rig.openIntents();
    rig.chooseIntent("Wobble");

    ASSERT_EQ(rig.routings().size(), 1u);
    const auto& r = rig.routings()[0];
    EXPECT_EQ(r.source, 0u);
    EXPECT_EQ(r.target, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
    EXPECT_FLOAT_EQ(r.depth, 0.5f);
    EXPECT_EQ(r.scope, 0u);
    EXPECT_EQ(rig.lastUndoName(), "made " "Add modulation");
    EXPECT_FLOAT_EQ(rig.store.get(ParamRow::lfo1_rate), 2.0f);
    EXPECT_FLOAT_EQ(rig.store.get(ParamRow::lfo1_depth), 1.0f);

    // Two gestures, rate first, each begin, value, end.
    const auto changes = rig.drain();
    ASSERT_EQ(changes.size(), 6u);
    const ParamChangeKind kinds[] = {ParamChangeKind::BeginGesture, ParamChangeKind::Value,
                                     ParamChangeKind::EndGesture};
    for (std::size_t i = 0; i < 6; ++i) {
        // The kinds repeat every three entries and the row changes after the third: entry 4 is the
        // value of the LFO depth.
        EXPECT_EQ(changes[i].kind, kinds[i % 3]) << i;
        EXPECT_EQ(changes[i].param, static_cast<std::uint32_t>(i < 3 ? ParamRow::lfo1_rate : ParamRow::lfo1_depth));
    }
    // A window may still be on the popup stack without being drawn, so an inactive one counts as
    // closed too.
    EXPECT_FALSE(rig.popupWindow(1) != nullptr && rig.popupWindow(1)->Active); // the menu closed

    // The engine plays it: over one second the cutoff swings around its value.
    rig.engine->playNote(48, 1.0f, true);
    // 190 blocks are about 1.01 s, two full cycles at 2 Hz, so both the low and the high side are
    // reached.
    const std::vector<float> trace = rig.liveTrace(ParamRow::filt_cutoff, 190);
    // The first two blocks are left out so that the start of the note does not count as part of
    // the swing.
    const auto [low, high] = std::minmax_element(trace.begin() + 2, trace.end());
    EXPECT_LT(*low, 900.0f);
    EXPECT_GT(*high, 1100.0f);

    // A second wobble takes the next free LFO.
    rig.openIntents();
    rig.chooseIntent("Wobble");
    ASSERT_EQ(rig.routings().size(), 2u);
    // LFO1 already drives the first routing, so source 1 is taken and its own rate row is set.
    EXPECT_EQ(rig.routings()[1].source, 1u);
    EXPECT_FLOAT_EQ(rig.store.get(ParamRow::lfo2_rate), 2.0f);
}

TEST(EditorMovementEditor, PitchSlideSetsTheEnvelopeInOrder) {
    MovementRig rig;
    rig.row = ParamRow::osc2_tune;
    rig.frame();
    rig.rightClickKnob();
    rig.drain();
    rig.openIntents();
    rig.chooseIntent("Pitch slide up");
    ASSERT_EQ(rig.routings().size(), 1u);
    EXPECT_EQ(rig.routings()[0].source, 4u);
    // Negative although the slide goes up: the envelope jumps to its top in 1 ms and falls to zero
    // in 80 ms, so the pitch starts below the set tune and climbs back to it.
    EXPECT_FLOAT_EQ(rig.routings()[0].depth, -0.25f);
    EXPECT_EQ(rig.routings()[0].scope, 1u);
    std::vector<std::uint32_t> valueRows;
    for (const auto& c : rig.drain())
        if (c.kind == ParamChangeKind::Value) valueRows.push_back(c.param);
    const std::vector<std::uint32_t> want = {ParamRow::modenv1_attack, ParamRow::modenv1_decay,
                                             ParamRow::modenv1_sustain};
    EXPECT_EQ(valueRows, want);
    EXPECT_FLOAT_EQ(rig.store.get(ParamRow::modenv1_attack), 0.001f);
    EXPECT_FLOAT_EQ(rig.store.get(ParamRow::modenv1_decay), 0.08f);
    EXPECT_FLOAT_EQ(rig.store.get(ParamRow::modenv1_sustain), 0.0f);
}

TEST(EditorMovementEditor, TheLastRequestBeforeAFrameWins) {
    MovementRig rig;
    // Asks the editor directly, without a knob. The rectangle is the anchor the popup opens under.
    rig.movement.request(ParamRow::filt_reso, Rect{300, 100, 40, 40});
    rig.movement.request(ParamRow::osc1_level, Rect{600, 200, 40, 40});
    rig.frame();
    ASSERT_TRUE(rig.movement.isOpen());
    EXPECT_EQ(rig.movement.row(), static_cast<std::uint32_t>(ParamRow::osc1_level));
    EXPECT_FLOAT_EQ(rig.movement.anchor().x, 600.0f);
    // Searching backwards from position 0 tests for a prefix, so the rest of the title is left
    // open.
    EXPECT_EQ(rig.popupText(3).rfind("MOVEMENT:OSC1LEVEL", 0), 0u) << rig.popupText(3);

    // Asked again while open: the popup moves under the new control (it
    // closes for one frame).
    rig.movement.request(ParamRow::filt_reso, Rect{300, 100, 40, 40});
    rig.frame();
    EXPECT_FALSE(rig.movement.isOpen());
    rig.frame();
    ASSERT_TRUE(rig.movement.isOpen());
    EXPECT_EQ(rig.movement.row(), static_cast<std::uint32_t>(ParamRow::filt_reso));
    ASSERT_NE(rig.popupWindow(0), nullptr);
    EXPECT_NEAR(rig.popupWindow(0)->Pos.x, 300.0f, 1.0f);
    // The anchor's top 100 plus its height 40 plus the gap of 4.
    EXPECT_NEAR(rig.popupWindow(0)->Pos.y, 144.0f, 1.0f);

    // A row beyond the table opens nothing.
    MovementRig other;
    other.movement.request(static_cast<std::uint32_t>(lumo::instrument::kNoParam), Rect{300, 100, 40, 40});
    other.frame();
    EXPECT_FALSE(other.movement.isOpen());
    // The refused request is dropped, not kept for a later frame.
    EXPECT_FALSE(other.movement.pending().has_value());
}

TEST(EditorMovementEditor, PointLabels) {
    // The last case covers rounding: x 0.005 is half a percent and still prints as 0%, and y 0.004
    // prints as +0.00. Zero carries a plus sign.
    const struct {
        float x, y;
        const char* want;
    } cases[] = {{0.25f, 0.6f, "25% of Length, +0.60"}, {0.0f, -1.0f, "0% of Length, -1.00"},
                 {1.0f, 0.0f, "100% of Length, +0.00"}, {0.005f, 0.004f, "0% of Length, +0.00"}};
    for (const auto& c : cases)
        EXPECT_EQ(MovementEditor::pointLabel(0, lumo::ui::ContourPoint{c.x, c.y, 0.0f}), c.want);
    // The same under a host's decimal-comma locale.
    const orvanta::test::CommaLocale comma;
    ORVANTA_REQUIRE_COMMA_LOCALE(comma);
    for (const auto& c : cases)
        EXPECT_EQ(MovementEditor::pointLabel(0, lumo::ui::ContourPoint{c.x, c.y, 0.0f}), c.want);
    EXPECT_EQ(EnvelopePanel::pointLabel(0, {0.25f, 0.5f, 0.0f}), "0.25 s, +0.50");
    EXPECT_EQ(motionFrequencyTicks(1500.0f, 4000.0f)[0].label, "2k");
}

TEST(EditorMovementEditor, TheViewDrawsThePopupInBothModes) {
    for (std::uint32_t mode : {kAdvancedMode, kSimpleMode}) {
        editortest::EditorRig rig;
        // Set before the first frame, so the view is already drawing in this mode when the popup
        // is asked for.
        rig.view->context().mode = mode;
        rig.frame();
        rig.view->movement().request(ParamRow::master_tune, Rect{500, 300, 60, 30});
        rig.frame();
        EXPECT_TRUE(rig.view->movement().isOpen()) << mode;
        rig.frame();
        // The second frame shows that the popup stays open after the one that opened it.
        EXPECT_TRUE(rig.view->movement().isOpen()) << mode;
    }
}

} // namespace
} // namespace lumo::editor::movement_editor_test
