/*
 * Shows what the current sound does over a single note, using a separate preview synth so that the
 * live engine is not played. On each draw the patch is fingerprinted, and if it changed,
 * renderPatchPreview copies the sound into the preview and renders a new trace into the tab.
 * drawBands then plots each source's pitch, width and level over time, and drawLanes plots the
 * moving controls beneath. drawBands must run first, because it sets the hovered frame that
 * drawLanes marks in its own plots.
 */
#include "editor/pages/motion_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "editor/movement/movement_editor.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "engine/synth_view.h"
#include "engine/params.h"
#include "engine/patch_apply.h"
#include "plugin/core/patch_edits.h"
#include "plugin/core/preset_session.h"
#include "plugin/gui/param_display.h"
#include "presets/assets/patch_sources.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/param/param.h"
#include "ui/plot/plot.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::ui::Rect;

// Each source's base, light and dark colour; the lanes repeat after seven.
constexpr std::array<std::array<Col, 3>, 7> kPalette = {{
    {Col::Lane1, Col::Lane1Light, Col::Lane1Dark},
    {Col::Lane2, Col::Lane2Light, Col::Lane2Dark},
    {Col::Lane3, Col::Lane3Light, Col::Lane3Dark},
    {Col::Lane4, Col::Lane4Light, Col::Lane4Dark},
    {Col::Lane5, Col::Lane5Light, Col::Lane5Dark},
    {Col::Lane6, Col::Lane6Light, Col::Lane6Dark},
    {Col::Lane7, Col::Lane7Light, Col::Lane7Dark},
}};

// Sources that never rise above this level are left out of both the frequency range and the
// drawing. Both places must use the same limit, or a source nobody sees would stretch the axis.
constexpr float kAudible = 0.001f;
// Index of the source that gets no overtones, in the axis range as well as in the drawing.
constexpr std::size_t kNoise = 4;

// Scans the whole trace, so a source that sounds only briefly still counts as audible.
float largestLevel(const lumo::dsp::NoteTrace& trace, std::size_t source) {
    float best = 0.0f;
    for (const auto& frame : trace.frames) best = std::max(best, motionSourceFrame(frame, source).level);
    return best;
}

// The width is in cents and is split evenly around the centre: 440 Hz with a width of 1200 runs
// from about 311 to 622 Hz, and a width of 0 puts both edges at 440.
float lowEdge(const MotionSourceFrame& s) { return s.frequency * std::exp2(-(s.width * 0.5f) / 1200.0f); }
float highEdge(const MotionSourceFrame& s) { return s.frequency * std::exp2((s.width * 0.5f) / 1200.0f); }

} // namespace

SourcePaletteRow sourcePaletteRow(std::uint32_t k) {
    const auto& row = kPalette[k % kPalette.size()];
    return {palette(row[0]), palette(row[1]), palette(row[2]), palette(row[0], 0x33), palette(row[0], 0x1F)};
}

// A frame stores four floats per source, of which the first three are read: source 2 uses values
// 8, 9 and 10. Values that are not finite become 0, which callers treat as not sounding, and an
// index past the last source gives an empty result.
MotionSourceFrame motionSourceFrame(const lumo::dsp::NoteTrace::Frame& frame, std::size_t source) {
    if (source >= kMotionSources) return {};
    const std::size_t at = source * 4;
    MotionSourceFrame out{frame.values[at], frame.values[at + 1], frame.values[at + 2]};
    if (!std::isfinite(out.frequency)) out.frequency = 0.0f;
    if (!std::isfinite(out.width) || out.width < 0.0f) out.width = 0.0f;
    if (!std::isfinite(out.level)) out.level = 0.0f;
    return out;
}

