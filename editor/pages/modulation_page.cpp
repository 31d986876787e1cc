/*
 * Draws one page of an immediate-mode editor: a recorded timeline along the bottom, LFO controls
 * on the left, breath knobs and envelopes on the right. Each frame, draw turns the page height
 * into panel heights, cuts the area into rectangles and passes each to the code for that panel.
 * Parameter values are read from and written to the context's store by row, while the tab itself
 * keeps only interface state such as the selected LFO, the step grids and the shape painter. The
 * LFO selector runs before the plot and the knobs, so a new choice takes effect in the same frame.
 */
#include "editor/pages/modulation_page.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include <imgui.h>

#include "editor/pages/legible.h"
#include "editor/graphs/shape_previews.h"
#include "editor/knobs/param_knob.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/param_address.h"
#include "engine/param_store.h"
#include "plugin/core/patch_edits.h"
#include "ui/core/context.h"
#include "ui/paint/paint.h"
#include "ui/param/param.h"
#include "ui/plot/plot.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/selectors.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::ui::Rect;

// At 644 logical units (174 + 250 + 200 and two gaps of 10) all three stacked panels have their
// full height. On a shorter page the breath panel gives way first, then the timeline, so that the
// envelope panel keeps its 200 units as long as possible.
constexpr float kModulationGap = 10.0f;
constexpr float kTimelineHeight = 174.0f;
constexpr float kBreathHeight = 250.0f;
constexpr float kEnvelopeMinimum = 200.0f;
constexpr float kBreathMinimum = 170.0f;
constexpr float kTimelineMinimum = 130.0f;
// On a page shorter than those minimums hold, the envelope panel would get
// less than the least height the steps above ever give it (its page choice
// then no longer reads): the breath panel moves beside it, wide enough for two
// rows of four legible knobs, and the timeline keeps its minimum as long as
// those rows fit above it, down to traces without names.
constexpr float kEnvelopeLeast = 130.0f;
// Lower bound of a clamp in modulationHeights whose upper bound can be as small as
// kTimelineMinimum, so it must not exceed that value.
constexpr float kTimelineLeast = 60.0f;
constexpr float kBreathBesideHeight = kPanelChromeHeight + 2.0f * kLegibleKnobHeight;
constexpr float kBreathBesideWidth = kPanelChromeWidth + 4.0f * kLegibleKnobWidth;

// The page names its parameters by id and finds the store row here, so nothing on it depends on
// the order of the parameter table.
std::uint32_t modulationRowOf(std::string_view id) { return static_cast<std::uint32_t>(lumo::instrument::paramIndexForId(id)); }

struct BreathKnob {
    const char* label;
    std::string_view id;
};

// The order is the order on screen: the first four fill the upper row and the last four the lower
// one. drawBreath relies on there being eight.
constexpr std::array<BreathKnob, 8> kBreathKnobs = {{
    {"Depth", "breath_depth"},
    {"Rate", "breath_rate"},
    {"Noise", "breath_noise"},
    {"Vib Depth", "breath_vib_depth"},
    {"Vib Rate", "breath_vib_rate"},
    {"Amp > Pitch", "amp_pitch_depth"},
    {"Bend", "attack_overshoot"},
    {"Bend Time", "attack_overshoot_t"},
}};

// Runs parallel to the step labels in drawLfoShape, where 0 appears as "Free"; both lists must
// keep the same order and length.
constexpr std::array<std::int32_t, 4> kStepChoices = {0, 8, 16, 32};

// The shape the plot shows: the parameter rounded to the nearest integer.
std::int32_t shapeIndex(float v) {
    // NaN and infinity count as shape 0. The clamp comes before the rounding so that the
    // conversion to an integer stays in range; a value of -0.7 gives -1, which the preview raises
    // to 0.
    if (!std::isfinite(v)) return 0;
    return static_cast<std::int32_t>(std::lround(std::clamp(v, -1.0f, 100.0f)));
}

