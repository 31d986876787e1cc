#include "editor/pages/effects_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>

#include "editor_rig.h"
#include "page_text.h"
#include "ui/theme/contrast.h"
#include "ui/theme/palette.h"
#include "engine/dsp/effects/effect_chain.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/param_table.h"
#include "page_input.h"
#include "ui/core/colour.h"
#include "ui/widgets/selectors.h"
#include "ui/widgets/switches.h"

namespace lumo::editor::effects_page_test {
namespace {

using lumo::dsp::SynthEngineTestAccess;
using lumo::instrument::ParamChange;
using lumo::instrument::ParamChangeKind;
using lumo::instrument::ParamRow;
using lumo::ui::Rect;
using lumo::ui::test::UiHarness;

// Panel geometry of the toolkit: content 10 in from the sides, 30 below the top.
constexpr float kPanelInset = 10.0f;
constexpr float kPanelTop = 30.0f;
constexpr float kPitch = 34.0f; // rack rows of 30 and gaps of 4

ImVec2 centreOf(const Rect& r) { return ImVec2(r.x + r.width / 2.0f, r.y + r.height / 2.0f); }

struct EffectsRig : editortest::EditorRig {
    EffectsRig() {
        view->context().areas = &areas;
        view->context().page = kEffectsPage;
        frame();
        frame();
    }
    EffectsTab& tab() { return view->effects(); }
    Rect rack() { return areas.at("effect-rack"); }
    Rect card() { return areas.at("effect"); }
    Rect cardContent() {
        const Rect c = card();
        return Rect{c.x + kPanelInset, c.y + kPanelTop, c.width - 2.0f * kPanelInset,
                    c.height - kPanelTop - kPanelInset};
    }
    // Rows of the Voice panel (0 texture, 1 and 2 distortion and filter box).
    ImVec2 voiceRow(int i) {
        const Rect r = rack();
        return ImVec2(r.x + r.width * 0.6f, r.y + kPanelTop + static_cast<float>(i) * kPitch + 15.0f);
    }
    // Chain row i, right of its switch.
    ImVec2 chainRow(int i) {
        const Rect a = tab().chainArea;
        return ImVec2(a.x + a.width * 0.6f, a.y + static_cast<float>(i) * kPitch + 15.0f);
    }
    ImVec2 chainSwitch(int i) {
        const Rect a = tab().chainArea;
        return ImVec2(a.x + 15.0f, a.y + static_cast<float>(i) * kPitch + 15.0f);
    }
    // The card's knob rows A and B: mode row 24 and 8 below the graph (when it has one).
    Rect knobRow(bool withGraph, int which) {
        Rect c = cardContent();
        if (withGraph) {
            const float g = 0.48f * c.height + 12.0f;
            c.y += g;
            c.height -= g;
        }
        c.y += 32.0f;
        c.height -= 32.0f;
        const float a = std::min(0.5f * c.height, 170.0f);
        return Rect{c.x, c.y + a * static_cast<float>(which), c.width, a};
    }
    ImVec2 knob(bool withGraph, int row, int column) {
        const Rect r = knobRow(withGraph, row);
        const float w = r.width / 7.0f;
        return ImVec2(r.x + w * (static_cast<float>(column) + 0.5f), r.y + r.height * 0.45f);
    }
    Rect graph() {
        Rect c = cardContent();
        c.height *= 0.48f;
        return c;
    }

