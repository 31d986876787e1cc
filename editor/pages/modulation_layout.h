#pragma once
// Carving strips off the edges of a rectangle for the Modulation page's
// panels: each cut takes the size clamped to what is left, so no rectangle
// gets a negative size.
#include <algorithm>

#include "ui/core/rect.h"

namespace lumo::editor::carve {

inline float limit(float n, float room) { return std::clamp(n, 0.0f, std::max(room, 0.0f)); }

inline lumo::ui::Rect top(lumo::ui::Rect& r, float n) {
    const float c = limit(n, r.height);
    const lumo::ui::Rect strip{r.x, r.y, std::max(r.width, 0.0f), c};
    r.y += c;
    r.height = std::max(r.height - c, 0.0f);
    return strip;
}

inline lumo::ui::Rect bottom(lumo::ui::Rect& r, float n) {
    const float c = limit(n, r.height);
    r.height = std::max(r.height - c, 0.0f);
    return lumo::ui::Rect{r.x, r.y + r.height, std::max(r.width, 0.0f), c};
}

inline lumo::ui::Rect left(lumo::ui::Rect& r, float n) {
    const float c = limit(n, r.width);
    const lumo::ui::Rect strip{r.x, r.y, c, std::max(r.height, 0.0f)};
    r.x += c;
    r.width = std::max(r.width - c, 0.0f);
    return strip;
}

inline lumo::ui::Rect right(lumo::ui::Rect& r, float n) {
    const float c = limit(n, r.width);
    r.width = std::max(r.width - c, 0.0f);
    return lumo::ui::Rect{r.x + r.width, r.y, c, std::max(r.height, 0.0f)};
}

} // namespace lumo::editor::carve
