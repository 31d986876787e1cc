/*
 * Turns logical line widths and 0xAARRGGBB colours into ImGui draw commands. Lines and fills pass
 * through forEachRun, which cuts the input into runs of finite points, so that one bad point
 * leaves a hole and spoils nothing else. Plain shapes go to the draw list's own calls; the fills
 * and the shaded disc write vertices and indices themselves, because they need a colour per
 * vertex. fadeVertices is different: it changes vertices already in the list, so it has to run
 * after the drawing it should fade.
 */
#include "ui/paint/paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <imgui_internal.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"

namespace lumo::ui {

namespace {

bool finitePoint(ImVec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Calls f(run) for every maximal run of finite points.
template <class F> void forEachRun(std::span<const ImVec2> points, F&& f) {
    // With points good, good, NaN, good, f gets the runs 0..1 and 3..3. A run can be a single
    // point, so the callers check the length themselves.
    std::size_t i = 0;
    while (i < points.size()) {
        while (i < points.size() && !finitePoint(points[i])) ++i;
        std::size_t j = i;
        while (j < points.size() && finitePoint(points[j])) ++j;
        // After trailing bad points j equals i, and no empty run is reported.
        if (j > i) f(points.subspan(i, j - i));
        i = j;
    }
}

// Shared body of the two fills: colourAt gives the curve vertex colour.
template <class C>
void fillRuns(ImDrawList* list, std::span<const ImVec2> points, float y, std::uint32_t baseColour, C&& colourAt) {
    if (!std::isfinite(y)) return;
    const ImU32 base = toImColour(baseColour);
    forEachRun(points, [&](std::span<const ImVec2> run) {
        if (run.size() < 2) return;
        const int n = static_cast<int>(run.size());
        const int segments = n - 1;
        // Reserves two triangles per segment and two vertices per point. The writes below must
        // fill exactly this amount.
        list->PrimReserve(segments * 6, n * 2);
        const ImVec2 uv = list->_Data->TexUvWhitePixel;
        // Read only after PrimReserve, which may restart the index base when 16-bit indices would
        // run out.
        const auto first = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
        for (const ImVec2& p : run) {
            list->PrimWriteVtx(p, uv, toImColour(colourAt(p)));
            list->PrimWriteVtx(ImVec2(p.x, y), uv, base);
        }
        // Vertices alternate between curve and base, so point k owns first + 2k and first + 2k +
        // 1. Segment 1 gives the triangles (2, 3, 4) and (3, 5, 4), counted from first.
        for (int k = 0; k < segments; ++k) {
            const auto a = static_cast<ImDrawIdx>(first + 2 * k);
            list->PrimWriteIdx(a);
            list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
            list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 2));
            list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
            list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 3));
            list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 2));
        }
    });
}

} // namespace

void polyline(ImDrawList* list, std::span<const ImVec2> points, std::uint32_t colour, float thickness) {
    const float w = thickness * scale();
    // The negated comparison also turns away a NaN width.
    if (!(w > 0.0f) || !std::isfinite(w)) return;
    forEachRun(points, [&](std::span<const ImVec2> run) {
        if (run.size() >= 2)
            list->AddPolyline(run.data(), static_cast<int>(run.size()), toImColour(colour), ImDrawFlags_None, w);
    });
}

void glowPolyline(ImDrawList* list, std::span<const ImVec2> points, std::uint32_t colour, float glow,
                  float thickness) {
    const float g = std::isfinite(glow) ? std::clamp(glow, 0.0f, 1.0f) : 0.0f;
    // The widest and faintest pass goes first, so the line itself ends up on top. A glow of 0.5
    // gives the passes 4 % and 9 % of the colour's alpha.
    if (g > 0.01f) {
        polyline(list, points, scaleAlpha(colour, g * 0.08f), thickness * 6.0f);
        polyline(list, points, scaleAlpha(colour, g * 0.18f), thickness * 2.8f);
    }
    polyline(list, points, colour, thickness);
}

void fillToY(ImDrawList* list, std::span<const ImVec2> points, float y, std::uint32_t colour) {
    fillRuns(list, points, y, colour, [&](ImVec2) { return colour; });
}

