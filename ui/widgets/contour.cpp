/*
 * Shows and edits a curve through points whose segments can be bent, with a sustain marker, a loop
 * and a play head. One call of contour handles a whole frame: it drags points first, then treats
 * the pointer as acting on a segment or on empty space, then runs the point menu and any removal,
 * and draws the curve and handles last. The points and markers belong to the caller and are edited
 * in place. Markers and ContourState refer to points by index, so inserting or removing a point
 * must shift the markers too. ContourResult reports the edit through its began, changed and ended
 * flags.
 */
#include "ui/param/param.h"
#include "ui/widgets/contour.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui/paint/dashes.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/menus.h"

namespace lumo::ui {
namespace {

// The first segment also stores its start, so three points give 2 * 24 + 1 = 49 samples.
constexpr int kSteps = 24; // samples per segment after its start

bool valid(std::int32_t index, std::size_t n) { return index >= 0 && static_cast<std::size_t>(index) < n; }

// Needs both markers set and the start strictly before the end; unset markers are -1 and fail the
// first test. Callers index the points with both values once this holds.
bool loopValid(const ContourMarkers& m, std::size_t n) {
    return m.loopStart >= 0 && m.loopStart < m.loopEnd && static_cast<std::size_t>(m.loopEnd) < n;
}

} // namespace

// Eases from 0 at t = 0 to 1 at t = 1 whatever the curvature. Positive values rise early and
// negative ones late: at t = 0.5, curvature 1 gives 0.75 / 0.9375 = 0.8 and curvature -1 gives
// 0.2.
float contourCurve(float t, float curvature) {
    t = std::clamp(t, 0.0f, 1.0f);
    // Near zero the quotient below would become 0 / 0, so the line is taken as straight. The
    // negated comparison sends a NaN curvature the same way.
    if (!(std::fabs(curvature) >= 0.0001f)) return t;
    const float c = std::clamp(curvature, -1.0f, 1.0f);
    const float k = c * 2.7725887f;
    return (1.0f - std::exp(-k * t)) / (1.0f - std::exp(-k));
}

// The range of x a point may take without passing its neighbours. A fixed end gets lo equal to hi,
// which dragPoints uses to recognise a point that cannot move sideways.
PointLimits pointLimits(const std::vector<ContourPoint>& points, int i, const ContourOptions& o) {
    const int n = static_cast<int>(points.size());
    if (i == 0 && o.firstFixed) return {o.xMin, o.xMin};
    if (i == n - 1 && o.lastFixed) return {o.xMax, o.xMax};
    PointLimits l;
    l.lo = i > 0 ? points[static_cast<std::size_t>(i - 1)].x + o.minGap : o.xMin;
    l.hi = i + 1 < n ? points[static_cast<std::size_t>(i + 1)].x - o.minGap : o.xMax;
    // Neighbours closer than two gaps leave no room: at 0.5 and 0.6 with a gap of 0.08, lo is 0.58
    // and hi 0.52, so both become 0.58. std::clamp requires lo not to exceed hi.
    if (l.hi < l.lo) l.hi = l.lo;
    return l;
}

// Shared by the double click and the menu entry, so both follow the same rule about fixed ends and
// the minimum count.
bool canRemovePoint(const std::vector<ContourPoint>& points, int i, const ContourOptions& o) {
    const int n = static_cast<int>(points.size());
    if (!o.editable || n <= o.minPoints || i < 0 || i >= n) return false;
    if (i == 0 && o.firstFixed) return false;
    if (i == n - 1 && o.lastFixed) return false;
    return true;
}

// Samples the segments into one screen polyline; segment[k] names the segment that sample k
// belongs to. Fewer than two points give no samples.
ContourSamples contourPolyline(const Plot& plot, const std::vector<ContourPoint>& points,
                               const std::function<float(float, float)>& curve) {
    ContourSamples out;
    if (points.size() < 2) return out;
    out.points.reserve((points.size() - 1) * kSteps + 1);
    out.segment.reserve(out.points.capacity());
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const ContourPoint& a = points[i];
        const ContourPoint& b = points[i + 1];
        // The start of a later segment is the end of the one before and is already stored, tagged
        // with the earlier segment. Samples 0 to 24 belong to segment 0, and 25 to 48 to segment
        // 1.
        for (int k = i == 0 ? 0 : 1; k <= kSteps; ++k) {
            const float t = static_cast<float>(k) / kSteps;
            const float y = a.y + (b.y - a.y) * curve(t, a.curve);
            const float x = a.x + (b.x - a.x) * t;
            out.points.push_back(plot.toScreen(x, y));
            out.segment.push_back(static_cast<std::int32_t>(i));
        }
    }
    return out;
}

