/*
 * Draws the filter and amp page and works out the response curves behind its graph. On each draw
 * the page is cut into rectangles for the panel methods, whose controls are bound to rows of the
 * parameter store. drawResponse copies the store into a table, which FilterCurves::update
 * condenses to a FilterSettings and hands to compute if a setting that matters has changed. The
 * curve arrays then stand until the next change, and the has flags tell the plot which of them are
 * current. Both filters run through the same slot code, with filterSlots supplying their rows.
 */
#include "editor/pages/filter_amp_page.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "editor/graphs/effect_views.h"
#include "editor/knobs/param_knob.h"
#include "editor/pages/legible.h"
#include "editor/pages/effects_model.h"
#include "editor/spectrum/spectrum_analysis.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/dsp/views/response_curves.h"
#include "engine/dsp/views/spectrum.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "ui/core/context.h"
#include "ui/plot/plot.h"
#include "ui/plot/views.h"
#include "ui/theme/palette.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/list.h"
#include "ui/widgets/selectors.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

using lumo::instrument::ParamRow;
using lumo::ui::Rect;

// The entries are positional and, after the title, share one integer type, so two swapped rows
// would still compile and bind a knob to the wrong parameter. Keep the order of FilterSlot's
// fields.
const std::array<FilterSlot, 2> filterSlots = {{
    {"Filter 1", ParamRow::filt_type, ParamRow::filt_cutoff, ParamRow::filt_reso, ParamRow::filt_drive,
     ParamRow::filt_env_amount, ParamRow::filt_keytrack, ParamRow::filt_formant_vowel, ParamRow::filt_comb_mode,
     ParamRow::filt_comb_damp, ParamRow::filt_bypass},
    {"Filter 2", ParamRow::filt2_type, ParamRow::filt2_cutoff, ParamRow::filt2_reso, ParamRow::filt2_drive,
     ParamRow::filt2_env_amount, ParamRow::filt2_keytrack, ParamRow::filt2_formant_vowel, ParamRow::filt2_comb_mode,
     ParamRow::filt2_comb_damp, ParamRow::filt2_bypass},
}};

namespace {

constexpr float kFilterGap = 10.0f;
constexpr float kAmpHeight = 170.0f;
constexpr float kRoutingWidth = 84.0f;
// The response graph's least height when the slots and the amp panel need the room.
constexpr float kMinGraphHeight = 80.0f;
// Room the part loader leaves for the slot's power switch.
constexpr float kFilterSwitchReserve = 24.0f;
// Values of the filter type choice that change which knobs drawFilterControls shows; they must
// follow the choice's numbering.
constexpr std::int32_t kFormantType = 8;
constexpr std::int32_t kCombType = 7;

constexpr float kPlotFloorDb = -60.0f;

// A choice value to its index; what is not a finite number reads as 0.
std::int32_t filterChoiceIndex(float v) {
    if (!std::isfinite(v)) return 0;
    // The clamp comes before the rounding so that huge values still fit 32 bits. Halves round away
    // from zero: 2.4 gives 2 and 2.5 gives 3.
    return static_cast<std::int32_t>(std::lround(std::clamp(v, -1.0e6f, 1.0e6f)));
}

// Type 0, Off, is clamped to 1 and so yields an ordinary filter setting. The result says nothing
// about whether the filter is on; compute decides that from its active flags before it uses one.
lumo::dsp::FilterSetting modelSetting(std::int32_t type, float cutoff, float reso, float vowel, double rate) {
    lumo::dsp::FilterSetting s;
    // The model's types follow the filter type choice from LP12 (1) on.
    s.type = static_cast<std::uint32_t>(std::clamp(type, 1, 9));
    s.cutoff = cutoff;
    s.resonance = reso;
    s.vowel = vowel;
    s.sampleRate = rate;
    return s;
}

} // namespace

