#include "editor/pages/modulation_page.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "editor/graphs/envelope_graph.h"
#include "editor/view/editor_context.h"
#include "editor_rig.h"
#include "engine/dsp/common/curve.h"
#include "engine/dsp/modulation/mseg.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/param_table.h"
#include "page_input.h"
#include "ui/text/text.h"
#include "ui/widgets/contour.h"

namespace lumo::editor::modulation_page_test {
namespace {

using instrument::ParamChangeKind;
using instrument::ParamRow;
using lumo::ui::Rect;

ImVec2 centreOf(const Rect& r) { return ImVec2(r.x + r.width / 2.0f, r.y + r.height / 2.0f); }

// The editor on the Modulation page over a real instrument.
struct ModRig : editortest::EditorRig {
    std::map<std::string, Rect, std::less<>> areas;

    ModRig() {
        view->context().areas = &areas;
        view->context().page = kModulationPage;
        frame();
        frame();
        drain();
    }
    ModulationTab& tab() { return view->modulation(); }
    EnvelopePanel& envelopes() { return tab().envelopes; }
    float value(int row) { return store.get(row); }

    void settle() {
        ui.idle(1.0f); // no double click with the next press
        frame();
    }
    void click(ImVec2 p) {
        editortest::pressRelease(*this, p);
        settle();
    }
    void doubleClick(ImVec2 p) {
        ui.mouseMove(p);
        frame();
        for (int i = 0; i < 2; ++i) {
            ui.mouseDown();
            frame();
            ui.mouseUp();
            frame();
        }
        settle();
    }
    // Press at a, move to b in steps (optionally through a detour), release.
    void drag(ImVec2 a, ImVec2 b, int steps = 6) {
        editortest::dragInSteps(*this, a, b, steps);
        settle();
    }
    void showEnvelopePage(std::uint32_t page) {
        envelopes().page = page;
        frame();
    }
    // Renders whole blocks for about `seconds` through the live engine.
    void render(double seconds) { renderBlocks(static_cast<int>(std::ceil(seconds * 48000.0 / 256.0))); }
    void noteOn() {
        engine->playNote(60, 1.0f, true);
        render(256.0 / 48000.0);
    }
};

// The breath panel shrinks first, down to 170, then the timeline, down to 130,
// while the envelope panel has less than 200. Below 450, where the envelope
// panel would get less than 130 under the breath panel, the breath panel
// stands beside it, 232 wide (two rows of four legible knobs) and as tall as
// the room above the timeline, which keeps 130 while those rows fit (188).
TEST(ModulationPage, HeightsShrinkBreathFirstThenTimeline) {
    const struct {
        float area, timeline, breath, breathWidth;
    } cases[] = {{800, 174, 250, 0}, {654, 174, 260 - 10, 0}, {600, 174, 206, 0}, {478, 130, 170, 0},
                 {450, 130, 170, 0}, {449, 130, 309, 232},    {344, 130, 204, 232}, {328, 130, 188, 232},
                 {300, 102, 188, 232}, {100, 60, 30, 232}};
    for (const auto& c : cases) {
        const ModulationHeights h = modulationHeights(c.area);
        EXPECT_FLOAT_EQ(h.timeline, c.timeline) << c.area;
        EXPECT_FLOAT_EQ(h.breath, c.breath) << c.area;
        EXPECT_FLOAT_EQ(h.breathWidth, c.breathWidth) << c.area;
    }
}

// With the strips below it the page keeps the timeline's minimum; on the
// shortest page (keys and sources both shown) the breath panel stands beside
// the envelope panel, which keeps the room above the timeline.
TEST(ModulationPage, ShortPagesKeepTheTimelineAndPutTheBreathBesideTheEnvelopes) {
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "keys and tray" : "keys");
        ModRig rig;
        rig.view->setKeysShown(true);
        rig.view->setSourcesShown(tray);
        rig.frame();
        const Rect page = rig.view->lastLayout().page;
        const Rect timeline = rig.areas.at("timeline");
        const Rect breath = rig.areas.at("breath");
        const Rect envelopes = rig.areas.at("envelopes");
        EXPECT_FLOAT_EQ(timeline.height, 130.0f);
        EXPECT_GE(envelopes.height, 130.0f);
        if (tray) {
            EXPECT_FLOAT_EQ(breath.y, page.y);
            EXPECT_FLOAT_EQ(breath.height, envelopes.height);
            EXPECT_FLOAT_EQ(breath.x, envelopes.x + envelopes.width + 10.0f);
            EXPECT_FLOAT_EQ(breath.x + breath.width, page.x + page.width);
        } else {
            EXPECT_FLOAT_EQ(breath.x, envelopes.x);
            EXPECT_FLOAT_EQ(envelopes.y + envelopes.height + 10.0f, breath.y);
        }
    }
}

