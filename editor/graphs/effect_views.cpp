/*
 * Draws the effect cards' graphs with Dear ImGui, afresh on each call, from the current parameter
 * values. drawEffectView picks the view by effect kind; a view reads its values from the store,
 * has effect_graphs compute the curve where there is a model for it, and draws between beginPlot
 * and endPlot. What must last from one frame to the next lives in objects the caller keeps: the
 * swept-curve cache, the shape painter, the tape view and the preset loader's state. The volume
 * shaper also takes pointer input and passes the drawn shape to the edits, and drawSectionPresets
 * loads a chosen part through the session.
 */
#include "editor/graphs/effect_views.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include <imgui.h>

#include "editor/view/editor_context.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/param_address.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "plugin/core/patch_edits.h"
#include "plugin/core/preset_session.h"
#include "presets/library/preset_library.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/param/param.h"
#include "ui/plot/plot.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/list.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::ui::Rect;
using R = lumo::instrument::ParamRow;
using Fx = lumo::dsp::EffectKind;

// An effect kind as the editor numbers it: the effect's place in the table.
constexpr std::int32_t viewKind(Fx kind) { return static_cast<std::int32_t>(kind); }

// Before scaling; drawSectionPresets multiplies it by the interface scale.
constexpr float kLoaderWidth = 150.0f;

lumo::ui::PlotStyle framed(std::string_view title) { return lumo::ui::PlotStyle{title, true, 0.0f}; }

// Does not test the store. drawEffectView does so before it dispatches, and a caller that uses a
// view directly must have a store as well.
float get(const EditorContext& context, int row) { return context.store->get(row); }

// The magnitude limit keeps the rounded value inside 32 bits. NaN, infinity and values of a
// million or more give the fallback.
std::int32_t rounded(float v, std::int32_t fallback) {
    return std::isfinite(v) && std::fabs(v) < 1.0e6f ? static_cast<std::int32_t>(std::lround(v)) : fallback;
}

} // namespace

// Must name the same kinds as the switch in drawEffectView: one listed here but not there would be
// announced and then draw nothing.
bool hasEffectView(std::int32_t kind) {
    switch (kind) {
    case viewKind(Fx::Distortion):
    case viewKind(Fx::AutoFilter):
    case viewKind(Fx::MultibandSat):
    case viewKind(Fx::Delay):
    case viewKind(Fx::Reverb):
    case viewKind(Fx::Eq):
    case viewKind(Fx::VolumeShaper):
    case viewKind(Fx::Tape):
    case viewKind(Fx::Phaser):
    case viewKind(Fx::Flanger):
    case viewKind(Fx::Stutter): return true;
    default: return false;
    }
}

// The checks here cover all the views: a missing store or an area without size draws nothing.
// `views` has to outlive the frame, or the swept curves would be recomputed each time and a stroke
// on the volume shaper would be lost.
void drawEffectView(EffectViews& views, std::uint32_t kind, const Rect& area, EditorContext& context) {
    if (context.store == nullptr || area.width <= 0.0f || area.height <= 0.0f) return;
    switch (kind) {
    case viewKind(Fx::Distortion): drawDistortionCurve(area, context); break;
    case viewKind(Fx::AutoFilter):
    case viewKind(Fx::Phaser):
    // The three kinds share one cache that holds a single kind, so drawing two of them in turn
    // through the same views recomputes on every switch.
    case viewKind(Fx::Flanger): drawSweptResponse(views.swept, kind, area, context); break;
    case viewKind(Fx::MultibandSat): drawMbsatBands(area, context); break;
    case viewKind(Fx::Delay): drawDelayEchoes(area, context); break;
    case viewKind(Fx::Reverb): drawReverbTail(area, context); break;
    case viewKind(Fx::Eq): drawEqResponse(area, context); break;
    case viewKind(Fx::VolumeShaper): drawVolumeShaper(views.shaper, area, context); break;
    case viewKind(Fx::Tape): views.tape.draw(area, context); break;
    case viewKind(Fx::Stutter): drawStutterSteps(area, context); break;
    default: break;
    }
}