// The limits start inverted so that the first frequency found replaces both. With overtones, a
// steady 440 Hz gives 440 to 2640, widened by a factor of 1.5 to about 293 to 3960. If no shown
// source is audible, the limits remain inverted and 50 to 5000 takes their place. The result stays
// within 20 to 20000 Hz.
std::pair<float, float> motionFrequencyRange(const lumo::dsp::NoteTrace& trace,
                                             const std::array<bool, kMotionSources>& show, bool overtones) {
    float lo = 20000.0f;
    float hi = 20.0f;
    for (std::size_t k = 0; k < kMotionSources; ++k) {
        if (!show[k] || largestLevel(trace, k) <= kAudible) continue;
        for (const auto& frame : trace.frames) {
            const MotionSourceFrame s = motionSourceFrame(frame, k);
            if (s.frequency <= 0.0f) continue;
            lo = std::min(lo, lowEdge(s));
            // The factor 6 matches the highest overtone that drawBands draws.
            hi = std::max(hi, highEdge(s) * (overtones && k != kNoise ? 6.0f : 1.0f));
        }
    }
    if (hi <= lo) {
        lo = 50.0f;
        hi = 5000.0f;
    }
    return {std::max(20.0f, lo / 1.5f), std::min(20000.0f, hi * 1.5f)};
}

MotionTab::MotionTab() {
    trace.sampleRate = 44100.0;
    // The same key that renderPatchPreview plays.
    trace.key = 60;
}

void MotionTab::draw(Rect area, const EditorContext& ctx, lumo::instrument::PresetSession& session) {
    // Computing the fingerprint needs both the engine and the store, so without either the page
    // draws nothing.
    if (ctx.engine == nullptr || ctx.store == nullptr) return;
    lumo::instrument::renderPatchPreview(*this, ctx, session, ImGui::GetTime());
    const float k = lumo::ui::scale();

    lumo::ui::Panel panel = lumo::ui::beginPanel(area, "One note");
    Rect c = panel.content;

    // Source row: a toggle per source with its colour bar, Overtones at the right.
    Rect row = c.cutTop(24.0f * k);
    lumo::ui::ButtonOptions compact;
    compact.compact = true;
    compact.alignX = 1;
    compact.tooltip = "Show or hide this source";
    Rect left = row;
    for (std::size_t s = 0; s < kMotionSources; ++s) {
        const std::string id = std::string("motionShow") + kMotionSourceNames[s];
        // The size is measured with the compact options, before the sizing of the drawn button is
        // changed. Buttons are cut from the left and Overtones later from the right of what
        // remains.
        const Rect button = left.cutLeft(lumo::ui::buttonSize(kMotionSourceNames[s], compact).x);
        lumo::ui::ButtonOptions options = compact;
        options.sizing = {2, 0.0f};
        bool shown = show[s];
        lumo::ui::toggleButton(id.c_str(), button, kMotionSourceNames[s], shown, options);
        // The switches affect only the drawing. They are not part of the fingerprint, so changing
        // one does not render the note again.
        show[s] = shown;
        const float y1 = button.y + button.height - 1.0f * k;
        // The colour bar is 2 units high and inset by 4 on either side; the max keeps its right
        // edge from passing the left one when the button was cut very narrow.
        panel.drawList->AddRectFilled(ImVec2(button.x + 4.0f * k, y1 - 2.0f * k),
                                      ImVec2(std::max(button.x + button.width - 4.0f * k, button.x + 4.0f * k), y1),
                                      lumo::ui::toImColour(sourcePaletteRow(static_cast<std::uint32_t>(s)).base));
        left.cutLeft(4.0f * k);
    }
    {
        lumo::ui::ButtonOptions options;
        options.compact = true;
        options.alignX = 1;
        options.tooltip = "Draw each source's overtones: where they meet, sources beat against each other";
        const Rect button = left.cutRight(lumo::ui::buttonSize("Overtones", options).x);
        options.sizing = {2, 0.0f};
        lumo::ui::toggleButton("motionHarmonics", button, "Overtones", overtones, options);
    }
    c.cutTop(8.0f * k);

    const std::size_t lanes = std::min<std::size_t>(6, trace.series.size());
    Rect lanesArea;
    // Three lanes need 8 + 3 * 36 = 116 units. drawLanes cuts the same 8 and 36 again, so the
    // numbers must change together, as must the limit of six lanes.
    if (lanes > 0) lanesArea = c.cutBottom((8.0f + 36.0f * static_cast<float>(lanes)) * k);
    drawBands(c, trace);
    if (lanes > 0) drawLanes(lanesArea, trace, ctx);
    lumo::ui::endPanel(panel);
}