// Evaluates the curve at x, held flat before the first point and after the last, as drawCurve
// draws it. The points must be in order of x; an empty list gives 0.
float contourValueAt(const std::vector<ContourPoint>& points, float x, const std::function<float(float, float)>& curve) {
    if (points.empty()) return 0.0f;
    if (x <= points.front().x) return points.front().y;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const ContourPoint& a = points[i];
        const ContourPoint& b = points[i + 1];
        // The strict test passes over segments ending at x, so where two points share an x the
        // later one's value counts. From (0, 0) to (2, 1) with a straight curve, x = 0.5 gives t =
        // 0.25 and the value 0.25.
        if (b.x > x) {
            const float w = b.x - a.x;
            const float t = w > 0.0f ? (x - a.x) / w : 1.0f;
            return a.y + (b.y - a.y) * curve(t, a.curve);
        }
    }
    return points.back().y;
}

namespace {

// The grid, and the loop band under everything else.
void drawGridAndLoopBand(Plot& plot, const std::vector<ContourPoint>& points, const ContourMarkers& markers,
                         const ContourOptions& o) {
    std::vector<Tick> yTicks;
    // Lines at the inner quarters: a range from 0 to 8 gets them at 2, 4 and 6.
    for (int i = 1; i <= 3; ++i) yTicks.push_back({o.yMin + (o.yMax - o.yMin) * static_cast<float>(i) * 0.25f, false, {}});
    if (o.showBaseline) yTicks.push_back({o.baseline, true, {}});
    plotGrid(plot, o.xTicks, yTicks);

    if (loopValid(markers, points.size()))
        plotBand(plot, points[static_cast<std::size_t>(markers.loopStart)].x,
                 points[static_cast<std::size_t>(markers.loopEnd)].x, o.bandColour);
}

// What dragPoints found. Removal is only noted here and done later by contour, because erasing
// inside the loop would shift the indices still to be visited.
struct PointPass {
    std::vector<Interaction> states; // per point, as drawn later
    std::int32_t hovered = -1;
    std::int32_t remove = -1;        // a point asked to go by a double click
};

// Drags each point within its limits and notes clicks, double clicks and menus.
PointPass dragPoints(const Plot& plot, std::vector<ContourPoint>& points, const ContourOptions& o, ContourState& st,
                     ContourResult& result) {
    PointPass pass;
    pass.states.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int index = static_cast<int>(i);
        // Taken from the current positions, so a neighbour already moved in this pass counts.
        const PointLimits lim = pointLimits(points, index, o);
        HitTarget target;
        target.shape = 0;
        target.point = plot.toScreen(points[i].x, points[i].y);
        target.grab = 8.0f;
        target.dragAxis = lim.lo == lim.hi ? 2u : 0u;
        // The points share the name "point", so the index keeps their ids apart.
        ImGui::PushID(index);
        const Interaction in = interact("point", target);
        ImGui::PopID();
        pass.states[i] = in;
        if (in.pressed) result.began = true;
        if (in.held && (in.dx != 0.0f || in.dy != 0.0f)) {
            // The movement is added to the point's pixel position and turned back into plot
            // values, then clamped, so a drag cannot break the order of the points.
            const float x = std::clamp(plot.x.fromPixel(target.point.x + in.dx), lim.lo, lim.hi);
            const float y = std::clamp(plot.y.fromPixel(target.point.y + in.dy), o.yMin, o.yMax);
            // A point pushed against its limit stays where it is and reports no change.
            if (x != points[i].x || y != points[i].y) {
                points[i].x = x;
                points[i].y = y;
                result.changed = true;
            }
        }
        if (in.released) result.ended = true;
        if (in.doubleClicked && canRemovePoint(points, index, o)) pass.remove = index;
        if (in.rightClicked && (o.markerMenu || o.editable)) {
            // Kept in the state because the menu stays open over later frames.
            st.menuPoint = index;
            openContextMenu("pointMenu");
        }
        if (in.hovered || in.held) pass.hovered = index;
    }
    return pass;
}

