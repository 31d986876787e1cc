#pragma once
// The contour editor: shows and edits a breakpoint curve in place. Points are
// dragged, added on empty space, removed by double click; a segment is bent by
// dragging it up or down; a point's menu places a sustain point and a loop. The
// caller owns points and markers and opens and closes its undo gesture from the
// result.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/plot/plot.h"
#include "ui/theme/palette.h"

namespace lumo::ui {

struct ContourPoint {
    float x = 0.0f;
    float y = 0.0f;
    float curve = 0.0f; // shapes the segment to the next point, -1..1
};

struct ContourMarkers {
    std::int32_t sustain = -1;
    std::int32_t loopStart = -1;
    std::int32_t loopEnd = -1;
};

// The default segment shape: t in 0..1 to 0..1, bent by a curvature in -1..1.
float contourCurve(float t, float curvature);

struct ContourOptions {
    float xMin = 0.0f;
    float xMax = 1.0f;
    float yMin = -1.0f;
    float yMax = 1.0f;
    float baseline = 0.0f;
    bool showBaseline = true;
    std::vector<Tick> xTicks;
    std::uint32_t lineColour = palette(Col::Accent);
    std::uint32_t highlightColour = palette(Col::AccentLight);
    std::uint32_t loopLineColour = palette(Col::AccentDark);
    std::uint32_t fillColour = palette(Col::AccentFill);
    std::uint32_t bandColour = palette(Col::AccentTint);
    std::function<float(float, float)> curve = contourCurve; // must be set
    bool editable = true;
    bool addOnClick = false;
    std::int32_t maxPoints = 64;
    std::int32_t minPoints = 2;
    float minGap = 0.005f;
    bool firstFixed = true;
    bool lastFixed = false;
    bool markerMenu = false;
    float playhead = -1.0f;
    std::function<std::string(int, const ContourPoint&)> pointLabel;
};

struct ContourResult {
    bool began = false;
    bool changed = false;
    bool ended = false;
    bool markersChanged = false;
};

struct ContourState {
    std::int32_t curveSegment = -1;
    float startCurve = 0.0f;
    float startMouseY = 0.0f;
    std::int32_t newPoint = -1;
    std::int32_t menuPoint = -1;
};

ContourResult contour(const char* id, const Rect& area, std::vector<ContourPoint>& points, ContourMarkers& markers,
                      const ContourOptions& options);

// Working parts, visible for tests.
struct PointLimits {
    float lo = 0.0f;
    float hi = 0.0f;
};
PointLimits pointLimits(const std::vector<ContourPoint>& points, int index, const ContourOptions& options);
bool canRemovePoint(const std::vector<ContourPoint>& points, int index, const ContourOptions& options);
struct ContourSamples {
    std::vector<ImVec2> points;     // screen pixels
    std::vector<std::int32_t> segment; // segment of each sample
};
ContourSamples contourPolyline(const Plot& plot, const std::vector<ContourPoint>& points,
                               const std::function<float(float, float)>& curve);
// The curve's value at an x (the play position's dot).
float contourValueAt(const std::vector<ContourPoint>& points, float x, const std::function<float(float, float)>& curve);

} // namespace lumo::ui
