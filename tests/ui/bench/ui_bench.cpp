// Costs of the toolkit's per-context and per-frame foundations.
#include <cmath>
#include <memory>
#include <vector>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "ui/core/context.h"
#include "ui/paint/dashes.h"
#include "ui/plot/views.h"
#include "ui/widgets/fader.h"
#include "ui/widgets/knob.h"
#include "ui/text/text.h"
#include "ui/theme/painters.h"
#include "headless_frame.h"

namespace {

using namespace lumo::ui;
using lumo::ui::bench::Headless;

void BM_ContextCreation(benchmark::State& state) {
    // Each pass also destroys the context, so teardown is part of the measured time.
    for (auto _ : state) {
        UiContext ui;
        benchmark::DoNotOptimize(ui.imgui);
    }
}
BENCHMARK(BM_ContextCreation)->Unit(benchmark::kMillisecond);

void BM_BackgroundFrame(benchmark::State& state) {
    Headless h;
    // The arguments are quarters, since they must be integers: 1, 4 and 8 give scales 0.25, 1 and
    // 2. The scale is set before the timed loop.
    const float displayScale = static_cast<float>(state.range(0)) / 4.0f;
    h.ui->setDisplayScale(displayScale);
    for (auto _ : state) h.frame([](ImDrawList* list) { drawBackground(list, Rect{0, 0, 1200, 860}); });
    state.SetLabel("display scale " + std::to_string(displayScale));
}
BENCHMARK(BM_BackgroundFrame)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

// A page's worth of labels, each fitted into a cell too narrow for it.
void BM_FittedLabels(benchmark::State& state) {
    Headless h;
    const std::string text = "Filter envelope amount to cutoff";
    for (auto _ : state) {
        h.frame([&](ImDrawList* list) {
            // Ten columns by twenty rows: label 137 lands in column 7, row 13, at x 770, y 520.
            // The kind cycles through four values.
            for (int i = 0; i < 200; ++i)
                drawLabel(list, Rect{static_cast<float>(i % 10) * 110.0f, static_cast<float>(i / 10) * 40.0f, 90, 20},
                          text, static_cast<TextKind>(i % 4), 0xFFF0EED8, 1);
        });
    }
}
BENCHMARK(BM_FittedLabels)->Unit(benchmark::kMicrosecond);

void BM_DashedHugeLine(benchmark::State& state) {
    Headless h;
    // The first two points lie 6e38 apart, beyond the largest float (about 3.4e38), so a plain
    // float subtraction gives infinity. Only a tiny part of each long segment crosses the 1200 by
    // 860 display.
    const ImVec2 points[] = {{-3e38f, 100}, {3e38f, 100}, {600, -3e38f}, {600, 3e38f}};
    for (auto _ : state)
        h.frame([&](ImDrawList* list) { dashedPolyline(list, points, 0xFF8DC63F, 1.0f, 4.0f, 3.0f); });
}
BENCHMARK(BM_DashedHugeLine)->Unit(benchmark::kMicrosecond);

// A page of 32 knobs and 8 faders, as an editor page draws them.
void BM_KnobPage(benchmark::State& state) {
    Headless h;
    ParamInfo info;
    info.name = "Cutoff";
    info.unitKind = lumo::ui::UnitKind::Percent;
    // Knobs use entries 0 to 31 and faders 32 to 39; the vector must not grow while parameters
    // point into it.
    std::vector<float> values(40, 0.5f);
    for (auto _ : state)
        h.frame([&](ImDrawList*) {
            for (int i = 0; i < 32; ++i) {
                FloatParam p(&values[i], info);
                // Every knob has the label "k", so the pushed index is what tells them apart on
                // the ID stack.
                ImGui::PushID(i);
                knob("k", {static_cast<float>(i % 8) * 90.0f, static_cast<float>(i / 8) * 110.0f, 80, 100}, p);
                ImGui::PopID();
            }
            // The faders start at y 460, below the last knob row, which ends at 3 * 110 + 100 =
            // 430.
            for (int i = 0; i < 8; ++i) {
                FloatParam p(&values[32 + i], info);
                ImGui::PushID(100 + i);
                fader("f", {0, 460.0f + static_cast<float>(i) * 24.0f, 220, 18}, p);
                ImGui::PopID();
            }
        });
}
BENCHMARK(BM_KnobPage)->Unit(benchmark::kMicrosecond);

// The editor's filter graph: a 240-bin spectrum with peak hold over a log grid.
void BM_SpectrumView(benchmark::State& state) {
    Headless h;
    std::vector<float> freqs(240), levels(240);
    for (int i = 0; i < 240; ++i) {
        // Equal ratios between bins, from 20 at i = 0 to 20 * 1000 = 20000 at i = 239, give even
        // spacing on a log axis.
        freqs[i] = 20.0f * std::pow(1000.0f, static_cast<float>(i) / 239.0f);
        // The levels swing between about -50 and -10, inside the plot's -60 to 6 range.
        levels[i] = -30.0f + 20.0f * std::sin(static_cast<float>(i) * 0.1f);
    }
    // Ticks and data are made once outside the loop, so the timing covers only the frames.
    const std::vector<Tick> xTicks = logTicks(20, 20000);
    const std::vector<Tick> yTicks = dbTicks(-60, 6, 12);
    SpectrumOptions o;
    o.peakHold = true;
    for (auto _ : state)
        h.frame([&](ImDrawList*) {
            // The axis ranges match those the ticks were made for; change both together.
            Plot plot = beginPlot("filter", {20, 20, 600, 240}, PlotAxis(1, 20, 20000), PlotAxis(-60, 6), {"", true, 6});
            plotGrid(plot, xTicks, yTicks);
            spectrum("spectrum", plot, {freqs, levels}, o);
            endPlot(plot);
        });
}
BENCHMARK(BM_SpectrumView)->Unit(benchmark::kMicrosecond);

} // namespace
