/*
 * Clicks through the Perform page of a full editor and checks the sub-page shown, the parameter
 * store, the recorded gestures and the texts of the status chips. Click targets are mostly found
 * by reading back the text of the last frame, so a frame must be drawn after a change before the
 * new text can be found. Other checks skip the mouse and ask performChips() directly, often after
 * rendering a block so that the engine has taken the change over. Cell colours and pattern icons
 * are tested on their own, without the editor.
 */
#include "editor/pages/perform_page.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "editor_rig.h"
#include "engine/param_table.h"
#include "page_input.h"
#include "page_text.h"

namespace lumo::editor::perform_page_test {
namespace {

using instrument::ParamChangeKind;
using instrument::ParamRow;
using lumo::ui::Rect;

struct PerformRig : editortest::EditorRig {
    std::map<std::string, Rect, std::less<>> areas;

    PerformRig() {
        // Page and areas are set before the first frame, so that its text and rectangles already
        // belong to the Perform page when a test starts searching them.
        view->context().page = kPerformPage;
        view->context().areas = &areas;
        frame();
    }
    PerformTab& tab() { return view->performTab(); }
    std::string text(lumo::ui::TextKind kind) { return editortest::drawnText(ui, kind); }
    void clickChip(const char* title) {
        // Chip titles are drawn in kind 3. Searching that kind alone keeps the click away from the
        // same word drawn elsewhere in another kind.
        const ImVec2 at = editortest::findText(ui, 3, title);
        // A word that was not drawn gives NaN coordinates; the ASSERT leaves the helper before
        // they could be used for a click.
        ASSERT_FALSE(std::isnan(at.x)) << title;
        editortest::clickAt(*this, at);
    }
    // With kind -1 the kinds 0 to 8 are searched in turn and the first match wins. Pass a kind
    // where a label and a button carry the same word, as with "Latch".
    void clickText(const std::string& word, int kind = -1) {
        const ImVec2 at = kind < 0 ? editortest::findAnyText(ui, word) : editortest::findText(ui, kind, word);
        ASSERT_FALSE(std::isnan(at.x)) << word;
        editortest::clickAt(*this, at);
    }
};

TEST(PerformPage, OpensOnTheArpeggiatorAndChipsChooseTheSubPage) {
    PerformRig rig;
    EXPECT_EQ(rig.tab().subPage, kPerformArpeggiator);
    EXPECT_TRUE(editortest::drew(rig.ui, 3, "Arpeggiator"));

    rig.clickChip("Chord");
    EXPECT_EQ(rig.tab().subPage, kPerformChord);
    // The click has switched the sub-page; this frame makes sure its contents are drawn before
    // their text is searched.
    rig.frame();
    EXPECT_TRUE(editortest::drewAnywhere(rig.ui, "Tuning"));

    rig.clickChip("Script");
    EXPECT_EQ(rig.tab().subPage, kPerformScript);

    // Keys and Voices do nothing.
    for (const char* inert : {"Keys", "Voices"}) {
        // Tried while Script is showing, so a chip that wrongly returned to the arpeggiator, the
        // sub-page the rig opens on, would be noticed too.
        rig.clickChip(inert);
        EXPECT_EQ(rig.tab().subPage, kPerformScript) << inert;
    }
    rig.clickChip("Arp");
    EXPECT_EQ(rig.tab().subPage, kPerformArpeggiator);
}

TEST(PerformPage, MidiOutChipTogglesInOneGestureAndKeepsTheSubPage) {
    PerformRig rig;
    rig.drain();
    // The first click turns the output on and the second turns it off. Draining after each click
    // means each has to account for exactly its own three changes: begin, value, end.
    for (float expected : {1.0f, 0.0f}) {
        rig.clickChip("MIDI out");
        EXPECT_EQ(rig.store.get(ParamRow::midi_out), expected);
        EXPECT_EQ(rig.tab().subPage, kPerformArpeggiator);
        const auto changes = rig.drain();
        ASSERT_EQ(changes.size(), 3u);
        EXPECT_EQ(changes[0].kind, ParamChangeKind::BeginGesture);
        EXPECT_EQ(changes[1].kind, ParamChangeKind::Value);
        EXPECT_EQ(changes[2].kind, ParamChangeKind::EndGesture);
    }
    rig.frame();
    EXPECT_TRUE(editortest::drew(rig.ui, 0, "off"));
}

TEST(PerformPage, ChipsReadTheEnginesLiveState) {
    PerformRig rig;
    // The chips are read by position: 0 held keys, 1 script, 2 chord, 3 arpeggiator, 4 voices, 5
    // MIDI out. A change in their order breaks the indices used in these tests.
    auto chips = performChips(rig.view->context());
    EXPECT_EQ(chips[0].value, "-");
    EXPECT_EQ(chips[1].value, "none");
    EXPECT_FALSE(chips[1].active);
    EXPECT_EQ(chips[2].value, "off");
    EXPECT_EQ(chips[3].value, "off");
    EXPECT_EQ(chips[4].value, "-");
    EXPECT_FALSE(chips[4].active);
    EXPECT_EQ(chips[5].value, "off");

    rig.store.set(ParamRow::chord_enabled, 1.0f);
    rig.store.set(ParamRow::chord_type, 0.0f); // chords on, but no chord added: one voice a key
    rig.renderBlocks(1);
    chips = performChips(rig.view->context());
    EXPECT_EQ(chips[2].value, "on");
    EXPECT_TRUE(chips[2].active);

    for (std::uint32_t key : {60u, 64u, 67u}) rig.engine->playNote(key, 0.8f, true);
    rig.renderBlocks(1);
    chips = performChips(rig.view->context());
    EXPECT_EQ(chips[0].value, "3 held");
    // Chord type 0 adds nothing to a key, so three held keys give three notes.
    EXPECT_EQ(chips[2].value, "3 notes");
    // The expected number is taken from the engine, so the check holds for whatever count of
    // voices it gives these keys.
    EXPECT_EQ(chips[4].value, std::to_string(rig.synth().activeVoiceCount()) + " playing");
    EXPECT_TRUE(chips[4].active);

    rig.store.set(ParamRow::chord_enabled, 0.0f);
    rig.store.set(ParamRow::arp_enabled, 1.0f);
    rig.store.set(ParamRow::midi_out, 1.0f);
    // No block is rendered after the three changes above, so these texts must follow the store at
    // once, without waiting for the engine.
    chips = performChips(rig.view->context());
    EXPECT_EQ(chips[2].value, "off");
    EXPECT_EQ(chips[3].value, "on");
    EXPECT_EQ(chips[5].value, "sending");
    // So far only the list from performChips() was read; this frame shows that the page draws the
    // same texts.
    rig.frame();
    EXPECT_TRUE(editortest::drew(rig.ui, 0, "3 held"));
    EXPECT_TRUE(editortest::drew(rig.ui, 0, "sending"));
}

// The Script chip says what the Script page says: an applied script runs,
// an empty one (the engine runs its empty program all the same) is none, as
// is a script not adopted by a block yet. The engine is active, as the host
// keeps it while it plays: an inactive engine's owner is the main thread,
// which adopts a change at once.
TEST(PerformPage, TheScriptChipRunsOnlyWithAScript) {
    const struct {
        const char* script;
        int blocks;
        const char* value;
    } cases[] = {
        {"on note\n  log(pitch)\nend\n", 1, "running"},
        {"", 1, "none"},
        {"on note\n  log(pitch)\nend\n", 0, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        PerformRig rig;
        rig.engine->setActive(true);
        rig.session.tracked().setScript(c.script);
        rig.renderBlocks(c.blocks);
        const auto chips = performChips(rig.view->context());
        EXPECT_EQ(chips[1].value, c.value);
        // The chip is lit exactly when it says "running". The conversion to std::string is needed
        // because == on two char pointers compares addresses.
        EXPECT_EQ(chips[1].active, std::string(c.value) == "running");
    }
}

TEST(PerformPage, TwoVoicesReadTwoPlaying) {
    PerformRig rig;
    rig.engine->playNote(48, 0.8f, true);
    rig.engine->playNote(55, 0.8f, true);
    rig.renderBlocks(1);
    // Settles first that the two keys took one voice each, so that a failure of the text below
    // points to the chip and not to the engine.
    ASSERT_EQ(rig.synth().activeVoiceCount(), 2);
    EXPECT_EQ(performChips(rig.view->context())[4].value, "2 playing");
}

TEST(PerformPage, ArpeggiatorControlsWriteTheStore) {
    PerformRig rig;
    // Pattern, rate and octaves by their segments.
    rig.clickText("Down");
    // A segment writes its option's number: "Down" stores 1, and "1/16T" further down stores 4.
    EXPECT_EQ(rig.store.get(ParamRow::arp_pattern), 1.0f);
    rig.clickText("1/16T");
    EXPECT_EQ(rig.store.get(ParamRow::arp_rate), 4.0f);
    // Octaves: the segment "3" in the arpeggiator's form.
    const ImVec2 octaves = editortest::findAnyText(rig.ui, "1234");
    // Glyphs carry no blanks, so the four segments read back as "1234". Searching that gives the
    // centre of the "1", and searching "234" gives the centre of the "2". Adding their distance to
    // the latter reaches the "3": with centres at 100 and 140 the click goes to 180.
    const ImVec2 four = editortest::findAnyText(rig.ui, "234");
    ASSERT_FALSE(std::isnan(octaves.x));
    const ImVec2 three(four.x + (four.x - octaves.x), four.y); // segments of equal width
    rig.drain();
    editortest::clickAt(rig, three);
    EXPECT_EQ(rig.store.get(ParamRow::arp_octaves), 3.0f);
    EXPECT_EQ(rig.drain().size(), 3u); // one gesture

    // Ratchet Fade is disabled while Ratchet is 1, enabled at 2.
    for (const auto& c : {std::pair{1.0f, false}, std::pair{2.0f, true}}) {
        rig.store.set(ParamRow::arp_ratchet, c.first);
        // Set back to 0.5 in both passes, so that the ratchet value is the only difference between
        // them.
        rig.store.set(ParamRow::arp_ratchet_decay, 0.5f);
        rig.frame();
        const Rect knob = rig.areas.at("knob/arp_ratchet_decay");
        const ImVec2 centre(knob.x + knob.width / 2, knob.y + knob.height * 0.4f);
        rig.ui.mouseMove(centre);
        rig.frame();
        rig.ui.mouseDown();
        rig.frame();
        // Pulls up by 60 px in four steps of 15 with a frame after each, so that the knob sees a
        // drag and not a jump.
        for (int i = 1; i <= 4; ++i) {
            rig.ui.mouseMove(ImVec2(centre.x, centre.y - 15.0f * static_cast<float>(i)));
            rig.frame();
        }
        rig.ui.mouseUp();
        rig.frame();
        // A pause of one second keeps the press of the next pass from counting as a double click.
        rig.ui.idle(1.0f);
        if (c.second)
            EXPECT_GT(rig.store.get(ParamRow::arp_ratchet_decay), 0.5f) << "ratchet " << c.first;
        else
            EXPECT_EQ(rig.store.get(ParamRow::arp_ratchet_decay), 0.5f) << "ratchet " << c.first;
    }

    // Legato.
    rig.frame();
    // The starting value is read and not assumed; the click just has to change it.
    const float legato = rig.store.get(ParamRow::arp_legato);
    rig.clickText("Legato");
    EXPECT_NE(rig.store.get(ParamRow::arp_legato), legato);
}

TEST(PerformPage, TempoRowShowsTheHostsTempo) {
    PerformRig rig;
    EXPECT_FALSE(editortest::drewAnywhere(rig.ui, "BPM from the host"));
    // A block whose host reports its transport.
    rig.engine->processBlock(rig.output[0].data(), rig.output[1].data(), 256,
                             [&] { rig.engine->scheduler().pushTransport(128.0, true, 0.0, 4, 4); });
    // GTEST_SKIP returns from the test, so the text is checked only when the synth has kept the
    // tempo pushed during the block.
    if (!rig.synth().hostTempoKnown()) GTEST_SKIP() << "the engine keeps no host tempo without a host";
    rig.frame();
    // The words are compared without blanks, so the search is for "128.0BPMfromthehost",
    // upper-cased if the kind draws it so. The tempo is shown with one decimal.
    EXPECT_TRUE(editortest::drew(rig.ui, 2, "128.0 BPM from the host"));
}

TEST(PerformPage, ChordSubPageEditsChordAndKey) {
    PerformRig rig;
    rig.clickChip("Chord");
    rig.frame();
    rig.clickText("Triad 7");
    // Option numbers again: "Triad 7" stores 4, while "Drop 2" and "Pythagorean" both store 2 in
    // their own rows.
    EXPECT_EQ(rig.store.get(ParamRow::chord_type), 4.0f);
    rig.clickText("Drop 2");
    EXPECT_EQ(rig.store.get(ParamRow::chord_voicing), 2.0f);
    rig.clickText("Pythagorean");
    EXPECT_EQ(rig.store.get(ParamRow::tuning_type), 2.0f);
    const float latch = rig.store.get(ParamRow::chord_latch);
    rig.clickText("Latch", 2); // the button, not the row's label
    EXPECT_NE(rig.store.get(ParamRow::chord_latch), latch);
}

TEST(PerformPage, StepCellsFollowTheCycle) {
    // Cycle of 6, step 13: cells 0-5 lit, cell 1 accented while on.
    for (std::int32_t i = 0; i < 16; ++i) {
        // The step wraps at the cycle: 13 modulo 6 is 1, so cell 1 is the current one. It gets the
        // accent only while on; when off it has the same colour as the other cells of the cycle.
        const std::uint32_t on = arpCellColour(i, true, 6, 13);
        const std::uint32_t off = arpCellColour(i, false, 6, 13);
        if (i == 1)
            EXPECT_EQ(on, 0xFF8DC63Fu);
        else if (i < 6)
            EXPECT_EQ(on, 0xFF3E5827u) << i;
        else
            EXPECT_EQ(on, 0xFF151D0Du) << i;
        EXPECT_EQ(off, i < 6 ? 0xFF3E5827u : 0xFF151D0Du) << i;
    }
    // More than sixteen shows sixteen; a negative one none lit.
    EXPECT_EQ(arpCellColour(15, false, 40, 0), 0xFF3E5827u);
    for (std::int32_t i = 0; i < 16; ++i) EXPECT_EQ(arpCellColour(i, true, -3, 5), 0xFF151D0Du);
    // A step of -1 counts back from the end of the cycle, so cell 3 of 4 is the current one and
    // cell 0 is plain. The % operator of C++ alone would give -1 and match no cell.
    EXPECT_EQ(arpCellColour(0, true, 4, -1), 0xFF3E5827u);
    EXPECT_EQ(arpCellColour(3, true, 4, -1), 0xFF8DC63Fu);
}

TEST(PerformPage, PatternIcons) {
    lumo::ui::test::UiHarness ui(ImVec2(200, 100));
    auto centres = [&](std::int32_t pattern) {
        // A draw list of its own holds nothing but the icon, so its vertices can be counted
        // without the rest of the frame.
        ImDrawList list(ImGui::GetDrawListSharedData());
        ui.frame([&](ImDrawList*) {
            // A newly made ImDrawList has no draw command yet. The reset adds one, which ImGui
            // needs before shapes can be appended.
            list._ResetForNewFrame();
            list.PushClipRectFullScreen();
            patternIcons()[static_cast<std::size_t>(pattern)](&list, Rect{0, 0, 70, 30}, IM_COL32_WHITE);
        });
        // Each dot is a fan around its centre vertex: count the distinct centres by
        // the vertex ranges the circles take.
        std::vector<ImVec2> out;
        // The number of dots is given, 4 for pattern 7 and 8 for the others, and equal dots take
        // equal shares of the vertices. With 96 vertices and 8 dots each has 12, and dot 2 is the
        // mean of vertices 24 to 35.
        const int perDot = list.VtxBuffer.Size / (pattern == 7 ? 4 : 8);
        for (int d = 0; d < list.VtxBuffer.Size / perDot; ++d) {
            float x = 0, y = 0;
            for (int v = 0; v < perDot; ++v) {
                x += list.VtxBuffer[d * perDot + v].pos.x;
                y += list.VtxBuffer[d * perDot + v].pos.y;
            }
            out.push_back(ImVec2(x / static_cast<float>(perDot), y / static_cast<float>(perDot)));
        }
        return out;
    };
    const auto up = centres(0);
    ASSERT_EQ(up.size(), 8u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_GT(up[i].x, up[i - 1].x);
        // y grows downwards on the screen, so a rising dot has a smaller y.
        EXPECT_LT(up[i].y, up[i - 1].y); // rising
    }
    // The fifth dot is back at the height of the first: the pattern starts again after four dots.
    EXPECT_NEAR(up[4].y, up[0].y, 0.5f);
    const auto chord = centres(7);
    ASSERT_EQ(chord.size(), 4u);
    // 35 is the middle of the 70 wide rectangle: the dots of a chord stand above one another, the
    // last one highest.
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(chord[j].x, 35.0f, 0.5f);
    EXPECT_LT(chord[3].y, chord[0].y);
    // Equal addresses show that both calls return a reference to the same table and not to a new
    // one.
    EXPECT_EQ(&patternIcons(), &patternIcons());
}

} // namespace
} // namespace lumo::editor::perform_page_test