// The table must reach as far as the highest row read here. Drive, key tracking, the comb settings
// and filter 2's envelope amount are left out, so moving those does not trigger a new computation.
// A parameter that is to shape the curves needs a field in FilterSettings, which the defaulted
// comparison then picks up.
FilterSettings readFilterSettings(const float* values, double sampleRate) {
    FilterSettings s;
    s.type1 = filterChoiceIndex(values[ParamRow::filt_type]);
    s.type2 = filterChoiceIndex(values[ParamRow::filt2_type]);
    s.routing = filterChoiceIndex(values[ParamRow::filt_routing]);
    s.bypass1 = values[ParamRow::filt_bypass] > 0.5f;
    s.bypass2 = values[ParamRow::filt2_bypass] > 0.5f;
    s.cutoff1 = values[ParamRow::filt_cutoff];
    s.reso1 = values[ParamRow::filt_reso];
    s.vowel1 = values[ParamRow::filt_formant_vowel];
    s.envAmount1 = values[ParamRow::filt_env_amount];
    s.cutoff2 = values[ParamRow::filt2_cutoff];
    s.reso2 = values[ParamRow::filt2_reso];
    s.vowel2 = values[ParamRow::filt2_formant_vowel];
    s.sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    return s;
}

FilterCurves::FilterCurves() { lumo::dsp::logFrequencies(20.0f, 20000.0f, kPoints, frequencies.data()); }

bool FilterCurves::update(const float* values, double sampleRate) {
    const FilterSettings settings = readFilterSettings(values, sampleRate);
    // Before the first computation `last` holds only defaults, which real settings could equal, so
    // valid is tested as well.
    if (valid != 0 && settings == last) return false;
    compute(settings);
    return true;
}

// Handles three cases: both filters active, filter 1 alone, filter 2 alone. With neither, no curve
// is written and the has flags stay 0. An array whose flag is 0 can still hold numbers from an
// earlier call, so readers must test the flag first.
void FilterCurves::compute(const FilterSettings& s) {
    const auto n = static_cast<std::int32_t>(kPoints);
    hasSecond = 0;
    hasEnvelope = 0;
    const bool active1 = s.type1 > 0 && !s.bypass1;
    const bool active2 = s.type2 > 0 && !s.bypass2;
    hasMain = active1 || active2 ? 1 : 0;
    const lumo::dsp::FilterSetting f1 = modelSetting(s.type1, s.cutoff1, s.reso1, s.vowel1, s.sampleRate);
    const lumo::dsp::FilterSetting f2 = modelSetting(s.type2, s.cutoff2, s.reso2, s.vowel2, s.sampleRate);
    if (active1 && active2) {
        // Split keeps the two responses as separate curves. The other routings merge them into
        // one, and a routing that is neither 1 nor 2 is computed as series.
        if (s.routing == 2) {
            lumo::dsp::filterResponse(f1, frequencies.data(), n, mainCurve.data());
            lumo::dsp::filterResponse(f2, frequencies.data(), n, secondCurve.data());
            hasSecond = 1;
        } else {
            lumo::dsp::dualFilterResponse(f1, f2, s.routing == 1, frequencies.data(), n, mainCurve.data());
        }
    } else if (active1) {
        lumo::dsp::filterResponse(f1, frequencies.data(), n, mainCurve.data());
        if (std::fabs(s.envAmount1) > 0.0001f) {
            lumo::dsp::FilterSetting moved = f1;
            // The amount is scaled to octaves, four at an amount of 1. A cutoff of 500 Hz goes to
            // 500 * 2^4 = 8,000 Hz at 1, to 2,000 Hz at 0.5 and to 31.25 Hz at -1. From 2,000 Hz
            // an amount of 1 gives 32,000, which is held to 20,000.
            const float c = s.cutoff1 * std::exp2(4.0f * s.envAmount1);
            // A NaN cutoff stays NaN through clamp; the curve then reads as the floor.
            moved.cutoff = std::clamp(c, 20.0f, 20000.0f);
            lumo::dsp::filterResponse(moved, frequencies.data(), n, envelopeCurve.data());
            hasEnvelope = 1;
        }
    } else if (active2) {
        lumo::dsp::filterResponse(f2, frequencies.data(), n, mainCurve.data());
    }
    // Reached with no active filter too, so that state is cached like the others.
    last = s;
    valid = 1;
}

