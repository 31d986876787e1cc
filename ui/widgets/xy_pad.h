#pragma once
// A square pad that drives two parameters at once: x to the right, y upwards.
#include "ui/core/rect.h"
#include "ui/param/param.h"

namespace lumo::ui {

struct XyOptions {
    const char* label = nullptr;   // drawn in the pad's corner; null for none
    const char* tooltip = nullptr; // null for none
};

struct XyResult {
    bool changed = false;
    bool hovered = false;
    bool held = false;
};

XyResult xyPad(const char* id, const Rect& area, Param& x, Param& y, const XyOptions& options = {});

} // namespace lumo::ui