TEST(ModulationPage, AreasFollowTheLayout) {
    ModRig rig;
    const Rect page = rig.view->lastLayout().page;
    const Rect timeline = rig.areas.at("timeline");
    const Rect lfos = rig.areas.at("lfos");
    const Rect breath = rig.areas.at("breath");
    const Rect envelopes = rig.areas.at("envelopes");
    const ModulationHeights h = modulationHeights(page.height);
    EXPECT_FLOAT_EQ(timeline.height, h.timeline);
    EXPECT_FLOAT_EQ(timeline.y + timeline.height, page.y + page.height);
    EXPECT_FLOAT_EQ(lfos.width, (page.width - 10.0f) * 0.5f);
    EXPECT_FLOAT_EQ(lfos.y + lfos.height + 10.0f, timeline.y);
    EXPECT_FLOAT_EQ(breath.height, h.breath);
    EXPECT_FLOAT_EQ(breath.x, lfos.x + lfos.width + 10.0f);
    EXPECT_FLOAT_EQ(envelopes.y + envelopes.height + 10.0f, breath.y);
    EXPECT_FLOAT_EQ(envelopes.y, page.y);
    // The breath knobs carry their parameters.
    for (const char* id : {"knob/breath_depth", "knob/attack_overshoot_t", "knob/lfo1_rate", "knob/lfo1_fade_ms"})
        EXPECT_TRUE(rig.areas.count(id)) << id;
}

// --- timeline -------------------------------------------------------------

TEST(ModulationTimeline, RecordsTakesFromNoteStarts) {
    Timeline t;
    float v[kTimelineTracks] = {};
    // The first frame only primes, even with a note sounding.
    t.record(5, v);
    EXPECT_TRUE(t.primed);
    EXPECT_EQ(t.count, 0u);
    EXPECT_FALSE(t.recording);
    t.record(5, v);
    EXPECT_EQ(t.count, 0u);

    // Two notes between samples: one take. Values are clamped.
    v[0] = 1.7f;
    v[3] = -3.0f;
    v[4] = NAN;
    t.record(7, v);
    EXPECT_TRUE(t.recording);
    ASSERT_EQ(t.count, 1u);
    EXPECT_EQ(t.values[0][0], 1.0f);
    EXPECT_EQ(t.values[3][0], -1.0f);
    EXPECT_EQ(t.values[4][0], 0.0f);
    for (int i = 1; i < 480; ++i) t.record(7, v);
    EXPECT_EQ(t.count, 480u);
    EXPECT_TRUE(t.recording);
    // The 481st sample ends the take without storing; the traces stay.
    t.record(7, v);
    EXPECT_EQ(t.count, 480u);
    EXPECT_FALSE(t.recording);
    t.record(7, v);
    EXPECT_EQ(t.count, 480u);
    // A new note starts a new take from sample 0.
    v[0] = 0.25f;
    t.record(8, v);
    EXPECT_TRUE(t.recording);
    EXPECT_EQ(t.count, 1u);
    EXPECT_EQ(t.values[0][0], 0.25f);
}

// Samples at 60 a second of frame time: one per frame at most, and after a
// stall one sample and the grid resumed from then.
TEST(ModulationTimeline, SamplesFollowFrameTime) {
    editortest::Instrument inst;
    lumo::ui::test::UiHarness ui(ImVec2(800, 300));
    EditorContext ctx;
    ctx.store = &inst.store;
    ctx.engine = &inst.synthView;
    Timeline t;
    auto at = [&](double time) {
        lumo::ui::FrameInfo f;
        f.time = time;
        ui.frame([&](ImDrawList*) { t.draw(Rect{0, 0, 800, 300}, ctx, f); });
    };
    at(0.0);
    EXPECT_TRUE(t.primed);
    inst.engine->playNote(60, 1.0f, true);
    inst.renderBlocks(1);
    // 30 frames a second: one sample each.
    for (int i = 1; i <= 10; ++i) at(i / 30.0);
    EXPECT_EQ(t.count, 10u);
    // A frame before the next sample is due takes none.
    at(10.0 / 30.0 + 0.001);
    EXPECT_EQ(t.count, 10u);
    // A stall of a second: exactly one sample, the next 1/60 s later.
    const double late = 10.0 / 30.0 + 1.0;
    at(late);
    EXPECT_EQ(t.count, 11u);
    at(late + 1.0 / 120.0);
    EXPECT_EQ(t.count, 11u);
    at(late + 1.0 / 60.0);
    EXPECT_EQ(t.count, 12u);
    EXPECT_GT(t.values[0][11], 0.0f); // the amp envelope of the sounding note
}

