/*
 * Checks how the editor view is built, laid out, steered and closed, by drawing it headlessly over
 * a real store, session and live engine. State set on the view or its context, or a mouse event
 * queued in the harness, takes effect when a frame is drawn, so the tests act, draw, and then read
 * the last layout, the context or the changes queued for the host. The closing tests destroy the
 * view while a button is down and read what its destruction reported to the session's undo or to
 * the store. The store and session outlive the view there, which is what makes that reading
 * possible.
 */
#include "editor/view/editor_view.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "editor/graphs/effect_graphs.h"
#include "editor/view/plugin_editor_factory.h"
#include "editor_rig.h"
#include "engine/param_table.h"
#include "ui/core/context.h"

namespace lumo::editor::editor_view_test {
namespace {

using editortest::EditorRig;
using lumo::ui::Rect;

// Values go in as text, so a case can hold wrong capitals, trailing blanks or words where a number
// is expected and exercise how the view reads them back.
lumo::Settings settingsWith(const std::map<std::string, std::string>& values) {
    lumo::Settings s = lumo::Settings::forFile({});
    for (const auto& [k, v] : values) s.setString(k, v);
    return s;
}

// The mode matches the exact text "simple"; "Simple" and "simple " both fall back to the advanced
// mode. The switches read their text as a number: "0.5" shows the keys, while "0" and the
// unreadable "words" leave a strip hidden. With nothing stored, the view opens in advanced mode at
// size 1 with both strips hidden.
TEST(EditorView, StoredSettingsChooseModeKeysTrayAndSize) {
    const struct {
        std::map<std::string, std::string> values;
        std::uint32_t mode;
        bool keys;
        bool sources;
        float size;
    } cases[] = {
        {{}, kAdvancedMode, false, false, 1.0f},
        {{{"ui.mode", "simple"}}, kSimpleMode, false, false, 1.0f},
        {{{"ui.mode", "Simple"}}, kAdvancedMode, false, false, 1.0f},
        {{{"ui.mode", "simple "}}, kAdvancedMode, false, false, 1.0f},
        {{{"ui.keys", "0.5"}, {"ui.sources", "1"}, {"ui.size", "1.25"}}, kAdvancedMode, true, true, 1.25f},
        {{{"ui.keys", "0"}, {"ui.sources", "words"}}, kAdvancedMode, false, false, 1.0f},
    };
    for (const auto& c : cases) {
        lumo::Settings settings = settingsWith(c.values);
        // The rig keeps a pointer to the settings, so they are declared first and destroyed after
        // it.
        EditorRig rig(&settings);
        EXPECT_EQ(rig.view->context().mode, c.mode);
        EXPECT_EQ(rig.view->keysShown(), c.keys);
        EXPECT_EQ(rig.view->sourcesShown(), c.sources);
        EXPECT_FLOAT_EQ(rig.view->context().scale, c.size);
        EXPECT_EQ(rig.view->context().page, kFilterAmpPage);
    }
}

// A view given no hooks must still have a performance and a snapshot to use, so callers need no
// null checks. Its edits come from the session either way.
TEST(EditorView, NullHooksAndSettingsUseTheViewsOwnObjects) {
    editortest::Instrument inst;
    lumo::ui::test::UiHarness ui;
    EditorView view(inst.store, inst.session, inst.synthView, nullptr, EditorHooks{});
    ASSERT_NE(view.context().performance, nullptr);
    ASSERT_NE(view.context().snapshot, nullptr);
    // The synth view passed in belongs to the live engine, yet that must not make the engine the
    // performance; it has to be handed over through the hooks.
    EXPECT_NE(view.context().performance, static_cast<instrument::Performance*>(inst.engine.get()));
    EXPECT_EQ(view.context().snapshot->tempo.load(), 120.0);
    EXPECT_EQ(view.context().edits, &inst.session.tracked());
    view.context().performance->playNote(60, 1.0f, true); // plays nothing, harmlessly
    ui.rootFrame(view);
}

// The plug-in's factory: a view only over a whole instance, with the live
// engine's scope behind its spectrum and the module's build text in its About box.
TEST(EditorView, ThePluginFactoryMakesTheViewOverAWholeInstance) {
    editortest::Instrument inst;
    lumo::instrument::EditorViewTargets targets{&inst.store, &inst.session, inst.synthView, nullptr,
                                                inst.engine.get(), &inst.engine->snapshot(), nullptr,
                                                &inst.engine->scopeCapture()};
    // The text is set before the view is made and cleared before it is read back, so the check
    // below also shows that the view keeps the text it was created with. Clearing it also stops it
    // reaching views made by later tests.
    setPluginEditorBuildText("LUMO_BUILD ver:test");
    const std::unique_ptr<lumo::ui::View> made = makePluginEditorView(targets);
    setPluginEditorBuildText(nullptr);
    auto* view = dynamic_cast<EditorView*>(made.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->topBar().buildText(), "LUMO_BUILD ver:test");
    EXPECT_EQ(view->context().performance, static_cast<instrument::Performance*>(inst.engine.get()));
    // One missing part is enough for the factory to return null instead of a view that would lack
    // its session.
    lumo::instrument::EditorViewTargets partial = targets;
    partial.session = nullptr;
    EXPECT_EQ(makePluginEditorView(partial), nullptr);
}

TEST(EditorView, StripsAreCarvedFromTheBottomAndThePageTakesTheRest) {
    EditorRig rig;
    rig.frame();
    // A copy, because the next frames lay the view out again and the two layouts are compared
    // below.
    const auto plain = rig.view->lastLayout();
    const Rect content = rig.ui.lastFrame().content;
    EXPECT_EQ(plain.drawnPage, kFilterAmpPage);
    EXPECT_FLOAT_EQ(plain.bottomStrip.height, kBottomStripHeight);
    EXPECT_FLOAT_EQ(plain.bottomStrip.y + plain.bottomStrip.height, content.y + content.height);
    // The page ends 10 units above the bottom strip and starts below the top bar.
    EXPECT_FLOAT_EQ(plain.page.y + plain.page.height + kStripGap, plain.bottomStrip.y);
    EXPECT_GT(plain.page.y, content.y);
    EXPECT_EQ(plain.keys.height, 0.0f);
    EXPECT_EQ(plain.sourcesTray.height, 0.0f);

    // From the bottom up the order is now bottom strip, sources tray, keys, page, with one gap
    // between neighbours.
    rig.view->setKeysShown(true);
    rig.view->setSourcesShown(true);
    rig.frame();
    const auto full = rig.view->lastLayout();
    EXPECT_FLOAT_EQ(full.sourcesTray.y + full.sourcesTray.height + kStripGap, full.bottomStrip.y);
    EXPECT_FLOAT_EQ(full.keys.y + full.keys.height + kStripGap, full.sourcesTray.y);
    EXPECT_FLOAT_EQ(full.page.y + full.page.height + kStripGap, full.keys.y);
    // The page's top edge stays put, so the strips take their room from its height alone. Two gaps
    // are added, not three, because the one above the bottom strip was already there in the plain
    // layout.
    EXPECT_FLOAT_EQ(full.page.y, plain.page.y);
    EXPECT_FLOAT_EQ(full.page.height,
                    plain.page.height - kSourcesTrayHeight - kKeysStripHeight - 2.0f * kStripGap);
}

// At 220 units high there is no room for everything. Strips carved later must end at exactly zero
// height, not a negative one, and the page, which takes what remains, gets nothing.
TEST(EditorView, AShortWindowGivesLaterStripsAndThePageNoHeight) {
    EditorRig rig;
    rig.view->setKeysShown(true);
    rig.view->setSourcesShown(true);
    rig.ui.setDisplaySize(ImVec2(900, 220));
    rig.frame();
    rig.frame();
    const auto l = rig.view->lastLayout();
    EXPECT_GE(l.bottomStrip.height, 0.0f);
    EXPECT_EQ(l.keys.height, 0.0f);
    EXPECT_EQ(l.page.height, 0.0f);
    EXPECT_GE(l.page.width, 0.0f);
}

// The first, a middle and a high page index each draw the page they name. Index 7 names no page,
// and the layout reports -1 for it instead of drawing a neighbour.
TEST(EditorView, PageIndexChoosesThePageAndSimpleModeDrawsItsOwn) {
    EditorRig rig;
    std::map<std::string, Rect, std::less<>> areas;
    rig.view->context().areas = &areas;
    for (std::int32_t page : {0, 3, 6}) {
        rig.view->context().page = page;
        rig.frame();
        EXPECT_EQ(rig.view->lastLayout().drawnPage, page);
    }
    ASSERT_TRUE(areas.count("page"));
    EXPECT_FLOAT_EQ(areas["page"].y, rig.view->lastLayout().page.y);
    rig.view->context().page = 7;
    rig.frame();
    EXPECT_EQ(rig.view->lastLayout().drawnPage, -1);

    rig.view->context().mode = kSimpleMode;
    rig.view->context().simplePage = kSimpleMotionPage;
    rig.frame();
    // Simple pages are numbered after the advanced ones in the layout, so one number tells which
    // page was drawn in either mode. This mode has no bottom strip.
    EXPECT_EQ(rig.view->lastLayout().drawnPage, kAdvancedPageCount + kSimpleMotionPage);
    EXPECT_EQ(rig.view->lastLayout().bottomStrip.height, 0.0f);
}

TEST(EditorView, ClosingMidDragReportsTheHeldStepOnce) {
    EditorRig rig;
    editortest::RecordingUndo undo;
    rig.session.setHostUndo(&undo);
    rig.session.tracked().addModulation(0, instrument::ParamRow::filt_cutoff, 0.3f, 0);
    // Adding the routing was itself an edit, so its calls are dropped before counting.
    undo.calls.clear();
    // The mouse goes down over the window: edits from now on are one held step.
    rig.ui.mouseMove(ImVec2(600, 500));
    rig.ui.mouseDown();
    rig.frame();
    // The edit happens while the button is down, so the step stays open across the next frame and
    // nothing has been reported yet. Destroying the view has to close it, and exactly one report
    // may follow.
    rig.session.tracked().setModulationDepth(0, 0.6f);
    rig.frame();
    const auto reported = [&] {
        int n = 0;
        for (const auto& c : undo.calls) n += c == "made Modulation depth";
        return n;
    };
    EXPECT_EQ(reported(), 0);
    rig.view.reset();
    EXPECT_EQ(reported(), 1);
    // The recorder is declared after the rig and so is destroyed before it; the session must let
    // go of it first.
    rig.session.setHostUndo(nullptr);
}

} // namespace
} // namespace lumo::editor::editor_view_test

