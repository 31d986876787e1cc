/*
 * Drives the contour editor with simulated mouse input, one drawn frame at a time, and checks both
 * the arithmetic beneath it and what a gesture leaves in the points and markers. The first two
 * tests call the curve, limit, removal and sampling functions directly. The others go through a
 * rig that owns points, markers and options, hands them to the widget in a frame and gathers the
 * flags it returns. They draw one frame before any input, then turn curve coordinates into pixels
 * to aim the pointer. Where the result is a picture or a menu, the draw list is read back.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include <imgui_internal.h>

#include "ui/text/text.h"
#include "ui/widgets/contour.h"
#include "ui_fixture.h"

namespace lumo::ui::contour_test {
namespace {

using test::UiHarness;
using Points = std::vector<ContourPoint>;

// A contour over (100, 100, 400, 200): the inner rectangle is inset 5.5 px, so
// x 0..1 maps to 105.5..494.5 and y -1..1 to 294.5..105.5.
struct ContourRig {
    UiHarness h;
    Points points;
    ContourMarkers markers;
    ContourOptions options;
    ContourResult last;
    ContourResult any; // or of every frame since the last reset

    // Turns curve coordinates into pixels, with y growing upwards: at(0.5, 0) gives x 105.5 +
    // 194.5 = 300 and y 294.5 - 94.5 = 200, the middle of the rectangle. The tests aim the pointer
    // with it, so it has to agree with the widget's own inset.
    static ImVec2 at(float x, float y) { return {105.5f + 389.0f * x, 294.5f - 189.0f * (y + 1.0f) / 2.0f}; }
    // Runs the widget once with the input queued so far. last holds this frame's result alone,
    // while any gathers the flags, because a gesture spreads its begin, change and end over
    // several frames.
    void frame() {
        h.frame([&](ImDrawList*) { last = contour("env", {100, 100, 400, 200}, points, markers, options); });
        any.began |= last.began;
        any.changed |= last.changed;
        any.ended |= last.ended;
        any.markersChanged |= last.markersChanged;
    }
    void reset() { any = {}; }
    void moveTo(ImVec2 p) {
        h.mouseMove(p);
        frame();
    }
    void press() {
        h.mouseDown();
        frame();
    }
    void release() {
        h.mouseUp();
        frame();
    }
    // No idle time is added between the clicks, so that ImGui takes the second press as a double
    // click. The first press and release still reach the widget as a plain click.
    void doubleClick(ImVec2 p) {
        moveTo(p);
        press();
        release();
        press();
        release();
    }
    // Stops halfway, so the drag arrives as two movements with the button down and not as a single
    // jump.
    void drag(ImVec2 from, ImVec2 to) {
        moveTo(from);
        press();
        moveTo(ImVec2((from.x + to.x) / 2, (from.y + to.y) / 2));
        moveTo(to);
        release();
    }
};

// A tent that rises from -1 to 1 at x 0.5 and falls back to -1, with both segments straight. Point
// 1 is the free one in the middle; segment 0 rises and segment 1 falls.
Points threePoints() { return {{0.0f, -1.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}}; }

TEST(UiContourMath, CurveShapeLimitsAndRemovability) {
    EXPECT_NEAR(contourCurve(0.5f, 1.0f), 0.8f, 1e-6);
    EXPECT_NEAR(contourCurve(0.5f, -1.0f), 0.2f, 1e-6);
    // Values out of range are held: t of -1 and 2 give the ends 0 and 1, and a bend of 5 gives the
    // same 0.8 as a bend of 1. A bend as small as 0.00005 must match a straight line, and a full
    // bend leaves both ends in place.
    const struct {
        float t, c, want;
    } shapes[] = {{0.3f, 0.0f, 0.3f}, {0.3f, 0.00005f, 0.3f}, {-1.0f, 0.5f, 0.0f}, {2.0f, 0.5f, 1.0f},
                  {0.5f, 5.0f, 0.8f}, {1.0f, -1.0f, 1.0f},     {0.0f, 1.0f, 0.0f}};
    for (const auto& c : shapes) EXPECT_NEAR(contourCurve(c.t, c.c), c.want, 1e-6) << c.t << " " << c.c;

    // Points packed closely to bring out the smallest gap, 0.005. Point 1 may go from 0 + 0.005 to
    // 0.306 - 0.005 = 0.301. For point 2 both sides meet, as 0.3 + 0.005 and 0.31 - 0.005 are both
    // 0.305. An end point that is not fixed is bounded by its one neighbour and the end of the
    // range.
    const Points pts = {{0.0f, 0, 0}, {0.3f, 0, 0}, {0.306f, 0, 0}, {0.31f, 0, 0}, {1.0f, 0, 0}};
    ContourOptions o;
    const struct {
        int index;
        bool firstFixed, lastFixed;
        float lo, hi;
    } limits[] = {
        {0, true, false, 0.0f, 0.0f},   {0, false, false, 0.0f, 0.295f}, {1, true, false, 0.005f, 0.301f},
        {2, true, false, 0.305f, 0.305f}, // neighbours closer than two gaps: held at its left limit
        {4, true, true, 1.0f, 1.0f},    {4, true, false, 0.315f, 1.0f},
    };
    for (const auto& l : limits) {
        o.firstFixed = l.firstFixed;
        o.lastFixed = l.lastFixed;
        const PointLimits got = pointLimits(pts, l.index, o);
        EXPECT_NEAR(got.lo, l.lo, 1e-6) << l.index;
        EXPECT_NEAR(got.hi, l.hi, 1e-6) << l.index;
    }

    // Removal needs an editable contour, an index inside the list, a point that is not a fixed
    // end, and more points than minPoints: of three points the middle one may go at a minimum of 2
    // but not at 3.
    const struct {
        int count, index, minPoints;
        bool editable, firstFixed, lastFixed, can;
    } removals[] = {
        {3, 1, 2, true, true, false, true},  {3, 0, 2, true, true, false, false}, {3, 0, 2, true, false, false, true},
        {3, 2, 2, true, true, true, false},  {3, 2, 2, true, true, false, true},  {2, 1, 2, true, true, false, false},
        {3, 1, 2, false, true, false, false}, {3, 5, 2, true, true, false, false}, {3, 1, 3, true, false, false, false},
    };
    for (const auto& r : removals) {
        ContourOptions ro;
        ro.minPoints = r.minPoints;
        ro.editable = r.editable;
        ro.firstFixed = r.firstFixed;
        ro.lastFixed = r.lastFixed;
        const Points p(static_cast<std::size_t>(r.count), ContourPoint{});
        EXPECT_EQ(canRemovePoint(p, r.index, ro), r.can) << r.count << " " << r.index;
    }

    // Outside the points the nearest end value holds: 0 before x 0.2 and 0.5 after x 0.8. Inside,
    // x 0.4 is halfway along the fully bent first segment and reads 0.8, while x 0.7 is halfway
    // down the straight one from 1 to 0.5 and reads 0.75.
    const Points env = {{0.2f, 0.0f, 1.0f}, {0.6f, 1.0f, 0.0f}, {0.8f, 0.5f, 0.0f}};
    const struct {
        float x, want;
    } values[] = {{0.0f, 0.0f}, {0.2f, 0.0f}, {0.4f, 0.8f}, {0.6f, 1.0f}, {0.7f, 0.75f}, {0.9f, 0.5f}};
    for (const auto& v : values) EXPECT_NEAR(contourValueAt(env, v.x, contourCurve), v.want, 1e-5) << v.x;
    EXPECT_EQ(contourValueAt({}, 0.5f, contourCurve), 0.0f);
}

// The joint of two segments is sampled once and counted with the first, hence 25 + 24 = 49 samples
// and not 50. Sample 12 is 12 of 24 steps along segment 0, so t is 0.5 and x is 0.25, or 25 px.
TEST(UiContourMath, SampledCurveHasTwentyFiveSamplesPerSegment) {
    Plot plot;
    plot.x = PlotAxis(0u, 0.0f, 1.0f, 0.0f, 100.0f);
    // Pixels run downwards: value 0 lies at 100 and value 1 at 0, so 0.8 lands at 20.
    plot.y = PlotAxis(0u, 0.0f, 1.0f, 100.0f, 0.0f);
    const Points pts = {{0.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    const ContourSamples s = contourPolyline(plot, pts, contourCurve);
    ASSERT_EQ(s.points.size(), 49u);
    EXPECT_EQ(std::count(s.segment.begin(), s.segment.end(), 0), 25);
    EXPECT_EQ(std::count(s.segment.begin(), s.segment.end(), 1), 24);
    EXPECT_NEAR(s.points[12].x, 25.0f, 1e-4);
    EXPECT_NEAR(s.points[12].y, 20.0f, 1e-3); // value 0.8 at the middle of the bent segment
    EXPECT_NEAR(s.points[48].x, 100.0f, 1e-4);
    // A single point makes no segment, so there is nothing to sample.
    EXPECT_TRUE(contourPolyline(plot, {pts[0]}, contourCurve).points.empty());
}

TEST(UiContour, AddingPointsByDoubleClickOrPress) {
    // A marker holds a point index, or -1 for none, so an insertion must raise the markers at or
    // after the new index: a point added at 1 turns {1, 0, 2} into {2, 0, 3}, while one added at 2
    // leaves the sustain at 1. With the last point fixed at x 1, a click at 0.999 is stored one
    // gap before it, at 0.995.
    const struct {
        Points start;
        bool addOnClick, firstFixed, lastFixed;
        float x, y;
        int index;
        float storedX;
        ContourMarkers before, after;
    } cases[] = {
        {{}, false, true, false, 0.5f, 0.0f, 0, 0.0f, {}, {}}, // no points: at 0, pinned to xMin
        {threePoints(), false, true, false, 0.25f, 0.5f, 1, 0.25f, {1, 0, 2}, {2, 0, 3}},
        {threePoints(), false, true, false, 0.75f, 0.5f, 2, 0.75f, {1, 0, 2}, {1, 0, 3}},
        {threePoints(), false, true, true, 0.999f, 0.0f, 2, 0.995f, {-1, -1, -1}, {-1, -1, -1}},
        {threePoints(), true, true, false, 0.25f, 0.5f, 1, 0.25f, {-1, -1, -1}, {-1, -1, -1}},
    };
    for (const auto& c : cases) {
        ContourRig r;
        r.points = c.start;
        r.markers = c.before;
        r.options.addOnClick = c.addOnClick;
        r.options.firstFixed = c.firstFixed;
        r.options.lastFixed = c.lastFixed;
        r.frame();
        // Drops the flags of the opening frame, so that any describes the gesture alone.
        r.reset();
        // A spot off the curve of three points.
        const ImVec2 p = ContourRig::at(c.x, c.y);
        if (c.addOnClick) {
            r.moveTo(p);
            r.press();
            // Adding on a press opens an edit that lasts until the release, so ended must not be
            // set yet.
            EXPECT_TRUE(r.last.began && r.last.changed && !r.last.ended);
            r.release();
            EXPECT_TRUE(r.last.ended);
        } else {
            r.doubleClick(p);
            EXPECT_TRUE(r.any.began && r.any.changed && r.any.ended);
        }
        ASSERT_EQ(r.points.size(), c.start.size() + 1) << c.x;
        EXPECT_NEAR(r.points[static_cast<std::size_t>(c.index)].x, c.storedX, 2e-3) << c.x;
        EXPECT_NEAR(r.points[static_cast<std::size_t>(c.index)].y, c.y, 0.02f) << c.x;
        EXPECT_EQ(r.markers.sustain, c.after.sustain) << c.x;
        EXPECT_EQ(r.markers.loopStart, c.after.loopStart) << c.x;
        EXPECT_EQ(r.markers.loopEnd, c.after.loopEnd) << c.x;
    }
}

// The press that adds a point also grabs it, and later moves drag it within the same limits as an
// existing one: with the next point at 0.5, a pointer at 0.9 leaves it at 0.5 - 0.005 = 0.495.
TEST(UiContour, NewPointFollowsThePointerWhileHeld) {
    ContourRig r;
    r.points = threePoints();
    r.options.addOnClick = true;
    r.frame();
    r.moveTo(ContourRig::at(0.25f, 0.5f));
    r.press();
    r.moveTo(ContourRig::at(0.3f, -0.5f));
    EXPECT_TRUE(r.last.changed);
    EXPECT_NEAR(r.points[1].x, 0.3f, 2e-3);
    EXPECT_NEAR(r.points[1].y, -0.5f, 0.02f);
    r.moveTo(ContourRig::at(0.9f, -0.5f)); // held before the next point
    EXPECT_NEAR(r.points[1].x, 0.495f, 1e-4);
    r.release();
    EXPECT_TRUE(r.last.ended);
}

TEST(UiContour, MovingPointsStaysBetweenNeighbours) {
    const struct {
        int index;
        float toX, toY;
        float x, y;
    } cases[] = {
        {1, 0.7f, 0.0f, 0.7f, 0.0f},       // free move
        {1, 1.2f, 0.5f, 0.995f, 0.5f},     // stops minGap before the next point
        {1, -0.2f, -2.0f, 0.005f, -1.0f},  // and after the previous; y within range
        {0, 0.3f, 0.5f, 0.0f, 0.5f},       // fixed first point: vertical only
    };
    // The options stay at their defaults, and the last case relies on these to pin the first point
    // in x.
    for (const auto& c : cases) {
        ContourRig r;
        r.points = threePoints();
        r.frame();
        const ContourPoint p = r.points[static_cast<std::size_t>(c.index)];
        r.drag(ContourRig::at(p.x, p.y), ContourRig::at(c.toX, c.toY));
        EXPECT_TRUE(r.any.began && r.any.changed && r.any.ended);
        // One pixel is about 0.0026 in x (1 / 389) and 0.0106 in y (2 / 189), so the two
        // tolerances allow just over a pixel of rounding.
        EXPECT_NEAR(r.points[static_cast<std::size_t>(c.index)].x, c.x, 3e-3) << c.index << " " << c.toX;
        EXPECT_NEAR(r.points[static_cast<std::size_t>(c.index)].y, c.y, 0.011f) << c.index << " " << c.toX;
    }
}

TEST(UiContour, RemovingPointsByDoubleClickShiftsMarkers) {
    // In the last case the removed point carries the sustain, which goes back to -1 and does not
    // pass to a neighbour.
    const struct {
        int index, minPoints;
        bool removed;
        ContourMarkers before, after;
    } cases[] = {
        {1, 2, true, {2, 0, 2}, {1, 0, 1}},   // markers after the point move down
        {0, 2, false, {0, 0, 2}, {0, 0, 2}},  // fixed first point
        {1, 3, false, {1, 0, 2}, {1, 0, 2}},  // at the minimum count
        {2, 2, true, {1, 0, 2}, {1, -1, -1}}, // removing the loop end clears the loop
        {1, 2, true, {1, -1, -1}, {-1, -1, -1}},
    };
    for (const auto& c : cases) {
        ContourRig r;
        r.points = {{0.0f, -1.0f, 0.0f}, {0.3f, 1.0f, 0.0f}, {0.6f, -0.5f, 0.0f}, {1.0f, 0.0f, 0.0f}};
        r.markers = c.before;
        r.options.minPoints = c.minPoints + 1; // four points: one more than each case's count
        r.frame();
        const ContourPoint p = r.points[static_cast<std::size_t>(c.index)];
        r.doubleClick(ContourRig::at(p.x, p.y));
        EXPECT_EQ(r.points.size(), c.removed ? 3u : 4u) << c.index;
        // This may compare with removed because the markers are chosen so that each removal that
        // succeeds alters at least one of them.
        EXPECT_EQ(r.any.markersChanged, c.removed) << c.index;
        EXPECT_EQ(r.markers.sustain, c.after.sustain) << c.index;
        EXPECT_EQ(r.markers.loopStart, c.after.loopStart) << c.index;
        EXPECT_EQ(r.markers.loopEnd, c.after.loopEnd) << c.index;
    }
}

TEST(UiContour, BendingSegmentsAndFlattening) {
    // A drag of 120 px makes a full bend: 60 px give 0.5, while 240 px would give 2 and stop at 1.
    // The sign depends on the segment. A positive bend lifts the rising one but pulls the falling
    // one down, so there 60 px upwards give -0.5.
    const struct {
        float grabT;      // along which segment: 0..1 is segment 0, 1..2 segment 1
        float moveUp;     // px
        int segment;
        float curve;
    } cases[] = {
        {0.5f, 60, 0, 0.5f}, {0.5f, 240, 0, 1.0f}, {0.5f, -60, 0, -0.5f},
        {1.5f, 60, 1, -0.5f}, {1.5f, -240, 1, 1.0f},
    };
    for (const auto& c : cases) {
        ContourRig r;
        r.points = threePoints();
        r.frame();
        const float x = c.grabT * 0.5f;
        // Height of the straight tent at the grabbed spot: grabT 0.5 and 1.5 both give 0, halfway
        // up and halfway down.
        const float y = c.grabT < 1 ? -1.0f + 2.0f * c.grabT : 1.0f - 2.0f * (c.grabT - 1.0f);
        const ImVec2 p = ContourRig::at(x, y);
        r.moveTo(p);
        r.press();
        EXPECT_TRUE(r.last.began);
        r.moveTo(ImVec2(p.x, p.y - c.moveUp));
        EXPECT_TRUE(r.last.changed);
        r.release();
        EXPECT_TRUE(r.last.ended);
        EXPECT_NEAR(r.points[static_cast<std::size_t>(c.segment)].curve, c.curve, 1e-5) << c.grabT << " " << c.moveUp;
        EXPECT_EQ(r.points[static_cast<std::size_t>(1 - c.segment)].curve, 0.0f);
    }
    // A double click on a bent segment flattens it in one frame.
    ContourRig r;
    r.points = threePoints();
    r.points[0].curve = 0.0f;
    r.frame();
    const ImVec2 p = ContourRig::at(0.25f, 0.0f);
    r.moveTo(p);
    r.press();
    r.moveTo(ImVec2(p.x, p.y - 60));
    r.release();
    ASSERT_NEAR(r.points[0].curve, 0.5f, 1e-5);
    // The line has left the first spot by now, so this press is aimed at the bent curve: the
    // shape's value at the middle, within 0..1, is stretched to the segment's -1..1.
    const ImVec2 q = ContourRig::at(0.25f, contourCurve(0.5f, 0.5f) * 2.0f - 1.0f);
    r.moveTo(q);
    r.press();
    r.release();
    r.press();
    // Unlike a drag, this edit opens and closes within the frame of the second press, while the
    // button is still down.
    EXPECT_TRUE(r.last.began && r.last.changed && r.last.ended);
    EXPECT_EQ(r.points[0].curve, 0.0f);
    r.release();
}

TEST(UiContour, NearestSegmentDecidesWhatIsBent) {
    // Off the curve by more than 6 px: a press bends nothing (and adds nothing on a single press).
    const struct {
        ImVec2 offset;
        float x;
        int segment; // -1 none
    } cases[] = {
        {{0, 5}, 0.2f, 0}, {{0, -5}, 0.2f, 0}, {{0, 12}, 0.2f, -1}, {{0, 4}, 0.8f, 1}, {{5, 0}, 0.8f, 1},
    };
    for (const auto& c : cases) {
        ContourRig r;
        r.points = threePoints();
        r.frame();
        const float y = c.x < 0.5f ? -1.0f + 4.0f * c.x : 1.0f - 4.0f * (c.x - 0.5f);
        const ImVec2 on = ContourRig::at(c.x, y);
        const ImVec2 p(on.x + c.offset.x, on.y + c.offset.y);
        r.moveTo(p);
        r.press();
        r.moveTo(ImVec2(p.x, p.y - 60));
        r.release();
        // Checks both ways: the expected segment must have bent and the other one not, and for -1
        // both must stay straight.
        for (int s = 0; s < 2; ++s)
            EXPECT_EQ(r.points[static_cast<std::size_t>(s)].curve != 0.0f, s == c.segment) << c.x << " " << c.offset.y;
        EXPECT_EQ(r.points.size(), 3u);
    }
}

TEST(UiContour, PointMenuPlacesSustainAndLoop) {
    // The loop's start must stay before its end. Starting it at point 2 while it ends at 1 moves
    // the end on to 3, and ending it at point 1 while it starts at 2 moves the start back to 0.
    const struct {
        int point;
        const char* entry;
        ContourMarkers before, after;
    } cases[] = {
        {1, "Sustain here", {-1, -1, -1}, {1, -1, -1}},
        {2, "Loop starts here", {-1, 0, 1}, {-1, 2, 3}},
        {1, "Loop ends here", {-1, 2, 3}, {-1, 0, 1}},
        {2, "Clear sustain", {1, 0, 3}, {-1, 0, 3}},
        {2, "Clear loop", {1, 0, 3}, {1, -1, -1}},
    };
    for (const auto& c : cases) {
        ContourRig r;
        r.points = {{0.0f, -1.0f, 0.0f}, {0.3f, 1.0f, 0.0f}, {0.6f, -0.5f, 0.0f}, {1.0f, 0.0f, 0.0f}};
        r.markers = c.before;
        r.options.markerMenu = true;
        r.frame();
        const ContourPoint p = r.points[static_cast<std::size_t>(c.point)];
        r.moveTo(ContourRig::at(p.x, p.y));
        // Button 1 is the right one in ImGui. The additional frame after the release lets the menu
        // appear in a draw list before it is searched.
        r.h.mouseDown(1);
        r.frame();
        r.h.mouseUp(1);
        r.frame();
        r.frame();
        r.reset();
        // Find the entry's text in the menu's draw list and click on it.
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ASSERT_FALSE(g.OpenPopupStack.empty()) << c.entry;
        ImGuiWindow* menu = g.OpenPopupStack.back().Window;
        ASSERT_NE(menu, nullptr);
        const TextStyle style = textStyle(2);
        const auto glyphs = UiHarness::glyphs(*menu->DrawList, r.h.ui().fonts[style.fontIndex], style.size);
        const std::string text = UiHarness::text(glyphs);
        std::string wanted = c.entry; // glyph runs hold no spaces
        wanted.erase(std::remove(wanted.begin(), wanted.end(), ' '), wanted.end());
        const auto found = text.find(wanted);
        ASSERT_NE(found, std::string::npos) << text;
        // The text has one character per glyph in the same order, so an index into it also serves
        // for the glyphs. The click lands 2 px inside the left edge of the entry's first glyph.
        const test::Quad q = glyphs[found].quad;
        r.moveTo(ImVec2(q.min.x + 2, (q.min.y + q.max.y) / 2));
        r.press();
        r.release();
        EXPECT_TRUE(r.any.markersChanged) << c.entry;
        EXPECT_EQ(r.markers.sustain, c.after.sustain) << c.entry;
        EXPECT_EQ(r.markers.loopStart, c.after.loopStart) << c.entry;
        EXPECT_EQ(r.markers.loopEnd, c.after.loopEnd) << c.entry;
    }
}

TEST(UiContour, OnePointDrawsAFlatLineAcrossAndThePlayheadDot) {
    constexpr std::uint32_t kLine = 0xFF3060C0u; // worn by the line (and the point's handle) alone
    ContourRig r;
    r.points = {{0.5f, 0.5f, 0.0f}};
    r.options.lineColour = kLine;
    r.options.playhead = 0.9f;
    r.frame();
    // The line runs at the point's value from the left edge to the right one;
    // away from the point's handle, it never leaves that height.
    const ImVec2 point = ContourRig::at(0.5f, 0.5f);
    // If nothing is drawn in the line's colour, left and right keep these far-out values and fail
    // their checks. farthest would stay at 0 and pass, so it depends on the other two.
    float left = 1e9f, right = -1e9f, farthest = 0.0f;
    for (const auto& v : r.h.lastList().VtxBuffer) {
        if (test::argb(v.col) != kLine) continue;
        left = std::min(left, v.pos.x);
        right = std::max(right, v.pos.x);
        // The point is at x 300; the 12 px to either side of it are skipped, since the handle
        // there reaches above and below the line.
        if (std::fabs(v.pos.x - point.x) > 12.0f) farthest = std::max(farthest, std::fabs(v.pos.y - point.y));
    }
    EXPECT_NEAR(left, ContourRig::at(0.0f, 0.5f).x, 2.0f);
    EXPECT_NEAR(right, ContourRig::at(1.0f, 0.5f).x, 2.0f);
    EXPECT_LT(farthest, 2.0f);
    // The cursor dot sits at the point's value; the dot's red disc is drawn.
    const ImVec2 dot = ContourRig::at(0.9f, 0.5f);
    // The dot is expected around x 455.6, y 152.75. A red vertex counts if it is within 4.5 px of
    // that both ways, so red drawn elsewhere does not pass.
    bool red = false;
    for (const auto& v : r.h.lastList().VtxBuffer)
        if (test::argb(v.col) == 0xFFC84830u && std::fabs(v.pos.y - dot.y) < 4.5f && std::fabs(v.pos.x - dot.x) < 4.5f)
            red = true;
    EXPECT_TRUE(red);
}

} // namespace
} // namespace lumo::ui::contour_test
