/*
 * Draws four plots side by side, one per tape parameter plus a handle that edits it.
 * TapeCard::draw cuts the area into columns; each column's function reads its row from the store,
 * computes the curve or trace, draws it inside a begun plot and then runs tapeHandle. The handle
 * writes to the store after the curve is drawn, so an edit shows in the next frame. The wobble
 * traces are simulated sample by sample, so the card keeps them with the inputs they were built
 * from. All four handles share the card's one drag state, which is why the row is checked before a
 * value is written.
 */
#include "editor/graphs/tape_card.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include <imgui.h>

#include "editor/graphs/effect_graphs.h"
#include "editor/knobs/param_knob.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/effects/effect_chain.h"
#include "engine/dsp/effects/tape.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/dsp/views/spectrum.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "ui/core/context.h"
#include "ui/theme/palette.h"
#include "ui/widgets/number_entry.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::ui::Rect;
using R = lumo::instrument::ParamRow;

constexpr float kTapeGap = 12.0f;
// Unscaled pixels; tapeHandle multiplies it by the UI scale for the square it records.
constexpr float kHandleGrab = 8.0f;
// The steepest change of the tape's delay at full wow and at full flutter, as a
// ratio of pitch: the wow's smoothstep moves at most 1.5 times its pace, the
// flutter's sine 2 pi times its rate.
using Wobble = lumo::dsp::TapeWobble;
// Both ratios are seconds of delay per second, so they have no unit. The depth functions take
// log2(1 - ratio), which needs the ratio to stay below 1.
constexpr double kWowRatio = Wobble::kWowSeconds * 1.5 * Wobble::kWowPace;
constexpr double kFlutterRatio = Wobble::kFlutterSeconds * 2.0 * std::numbers::pi * Wobble::kFlutterHz;

// Infinity gives 0 too, not 1. The finite test comes first because std::clamp would pass a
// not-a-number value through.
float tapeClamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

const lumo::ui::PlotStyle framedTape(const char* title) { return lumo::ui::PlotStyle{title, true, 0.0f}; }

const char* handleTooltip(std::uint32_t row) {
    switch (static_cast<int>(row)) {
    case R::tape_drive: return "Drag up to push the tape harder. Shift for fine steps, right-click to type it.";
    case R::tape_bias:
        return "Drag down to make the curve lopsided, for even harmonics. Shift for fine steps, right-click to type it.";
    case R::tape_tone:
        return "Drag up for a brighter tape, down for a darker one. Shift for fine steps, right-click to type it.";
    case R::tape_wow: return "Drag up for more slow drift. Shift for fine steps, right-click to type it.";
    case R::tape_flutter: return "Drag up for more fast wobble. Shift for fine steps, right-click to type it.";
    default: return nullptr;
    }
}

// Without an engine the seed is 0, so the wow and flutter plots still have a trace to show.
std::uint32_t tapeSeed(const EditorContext& context) {
    return context.engine != nullptr ? context.engine->tapeSeed() : 0u;
}

double engineRate(const EditorContext& context) {
    return graphSampleRate(context.engine != nullptr ? context.engine->sampleRate() : 0.0);
}

// A horizontal handle line across the middle half of the plot.
lumo::ui::HitTarget lineHandle(const lumo::ui::Plot& plot, float y) {
    lumo::ui::HitTarget t;
    t.shape = 2;
    // The middle of the line is where tapeHandle centres the recorded square and hangs the number
    // entry.
    t.point = ImVec2(plot.inner.x + plot.inner.width * 0.5f, y);
    t.rect = Rect{plot.inner.x + plot.inner.width * 0.25f, y, plot.inner.width * 0.5f, 0.0f};
    return t;
}

// Gives the place alone; tapeHandle adds the grab distance, drag axis, cursor and tooltip.
lumo::ui::HitTarget pointHandle(ImVec2 p) {
    lumo::ui::HitTarget t;
    t.shape = 0;
    t.point = p;
    return t;
}

// A 200 by 120 box gives a side of 120 starting 40 in from the left. A negative width or height
// gives a side of 0.
Rect squareIn(const Rect& r) {
    const float side = std::max(std::min(r.width, r.height), 0.0f);
    return Rect{r.x + (r.width - side) * 0.5f, r.y + (r.height - side) * 0.5f, side, side};
}

} // namespace