// The segment whose curve lies within 6 px of the pointer, or -1.
std::int32_t segmentUnderPointer(const PlotPointer& pointer, const ContourSamples& samples) {
    // A press counts even when hovered is not set in that frame.
    if (!(pointer.hovered || pointer.started) || samples.points.empty()) return -1;
    const SegmentHit hit = nearestSegment(pointerPosition(), samples.points);
    if (hit.index >= 0 && hit.distance <= 6.0f * scale()) return samples.segment[static_cast<std::size_t>(hit.index) + 1];
    return -1;
}

// A point where the pointer went down on empty space, kept within its limits;
// the markers after it move along. Returns its index.
std::int32_t insertPoint(const PlotPointer& pointer, std::vector<ContourPoint>& points, ContourMarkers& markers,
                         const ContourOptions& o) {
    const std::int32_t n = static_cast<std::int32_t>(points.size());
    const float x = std::clamp(pointer.x, o.xMin, o.xMax);
    // Counts the points not beyond x: with points at 0, 0.5 and 1, a press at 0.6 gives 2. A press
    // exactly on a point's x goes after it.
    std::int32_t at = 0;
    for (const ContourPoint& p : points)
        if (!(p.x > x)) ++at;
    // Fixed ends must stay first and last, so the new point is moved inside them.
    if (at == 0 && o.firstFixed) at = std::min(n, 1);
    if (at == n && o.lastFixed && n > 0) at = n - 1;
    // The new point starts a straight segment; the part before it keeps the bend stored in the
    // point on its left.
    points.insert(points.begin() + at, ContourPoint{x, std::clamp(pointer.y, o.yMin, o.yMax), 0.0f});
    // Asked for after the insertion, so that the limits come from the new point's own neighbours.
    const PointLimits lim = pointLimits(points, at, o);
    points[static_cast<std::size_t>(at)].x = std::clamp(x, lim.lo, std::max(lim.lo, lim.hi));
    // With an insertion at 2, a loop end at 3 becomes 4. An unset marker is -1 and never reaches
    // at, which is at least 0.
    for (std::int32_t* m : {&markers.sustain, &markers.loopStart, &markers.loopEnd})
        if (*m >= at) ++*m;
    return at;
}

// A press away from the points: bends a segment (a double click straightens it)
// or adds a point.
void startGesture(const PlotPointer& pointer, std::int32_t hoveredSegment, std::vector<ContourPoint>& points,
                  ContourMarkers& markers, const ContourOptions& o, ContourState& st, ContourResult& result) {
    const std::int32_t n = static_cast<std::int32_t>(points.size());
    if (hoveredSegment >= 0) {
        result.began = true;
        if (pointer.doubleClicked) {
            // Straightening is complete in one frame, so it begins, changes and ends here and
            // leaves nothing in the state.
            points[static_cast<std::size_t>(hoveredSegment)].curve = 0.0f;
            result.changed = true;
            result.ended = true;
        } else {
            st.curveSegment = hoveredSegment;
            // The bend and pointer height at the press are kept, so continueGesture works from a
            // fixed start and does not add up small steps.
            st.startCurve = points[static_cast<std::size_t>(hoveredSegment)].curve;
            st.startMouseY = pointerPosition().y;
        }
    } else if (o.editable && n < o.maxPoints && (o.addOnClick || pointer.doubleClicked)) {
        const std::int32_t at = insertPoint(pointer, points, markers, o);
        result.began = true;
        result.changed = true;
        // A point added by a click stays in the state and follows the pointer until release, which
        // reports the end. One added by a double click is finished at once.
        if (o.addOnClick) st.newPoint = at;
        else result.ended = true;
    }
}

// While the pointer is held: the bent segment follows its height, a point just
// added follows it.
void continueGesture(const PlotPointer& pointer, std::vector<ContourPoint>& points, const ContourOptions& o,
                     const ContourState& st, ContourResult& result) {
    const std::size_t count = points.size();
    if (valid(st.curveSegment, count) && static_cast<std::size_t>(st.curveSegment) + 1 < count) {
        ContourPoint& a = points[static_cast<std::size_t>(st.curveSegment)];
        const ContourPoint& b = points[static_cast<std::size_t>(st.curveSegment) + 1];
        // On a falling segment a larger curvature pulls the line down early, so the sign flips and
        // moving the pointer up still lifts the line.
        const float d = b.y >= a.y ? 1.0f : -1.0f;
        // A travel of 120 scaled px changes the bend by 1: on a rising straight segment, 60 px up
        // at scale 1 gives 0.5.
        const float c = std::clamp(st.startCurve + (st.startMouseY - pointerPosition().y) / (120.0f * scale()) * d,
                                   -1.0f, 1.0f);
        if (c != a.curve) {
            a.curve = c;
            result.changed = true;
        }
    }
    if (valid(st.newPoint, count)) {
        const PointLimits lim = pointLimits(points, st.newPoint, o);
        ContourPoint& p = points[static_cast<std::size_t>(st.newPoint)];
        p.x = std::clamp(pointer.x, lim.lo, lim.hi);
        p.y = std::clamp(pointer.y, o.yMin, o.yMax);
        result.changed = true;
    }
}

