#include "ui/paint/dashes.h"

#include <algorithm>
#include <cmath>

#include "ui/core/colour.h"
#include "ui/core/context.h"

namespace lumo::ui {

namespace {

constexpr double kDone = 0.001; // px left that count as nothing

bool finite(ImVec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Liang-Barsky: the parameter range [t0, t1] of a + (b - a) t inside the box;
// false when the segment misses it. `edge0` and `edge1` tell which box edge
// (0 left, 1 right, 2 top, 3 bottom) cut each end, -1 when none did.
bool clipSegment(double ax, double ay, double bx, double by, const ImVec4& box, double& t0, double& t1, int& edge0,
                 int& edge1) {
    t0 = 0.0;
    t1 = 1.0;
    edge0 = edge1 = -1;
    const double dx = bx - ax, dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax - box.x, box.z - ax, ay - box.y, box.w - ay};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.0) {
            if (r > t0) {
                t0 = r;
                edge0 = i;
            }
        } else if (r < t1) {
            t1 = r;
            edge1 = i;
        }
    }
    return t0 <= t1;
}

// The point at t on a + d t, exactly on the box edge that cut it there: with
// coordinates far beyond the screen, a + d t alone keeps no usable digits.
ImVec2 clippedPoint(double ax, double ay, double dx, double dy, double t, int edge, const ImVec4& box) {
    double x = ax + dx * t, y = ay + dy * t;
    if (edge == 0) x = box.x;
    else if (edge == 1) x = box.z;
    else if (edge == 2) y = box.y;
    else if (edge == 3) y = box.w;
    return ImVec2(static_cast<float>(std::clamp(x, static_cast<double>(box.x), static_cast<double>(box.z))),
                  static_cast<float>(std::clamp(y, static_cast<double>(box.y), static_cast<double>(box.w))));
}

// Where the dash pattern stands: drawing or not, and how much of the current
// dash or gap is left.
struct Pattern {
    double dash;
    double gap;
    bool on = true;
    double left;

    void skip(double length) {
        // Jump whole periods at once; what remains is less than one period.
        const double period = dash + gap;
        if (length > period) length = std::fmod(length, period);
        while (length > kDone) {
            const double piece = std::min(length, left);
            length -= piece;
            left -= piece;
            if (left < kDone) flip();
        }
    }
    void flip() {
        on = !on;
        left = on ? dash : gap;
    }
};

double sanitize(float v, float s) {
    const double scaled = static_cast<double>(v) * s;
    return std::isnan(scaled) ? 0.5 : std::max(scaled, 0.5);
}

} // namespace

void dashedPolyline(ImDrawList* list, std::span<const ImVec2> points, std::uint32_t colour, float thickness,
                    float dash, float gap) {
    if (points.size() < 2) return;
    const float s = scale();
    const double dashPx = sanitize(dash, s);
    Pattern pattern{dashPx, sanitize(gap, s), true, dashPx};
    const float width = thickness * s;
    const ImU32 col = toImColour(colour);
    // The clip rectangle grown by the line width, so ends just outside still show.
    ImVec4 box = list->_ClipRectStack.empty() ? list->_CmdHeader.ClipRect : list->_ClipRectStack.back();
    const float grow = std::isfinite(width) ? std::max(width, 1.0f) : 1.0f;
    box = ImVec4(box.x - grow, box.y - grow, box.z + grow, box.w + grow);

    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const ImVec2 a = points[k], b = points[k + 1];
        if (!finite(a) || !finite(b)) continue;
        const double ax = a.x, ay = a.y;
        const double dx = static_cast<double>(b.x) - ax, dy = static_cast<double>(b.y) - ay;
        const double length = std::hypot(dx, dy);
        if (!(length > 0.0) || !std::isfinite(length)) continue;
        double t0 = 0.0, t1 = 1.0;
        int edge0 = -1, edge1 = -1;
        if (!clipSegment(ax, ay, b.x, b.y, box, t0, t1, edge0, edge1)) {
            pattern.skip(length);
            continue;
        }
        pattern.skip(t0 * length);
        // Walk the visible part from its own start: positions along a segment
        // of astronomical length would lose every digit of a dash.
        const ImVec2 c0 = clippedPoint(ax, ay, dx, dy, t0, edge0, box);
        const ImVec2 c1 = clippedPoint(ax, ay, dx, dy, t1, edge1, box);
        const double vx = static_cast<double>(c1.x) - c0.x, vy = static_cast<double>(c1.y) - c0.y;
        const double visible = std::hypot(vx, vy);
        double pos = 0.0;
        while (visible - pos > kDone) {
            const double piece = std::min(visible - pos, pattern.left);
            if (pattern.on) {
                const double u0 = pos / visible, u1 = (pos + piece) / visible;
                list->AddLine(ImVec2(static_cast<float>(c0.x + vx * u0), static_cast<float>(c0.y + vy * u0)),
                              ImVec2(static_cast<float>(c0.x + vx * u1), static_cast<float>(c0.y + vy * u1)), col,
                              width);
            }
            pos += piece;
            pattern.left -= piece;
            if (pattern.left < kDone) pattern.flip();
        }
        pattern.skip((1.0 - t1) * length);
    }
}

void dashedSegment(ImDrawList* list, ImVec2 a, ImVec2 b, std::uint32_t colour, float thickness, float dash,
                   float gap) {
    const ImVec2 points[2] = {a, b};
    dashedPolyline(list, points, colour, thickness, dash, gap);
}

}  // namespace lumo::ui