// A narrow range may hold no tick that logTicks labels, which would leave the axis without
// numbers. In that case every tick gets a label: 440 reads "440" and 1500 reads "1.5k".
std::vector<lumo::ui::Tick> motionFrequencyTicks(float lo, float hi) {
    std::vector<lumo::ui::Tick> ticks = lumo::ui::logTicks(lo, hi);
    if (std::any_of(ticks.begin(), ticks.end(), [](const lumo::ui::Tick& t) { return !t.label.empty(); }))
        return ticks;
    for (lumo::ui::Tick& t : ticks) {
        t.label = t.value >= 1000.0f ? lumo::ui::formatGeneral(static_cast<double>(t.value) / 1000.0, 6) + "k"
                                     : lumo::ui::formatGeneral(t.value, 6);
    }
    return ticks;
}

void MotionTab::drawBands(Rect area, const lumo::dsp::NoteTrace& t) {
    const float k = lumo::ui::scale();
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (t.frames.empty()) {
        // Clears the hover so that drawLanes does not mark a frame from an earlier trace.
        hoverFrame = -1;
        lumo::ui::drawLabel(list, area, "Nothing sounds yet", 2, palette(Col::TextDim), 1);
        return;
    }
    const auto [lo, hi] = motionFrequencyRange(t, show, overtones);
    // Keeps the time axis from collapsing to zero width for an empty or very short trace.
    const float duration = std::max(t.totalSeconds, 0.01f);
    lumo::ui::PlotStyle style;
    style.framed = true;
    lumo::ui::Plot plot = lumo::ui::beginPlot("motionBands", area, lumo::ui::PlotAxis(0.0f, duration),
                                              lumo::ui::PlotAxis(1, lo, hi), style);
    lumo::ui::plotGrid(plot, lumo::ui::timeTicks(0.0f, t.totalSeconds, 8), motionFrequencyTicks(lo, hi));
    // Two points with the same time make a vertical line at the moment the key is released.
    const float releaseXs[2] = {t.heldSeconds, t.heldSeconds};
    // From the top down to the time labels.
    const float releaseYs[2] = {plot.y.fromPixel(plot.verticalBottom()), hi};
    lumo::ui::plotDashedLine(plot, releaseXs, releaseYs, palette(Col::Guide), 1.0f);

    const std::size_t frames = t.frames.size();
    // Limits the work for long traces: 300 frames are all used, while 2000 give a step of 4 and
    // 499 segments per source.
    const std::size_t step = std::max<std::size_t>(1, frames / 480);
    // Neighbouring quads share their edges: anti-aliased fringes would overlap
    // there and stripe the band.
    const ImDrawListFlags listFlags = list->Flags;
    list->Flags &= ~ImDrawListFlags_AntiAliasedFill;
    for (std::size_t k2 = 0; k2 < kMotionSources; ++k2) {
        if (!show[k2] || largestLevel(t, k2) <= kAudible) continue;
        const std::uint32_t colour = sourcePaletteRow(static_cast<std::uint32_t>(k2)).base;
        for (std::size_t a = 0; a + step < frames; a += step) {
            const std::size_t b = a + step;
            const MotionSourceFrame sa = motionSourceFrame(t.frames[a], k2);
            const MotionSourceFrame sb = motionSourceFrame(t.frames[b], k2);
            // A frequency of 0 has no place on a logarithmic axis, so the segment is skipped and
            // the band shows a gap.
            if (sa.frequency <= 0.0f || sb.frequency <= 0.0f) continue;
            // The mean level of the two ends sets the opacity. With 0.6 and 0.4 it is 0.5, so the
            // centre line is drawn at 0.5, the band at 0.14 and the overtones at 0.09.
            const float level = std::clamp((sa.level + sb.level) * 0.5f, 0.0f, 1.0f);
            const float ta = t.frames[a].time;
            const float tb = t.frames[b].time;
            list->AddQuadFilled(plot.toScreen(ta, lowEdge(sa)), plot.toScreen(tb, lowEdge(sb)),
                                plot.toScreen(tb, highEdge(sb)), plot.toScreen(ta, highEdge(sa)),
                                lumo::ui::toImColour(lumo::ui::scaleAlpha(colour, 0.28f * level)));
            list->AddLine(plot.toScreen(ta, sa.frequency), plot.toScreen(tb, sb.frequency),
                          lumo::ui::toImColour(lumo::ui::scaleAlpha(colour, level)), 1.6f * k);
            if (overtones && k2 != kNoise)
                for (int h = 2; h <= 6; ++h) {
                    const auto fh = static_cast<float>(h);
                    list->AddLine(plot.toScreen(ta, fh * sa.frequency), plot.toScreen(tb, fh * sb.frequency),
                                  lumo::ui::toImColour(lumo::ui::scaleAlpha(colour, 0.18f * level)), 1.0f * k);
                }
        }
    }

    // The draw list is shared with whatever is drawn next, so its anti-aliasing setting has to be
    // put back.
    list->Flags = listFlags;

    hoverFrame = -1;
    const lumo::ui::PlotPointer pointer = lumo::ui::plotPointer(plot);
    if (pointer.hovered) {
        // Picks the first frame at or after the pointer, which relies on frames being in time
        // order. To the right of the last frame nothing is hovered.
        for (std::size_t i = 0; i < frames; ++i)
            if (t.frames[i].time >= pointer.x) {
                hoverFrame = static_cast<std::int32_t>(i);
                break;
            }
    }
    if (hoverFrame >= 0) {
        const float time = t.frames[static_cast<std::size_t>(hoverFrame)].time;
        const ImVec2 top = plot.toScreen(time, hi);
        const ImVec2 bottom = plot.toScreen(time, plot.y.fromPixel(plot.verticalBottom())); // above the time labels
        list->AddLine(top, bottom, lumo::ui::toImColour(palette(Col::TextDim)), 1.0f * k);
        float y = plot.inner.y + 8.0f * k;
        for (std::size_t s = 0; s < kMotionSources; ++s) {
            if (!show[s]) continue;
            const MotionSourceFrame sf = motionSourceFrame(t.frames[static_cast<std::size_t>(hoverFrame)], s);
            // Tests the level at this frame and not the loudest one, so the readout lists only
            // what sounds at that moment, without empty lines between.
            if (sf.level <= kAudible) continue;
            char text[96];
            std::snprintf(text, sizeof text, "%s  %.0f Hz  %d%%", kMotionSourceNames[s],
                          static_cast<double>(sf.frequency), static_cast<int>(std::lround(sf.level * 100.0f)));
            lumo::ui::drawLabel(list, Rect{top.x + 6.0f * k, y, 200.0f * k, 16.0f * k}, text, 6,
                                sourcePaletteRow(static_cast<std::uint32_t>(s)).base, 0);
            y += 16.0f * k;
        }
    }
    lumo::ui::endPlot(plot);
}