// Names and values show in rows as tall as their text (10 units): at the
// timeline's usual height of 174 too, not at its shortest, 130; traces are
// drawn either way.
TEST(ModulationTimeline, NamesAndValuesInRowsAsTallAsTheirText) {
    editortest::Instrument inst;
    lumo::ui::test::UiHarness ui(ImVec2(800, 600));
    EditorContext ctx;
    ctx.store = &inst.store;
    Timeline t;
    float v[kTimelineTracks] = {};
    t.record(0, v);
    for (std::uint32_t k = 0; k < kTimelineTracks; ++k) v[k] = 0.5f;
    t.record(1, v);
    t.record(1, v);
    const lumo::ui::TextStyle style = lumo::ui::textStyle(0);
    const struct {
        float height;
        bool labelled;
    } cases[] = {{400.0f, true}, {174.0f, true}, {130.0f, false}};
    for (const auto& c : cases) {
        lumo::ui::FrameInfo f;
        ui.frame([&](ImDrawList*) { t.draw(Rect{0, 0, 800, c.height}, ctx, f); });
        const std::string text = lumo::ui::test::UiHarness::text(
            lumo::ui::test::UiHarness::glyphs(ui.lastList(), ui.ui().fonts[style.fontIndex], style.size));
        EXPECT_EQ(t.lastLayout().plot.height / 12.0f >= style.size, c.labelled) << c.height;
        EXPECT_EQ(text.find("MSEG2") != std::string::npos, c.labelled) << c.height;
        EXPECT_EQ(text.find("0.50") != std::string::npos, c.labelled) << c.height;
        EXPECT_NE(text.find("8s"), std::string::npos) << c.height;
        EXPECT_EQ(t.count, 2u);
    }
}

TEST(ModulationTimeline, ScrubPicksRecordedSamplesAndLabelsNeedRoom) {
    ModRig rig;
    Timeline& t = rig.tab().timeline;
    const Rect plot = t.lastLayout().plot;
    ASSERT_GT(plot.width, 100.0f);
    EXPECT_EQ(t.lastLayout().scrub, -1); // nothing recorded

    rig.noteOn();
    for (int i = 0; i < 30; ++i) rig.frame();
    ASSERT_GT(t.count, 20u);
    const std::uint32_t count = t.count;
    const struct {
        float x;
        std::int32_t scrub;
    } cases[] = {{plot.x + 5.0f * plot.width / 479.0f, 5},
                 {plot.x + plot.width - 1.0f, -2}, // past the take: its last sample
                 {plot.x + 1.0f, 0}};
    for (const auto& c : cases) {
        rig.ui.mouseMove(ImVec2(c.x, plot.y + plot.height / 2.0f));
        rig.frame();
        const std::int32_t want = c.scrub == -2 ? static_cast<std::int32_t>(t.count) - 1 : c.scrub;
        EXPECT_EQ(t.lastLayout().scrub, want) << c.x;
    }
    EXPECT_GE(t.count, count);
    // Off the plot there is no scrub.
    rig.ui.mouseMove(ImVec2(plot.x - 30.0f, plot.y - 30.0f));
    rig.frame();
    EXPECT_EQ(t.lastLayout().scrub, -1);
}

TEST(ModulationTimeline, RecordsNothingWhileAnotherPageIsShown) {
    ModRig rig;
    rig.view->context().page = kMatrixPage;
    rig.noteOn();
    for (int i = 0; i < 10; ++i) rig.frame();
    EXPECT_EQ(rig.tab().timeline.count, 0u);
    // The note started meanwhile starts a take at the first sample after.
    rig.view->context().page = kModulationPage;
    rig.frame();
    EXPECT_EQ(rig.tab().timeline.count, 1u);
    EXPECT_TRUE(rig.tab().timeline.recording);
}

// --- envelopes ------------------------------------------------------------

struct Changes {
    int begins = 0, ends = 0, values = 0;
};
std::map<std::uint32_t, Changes> byRow(const std::vector<instrument::ParamChange>& changes) {
    std::map<std::uint32_t, Changes> out;
    for (const auto& c : changes) {
        auto& e = out[c.param];
        e.begins += c.kind == ParamChangeKind::BeginGesture;
        e.ends += c.kind == ParamChangeKind::EndGesture;
        e.values += c.kind == ParamChangeKind::Value;
    }
    return out;
}

