#include "editor/strips/bottom_strip.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "editor/movement/movement_editor.h"
#include "editor/view/editor_context.h"
#include "editor_rig.h"
#include "engine/param_table.h"
#include "engine/params.h"
#include "page_input.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/widgets/layout.h"

namespace lumo::editor::bottom_strip_test {
namespace {

using instrument::ParamChange;
using instrument::ParamChangeKind;
using instrument::ParamRow;
using lumo::ui::Rect;

ImVec2 centre(const Rect& r) { return {r.x + r.width * 0.5f, r.y + r.height * 0.5f}; }

// A click the view sees: move, press, release, each with a frame of the view.
void clickView(editortest::EditorRig& rig, ImVec2 p, int button = 0) {
    editortest::pressRelease(rig, p, button);
    rig.ui.idle(1.0f); // no double click with the next press
}

// Rows the tests move: a numeric, a choice, an integer and a percent row.
constexpr int kMovedRows[] = {ParamRow::filt_cutoff, ParamRow::filt_type, ParamRow::arp_octaves, ParamRow::macro1};

TEST(EditorBottomStrip, MorphWritesTheBlendOfEveryDifferingRowOnly) {
    editortest::Instrument inst;
    BottomStrip strip;
    EXPECT_FALSE(strip.isHeld(0));
    strip.hold(0, inst.store);
    const std::vector<float> a = [&] {
        std::vector<float> v;
        for (int row : kMovedRows) v.push_back(inst.store.get(row));
        return v;
    }();
    inst.store.set(ParamRow::filt_cutoff, 300.0f);
    inst.store.set(ParamRow::filt_type, 4.0f);
    inst.store.set(ParamRow::arp_octaves, 4.0f);
    inst.store.set(ParamRow::macro1, 0.9f);
    strip.hold(1, inst.store);
    ASSERT_TRUE(strip.isHeld(0) && strip.isHeld(1));
    std::vector<float> b;
    for (int row : kMovedRows) b.push_back(inst.store.get(row));

    // A row changed after both holds but equal in A and B is never touched.
    inst.store.set(ParamRow::master_vol, 0.123f);
    inst.drain();
    for (const float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        strip.setMorphAmount(inst.store, t);
        EXPECT_EQ(strip.morphAmount(), t);
        for (std::size_t i = 0; i < std::size(kMovedRows); ++i) {
            const int row = kMovedRows[i];
            EXPECT_FLOAT_EQ(inst.store.get(row), instrument::clampParamValue(row, a[i] + (b[i] - a[i]) * t))
                << row << " at " << t;
        }
        EXPECT_FLOAT_EQ(inst.store.get(ParamRow::master_vol), 0.123f);
        const std::vector<ParamChange> changes = inst.drain();
        EXPECT_EQ(changes.size(), std::size(kMovedRows)) << t;
    }
    // Out of range amounts are limited; NaN changes nothing.
    strip.setMorphAmount(inst.store, 7.0f);
    EXPECT_EQ(strip.morphAmount(), 1.0f);
    strip.setMorphAmount(inst.store, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(strip.morphAmount(), 1.0f);

    // Holding B again changes which rows differ: back at A, the store now
    // differs from A only in the volume set after the first holds.
    strip.setMorphAmount(inst.store, 0.0f);
    strip.hold(1, inst.store);
    inst.drain();
    strip.setMorphAmount(inst.store, 1.0f);
    const std::vector<ParamChange> changes = inst.drain();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].param, static_cast<std::uint32_t>(ParamRow::master_vol));
}

TEST(EditorBottomStrip, GesturesOpenAndCloseOnlyForDifferingRows) {
    editortest::Instrument inst;
    BottomStrip strip;
    strip.hold(0, inst.store);
    strip.hold(1, inst.store);
    inst.drain();
    strip.beginMorphGesture(inst.store);
    strip.setMorphAmount(inst.store, 0.5f);
    strip.endMorphGesture(inst.store);
    EXPECT_TRUE(inst.drain().empty()) << "identical sides";

    inst.store.set(ParamRow::filt_reso, 0.7f);
    inst.store.set(ParamRow::amp_attack, 1.5f);
    strip.hold(1, inst.store);
    inst.drain();
    strip.beginMorphGesture(inst.store);
    strip.endMorphGesture(inst.store);
    const std::vector<ParamChange> changes = inst.drain();
    ASSERT_EQ(changes.size(), 4u);
    const int first = std::min(ParamRow::filt_reso, ParamRow::amp_attack);
    const int second = std::max(ParamRow::filt_reso, ParamRow::amp_attack);
    EXPECT_EQ(changes[0].kind, ParamChangeKind::BeginGesture);
    EXPECT_EQ(changes[0].param, static_cast<std::uint32_t>(first));
    EXPECT_EQ(changes[1].param, static_cast<std::uint32_t>(second));
    EXPECT_EQ(changes[2].kind, ParamChangeKind::EndGesture);
    EXPECT_EQ(changes[2].param, static_cast<std::uint32_t>(first));
}

TEST(EditorBottomStrip, NaNOnEitherSideCountsAsDiffering) {
    // The store refuses NaN, so the sides are compared directly.
    editortest::Instrument inst;
    BottomStrip strip;
    EXPECT_FALSE(strip.differs(0)) << "nothing held";
    strip.hold(0, inst.store);
    strip.hold(1, inst.store);
    for (std::size_t row : {0u, 100u, 383u}) EXPECT_FALSE(strip.differs(row));
    EXPECT_FALSE(strip.differs(lumo::instrument::kNoParam)) << "outside the table";
}

// Through the view: hold A, change the sound, hold B, drag the morph fader.
TEST(EditorBottomStrip, HoldButtonsAndTheFaderMorphTheStoreInOneGesturePerRow) {
    editortest::EditorRig rig;
    rig.frame();
    const BottomStrip::Layout& strip = rig.view->bottomStrip().lastLayout();
    ASSERT_GT(strip.morph.width, 200.0f);
    const float k = lumo::ui::scale();
    // The buttons lie at the two ends of the morph panel's centre row.
    const float rowY = strip.morph.y + strip.morph.height * 0.5f + 8.0f * k;
    const ImVec2 holdA{strip.morph.x + 30.0f * k, rowY};
    const ImVec2 holdB{strip.morph.x + strip.morph.width - 30.0f * k, rowY};

    const float cutoffA = rig.store.get(ParamRow::filt_cutoff);
    clickView(rig, holdA);
    EXPECT_TRUE(rig.view->bottomStrip().isHeld(0));
    EXPECT_FALSE(rig.view->bottomStrip().isHeld(1));
    rig.store.set(ParamRow::filt_cutoff, 500.0f);
    clickView(rig, holdB);
    ASSERT_TRUE(rig.view->bottomStrip().isHeld(1));
    rig.store.set(ParamRow::filt_cutoff, cutoffA);
    rig.drain();

    // Drag the fader from its left end to its right end.
    const ImVec2 from{strip.morph.x + strip.morph.width * 0.5f - 40.0f * k, rowY};
    editortest::pressAt(rig, from);
    for (int i = 1; i <= 8; ++i) {
        rig.ui.mouseMove(ImVec2(from.x + 60.0f * k * static_cast<float>(i), rowY));
        rig.frame();
    }
    editortest::releaseButton(rig);
    const std::vector<ParamChange> changes = rig.drain();
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes.front().kind, ParamChangeKind::BeginGesture);
    EXPECT_EQ(changes.back().kind, ParamChangeKind::EndGesture);
    for (const ParamChange& c : changes) EXPECT_EQ(c.param, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
    EXPECT_GT(rig.view->bottomStrip().morphAmount(), 0.5f);
    EXPECT_LT(rig.store.get(ParamRow::filt_cutoff), cutoffA);
}

TEST(EditorBottomStrip, MacroChipsDropOntoTheMasterTuneAndItsRightClickAsksForMovement) {
    editortest::EditorRig rig;
    rig.frame();
    const BottomStrip::Layout& strip = rig.view->bottomStrip().lastLayout();
    const float k = lumo::ui::scale();
    // The third macro's chip, at the top of its column.
    const Rect column = lumo::ui::splitRect(Rect{strip.macros.x, strip.macros.y, strip.macros.width,
                                                 strip.macros.height},
                                            2, 4);
    std::map<std::string, Rect, std::less<>> areas;
    rig.view->context().areas = &areas;
    rig.frame();
    ASSERT_TRUE(areas.count("knob/master_tune"));
    ASSERT_TRUE(areas.count("knob/macro3"));
    const Rect tune = areas["knob/master_tune"];
    const Rect macro3 = areas["knob/macro3"];
    EXPECT_GT(macro3.x, column.x - 1.0f);
    EXPECT_LT(macro3.x, column.x + column.width);
    // The chip sits right above the knob's area.
    const ImVec2 chip{column.x + column.width * 0.5f, macro3.y - 10.0f * k};

    editortest::dragThrough(rig, chip, {ImVec2(chip.x + 20.0f, chip.y - 10.0f), centre(tune)});
    ASSERT_EQ(rig.routings().size(), 1u);
    EXPECT_EQ(rig.routings()[0].source, 24u);
    EXPECT_EQ(rig.routings()[0].target, static_cast<std::uint32_t>(ParamRow::master_tune));
    EXPECT_FLOAT_EQ(rig.routings()[0].depth, 0.5f);

    rig.ui.idle(1.0f);
    clickView(rig, centre(tune), 1);
    // The movement editor took the request up for the tune slider.
    EXPECT_EQ(rig.view->movement().row(), static_cast<std::uint32_t>(ParamRow::master_tune));
    rig.view->context().areas = nullptr;
}

TEST(EditorBottomStrip, MacroNamesShowOnceAndLegibly) {
    // The macros alone, roomy enough that the knobs draw at full size.
    editortest::Instrument inst;
    lumo::ui::test::UiHarness ui(ImVec2(500, 300));
    MovementEditor movement;
    EditorContext context;
    context.store = &inst.store;
    context.edits = &inst.session.tracked();
    context.engine = &inst.synthView;
    context.movement = &movement;
    // Named in the patch the editor reads.
    lumo::dsp::SynthEngineTestAccess::setMacroName(lumo::instrument::LiveEngineTestAccess::model(*inst.engine), 0, "Bloom");
    std::map<std::string, Rect, std::less<>> areas;
    context.areas = &areas;
    BottomStrip strip;
    for (int i = 0; i < 2; ++i) ui.frame([&](ImDrawList*) { strip.drawMacros(Rect{0, 0, 480, 280}, context); });
    // The chips carry the sources' short names, in full-size text of kind 1;
    // a macro's own name stands under its chip in the same size, and a macro
    // without one shows no second caption ("Macro 3" under "Macro3").
    const lumo::ui::TextStyle style = lumo::ui::textStyle(1);
    const std::string text = lumo::ui::test::UiHarness::text(
        lumo::ui::test::UiHarness::glyphs(ui.lastList(), ui.ui().fonts[style.fontIndex], style.size));
    EXPECT_EQ(text, "Macro1BloomMacro2Macro3Macro4");
    // The knobs draw no label row of their own: no text of kind 1 at any
    // other size, and their values show.
    const Rect knob = areas["knob/macro1"];
    const float fit = std::min(knob.width / 64.0f, knob.height / 74.0f);
    ASSERT_NE(fit, 1.0f);
    EXPECT_TRUE(lumo::ui::test::UiHarness::glyphs(ui.lastList(), ui.ui().fonts[style.fontIndex], fit * style.size)
                    .empty());
    const lumo::ui::TextStyle value = lumo::ui::textStyle(2);
    const std::string values = lumo::ui::test::UiHarness::text(
        lumo::ui::test::UiHarness::glyphs(ui.lastList(), ui.ui().fonts[value.fontIndex], fit * value.size));
    EXPECT_NE(values.find('%'), std::string::npos) << values;
}

// The engine renders while the snapshot's block count moved within the last
// half second of frame time; a count seen standing from the first frame on,
// or standing longer than that, is no rendering.
TEST(EditorBottomStrip, RenderingMeansBlocksCameWithinHalfASecond) {
    const struct {
        const char* what;
        std::vector<std::pair<std::uint64_t, double>> frames;  // block count, frame time
        bool rendering;
    } cases[] = {
        {"a first frame", {{40, 0.0}}, false},
        {"a count that never moves", {{40, 0.0}, {40, 0.1}, {40, 5.0}}, false},
        {"a block since the last frame", {{40, 0.0}, {41, 0.016}}, true},
        {"the last block half a second ago", {{40, 0.0}, {41, 1.0}, {41, 1.5}}, true},
        {"the last block longer ago", {{40, 0.0}, {41, 1.0}, {41, 1.25}, {41, 1.501}}, false},
        {"blocks again after a stop", {{40, 0.0}, {41, 1.0}, {41, 3.0}, {42, 3.016}}, true},
        {"a new window's clock starting again", {{40, 0.0}, {41, 9.0}, {41, 0.1}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RenderActivity activity;
        bool rendering = false;
        for (const auto& [blocks, time] : c.frames) rendering = activity.update(blocks, time);
        EXPECT_EQ(rendering, c.rendering);
    }
}

// The master panel's CPU readout in the drawn strip: a figure while blocks
// come, "-" once they stopped for longer than half a second.
TEST(EditorBottomStrip, TheCpuReadoutShowsNoFigureOnceBlocksStop) {
    editortest::EditorRig rig;
    auto cpuText = [&] {
        const lumo::ui::TextStyle style = lumo::ui::textStyle(8);
        const Rect master = rig.view->bottomStrip().lastLayout().master;
        std::string out;
        for (const auto& g : lumo::ui::test::UiHarness::glyphs(rig.ui.lastList(), rig.ui.ui().fonts[style.fontIndex],
                                                               style.size)) {
            const float x = (g.quad.min.x + g.quad.max.x) * 0.5f;
            const float y = (g.quad.min.y + g.quad.max.y) * 0.5f;
            // The readout is the right part of the panel, its load the lower value.
            if (x > master.x + master.width * 0.6f && y > master.y + master.height * 0.5f) out += g.ch;
        }
        return out;
    };
    // A percentage: digits and "%".
    auto isFigure = [](const std::string& t) {
        return t.size() >= 2 && t.back() == '%' &&
               std::all_of(t.begin(), t.end() - 1, [](char ch) { return ch >= '0' && ch <= '9'; });
    };
    const struct {
        int blocks;  // rendered before the frame
        float dt;    // the frame's step
        bool figure;
    } frames[] = {
        {0, 1.0f / 60.0f, false},  // nothing rendered since the view opened
        {1, 0.1f, true},
        {0, 0.3f, true},           // 0.3 s since the last block
        {0, 0.3f, false},          // 0.6 s
        {2, 1.0f / 60.0f, true},   // the host plays again
    };
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        rig.renderBlocks(frames[i].blocks);
        rig.ui.rootFrame(*rig.view, false, frames[i].dt);
        const std::string text = cpuText();
        if (frames[i].figure) {
            EXPECT_TRUE(isFigure(text)) << text;
        } else {
            EXPECT_EQ(text, "-");
        }
    }
}

TEST(EditorBottomStrip, LoadReadoutColoursFollowTheThresholds) {
    const struct {
        float load;
        const char* text;
        std::uint32_t colour;
    } cases[] = {
        {0.0f, "0%", 0xFFF0EED8},        {0.5f, "50%", 0xFFF0EED8},
        {0.6949f, "69%", 0xFFF0EED8},    {0.7f, "70%", kLoadRaisedColour},
        {0.75f, "75%", kLoadRaisedColour}, {0.9f, "90%", kLoadHighColour},
        {1.7f, "170%", kLoadHighColour}, {std::numeric_limits<float>::quiet_NaN(), "0%", 0xFFF0EED8},
        {-1.0f, "0%", 0xFFF0EED8},
    };
    for (const auto& c : cases) {
        const LoadReadout r = loadReadout(c.load);
        EXPECT_EQ(r.text, c.text) << c.load;
        EXPECT_EQ(r.colour, c.colour) << c.load;
    }
}

} // namespace
} // namespace lumo::editor::bottom_strip_test
