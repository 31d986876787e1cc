#pragma once
// Tempo divisions shared by synced LFOs, step sequencers, MSEGs and effects.
#include <cstdint>

namespace lumo::dsp {

// Length in beats of a note-division index (1/4, 1/4D, 1/4T, 1/8, ... 2 bars).
// A bar is always four beats; any index outside the list gives an eighth.
inline float divisionBeats(std::uint32_t index) {
    static constexpr float beats[13] = {1.0f,   1.5f,  0.6666667f, 0.5f,  0.75f, 0.33333334f, 0.25f,
                                        0.375f, 0.16666667f, 0.125f, 2.0f, 4.0f, 8.0f};
    return index < 13 ? beats[index] : 0.5f;
}

} // namespace lumo::dsp
