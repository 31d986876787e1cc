#pragma once
// A short looping phrase that auditions a sound without the host: a loop
// length in beats and the notes inside it. Kept with presets, played by the
// engine's clip player.
#include <cstdint>
#include <vector>

namespace lumo::instrument {

struct MotifNote {
    double startBeat = 0.0;
    double lengthBeats = 0.0;
    std::int32_t note = 0;
    float velocity = 0.0f;
};

struct AuditionMotif {
    double loopBeats = 0.0;
    std::vector<MotifNote> notes;
};

} // namespace lumo::instrument
