#pragma once
// Carving helpers of the Oscillators page: each takes a length in units
// (times the UI scale), limited to what is left, off one edge of a rectangle.
#include <algorithm>

#include "ui/core/context.h"
#include "ui/core/rect.h"

namespace lumo::editor::osclayout {

inline float units(float u) { return u * lumo::ui::scale(); }

inline float takeable(float want, float left) { return std::clamp(want, 0.0f, std::max(left, 0.0f)); }

inline lumo::ui::Rect carveTop(lumo::ui::Rect& r, float u) {
    const float c = takeable(units(u), r.height);
    const lumo::ui::Rect out{r.x, r.y, std::max(r.width, 0.0f), c};
    r.y += c;
    r.height -= c;
    return out;
}

inline lumo::ui::Rect carveTopPixels(lumo::ui::Rect& r, float px) {
    const float c = takeable(px, r.height);
    const lumo::ui::Rect out{r.x, r.y, std::max(r.width, 0.0f), c};
    r.y += c;
    r.height -= c;
    return out;
}

inline lumo::ui::Rect carveLeft(lumo::ui::Rect& r, float u) {
    const float c = takeable(units(u), r.width);
    const lumo::ui::Rect out{r.x, r.y, c, std::max(r.height, 0.0f)};
    r.x += c;
    r.width -= c;
    return out;
}

inline lumo::ui::Rect carveLeftPixels(lumo::ui::Rect& r, float px) {
    const float c = takeable(px, r.width);
    const lumo::ui::Rect out{r.x, r.y, c, std::max(r.height, 0.0f)};
    r.x += c;
    r.width -= c;
    return out;
}

inline lumo::ui::Rect carveRight(lumo::ui::Rect& r, float u) {
    const float c = takeable(units(u), r.width);
    r.width -= c;
    return lumo::ui::Rect{r.x + r.width, r.y, c, std::max(r.height, 0.0f)};
}

inline lumo::ui::Rect carveBottomUnits(lumo::ui::Rect& r, float u) {
    const float c = takeable(units(u), r.height);
    r.height -= c;
    return lumo::ui::Rect{r.x, r.y + r.height, std::max(r.width, 0.0f), c};
}

} // namespace lumo::editor::osclayout