namespace lumo::editor::editor_view_test {
namespace {

// The page tabs sit on the header's second row, 44 units each from the rail's left end.
TEST(EditorView, HeaderTabsSwitchPagesInEitherMode) {
    EditorRig rig;
    rig.frame();
    const auto clickTab = [&](int i) {
        // Tab 0 is clicked at x = 48 and tab 6 at 48 + 6 * 44 = 312. Move, press and release each
        // get their own frame, and one more frame lets the newly chosen page reach the layout.
        rig.ui.mouseMove(ImVec2(48.0f + 44.0f * static_cast<float>(i), 82.0f));
        rig.frame();
        rig.ui.mouseDown();
        rig.frame();
        rig.ui.mouseUp();
        rig.frame();
        rig.frame();
    };
    clickTab(0);
    EXPECT_EQ(rig.view->context().page, kOscillatorsPage);
    EXPECT_EQ(rig.view->lastLayout().drawnPage, kOscillatorsPage);
    clickTab(6);
    EXPECT_EQ(rig.view->context().page, kMotionPage);

    rig.view->context().mode = kSimpleMode;
    rig.frame();
    // The same rail now lists the simple pages, so the click changes the simple page index and
    // leaves the advanced one alone.
    clickTab(1);
    EXPECT_EQ(rig.view->context().simplePage, kSimpleMotionPage);
    EXPECT_EQ(rig.view->context().page, kMotionPage); // the advanced page is kept
}

} // namespace
} // namespace lumo::editor::editor_view_test