// One click's complete edit of a store row.
void setOnce(lumo::instrument::ParamStore& store, std::uint32_t row, float v) {
    // The begin and end calls bracket the single write, so a click forms a whole gesture, just as
    // a drag does between press and release.
    const int r = static_cast<int>(row);
    store.beginGesture(r);
    store.set(r, v);
    store.endGesture(r);
}

} // namespace

// The envelope panel gets whatever the returned heights leave over. At 600 units that would be
// 156, which is 44 short of 200, so the breath panel drops to 206 and the timeline stays at 174.
// At 520 units the breath panel gives its full 80 and the timeline the other 44, ending at 170 and
// 130.
ModulationHeights modulationHeights(float areaHeight) {
    ModulationHeights h{kTimelineHeight, kBreathHeight};
    const float rest = areaHeight - h.timeline - h.breath - 2.0f * kModulationGap;
    float deficit = kEnvelopeMinimum - rest;
    if (deficit > 0.0f) {
        const float cut = std::min(h.breath - kBreathMinimum, deficit);
        h.breath -= cut;
        deficit -= cut;
        h.timeline -= std::min(h.timeline - kTimelineMinimum, deficit);
    }
    // With both panels at their minimums the envelope panel has areaHeight - 320, so stacking
    // holds down to 450 units and the side-by-side layout takes over below that.
    if (areaHeight - h.timeline - h.breath - 2.0f * kModulationGap >= kEnvelopeLeast) return h;
    h.breathWidth = kBreathBesideWidth;
    // Only one gap counts here, the one between the timeline and the row above it. The upper limit
    // is the height already reduced above, so changing layout never makes the timeline taller.
    h.timeline = std::clamp(areaHeight - kModulationGap - kBreathBesideHeight, kTimelineLeast, h.timeline);
    h.breath = std::max(areaHeight - kModulationGap - h.timeline, 0.0f);
    return h;
}

// The table is built on the first call and reused, which keeps string building and id lookups out
// of the later frames. An index outside 0 to 3 is clamped to the nearest LFO.
LfoRows lfoRows(std::int32_t lfo) {
    static const std::array<LfoRows, 4> rows = [] {
        std::array<LfoRows, 4> out{};
        for (int n = 0; n < 4; ++n) {
            const std::string p = "lfo" + std::to_string(n + 1) + "_";
            // This is positional initialisation: the ids must follow the member order of LfoRows,
            // or a knob would silently edit another parameter.
            out[static_cast<std::size_t>(n)] = LfoRows{
                modulationRowOf(p + "rate"),     modulationRowOf(p + "division"), modulationRowOf(p + "depth"), modulationRowOf(p + "shape"),
                modulationRowOf(p + "delay_ms"), modulationRowOf(p + "fade_ms"),  modulationRowOf(p + "mode"),  modulationRowOf(p + "sync"),
                modulationRowOf(p + "unipolar"), modulationRowOf(p + "oneshot"),  modulationRowOf(p + "phase")};
        }
        return out;
    }();
    return rows[static_cast<std::size_t>(std::clamp(lfo, 0, 3))];
}

ModulationTab::ModulationTab() {
    // Starts the painter with a rising ramp: index 0 gives -1 and index 128 gives 0.
    for (std::int32_t i = 0; i < kShapeSize; ++i)
        shapePainter.values[static_cast<std::size_t>(i)] = 2.0f * static_cast<float>(i) / 256.0f - 1.0f;
}

