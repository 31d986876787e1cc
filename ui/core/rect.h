#pragma once
// A rectangle in screen pixels: origin and size.
#include <imgui.h>

namespace lumo::ui {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    ImVec2 min() const { return {x, y}; }
    ImVec2 max() const { return {x + width, y + height}; }
    // True only for a positive, finite width and height.
    bool hasArea() const;
};

} // namespace lumo::ui