// The right-click menu of a point: sustain and loop markers, and removal
// (returned through `removeIndex`).
void pointMenu(const std::vector<ContourPoint>& points, ContourMarkers& markers, const ContourOptions& o,
               ContourState& st, ContourResult& result, std::int32_t& removeIndex) {
    // Called in each frame while menuPoint names an existing point. The items are rebuilt every
    // time, and their ids 1 to 6 are the cases of the switch below.
    const std::int32_t at = st.menuPoint;
    std::vector<MenuItem> items;
    if (o.markerMenu) {
        items.emplace_back("Sustain here", "", 1, markers.sustain == at, true);
        items.emplace_back("Loop starts here", "", 2, markers.loopStart == at, true);
        items.emplace_back("Loop ends here", "", 3, markers.loopEnd == at, true);
        MenuItem separator;
        separator.kind = 1;
        items.push_back(separator);
        items.emplace_back("Clear sustain", "", 4, false, markers.sustain >= 0);
        items.emplace_back("Clear loop", "", 5, false, markers.loopStart >= 0 || markers.loopEnd >= 0);
    }
    if (o.editable) {
        if (!items.empty()) {
            MenuItem separator;
            separator.kind = 1;
            items.push_back(separator);
        }
        items.emplace_back("Remove point", "", 6, false, canRemovePoint(points, at, o));
    }
    const MenuChoice choice = contextMenu("pointMenu", items);
    if (!choice.chosen) return;
    const std::int32_t last = static_cast<std::int32_t>(points.size()) - 1;
    switch (choice.id) {
    case 1: markers.sustain = at; break;
    case 2:
        markers.loopStart = at;
        // Keeps the loop running forward: starting it at point 2 while it ends at 1 moves the end
        // to the last point. An unset end is filled in the same way.
        if (!(markers.loopEnd > at)) markers.loopEnd = last;
        break;
    case 3:
        markers.loopEnd = at;
        // The mirror case: a start that is unset or not before the new end goes to the first
        // point.
        if (markers.loopStart < 0 || !(markers.loopStart < at)) markers.loopStart = 0;
        break;
    case 4: markers.sustain = -1; break;
    case 5: markers.loopStart = markers.loopEnd = -1; break;
    case 6: removeIndex = at; break;
    default: break;
    }
    // Removal is left out because removePoint reports the marker change itself.
    if (choice.id != 6) result.markersChanged = true;
    st.menuPoint = -1;
}

// Removes a point; a loop that ended or started on it goes, later markers move back.
void removePoint(std::vector<ContourPoint>& points, ContourMarkers& markers, std::int32_t index, ContourResult& result) {
    points.erase(points.begin() + index);
    // Markers on the removed point are cleared before the shift below, which then moves only those
    // behind it. Removing point 1 turns a loop from 0 to 3 into one from 0 to 2.
    if (markers.loopStart == index || markers.loopEnd == index) markers.loopStart = markers.loopEnd = -1;
    if (markers.sustain == index) markers.sustain = -1;
    for (std::int32_t* m : {&markers.sustain, &markers.loopStart, &markers.loopEnd})
        if (*m > index) --*m;
    // The removal is a complete edit in one frame, so it sets the whole set of flags.
    result.began = result.changed = result.ended = result.markersChanged = true;
}

// The samples of one segment with the point before it, for its highlight.
std::vector<ImVec2> segmentSamples(const ContourSamples& samples, std::int32_t segment, std::size_t pointCount) {
    std::vector<ImVec2> out;
    if (segment < 0 || static_cast<std::size_t>(segment) + 1 >= pointCount) return out;
    for (std::size_t k = 0; k < samples.points.size(); ++k) {
        if (samples.segment[k] != segment) continue;
        // The joint at the start is tagged with the segment before, so it is fetched here. Segment
        // 0 owns its start and needs no extra sample.
        if (out.empty() && k > 0) out.push_back(samples.points[k - 1]);
        out.push_back(samples.points[k]);
    }
    return out;
}