void MotionTab::drawLanes(Rect area, const lumo::dsp::NoteTrace& t, const EditorContext& ctx) {
    const float k = lumo::ui::scale();
    ImDrawList* list = ImGui::GetWindowDrawList();
    area.cutTop(8.0f * k);
    const float duration = std::max(t.totalSeconds, 0.01f);
    const std::size_t lanes = std::min<std::size_t>(6, t.series.size());
    std::vector<float> xs;
    // Each lane is a clickable row with the control's name and range at the left and its curve at
    // the right. The curve is scaled to its own lowest and highest value, so heights cannot be
    // compared between lanes.
    for (std::size_t i = 0; i < lanes; ++i) {
        const auto& lane = t.series[i];
        const Rect row = area.cutTop(36.0f * k);
        const std::string id = std::to_string(lane.row) + "motionLane";
        const Rect nameRect{row.x, row.y, std::min(130.0f * k, row.width), row.height};

        lumo::ui::HitTarget target;
        target.shape = 3;
        target.rect = row;
        target.grab = 8.0f;
        target.cursor = ImGuiMouseCursor_Hand;
        target.tooltip = "Open this control's movement";
        const lumo::ui::Interaction hit = lumo::ui::interact(id.c_str(), target);
        // Without a movement editor in the context the row still reacts to the pointer, but a
        // click does nothing.
        if (hit.clicked && ctx.movement != nullptr) ctx.movement->request(lane.row, nameRect);

        // Rows outside the parameter table show "?" and no range, which keeps them from indexing
        // past its end.
        const bool known = lane.row < static_cast<std::uint32_t>(lumo::instrument::kParamCount);
        const char* name = known ? lumo::instrument::paramDefs[lane.row].name : "?";
        lumo::ui::drawLabel(list, Rect{nameRect.x, nameRect.y, nameRect.width, nameRect.height * 0.55f}, name, 1,
                            hit.hovered ? palette(Col::Text) : palette(Col::TextDim), 0);
        float lo = 0.0f;
        float hi = 0.0f;
        if (!lane.values.empty()) {
            const auto [mn, mx] = std::minmax_element(lane.values.begin(), lane.values.end());
            lo = *mn;
            hi = *mx;
        }
        if (known) {
            const lumo::ui::ParamInfo& info = lumo::instrument::paramInfo(static_cast<int>(lane.row));
            const std::string range = lumo::ui::format(info, lo) + " to " + lumo::ui::format(info, hi);
            lumo::ui::drawLabel(list, Rect{nameRect.x, nameRect.y + nameRect.height * 0.5f, nameRect.width,
                                           nameRect.height * 0.5f},
                                range, 0, palette(Col::TextDisabled), 0);
        }

        const Rect curveRect{row.x + nameRect.width, row.y + 2.0f * k, std::max(row.width - nameRect.width, 0.0f),
                             std::max(row.height - 4.0f * k, 0.0f)};
        const std::string plotId = std::to_string(lane.row);
        lumo::ui::PlotStyle style;
        style.framed = true;
        // A control that stays constant would give an axis of zero height, so the upper limit
        // moves up by 1: a steady 0.4 is drawn on an axis from 0.4 to 1.4.
        lumo::ui::Plot plot = lumo::ui::beginPlot(plotId.c_str(), curveRect, lumo::ui::PlotAxis(0.0f, duration),
                                                  lumo::ui::PlotAxis(lo, hi > lo ? hi : lo + 1.0f), style);
        // Values take their times from the trace's frames by index, so only as many points are
        // drawn as both lists have.
        const std::size_t n = std::min(lane.values.size(), t.frames.size());
        xs.resize(n);
        for (std::size_t f = 0; f < n; ++f) xs[f] = t.frames[f].time;
        lumo::ui::plotLine(plot, xs, std::span<const float>(lane.values.data(), n), palette(Col::Accent), 1.5f);
        if (hoverFrame >= 0 && static_cast<std::size_t>(hoverFrame) < t.frames.size())
            lumo::ui::plotVLine(plot, t.frames[static_cast<std::size_t>(hoverFrame)].time, palette(Col::TextDim), 1.0f);
        lumo::ui::endPlot(plot);
    }
}

} // namespace lumo::editor

