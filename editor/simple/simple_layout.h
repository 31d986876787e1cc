#pragma once
// Layout helpers of the simple pages: sizes that never go below zero, and the
// naming of a screen area for tests and tours.
#include <algorithm>
#include <string>

#include "editor/view/editor_context.h"
#include "ui/core/rect.h"

namespace lumo::editor::simple_layout {

using lumo::ui::Rect;

inline float nonNegative(float v) { return std::max(v, 0.0f); }

// Names a screen area for tests and tours; nothing without a registry.
inline void mark(const EditorContext& context, const std::string& name, const Rect& rect) {
    if (context.areas != nullptr) (*context.areas)[name] = rect;
}

} // namespace lumo::editor::simple_layout