    void click(ImVec2 p) {
        editortest::pressRelease(*this, p);
        ui.idle(1.0f); // no double click with the next press
    }
    void drag(ImVec2 from, ImVec2 to, bool shift = false) {
        ui.mouseMove(from);
        if (shift) ui.key(ImGuiKey_LeftShift, true), ui.key(ImGuiMod_Shift, true);
        frame();
        ui.mouseDown();
        frame();
        editortest::moveInSteps(*this, from, to, 6);
        editortest::releaseButton(*this);
        if (shift) ui.key(ImGuiKey_LeftShift, false), ui.key(ImGuiMod_Shift, false);
        ui.idle(1.0f);
    }
    void select(std::int32_t kind) {
        tab().selectedEffect = kind;
        frame();
        frame();
    }
    // Rows that received changes, in order of their first change.
    std::vector<std::uint32_t> changedRows() {
        std::vector<std::uint32_t> rows;
        for (const ParamChange& c : drain())
            if (std::find(rows.begin(), rows.end(), c.param) == rows.end()) rows.push_back(c.param);
        return rows;
    }
    EffectOrder engineOrder() {
        // The order the engine builds from the values it took with its last block.
        EffectOrderRecord r;
        r.permutation = static_cast<std::int32_t>(std::lround(synth().paramValue(ParamRow::fx_chain_order)));
        const int rows[6] = {ParamRow::volshaper_position, ParamRow::tape_position,      ParamRow::phaser_position,
                             ParamRow::flanger_position,   ParamRow::disperser_position, ParamRow::stutter_position};
        for (int i = 0; i < 6; ++i) r.positions[static_cast<std::size_t>(i)] =
            static_cast<std::int32_t>(std::lround(synth().paramValue(rows[i])));
        return effectOrderOf(r);
    }
    // Renders `seconds` of a held note from a reset engine; the left channel.
    std::vector<float> renderNote(double seconds) {
        std::vector<float> out;
        std::vector<float> left(256), right(256);
        engine->reset(); // takes the engine's lock itself
        engine->playNote(48, 1.0f, true);
        const int blocks = static_cast<int>(seconds * 48000.0 / 256.0);
        for (int b = 0; b < blocks; ++b) {
            engine->processBlock(left.data(), right.data(), 256, [] {});
            out.insert(out.end(), left.begin(), left.end());
        }
        engine->playNote(48, 0.0f, false);
        return out;
    }