void drawDelayEchoes(const Rect& area, const EditorContext& context) {
    const bool synced = get(context, R::delay_sync) > 0.5f;
    // When synced, each side steps by 1, so the echo times and the axis count beats instead of
    // seconds.
    const float a = synced ? 1.0f : get(context, R::delay_time_l);
    const float b = synced ? 1.0f : get(context, R::delay_time_r);
    const auto echoes = delayEchoes(a, b, get(context, R::delay_feedback), get(context, R::delay_mix));
    // Starting from one step of each side gives the axis a sensible length even when the level is
    // too low for a single echo.
    float last = a + b;
    for (const auto& e : echoes) last = std::max(last, e.time);
    // Leaves 6% of room after the last echo: a last echo at 2.25 gives an axis to 2.385. A zero or
    // non-finite length falls back to 1, as the axis needs a real extent.
    const float xmax = 1.06f * (std::isfinite(last) && last > 0.0f ? last : 1.0f);
    auto plot = lumo::ui::beginPlot("delayEchoes", area, lumo::ui::PlotAxis(0.0f, xmax),
                                    lumo::ui::PlotAxis(-1.0f, 1.0f), framed(synced ? "Echoes, synced" : "Echoes"));
    lumo::ui::plotHLine(plot, 0.0f, palette(Col::GridMajor), 1.0f);
    const float k = lumo::ui::scale();
    const ImU32 bar = lumo::ui::toImColour(palette(Col::Accent));
    for (const auto& e : echoes) {
        const float x = plot.x.toPixel(e.time);
        const float y0 = plot.y.toPixel(0.0f);
        const float y1 = plot.y.toPixel(e.left ? e.level : -e.level);
        // The bar grows up or down from the zero line depending on the side, so min and max put
        // the corners in top-to-bottom order.
        plot.drawList->AddRectFilled(ImVec2(x - 1.5f * k, std::min(y0, y1)), ImVec2(x + 1.5f * k, std::max(y0, y1)),
                                     bar);
    }
    const Rect in = plot.inner;
    // Limited to the plot's height, so that the labels stay inside a very low plot.
    const float band = std::min(16.0f * k, in.height);
    const float inset = 6.0f * k;
    const float w = std::max(in.width - 2.0f * inset, 0.0f);
    lumo::ui::drawLabel(plot.drawList, Rect{in.x + inset, in.y, w, band}, "L", 0, palette(Col::TextDim), 2);
    lumo::ui::drawLabel(plot.drawList, Rect{in.x + inset, in.y + in.height - band, w, band}, "R", 0, palette(Col::TextDim), 2);
    lumo::ui::endPlot(plot);
}

void drawDistortionCurve(const Rect& area, const EditorContext& context) {
    DistortionState state;
    // Held at 0 or above before the unsigned cast, where -1 would turn into a huge mode number. A
    // non-finite value selects mode 0. `bypassed` keeps its default, so the curve depends on mode,
    // drive and mix alone.
    state.mode = static_cast<std::uint32_t>(std::max(rounded(get(context, R::dist_mode), 0), 0));
    state.drive = get(context, R::dist_drive);
    state.mix = get(context, R::dist_mix);
    std::array<float, 129> xs{}, ys{};
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // 129 points give steps of 1/64 that hit -1, 0 and 1 exactly, so the curve has a point at
        // the origin.
        xs[i] = 2.0f * static_cast<float>(i) / 128.0f - 1.0f;
        ys[i] = std::clamp(distortionTransfer(state, xs[i]), -1.2f, 1.2f);
    }
    // A centred square with equal axes puts the diagonal at 45 degrees. An area of 300 by 200
    // gives a side of 200, moved in by 50 on the left.
    const float side = std::max(std::min(area.width, area.height), 0.0f);
    const Rect square{area.x + (area.width - side) * 0.5f, area.y + (area.height - side) * 0.5f, side, side};
    auto plot = lumo::ui::beginPlot("distortionCurve", square, lumo::ui::PlotAxis(-1.2f, 1.2f),
                                    lumo::ui::PlotAxis(-1.2f, 1.2f), framed("In to out"));
    lumo::ui::plotHLine(plot, 0.0f, palette(Col::GridMinor), 1.0f);
    lumo::ui::plotVLine(plot, 0.0f, palette(Col::GridMinor), 1.0f);
    // The line of unchanged input, drawn first so that the curve lies on top of it.
    const std::array<float, 2> diagonal = {-1.0f, 1.0f};
    lumo::ui::plotLine(plot, diagonal, diagonal, palette(Col::Guide), 1.0f);
    lumo::ui::plotLine(plot, xs, ys, palette(Col::Accent), 1.6f);
    lumo::ui::endPlot(plot);
}