// Heights are worked out in logical units, so the area is divided by the scale first and each cut
// multiplied by it again. The order of the cuts is the layout: each panel takes its strip from
// what the earlier ones left.
void ModulationTab::draw(Rect area, EditorContext& ctx, const lumo::ui::FrameInfo& frame) {
    const float k = lumo::ui::scale();
    const ModulationHeights heights = modulationHeights(area.height / k);
    // A breath panel too short for two legible rows of knobs shows them in one.
    compactBreath_ = heights.breath < kBreathBesideHeight;

    Rect r = area;
    const Rect timelineArea = r.cutBottom(heights.timeline * k);
    ctx.markArea("timeline", timelineArea);
    timeline.draw(timelineArea, ctx, frame);
    r.cutBottom(kModulationGap * k);

    // Taking the gap off before halving makes the columns equal: from 810 pixels with a gap of 10,
    // the left gets 400, the gap 10 and the right 400.
    const Rect lfoArea = r.cutLeft((r.width - kModulationGap * k) * 0.5f);
    ctx.markArea("lfos", lfoArea);
    drawLfos(lfoArea, ctx);
    r.cutLeft(kModulationGap * k);

    // A width above 0 means the side-by-side layout, so the panel takes a full-height strip at the
    // right; otherwise it takes the bottom of the column. The gap after it must be cut from the
    // same side.
    const Rect breathArea =
        heights.breathWidth > 0.0f ? r.cutRight(heights.breathWidth * k) : r.cutBottom(heights.breath * k);
    ctx.markArea("breath", breathArea);
    drawBreath(breathArea, ctx);
    if (heights.breathWidth > 0.0f)
        r.cutRight(kModulationGap * k);
    else
        r.cutBottom(kModulationGap * k);

    ctx.markArea("envelopes", r);
    envelopes.draw(r, ctx);
}

void ModulationTab::drawBreath(Rect area, EditorContext& ctx) {
    lumo::ui::Panel panel = lumo::ui::beginPanel(area, "Breath");
    const Rect c = panel.content;
    // In the two-row layout knob 5 lands in halves[1], column 1. The compact layout ignores the
    // halves and splits the content into eight columns.
    const Rect halves[2] = {{c.x, c.y, c.width, c.height * 0.5f}, {c.x, c.y + c.height * 0.5f, c.width, c.height * 0.5f}};
    for (std::size_t i = 0; i < kBreathKnobs.size(); ++i) {
        const Rect cell = compactBreath_ ? lumo::ui::splitRect(c, static_cast<int>(i), 8)
                                         : lumo::ui::splitRect(halves[i / 4], static_cast<int>(i % 4), 4);
        paramKnob(cell, ctx, modulationRowOf(kBreathKnobs[i].id), kBreathKnobs[i].label, nullptr);
    }
    lumo::ui::endPanel(panel);
}

void ModulationTab::drawLfos(Rect area, EditorContext& ctx) {
    lumo::ui::Panel panel = lumo::ui::beginPanel(area, "LFO");
    drawLfoPanel(panel.content, ctx);
    lumo::ui::endPanel(panel);
    drawSectionPresets(partLoader, "modulationPresets", panelTitleRow(panel), ctx,
                       static_cast<std::uint32_t>(lumo::instrument::PatchScope::Modulation), "Mod preset...", {},
                       0.0f);
}

void ModulationTab::drawLfoPanel(Rect content, EditorContext& ctx) {
    const float k = lumo::ui::scale();
    // selectedLfo is a public field that indexes arrays further down, so it is brought back into
    // range before anything uses it.
    selectedLfo = std::clamp(selectedLfo, 0, 3);
    Rect r = content;
    const Rect selector = r.cutLeft(28.0f * k);
    static constexpr std::array<std::string_view, 4> kLabels = {"1", "2", "3", "4"};
    lumo::ui::SegmentedOptions options;
    options.vertical = true;
    int selected = selectedLfo;
    if (lumo::ui::segmented("lfoSelect", selector, kLabels, selected, options)) selectedLfo = std::clamp(selected, 0, 3);
    r.cutLeft(8.0f * k);

    const LfoRows rows = lfoRows(selectedLfo);
    const bool custom = shapeIndex(ctx.store->get(static_cast<int>(rows.shape))) == kCustomLfoShape;
    // The Custom shape needs a row of step buttons above its plot. The 20 extra units pay for that
    // row, so the plot itself keeps its height and the knobs give up the space.
    const float plotHeight = 0.3f * content.height + (custom ? 20.0f * k : 0.0f);
    drawLfoShape(r.cutBottom(plotHeight), ctx);
    r.cutBottom(8.0f * k);
    drawLfoControls(r, ctx);
}