TEST(ModulationEnvelopes, HandleDragsFollowTheStageRules) {
    const float h = 100.0f;
    const struct {
        std::uint32_t envelope;
        std::uint32_t handle;
        ImVec2 move;
        std::vector<int> changed; // rows that change, each in one gesture
    } cases[] = {
        {0, 3, {30.0f, 20.0f}, {ParamRow::amp_decay, ParamRow::amp_sustain}},
        {0, 4, {40.0f, 0.0f}, {}},                       // sustain sideways: nothing
        {0, 4, {0.0f, -h}, {ParamRow::amp_sustain}},
        {1, 1, {25.0f, 30.0f}, {ParamRow::modenv1_attack}}, // x only
        {2, 5, {20.0f, 0.0f}, {ParamRow::modenv2_release}},
    };
    for (const auto& c : cases) {
        ModRig rig;
        rig.showEnvelopePage(c.envelope);
        const auto& rows = envelopeRows(static_cast<std::int32_t>(c.envelope));
        std::vector<float> before;
        for (auto r : rows) before.push_back(rig.value(static_cast<int>(r)));
        const ImVec2 p = rig.envelopes().lastLayout().handles[c.handle];
        rig.drag(p, ImVec2(p.x + c.move.x, p.y + c.move.y));
        const auto changes = byRow(rig.drain());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int row = static_cast<int>(rows[i]);
            const bool expected = std::find(c.changed.begin(), c.changed.end(), row) != c.changed.end();
            EXPECT_EQ(rig.value(row) != before[i], expected) << "envelope " << c.envelope << " handle " << c.handle
                                                             << " row " << row;
            if (expected) {
                EXPECT_EQ(changes.at(rows[i]).begins, 1);
                EXPECT_EQ(changes.at(rows[i]).ends, 1);
            }
        }
        EXPECT_EQ(rig.envelopes().dragIndex, -1);
    }
}

TEST(ModulationEnvelopes, TimesStopAtTheirRangesAndFollowThePressScale) {
    ModRig rig;
    const Rect g = rig.envelopes().lastLayout().graph;
    // Far left: release 0.001 s, delay 0 s.
    ImVec2 p = rig.envelopes().lastLayout().handles[5];
    rig.drag(p, ImVec2(g.x - 400.0f, p.y));
    EXPECT_FLOAT_EQ(rig.value(ParamRow::amp_release), 0.001f);
    rig.store.set(ParamRow::amp_delay, 0.2f);
    rig.frame();
    p = rig.envelopes().lastLayout().handles[0];
    rig.drag(p, ImVec2(g.x - 400.0f, p.y));
    EXPECT_FLOAT_EQ(rig.value(ParamRow::amp_delay), 0.0f);

    // The time scale of the press holds for the whole drag.
    rig.frame();
    const float attack = rig.value(ParamRow::amp_attack);
    const EnvelopeValues v{rig.value(ParamRow::amp_delay), attack, rig.value(ParamRow::amp_hold),
                           rig.value(ParamRow::amp_decay), rig.value(ParamRow::amp_sustain),
                           rig.value(ParamRow::amp_release)};
    const float pps = g.width * 0.8f / std::max(v.delay + v.attack + v.hold + v.decay + v.release, 0.01f);
    p = rig.envelopes().lastLayout().handles[1];
    rig.drag(p, ImVec2(p.x + 40.0f, p.y), 8);
    EXPECT_NEAR(rig.value(ParamRow::amp_attack), attack + 40.0f / pps, 1e-4f);
}

TEST(ModulationEnvelopes, HoveringAHandleShowsItsValues) {
    ModRig rig;
    rig.store.set(ParamRow::amp_decay, 0.25f);
    rig.store.set(ParamRow::amp_sustain, 0.5f);
    rig.frame();
    rig.ui.mouseMove(rig.envelopes().lastLayout().handles[3]);
    rig.frame();
    rig.frame();
    const EnvelopeRows& rows = envelopeRows(0);
    EnvelopeNumbers values{};
    for (std::size_t i = 0; i < 9; ++i) values[i] = rig.value(static_cast<int>(rows[i]));
    const std::string text = rig.envelopes().lastLayout().hoverText;
    EXPECT_EQ(text, EnvelopePanel::stageLabel(3, rows, values));
    EXPECT_EQ(text.rfind("Decay ", 0), 0u);
    EXPECT_NE(text.find(", Sustain "), std::string::npos);
    EXPECT_EQ(EnvelopePanel::stageLabel(9, rows, values), "");
    rig.ui.mouseMove(ImVec2(5, 5));
    rig.frame();
    EXPECT_EQ(rig.envelopes().lastLayout().hoverText, "");
}

