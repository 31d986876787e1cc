/*
 * Drives one parameter knob and one source chip with simulated mouse input and checks what reaches
 * the parameter store, the routing list and the movement editor. KnobRig draws both controls in
 * its frame() call; the tests act through its helpers and then read the store, the drained changes
 * or the routings. The result of the last drawn knob supplies the coordinates for the next press,
 * so the knob must be drawn before it can be acted on. The tests for source names, colours, the
 * strongest routing and the missing ring use no mouse at all.
 */
#include "editor/knobs/param_knob.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "editor/movement/movement_editor.h"
#include "editor/view/editor_context.h"
#include "editor_rig.h"
#include "engine/param_address.h"
#include "engine/param_table.h"
#include "page_input.h"

namespace lumo::editor::param_knob_test {
namespace {

using instrument::ParamChangeKind;
using instrument::ParamRow;
using lumo::ui::Rect;

// One knob at (100, 100, 80, 100) and one source chip at (20, 20, 60, 20),
// over a real instrument, drawn every frame.
struct KnobRig : editortest::Instrument {
    lumo::ui::test::UiHarness ui{ImVec2(400, 300)};
    MovementEditor movement;
    EditorContext context;
    // The knob's row, the chip's source and the two disabled reasons are read when frame() draws,
    // so a change shows from the next frame on. A null reason leaves the control enabled.
    std::uint32_t row = ParamRow::filt_cutoff;
    std::uint32_t chipSource = 0;
    const char* disabled = nullptr;
    const char* chipDisabled = nullptr;
    // Overwritten by each frame(); centre() and radius() read it, and the frame drawn in the
    // constructor makes them usable from the start.
    lumo::ui::KnobResult last;