void ModulationTab::drawLfoControls(Rect area, EditorContext& ctx) {
    const float k = lumo::ui::scale();
    const LfoRows rows = lfoRows(selectedLfo);
    Rect r = area;
    const Rect toggles = r.cutBottom(24.0f * k);
    r.cutBottom(8.0f * k);
    // Too short for two legible rows: the five knobs share one.
    const bool oneRow = r.height < 2.0f * kLegibleKnobHeight * k;
    // cutTop shortens r, so secondRow has to be copied after it to receive the remaining 42 %.
    // With one row, nothing is cut and secondRow goes unused.
    Rect knobRow = oneRow ? r : r.cutTop(r.height * 0.58f);
    Rect secondRow = r;
    const int firstColumns = oneRow ? 5 : 3;

    const Rect chipColumn = knobRow.cutLeft(44.0f * k);
    const float chipW = std::min(44.0f * k, chipColumn.width), chipH = std::min(24.0f * k, chipColumn.height);
    const Rect chip{chipColumn.x + (chipColumn.width - chipW) / 2.0f, chipColumn.y + (chipColumn.height - chipH) / 2.0f,
                    chipW, chipH};
    // The LFO number is part of the id, so each LFO's chip is a separate widget.
    const std::string chipId = "lfoChip" + std::to_string(selectedLfo);
    sourceChip(chipId.c_str(), chip, static_cast<std::uint32_t>(selectedLfo), nullptr);

    // A synced LFO shows its division in the slot where a free one shows its rate; the two knobs
    // edit different rows, and the hidden value stays as it was.
    const bool synced = ctx.store->get(static_cast<int>(rows.sync)) > 0.5f;
    if (synced)
        paramKnob(lumo::ui::splitRect(knobRow, 0, firstColumns), ctx, rows.division, "Div", nullptr);
    else
        paramKnob(lumo::ui::splitRect(knobRow, 0, firstColumns), ctx, rows.rate, "Rate", nullptr);
    paramKnob(lumo::ui::splitRect(knobRow, 1, firstColumns), ctx, rows.depth, "Depth", nullptr);
    paramKnob(lumo::ui::splitRect(knobRow, 2, firstColumns), ctx, rows.shape, "Shape", nullptr);

    if (oneRow) {
        paramKnob(lumo::ui::splitRect(knobRow, 3, 5), ctx, rows.delay, "Delay", nullptr);
        paramKnob(lumo::ui::splitRect(knobRow, 4, 5), ctx, rows.fade, "Fade", nullptr);
    } else {
        // Skips the width of the chip column so that the lower knobs start at the same left edge
        // as the upper ones.
        secondRow.cutLeft(44.0f * k);
        paramKnob(lumo::ui::splitRect(secondRow, 0, 2), ctx, rows.delay, "Delay", nullptr);
        paramKnob(lumo::ui::splitRect(secondRow, 1, 2), ctx, rows.fade, "Fade", nullptr);
    }

    struct Toggle {
        const char* label;
        const char* id;
        std::uint32_t row;
    };
    const std::array<Toggle, 4> buttons = {{
        {"Per-Voice", "lfoVoice", rows.mode},
        {"Sync", "lfoSync", rows.sync},
        {"Unipolar", "lfoUni", rows.unipolar},
        {"1-Shot", "lfoOneShot", rows.oneShot},
    }};
    const bool perVoice = ctx.store->get(static_cast<int>(rows.mode)) > 0.5f;
    const float gap = 4.0f * k;
    // Three gaps separate four buttons: a 212 wide row with gaps of 4 gives buttons of 50,
    // starting at 0, 54, 108 and 162.
    const float width = std::max((toggles.width - 3.0f * gap) / 4.0f, 0.0f);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        StoreParam param(ctx.store, buttons[i].row);
        lumo::ui::ButtonOptions options;
        options.sizing = lumo::ui::Sizing{2, 0.0f};
        options.tooltip = param.info().tooltip.c_str();
        // Index 3 is the 1-Shot button, which can be used only while Per-Voice is on. Reordering
        // the buttons means changing this index.
        options.disabled = i == 3 && !perVoice;
        const Rect cell{toggles.x + static_cast<float>(i) * (width + gap), toggles.y, width, toggles.height};
        lfoLayout_.toggles[i] = cell;
        lumo::ui::paramToggleButton(buttons[i].id, cell, buttons[i].label, param, options);
    }
}

