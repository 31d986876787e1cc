/*
 * Draws two ready-made views with the plot kit: a spectrum curve with an optional reference and
 * falling peaks, and a scrolling trace of live values. Both look up their state in the UI context
 * by ImGui id, so the id has to stay the same from frame to frame, and both draw nothing without a
 * context. spectrum draws into a plot its caller has begun and leaves it open; trace begins and
 * ends its own. The spectrum curves take turns with state.points, so each has to be drawn before
 * the next is built.
 */
#include "ui/plot/views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"

namespace lumo::ui {

namespace {

float unitValue(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// The screen points of one set of levels: bins outside the frequency axis and
// bins that are not finite are skipped, levels tilted and clamped to the level axis.
void spectrumPoints(const Plot& plot, std::span<const float> frequencies, std::span<const float> levels, float slope,
                    std::vector<ImVec2>& points) {
    points.clear();
    const float lo = std::min(plot.y.min, plot.y.max);
    const float hi = std::max(plot.y.min, plot.y.max);
    const float fLo = std::min(plot.x.min, plot.x.max);
    const float fHi = std::max(plot.x.min, plot.x.max);
    const std::size_t n = std::min(frequencies.size(), levels.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float f = frequencies[i];
        // Infinite levels are kept and end up at a limit of the level axis; the negated test also
        // drops a NaN frequency.
        if (!(f >= fLo && f <= fHi) || std::isnan(levels[i])) continue;
        // The slope is per octave around 1000: with slope 3, 4000 gains 6 and 250 loses 6. A
        // frequency of 0 gets no tilt, as its log2 is minus infinity.
        const float tilt = f > 0.0f && std::isfinite(slope) ? std::log2(f / 1000.0f) * slope : 0.0f;
        float v = levels[i] + tilt;
        v = std::isnan(v) ? lo : std::clamp(v, lo, hi);
        points.push_back(plot.toScreen(f, v));
    }
}

} // namespace

void spectrum(const char* id, Plot& plot, const SpectrumCurve& curve, const SpectrumOptions& options) {
    UiContext* ui = context();
    if (ui == nullptr) return;
    SpectrumState& state = ui->state<SpectrumState>(ImGui::GetID(id));
    ImDrawList* list = plot.drawList;
    const Rect& in = plot.inner;
    if (!options.reference.empty()) {
        spectrumPoints(plot, curve.frequencies, options.reference, options.slope, state.points);
        polyline(list, state.points, palette(Col::Guide), 1.0f);
    }
    spectrumPoints(plot, curve.frequencies, curve.levels, options.slope, state.points);
    gradientFillToY(list, state.points, in.y + in.height, in.y, withAlpha(options.colour, 0x57),
                    withAlpha(options.colour, 0));
    polyline(list, state.points, options.colour, 1.5f);
    if (options.peakHold) {
        const std::size_t n = std::min(curve.frequencies.size(), curve.levels.size());
        const float bottom = std::min(plot.y.min, plot.y.max);
        // Peaks are matched to bins by index, so a new bin count restarts them all at the bottom.
        if (state.peaks.size() != n) state.peaks.assign(n, bottom);
        // Peaks fall 10 level units per second at any frame rate: after 0.1 s a peak of -20 is at
        // -21, unless the new level is higher.
        const float decay = 10.0f * ImGui::GetIO().DeltaTime;
        for (std::size_t i = 0; i < n; ++i) {
            const float level = curve.levels[i];
            float& peak = state.peaks[i];
            peak -= decay;
            if (level > peak) peak = level; // a NaN level leaves the peak falling
        }
        // Peaks are stored without tilt and get it here, so a changed slope moves them at once.
        spectrumPoints(plot, curve.frequencies, state.peaks, options.slope, state.points);
        polyline(list, state.points, scaleAlpha(options.colour, 0.35f), 1.0f);
    }
}

// Takes each row off the top of the caller's area, which afterwards holds only what is left. With
// a height of 30 at scale 1, three rows get 14, 14 and 2.
void traceLegend(ImDrawList* list, Rect& area, std::span<const TraceSource> rows) {
    const float s = scale();
    const float rowHeight = 14.0f * s;
    float nameWidth = 0.0f;
    for (const TraceSource& row : rows) nameWidth = std::max(nameWidth, measureText(row.label, 0).x);
    nameWidth += 8.0f * s;
    for (const TraceSource& row : rows) {
        const float h = std::max(std::min(rowHeight, area.height), 0.0f);
        const Rect r{area.x, area.y, area.width, h};
        area.y += h;
        area.height = std::max(area.height - h, 0.0f);
        circleFilled(list, ImVec2(r.x + 3.0f * s, r.y + h / 2.0f), 3.0f * s, row.lineColour);
        const float textLeft = std::min(10.0f * s, r.width);
        const float nameW = std::min(nameWidth, std::max(r.width - textLeft, 0.0f));
        drawLabel(list, {r.x + textLeft, r.y, nameW, h}, row.label, 0, palette(Col::TextDim), 0);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%3.0f%%", static_cast<double>(unitValue(row.value) * 100.0f));
        const float valueLeft = textLeft + nameW;
        drawLabel(list, {r.x + valueLeft, r.y, std::max(r.width - valueLeft, 0.0f), h}, buffer, 6, palette(Col::Text), 0);
    }
}

void trace(const char* id, const Rect& area, std::span<const TraceSource> sources, const TraceOptions& options) {
    UiContext* ui = context();
    if (ui == nullptr) return;
    TraceState& state = ui->state<TraceState>(ImGui::GetID(id));
    // NaN and infinite windows count as 0.1 s; rates beyond the history's 1 ms slots are limited.
    const float window = options.window >= 0.1f && std::isfinite(options.window) ? options.window : 0.1f;
    const float rate = options.rate >= 1.0f ? std::min(options.rate, 1000.0f) : 1.0f;
    const std::size_t n = sources.size();
    if (state.histories.size() != n || state.window != window || state.rate != rate) {
        state.histories.assign(n, ValueHistory::make(window, 1.0f / rate));
        // The limited values are stored, not the raw options: a raw NaN would differ from itself
        // and reset the histories on every frame.
        state.window = window;
        state.rate = rate;
    }
    const double now = ImGui::GetTime();
    for (std::size_t i = 0; i < n; ++i) state.histories[i].push(unitValue(sources[i].value), now);

    PlotStyle style;
    style.title = options.title;
    style.framed = true;
    style.padding = 5.0f;
    Plot plot = beginPlot(id, area, PlotAxis(-window, 0.0f), PlotAxis(0.0f, 1.0f), style);

    std::vector<Tick> xTicks;
    const double step = niceStep(window, 5);
    // Grid lines stand on multiples of step in absolute time and so move left with the curves:
    // with step 0.5 and now = 10.3, base is 10 and the lines fall at -0.3, -0.8 and so on until
    // the window ends.
    const double base = std::floor(now / step) * step;
    for (int k = 0; k < 10000; ++k) {
        const double t = base - k * step - now;
        if (t < -static_cast<double>(window)) break;
        xTicks.push_back({static_cast<float>(t), false, {}});
    }
    const std::vector<Tick> yTicks = {{0.25f, false, {}}, {0.5f, true, {}}, {0.75f, false, {}}};
    plotGrid(plot, xTicks, yTicks);

    const float s = scale();
    const Rect& in = plot.inner;
    for (std::size_t i = 0; i < n; ++i) {
        const ValueHistory& h = state.histories[i];
        const auto count = static_cast<std::int64_t>(h.count);
        const float p = h.phase(now);
        const float d = 1.0f / rate;
        plot.points.clear();
        // The highest index is the newest: at rate 10 with 5 samples and p = 0.3, sample 4 sits at
        // -0.03 s and sample 0 at -0.43 s.
        for (std::int64_t j = 0; j < count; ++j)
            plot.points.push_back(
                plot.toScreen(-(static_cast<float>(count - j - 1) + p) * d, h.sampleAt(j)));
        // The live value carries the curve to the right edge and ensures that points.back() below
        // has a point even when the history is empty.
        plot.points.push_back(plot.toScreen(0.0f, unitValue(sources[i].value)));
        if (options.fill)
            gradientFillToY(plot.drawList, plot.points, in.y + in.height, in.y, sources[i].fillColour,
                            withAlpha(sources[i].fillColour, 0));
        glowPolyline(plot.drawList, plot.points, sources[i].lineColour, 0.3f, 1.5f);
        const ImVec2 last = plot.points.back();
        circleFilled(plot.drawList, last, 4.0f * s, palette(Col::HandleRing));
        circleFilled(plot.drawList, last, 4.0f * s - 1.5f * s, sources[i].lineColour);
    }
    // The legend comes after the curves so that they cannot cover it.
    if (options.legend && n > 0) {
        Rect legend = in.inset(8.0f * s);
        if (!options.title.empty()) legend.cutTop(14.0f * s);
        traceLegend(plot.drawList, legend, sources);
    }
    plotPointer(plot);
    endPlot(plot);
}

} // namespace lumo::ui