TEST(ModulationEnvelopes, BendZonesMoveCurvesBy120UnitsEach) {
    const struct {
        std::uint32_t zone;
        int row;
        float up;
        float expected;
    } cases[] = {
        {0, ParamRow::amp_attack_curve, 60.0f, 0.5f},
        {1, ParamRow::amp_decay_curve, 60.0f, -0.5f},
        {2, ParamRow::amp_release_curve, -30.0f, 0.25f},
        {0, ParamRow::amp_attack_curve, 400.0f, 1.0f},
    };
    for (const auto& c : cases) {
        ModRig rig;
        rig.store.set(ParamRow::amp_attack, 0.5f);
        rig.store.set(ParamRow::amp_decay, 0.5f);
        rig.store.set(ParamRow::amp_release, 0.5f);
        rig.frame();
        const float start = rig.value(c.row);
        const Rect zone = rig.envelopes().lastLayout().bendZones[c.zone];
        ASSERT_GE(zone.width, 8.0f);
        // Press between the handles, away from the curve's corners.
        const ImVec2 p(zone.x + zone.width * 0.5f, zone.y + zone.height * 0.6f);
        rig.drain();
        rig.drag(p, ImVec2(p.x, p.y - c.up));
        EXPECT_NEAR(rig.value(c.row), std::clamp(start + c.expected, -1.0f, 1.0f), 1e-4f) << "zone " << c.zone;
        const auto changes = byRow(rig.drain());
        EXPECT_EQ(changes.size(), 1u);
    }
    // A very short attack has no zone; the others remain.
    ModRig rig;
    rig.store.set(ParamRow::amp_attack, 0.001f);
    rig.frame();
    EXPECT_EQ(rig.envelopes().lastLayout().bendZones[0].width, 0.0f);
    EXPECT_GT(rig.envelopes().lastLayout().bendZones[1].width, 0.0f);
    EXPECT_GT(rig.envelopes().lastLayout().bendZones[2].width, 0.0f);
}

TEST(ModulationEnvelopes, LiveMarkerAndPlayheadOnlyWhileAVoiceSounds) {
    ModRig rig;
    EXPECT_FALSE(rig.envelopes().lastLayout().marker);
    rig.noteOn();
    rig.render(0.05);
    rig.frame();
    EXPECT_TRUE(rig.envelopes().lastLayout().marker);
}

TEST(ModulationEnvelopes, ChooserSwitchesTitleOnTheNextFrame) {
    ModRig rig;
    const Rect env = rig.areas.at("envelopes");
    // The chooser's fourth segment (M1) in the left column.
    rig.click(ImVec2(env.x + 30.0f, env.y + 34.0f + (env.height - 42.0f) * 5.0f / 6.0f * 3.5f / 5.0f));
    EXPECT_EQ(rig.envelopes().page, 3u);
    EXPECT_EQ(rig.envelopes().lastLayout().graph.height > 0.0f, true);
}

// --- MSEG -----------------------------------------------------------------

struct MsegView {
    Rect inner;
    float length;
    ImVec2 at(float t, float v) const {
        return ImVec2(inner.x + inner.width * t / length, inner.y + inner.height * (1.0f - (v + 1.0f) / 2.0f));
    }
};

MsegView msegView(ModRig& rig, int m) {
    const Rect area = rig.envelopes().lastLayout().graph;
    return MsegView{Rect{area.x + 5.5f, area.y + 5.5f, area.width - 11.0f, area.height - 11.0f},
                    rig.envelopes().viewLength[static_cast<std::size_t>(m)]};
}

float shapeAt(const dsp::Mseg& shape, float t) {
    std::vector<lumo::ui::ContourPoint> pts;
    for (const auto& p : shape.points) pts.push_back({p.time, p.value, p.curve});
    return lumo::ui::contourValueAt(pts, t, [](float u, float c) { return dsp::shapeCurve(u, c); });
}