// Handles the step choice first, then draws the curve and grid, and then reads the pointer. On the
// Custom shape the pointer paints; on the others a click moves to the next shape. The phase handle
// under the plot works with either.
void ModulationTab::drawLfoShape(Rect area, EditorContext& ctx) {
    const float k = lumo::ui::scale();
    const std::int32_t n = selectedLfo;
    const LfoRows rows = lfoRows(n);
    const std::int32_t shape = shapeIndex(ctx.store->get(static_cast<int>(rows.shape)));
    const bool custom = shape == kCustomLfoShape;
    std::int32_t& steps = lfoSteps[static_cast<std::size_t>(n)];
    // Cleared each frame, so the row of an earlier Custom shape does not linger in the layout.
    lfoLayout_.steps = Rect{};

    Rect r = area;
    if (custom) {
        const Rect stepRow = r.cutTop(20.0f * k);
        lfoLayout_.steps = stepRow;
        static constexpr std::array<std::string_view, 4> kLabels = {"Free", "8", "16", "32"};
        const auto found = std::find(kStepChoices.begin(), kStepChoices.end(), steps);
        // A step count that is not among the choices selects no button, and the check for selected
        // >= 0 keeps -1 from being used as an index.
        int selected = found == kStepChoices.end() ? -1 : static_cast<int>(found - kStepChoices.begin());
        lumo::ui::SegmentedOptions options;
        options.compact = true;
        options.sizing = lumo::ui::Sizing{2, 0.0f};
        if (lumo::ui::segmented("lfoSteps", stepRow, kLabels, selected, options) && selected >= 0)
            steps = kStepChoices[static_cast<std::size_t>(selected)];
    }
    const Rect strip = r.cutBottom(10.0f * k);
    lfoLayout_.phaseStrip = strip;
    lfoLayout_.plot = r;

    const float* table = ctx.engine != nullptr ? ctx.engine->lfoShapeTable(n) : nullptr;
    float samples[kLfoPreviewSize];
    // During a stroke the preview comes from the painter's own values, so the curve follows the
    // pointer without depending on the engine's table.
    lfoShapeSamples(samples, static_cast<std::uint32_t>(std::max(shape, 0)),
                    shapePainter.active ? shapePainter.values.data() : table);

    lumo::ui::PlotStyle style;
    style.framed = true;
    lumo::ui::Plot plot = lumo::ui::beginPlot("lfoShape", r, lumo::ui::PlotAxis(0.0f, 1.0f),
                                              lumo::ui::PlotAxis(-1.1f, 1.1f), style);
    lumo::ui::plotHLine(plot, 0.0f, palette(Col::GridMajor), 1.0f);
    // Inner step borders only: with 8 steps, lines fall at 1/8 to 7/8 and the one at 4/8 is the
    // stronger.
    if (custom && steps > 1)
        for (std::int32_t j = 1; j < steps; ++j)
            lumo::ui::plotVLine(plot, static_cast<float>(j) / static_cast<float>(steps),
                                j % 4 == 0 ? palette(Col::GridMajor) : palette(Col::GridMinor), 1.0f);
    lumo::ui::plotSeries(plot, samples, 0.0f, 1.0f / 256.0f, palette(Col::ModLfo), 1.5f);
    if (ctx.engine != nullptr && ctx.engine->activeVoiceCount() > 0) lumo::ui::plotCursor(plot, ctx.engine->lfoPhase(n));

    const lumo::ui::PlotPointer pointer = lumo::ui::plotPointer(plot);
    if (custom) {
        // A held pointer paints only if the stroke is already active, so holding a button that was
        // pressed elsewhere draws nothing.
        if (pointer.started || (pointer.held && shapePainter.active)) {
            const float y = std::clamp(pointer.y, -1.0f, 1.0f);
            const float x = std::clamp(pointer.x, 0.0f, 1.0f);
            if (pointer.started) shapePainter.begin(table, y);
            // Each change sends the whole table for this LFO, not just the points touched; a paint
            // call that reports no change sends nothing.
            if (shapePainter.paint(x, y, steps)) {
                lumo::instrument::DrawnShape drawn{};
                std::copy(shapePainter.values.begin(), shapePainter.values.end(), drawn.begin());
                ctx.edits->setLfoShape(static_cast<std::uint32_t>(n), drawn);
            }
        }
        if (pointer.ended && shapePainter.active) shapePainter.end();
    } else {
        // Ends a stroke that was still active when the shape stopped being Custom.
        if (shapePainter.active) shapePainter.end();
        if (pointer.clicked) {
            const lumo::ui::ParamInfo& info = StoreParam(ctx.store, rows.shape).info();
            // Shape 5 leads to 6, which is Custom; from then on clicks paint, so leaving Custom
            // takes the Shape knob.
            const float next = lumo::ui::clamp(info, static_cast<float>((shape + 1) % 7));
            if (std::isfinite(next)) setOnce(*ctx.store, rows.shape, next);
        }
    }
    lumo::ui::endPlot(plot);

    // The start phase handle lies below the plot's clipped area.
    const float phase = std::clamp(ctx.store->get(static_cast<int>(rows.phase)), 0.0f, 1.0f);
    lumo::ui::HitTarget target;
    target.shape = 1;
    target.point = ImVec2(strip.x + phase * strip.width, strip.y + strip.height / 2.0f);
    target.rect = strip;
    target.grab = 8.0f;
    target.dragAxis = 1;
    target.tooltip = "Start phase: where in the shape each note begins";
    // The handle rides on a track across the strip, so that at either end it
    // still reads as a handle and not as a stray mark under the plot.
    if (strip.width > 0.0f)
        lumo::ui::rectFilled(ImGui::GetWindowDrawList(),
                             Rect{strip.x, strip.y + strip.height / 2.0f - k, strip.width, 2.0f * k}, palette(Col::GridMajor),
                             k);
    const lumo::ui::Interaction in = lumo::ui::interact("lfoPhase", target);
    const int phaseRow = static_cast<int>(rows.phase);
    // Press and release bracket every write of the drag, so the store sees it as one gesture.
    if (in.pressed) ctx.store->beginGesture(phaseRow);
    if (in.held && strip.width > 0.0f) {
        // In a strip from 100 to 300, a pointer at 150 gives 0.25. The width test above prevents a
        // division by zero, and an unchanged phase is not written again.
        const float next = std::clamp((in.pointer.x - strip.x) / strip.width, 0.0f, 1.0f);
        if (std::isfinite(next) && next != ctx.store->get(phaseRow)) ctx.store->set(phaseRow, next);
    }
    if (in.released) ctx.store->endGesture(phaseRow);
    lumo::ui::drawHandle(ImGui::GetWindowDrawList(), target, in, palette(Col::HandleIdle), palette(Col::Accent));
}

} // namespace lumo::editor