// A tanh curve with input gain g, rescaled so that more drive bends the curve without moving its
// value at 0.7. With bias 0 the input 0.25 gives about 0.28 at drive 0 and about 0.70 at drive 1.
float tapeSaturationCurve(float drive, float bias, float x) {
    const float d = tapeClamp01(drive);
    const float b = tapeClamp01(bias) * 0.3f;
    // The gain doubles with every quarter of drive: 1 at 0, 4 at 0.5, 16 at 1.
    const float g = std::exp2(4.0f * d);
    const float n = std::tanh(0.7f * g);
    // The bias shifts the working point along the tanh, and subtracting tanh(b) brings the curve
    // back through 0. At drive 0 the input -0.6 gives about -0.62 with bias 0 and -0.67 with bias
    // 1, while 0.6 falls from 0.62 to 0.49.
    const float y = (std::tanh(g * x + b) - std::tanh(b)) * (n > 0.0001f ? 0.7f / n : 1.0f);
    return std::clamp(y, -1.2f, 1.2f);
}

float tapeToneResponseDb(float tone, double sampleRate, float frequency) {
    const float t = tapeClamp01(tone);
    double db = 0.0;
    // A tone of exactly 0.5 enters neither branch and keeps 0 dB.
    if (t < 0.5f) {
        // The cutoff is 2 kHz at tone 0, 8 kHz at 0.25 and grows without limit towards 0.5. There
        // the coefficient a approaches 1 and the filter fades out, so the curve meets the flat
        // middle without a jump.
        const double fc = 2000.0 / std::pow(1.0 - 2.0 * t, 2.0);
        const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * fc / sampleRate);
        const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
        // The magnitude of y = a x + (1 - a) y[-1] at the angle w is a / |1 - (1 - a) e^(-jw)|. At
        // frequency 0 the denominator equals a, which gives 0 dB.
        const std::complex<double> den = 1.0 - (1.0 - a) * std::polar(1.0, -w);
        db = 20.0 * std::log10(a / std::abs(den));
    } else if (t > 0.5f) {
        // The shelf gain grows from 0 dB at 0.5 to 3 dB at 0.75 and 6 dB at 1.
        const auto c = lumo::dsp::Biquad::highShelf(sampleRate, 4000.0, 0.7071067811865476, (t - 0.5) * 12.0);
        db = lumo::dsp::Biquad::magnitudeDb(c, sampleRate, frequency);
    }
    // A rate of 0 makes w infinite and the result not a number; clamp would let that through, so
    // it becomes a flat 0 dB.
    if (!std::isfinite(db)) db = 0.0;
    return static_cast<float>(std::clamp(db, -24.0, 12.0));
}

// Steps a wobble of its own from the seed and turns the change of delay between neighbouring
// samples into cents, so drawing never disturbs the playing engine's wobble.
void tapeWobbleTrace(float wow, float flutter, std::uint32_t seed, double rate, double seconds, float* out,
                     std::int32_t count) {
    if (out == nullptr || count <= 0) return;
    // The rate the effect chain runs the tape at for this engine rate.
    rate = lumo::dsp::effectChainRate(rate);
    lumo::dsp::TapeWobble wobble;
    wobble.prepare(rate);
    wobble.setDepths(tapeClamp01(wow), tapeClamp01(flutter));
    wobble.seedGenerators(seed);
    const double samples = rate * seconds;
    // At least one sample keeps the division by total below valid. The upper bound keeps the cast
    // in range; a product that is not a number fails both tests and gives 1.
    const std::int64_t total = samples >= 1.0 && samples < 1.0e9 ? static_cast<std::int64_t>(samples) : 1;
    std::vector<double> sums(static_cast<std::size_t>(count), 0.0);
    std::vector<std::int64_t> counts(static_cast<std::size_t>(count), 0);
    double previous = 0.0;
    for (std::int64_t i = 0; i < total; ++i) {
        const double delay = wobble.step();
        // Multiplying before dividing spreads the samples evenly and keeps the bin below count.
        // With 1000 samples and 200 bins, i = 4 falls in bin 0, i = 5 in bin 1 and i = 999 in bin
        // 199.
        const auto bin = static_cast<std::size_t>(static_cast<std::int64_t>(count) * i / total);
        // A growing delay reads the tape more slowly and lowers the pitch: growth of 0.01 samples
        // per sample gives 1200 log2(0.99), about -17.4 cents.
        sums[bin] += 1200.0 * std::log2(1.0 - (delay - previous));
        counts[bin] += 1;
        previous = delay;
    }
    // With fewer samples than bins some bins receive nothing; they are written as 0 instead of
    // dividing by zero.
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
        out[k] = counts[k] > 0 ? static_cast<float>(sums[k] / static_cast<double>(counts[k])) : 0.0f;
}

