/*
 * Checks the spectrum plot and the trace widget by drawing them through UiHarness, then reading
 * either the state they keep between frames or the colours and positions of their vertices. Each
 * rig draws its widget in a frame body and fetches the widget's state there by ID, so a test can
 * look at it once the frame is over. Peaks and histories build up from frame to frame, which makes
 * the number, order and length of the frames part of what a test says.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/core/context.h"
#include "ui/plot/views.h"
#include "ui/text/text.h"
#include "ui_fixture.h"

namespace lumo::ui::views_test {
namespace {

using test::UiHarness;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A spectrum plot over (100, 100, 300, 200): 20 Hz..20 kHz across, -60..6 dB up.
struct SpectrumRig {
    UiHarness h;
    // Points into state that the harness's context holds, and is null until the first frame has
    // run.
    SpectrumState* state = nullptr;

    void frame(const SpectrumCurve& curve, const SpectrumOptions& options, float dt = 1.0f / 60.0f) {
        h.frame(
            [&](ImDrawList*) {
                Plot plot = beginPlot("plot", {100, 100, 300, 200}, PlotAxis(1, 20, 20000), PlotAxis(-60, 6),
                                      PlotStyle{});
                spectrum("spec", plot, curve, options);
                // GetID hashes the name with the current window's ID stack, so the lookup has to
                // happen inside the body, where the widget was drawn.
                state = &context()->state<SpectrumState>(ImGui::GetID("spec"));
                endPlot(plot);
            },
            dt);
    }
    // The level shown by a screen y.
    static float level(float y) { return -60.0f + (300.0f - y) / 200.0f * 66.0f; }
};

// The slope adds 3 dB per octave from 1 kHz. At 500 Hz, one octave below, -20 becomes -23; at 2
// kHz it becomes -17; at 8 kHz, three octaves up, 5 becomes 14 and is held at the axis top of 6.
TEST(UiSpectrum, TiltsAboutOneKilohertzClampsAndSkipsBinsOffTheAxis) {
    SpectrumRig rig;
    const std::vector<float> freqs = {10, 500, 1000, 2000, 8000, 30000, 4000};
    const std::vector<float> levels = {0, -20, -20, -20, 5, 0, kNaN};
    SpectrumOptions o;
    o.slope = 3.0f;
    rig.frame({freqs, levels}, o);
    const std::vector<ImVec2>& p = rig.state->points;
    ASSERT_EQ(p.size(), 4u); // 10 Hz and 30 kHz are off the axis; the NaN level is skipped
    EXPECT_NEAR(SpectrumRig::level(p[0].y), -23.0f, 1e-3f);
    EXPECT_NEAR(SpectrumRig::level(p[1].y), -20.0f, 1e-3f);
    EXPECT_NEAR(SpectrumRig::level(p[2].y), -17.0f, 1e-3f);
    EXPECT_NEAR(p[3].y, 100.0f, 1e-3f); // 5 + 9 dB is above the top: drawn at the top
    // On a logarithmic axis 1 kHz lies at log(1000/20) / log(20000/20) of the width, about 0.566,
    // so x is near 269.9.
    EXPECT_NEAR(p[1].x, 100.0f + 300.0f * std::log(50.0f) / std::log(1000.0f), 1e-3f);
}

// Frame lengths of 0.5 and 1 second are exact in binary, so the falls of 5 and 10 dB can be
// compared without a tolerance.
TEST(UiSpectrum, PeaksFallTenDecibelsPerSecondAndRestartWhenTheBinCountChanges) {
    SpectrumRig rig;
    std::vector<float> freqs = {100, 1000};
    std::vector<float> levels = {0, -10};
    SpectrumOptions o;
    o.peakHold = true;
    rig.frame({freqs, levels}, o, 0.5f);
    EXPECT_EQ(rig.state->peaks, (std::vector<float>{0, -10}));
    levels = {-60, -60}; // silence
    rig.frame({freqs, levels}, o, 0.5f);
    EXPECT_EQ(rig.state->peaks, (std::vector<float>{-5, -15}));
    rig.frame({freqs, levels}, o, 1.0f);
    EXPECT_EQ(rig.state->peaks, (std::vector<float>{-15, -25}));
    // Ten more seconds would take the peaks far below -60, but they stop at the current level. The
    // higher one needs 4.5 seconds to get there from -15.
    for (int i = 0; i < 10; ++i) rig.frame({freqs, levels}, o, 1.0f);
    EXPECT_EQ(rig.state->peaks, (std::vector<float>{-60, -60})); // met the spectrum
    // A new analysis size: every held peak restarts at the bottom of the level axis.
    freqs = {100, 1000, 5000};
    levels = {-70, -70, -20};
    rig.frame({freqs, levels}, o, 0.5f);
    // Peaks restart at -60 and fall 5 dB in this same frame, giving -65, which is still above the
    // -70 input. The third level, -20, is higher than that and becomes the peak at once.
    EXPECT_EQ(rig.state->peaks, (std::vector<float>{-65, -65, -20}));
}

TEST(UiSpectrum, DrawsReferenceFillLineAndPeaks) {
    SpectrumRig rig;
    const std::vector<float> freqs = {100, 1000, 10000};
    const std::vector<float> levels = {-20, -10, -30};
    const std::vector<float> reference = {-40, -40, -40};
    SpectrumOptions o;
    o.reference = reference;
    o.peakHold = true;
    o.colour = 0xFF40A0FF;
    rig.frame({freqs, levels}, o);
    bool grey = false, fillTop = false, fillBase = false, line = false, peak = false;
    // The flags gather over all vertices, so the test asks whether each colour occurs, not in what
    // order the parts are drawn.
    for (const ImDrawVert& v : rig.h.lastList().VtxBuffer) {
        const std::uint32_t c = test::argb(v.col);
        grey = grey || c == 0x668A8870u;
        // The fill's alpha fades with height, so a vertex in the curve's colour with any alpha
        // between 0 and 0x57 counts as well as one at 0x57.
        fillTop = fillTop || (c >> 24) == 0x57 || ((c & 0xFFFFFF) == 0x40A0FF && (c >> 24) > 0 && (c >> 24) < 0x57);
        fillBase = fillBase || c == 0x0040A0FFu;
        line = line || c == 0xFF40A0FFu;
        peak = peak || c == 0x5940A0FFu; // alpha 255 x 0.35 = 89
    }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(fillTop);
    EXPECT_TRUE(fillBase);
    EXPECT_TRUE(line);
    EXPECT_TRUE(peak);
}

// Counterpart of the spectrum rig for the trace widget. Its default step is 1/30 second, so 30
// frames make one second of history.
struct TraceRig {
    UiHarness h;
    TraceState* state = nullptr;
    void frame(std::span<const TraceSource> sources, const TraceOptions& o, float dt = 1.0f / 30.0f) {
        h.frame(
            [&](ImDrawList*) {
                trace("trace", {100, 100, 300, 150}, sources, o);
                state = &context()->state<TraceState>(ImGui::GetID("trace"));
            },
            dt);
    }
};

TEST(UiTrace, WindowAndRateAreRaisedAndChangesRestartTheHistory) {
    TraceRig rig;
    std::vector<TraceSource> sources(2);
    sources[0].value = 0.5f;
    sources[1].value = 7.0f; // clamped to 1
    TraceOptions o;
    o.window = 0.0f;
    o.rate = 0.5f;
    rig.frame(sources, o);
    EXPECT_EQ(rig.state->window, 0.1f);
    EXPECT_EQ(rig.state->rate, 1.0f);
    ASSERT_EQ(rig.state->histories.size(), 2u);
    // A NaN fails every ordered comparison, so a plain less-than check would let it through; the
    // expected result is the same minimum as for values that are too small.
    o.window = kNaN;
    o.rate = kNaN;
    rig.frame(sources, o);
    EXPECT_EQ(rig.state->window, 0.1f);
    EXPECT_EQ(rig.state->rate, 1.0f);

    o.window = 1.0f;
    o.rate = 10.0f;
    for (int i = 0; i < 30; ++i) rig.frame(sources, o);
    // One second at 10 samples per second gives about ten; nine leaves room for rounding in the
    // summed frame times.
    EXPECT_GE(rig.state->histories[0].count, 9u);
    EXPECT_EQ(rig.state->histories[1].sampleAt(0), 1.0f);
    o.rate = 20.0f; // a new rate clears every history
    // With a dt of zero the clock hardly moves, so a cleared history can hold one sample at most,
    // while one that was kept would still show nine or more.
    rig.frame(sources, o, 0.0f);
    EXPECT_EQ(rig.state->rate, 20.0f);
    EXPECT_LE(rig.state->histories[0].count, 1u);
    sources.pop_back(); // so does a new number of sources
    rig.frame(sources, o, 0.0f);
    EXPECT_EQ(rig.state->histories.size(), 1u);
}

TEST(UiTrace, CurveEndsAtTheRightEdgeWithTheLiveValueDot) {
    TraceRig rig;
    std::vector<TraceSource> sources(1);
    sources[0].value = 0.75f;
    sources[0].lineColour = 0xFF40A0FF;
    TraceOptions o;
    o.window = 1.0f;
    o.rate = 10.0f;
    for (int i = 0; i < 5; ++i) rig.frame(sources, o);
    // The inner rectangle is inset by 5: right edge 395, y of 0.75 = 245 - 0.75 x 140 = 140.
    float dotX = 0, dotY = 0;
    int n = 0;
    // The dot's vertices lie evenly around its centre, so their mean is the centre. Matching full
    // alpha leaves out the transparent anti-aliasing fringe.
    for (const ImDrawVert& v : rig.h.lastList().VtxBuffer)
        if (test::argb(v.col) == 0xFF0E1208u) {
            dotX += v.pos.x;
            dotY += v.pos.y;
            ++n;
        }
    // Stops the test before the divisions below when no vertex matched.
    ASSERT_GT(n, 0);
    EXPECT_NEAR(dotX / n, 395.0f, 0.5f);
    EXPECT_NEAR(dotY / n, 140.0f, 0.5f);
}

TEST(UiTrace, LegendRowsAndTheirPlaceUnderATitle) {
    struct Case {
        std::string_view title;
        float firstRowTop;
    };
    for (const Case c : {Case{"", 113.0f}, Case{"LFO", 127.0f}}) {
        // A new rig for each case keeps the first case's history out of the second.
        TraceRig rig;
        std::vector<TraceSource> sources(1);
        sources[0].label = "Env";
        sources[0].value = 0.5f;
        sources[0].lineColour = 0xFF40A0FF;
        TraceOptions o;
        o.legend = true;
        o.title = c.title;
        rig.frame(sources, o);
        // The legend dot: radius 3 centred 7 px into its 14 px row.
        float top = 1e9f;
        // The curve and the legend dot share this colour. The x limit keeps to the left end, where
        // the dot is, because a history of one frame draws near the right edge. The expected tops
        // are 117 without a title and 131 with one.
        for (const ImDrawVert& v : rig.h.lastList().VtxBuffer)
            if (test::argb(v.col) == 0xFF40A0FFu && v.pos.x < 120.0f) top = std::min(top, v.pos.y);
        EXPECT_NEAR(top, c.firstRowTop + 7.0f - 3.0f, 0.6f);
        const TextStyle value = textStyle(6);
        const std::string shown =
            UiHarness::text(UiHarness::glyphs(rig.h.lastList(), rig.h.ui().fonts[value.fontIndex], value.size));
        EXPECT_NE(shown.find("50%"), std::string::npos) << shown;
    }
}

// Three rows of 14 px need 42 px and have 20, so they must shrink to fit. traceLegend takes the
// space it uses off the top of area, which leaves y at 10 + 20 = 30 and no height. The NaN value
// must not disturb this.
TEST(UiTrace, LegendRowsShrinkToTheAreaLeft) {
    UiHarness h;
    std::vector<TraceSource> rows(3);
    rows[2].value = kNaN;
    Rect area{10, 10, 100, 20};
    h.frame([&](ImDrawList* list) { traceLegend(list, area, rows); });
    EXPECT_EQ(area.y, 30.0f);
    EXPECT_EQ(area.height, 0.0f);
}

} // namespace
} // namespace lumo::ui::views_test
