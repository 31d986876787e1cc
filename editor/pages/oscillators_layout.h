#pragma once
// Helpers of the Oscillators page's files: carving a length in units (times
// the UI scale), limited to what is left, off one edge of a rectangle; reading
// a choice value; and one whole store edit.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/core/context.h"
#include "engine/param_store.h"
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

// A stored choice to the nearest integer; -1 for a value that is not finite.
inline int nearestInt(float v) {
    if (!std::isfinite(v)) return -1;
    return static_cast<int>(std::lround(std::clamp(v, -1.0e6f, 1.0e6f)));
}

// One whole store edit: gesture open, value, gesture closed.
inline void setWhole(lumo::instrument::ParamStore& store, std::uint32_t row, float value) {
    const int r = static_cast<int>(row);
    store.beginGesture(r);
    store.set(r, value);
    store.endGesture(r);
}

} // namespace lumo::editor::osclayout