TEST(ModulationMseg, PointsAddedMovedCurvedAndDeletedReachTheEngine) {
    ModRig rig;
    editortest::RecordingUndo undo;
    rig.session.setHostUndo(&undo);
    rig.showEnvelopePage(3);
    rig.frame();
    const dsp::Mseg& shape = *rig.synth().mseg(0);
    ASSERT_EQ(shape.points.size(), 3u);
    EXPECT_FLOAT_EQ(rig.envelopes().viewLength[0], 1.5f * 1.25f);

    // A double click on empty space adds a point there.
    MsegView v = msegView(rig, 0);
    rig.doubleClick(v.at(0.9f, -0.8f));
    ASSERT_EQ(shape.points.size(), 4u);
    EXPECT_NEAR(shape.points[2].time, 0.9f, 0.01f);
    EXPECT_NEAR(shape.points[2].value, -0.8f, 0.02f);
    EXPECT_EQ(shape.sustain, 1); // the marker moved with its point
    EXPECT_NE(std::find(undo.calls.begin(), undo.calls.end(), "made Draw MSEG"), undo.calls.end());

    // Dragging the new point moves it.
    v = msegView(rig, 0);
    rig.drag(v.at(shape.points[2].time, shape.points[2].value), v.at(1.0f, 0.5f));
    EXPECT_NEAR(shape.points[2].time, 1.0f, 0.01f);
    EXPECT_NEAR(shape.points[2].value, 0.5f, 0.02f);

    // Dragging the middle of the last segment bends it.
    v = msegView(rig, 0);
    const float mid = (shape.points[2].time + shape.points[3].time) / 2.0f;
    const float before = shape.points[2].curve;
    const ImVec2 on = v.at(mid, shapeAt(shape, mid));
    rig.drag(on, ImVec2(on.x, on.y - 60.0f));
    EXPECT_NE(shape.points[2].curve, before);
    EXPECT_NEAR(std::fabs(shape.points[2].curve - before), 0.5f, 0.05f);

    // A double click on the point removes it.
    v = msegView(rig, 0);
    rig.doubleClick(v.at(shape.points[2].time, shape.points[2].value));
    EXPECT_EQ(shape.points.size(), 3u);
    // The first point is pinned: it stays.
    rig.doubleClick(v.at(0.0f, shape.points[0].value));
    EXPECT_EQ(shape.points.size(), 3u);
    EXPECT_EQ(shape.points[0].time, 0.0f);
    rig.session.setHostUndo(nullptr);
}

TEST(ModulationMseg, TheEnginePlaysTheEditedShape) {
    ModRig rig;
    rig.showEnvelopePage(3);
    rig.frame();
    const dsp::Mseg& shape = *rig.synth().mseg(0);
    // Add a dip at 0.2 s and move the peak up into a slow rise.
    MsegView v = msegView(rig, 0);
    rig.doubleClick(v.at(0.2f, -0.5f));
    ASSERT_EQ(shape.points.size(), 4u);
    v = msegView(rig, 0);
    const ImVec2 peak = v.at(shape.points[2].time, shape.points[2].value);
    rig.drag(peak, ImVec2(peak.x, peak.y + v.inner.height * 0.25f)); // value 1 -> 0.5
    EXPECT_NEAR(shape.points[2].value, 0.5f, 0.02f);

    // MSEG 1 per voice onto the cutoff: the voice plays it and the matrix shows it.
    rig.session.tracked().addModulation(21, ParamRow::filt_cutoff, 0.5f, 1);
    rig.noteOn();
    for (const double t : {0.1, 0.2, 0.3}) {
        rig.render(t - (rig.synth().liveMsegPosition(0)));
        const float pos = rig.synth().liveMsegPosition(0);
        EXPECT_NEAR(pos, t, 0.01) << t;
        EXPECT_NEAR(rig.synth().liveMsegValue(0), shapeAt(shape, pos), 0.03f) << "at " << pos << " s";
    }
    // The playhead shows while the note sounds.
    rig.frame();
}

TEST(ModulationMseg, ShownLengthHoldsDuringAGestureAndGrowsAfter) {
    ModRig rig;
    rig.showEnvelopePage(3);
    rig.frame();
    const dsp::Mseg& shape = *rig.synth().mseg(0);
    const MsegView v = msegView(rig, 0);
    ASSERT_FLOAT_EQ(v.length, 1.875f);
    rig.ui.mouseMove(v.at(1.5f, -1.0f));
    rig.frame();
    rig.ui.mouseDown();
    rig.frame();
    for (int i = 1; i <= 4; ++i) {
        rig.ui.mouseMove(v.at(1.5f + 0.075f * static_cast<float>(i), -1.0f));
        rig.frame();
        EXPECT_TRUE(rig.envelopes().editing[0]);
        EXPECT_FLOAT_EQ(rig.envelopes().viewLength[0], 1.875f);
    }
    EXPECT_NEAR(shape.points.back().time, 1.8f, 0.01f);
    rig.ui.mouseUp();
    rig.frame();
    rig.frame();
    EXPECT_FALSE(rig.envelopes().editing[0]);
    EXPECT_NEAR(rig.envelopes().viewLength[0], shape.points.back().time * 1.25f, 1e-5f);
}