    std::map<std::string, Rect, std::less<>> areas;
};

TEST(EffectsPage, RackAndCardShareThePageAndTheLinkOpensFilterAmp) {
    EffectsRig rig;
    EXPECT_EQ(rig.view->lastLayout().drawnPage, kEffectsPage);
    const Rect page = rig.view->lastLayout().page;
    EXPECT_FLOAT_EQ(rig.rack().width, 290.0f);
    EXPECT_FLOAT_EQ(rig.card().x, page.x + 300.0f);
    EXPECT_FLOAT_EQ(rig.card().x + rig.card().width, page.x + page.width);
    EXPECT_FLOAT_EQ(rig.tab().chainArea.y, rig.rack().y + 138.0f + 10.0f + kPanelTop);

    // filt_dist_order 0: texture, filter box, distortion. A click on the
    // distortion row selects it; one on the box leaves for Filter & Amp.
    rig.store.set(ParamRow::filt_dist_order, 0.0f);
    rig.frame();
    rig.click(rig.voiceRow(2));
    EXPECT_EQ(rig.tab().selectedEffect, kDistortionEffect);
    EXPECT_EQ(rig.view->context().page, kEffectsPage);
    rig.click(rig.voiceRow(1));
    EXPECT_EQ(rig.view->context().page, kFilterAmpPage);

    // filt_dist_order 1: the box moves below the distortion row.
    rig.view->context().page = kEffectsPage;
    rig.store.set(ParamRow::filt_dist_order, 1.0f);
    rig.frame();
    rig.click(rig.voiceRow(2));
    EXPECT_EQ(rig.view->context().page, kFilterAmpPage);
    rig.view->context().page = kEffectsPage;
    rig.tab().selectedEffect = 6;
    rig.frame();
    rig.click(rig.voiceRow(1));
    EXPECT_EQ(rig.tab().selectedEffect, kDistortionEffect);
    EXPECT_EQ(rig.view->context().page, kEffectsPage);
}

TEST(EffectsPage, ClickSelectsWithoutMovingAndReleaseOnItselfChangesNothing) {
    EffectsRig rig;
    rig.drain();
    rig.click(rig.chainRow(3)); // Delay in the default order
    EXPECT_EQ(rig.tab().selectedEffect, 5);
    rig.drag(rig.chainRow(4), ImVec2(rig.chainRow(4).x + 5.0f, rig.chainRow(4).y + 10.0f));
    EXPECT_TRUE(rig.changedRows().empty());
    EXPECT_EQ(rig.tab().dragFrom, -1);
}

TEST(EffectsPage, DraggingRowsReordersTheEnginesChain) {
    const struct {
        int from;
        float toY; // pointer y relative to the chain area's top
        EffectOrder expected;
        std::vector<std::uint32_t> rows;
    } cases[] = {
        // The first row below the last: auto-filter plays last.
        {0, 12.0f * kPitch - 10.0f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0},
         {ParamRow::fx_chain_order, ParamRow::volshaper_position, ParamRow::tape_position, ParamRow::phaser_position,
          ParamRow::flanger_position, ParamRow::disperser_position, ParamRow::stutter_position}},
        // The volume shaper to the top: only its position, 6 -> 0.
        {6, 10.0f, {6, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}, {ParamRow::volshaper_position}},
        // Far above the chain clamps to the first place, far below to the last.
        {11, -400.0f, {11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {ParamRow::stutter_position}},
        // The volume shaper last: it still follows the six lower slots, while
        // every later insert slot now has one entry fewer before it.
        {6, 2000.0f, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 6},
         {ParamRow::tape_position, ParamRow::phaser_position, ParamRow::flanger_position,
          ParamRow::disperser_position, ParamRow::stutter_position}},
    };
    for (const auto& c : cases) {
        EffectsRig rig;
        rig.ui.setDisplaySize(ImVec2(1200, 2400)); // room to drag far below the chain
        rig.frame();
        rig.frame();
        rig.drain();
        const ImVec2 from = rig.chainRow(c.from);
        rig.drag(from, ImVec2(from.x, rig.tab().chainArea.y + c.toY));
        EXPECT_EQ(rig.changedRows(), c.rows) << c.from;
        EXPECT_EQ(effectOrderOf(readEffectOrder(rig.store)), c.expected) << c.from;
        // The engine plays the new order from its next block.
        rig.renderNote(256.0 / 48000.0);
        EXPECT_EQ(rig.engineOrder(), c.expected) << c.from;
    }
}

// The EQ's place against the saturator changes the sound; the same order
// twice renders the same samples.
TEST(EffectsPage, ReorderingChangesTheSound) {
    EffectsRig rig;
    for (std::int32_t kind = 2; kind < kEffectKindCount; ++kind)
        rig.store.set(static_cast<int>(effectDescriptor(kind).bypassRow), 1.0f);
    rig.store.set(ParamRow::mbsat_bypass, 0.0f);
    rig.store.set(ParamRow::eq_bypass, 0.0f);
    rig.store.set(ParamRow::eq_mid_gain, 12.0f);
    rig.store.set(ParamRow::eq_low_gain, 12.0f);
    rig.store.set(ParamRow::mbsat_mix, 1.0f);
    for (int row : {ParamRow::mbsat_low_drive, ParamRow::mbsat_mid_drive, ParamRow::mbsat_high_drive})
        rig.store.set(row, 1.0f);
    rig.frame();
    const auto first = rig.renderNote(0.3);
    const auto again = rig.renderNote(0.3);
    ASSERT_EQ(first, again);
    // EQ (index 5) before the saturator (index 2).
    rig.drag(rig.chainRow(5), rig.chainRow(1));
    ASSERT_EQ(effectOrderOf(readEffectOrder(rig.store))[1], 5u);
    const auto moved = rig.renderNote(0.3);
    double diff = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        diff += std::fabs(static_cast<double>(first[i]) - moved[i]);
        energy += std::fabs(static_cast<double>(first[i]));
    }
    EXPECT_GT(energy, 1.0);
    EXPECT_GT(diff, 0.05 * energy);
}