void drawEqResponse(const Rect& area, const EditorContext& context) {
    // Without an engine the rate is 0, which graphSampleRate replaces with the fallback, so the
    // curve can still be drawn.
    const double rate = context.engine != nullptr ? context.engine->sampleRate() : 0.0;
    const auto curve = eqResponseDb(rate, get(context, R::eq_low_gain), get(context, R::eq_mid_gain),
                                    get(context, R::eq_high_gain));
    const auto& fs = graphFrequencies();
    auto plot = lumo::ui::beginPlot("eqResponse", area, lumo::ui::PlotAxis(1, 20.0f, 20000.0f),
                                    lumo::ui::PlotAxis(-15.0f, 15.0f), framed({}));
    lumo::ui::plotGrid(plot, lumo::ui::logTicks(20.0f, 20000.0f), lumo::ui::dbTicks(-15.0f, 15.0f, 6.0f));
    // Filled from 0 dB, so boosts stand above the line and cuts hang below it.
    lumo::ui::plotFill(plot, fs, curve, 0.0f, palette(Col::AccentFill));
    lumo::ui::plotLine(plot, fs, curve, palette(Col::Accent), 1.5f);
    lumo::ui::endPlot(plot);
}

void drawMbsatBands(const Rect& area, const EditorContext& context) {
    const float lowX = get(context, R::mbsat_low_xover);
    const float highX = get(context, R::mbsat_high_xover);
    struct Band {
        const char* label;
        float from, to, drive;
    };
    // The bands share their edges: Low ends where Mid begins, and Mid ends where High begins.
    // Moving a crossover therefore resizes both neighbours.
    const std::array<Band, 3> bands = {{{"Low", 20.0f, lowX, get(context, R::mbsat_low_drive)},
                                        {"Mid", lowX, highX, get(context, R::mbsat_mid_drive)},
                                        {"High", highX, 20000.0f, get(context, R::mbsat_high_drive)}}};
    auto plot = lumo::ui::beginPlot("mbsatBands", area, lumo::ui::PlotAxis(1, 20.0f, 20000.0f),
                                    lumo::ui::PlotAxis(0.0f, 1.0f), framed({}));
    lumo::ui::plotGrid(plot, lumo::ui::logTicks(20.0f, 20000.0f), {});
    const float k = lumo::ui::scale();
    for (const Band& b : bands) {
        // Tested for finiteness first, since std::clamp passes a NaN through to the coordinates
        // and to lround.
        const float drive = std::isfinite(b.drive) ? std::clamp(b.drive, 0.0f, 1.0f) : 0.0f;
        const ImVec2 top = plot.toScreen(b.from, drive);
        const ImVec2 bottom = plot.toScreen(b.to, 0.0f);
        plot.drawList->AddRectFilled(top, bottom, lumo::ui::toImColour(palette(Col::AccentFill)));
        plot.drawList->AddLine(top, ImVec2(bottom.x, top.y), lumo::ui::toImColour(palette(Col::Accent)), 1.5f * k);
        char text[32];
        std::snprintf(text, sizeof text, "%s %d%%", b.label, static_cast<int>(std::lround(drive * 100.0f)));
        // The geometric mean is the middle of the band on a logarithmic frequency scale: 200 and
        // 3200 give 800. The max keeps a negative product out of the square root.
        const float cx = plot.x.toPixel(std::sqrt(std::max(b.from * b.to, 0.0f)));
        lumo::ui::drawLabel(plot.drawList, Rect{cx - 40.0f * k, plot.y.toPixel(1.0f) + 4.0f * k, 80.0f * k, 16.0f * k},
                            text, 0, palette(Col::TextDim), 1);
    }
    lumo::ui::plotVLine(plot, lowX, palette(Col::Accent), 1.0f);
    lumo::ui::plotVLine(plot, highX, palette(Col::Accent), 1.0f);
    lumo::ui::endPlot(plot);
}