void gradientFillToY(ImDrawList* list, std::span<const ImVec2> points, float baseY, float topY,
                     std::uint32_t topColour, std::uint32_t bottomColour) {
    fillRuns(list, points, baseY, bottomColour, [&](ImVec2 p) {
        // Equal heights would divide by zero, so they take the bottom colour. With topY 100 and
        // baseY 300, a vertex at 150 gets t = 0.25.
        const float t = baseY == topY ? 1.0f : (p.y - topY) / (baseY - topY);
        return mixColour(topColour, bottomColour, t);
    });
}

void circleFilled(ImDrawList* list, ImVec2 centre, float radius, std::uint32_t colour) {
    if (!(radius > 0.0f) || !std::isfinite(radius) || !finitePoint(centre)) return;
    list->AddCircleFilled(centre, radius, toImColour(colour));
}

void circleOutline(ImDrawList* list, ImVec2 centre, float radius, std::uint32_t colour, float thickness) {
    if (!(radius > 0.0f) || !std::isfinite(radius) || !finitePoint(centre)) return;
    list->AddCircle(centre, radius, toImColour(colour), 0, thickness * scale());
}

void rectFilled(ImDrawList* list, const Rect& r, std::uint32_t colour, float cornerRadius) {
    list->AddRectFilled(r.min(), r.max(), toImColour(colour), cornerRadius * scale());
}

void rectOutline(ImDrawList* list, const Rect& r, std::uint32_t colour, float cornerRadius, float thickness) {
    const float s = scale();
    list->AddRect(r.min(), r.max(), toImColour(colour), cornerRadius * s, ImDrawFlags_None, thickness * s);
}

void radialDisc(ImDrawList* list, ImVec2 centre, float radius, std::uint32_t centreColour, std::uint32_t rimColour) {
    if (!(radius > 0.0f) || !std::isfinite(radius) || !finitePoint(centre)) return;
    // About 0.8 rim points per pixel of radius: 50 px gives 40, 10 px is raised to 24 and 200 px
    // is held at 96. The inner limit of 1000 keeps a huge radius within int range before the cast.
    const int n = std::clamp(static_cast<int>(std::min(radius * 0.8f, 1000.0f)), 24, 96);
    list->PrimReserve(n * 3, n + 1);
    const ImVec2 uv = list->_Data->TexUvWhitePixel;
    const auto first = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    list->PrimWriteVtx(centre, uv, toImColour(centreColour));
    const ImU32 rim = toImColour(rimColour);
    for (int k = 0; k < n; ++k) {
        const double a = 2.0 * std::numbers::pi * k / n;
        list->PrimWriteVtx(ImVec2(centre.x + radius * static_cast<float>(std::cos(a)),
                                  centre.y + radius * static_cast<float>(std::sin(a))),
                           uv, rim);
    }
    for (int k = 0; k < n; ++k) {
        list->PrimWriteIdx(first);
        list->PrimWriteIdx(static_cast<ImDrawIdx>(first + 1 + k));
        // The modulo closes the fan: with n = 24 the last triangle joins rim vertex 24 back to rim
        // vertex 1.
        list->PrimWriteIdx(static_cast<ImDrawIdx>(first + 1 + (k + 1) % n));
    }
}

void fadeVertices(ImDrawList* list, int firstVertex, float factor) {
    // A factor that is not finite leaves the alpha as it is.
    const float f = std::isfinite(factor) ? std::clamp(factor, 0.0f, 1.0f) : 1.0f;
    for (int i = std::max(firstVertex, 0); i < list->VtxBuffer.Size; ++i) {
        ImU32& c = list->VtxBuffer[i].col;
        const auto a = static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFFu);
        // Adding 0.5 before the cast rounds to nearest: alpha 255 at factor 0.5 becomes 128. As f
        // is at most 1, the result stays within the byte.
        const auto na = static_cast<ImU32>(a * f + 0.5f);
        c = (c & ~IM_COL32_A_MASK) | (na << IM_COL32_A_SHIFT);
    }
}

} // namespace lumo::ui
