#pragma once
// The cut the top bar and its audition settings lay their controls out with,
// from the right end of a row.
#include <algorithm>

#include "ui/core/rect.h"

namespace lumo::editor::topbar_layout {

// Takes w (limited to what is left) from the right end of r.
inline lumo::ui::Rect takeRight(lumo::ui::Rect& r, float w) {
    const float c = std::clamp(w, 0.0f, std::max(r.width, 0.0f));
    r.width = std::max(r.width, 0.0f) - c;
    return lumo::ui::Rect{r.x + r.width, r.y, c, r.height};
}

} // namespace lumo::editor::topbar_layout
