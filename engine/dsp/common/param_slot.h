#pragma once
// One parameter row as the engine renders it: the value set by host, editor and
// patches, and the working value the sound is made from during one render call
// (the value plus global modulation and script overrides; a voice's copy also
// carries its per-voice modulation).
#include "engine/param_table.h"

#include <algorithm>

namespace lumo::dsp {

struct ParamSlot {
    float value = 0.0f;
    float working = 0.0f;
};

// The row's value range; the caller passes 0..383.
inline float clampToRow(int row, float v) {
    const auto& d = lumo::instrument::paramDefs[static_cast<std::size_t>(row)];
    return std::clamp(v, d.min, d.max);
}

// Row defaults as slots, value and working alike.
inline void fillDefaultSlots(ParamSlot* slots) {
    for (int r = 0; r < lumo::instrument::kParamCount; ++r) {
        const float d = lumo::instrument::paramDefs[static_cast<std::size_t>(r)].defaultValue;
        slots[r] = {d, d};
    }
}

} // namespace lumo::dsp
