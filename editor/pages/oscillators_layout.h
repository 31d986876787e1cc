#pragma once
// Helpers of the Oscillators page's files: a length in units (times the UI
// scale), reading a choice value, and one whole store edit.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/core/context.h"
#include "engine/param_store.h"
#include "ui/core/rect.h"

namespace lumo::editor::osclayout {

inline float units(float u) { return u * lumo::ui::scale(); }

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
