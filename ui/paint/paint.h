#pragma once
// Painting in screen space: polylines (plain and with a glow), filled areas down
// to a line, circles, rectangles, a shaded disc and fading what was just drawn.
// Colours are 0xAARRGGBB; thicknesses and corner radii are logical px (times
// scale()); points and circle radii are screen pixels. Lines and areas need two
// points; a point that is not finite breaks a line or an area into runs.
#include <cstdint>
#include <span>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/paint/dashes.h"

namespace lumo::ui {

void polyline(ImDrawList* list, std::span<const ImVec2> points, std::uint32_t colour, float thickness);
// Two wide translucent passes under the line for glow > 0.01 (glow limited to 0..1).
void glowPolyline(ImDrawList* list, std::span<const ImVec2> points, std::uint32_t colour, float glow,
                  float thickness);
// The area between the polyline and the horizontal line at y.
void fillToY(ImDrawList* list, std::span<const ImVec2> points, float y, std::uint32_t colour);
// As fillToY down to baseY, the curve's vertices shaded from topColour (at topY)
// to bottomColour (at baseY), the base vertices in bottomColour.
void gradientFillToY(ImDrawList* list, std::span<const ImVec2> points, float baseY, float topY,
                     std::uint32_t topColour, std::uint32_t bottomColour);
void circleFilled(ImDrawList* list, ImVec2 centre, float radius, std::uint32_t colour);
void circleOutline(ImDrawList* list, ImVec2 centre, float radius, std::uint32_t colour, float thickness);
void rectFilled(ImDrawList* list, const Rect& r, std::uint32_t colour, float cornerRadius);
void rectOutline(ImDrawList* list, const Rect& r, std::uint32_t colour, float cornerRadius, float thickness);
// A disc shaded from the centre colour to the rim colour.
void radialDisc(ImDrawList* list, ImVec2 centre, float radius, std::uint32_t centreColour, std::uint32_t rimColour);
// Multiplies the alpha of every vertex from firstVertex to the end by factor (0..1), rounded.
void fadeVertices(ImDrawList* list, int firstVertex, float factor);

// Names the editor uses for two of the above.
inline void filledCircle(ImDrawList* list, ImVec2 centre, float radius, std::uint32_t colour) {
    circleFilled(list, centre, radius, colour);
}
inline void fillUnderPolyline(ImDrawList* list, std::span<const ImVec2> points, float y, std::uint32_t colour) {
    fillToY(list, points, y, colour);
}

} // namespace lumo::ui