TEST(EffectsPage, RackSwitchAndCardSwitchBypassInOneGesture) {
    EffectsRig rig;
    rig.store.set(ParamRow::reverb_bypass, 0.0f);
    rig.frame();
    rig.drain();
    rig.click(rig.chainSwitch(4)); // reverb in the default order
    EXPECT_EQ(rig.store.get(ParamRow::reverb_bypass), 1.0f);
    auto changes = rig.drain();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].kind, ParamChangeKind::BeginGesture);
    EXPECT_EQ(changes[1].value, 1.0f);
    EXPECT_EQ(changes[2].kind, ParamChangeKind::EndGesture);
    for (const auto& c : changes) EXPECT_EQ(c.param, static_cast<std::uint32_t>(ParamRow::reverb_bypass));
    EXPECT_EQ(rig.tab().selectedEffect, 6); // the switch does not select

    // The card's switch sits at the right of its title row.
    const Rect title = lumo::ui::panelTitleRect(rig.card());
    rig.click(ImVec2(title.x + title.width - 9.0f, title.y + title.height / 2.0f));
    EXPECT_EQ(rig.store.get(ParamRow::reverb_bypass), 0.0f);
    changes = rig.drain();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[1].value, 0.0f);
}

TEST(EffectsPage, CardKnobsFollowTheEffectAndItsSyncSettings) {
    const struct {
        std::int32_t kind;
        int syncRow; // -1: none
        float sync;
        int row, column;
        int expected;
    } cases[] = {
        {6, -1, 0.0f, 0, 4, ParamRow::reverb_mix},
        {6, -1, 0.0f, 1, 0, ParamRow::reverb_shimmer_amount},
        {5, ParamRow::delay_sync, 1.0f, 0, 0, ParamRow::delay_division},
        {5, ParamRow::delay_sync, 1.0f, 0, 2, ParamRow::delay_mix},
        {5, ParamRow::delay_sync, 0.0f, 0, 0, ParamRow::delay_time_l},
        {5, ParamRow::delay_sync, 0.0f, 0, 3, ParamRow::delay_mix},
        {10, ParamRow::phaser_sync, 1.0f, 0, 0, ParamRow::phaser_division},
        {10, ParamRow::phaser_sync, 0.0f, 0, 0, ParamRow::phaser_rate},
        {10, ParamRow::phaser_sync, 1.0f, 0, 1, ParamRow::phaser_depth},
        {11, ParamRow::flanger_sync, 0.0f, 0, 0, ParamRow::flanger_rate},
        {11, ParamRow::flanger_sync, 1.0f, 0, 3, ParamRow::flanger_feedback},
        {9, -1, 0.0f, 0, 0, ParamRow::tape_mix},
        {0, -1, 0.0f, 0, 4, ParamRow::texture_scatter},
        {13, -1, 0.0f, 1, 3, ParamRow::stutter_mix},
    };
    for (const auto& c : cases) {
        EffectsRig rig;
        if (c.syncRow >= 0) rig.store.set(c.syncRow, c.sync);
        rig.select(c.kind);
        rig.drain();
        const ImVec2 p = rig.knob(hasEffectView(c.kind), c.row, c.column);
        rig.drag(p, ImVec2(p.x, p.y - 40.0f));
        EXPECT_EQ(rig.changedRows(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.expected)})
            << c.kind << " " << c.column;
    }
}