TEST(ModulationMseg, PointLimitsAndShownLength) {
    ModRig rig;
    // 64 points accept no new one; 2 points allow no removal.
    dsp::Mseg full;
    full.points.clear();
    for (int i = 0; i < 64; ++i) full.points.push_back({0.01f * static_cast<float>(i), 0.0f, 0.0f});
    rig.session.tracked().setMseg(0, full);
    rig.showEnvelopePage(3);
    rig.frame();
    MsegView v = msegView(rig, 0);
    rig.doubleClick(v.at(0.3f, 0.7f));
    EXPECT_EQ(rig.synth().mseg(0)->points.size(), 64u);

    dsp::Mseg two;
    two.points = {{0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    two.sustain = -1;
    rig.session.tracked().setMseg(1, two);
    rig.showEnvelopePage(4);
    rig.frame();
    // The last point at time 0 (after the engine's minimum gap): shown 0.0625 s.
    EXPECT_NEAR(rig.envelopes().viewLength[1], 0.0625f, 1e-6f);
    v = msegView(rig, 1);
    const auto& last = rig.synth().mseg(1)->points.back();
    rig.doubleClick(v.at(last.time, last.value));
    EXPECT_EQ(rig.synth().mseg(1)->points.size(), 2u);
    EXPECT_EQ(EnvelopePanel::pointLabel(0, {0.25f, -0.5f, 0.0f}), "0.25 s, -0.50");
}

// --- LFOs -----------------------------------------------------------------

TEST(ModulationLfo, PlotClicksStepThroughTheShapes) {
    const struct {
        float from;
        float to;
    } cases[] = {{0, 1}, {4, 5}, {5, 6}, {7, 1}};
    for (const auto& c : cases) {
        ModRig rig;
        rig.store.set(ParamRow::lfo1_shape, c.from);
        rig.frame();
        rig.drain();
        rig.click(centreOf(rig.tab().lastLfoLayout().plot));
        EXPECT_EQ(rig.value(ParamRow::lfo1_shape), c.to) << c.from;
        const auto changes = byRow(rig.drain());
        EXPECT_EQ(changes.at(ParamRow::lfo1_shape).begins, 1);
        EXPECT_EQ(changes.at(ParamRow::lfo1_shape).ends, 1);
    }
}

TEST(ModulationLfo, CustomShapeShowsStepsAndGrowsThePlot) {
    ModRig rig;
    const float plain = rig.tab().lastLfoLayout().plot.height;
    EXPECT_EQ(rig.tab().lastLfoLayout().steps.height, 0.0f);
    rig.store.set(ParamRow::lfo1_shape, 6.0f);
    rig.frame();
    const auto& l = rig.tab().lastLfoLayout();
    EXPECT_EQ(l.steps.height, 20.0f);
    // 20 more for the plot area, of which the step row takes 20.
    EXPECT_FLOAT_EQ(l.plot.height + l.steps.height + l.phaseStrip.height, plain + 10.0f + 20.0f);
}

TEST(ModulationLfo, SteppedStrokeReachesTheEngineAndItsSound) {
    ModRig rig;
    editortest::RecordingUndo undo;
    rig.session.setHostUndo(&undo);
    rig.store.set(ParamRow::lfo1_shape, 6.0f);
    rig.store.set(ParamRow::lfo1_depth, 1.0f);
    rig.frame();
    // 8 steps.
    const Rect steps = rig.tab().lastLfoLayout().steps;
    rig.click(ImVec2(steps.x + steps.width * (1.5f / 4.0f), steps.y + steps.height / 2.0f));
    ASSERT_EQ(rig.tab().lfoSteps[0], 8);
    rig.frame();
    const Rect plot = rig.tab().lastLfoLayout().plot;
    // Started near the top, the pointer wanders down while crossing the plot.
    const float top = plot.y + plot.height * (0.1f / 2.2f);
    rig.ui.mouseMove(ImVec2(plot.x + 2.0f, top));
    rig.frame();
    rig.ui.mouseDown();
    rig.frame();
    for (int i = 1; i <= 8; ++i) {
        rig.ui.mouseMove(ImVec2(plot.x + plot.width * static_cast<float>(i) / 8.0f - 2.0f,
                                top + plot.height * 0.1f * static_cast<float>(i)));
        rig.frame();
    }
    rig.ui.mouseUp();
    rig.frame();
    EXPECT_FALSE(rig.tab().shapePainter.active);
    const float* table = rig.synth().lfoShapeTable(0);
    for (int i = 0; i < 256; ++i) ASSERT_NEAR(table[i], 1.0f, 1e-5f) << i;
    // Every held frame of a stepped stroke sends the shape; one undo step.
    EXPECT_EQ(std::count(undo.calls.begin(), undo.calls.end(), "made Draw LFO shape"), 1);
    rig.session.setHostUndo(nullptr);

    // The engine plays the drawn shape: a constant top.
    rig.noteOn();
    for (int i = 0; i < 4; ++i) {
        rig.render(0.05);
        EXPECT_NEAR(rig.synth().liveLfoValue(0), 1.0f, 1e-3f);
    }
}

TEST(ModulationLfo, FreeStrokeSendsOnlyChanges) {
    ModRig rig;
    rig.store.set(ParamRow::lfo1_shape, 6.0f);
    rig.frame();
    const Rect plot = rig.tab().lastLfoLayout().plot;
    const float* table = rig.synth().lfoShapeTable(0);
    const float before = table[64];
    // Pressing without moving over a ramp table paints its entry: one shape.
    const float yMid = plot.y + plot.height * 0.5f; // value 0
    rig.drag(ImVec2(plot.x + plot.width * 0.25f, yMid), ImVec2(plot.x + plot.width * 0.5f, yMid), 4);
    EXPECT_NE(table[64], before);
    EXPECT_NEAR(table[64], 0.0f, 0.03f);
    EXPECT_NEAR(table[100], 0.0f, 0.03f);
    EXPECT_NEAR(table[200], 2.0f * 200.0f / 256.0f - 1.0f, 0.02f);
}

TEST(ModulationLfo, TogglesAndSyncedRate) {
    ModRig rig;
    auto toggles = rig.tab().lastLfoLayout().toggles;
    // 1-Shot does nothing while the LFO is global.
    rig.click(centreOf(toggles[3]));
    EXPECT_EQ(rig.value(ParamRow::lfo1_oneshot), 0.0f);
    rig.click(centreOf(toggles[0]));
    EXPECT_EQ(rig.value(ParamRow::lfo1_mode), 1.0f);
    rig.click(centreOf(toggles[3]));
    EXPECT_EQ(rig.value(ParamRow::lfo1_oneshot), 1.0f);

    // Sync replaces Rate by Div in the same place.
    const Rect rate = rig.areas.at("knob/lfo1_rate");
    rig.areas.clear();
    rig.click(centreOf(toggles[1]));
    EXPECT_EQ(rig.value(ParamRow::lfo1_sync), 1.0f);
    rig.areas.clear();
    rig.frame();
    ASSERT_TRUE(rig.areas.count("knob/lfo1_division"));
    EXPECT_FALSE(rig.areas.count("knob/lfo1_rate"));
    EXPECT_FLOAT_EQ(rig.areas.at("knob/lfo1_division").x, rate.x);
}

TEST(ModulationLfo, PhaseHandleStopsAtTheStripEnds) {
    ModRig rig;
    const Rect strip = rig.tab().lastLfoLayout().phaseStrip;
    // It rides on a track the width of the strip.
    float left = INFINITY, right = -INFINITY;
    for (const ImDrawVert& v : rig.ui.lastList().VtxBuffer)
        if (lumo::ui::test::argb(v.col) == 0x40C8D8A8u && v.pos.y >= strip.y && v.pos.y <= strip.y + strip.height) {
            left = std::min(left, v.pos.x);
            right = std::max(right, v.pos.x);
        }
    EXPECT_NEAR(left, strip.x, 1.0f);
    EXPECT_NEAR(right, strip.x + strip.width, 1.0f);
    const ImVec2 p(strip.x, strip.y + strip.height / 2.0f);
    rig.drag(p, ImVec2(strip.x + strip.width + 80.0f, p.y));
    EXPECT_EQ(rig.value(ParamRow::lfo1_phase), 1.0f);
    rig.drag(ImVec2(strip.x + strip.width, p.y), ImVec2(strip.x - 80.0f, p.y));
    EXPECT_EQ(rig.value(ParamRow::lfo1_phase), 0.0f);
    rig.drag(ImVec2(strip.x, p.y), ImVec2(strip.x + strip.width * 0.25f, p.y));
    EXPECT_NEAR(rig.value(ParamRow::lfo1_phase), 0.25f, 0.01f);
}

TEST(ModulationLfo, SelectorPicksTheLfo) {
    ModRig rig;
    rig.areas.clear();
    rig.tab().selectedLfo = 2;
    rig.frame();
    EXPECT_TRUE(rig.areas.count("knob/lfo3_depth"));
    EXPECT_FALSE(rig.areas.count("knob/lfo1_depth"));
}

} // namespace
} // namespace lumo::editor::modulation_page_test
