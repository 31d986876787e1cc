#pragma once
// A rectangle in screen pixels: origin and size, with the cuts and insets
// layouts are made of.
#include <algorithm>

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

    // Each cut takes a strip off one edge and returns it; the rectangle keeps
    // the rest. A cut takes what is asked, limited to what is left: a request
    // below zero (or not a number) takes nothing, one beyond the edge takes
    // everything. Neither the strip nor the rest ever has a negative size, even
    // when the rectangle started with one.
    Rect cutTop(float h) {
        const float c = cutSize(h, height);
        const Rect strip{x, y, std::max(width, 0.0f), c};
        y += c;
        height = std::max(height - c, 0.0f);
        return strip;
    }
    Rect cutBottom(float h) {
        const float c = cutSize(h, height);
        height = std::max(height - c, 0.0f);
        return {x, y + height, std::max(width, 0.0f), c};
    }
    Rect cutLeft(float w) {
        const float c = cutSize(w, width);
        const Rect strip{x, y, c, std::max(height, 0.0f)};
        x += c;
        width = std::max(width - c, 0.0f);
        return strip;
    }
    Rect cutRight(float w) {
        const float c = cutSize(w, width);
        width = std::max(width - c, 0.0f);
        return {x + width, y, c, std::max(height, 0.0f)};
    }

    // The rectangle moved in by dx on the left and right and dy at the top and
    // bottom; an inset wider than the rectangle leaves zero size, not less.
    Rect inset(float dx, float dy) const {
        return {x + dx, y + dy, std::max(width - 2.0f * dx, 0.0f), std::max(height - 2.0f * dy, 0.0f)};
    }
    Rect inset(float d) const { return inset(d, d); }

private:
    static float cutSize(float wanted, float extent) {
        return wanted > 0.0f ? std::min(wanted, std::max(extent, 0.0f)) : 0.0f;
    }
};

} // namespace lumo::ui