void drawRoutingBox(ImDrawList* list, ImVec2 centre, float width, float height, std::uint32_t colour,
                    const char* label) {
    const float k = lumo::ui::scale();
    list->AddRect(ImVec2(centre.x - width * 0.5f, centre.y - height * 0.5f),
                  ImVec2(centre.x + width * 0.5f, centre.y + height * 0.5f), colour, 2.0f * k, 0, 1.0f * k);
    const ImVec2 size = ImGui::CalcTextSize(label);
    if (size.y <= 0.0f) return;
    // Picks the font size at which the label is 80% of the box's height. With a box 20 high and
    // text measured at 16, 0.8 * 20 / 16 = 1 keeps the current size; a box 10 high halves it.
    const float fontSize = ImGui::GetFontSize() * (0.8f * height / size.y);
    const float factor = fontSize / ImGui::GetFontSize();
    list->AddText(ImGui::GetFont(), fontSize,
                  ImVec2(centre.x - size.x * factor * 0.5f, centre.y - size.y * factor * 0.5f), colour, label);
}

void FilterAmpTab::drawRoutingIcon(ImDrawList* list, const Rect& rect, std::uint32_t colour, int routing) {
    const float k = lumo::ui::scale();
    const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    // The two lanes lie 22.5% of the height in from the top and bottom. As the boxes are 45% high,
    // the upper one spans 0 to 0.45 of the height and the lower one 0.55 to 1, leaving a tenth
    // between them.
    const float cy = y + 0.5f * h, ya = y + 0.225f * h, yb = y + h - 0.225f * h;
    const float xs = x + 0.12f * w, xm = x + 0.5f * w, xj = x + w - 0.12f * w;
    const float bw = 0.9f * h, bh = 0.45f * h;
    auto line = [&](float x1, float y1, float x2, float y2) {
        list->AddLine(ImVec2(x1, y1), ImVec2(x2, y2), colour, 1.0f * k);
    };
    if (routing == 0) {
        line(x, cy, x + w, cy);
        drawRoutingBox(list, ImVec2(x + 0.36f * w, cy), bw, bh, colour, "1");
        drawRoutingBox(list, ImVec2(x + 0.64f * w, cy), bw, bh, colour, "2");
        return;
    }
    // Parallel and Split differ on the input side only: one input that forks at xs, or two
    // separate inputs. Both then share the joining lines and boxes below.
    if (routing == 1) {
        line(x, cy, xs, cy);
        line(xs, ya, xs, yb);
        line(xs, ya, xm, ya);
        line(xs, yb, xm, yb);
    } else if (routing == 2) {
        line(x, ya, xm, ya);
        line(x, yb, xm, yb);
    } else {
        return;
    }
    line(xm, ya, xj, ya);
    line(xm, yb, xj, yb);
    line(xj, ya, xj, yb);
    line(xj, cy, x + w, cy);
    drawRoutingBox(list, ImVec2(xm, ya), bw, bh, colour, "1");
    drawRoutingBox(list, ImVec2(xm, yb), bw, bh, colour, "2");
}

