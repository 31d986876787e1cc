#pragma once
// The cuts the simple pages lay their areas out with, and the naming of a
// screen area for tests and tours. A cut takes what is asked, limited to what
// is left; neither the cut nor the rest ever has a negative size.
#include <algorithm>
#include <string>

#include "editor/view/editor_context.h"
#include "ui/core/rect.h"

namespace lumo::editor::simple_layout {

using lumo::ui::Rect;

inline float nonNegative(float v) { return std::max(v, 0.0f); }

// Cuts h off the top of r.
inline Rect takeTop(Rect& r, float h) {
    const float c = std::clamp(h, 0.0f, nonNegative(r.height));
    const Rect out{r.x, r.y, nonNegative(r.width), c};
    r.y += c;
    r.height = nonNegative(r.height - c);
    return out;
}
// Cuts h off the bottom of r.
inline Rect takeBottom(Rect& r, float h) {
    const float c = std::clamp(h, 0.0f, nonNegative(r.height));
    r.height = nonNegative(r.height - c);
    return Rect{r.x, r.y + r.height, nonNegative(r.width), c};
}
// Cuts w off the left of r.
inline Rect takeLeft(Rect& r, float w) {
    const float c = std::clamp(w, 0.0f, nonNegative(r.width));
    const Rect out{r.x, r.y, c, nonNegative(r.height)};
    r.x += c;
    r.width = nonNegative(r.width - c);
    return out;
}
// Cuts w off the right of r.
inline Rect takeRight(Rect& r, float w) {
    const float c = std::clamp(w, 0.0f, nonNegative(r.width));
    r.width = nonNegative(r.width - c);
    return Rect{r.x + r.width, r.y, c, nonNegative(r.height)};
}

// Names a screen area for tests and tours; nothing without a registry.
inline void mark(const EditorContext& context, const std::string& name, const Rect& rect) {
    if (context.areas != nullptr) (*context.areas)[name] = rect;
}

} // namespace lumo::editor::simple_layout