TEST(EffectsPage, ModeRowTogglesAndDistortionOrder) {
    EffectsRig rig;
    rig.select(5);
    rig.drain();
    const Rect content = rig.cardContent();
    const float modeY = content.y + 0.48f * content.height + 12.0f + 12.0f;
    rig.click(ImVec2(content.x + 15.0f, modeY)); // "Sync"
    EXPECT_EQ(rig.store.get(ParamRow::delay_sync), rig.store.get(ParamRow::delay_sync) > 0.5f ? 1.0f : 0.0f);
    EXPECT_EQ(rig.changedRows(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(ParamRow::delay_sync)});

    // Distortion: "Drive first" at the right of the mode row sets filt_dist_order.
    rig.store.set(ParamRow::filt_dist_order, 0.0f);
    rig.select(kDistortionEffect);
    rig.drain();
    rig.click(ImVec2(content.x + content.width - 20.0f, modeY));
    EXPECT_EQ(rig.store.get(ParamRow::filt_dist_order), 1.0f);
    EXPECT_EQ(rig.changedRows(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(ParamRow::filt_dist_order)});
}

// A row of choices says what it chooses: the parameter's name without the
// effect's, in front of its segments.
TEST(EffectsPage, ChoiceRowsSayWhatTheyChoose) {
    const struct {
        std::int32_t kind;
        const char* words;
    } cases[] = {{13, "ModeMixInsertGateReverseOffAlternateAllHold"}, {3, "Mode"}, {kDistortionEffect, "Mode"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EffectsRig rig;
        rig.select(c.kind);
        rig.drain();
        rig.frame();
        std::string text;
        for (const auto& g : editortest::drawnGlyphs(rig.ui, 1)) text += g.ch;
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
    }
}

// A card that is off reads dimmer than one that is on, but at a glance: its
// name keeps 3:1 against the card, the selected card's lighter ground too.
TEST(EffectsPage, OffCardsStayReadable) {
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected);
        EffectsRig rig;
        rig.store.set(ParamRow::volshaper_bypass, 1.0f);
        rig.select(selected ? kVolumeShaperEffect : kDistortionEffect);
        const std::uint32_t ground = lumo::ui::palette(selected ? lumo::ui::Col::Raised : lumo::ui::Col::Button);
        const auto names = editortest::drawnGlyphs(rig.ui, 2);
        const std::size_t at = lumo::ui::test::UiHarness::text(names).find("VolumeShaper");
        ASSERT_NE(at, std::string::npos);
        const float row = names[at].quad.min.y;
        std::vector<std::uint32_t> inks{lumo::ui::test::argb(names[at].quad.colour)};
        // The card's value, on the same row.
        const Rect chain = rig.tab().chainArea;
        for (const auto& g : editortest::drawnGlyphs(rig.ui, 6))
            if (std::abs(g.quad.min.y - row) < 8.0f && g.quad.max.x <= chain.x + chain.width) inks.push_back(lumo::ui::test::argb(g.quad.colour));
        ASSERT_GE(inks.size(), 3u);
        for (const std::uint32_t ink : inks) {
            EXPECT_GE(lumo::ui::contrastRatio(lumo::ui::blendOver(ink, ground), ground), 3.0f) << std::hex << ink;
            EXPECT_LT(ink >> 24, 0xFFu) << std::hex << ink;
        }
    }
}

