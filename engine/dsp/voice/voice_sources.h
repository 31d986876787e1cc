#pragma once
// The per-voice modulation sources of one voice for one render call, as the
// modulation matrix reads them for the voice's per-voice routings.
#include <cstdint>

namespace lumo::dsp {

struct VoiceSources {
    enum Index : std::uint32_t {
        ModEnv1 = 0, ModEnv2, Velocity, RandomVoice1, RandomVoice2, PolyPressure, MpePressure, MpeSlide,
        MpeGlide, NoteBloom, RepetitionBloom, Mseg1, Mseg2, Keytrack, NoteLength,
        Lfo1, Lfo2, Lfo3, Lfo4,  // the voice's LFO outputs before their depth
        Count
    };
    float values[Count] = {};
};

} // namespace lumo::dsp