void FilterAmpTab::draw(const Rect& area, EditorContext& context) {
    const float k = lumo::ui::scale();
    Rect r = area;
    const float slotNeed = kLegibleKnobPanelHeight * k;
    const float gap = kFilterGap * k;

    // The full layout while each filter slot keeps its knobs legible in it.
    const float fullAmp = std::min(kAmpHeight * k, r.height);
    const float fullRest = std::max(r.height - fullAmp - gap, 0.0f);
    // Predicts the slot height of the full layout, so it must match the cuts at the end of this
    // method. At scale 1 and a page 1,000 high, 1000 - 170 - 10 = 820 is left, the graph takes
    // 262.4, and a slot gets (820 - 262.4 - 20) / 2 = 268.8.
    const float fullSlot = (fullRest - 0.32f * fullRest - gap - gap) * 0.5f;
    const bool compact = fullSlot < slotNeed;

    // Short of room (a strip below the page): the slots sit side by side in
    // one row at their legible height, the graph takes what is left down to
    // its minimum, and only then does the amp panel give up height, never
    // below its own legible height. Pages too short even for that keep the
    // full layout's order, each part taking what is left.
    float ampHeight = fullAmp;
    if (compact) {
        const float spare = r.height - gap - slotNeed - gap - kMinGraphHeight * k;
        // std::clamp needs its low bound at or below its high one, so kLegibleKnobPanelHeight must
        // not exceed kAmpHeight. If it were 100, at scale 1, a page 400 high would leave 200 spare
        // and keep the amp at 170, one of 330 would leave 130, and one of 250 would leave 50,
        // raised to 100.
        ampHeight = std::clamp(spare, slotNeed, kAmpHeight * k);
        // The full amp height then leaves r shorter than a slot needs, so the compact branch below
        // is skipped as well.
        if (r.height - ampHeight - gap < slotNeed) ampHeight = fullAmp;
    }

    const Rect amp = r.cutBottom(ampHeight);
    context.markArea("amp", amp);
    r.cutBottom(gap);
    lumo::ui::Panel ampPanel = lumo::ui::beginPanel(amp, "Amp");
    static constexpr std::array<std::uint32_t, 4> kAmpRows = {ParamRow::amp_attack, ParamRow::amp_decay,
                                                               ParamRow::amp_sustain, ParamRow::amp_release};
    static constexpr std::array<const char*, 4> kAmpLabels = {"Attack", "Decay", "Sustain", "Release"};
    for (int i = 0; i < 4; ++i)
        paramKnob(lumo::ui::splitRect(ampPanel.content, i, 4), context, kAmpRows[static_cast<std::size_t>(i)],
                  kAmpLabels[static_cast<std::size_t>(i)], nullptr);
    lumo::ui::endPanel(ampPanel);

    context.markArea("filters", r);
    if (compact && r.height >= slotNeed) {
        // The routing panel runs beside the graph and the slots, so its three
        // diagrams keep their height.
        const Rect routing = r.cutRight(std::min(kRoutingWidth * k, r.width));
        r.cutRight(gap);
        Rect slots = r.cutBottom(slotNeed);
        r.cutBottom(gap);
        drawResponse(r, context);
        drawRouting(routing, context);
        const Rect slot0 = slots.cutLeft((slots.width - gap) * 0.5f);
        slots.cutLeft(gap);
        drawFilterSlot(slot0, context, 0);
        drawFilterSlot(slots, context, 1);
        return;
    }

    const Rect graph = r.cutTop(0.32f * r.height);
    r.cutTop(gap);
    drawResponse(graph, context);

    const Rect routing = r.cutRight(std::min(kRoutingWidth * k, r.width));
    r.cutRight(gap);
    drawRouting(routing, context);

    const Rect slot0 = r.cutTop((r.height - gap) * 0.5f);
    r.cutTop(gap);
    drawFilterSlot(slot0, context, 0);
    drawFilterSlot(r, context, 1);
}

void FilterAmpTab::drawRouting(const Rect& area, EditorContext& context) {
    if (area.width <= 0.0f || area.height <= 0.0f) return;
    lumo::ui::Panel panel = lumo::ui::beginPanel(area, "Routing");
    StoreParam param(context.store, ParamRow::filt_routing);
    // Painter i draws routing i, so the order here must stay that of the parameter's choices.
    const std::array<lumo::ui::IconPainter, 3> icons = {
        [](ImDrawList* list, const Rect& r, ImU32 colour) { drawRoutingIcon(list, r, colour, 0); },
        [](ImDrawList* list, const Rect& r, ImU32 colour) { drawRoutingIcon(list, r, colour, 1); },
        [](ImDrawList* list, const Rect& r, ImU32 colour) { drawRoutingIcon(list, r, colour, 2); },
    };
    lumo::ui::SegmentedOptions options;
    options.vertical = true;
    options.icons = icons;
    lumo::ui::segmentedParam("filterRouting", panel.content, param, options);
    lumo::ui::endPanel(panel);
}

// The slot indexes filterSlots unchecked and must be 0 or 1. The panel is closed before the preset
// loader is drawn into its title row.
void FilterAmpTab::drawFilterSlot(const Rect& area, EditorContext& context, int slot) {
    if (area.width <= 0.0f || area.height <= 0.0f) return;
    const FilterSlot& rows = filterSlots[static_cast<std::size_t>(slot)];
    EffectPower power(context.store, rows.bypass);
    lumo::ui::Panel panel = lumo::ui::beginSwitchPanel(area, rows.title, power);
    drawFilterControls(panel.content, context, slot);
    lumo::ui::endPanel(panel);
    // The loader keeps clear of the slot's power switch at the right of the row.
    if (slot == 0)
        drawSectionPresets(filterPresets, "filterPresets", panelTitleRow(panel), context,
                           static_cast<std::uint32_t>(lumo::instrument::PatchScope::Filter), "Filter preset...", {},
                           kFilterSwitchReserve);
}