// The drop in pitch while the delay grows at its steepest, negated to a positive number. The plot
// mirrors it for the rise, which is close but not equal: a ratio of 0.01 lowers by 17.4 cents and
// raises by 17.2.
float tapeWowDepthCents(float wow) {
    return static_cast<float>(-1200.0 * std::log2(1.0 - kWowRatio * tapeClamp01(wow)));
}

float tapeFlutterDepthCents(float flutter) {
    return static_cast<float>(-1200.0 * std::log2(1.0 - kFlutterRatio * tapeClamp01(flutter)));
}

// A press records the start value and opens a gesture in the store, held frames write values, and
// the release closes the gesture. The active flag pairs the two ends, so the undisturbed order is
// begin, set, end.
void tapeHandle(TapeCard& card, const EditorContext& context, const char* id, std::uint32_t row,
                const lumo::ui::HitTarget& target, float pixelsPerUnit, bool upIncreases) {
    if (context.store == nullptr) return;
    auto& store = *context.store;
    const int r = static_cast<int>(row);
    lumo::ui::HitTarget t = target;
    t.grab = kHandleGrab;
    t.dragAxis = 2;
    t.cursor = ImGuiMouseCursor_Arrow;
    t.tooltip = handleTooltip(row);
    const lumo::ui::Interaction in = lumo::ui::interact(id, t);
    if (in.pressed) {
        // The start value is kept because each held frame works from it and the total movement;
        // adding up frame steps would lose motion at the clamped ends.
        card.handle = TapeHandleState{r, true, store.get(r)};
        store.beginGesture(r);
    }
    if (in.held && card.handle.active && card.handle.row == r) {
        const float d = upIncreases ? -in.totalDy : in.totalDy;
        float value = card.handle.startValue;
        // With 200 pixels per unit and a start of 0.5, dragging up 50 pixels gives 0.75, or 0.525
        // with Shift. A plot of no height has no scale to divide by and leaves the start value.
        if (pixelsPerUnit > 0.0f)
            value = std::clamp(card.handle.startValue + d / pixelsPerUnit * (in.shift ? 0.1f : 1.0f), 0.0f, 1.0f);
        store.set(r, value);
    }
    if (in.released && card.handle.active && card.handle.row == r) {
        store.endGesture(r);
        card.handle.active = false;
    }
    lumo::ui::Interaction shown = in;
    shown.held = in.held || (card.handle.active && card.handle.row == r);
    lumo::ui::drawHandle(ImGui::GetWindowDrawList(), t, shown, palette(Col::HandleIdle), palette(Col::Accent));

    const float k = lumo::ui::scale();
    if (context.areas != nullptr) {
        const Rect square{t.point.x - kHandleGrab * k, t.point.y - kHandleGrab * k, 2.0f * kHandleGrab * k,
                          2.0f * kHandleGrab * k};
        (*context.areas)[std::string("knob/") + lumo::instrument::paramDefs[row].id] = square;
    }
    StoreParam param(context.store, row);
    const std::string entry = std::string(id) + "Entry";
    if (in.rightClicked) lumo::ui::openNumberEntry(entry.c_str(), ImVec2(t.point.x, t.point.y + 8.0f * k), param);
    // Runs every frame, not just on the right click, so that an opened entry goes on being drawn
    // and edited.
    lumo::ui::numberEntry(entry.c_str(), param);
}

void drawWobblePlot(lumo::ui::Plot& plot, const std::vector<float>& trace, double seconds, float depthCents) {
    const float s = static_cast<float>(seconds);
    lumo::ui::plotGrid(plot, lumo::ui::timeTicks(0.0f, s, 5), lumo::ui::niceTicks(-20.0f, 20.0f, 2, "ct"));
    lumo::ui::plotHLine(plot, 0.0f, palette(Col::GridMajor), 1.0f);
    const std::array<float, 2> xs = {0.0f, s};
    for (float sign : {1.0f, -1.0f}) {
        const std::array<float, 2> ys = {sign * depthCents, sign * depthCents};
        lumo::ui::plotDashedLine(plot, xs, ys, palette(Col::Guide), 1.0f);
    }
    const std::size_t n = trace.size();
    // An empty trace still leaves the grid and the depth lines.
    if (n == 0) return;
    std::vector<float> tx(n), ty(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Points sit at the middle of their bins: over 10 seconds in 200 bins the first is at
        // 0.025 and the last at 9.975.
        tx[i] = static_cast<float>((static_cast<double>(i) + 0.5) * seconds / static_cast<double>(n));
        // The same limits as the value axis of both wobble plots, so a spike stays on the plot.
        ty[i] = std::clamp(trace[i], -40.0f, 40.0f);
    }
    lumo::ui::plotLine(plot, tx, ty, palette(Col::Accent), 1.5f);
}