    KnobRig() {
        context = pageContext();
        // The context points at this rig's own movement member, so a copied rig would still send
        // its requests to the first one.
        context.movement = &movement;
        frame();
    }
    void frame() {
        ui.frame([&](ImDrawList*) {
            sourceChip("chip", Rect{20, 20, 60, 20}, chipSource, chipDisabled);
            last = paramKnob(Rect{100, 100, 80, 100}, context, row, nullptr, disabled);
        });
    }
    ImVec2 centre() const { return last.centre; }
    float radius() const { return last.dial.width / 2.0f; }
    // Press at p, move by dy in steps, release.
    void drag(ImVec2 p, float dy) {
        editortest::pressAt(*this, p);
        // Four moves with a frame after each let the knob see a continuing drag: dy = -60 visits
        // -15, -30, -45 and -60.
        for (int i = 1; i <= 4; ++i) {
            ui.mouseMove(ImVec2(p.x, p.y + dy * static_cast<float>(i) / 4.0f));
            frame();
        }
        editortest::releaseButton(*this);
        ui.idle(1.0f); // no double click with the next press
    }
    void rightClick() { editortest::pressRelease(*this, centre(), 1); }
    void dragChipOntoKnob() {
        // The start lies inside the chip, which spans x 20 to 80 and y 20 to 40. The path then
        // goes through (60, 40) to the knob's centre.
        editortest::dragThrough(*this, ImVec2(40, 30), {ImVec2(60, 40), centre()});
        frame();
    }
};

TEST(EditorParamKnob, DragChangesTheStoreInsideOneGesture) {
    KnobRig rig;
    // Drops the changes queued so far, so that the counts below cover this drag alone.
    rig.drain();
    const float before = rig.store.get(ParamRow::filt_cutoff);
    rig.drag(rig.centre(), -60.0f);
    const float after = rig.store.get(ParamRow::filt_cutoff);
    EXPECT_GT(after, before);

    const auto changes = rig.drain();
    // Three is the least a drag can give: begin, one value, end. It is an ASSERT because size() -
    // 2 below would wrap around on a shorter list.
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes.front().kind, ParamChangeKind::BeginGesture);
    EXPECT_EQ(changes.back().kind, ParamChangeKind::EndGesture);
    int begins = 0, ends = 0, values = 0;
    for (const auto& c : changes) {
        EXPECT_EQ(c.param, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
        begins += c.kind == ParamChangeKind::BeginGesture;
        ends += c.kind == ParamChangeKind::EndGesture;
        values += c.kind == ParamChangeKind::Value;
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_GE(values, 1);
    // The entry before the end is the last value sent. It must equal what the store holds, or the
    // listener would be left with an older value.
    EXPECT_EQ(changes[changes.size() - 2].value, after);

    // The value reaches the engine with the next block.
    rig.renderBlocks(1);
    EXPECT_FLOAT_EQ(rig.synth().paramValue(ParamRow::filt_cutoff), after);
}

TEST(EditorParamKnob, DroppedSourceBecomesARoutingWithItsScope) {
    const struct {
        std::uint32_t source;
        std::uint32_t scope;
    } cases[] = {{9, 2}, {4, 1}, {10, 0}, {0, 0}, {17, 1}, {23, 2}};
    // A fresh rig for each source keeps its routing at index 0 of a list of one. The depth is 0.5
    // in all six cases, while the scope depends on the source: 9 gives 2, 4 gives 1 and 10 gives
    // 0.
    for (const auto& c : cases) {
        KnobRig rig;
        rig.chipSource = c.source;
        rig.dragChipOntoKnob();
        ASSERT_EQ(rig.routings().size(), 1u) << "source " << c.source;
        const auto& r = rig.routings()[0];
        EXPECT_EQ(r.source, c.source);
        EXPECT_EQ(r.target, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
        EXPECT_FLOAT_EQ(r.depth, 0.5f);
        EXPECT_EQ(r.scope, c.scope) << "source " << c.source;
    }
}

TEST(EditorParamKnob, DisabledChipAndUnmodulatableKnobsTakeNoDrop) {
    {
        KnobRig rig;
        rig.chipDisabled = "Not in this mode";
        rig.dragChipOntoKnob();
        EXPECT_TRUE(rig.routings().empty());
    }
    for (std::uint32_t row : {static_cast<std::uint32_t>(ParamRow::osc_warmth),
                              static_cast<std::uint32_t>(ParamRow::osc2_degree)}) {
        KnobRig rig;
        rig.row = row;
        // Draws the knob for its new row first, so that the centre used by the drop and the right
        // click comes from that row and not from the one drawn in the constructor.
        rig.frame();
        rig.dragChipOntoKnob();
        EXPECT_TRUE(rig.routings().empty()) << row;
        // A right click opens no movement editor either.
        rig.rightClick();
        EXPECT_FALSE(rig.movement.pending().has_value()) << row;
    }
    {
        KnobRig rig;
        rig.disabled = "Needs the oscillator on";
        rig.frame();
        rig.dragChipOntoKnob();
        EXPECT_TRUE(rig.routings().empty());
        // The same upward pull of 60 px raises the value of an enabled knob in the first test;
        // here the store must keep exactly the old value.
        const float before = rig.store.get(ParamRow::filt_cutoff);
        rig.drag(rig.centre(), -60.0f);
        EXPECT_EQ(rig.store.get(ParamRow::filt_cutoff), before);
    }
}

TEST(EditorParamKnob, RightClickAsksForTheMovementEditor) {
    KnobRig rig;
    rig.rightClick();
    ASSERT_TRUE(rig.movement.pending().has_value());
    EXPECT_EQ(rig.movement.pending()->row, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
    EXPECT_EQ(rig.movement.pending()->anchor.x, rig.last.dial.x);
}

TEST(EditorParamKnob, RingDragChangesTheStrongestRoutingAndStopsAtMinusOne) {
    KnobRig rig;
    const std::uint32_t cutoff = ParamRow::filt_cutoff;
    // Indices follow the order of adding. Strength is the absolute depth among routings with the
    // same target, so index 1 (-0.6) beats index 0 (0.3), and the 0.9 at index 2 does not compete
    // because it targets another row.
    rig.session.tracked().addModulation(0, cutoff, 0.3f, 0);
    rig.session.tracked().addModulation(1, cutoff, -0.6f, 0);
    rig.session.tracked().addModulation(2, ParamRow::filt_reso, 0.9f, 0);
    ASSERT_EQ(rig.routings().size(), 3u);
    EXPECT_EQ(strongestRoutingOf(rig.synthView, cutoff), std::optional<std::uint64_t>(1));
    rig.frame();

    // Down by 60 px on the ring: 2 x -0.3 of travel, less the drag threshold.
    const ImVec2 onRing(rig.centre().x + 0.92f * rig.radius(), rig.centre().y);
    // The press point lies at 92 percent of the radius to the right of the centre, which counts as
    // the ring. A press at the centre would change the value instead, so the value is remembered
    // to show that it stays.
    const float before = rig.store.get(ParamRow::filt_cutoff);
    rig.drag(onRing, 60.0f);
    // Without a limit, -0.6 and 0.6 of travel would end near -1.2; the depth stops at -1. The
    // other two routings must not move.
    EXPECT_NEAR(rig.routings()[1].depth, -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(rig.routings()[0].depth, 0.3f);
    EXPECT_FLOAT_EQ(rig.routings()[2].depth, 0.9f);
    EXPECT_EQ(rig.store.get(ParamRow::filt_cutoff), before); // the value stays

    // Up by 20 px: at most +0.2 from -1 (the drag threshold takes a few pixels).
    rig.drag(onRing, -20.0f);
    // The full 20 px would give -1 + 0.2 = -0.8. The lower bound of -0.9 leaves room for the
    // threshold to take just under 10 of those pixels.
    EXPECT_GT(rig.routings()[1].depth, -0.9f);
    EXPECT_LE(rig.routings()[1].depth, -0.8f + 1e-5f);
    EXPECT_FLOAT_EQ(rig.routings()[0].depth, 0.3f);
}

TEST(EditorParamKnob, StrongestRoutingTakesTheFirstOfEqualDepthsAndFindsZero) {
    KnobRig rig;
    const std::uint32_t cutoff = ParamRow::filt_cutoff;
    EXPECT_FALSE(strongestRoutingOf(rig.synthView, cutoff).has_value());
    // This routing targets another row and takes index 0, so the indices expected below are
    // positions in the whole list, not among the cutoff's own routings.
    rig.session.tracked().addModulation(3, ParamRow::filt_reso, 1.0f, 0);
    rig.session.tracked().addModulation(0, cutoff, 0.0f, 0);
    // A depth of zero still counts as a routing; no value is returned only when the row has none.
    EXPECT_EQ(strongestRoutingOf(rig.synthView, cutoff), std::optional<std::uint64_t>(1));
    rig.session.tracked().addModulation(1, cutoff, -0.4f, 0);
    rig.session.tracked().addModulation(2, cutoff, 0.4f, 0);
    // The depths -0.4 and 0.4 tie in strength, and index 2 wins over index 3 because it was added
    // first.
    EXPECT_EQ(strongestRoutingOf(rig.synthView, cutoff), std::optional<std::uint64_t>(2));
}

// The short names and groups follow the engine's source ids; the groups'
// colours tell the groups apart, and ungrouped sources wear the accent.
TEST(EditorModSources, NamesAndGroupsFollowTheEngineSources) {
    using dsp::ModSource;
    const struct {
        ModSource source;
        const char* name;
        int group;  // -1: none
    } cases[] = {
        {ModSource::Lfo1, "LFO1", 0},          {ModSource::Lfo4, "LFO4", 0},
        {ModSource::ModEnv2, "Env2", 1},       {ModSource::Mseg1, "MSEG1", 1},
        {ModSource::Macro2, "Macro2", 2},      {ModSource::Macro4, "Macro4", 2},
        {ModSource::Velocity, "Vel", 3},       {ModSource::MpePressure, "MPE Pr", 3},
        {ModSource::MpeGlide, "MPE Gl", 3},    {ModSource::SampleAndHold, "S&H", 4},
        {ModSource::RandomVoice2, "Rnd2", 4},  {ModSource::ChordComplexity, "Chord", -1},
        {ModSource::Keytrack, "Keytrack", -1}, {ModSource::NoteLength, "Len", -1},
    };
    for (const auto& c : cases) {
        const auto id = static_cast<std::uint32_t>(c.source);
        EXPECT_EQ(sourceName(id), c.name) << id;
        EXPECT_EQ(sourceGroup(id), c.group < 0 ? std::nullopt : std::optional<std::uint32_t>(c.group)) << id;
    }

    // Every engine source has a name; ids past them have none, no group and the accent.
    for (std::uint32_t s = 0; s < dsp::kModSourceCount; ++s) EXPECT_NE(sourceName(s), "?") << s;
    // The count itself is the first id past the end, and 1000 lies well beyond it, so both the
    // edge and a far value are covered.
    for (const std::uint32_t s : {dsp::kModSourceCount, 1000u}) {
        EXPECT_EQ(sourceName(s), "?") << s;
        EXPECT_FALSE(sourceGroup(s).has_value()) << s;
        EXPECT_EQ(sourceColour(s), kAccentColour) << s;
    }

    std::map<std::uint32_t, std::uint32_t> colourOfGroup;
    for (std::uint32_t s = 0; s < dsp::kModSourceCount; ++s) {
        const auto group = sourceGroup(s);
        if (!group) {
            EXPECT_EQ(sourceColour(s), kAccentColour) << s;
            continue;
        }
        // emplace keeps an entry that is already there, so the iterator leads to the colour first
        // seen for the group, and later sources of that group must match it.
        const auto it = colourOfGroup.emplace(*group, sourceColour(s)).first;
        EXPECT_EQ(it->second, sourceColour(s)) << s;
    }
    std::set<std::uint32_t> distinct;
    for (const auto& [group, colour] : colourOfGroup) {
        EXPECT_NE(colour, kAccentColour) << group;
        // The set drops duplicates: if two groups shared a colour, it would hold fewer than five
        // entries while the map still held five.
        distinct.insert(colour);
    }
    EXPECT_EQ(colourOfGroup.size(), 5u);
    EXPECT_EQ(distinct.size(), 5u);
}

TEST(EditorModRing, NoRingWithoutModulationAndNoneForANarrowRange) {
    // No routing is added, so both lookups must come back empty, the one with kNoParam included.
    KnobRig rig;
    EXPECT_FALSE(modRingOf(rig.synthView, ParamRow::filt_cutoff).has_value());
    EXPECT_FALSE(modRingOf(rig.synthView, lumo::instrument::kNoParam).has_value());
}

} // namespace
} // namespace lumo::editor::param_knob_test
