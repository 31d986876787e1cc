/*
 * Paints seven small icons into an ImGui draw list. Three of them sample a curve function through
 * plotIconCurve; the other four place lines, dots and rectangles at fractions of the square's
 * side. Every painter starts from squareOf, so the shapes grow with the box, while line widths and
 * dot radii follow the UI scale instead. pageIcons gathers the painters in one table.
 */
#include "editor/icons/page_icons.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/core/context.h"

namespace lumo::editor {
namespace {

struct Square {
    float x = 0.0f;
    float y = 0.0f;
    float side = 0.0f;
};

// The largest square centred in the box; a box of no size collapses onto its corner.
Square squareOf(const lumo::ui::Rect& box) {
    // A 40 by 24 box gives m = 24 and a square starting 8 from the left.
    const float m = std::min(box.width, box.height);
    return {box.x + (box.width - m) / 2.0f, box.y + (box.height - m) / 2.0f, std::max(m, 0.0f)};
}

float stroke() { return 1.6f * lumo::ui::scale(); }

// 24 steps are 25 points along the curve.
void plotInSquare(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour, float (*curve)(float)) {
    const Square q = squareOf(box);
    plotIconCurve(list, lumo::ui::Rect{q.x, q.y, q.side, q.side}, colour, curve, 24);
}

} // namespace

void plotIconCurve(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour, float (*curve)(float),
                   std::int32_t steps) {
    // Fewer than one step would divide by zero in t.
    if (list == nullptr || curve == nullptr || steps < 1) return;
    std::vector<ImVec2> points;
    points.reserve(static_cast<std::size_t>(steps) + 1);
    for (std::int32_t i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        // Screen y grows downwards, so the value is flipped: 0.75 in a box 20 high lands 5 below
        // its top.
        points.emplace_back(box.x + t * box.width, box.y + (1.0f - curve(t)) * box.height);
    }
    list->AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_None, stroke());
}

// One full cycle between 0.1 and 0.9, which leaves a tenth of the height free above and below.
float sineIconCurve(float t) { return 0.5f + 0.4f * std::sin(6.2831855f * t); }

// Flat at 0.75 up to t = 0.45, then falling to 0 at t = 1. The fraction is 0 at the knee, so the
// parts join, and the exponent above 1 starts the fall with no slope, so no corner shows.
float filterIconCurve(float t) {
    if (t < 0.45f) return 0.75f;
    return 0.75f - 0.75f * std::pow((t - 0.45f) / 0.55f, 1.6f);
}

// A smoothstep from 0.15 to 0.85. It passes 0.5 at t = 0.5, where drawMotionIcon puts its dot.
float motionIconCurve(float t) { return 0.15f + 0.7f * t * t * (3.0f - 2.0f * t); }

void drawOscillatorsIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour) {
    plotInSquare(list, box, colour, sineIconCurve);
}

void drawFilterIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour) {
    plotInSquare(list, box, colour, filterIconCurve);
}

void drawModulationIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour) {
    const Square q = squareOf(box);
    const float s = q.side;
    // An envelope outline: up to 90% of the height, down to 55%, level until 70% of the width,
    // then back to the bottom.
    const ImVec2 points[5] = {{q.x, q.y + s},
                              {q.x + 0.2f * s, q.y + 0.1f * s},
                              {q.x + 0.4f * s, q.y + 0.45f * s},
                              {q.x + 0.7f * s, q.y + 0.45f * s},
                              {q.x + s, q.y + s}};
    list->AddPolyline(points, 5, colour, ImDrawFlags_None, stroke());
}

void drawMatrixIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour) {
    const Square q = squareOf(box);
    const float p = 0.1f * q.side;
    // The dots spread over this width in two steps: a side of 20 gives centres at 2, 10 and 18.
    const float inner = std::max(q.side - 2.0f * p, 0.0f);
    const float radius = 1.6f * 1.1f * lumo::ui::scale();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            list->AddCircleFilled(ImVec2(q.x + p + static_cast<float>(c) * inner / 2.0f,
                                         q.y + p + static_cast<float>(r) * inner / 2.0f),
                                  radius, colour);
}

void drawEffectsIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour) {
    const Square q = squareOf(box);
    const float s = q.side;
    float height = 0.85f * s;
    for (int i = 0; i < 5; ++i) {
        const float x = q.x + (0.1f + 0.2f * static_cast<float>(i)) * s;
        list->AddLine(ImVec2(x, q.y + s), ImVec2(x, q.y + s - height), colour, stroke());
        // Bars shrink by a constant ratio, from 0.85 of the side to about 0.58, 0.39, 0.27 and
        // 0.18, like fading echoes.
        height *= 0.68f;
    }
}

void drawPerformIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour) {
    const Square q = squareOf(box);
    const float s = q.side;
    const float p = 0.12f * s;
    const float kh = std::max(s - 2.0f * p, 0.0f);
    list->AddRect(ImVec2(q.x, q.y + p), ImVec2(q.x + s, q.y + p + kh), colour, 0.0f, ImDrawFlags_None, stroke());
    for (int j = 1; j <= 2; ++j) {
        const float x = q.x + static_cast<float>(j) * s / 3.0f;
        // The divider rises from the bottom just to 55% of the height, where the filled key above
        // it begins.
        list->AddLine(ImVec2(x, q.y + p + kh), ImVec2(x, q.y + p + 0.55f * kh), colour, stroke());
        list->AddRectFilled(ImVec2(x - 0.08f * s, q.y + p), ImVec2(x + 0.08f * s, q.y + p + 0.55f * kh), colour);
    }
}

void drawMotionIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour) {
    plotInSquare(list, box, colour, motionIconCurve);
    // The same square the curve was plotted in, so the dot sits on the line.
    const Square q = squareOf(box);
    list->AddCircleFilled(ImVec2(q.x + q.side / 2.0f, q.y + q.side / 2.0f), 1.6f * 1.6f * lumo::ui::scale(),
                          colour);
}

const std::array<PageIcon, kPageIconCount>& pageIcons() {
    // Built on the first call. The position in this list is the page index, so a reordering of
    // pages must be repeated here.
    static const std::array<PageIcon, kPageIconCount> icons = {
        PageIcon(drawOscillatorsIcon), PageIcon(drawFilterIcon),  PageIcon(drawModulationIcon),
        PageIcon(drawMatrixIcon),      PageIcon(drawEffectsIcon), PageIcon(drawPerformIcon),
        PageIcon(drawMotionIcon)};
    return icons;
}

} // namespace lumo::editor