void drawTapeSaturation(TapeCard& card, const Rect& column, const EditorContext& context) {
    if (context.store == nullptr) return;
    const float drive = context.store->get(R::tape_drive);
    const float bias = context.store->get(R::tape_bias);
    auto plot = lumo::ui::beginPlot("tapeSaturation", squareIn(column), lumo::ui::PlotAxis(-1.2f, 1.2f),
                                    lumo::ui::PlotAxis(-1.2f, 1.2f), framedTape("Saturation"));
    lumo::ui::plotHLine(plot, 0.0f, palette(Col::GridMinor), 1.0f);
    lumo::ui::plotVLine(plot, 0.0f, palette(Col::GridMinor), 1.0f);
    const std::array<float, 2> diagonal = {-1.0f, 1.0f};
    lumo::ui::plotLine(plot, diagonal, diagonal, palette(Col::Guide), 1.0f);
    std::array<float, 97> xs{}, ys{};
    // 97 points put i = 48 exactly on 0, where the curve crosses the axis.
    for (std::size_t i = 0; i < xs.size(); ++i) {
        xs[i] = 2.0f * static_cast<float>(i) / 96.0f - 1.0f;
        ys[i] = tapeSaturationCurve(drive, bias, xs[i]);
    }
    lumo::ui::plotLine(plot, xs, ys, palette(Col::Accent), 1.6f);
    // A drag over the full plot height covers the whole range. The handle rides on the curve, so
    // it does not move pixel for pixel with the pointer.
    const float ppu = plot.inner.height;
    tapeHandle(card, context, "tapeDrive", R::tape_drive,
               pointHandle(plot.toScreen(0.25f, tapeSaturationCurve(drive, bias, 0.25f))), ppu, true);
    // At a negative input more bias pulls the curve down, so this handle increases downwards.
    tapeHandle(card, context, "tapeBias", R::tape_bias,
               pointHandle(plot.toScreen(-0.6f, tapeSaturationCurve(drive, bias, -0.6f))), ppu, false);
    lumo::ui::endPlot(plot);
}

void drawTapeTone(TapeCard& card, const Rect& column, const EditorContext& context) {
    if (context.store == nullptr) return;
    const float tone = context.store->get(R::tape_tone);
    const double rate = engineRate(context);
    auto plot = lumo::ui::beginPlot("tapeTone", column, lumo::ui::PlotAxis(1, 20.0f, 20000.0f),
                                    lumo::ui::PlotAxis(-24.0f, 12.0f), framedTape("Tone"));
    lumo::ui::plotGrid(plot, lumo::ui::logTicks(20.0f, 20000.0f), lumo::ui::dbTicks(-12.0f, 0.0f, 12.0f));
    std::array<float, 200> fs{}, db{};
    lumo::dsp::logFrequencies(20.0f, 20000.0f, static_cast<std::uint32_t>(fs.size()), fs.data());
    for (std::size_t i = 0; i < fs.size(); ++i) db[i] = tapeToneResponseDb(tone, rate, fs[i]);
    lumo::ui::plotFill(plot, fs, db, 0.0f, palette(Col::AccentFill));
    lumo::ui::plotLine(plot, fs, db, palette(Col::Accent), 1.5f);
    // At 8 kHz the low-pass and the shelf both move the curve, so the handle responds on either
    // side of 0.5. At tone 0 and a 48 kHz rate it sits near -12 dB.
    tapeHandle(card, context, "tapeTone", R::tape_tone,
               pointHandle(plot.toScreen(8000.0f, tapeToneResponseDb(tone, rate, 8000.0f))), plot.inner.height, true);
    lumo::ui::endPlot(plot);
}