namespace lumo::instrument {
namespace {

// A 64-bit FNV-1a hash: each byte is mixed in by xor and then multiplied. Integers go in low byte
// first. Floats are hashed by their bits, so an unchanged NaN gives the same hash each time,
// whereas comparing it with == would always report a change.
struct Fnv {
    std::uint64_t hash = 14695981039346656037ull;
    void byte(std::uint8_t b) { hash = (hash ^ b) * 1099511628211ull; }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void f32(float v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void text(std::string_view s) {
        for (char c : s) byte(static_cast<std::uint8_t>(c));
    }
};

// Adds two counters so that a preset load or an import changes the result, even if the names of
// the assets stay the same.
std::uint64_t assetGenerationOf(PresetSession& session) {
    return session.loadCounter() + session.tracked().importCount();
}

} // namespace

// Hashes the state that decides whether the note is rendered again: the store's parameters,
// routings, knob motions, LFO tables, envelopes and asset names. Further state that shapes the
// sound must be added here too, or the page would go on showing an old trace after it changes. The
// context's engine and store must not be null.
std::uint64_t patchFingerprint(const lumo::editor::EditorContext& ctx, const PresetSession& session) {
    Fnv h;
    for (int row = 0; row < kParamCount; ++row) h.f32(ctx.store->get(row));
    const lumo::instrument::SynthView& engine = *ctx.engine;
    for (const lumo::dsp::ModRouting& r : engine.routings()) {
        h.u32(r.source);
        h.u32(r.target);
        h.f32(r.depth);
        h.u32(r.scope);
        h.f32(r.slewMs);
    }
    for (const lumo::dsp::KnobMotionTrack& track : engine.knobMotions()) {
        h.u32(track.param);
        h.f32(track.amount);
        h.f32(track.lengthSeconds);
        for (const auto& p : track.points) {
            h.f32(p.t);
            h.f32(p.value);
            h.f32(p.curve);
        }
    }
    for (std::int32_t i = 0; i < 4; ++i) {
        const float* table = engine.lfoShapeTable(i);
        for (std::uint32_t j = 0; j < kDrawnShapePoints; ++j) h.f32(table[j]);
    }
    for (std::int32_t i = 0; i < 2; ++i)
        for (const auto& p : engine.mseg(i)->points) {
            h.f32(p.time);
            h.f32(p.value);
            h.f32(p.curve);
        }
    const Patch& patch = session.currentPatch();
    for (const std::string* s : {&patch.wavetable1, &patch.wavetable2, &patch.sample1, &patch.sample2, &patch.sample3})
        h.text(*s);
    // The cast is needed because assetGenerationOf takes a session that is not const.
    h.u64(assetGenerationOf(const_cast<PresetSession&>(session)));
    return h.hash;
}

// Returns true only when a new trace was rendered. An unchanged fingerprint ends the call early. A
// change that comes too soon also returns false but is not recorded as rendered, so a later call
// still finds it.
bool renderPatchPreview(lumo::editor::MotionTab& tab, const lumo::editor::EditorContext& ctx, PresetSession& session,
                        double now) {
    const std::uint64_t f = patchFingerprint(ctx, session);
    if (tab.rendered && f == tab.fingerprint) return false;
    // A sound that keeps changing (a host automating a knob) renders at the
    // interval's pace; the last change is rendered once the interval is over.
    if (tab.rendered && now - tab.lastRenderTime < lumo::editor::kMotionRenderInterval &&
        now >= tab.lastRenderTime)
        return false;

    const double live = ctx.engine->sampleRate();
    // An engine that reports no rate yet is previewed at 48000. Preparing is repeated only when
    // the rate differs from the one last used.
    const double rate = live > 0.0 ? live : 48000.0;
    if (rate != tab.preparedRate) {
        tab.preview.prepare(rate, 512);
        tab.preparedRate = rate;
    }

    // The live sound through the patch-edit interface, which captures it under
    // the engine's lock; parameters as the store holds them; no script.
    Patch patch = ctx.edits != nullptr ? ctx.edits->currentPatch() : session.tracked().currentPatch();
    // Replaces the whole parameter list with one entry per store row, so the preview gets the
    // values the knobs show.
    patch.parameters.clear();
    patch.parameters.reserve(kParamCount);
    for (int row = 0; row < kParamCount; ++row)
        patch.parameters.push_back({paramDefs[static_cast<std::size_t>(row)].id, ctx.store->get(row)});
    patch.script.clear();
    applyPatch(tab.preview, patch, true);

    const std::uint64_t g = assetGenerationOf(session);
    const Patch& current = session.currentPatch();
    const std::array<const std::string*, 2> tables = {&current.wavetable1, &current.wavetable2};
    // Tables are resolved again only if the asset generation or the slot's name has changed, so
    // turning a knob does not reload them.
    for (std::uint32_t i = 0; i < 2; ++i)
        if (g != tab.assetGeneration || *tables[i] != tab.wavetableRefs[i]) {
            tab.preview.setWavetable(i, resolveWavetable(*tables[i], session.assets()));
            tab.wavetableRefs[i] = *tables[i];
        }
    const std::array<const std::string*, 3> samples = {&current.sample1, &current.sample2, &current.sample3};
    for (std::uint32_t i = 0; i < 3; ++i)
        if (g != tab.assetGeneration || *samples[i] != tab.sampleRefs[i]) {
            tab.preview.setSample(i, resolveSample(*samples[i], session.assets()));
            tab.sampleRefs[i] = *samples[i];
        }
    // Stored only after both loops, since each compares against the old value; updating it between
    // them would make the samples miss a change.
    tab.assetGeneration = g;

    tab.preview.renderNoteTrace(tab.trace, 60, 0.9f);
    // This is the fingerprint taken at the start of the call, so a change made since then is
    // noticed the next time.
    tab.fingerprint = f;
    tab.rendered = true;
    tab.lastRenderTime = now;
    ++tab.renderCount;
    return true;
}

} // namespace lumo::instrument