TEST(EffectsPage, VolumeShaperResetAndSteppedDrawing) {
    EffectsRig rig;
    editortest::RecordingUndo undo;
    rig.session.setHostUndo(&undo);
    rig.select(kVolumeShaperEffect);
    const Rect content = rig.cardContent();
    const float modeY = content.y + 0.48f * content.height + 12.0f + 12.0f;

    // "16" is the third segment of Free, 8, 16, 32.
    lumo::ui::SegmentedOptions compact;
    compact.compact = true;
    const float stepsWidth =
        lumo::ui::segmentedSize(std::vector<std::string_view>{"Free", "8", "16", "32"}, compact).x;
    rig.click(ImVec2(content.x + stepsWidth - 4.0f, modeY));
    EXPECT_EQ(rig.tab().views.shaper.steps, 32);
    rig.tab().views.shaper.steps = 16;

    // Reset: the falling ramp, one undo step.
    rig.click(ImVec2(content.x + stepsWidth + 8.0f + 15.0f, modeY));
    const float* shape = rig.synth().volumeShape();
    for (int i = 0; i < 256; ++i) ASSERT_NEAR(shape[i], 1.0f - 2.0f * i / 256.0f, 1e-6f) << i;
    EXPECT_EQ(std::count(undo.calls.begin(), undo.calls.end(), "made Draw volume shape"), 1);

    // A press at a quarter of the cycle at the top, dragged right: whole
    // sixteenths at full level from the fourth one on.
    const Rect g = rig.graph();
    const float top = g.y + g.height * (1.0f - 1.0f / 1.05f) + 1.0f;
    rig.drag(ImVec2(g.x + g.width * (4.5f / 16.0f), top), ImVec2(g.x + g.width * (7.5f / 16.0f), top));
    shape = rig.synth().volumeShape();
    for (int i = 64; i < 128; ++i) EXPECT_NEAR(shape[i], 1.0f, 0.02f) << i;
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(shape[i], 1.0f - 2.0f * i / 256.0f, 1e-6f) << i;
    for (int i = 128; i < 256; ++i) EXPECT_NEAR(shape[i], 1.0f - 2.0f * i / 256.0f, 1e-6f) << i;
    EXPECT_EQ(std::count(undo.calls.begin(), undo.calls.end(), "made Draw volume shape"), 2);
    EXPECT_FALSE(rig.tab().views.shaper.active);
    rig.session.setHostUndo(nullptr);
}

// The delay graph's echo bars: 3 wide, in the accent, from the echo model.
TEST(EffectsPage, DelayGraphDrawsOneBarPerEcho) {
    const struct {
        float feedback, mix;
        std::size_t bars;
    } cases[] = {{0.0f, 0.5f, 2}, {0.0f, 0.0f, 0}, {0.5f, 1.0f, delayEchoes(0.3f, 0.3f, 0.5f, 1.0f).size()}};
    for (const auto& c : cases) {
        EffectsRig rig;
        rig.store.set(ParamRow::delay_sync, 0.0f);
        rig.store.set(ParamRow::delay_time_l, 0.3f);
        rig.store.set(ParamRow::delay_time_r, 0.3f);
        rig.store.set(ParamRow::delay_feedback, c.feedback);
        rig.store.set(ParamRow::delay_mix, c.mix);
        rig.select(5);
        const Rect g = rig.graph();
        std::size_t bars = 0;
        for (const auto& q : UiHarness::quads(rig.ui.lastList()))
            bars += std::fabs(q.width() - 3.0f) < 0.01f && q.colour == lumo::ui::toImColour(0xFF8DC63F) &&
                    q.min.x >= g.x && q.max.x <= g.x + g.width && q.min.y >= g.y && q.max.y <= g.y + g.height;
        EXPECT_EQ(bars, c.bars) << c.feedback << " " << c.mix;
    }
}

TEST(EffectsPage, EveryCardDrawsWithoutNonFiniteGeometry) {
    EffectsRig rig;
    rig.store.set(ParamRow::stutter_bypass, 0.0f);
    for (std::int32_t kind = 0; kind < kEffectKindCount; ++kind) {
        rig.select(kind);
        for (const auto& q : UiHarness::quads(rig.ui.lastList()))
            ASSERT_TRUE(std::isfinite(q.min.x) && std::isfinite(q.min.y) && std::isfinite(q.max.x) &&
                        std::isfinite(q.max.y))
                << kind;
    }
    // Kinds outside the table show nothing on their card, without failing.
    rig.select(40);
}