void drawReverbTail(const Rect& area, const EditorContext& context) {
    // The parameter is in milliseconds; the rest of the view works in seconds.
    const float pre = get(context, R::reverb_pre_delay) / 1000.0f;
    const float rt = reverbDecaySeconds(get(context, R::reverb_size), get(context, R::reverb_long_mode) > 0.5f);
    // Pre-delay plus decay with 5% to spare, so the point where the tail reaches -60 dB is inside
    // the plot.
    float total = 1.05f * (rt + pre);
    if (!std::isfinite(total) || total <= 0.0f) total = 1.0f;
    std::array<float, 201> ts{}, levels{};
    for (std::size_t i = 0; i < ts.size(); ++i) {
        ts[i] = static_cast<float>(i) * total / 200.0f;
        // An exponential that starts near 1 just after the pre-delay and reaches 0.001, or -60 dB,
        // at pre + rt; halfway it is about 0.032. Before that the level is 0. The test of rt
        // avoids a division by zero.
        levels[i] = ts[i] > pre && rt > 0.0f ? std::exp(std::log(0.001f) * (ts[i] - pre) / rt) : 0.0f;
    }
    const std::string title = "Tail, " + lumo::ui::formatFixed(rt, 1) + " s to -60 dB";
    auto plot = lumo::ui::beginPlot("reverbTail", area, lumo::ui::PlotAxis(0.0f, total),
                                    lumo::ui::PlotAxis(0.0f, 1.1f), framed(title));
    lumo::ui::plotGrid(plot, lumo::ui::timeTicks(0.0f, total, 6), {});
    if (pre > 0.0f) lumo::ui::plotBand(plot, 0.0f, pre, palette(Col::Shade));
    lumo::ui::plotFill(plot, ts, levels, 0.0f, palette(Col::AccentFill));
    lumo::ui::plotLine(plot, ts, levels, palette(Col::Accent), 1.5f);
    lumo::ui::endPlot(plot);
}