namespace lumo::editor::editor_view_test {
namespace {

// A rate is used when it is finite and above zero. Zero, negative, NaN and infinite rates all
// become 48000, so graphs have a usable rate to divide by.
TEST(EditorView, GraphsTakeTheEnginesRateOr48000WhileItHasNone) {
    const struct {
        double engine;
        double expected;
    } cases[] = {{44100.0, 44100.0}, {96000.0, 96000.0}, {0.0, 48000.0}, {-1.0, 48000.0},
                 {std::numeric_limits<double>::quiet_NaN(), 48000.0},
                 {std::numeric_limits<double>::infinity(), 48000.0}};
    for (const auto& c : cases) EXPECT_EQ(graphSampleRate(c.engine), c.expected) << c.engine;

    editortest::EditorRig rig;
    EXPECT_EQ(rig.view->context().sampleRate(), 48000.0);
    // Preparing the engine again under an open view shows that the context asks the engine each
    // time and keeps no copy; the 48000 above would look the same either way.
    rig.engine->prepare(44100.0, 256);
    EXPECT_EQ(rig.view->context().sampleRate(), 44100.0);
    EditorContext none;
    EXPECT_EQ(none.sampleRate(), 48000.0);
}

} // namespace
} // namespace lumo::editor::editor_view_test