TEST(TapeCard, HandlesDragTheirRowsWithinRange) {
    EffectsRig rig;
    rig.store.set(ParamRow::tape_drive, 0.5f);
    rig.store.set(ParamRow::tape_bias, 0.5f);
    rig.store.set(ParamRow::tape_wow, 0.2f);
    rig.select(kTapeEffect);
    ASSERT_TRUE(rig.areas.count("knob/tape_drive"));
    ASSERT_TRUE(rig.areas.count("knob/tape_flutter"));
    const Rect g = rig.graph();
    const float column = (g.width - 36.0f) / 4.0f;
    const float inner = std::min(column, g.height); // the saturation plot's square

    rig.drain();
    ImVec2 p = centreOf(rig.areas["knob/tape_drive"]);
    rig.drag(p, ImVec2(p.x, p.y - 0.1f * inner));
    EXPECT_NEAR(rig.store.get(ParamRow::tape_drive), 0.6f, 0.01f);
    auto changes = rig.drain();
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes.front().kind, ParamChangeKind::BeginGesture);
    EXPECT_EQ(changes.back().kind, ParamChangeKind::EndGesture);

    // Bias rises when dragged down; Shift makes the whole drag ten times finer.
    p = centreOf(rig.areas["knob/tape_bias"]);
    rig.drag(p, ImVec2(p.x, p.y + 0.2f * inner), true);
    EXPECT_NEAR(rig.store.get(ParamRow::tape_bias), 0.52f, 0.003f);

    // Far beyond the plot the value stops at 1, and at 0.
    p = centreOf(rig.areas["knob/tape_wow"]);
    rig.drag(p, ImVec2(p.x, p.y - 1500.0f));
    EXPECT_EQ(rig.store.get(ParamRow::tape_wow), 1.0f);
    p = centreOf(rig.areas["knob/tape_tone"]);
    rig.drag(p, ImVec2(p.x, p.y + 1500.0f));
    EXPECT_EQ(rig.store.get(ParamRow::tape_tone), 0.0f);
}

TEST(TapeCard, TracesFollowTheEnginesSeedAndAreKeptUntilTheyChange) {
    EffectsRig rig;
    rig.store.set(ParamRow::tape_wow, 0.6f);
    rig.store.set(ParamRow::tape_flutter, 0.4f);
    rig.select(kTapeEffect);
    auto& tape = rig.tab().views.tape;
    const std::uint32_t seed = SynthEngineTestAccess::effects(rig.synth()).tape.wobble.seed;
    std::vector<float> expected(200);
    tapeWobbleTrace(0.6f, 0.0f, seed, 8000.0, 10.0, expected.data(), 200);
    EXPECT_EQ(tape.wowTrace, expected);
    tapeWobbleTrace(0.0f, 0.4f, seed, 48000.0, 1.0, expected.data(), 200);
    EXPECT_EQ(tape.flutterTrace, expected);
    EXPECT_EQ(tape.flutterRate, 48000.0);
    // A stale trace is kept while its inputs stay, redone when one changes.
    tape.wowTrace[0] = 1234.0f;
    rig.frame();
    EXPECT_EQ(tape.wowTrace[0], 1234.0f);
    rig.store.set(ParamRow::tape_wow, 0.5f);
    rig.frame();
    EXPECT_NE(tape.wowTrace[0], 1234.0f);
}

// A store, live engine and session over a library holding a few section presets.
struct PresetRig {
    static lumo::instrument::PresetLibrary library() {
        std::vector<lumo::instrument::PresetEntry> entries;
        const auto section = [](const char* name, lumo::instrument::PatchScope scope, const char* target,
                                std::vector<lumo::instrument::PatchParam> params) {
            lumo::instrument::PresetEntry e;
            e.name = name;
            e.editPatch().name = name;
            e.editPatch().scope = scope;
            e.editPatch().effectTarget = target;
            e.editPatch().parameters = std::move(params);
            e.factory = true;
            e.bank = "fx";
            e.id = name;
            return e;
        };
        using S = lumo::instrument::PatchScope;
        entries.push_back(section("Big Hall", S::Reverb, "", {{"reverb_size", 0.95f}, {"reverb_mix", 0.6f}}));
        entries.push_back(section("Small Room", S::Reverb, "", {{"reverb_size", 0.2f}, {"reverb_mix", 0.3f}}));
        entries.push_back(section("Slap", S::Delay, "", {{"delay_feedback", 0.1f}}));
        lumo::instrument::PresetEntry whole = section("Whole", S::Complete, "", {});
        entries.push_back(whole);
        return lumo::instrument::PresetLibrary::fromEntries(std::move(entries));
    }
};