// Draws one interval, with the stutter window shaded and its slices as boxes. A box's height is
// the slice's level, and the line in it shows which part of the repeated material is played and in
// which direction.
void drawStutterSteps(const Rect& area, const EditorContext& context) {
    static constexpr std::array<std::int32_t, 5> kIntervals = {1, 2, 4, 8, 16};
    const std::int32_t index = rounded(get(context, R::stutter_interval), -1);
    // An index outside the table, or a value that is not finite, gives an interval of 4.
    const std::int32_t interval = index >= 0 && index < 5 ? kIntervals[static_cast<std::size_t>(index)] : 4;
    // Despite the name this counts beats: the slice starts, which are in beats, are placed on the
    // same axis.
    const double bars = interval;
    const double d = stutterSliceBeats(get(context, R::stutter_grid));
    const float ramp = get(context, R::stutter_ramp);
    // The offset counts quarter beats. Its upper limit keeps the window's start inside the
    // interval: an interval of 4 allows up to 15, which is 3.75 beats.
    const double s0 = std::min(std::max(rounded(get(context, R::stutter_offset), 0), 0), 4 * interval - 1) * 0.25;
    const float lengthValue = get(context, R::stutter_length);
    const double length = std::isfinite(lengthValue) ? std::clamp(lengthValue, 0.0f, 1.0f) : 0.0;
    // The length is a share of the interval, and the window is cut at the interval's end. With
    // interval 4, offset 6 and length 0.75, it would run from 1.5 to 4.5 and so ends at 4.
    const double e = std::min(length * bars + s0, bars);

    char title[48];
    const float chance = get(context, R::stutter_chance);
    std::snprintf(title, sizeof title, "One interval, %d%% chance", rounded(chance * 100.0f, 0));
    auto plot = lumo::ui::beginPlot("stutterSteps", area, lumo::ui::PlotAxis(0.0f, static_cast<float>(bars)),
                                    lumo::ui::PlotAxis(0.0f, 1.1f), framed(title));
    for (std::int32_t beat = 1; beat < interval; ++beat)
        lumo::ui::plotVLine(plot, static_cast<float>(beat), beat % 4 == 0 ? palette(Col::GridMajor) : palette(Col::GridMinor), 1.0f);
    if (s0 < e) lumo::ui::plotBand(plot, static_cast<float>(s0), static_cast<float>(e), palette(Col::Shade));

    const std::int32_t repeats = std::max(rounded(get(context, R::stutter_repeats), 0), 0);
    const float decayValue = get(context, R::stutter_decay);
    const float decay = std::isfinite(decayValue) ? std::clamp(decayValue, 0.0f, 1.0f) : 0.0f;
    const float pitchValue = get(context, R::stutter_pitch);
    const float pitch = std::isfinite(pitchValue) ? std::clamp(pitchValue, -24.0f, 0.0f) : 0.0f;
    const std::int32_t reverse = std::clamp(rounded(get(context, R::stutter_reverse), 0), 0, 2);
    const float k = lumo::ui::scale();
    const ImU32 line = lumo::ui::toImColour(palette(Col::Accent));
    // Index of the latest fresh slice; the repeats after it take their material and their count
    // from it.
    std::int64_t fresh = 0;
    // The limit bounds the work per frame when the slices are tiny compared with the window.
    for (std::int64_t n = 0; n < 256; ++n) {
        const double t0 = s0 + stutterSliceStart(n, d, ramp);
        // Starts grow with n, so the first one at or past the window's end finishes the loop. An
        // empty window ends it at once.
        if (t0 >= e) break;
        const double t1 = std::min(s0 + stutterSliceStart(n + 1, d, ramp), e);
        // With 3 repeats, slices 0, 4 and 8 are fresh and those between repeat them. With 0
        // repeats, slice 0 is the one fresh slice and all later ones repeat it.
        const bool isFresh = repeats > 0 ? n % (repeats + 1) == 0 : n == 0;
        if (isFresh) fresh = n;
        const std::int64_t j = n - fresh;
        float level = 1.0f;
        double u = 0.0;
        bool backwards = false;
        if (isFresh) {
            const double span = stutterSliceStart(n + 1, d, ramp) - stutterSliceStart(n, d, ramp);
            // The share of the slice that is played: 1 unless the window's end cuts it short.
            u = span > 0.0 ? std::min(1.0, (t1 - t0) / span) : 1.0;
        } else {
            // Decay compounds per repeat: 0.5 leaves half the level on the first repeat and a
            // quarter on the second.
            level = std::pow(1.0f - decay, static_cast<float>(j));
            // The pitch step in semitones adds up over the repeats: at -12 the second repeat runs
            // at a quarter of the speed. The floor of 1/16 is four octaves down.
            const double speed = std::max(0.0625, std::exp2(pitch * static_cast<double>(j) / 12.0));
            const double span = stutterSliceStart(fresh + 1, d, ramp) - stutterSliceStart(fresh, d, ramp);
            // Measured against the fresh slice's full length, since that is the material being
            // repeated. A repeat of equal length at half speed covers 0.5 of it; the cap holds u
            // at 1.
            u = span > 0.0 ? std::min(1.0, (t1 - t0) * speed / span) : 1.0;
            // Setting 2 turns every repeat around and setting 1 the odd ones. Fresh slices run
            // forwards under either.
            backwards = reverse == 2 || (reverse == 1 && j % 2 == 1);
        }
        const ImVec2 topLeft = plot.toScreen(static_cast<float>(t0), level);
        const ImVec2 bottomRight = plot.toScreen(static_cast<float>(t1), 0.0f);
        if (isFresh)
            plot.drawList->AddRect(topLeft, bottomRight, line, 0.0f, 0, 1.0f * k);
        else
            plot.drawList->AddRectFilled(topLeft, bottomRight, lumo::ui::toImColour(palette(Col::AccentFill)));
        const float a = backwards ? 1.0f : 0.0f;
        // Forwards the line climbs from 0 to u; backwards it falls from 1 to 1 - u, starting at
        // the end of the material. Both ends are scaled by the level so the line stays inside its
        // box.
        const float b = backwards ? static_cast<float>(1.0 - u) : static_cast<float>(u);
        plot.drawList->AddLine(plot.toScreen(static_cast<float>(t0), level * a),
                               plot.toScreen(static_cast<float>(t1), level * b), line, 1.0f * k);
    }
    lumo::ui::endPlot(plot);
}