namespace lumo::editor::editor_view_test {
namespace {

// Closing the editor in the middle of a drag (a knob, the tune slider, the
// morph fader) ends the store gestures the drag opened, so the host is not left
// with a gesture that never ends.
TEST(EditorView, ClosingMidDragEndsTheStoreGesturesItOpened) {
    enum class Drag { knob, slider, morph };
    for (const Drag drag : {Drag::knob, Drag::slider, Drag::morph}) {
        SCOPED_TRACE(static_cast<int>(drag));
        editortest::EditorRig rig;
        std::map<std::string, Rect, std::less<>> areas;
        rig.view->context().areas = &areas;
        rig.frame();
        ImVec2 at{};
        std::vector<std::uint32_t> rows;
        if (drag == Drag::knob) {
            const Rect r = areas["knob/master_vol"];
            at = {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
            rows = {static_cast<std::uint32_t>(instrument::ParamRow::master_vol)};
        } else if (drag == Drag::slider) {
            const Rect r = areas["knob/master_tune"];
            at = {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
            rows = {static_cast<std::uint32_t>(instrument::ParamRow::master_tune)};
        } else {
            BottomStrip& strip = rig.view->bottomStrip();
            // The two held states differ in resonance and sustain alone, so the morph fader
            // between them should open gestures for just those two rows.
            strip.hold(0, rig.store);
            rig.store.set(instrument::ParamRow::filt_reso, 0.6f);
            rig.store.set(instrument::ParamRow::amp_sustain, 0.2f);
            strip.hold(1, rig.store);
            const Rect m = strip.lastLayout().morph;
            at = {m.x + m.width * 0.5f, m.y + m.height * 0.5f + 8.0f};
            rows = {static_cast<std::uint32_t>(instrument::ParamRow::filt_reso),
                    static_cast<std::uint32_t>(instrument::ParamRow::amp_sustain)};
            // The comparison below is by position, so this expects the morph to open its gestures
            // in ascending row order.
            std::sort(rows.begin(), rows.end());
        }
        rig.view->context().areas = nullptr;
        // Setting the parameters above may have queued changes of its own; they are emptied out so
        // that what follows comes from the drag.
        rig.drain();
        rig.ui.mouseMove(at);
        rig.frame();
        rig.ui.mouseDown();
        rig.frame();
        // Moving both sideways and upwards lets one motion serve all three controls.
        rig.ui.mouseMove(ImVec2(at.x + 10.0f, at.y - 20.0f));
        rig.frame();
        std::vector<instrument::ParamChange> changes = rig.drain();
        std::vector<std::uint32_t> begun;
        std::size_t values = 0;
        for (const auto& c : changes) {
            if (c.kind == instrument::ParamChangeKind::BeginGesture) begun.push_back(c.param);
            if (c.kind == instrument::ParamChangeKind::Value) ++values;
        }
        ASSERT_EQ(begun, rows);
        // At least one value per row proves the drag really moved something, so the ends checked
        // below belong to gestures in use.
        EXPECT_GE(values, rows.size()) << "the drag moved nothing";

        // The button is still down here, so the ends can come from nothing but the view's
        // destruction.
        rig.view.reset();
        changes = rig.drain();
        std::vector<std::uint32_t> ended;
        for (const auto& c : changes)
            if (c.kind == instrument::ParamChangeKind::EndGesture) ended.push_back(c.param);
        EXPECT_EQ(ended, rows);
        // Equal sizes mean closing queued the gesture ends and nothing else: no late value and no
        // second begin.
        EXPECT_EQ(changes.size(), ended.size());
    }
}

} // namespace
} // namespace lumo::editor::editor_view_test