// The curve held flat out to both edges, filled down to the baseline, with its glow and highlight.
void drawCurve(Plot& plot, const std::vector<ContourPoint>& points, std::vector<ImVec2>& curve,
               const std::vector<ImVec2>& highlight, const ContourOptions& o, bool bending) {
    if (!points.empty()) {
        const float firstY = plot.y.toPixel(points.front().y);
        const float lastY = plot.y.toPixel(points.back().y);
        // A single point has no samples, so it is added by hand and the two edge points make a
        // level line through it.
        if (points.size() == 1) curve.push_back(plot.toScreen(points.front().x, points.front().y));
        curve.insert(curve.begin(), ImVec2(plot.inner.x, firstY));
        curve.push_back(ImVec2(plot.inner.x + plot.inner.width, lastY));
    }
    const float baseY = plot.y.toPixel(o.showBaseline ? o.baseline : o.yMin);
    fillToY(plot.drawList, curve, baseY, o.fillColour);
    glowPolyline(plot.drawList, curve, o.lineColour, bending ? 0.6f : 0.2f, 1.6f);
    if (!highlight.empty()) polyline(plot.drawList, highlight, o.highlightColour, 2.2f);
}

// Dashed loop lines with their label, and the play head with its dot on the curve.
void drawLoopAndPlayhead(Plot& plot, const std::vector<ContourPoint>& points, const ContourMarkers& markers,
                         const ContourOptions& o) {
    ImDrawList* list = plot.drawList;
    const float s = scale();
    const float innerTop = plot.inner.y, innerBottom = plot.inner.y + plot.inner.height;
    if (loopValid(markers, points.size())) {
        const float xs = plot.x.toPixel(points[static_cast<std::size_t>(markers.loopStart)].x);
        const float xe = plot.x.toPixel(points[static_cast<std::size_t>(markers.loopEnd)].x);
        dashedSegment(list, ImVec2(xs, innerTop), ImVec2(xs, innerBottom), o.loopLineColour, 1.0f, 4.0f, 3.0f);
        dashedSegment(list, ImVec2(xe, innerTop), ImVec2(xe, innerBottom), o.loopLineColour, 1.0f, 4.0f, 3.0f);
        drawLabel(list, {xs + 4.0f * s, innerTop + 2.0f * s, 60.0f * s, 12.0f * s}, "LOOP", 0, o.lineColour, 0);
    }

    // A negative play head means there is none to draw.
    if (o.playhead >= 0.0f) {
        plotCursor(plot, o.playhead);
        // Uses the same curve function as the samples, so the dot follows the drawn line.
        const ImVec2 dot = plot.toScreen(o.playhead, contourValueAt(points, o.playhead, o.curve));
        // The larger disc goes first and leaves a ring of 1 px around the smaller one.
        circleFilled(list, dot, 5.0f * s, palette(Col::HandleRing));
        circleFilled(list, dot, 4.0f * s, palette(Col::Playhead));
    }
}

// The handles, ringed and labelled at the sustain point. Once the points were
// added or removed this frame their interactions no longer match: drawn idle.
void drawPoints(Plot& plot, const std::vector<ContourPoint>& points, const ContourMarkers& markers,
                const std::vector<Interaction>& states, bool lengthChanged, const ContourOptions& o) {
    ImDrawList* list = plot.drawList;
    const float s = scale();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ImVec2 at = plot.toScreen(points[i].x, points[i].y);
        if (markers.sustain == static_cast<std::int32_t>(i)) {
            circleOutline(list, at, 8.5f * s, o.lineColour, 1.5f);
            drawLabel(list, {at.x - 20.0f * s, at.y - 26.0f * s, 40.0f * s, 12.0f * s}, "SUS", 0, o.lineColour, 1);
        }
        // Built anew because the points may have moved since dragPoints made its targets.
        HitTarget target;
        target.shape = 0;
        target.point = at;
        target.grab = 8.0f;
        const Interaction in = lengthChanged || i >= states.size() ? Interaction{} : states[i];
        drawHandle(list, target, in, in.held ? o.lineColour : palette(Col::HandleIdle), o.lineColour);
    }
}

