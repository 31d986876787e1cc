#pragma once
// Note events the engine's note generators hand back for one render call, and
// the notes it reports for MIDI output.
#include <cstdint>

namespace lumo::dsp {

// A note the arpeggiator, the chord generator or the audition clip player asks
// the engine to start (on) or end (off, velocity 0). The key may lie above 127
// inside the arpeggiator (its octaves); such keys never reach a voice.
struct ArpEvent {
    std::int32_t key = 0;
    float velocity = 0.0f;
    bool on = false;
};

// A note the engine reports on its MIDI output in the current render call.
struct MidiOutNote {
    std::uint32_t key = 0;
    float velocity = 0.0f;
    bool on = false;
    std::uint32_t channel = 0;  // always 0
};

} // namespace lumo::dsp
