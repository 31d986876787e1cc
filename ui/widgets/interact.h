#pragma once
// Pointer interaction shared by every widget: one call registers an item and
// reports hover, press, drag, release, click and double click on it, with the
// drag state kept between frames in the window's storage under the item's id.
#include <cstdint>

#include <imgui.h>

#include "ui/core/rect.h"

namespace lumo::ui {

struct HitTarget {
    std::uint32_t shape = 3;    // 0 point handle, 1 vertical line, 2 horizontal line, 3 rectangle
    ImVec2 point{};             // handle position, x of a vertical or y of a horizontal line
    Rect rect;                  // the rectangle, or the span of a line
    float grab = 0.0f;          // hit margin around a point or line, logical px
    std::uint32_t dragAxis = 0; // 0 free, 1 x only, 2 y only, 3 locked to the first axis moved
    std::int32_t cursor = -1;   // UI-library cursor while hovered or held; below 0: the shape's own
    const char* tooltip = nullptr;
};

struct Interaction {
    bool hovered = false;
    bool held = false;
    bool pressed = false;       // a gesture started this frame
    bool released = false;      // the gesture ended this frame
    bool dragged = false;       // moved more than 3 x scale() px from the press
    bool clicked = false;       // released without having dragged
    bool doubleClicked = false; // second press of a double click (starts no gesture)
    bool rightClicked = false;
    std::uint32_t axis = 0;     // drag axis in effect (3 until decided)
    float dx = 0.0f, dy = 0.0f; // since the previous frame, along the axis
    float totalDx = 0.0f, totalDy = 0.0f;
    ImVec2 pressPos{};
    ImVec2 pointer{};           // the pointer's position, held at the last known one while it is unknown
    bool shift = false, alt = false, ctrl = false; // as they were at the press
    float wheel = 0.0f;
};

Interaction interact(const char* id, const HitTarget& target);

// Paints a point or line handle; colours are 0xAARRGGBB. Rectangles draw nothing.
void drawHandle(ImDrawList* list, const HitTarget& target, const Interaction& state, std::uint32_t colour,
                std::uint32_t activeColour);

} // namespace lumo::ui
