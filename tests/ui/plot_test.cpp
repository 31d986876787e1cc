/*
 * Checks the plot axes, tick generators, plot scope and paint helpers by running them and
 * comparing numbers, labels or recorded geometry with values worked out by hand. The axis and tick
 * tests call pure functions on tables of cases. The plot and paint tests draw inside a UiHarness
 * frame, mark the draw list before the call under test, and afterwards read the vertices or quads
 * added since that mark. Plot calls sit between beginPlot and endPlot within one frame, so results
 * that outlive the frame are copied to locals captured by the lambda. Colours are compared as
 * ARGB, after test::argb has converted the vertex colour.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/comma_locale.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/paint/paint.h"
#include "ui/plot/plot.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui_fixture.h"

namespace lumo::ui::plot_test {
namespace {

using test::UiHarness;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Axes placed on the screen from 100 to 400 (x) or from 300 (bottom) to 100 (top).
PlotAxis placed(std::uint32_t mapping, float lo, float hi, float from = 100.0f, float to = 400.0f) {
    return PlotAxis(mapping, lo, hi, from, to);
}

// Mapping 0 is linear and mapping 1 logarithmic. For 200 on 20..20000 the unit is log(200/20) /
// log(20000/20) = 1/3; for 2.5 on the reversed range 10..0 it is (2.5 - 10) / (0 - 10) = 0.75.
// Values outside the range are not clamped in this direction, so 15 on 0..10 gives 1.5. A range of
// zero width gives 0 instead of dividing by zero.
TEST(UiPlotAxis, MappingsAsATable) {
    struct Case {
        const char* name;
        PlotAxis axis;
        float value;
        float unit;
    };
    const Case cases[] = {
        {"linear start", placed(0, -1, 1), -1.0f, 0.0f},
        {"linear middle", placed(0, -1, 1), 0.0f, 0.5f},
        {"linear beyond", placed(0, 0, 10), 15.0f, 1.5f},
        {"linear reversed", placed(0, 10, 0), 2.5f, 0.75f},
        {"frequency 20 Hz", placed(1, 20, 20000), 20.0f, 0.0f},
        {"frequency 200 Hz", placed(1, 20, 20000), 200.0f, 1.0f / 3.0f},
        {"frequency 2 kHz", placed(1, 20, 20000), 2000.0f, 2.0f / 3.0f},
        {"frequency 20 kHz", placed(1, 20, 20000), 20000.0f, 1.0f},
        {"decibels -60", placed(0, -60, 6), -60.0f, 0.0f},
        {"decibels 0", placed(0, -60, 6), 0.0f, 60.0f / 66.0f},
        {"decibels 6", placed(0, -60, 6), 6.0f, 1.0f},
        {"empty range", placed(0, 5, 5), 7.0f, 0.0f},
        {"empty log range", placed(1, 5, 5), 7.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.axis.toUnit(c.value), c.unit, 1e-5f);
        // The constants 100 and 300 are the default pixel ends of placed(), so a case added here
        // must keep those defaults.
        EXPECT_NEAR(c.axis.toPixel(c.value), 100.0f + 300.0f * c.unit, 1e-3f);
    }
    // Zero and negative frequencies land far below the axis through the floor, finitely.
    const PlotAxis log = placed(1, 20, 20000);
    // The axis spans three decades, so a unit of -3 is nine decades below 20, about 2e-8. The
    // floor put in place of zero must be smaller than that.
    EXPECT_LT(log.toUnit(0.0f), -3.0f);
    EXPECT_TRUE(std::isfinite(log.toUnit(-5.0f)));
    // Exact equality holds because both inputs are replaced by the same floor before the logarithm
    // is taken.
    EXPECT_EQ(log.toUnit(0.0f), log.toUnit(-5.0f));
}

TEST(UiPlotAxis, PixelsBackToValuesAreClampedToTheRange) {
    struct Case {
        PlotAxis axis;
        float pixel;
        float value;
    };
    // Unlike toUnit, the way back is limited to the range: pixel 900 on 100..400 gives 10, not
    // 26.7. On the log axis pixel 200 is a third of the way, 20 x 1000^(1/3) = 200. On the y axis
    // (250 - 300) / (100 - 300) = 0.25. An axis with no pixel extent and a NaN pixel both give the
    // start of the range.
    const Case cases[] = {
        {placed(0, 0, 10), 100.0f, 0.0f},    {placed(0, 0, 10), 250.0f, 5.0f},
        {placed(0, 0, 10), 40.0f, 0.0f},     {placed(0, 0, 10), 900.0f, 10.0f},
        {placed(1, 20, 20000), 200.0f, 200.0f}, {placed(1, 20, 20000), 5000.0f, 20000.0f},
        {placed(0, 0, 1, 300, 100), 250.0f, 0.25f}, // y axis: bottom at 300
        {placed(0, 0, 1, 300, 100), 50.0f, 1.0f},
        {placed(0, 10, 0), 400.0f, 0.0f},    {placed(0, 3, 3), 250.0f, 3.0f},
        {placed(0, 0, 10, 200, 200), 999.0f, 0.0f},
        {placed(0, 0, 10), kNaN, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel);
        // The tolerance grows with the value because results run from 0 to 20000: it is about 0.2
        // at 20000 but still 1e-5 at 0, where a purely relative one would demand an exact match.
        EXPECT_NEAR(c.axis.fromPixel(c.pixel), c.value, c.value * 1e-5f + 1e-5f);
    }
    // The range constructor is linear over lo..hi with pixels 0..1.
    const PlotAxis range(-2.0f, 2.0f);
    EXPECT_EQ(range.mapping, 0u);
    EXPECT_EQ(range.min, -2.0f);
    EXPECT_EQ(range.max, 2.0f);
    EXPECT_EQ(range.pixelFrom, 0.0f);
    EXPECT_EQ(range.pixelTo, 1.0f);
}

TEST(UiPlotTicks, NiceSteps) {
    struct Case {
        float range;
        int count;
        float step;
    };
    // Each step is 1, 2 or 5 times a power of ten close to range / count: 66 / 6 = 11 gives 10,
    // 0.9 / 4 = 0.225 gives 0.2, and 1000 / 3 = 333 gives 200. A zero, negative or non-finite
    // range, or a count of zero, falls back to 1, so a caller never gets a step of zero or NaN
    // from these inputs.
    const Case cases[] = {{10, 5, 2},   {7, 5, 1},      {0.9f, 4, 0.2f}, {66, 6, 10}, {0, 5, 1},
                          {-3, 5, 1},   {10, 0, 1},     {4, 6, 0.5f},    {2, 6, 0.2f}, {kNaN, 5, 1},
                          {kInf, 5, 1}, {1000, 3, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        EXPECT_FLOAT_EQ(niceStep(c.range, c.count), c.step);
    }
}

// Comparing the whole list of labels checks the number and order of the ticks as well as their
// text.
std::vector<std::string> labels(const std::vector<Tick>& ticks) {
    std::vector<std::string> out;
    for (const Tick& t : ticks) out.push_back(t.label);
    return out;
}

TEST(UiPlotTicks, LabelsOfEachGenerator) {
    using L = std::vector<std::string>;
    // The count is a target, not a limit: 4 / 6 = 0.67 s becomes a step of 0.5 s and so nine
    // ticks. Fractions below one second are written in ms, from one second up in s, and zero is
    // "0s".
    EXPECT_EQ(labels(timeTicks(0, 4, 6)), (L{"0s", "500ms", "1s", "1.5s", "2s", "2.5s", "3s", "3.5s", "4s"}));
    EXPECT_EQ(labels(timeTicks(0, 2, 6)),
              (L{"0s", "200ms", "400ms", "600ms", "800ms", "1s", "1.2s", "1.4s", "1.6s", "1.8s", "2s"}));
    EXPECT_EQ(labels(timeTicks(-4, 0, 4)), (L{"-4s", "-3s", "-2s", "-1s", "0s"}));
    // Ticks fall on multiples of the step, so the upper end at 6 gets none. Only the zero tick
    // carries the unit.
    EXPECT_EQ(labels(dbTicks(-60, 6, 12)), (L{"-60", "-48", "-36", "-24", "-12", "0 dB"}));
    EXPECT_EQ(labels(niceTicks(0, 100, 4, "%")), (L{"0%", "20%", "40%", "60%", "80%", "100%"}));
    // Neither 0.05 nor the ends are exact in binary, so this checks that the last tick is not lost
    // to rounding and that no stray digits reach the labels.
    EXPECT_EQ(labels(niceTicks(0.1f, 0.35f, 5, "")), (L{"0.1", "0.15", "0.2", "0.25", "0.3", "0.35"}));
    {
        // The same under a host's decimal-comma locale.
        const orvanta::test::CommaLocale comma;
        ORVANTA_REQUIRE_COMMA_LOCALE(comma);
        // Number formatting that followed the locale would write "0,1" here.
        EXPECT_EQ(labels(niceTicks(0.1f, 0.35f, 5, "")), (L{"0.1", "0.15", "0.2", "0.25", "0.3", "0.35"}));
        // With a step of 0.2 s, index 6 is 1.2 s, a label that has a decimal separator.
        EXPECT_EQ(labels(timeTicks(0, 2, 6))[6], "1.2s");
    }

    const std::vector<Tick> log = logTicks(20, 20000);
    // The count is 8 + 9 + 9 + 2 = 28. Both ends of the range are included, but as neither 20 nor
    // 20000 is a power of ten they are minor ticks without a label.
    ASSERT_EQ(log.size(), 28u); // 20..90, 100..900, 1000..9000, 10000, 20000
    EXPECT_EQ(log.front().value, 20.0f);
    EXPECT_TRUE(log.front().label.empty());
    EXPECT_EQ(log.back().value, 20000.0f);
    EXPECT_TRUE(log.back().label.empty());
    L majors;
    for (const Tick& t : log)
        if (t.major) majors.push_back(t.label);
    EXPECT_EQ(majors, (L{"100", "1k", "10k"}));
    // Major and labelled coincide on this range only because it starts above 10; the next case
    // shows a major tick with no label.
    for (const Tick& t : log) EXPECT_EQ(t.major, !t.label.empty());
    // A decade below 10 is major without a label.
    const std::vector<Tick> low = logTicks(1, 10);
    ASSERT_FALSE(low.empty());
    EXPECT_TRUE(low.front().major);
    EXPECT_TRUE(low.front().label.empty());
    EXPECT_EQ(low.back().label, "10");
}

// An unusable range is reported as an empty list, so callers can loop over the result without
// checking first. That covers equal or reversed ends, a step of zero or below, non-finite ends
// and, for the logarithmic ticks, a lower end of 0. The last case would need about 2e9 / 1e-3 =
// 2e12 ticks.
TEST(UiPlotTicks, EmptyOrUnusableRangesGiveNoTicks) {
    EXPECT_TRUE(niceTicks(5, 5, 4, "").empty());
    EXPECT_TRUE(niceTicks(5, 1, 4, "").empty());
    EXPECT_TRUE(dbTicks(-60, 0, 0).empty());
    EXPECT_TRUE(dbTicks(-60, 0, -6).empty());
    EXPECT_TRUE(dbTicks(kNaN, 0, 6).empty());
    EXPECT_TRUE(dbTicks(-kInf, 0, 6).empty());
    EXPECT_TRUE(timeTicks(0, kInf, 4).empty());
    EXPECT_TRUE(logTicks(0, 100).empty());
    EXPECT_TRUE(logTicks(100, 10).empty());
    EXPECT_TRUE(logTicks(1, kInf).empty());
    // Millions of grid lines are a caller's mistake, not a reason to allocate them.
    EXPECT_TRUE(dbTicks(-1e9f, 1e9f, 1e-3f).empty());
}

TEST(UiPlotTicks, NoteNames) {
    struct Case {
        int note;
        const char* name;
    };
    // The octave is note / 12 rounded down, minus 1, and the name comes from the remainder in
    // 0..11. Rounding down matters below zero: -1 gives octave -1 - 1 = -2 and remainder 11, hence
    // "B-2", where division truncating to zero would give octave -1. At INT32_MIN the quotient is
    // -178956971 and the remainder 4, hence E in octave -178956972; the extremes also show that
    // the arithmetic does not overflow.
    const Case cases[] = {{60, "C4"},  {61, "C#4"}, {69, "A4"},  {0, "C-1"},      {-1, "B-2"},
                          {-12, "C-2"}, {127, "G9"}, {11, "B-1"}, {12, "C0"},       {-13, "B-3"},
                          {INT32_MIN, "E-178956972"}, {INT32_MAX, "G178956969"}};
    for (const Case& c : cases) EXPECT_EQ(noteName(c.note), c.name) << c.note;
}

// A framed plot over (100, 100, 300, 200) with padding 10.
struct PlotFrame {
    Plot plot;
    PlotPointer pointer;
};

TEST(UiPlot, ScopeLaysOutInnerRectangleAndAxes) {
    UiHarness h(ImVec2(1200, 860), 2.0f);
    Plot seen;
    ImVec4 clipInside{};
    ImVec4 clipAfter{};
    h.frame([&](ImDrawList* list) {
        PlotStyle style;
        style.framed = true;
        style.padding = 10.0f;
        Plot plot = beginPlot("p", {100, 100, 300, 200}, PlotAxis(1, 20, 20000), PlotAxis(-60, 6), style);
        // Read between beginPlot and endPlot, while the plot's own clip rectangle is still on top
        // of the stack.
        clipInside = list->_ClipRectStack.back();
        seen.inner = plot.inner;
        seen.x = plot.x;
        seen.y = plot.y;
        endPlot(plot);
        clipAfter = list->_ClipRectStack.back();
    });
    // Padding is logical: 20 px at scale 2.
    EXPECT_EQ(seen.inner.x, 120.0f);
    EXPECT_EQ(seen.inner.y, 120.0f);
    EXPECT_EQ(seen.inner.width, 260.0f);
    EXPECT_EQ(seen.inner.height, 160.0f);
    EXPECT_EQ(seen.x.pixelFrom, 120.0f);
    EXPECT_EQ(seen.x.pixelTo, 380.0f);
    // The y axis starts at the bottom, 100 + 200 - 20 = 280, and ends at the top, so larger values
    // are drawn higher up although screen y grows downwards.
    EXPECT_EQ(seen.y.pixelFrom, 280.0f);
    EXPECT_EQ(seen.y.pixelTo, 120.0f);
    EXPECT_EQ(seen.x.mapping, 1u);
    // The clip covers the whole frame, not the padded inner rectangle. Clip entries hold min x,
    // min y, max x, max y, so w is the bottom edge, 100 + 200 = 300.
    EXPECT_EQ(clipInside.x, 100.0f);
    EXPECT_EQ(clipInside.w, 300.0f);
    // The plot's clip must be popped by endPlot, or whatever is drawn next in the window would be
    // cut to the plot's area.
    EXPECT_NE(clipAfter.x, 100.0f);

    // A padding larger than the frame leaves an empty inner rectangle.
    h.frame([&](ImDrawList*) {
        PlotStyle style;
        style.padding = 500.0f;
        Plot plot = beginPlot("q", {100, 100, 300, 200}, PlotAxis(0, 1), PlotAxis(0, 1), style);
        seen.inner = plot.inner;
        endPlot(plot);
    });
    // Width and height stop at 0 and do not go negative, which would turn the axes around.
    EXPECT_EQ(seen.inner.width, 0.0f);
    EXPECT_EQ(seen.inner.height, 0.0f);
}

TEST(UiPlot, FramedPlotFillsAndOutlinesItsArea) {
    UiHarness h;
    test::DrawMark before;
    h.frame([&](ImDrawList* list) {
        before = UiHarness::mark(list);
        PlotStyle style;
        style.framed = true;
        Plot plot = beginPlot("p", {100, 100, 300, 200}, PlotAxis(0, 1), PlotAxis(0, 1), style);
        endPlot(plot);
    });
    // Only the presence of each colour among the vertices is checked, not its position, so the
    // test does not depend on how the outline is built.
    bool fill = false, border = false;
    for (int i = before.vertex; i < h.lastList().VtxBuffer.Size; ++i) {
        const std::uint32_t c = test::argb(h.lastList().VtxBuffer[i].col);
        fill = fill || c == 0xB30D1108u;
        border = border || c == 0xFF2A3520u;
    }
    EXPECT_TRUE(fill);
    EXPECT_TRUE(border);
}

TEST(UiPlot, PointerReportsGesturesAndAxisValues) {
    UiHarness h;
    PlotPointer p;
    // Each call runs one frame with the same plot id, so a press can be followed from frame to
    // frame, and replaces p with that frame's state. Mouse changes made through the harness are
    // seen by the next call.
    auto frame = [&] {
        h.frame([&](ImDrawList*) {
            Plot plot = beginPlot("p", {100, 100, 200, 100}, PlotAxis(0, 10), PlotAxis(0, 1), PlotStyle{});
            p = plotPointer(plot);
            endPlot(plot);
        });
    };
    h.mouseMove({150, 125});
    frame();
    EXPECT_TRUE(p.hovered);
    EXPECT_FALSE(p.held);
    // x is (150 - 100) / 200 x 10 = 2.5, and y counts from the bottom, (200 - 125) / 100 = 0.75.
    EXPECT_NEAR(p.x, 2.5f, 1e-5f);
    EXPECT_NEAR(p.y, 0.75f, 1e-5f);
    h.mouseDown();
    frame();
    // The click is reported in the frame of the press, not on release. started is true for that
    // frame only, while held lasts until the button is up.
    EXPECT_TRUE(p.clicked);
    EXPECT_TRUE(p.held);
    EXPECT_TRUE(p.started);
    h.mouseMove({500, 400}); // outside: values pinned to the ends, still held
    frame();
    EXPECT_FALSE(p.started);
    EXPECT_TRUE(p.held);
    EXPECT_EQ(p.x, 10.0f);
    EXPECT_EQ(p.y, 0.0f);
    h.mouseUp();
    frame();
    // The end of a gesture is reported even though the pointer is outside the plot at release, so
    // a caller can always finish a drag it began.
    EXPECT_TRUE(p.ended);
    EXPECT_FALSE(p.held);
    // A second click soon after is a double click.
    h.idle(1.0f);
    h.mouseMove({150, 125});
    h.mouseDown();
    frame();
    h.mouseUp();
    frame();
    h.mouseDown();
    frame();
    EXPECT_TRUE(p.doubleClicked);
    // The second press counts as a double click instead of a click, so a caller that handles both
    // does not act twice on it.
    EXPECT_FALSE(p.clicked);
    h.mouseUp();
    frame();
    h.mouseDown(1);
    frame();
    EXPECT_TRUE(p.rightClicked);
    h.mouseUp(1);
    frame();
}

TEST(UiPlot, EndPlotTakesThePointerWhenTheCallerDidNot) {
    UiHarness h;
    h.mouseMove({150, 150});
    bool hoveredItem = false;
    h.frame([&](ImDrawList*) {
        Plot plot = beginPlot("p", {100, 100, 200, 100}, PlotAxis(0, 1), PlotAxis(0, 1), PlotStyle{});
        endPlot(plot);
        // IsItemHovered refers to the last item submitted. This plot never calls plotPointer, so
        // it can be true only if endPlot submitted the item itself.
        hoveredItem = ImGui::IsItemHovered();
    });
    EXPECT_TRUE(hoveredItem);
}

// Quads after a mark with anti-aliased lines off (each straight line is one quad).
template <class F> std::vector<test::Quad> drawnQuads(UiHarness& h, F&& body) {
    {
        // GetStyle acts on the current ImGui context, so the harness's context has to be current
        // while the style changes. The guard ends with this block, before h.frame runs.
        ContextGuard guard(h.ui());
        // Smoothed edges may add fringe vertices, and then a line or fill could no longer be read
        // back as a single quad. The setting stays in the harness's style for later frames too.
        ImGui::GetStyle().AntiAliasedLines = false;
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
        ImGui::GetStyle().AntiAliasedFill = false;
    }
    test::DrawMark before;
    h.frame([&](ImDrawList* list) {
        before = UiHarness::mark(list);
        body(list);
    });
    return UiHarness::quads(h.lastList(), before);
}

TEST(UiPlot, BandsAreClampedToTheInnerRectangle) {
    UiHarness h;
    struct Case {
        float x1, x2;
        float left, right; // expected screen edges; equal for nothing drawn
    };
    // The axis 0..10 covers pixels 100..300, 20 px per unit, so 2..4 becomes 140..180. The ends
    // may come in either order and infinite ends are cut to the plot's edges. A band wholly
    // outside, of zero width or with a NaN end draws nothing at all, not even an empty quad.
    const Case cases[] = {{2, 4, 140, 180}, {4, 2, 140, 180},    {-5, 3, 100, 160},  {8, 50, 260, 300},
                          {-9, -2, 0, 0},   {11, 30, 0, 0},      {3, 3, 0, 0},       {kNaN, 3, 0, 0},
                          {-kInf, kInf, 100, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x1);
        const std::vector<test::Quad> q = drawnQuads(h, [&](ImDrawList*) {
            Plot plot = beginPlot("p", {100, 100, 200, 100}, PlotAxis(0, 10), PlotAxis(0, 1), PlotStyle{});
            plotBand(plot, c.x1, c.x2, 0x40FF0000);
            endPlot(plot);
        });
        if (c.left == c.right) {
            EXPECT_TRUE(q.empty());
            continue;
        }
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].min.x, c.left);
        EXPECT_EQ(q[0].max.x, c.right);
        EXPECT_EQ(q[0].min.y, 100.0f);
        EXPECT_EQ(q[0].max.y, 200.0f);
        EXPECT_EQ(test::argb(q[0].colour), 0x40FF0000u);
    }
}

TEST(UiPlot, GridLinesSitOnPixelCentresAndSkipTicksOutsideTheRange) {
    UiHarness h;
    const std::vector<test::Quad> q = drawnQuads(h, [&](ImDrawList*) {
        Plot plot = beginPlot("p", {100, 100, 200, 100}, PlotAxis(0, 10), PlotAxis(0, 1), PlotStyle{});
        // The ticks at x = 12 and y = -1 lie outside their axes, which leaves three lines.
        // Vertical lines are drawn before horizontal ones, so q[0] and q[1] belong to x and q[2]
        // to y.
        plotGrid(plot, {{2.5f, true, {}}, {5, false, {}}, {12, true, {}}}, {{0.5f, true, {}}, {-1, true, {}}});
        endPlot(plot);
    });
    ASSERT_EQ(q.size(), 3u);
    // x = 2.5 maps to 150; the line is 1 px wide at 150.5 (quads sit half a pixel off).
    EXPECT_NEAR((q[0].min.x + q[0].max.x) / 2.0f, 150.5f, 0.51f);
    // Major and minor lines share one colour and differ in alpha, 0x40 against 0x1C.
    EXPECT_EQ(test::argb(q[0].colour), 0x40C8D8A8u);
    EXPECT_EQ(test::argb(q[1].colour), 0x1CC8D8A8u);
    EXPECT_NEAR((q[2].min.y + q[2].max.y) / 2.0f, 150.5f, 0.51f);
    EXPECT_EQ(q[2].width(), 200.0f);
}

TEST(UiPlot, CursorAndReferenceLinesSpanTheInnerRectangle) {
    UiHarness h;
    const std::vector<test::Quad> q = drawnQuads(h, [&](ImDrawList*) {
        Plot plot = beginPlot("p", {100, 100, 200, 100}, PlotAxis(0, 10), PlotAxis(-1, 1), PlotStyle{});
        plotCursor(plot, 5);
        plotHLine(plot, 0, 0xFF112233, 2);
        plotVLine(plot, kNaN, 0xFF112233, 2); // draws nothing
        endPlot(plot);
    });
    // Quads come in drawing order, the cursor and then the horizontal line; the NaN position adds
    // none.
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(test::argb(q[0].colour), 0xFFC84830u);
    EXPECT_NEAR(q[0].width(), 2.0f, 1e-3f);
    // Along the line a whole pixel of slack is allowed for how its ends are placed, while the
    // thickness has to match closely.
    EXPECT_NEAR(q[0].height(), 100.0f, 1.01f);
    EXPECT_NEAR(q[1].width(), 200.0f, 1.01f);
    EXPECT_NEAR(q[1].height(), 2.0f, 1e-3f);
}

TEST(UiPaint, FillsCoverDownToTheLineWithTheirColours) {
    UiHarness h;
    const std::vector<ImVec2> curve = {{100, 120}, {150, 100}, {200, 140}};
    std::vector<ImDrawVert> verts;
    int indices = 0;
    // Copies the new vertices while the frame is still being built, so the checks after it do not
    // depend on the draw list keeping its contents. Each call replaces the previous result.
    auto draw = [&](auto body) {
        h.frame([&](ImDrawList* list) {
            const test::DrawMark m = UiHarness::mark(list);
            body(list);
            verts.assign(list->VtxBuffer.Data + m.vertex, list->VtxBuffer.Data + list->VtxBuffer.Size);
            indices = list->IdxBuffer.Size - m.index;
        });
    };
    draw([&](ImDrawList* list) { fillToY(list, curve, 200, 0x80102030); });
    // Every curve point gives two vertices, one on the curve and one on the base line: 3 x 2 = 6.
    // Each of the two segments is two triangles, 2 x 6 = 12 indices.
    ASSERT_EQ(verts.size(), 6u);
    EXPECT_EQ(indices, 12);
    for (const ImDrawVert& v : verts) EXPECT_EQ(test::argb(v.col), 0x80102030u);

    // Gradient: a point at the top in the top colour, one at the base in the bottom colour.
    const std::vector<ImVec2> ends = {{100, 100}, {200, 200}};
    draw([&](ImDrawList* list) { gradientFillToY(list, ends, 200, 100, 0xFFFFFFFF, 0x00000000); });
    ASSERT_EQ(verts.size(), 4u);
    // Only the first curve point is at y = 100; the other three vertices lie on the base at 200
    // and so take the bottom colour.
    EXPECT_EQ(test::argb(verts[0].col), 0xFFFFFFFFu);
    EXPECT_EQ(test::argb(verts[1].col), 0x00000000u);
    EXPECT_EQ(test::argb(verts[2].col), 0x00000000u);
    // The same base and top lines: every curve vertex in the bottom colour.
    draw([&](ImDrawList* list) { gradientFillToY(list, ends, 150, 150, 0xFFFFFFFF, 0x11223344); });
    // With no height between top and base the blend would divide by zero, so the bottom colour is
    // used throughout.
    ASSERT_EQ(verts.size(), 4u);
    EXPECT_EQ(test::argb(verts[0].col), 0x11223344u);

    // Fewer than two points, a non-finite base, or a break at a NaN point.
    draw([&](ImDrawList* list) { fillToY(list, std::span(curve).first(1), 200, 0xFFFFFFFF); });
    EXPECT_TRUE(verts.empty());
    draw([&](ImDrawList* list) { fillToY(list, curve, kNaN, 0xFFFFFFFF); });
    EXPECT_TRUE(verts.empty());
    // The NaN point splits the curve and the infinite one ends the second run. Neither may be
    // bridged by a segment, so the vertices are 2 runs x 2 points x 2 = 8.
    const std::vector<ImVec2> broken = {{100, 120}, {120, 110}, {kNaN, 0}, {150, 100}, {200, 140}, {210, kInf}};
    draw([&](ImDrawList* list) { fillToY(list, broken, 200, 0xFFFFFFFF); });
    EXPECT_EQ(verts.size(), 8u); // two runs of two points
    for (const ImDrawVert& v : verts) EXPECT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
}

TEST(UiPaint, DiscsCirclesAndFading) {
    UiHarness h;
    std::vector<ImDrawVert> verts;
    auto draw = [&](auto body) {
        h.frame([&](ImDrawList* list) {
            const test::DrawMark m = UiHarness::mark(list);
            body(list);
            verts.assign(list->VtxBuffer.Data + m.vertex, list->VtxBuffer.Data + list->VtxBuffer.Size);
        });
    };
    struct Case {
        float radius;
        std::size_t vertices; // centre plus the rim
    };
    // The rim gets more points as the radius grows, but not in proportion: 24, 40 and 96 for radii
    // of 10, 50 and 200. A zero, negative or non-finite radius draws nothing.
    for (const Case c : {Case{10, 25}, Case{50, 41}, Case{200, 97}, Case{0, 0}, Case{-3, 0}, Case{kNaN, 0},
                         Case{kInf, 0}}) {
        SCOPED_TRACE(c.radius);
        draw([&](ImDrawList* list) { radialDisc(list, {300, 300}, c.radius, 0xFF3A5226, 0xFF000000); });
        ASSERT_EQ(verts.size(), c.vertices);
        if (verts.empty()) continue;
        EXPECT_EQ(test::argb(verts[0].col), 0xFF3A5226u);
        EXPECT_EQ(test::argb(verts[1].col), 0xFF000000u);
        // The first rim vertex sits at angle zero, straight to the right of the centre.
        EXPECT_NEAR(verts[1].pos.x, 300.0f + c.radius, 1e-3f);
    }
    draw([&](ImDrawList* list) {
        circleFilled(list, {10, 10}, 0, 0xFFFFFFFF);
        circleFilled(list, {10, 10}, kNaN, 0xFFFFFFFF);
        circleOutline(list, {kNaN, 10}, 5, 0xFFFFFFFF, 1);
    });
    EXPECT_TRUE(verts.empty());

    // Fading halves the alpha of what was drawn after the mark, rounding to nearest.
    draw([&](ImDrawList* list) {
        list->AddRectFilled({0, 0}, {10, 10}, toImColour(0xFFFFFFFF));
        // Index of the first vertex to fade. A plain filled rectangle has four vertices, so 0..3
        // keep their alpha and 4..7 are changed.
        const int first = list->VtxBuffer.Size;
        list->AddRectFilled({20, 0}, {30, 10}, toImColour(0x7FFFFFFF));
        fadeVertices(list, first, 0.5f);
        fadeVertices(list, first, kNaN); // ignored
    });
    ASSERT_EQ(verts.size(), 8u);
    EXPECT_EQ(test::argb(verts[0].col) >> 24, 0xFFu);
    EXPECT_EQ(test::argb(verts[4].col) >> 24, 64u); // 127 x 0.5 + 0.5
}

TEST(UiPaint, GlowAddsTwoTranslucentPassesUnderTheLine) {
    UiHarness h;
    {
        ContextGuard guard(h.ui());
        ImGui::GetStyle().AntiAliasedLines = false;
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    }
    const std::vector<ImVec2> line = {{100, 100}, {200, 100}};
    // 0.005 falls below the threshold for a visible glow, 5 is clamped to 1, and NaN counts as no
    // glow; in each case the line itself is still drawn.
    for (const float glow : {0.0f, 0.005f, 1.0f, 5.0f, kNaN}) {
        SCOPED_TRACE(glow);
        test::DrawMark m;
        h.frame([&](ImDrawList* list) {
            m = UiHarness::mark(list);
            glowPolyline(list, line, 0xFF8DC63F, glow, 1.5f);
        });
        const std::vector<test::Quad> q = UiHarness::quads(h.lastList(), m);
        const bool glows = glow > 0.01f && std::isfinite(glow);
        // Passes are drawn from the widest and faintest to the narrowest, with the line last so
        // that it lies on top. That is why q.back() is the line with or without a glow.
        ASSERT_EQ(q.size(), glows ? 3u : 1u);
        // The line's direction is normalised exactly (1/sqrt of 100^2), so a
        // height is off only by the rounding of its two edges near y = 100
        // (half a unit in the last place each, 3.8e-6).
        constexpr float kEdges = 1e-5f;
        if (glows) {
            // Glow clamped to 1: alpha 255 x 0.08 and 255 x 0.18, rounded.
            EXPECT_EQ(test::argb(q[0].colour), 0x148DC63Fu);
            EXPECT_NEAR(q[0].height(), 9.0f, kEdges);
            EXPECT_EQ(test::argb(q[1].colour), 0x2E8DC63Fu);
            EXPECT_NEAR(q[1].height(), 4.2f, kEdges);
        }
        EXPECT_EQ(test::argb(q.back().colour), 0xFF8DC63Fu);
        EXPECT_NEAR(q.back().height(), 1.5f, kEdges);
    }
}

} // namespace
} // namespace lumo::ui::plot_test

namespace lumo::ui::plot_test {
namespace {

// The time labels along the bottom of a plot are never crossed: grid lines,
// reference lines and the play cursor stop above them; without labels they
// run to the bottom.
TEST(UiPlot, VerticalLinesStopAboveTheTimeLabels) {
    constexpr std::uint32_t kRefColour = 0xFF123456;
    for (const bool labelled : {true, false}) {
        SCOPED_TRACE(labelled);
        UiHarness h;
        const Rect area{100, 100, 400, 200};
        h.frame([&](ImDrawList*) {
            Plot plot = beginPlot("p", area, PlotAxis(0.0f, 2.5f), PlotAxis(0.0f, 1.0f), PlotStyle{});
            std::vector<Tick> ticks = timeTicks(0.0f, 2.5f, 6);
            // Clearing only the text keeps the tick positions, so the two passes differ in nothing
            // but the labels.
            if (!labelled)
                for (Tick& t : ticks) t.label.clear();
            // Only plotGrid is given the labels. The two calls after it take no ticks yet must
            // stop above the same text, so they have to follow the grid. The empty y list means
            // that grid-coloured vertices come from vertical lines alone.
            plotGrid(plot, ticks, {});
            plotVLine(plot, 1.5f, kRefColour, 1.0f); // on a label's line
            plotCursor(plot, 2.0f);
            endPlot(plot);
        });
        const TextStyle style = textStyle(0);
        const auto labels = UiHarness::glyphs(h.lastList(), h.ui().fonts[style.fontIndex], style.size);
        // Starts at the bottom of the plot, 300, and moves up to the highest glyph; without labels
        // it stays at 300, so the same checks serve both passes.
        float labelTop = area.y + area.height;
        for (const auto& g : labels) labelTop = std::min(labelTop, g.quad.min.y);
        EXPECT_EQ(labels.empty(), !labelled);
        if (labelled) {
            EXPECT_NE(UiHarness::text(labels).find("1.5s"), std::string::npos);
        }
        for (const std::uint32_t colour : {palette(Col::GridMajor), kRefColour, palette(Col::Playhead)}) {
            // Starting at minus infinity makes a colour that was never drawn fail the assertion
            // below instead of passing the upper limit unnoticed.
            float lowest = -INFINITY;
            for (const ImDrawVert& v : h.lastList().VtxBuffer)
                if (test::argb(v.col) == colour) lowest = std::max(lowest, v.pos.y);
            ASSERT_GT(lowest, area.y) << std::hex << colour;
            // The library draws lines half a pixel down and right.
            EXPECT_LE(lowest, labelTop + 0.5f) << std::hex << colour;
            // They still reach down to the labels, or to the bottom without them.
            EXPECT_GT(lowest, labelTop - 6.0f) << std::hex << colour;
        }
    }
}

} // namespace
} // namespace lumo::ui::plot_test