TEST(EffectsPage, EffectPresetLoadsOnlyItsSectionAndResetsOnAWholeLoad) {
    lumo::instrument::ParamStore store;
    auto engine = std::make_unique<lumo::instrument::LiveEngine>(store);
    engine->prepare(48000.0, 256);
    lumo::instrument::PresetSession session(PresetRig::library(), store, engine->edits(),
                                            std::filesystem::temp_directory_path() / "orvanta-editor-tests");
    UiHarness ui(ImVec2(1200, 860));
    lumo::editor::EditorHooks hooks;
    EditorView view(store, session, engine->view(), nullptr, hooks);
    std::map<std::string, Rect, std::less<>> areas;
    view.context().areas = &areas;
    view.context().page = kEffectsPage;
    ui.rootFrame(view);
    ui.rootFrame(view);
    store.set(ParamRow::delay_feedback, 0.77f);
    store.set(ParamRow::filt_cutoff, 1234.0f);

    ASSERT_EQ(lumo::instrument::sectionPresetsFor(session.library(), 4, "reverb").size(), 2u);
    const Rect card = areas.at("effect");
    // The loader: 150 wide, right-aligned 32 in from the card's right edge, in its 30-high title strip.
    const ImVec2 box(card.x + card.width - 32.0f - 75.0f, card.y + 15.0f);
    const auto click = [&](ImVec2 p) {
        ui.mouseMove(p);
        ui.rootFrame(view);
        ui.mouseDown();
        ui.rootFrame(view);
        ui.mouseUp();
        ui.rootFrame(view, false, 1.0f); // no double click with the next press
    };
    EXPECT_EQ(view.effects().effectPresets.key, "reverb");
    click(box);
    // The list opens below the box: rows of 20 with 4 between, inside a padding of 4.
    click(ImVec2(box.x, card.y + 27.0f + 2.0f + 4.0f + 24.0f + 10.0f)); // the second: "Small Room"
    EXPECT_FLOAT_EQ(store.get(ParamRow::reverb_size), 0.2f);
    EXPECT_FLOAT_EQ(store.get(ParamRow::reverb_mix), 0.3f);
    EXPECT_FLOAT_EQ(store.get(ParamRow::delay_feedback), 0.77f);
    EXPECT_FLOAT_EQ(store.get(ParamRow::filt_cutoff), 1234.0f);
    EXPECT_EQ(session.undoName(), "load Small Room");
    EXPECT_EQ(view.effects().effectPresets.selected, 1);
    ui.rootFrame(view);
    EXPECT_EQ(view.effects().effectPresets.selected, 1);

    // Another effect lists its own presets and starts without a choice.
    view.effects().selectedEffect = 5;
    ui.rootFrame(view);
    EXPECT_EQ(view.effects().effectPresets.selected, -1);
    EXPECT_EQ(view.effects().effectPresets.key, "delay");

    // A whole preset brings the placeholder back.
    view.effects().selectedEffect = 6;
    ui.rootFrame(view);
    view.effects().effectPresets.selected = 0;
    session.loadPreset(0);
    ui.rootFrame(view);
    EXPECT_EQ(view.effects().effectPresets.selected, -1);
}

} // namespace
} // namespace lumo::editor::effects_page_test