void drawSweptResponse(SweptResponseCache& cache, std::uint32_t kind, const Rect& area, const EditorContext& context) {
    const double rate = context.engine != nullptr ? context.engine->sampleRate() : 0.0;
    // The result is not needed: false can mean an up-to-date cache or a kind without a graph. The
    // test before drawing tells the two apart.
    sweptResponse(cache, kind, *context.store, rate);
    const auto& fs = graphFrequencies();
    auto plot = lumo::ui::beginPlot("sweptResponse", area, lumo::ui::PlotAxis(1, 20.0f, 20000.0f),
                                    lumo::ui::PlotAxis(-48.0f, 6.0f), framed({}));
    lumo::ui::plotGrid(plot, lumo::ui::logTicks(20.0f, 20000.0f), lumo::ui::dbTicks(-48.0f, 6.0f, 12.0f));
    if (cache.kind == kind && !cache.curve.empty()) {
        // The sweep's ends are drawn before the current curve, so that it stays on top where they
        // cross.
        if (cache.hasRange) {
            lumo::ui::plotLine(plot, fs, cache.low, palette(Col::AccentDark), 1.0f);
            lumo::ui::plotLine(plot, fs, cache.high, palette(Col::AccentDark), 1.0f);
        }
        lumo::ui::plotFill(plot, fs, cache.curve, -48.0f, palette(Col::AccentFill));
        lumo::ui::plotLine(plot, fs, cache.curve, palette(Col::Accent), 1.5f);
    }
    lumo::ui::endPlot(plot);
}

// Shows the gain table and lets the pointer redraw it. Table values run from -1 to 1 and the plot
// from 0 to 1, so they are converted when drawn and converted back when painted.
void drawVolumeShaper(ShapePainter& painter, const Rect& area, EditorContext& context) {
    // Leaves before beginPlot, so no plot is left open; without an engine there is no table to
    // show.
    if (context.engine == nullptr) return;
    const float* engineTable = context.engine->volumeShape();
    // During a stroke the painter's own copy is shown, so the drawing follows the pointer whatever
    // the engine's table holds at that moment.
    const float* table = painter.active ? painter.values.data() : engineTable;
    std::array<float, kShapeSize> xs{}, ys{};
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // Divided by the size and not by size - 1: the last point stays just short of 1, where the
        // next cycle begins.
        xs[i] = static_cast<float>(i) / static_cast<float>(kShapeSize);
        ys[i] = (table[i] + 1.0f) * 0.5f;
    }
    auto plot = lumo::ui::beginPlot("volumeShaper", area, lumo::ui::PlotAxis(0.0f, 1.0f),
                                    lumo::ui::PlotAxis(0.0f, 1.05f), framed("Gain over one cycle: draw it"));
    const std::int32_t steps = painter.steps;
    if (steps > 1)
        for (std::int32_t s = 1; s < steps; ++s)
            lumo::ui::plotVLine(plot, static_cast<float>(s) / static_cast<float>(steps),
                                s % 4 == 0 ? palette(Col::GridMajor) : palette(Col::GridMinor), 1.0f);
    lumo::ui::plotFill(plot, xs, ys, 0.0f, palette(Col::AccentFill));
    lumo::ui::plotLine(plot, xs, ys, palette(Col::Accent), 1.5f);
    // The cursor appears while a voice is sounding and the shaper is not bypassed.
    if (get(context, R::volshaper_bypass) < 0.5f && context.engine->activeVoiceCount() > 0)
        lumo::ui::plotCursor(plot, context.engine->volumeShaperPhase());

    const lumo::ui::PlotPointer pointer = lumo::ui::plotPointer(plot);
    const float x = std::clamp(pointer.x, 0.0f, 1.0f);
    // The inverse of the conversion above: a pointer at 0.75 stands for a table value of 0.5.
    // Clamping first keeps a pointer outside the plot within -1..1.
    const float v = 2.0f * std::clamp(pointer.y, 0.0f, 1.0f) - 1.0f;
    // Comes before the paint test, so that the frame of the press can already paint.
    if (pointer.started) painter.begin(engineTable, v);
    // The order of the conditions matters: paint runs before `edits` is tested, so the stroke is
    // still drawn when there is nowhere to send it. A shape is sent when paint returns true, as a
    // whole table.
    if ((pointer.started || pointer.held) && painter.active && painter.paint(x, v, steps) && context.edits != nullptr) {
        lumo::instrument::DrawnShape shape{};
        std::copy(painter.values.begin(), painter.values.end(), shape.begin());
        context.edits->setVolumeShape(shape);
    }
    // After the paint, so that a press and release within one frame still leave their mark before
    // the stroke closes.
    if (pointer.ended && painter.active) painter.end();
    lumo::ui::endPlot(plot);
}