// The row has eight fixed columns, so a knob keeps its place when the type changes and unused
// columns stay blank. Formant leaves out Key and puts Vowel in column 6; comb uses columns 6 and 7
// for Mode and Damp. Type gets no disabled reason even when filter 2 is Off, as it is the way to
// turn the filter on again.
void FilterAmpTab::drawFilterControls(const Rect& area, EditorContext& context, int slot) {
    const FilterSlot& rows = filterSlots[static_cast<std::size_t>(slot)];
    const std::int32_t t = filterChoiceIndex(context.store->get(static_cast<int>(rows.type)));
    const char* reason = slot == 1 && t == 0 ? kFilter2OffReason : nullptr;
    auto column = [&](int i) { return lumo::ui::splitRect(area, i, 8); };
    paramKnob(column(0), context, rows.type, "Type", nullptr);
    paramKnob(column(1), context, rows.cutoff, "Cutoff", reason);
    paramKnob(column(2), context, rows.reso, "Reso", reason);
    paramKnob(column(3), context, rows.drive, "Drive", reason);
    paramKnob(column(4), context, rows.env, "Env", reason);
    if (t != kFormantType) paramKnob(column(5), context, rows.key, "Key", reason);
    if (t == kFormantType) paramKnob(column(6), context, rows.vowel, "Vowel", nullptr);
    if (t == kCombType) {
        paramKnob(column(6), context, rows.combMode, "Mode", nullptr);
        paramKnob(column(7), context, rows.combDamp, "Damp", nullptr);
    }
}

void FilterAmpTab::drawResponse(const Rect& area, EditorContext& context) {
    std::array<float, lumo::instrument::kParamCount> values{};
    for (int row = 0; row < lumo::instrument::kParamCount; ++row) values[static_cast<std::size_t>(row)] = context.store->get(row);
    // Runs before the area check, so curves() stays up to date even when the graph has no room.
    // Without an engine the rate goes in as 0, which readFilterSettings replaces.
    curves_.update(values.data(), context.engine != nullptr ? context.engine->sampleRate() : 0.0);
    if (area.width <= 0.0f || area.height <= 0.0f) return;

    lumo::ui::PlotStyle style;
    style.framed = true;
    lumo::ui::Plot plot = lumo::ui::beginPlot("filterResponse", area, lumo::ui::PlotAxis(1, 20.0f, 20000.0f),
                                              lumo::ui::PlotAxis(kPlotFloorDb, 6.0f), style);
    lumo::ui::plotGrid(plot, lumo::ui::logTicks(20.0f, 20000.0f), lumo::ui::dbTicks(kPlotFloorDb, 6.0f, 12.0f));
    const std::span<const float> xs(curves_.frequencies);
    if (context.spectrum != nullptr && context.spectrum->active) {
        lumo::ui::SpectrumOptions options;
        options.peakHold = true;
        options.colour = palette(Col::Accent);
        lumo::ui::spectrum("filterSpectrum", plot,
                           lumo::ui::SpectrumCurve{context.spectrum->frequencies, context.spectrum->levels}, options);
    }
    // The drawing order sets what lies on top: the spectrum first, then the dashed envelope curve,
    // the main fill and line, and filter 2's line last.
    if (curves_.hasEnvelope != 0) lumo::ui::plotDashedLine(plot, xs, curves_.envelopeCurve, palette(Col::Guide), 1.0f);
    if (curves_.hasMain != 0) {
        lumo::ui::plotFill(plot, xs, curves_.mainCurve, kPlotFloorDb, palette(Col::AccentFill));
        lumo::ui::plotLine(plot, xs, curves_.mainCurve, palette(Col::Accent), 1.5f);
    }
    if (curves_.hasSecond != 0) lumo::ui::plotLine(plot, xs, curves_.secondCurve, palette(Col::SecondCurve), 1.5f);
    lumo::ui::plotPointer(plot);
    lumo::ui::endPlot(plot);
}

} // namespace lumo::editor