// The hovered point's value in a box above it (below it where there is no room).
void drawPointLabel(Plot& plot, const ContourPoint& p, std::int32_t index, const ContourOptions& o) {
    const float s = scale();
    std::string text;
    if (o.pointLabel) {
        text = o.pointLabel(index, p);
    } else {
        text = formatFixed(p.x, 2) + ", " + formatFixed(p.y, 2);
    }
    const ImVec2 size = measureText(text, 1);
    const ImVec2 at = plot.toScreen(p.x, p.y);
    const float bw = size.x + 16.0f * s, bh = size.y + 8.0f * s;
    const float left = plot.inner.x, right = plot.inner.x + plot.inner.width;
    // A box wider than the plot would put the upper bound below the lower; the max prevents that
    // and the box starts at the left edge.
    const float bx = std::clamp(at.x - size.x / 2.0f - 8.0f * s, left, std::max(left, right - bw));
    // With 8 px of vertical padding in the box, its lower edge ends 6 px above the point at scale
    // 1.
    float by = at.y - size.y - 14.0f * s;
    if (by < plot.inner.y) by = at.y + 10.0f * s;
    const Rect box{bx, by, bw, bh};
    rectFilled(plot.drawList, box, palette(Col::PopupBg), 4.0f);
    rectOutline(plot.drawList, box, palette(Col::Border), 4.0f, 1.0f);
    drawLabel(plot.drawList, box, text, 1, palette(Col::Text), 1);
}

} // namespace

ContourResult contour(const char* id, const Rect& area, std::vector<ContourPoint>& points, ContourMarkers& markers,
                      const ContourOptions& o) {
    ContourResult result;
    // Keeps the inner ids, such as the state and the menu, separate between several contours.
    ImGui::PushID(id);
    ContourState& st = context()->state<ContourState>(ImGui::GetID("state"));

    PlotStyle style;
    style.framed = true;
    style.padding = 5.5f;
    Plot plot = beginPlot("contour", area, PlotAxis(o.xMin, o.xMax), PlotAxis(o.yMin, o.yMax), style);
    drawGridAndLoopBand(plot, points, markers, o);

    // Points first, so that a point wins over the curve and the space under it.
    const std::size_t countAtStart = points.size();
    PointPass pass = dragPoints(plot, points, o, st, result);
    // Sampled after the drag, so the hit test on segments sees the points where they are now.
    ContourSamples samples = contourPolyline(plot, points, o.curve);

    const PlotPointer pointer = plotPointer(plot);
    const std::int32_t hoveredSegment = pass.hovered < 0 ? segmentUnderPointer(pointer, samples) : -1;
    // While a segment is being bent the cursor stays, even when the pointer has left the curve.
    if (hoveredSegment >= 0 || valid(st.curveSegment, points.size())) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    if (pointer.started) startGesture(pointer, hoveredSegment, points, markers, o, st, result);
    if (pointer.held) continueGesture(pointer, points, o, st, result);
    // Ends only gestures held in the state; those finished within one frame have already reported
    // their end. Clearing the indices here also stops the stronger glow in this frame.
    if (pointer.ended && (st.curveSegment >= 0 || st.newPoint >= 0)) {
        result.ended = true;
        st.curveSegment = -1;
        st.newPoint = -1;
    }
    if (valid(st.menuPoint, points.size())) pointMenu(points, markers, o, st, result, pass.remove);

    bool removed = false;
    // Runs after the menu, since either a double click or the menu may have set the index.
    if (valid(pass.remove, points.size())) {
        removePoint(points, markers, pass.remove, result);
        // The index could now name a different point, so no label is shown in this frame.
        pass.hovered = -1;
        removed = true;
        samples = contourPolyline(plot, points, o.curve);
    } else if (points.size() != countAtStart) {
        samples = contourPolyline(plot, points, o.curve);
    }

    // The segment to highlight: its 25 samples, taken before the curve is extended.
    const std::int32_t bent = valid(st.curveSegment, points.size()) ? st.curveSegment : hoveredSegment;
    // Bending takes priority over hovering, so the highlight stays on the held segment when the
    // pointer passes over another.
    const std::vector<ImVec2> highlight = segmentSamples(samples, bent, points.size());
    drawCurve(plot, points, samples.points, highlight, o, valid(st.curveSegment, points.size()));
    drawLoopAndPlayhead(plot, points, markers, o);
    drawPoints(plot, points, markers, pass.states, removed || points.size() != countAtStart, o);
    // Drawn last so that the label lies over the curve and the handles.
    if (valid(pass.hovered, points.size()))
        drawPointLabel(plot, points[static_cast<std::size_t>(pass.hovered)], pass.hovered, o);

    ImGui::PopID();
    endPlot(plot);
    return result;
}

} // namespace lumo::ui