// The strip between the top of the frame and the top of the content. Its height is 0 when the
// content starts at or above the frame's top.
Rect panelTitleRow(const lumo::ui::Panel& panel) {
    return Rect{panel.frame.x, panel.frame.y, std::max(panel.frame.width, 0.0f),
                std::max(panel.content.y - panel.frame.y, 0.0f)};
}

void drawSectionPresets(SectionPresetState& state, const char* id, const Rect& row, const EditorContext& context,
                        std::uint32_t scope, const char* placeholder, const std::string& key, float reserve) {
    if (context.session == nullptr) return;
    const auto& library = context.session->library();
    // Holds indices into the library's sectionPresets. The dropdown's items follow the same order,
    // so a chosen position leads back to its preset through this list.
    const auto list = lumo::instrument::sectionPresetsFor(library, scope, key);
    if (list.empty()) return;
    const std::uint64_t generation = context.session->loadCounter();
    // The selection is a position in the list of one key, so it means nothing for another. A
    // changed load counter clears it too, since the sound may no longer hold that part.
    if (generation != state.generation || key != state.key) {
        state.selected = -1;
        state.generation = generation;
        state.key = key;
    }
    std::vector<std::string> items;
    items.reserve(list.size());
    for (std::size_t i : list) items.push_back(library.sectionPresets[i].name);

    const float k = lumo::ui::scale();
    const float right = row.x + row.width - (reserve + 8.0f) * k;
    // Shrinks to the room that is left. At scale 1, a row 300 wide with a reserve of 40 gives the
    // full 150 starting at 102; a row 120 wide gives 72 starting at 0.
    const float width = std::clamp(kLoaderWidth * k, 0.0f, std::max(right - row.x, 0.0f));
    // At most half the row's height, so that a very low row gives a height of 0 and not a negative
    // one.
    const float inset = std::min(3.0f * k, std::max(row.height, 0.0f) * 0.5f);
    const Rect place{right - width, row.y + inset, width, std::max(row.height - 2.0f * inset, 0.0f)};

    lumo::ui::DropdownOptions options;
    options.sizing = lumo::ui::Sizing{2, 0.0f};
    options.placeholder = placeholder;
    options.emptyText = "Nothing to choose";
    options.tooltip = "Load just this part from a preset; the rest of the sound stays";
    // The dropdown works on a copy; the kept state changes after the choice has passed the range
    // check and been loaded.
    int selected = state.selected;
    const auto result = lumo::ui::dropdown(id, place, items, selected, options);
    if (result.changed && selected >= 0 && static_cast<std::size_t>(selected) < list.size()) {
        context.session->loadSectionPreset(list[static_cast<std::size_t>(selected)]);
        // The load counts whole-sound loads only, so the choice stays shown.
        state.selected = selected;
        // Read again after the load, so that the comparison in the next frame does not clear the
        // choice just made.
        state.generation = context.session->loadCounter();
    }
}

} // namespace lumo::editor