void drawTapeWow(TapeCard& card, const Rect& column, const EditorContext& context) {
    if (context.store == nullptr) return;
    const float wow = context.store->get(R::tape_wow);
    const auto seed = static_cast<std::int32_t>(tapeSeed(context));
    // The size test forces a first build, since a new card's trace is empty. The engine rate is
    // not part of the key because this simulation asks for the fixed kWowTraceRate.
    if (card.wowTrace.size() != static_cast<std::size_t>(kTapeTraceBins) || card.wowKey != wow ||
        card.wowSeed != seed) {
        card.wowTrace.assign(static_cast<std::size_t>(kTapeTraceBins), 0.0f);
        // Flutter is held at 0 so the trace shows the wow alone.
        tapeWobbleTrace(wow, 0.0f, static_cast<std::uint32_t>(seed), kWowTraceRate, 10.0, card.wowTrace.data(),
                        kTapeTraceBins);
        card.wowKey = wow;
        card.wowSeed = seed;
    }
    const float depth = tapeWowDepthCents(wow);
    auto plot = lumo::ui::beginPlot("tapeWow", column, lumo::ui::PlotAxis(0.0f, 10.0f),
                                    lumo::ui::PlotAxis(-40.0f, 40.0f), framedTape("Wow"));
    drawWobblePlot(plot, card.wowTrace, 10.0, depth);
    // The pixels between the zero line and full depth, so the handle on the upper depth line stays
    // close to the pointer. It is not exact, as the cents grow slightly faster than the amount.
    const float ppu = std::fabs(plot.y.toPixel(0.0f) - plot.y.toPixel(tapeWowDepthCents(1.0f)));
    tapeHandle(card, context, "tapeWow", R::tape_wow, lineHandle(plot, plot.y.toPixel(depth)), ppu, true);
    lumo::ui::endPlot(plot);
}

void drawTapeFlutter(TapeCard& card, const Rect& column, const EditorContext& context) {
    if (context.store == nullptr) return;
    const float flutter = context.store->get(R::tape_flutter);
    const auto seed = static_cast<std::int32_t>(tapeSeed(context));
    const double rate = engineRate(context);
    // The rate belongs to the key here because the trace is simulated from the engine's rate,
    // unlike the wow's.
    if (card.flutterTrace.size() != static_cast<std::size_t>(kTapeTraceBins) || card.flutterKey != flutter ||
        card.flutterSeed != seed || card.flutterRate != rate) {
        card.flutterTrace.assign(static_cast<std::size_t>(kTapeTraceBins), 0.0f);
        tapeWobbleTrace(0.0f, flutter, static_cast<std::uint32_t>(seed), rate, 1.0, card.flutterTrace.data(),
                        kTapeTraceBins);
        card.flutterKey = flutter;
        card.flutterSeed = seed;
        card.flutterRate = rate;
    }
    const float depth = tapeFlutterDepthCents(flutter);
    auto plot = lumo::ui::beginPlot("tapeFlutter", column, lumo::ui::PlotAxis(0.0f, 1.0f),
                                    lumo::ui::PlotAxis(-40.0f, 40.0f), framedTape("Flutter"));
    drawWobblePlot(plot, card.flutterTrace, 1.0, depth);
    const float ppu = std::fabs(plot.y.toPixel(0.0f) - plot.y.toPixel(tapeFlutterDepthCents(1.0f)));
    tapeHandle(card, context, "tapeFlutter", R::tape_flutter, lineHandle(plot, plot.y.toPixel(depth)), ppu, true);
    lumo::ui::endPlot(plot);
}

void TapeCard::draw(const Rect& area, const EditorContext& context) {
    const float g = kTapeGap * lumo::ui::scale();
    // Four equal columns and three gaps: a width of 436 at scale 1 gives columns of 100 starting
    // at 0, 112, 224 and 336.
    const float c = std::max((area.width - 3.0f * g) / 4.0f, 0.0f);
    float x = area.x;
    float left = std::max(area.width, 0.0f);
    const auto take = [&](float w) {
        // No piece exceeds what is left, so the columns stay inside a narrow area. A width of 30
        // gives gaps of 12, 12 and 6 and columns of no width.
        const float t = std::clamp(w, 0.0f, left);
        const Rect r{x, area.y, t, area.height};
        x += t;
        left -= t;
        return r;
    };
    drawTapeSaturation(*this, take(c), context);
    take(g);
    drawTapeTone(*this, take(c), context);
    take(g);
    drawTapeWow(*this, take(c), context);
    take(g);
    // The last column takes the remainder, which absorbs the rounding of the earlier ones.
    drawTapeFlutter(*this, take(left), context);
}

} // namespace lumo::editor
