#pragma once
// Painters of the root pass (background, frame glow, frame band) and the shadow
// and gradient painters that panels and dialogs use. Colours are 0xAARRGGBB.
#include <cstdint>

#include <imgui.h>

#include "ui/core/rect.h"

namespace lumo::ui {

struct ColourStop {
    float position = 0.0f; // 0..1 from top to bottom
    std::uint32_t colour = 0;
};

// The dark fill and the skin tiles over it, 76 x scale() px each, from the
// bounds' top-left corner. Tiles are drawn only where the clip rectangle shows
// them and only while a tile is at least 1 pixel.
void drawBackground(ImDrawList* list, const Rect& bounds);
// The opaque black band (5 x scale() px) inside the bounds' edges.
void drawBackgroundOverlay(ImDrawList* list, const Rect& bounds);
// A warm glow fading inwards from the frame band.
void drawFrameGlow(ImDrawList* list, const Rect& bounds);
// A soft shadow around r, moved down by offsetY logical px.
void drawShadow(ImDrawList* list, const Rect& r, float opacity, float offsetY);
// A rounded rectangle filled with a vertical gradient through the stops.
void drawGradientShape(ImDrawList* list, const Rect& r, float radius, const ColourStop* stops, std::int32_t count);

} // namespace lumo::ui
