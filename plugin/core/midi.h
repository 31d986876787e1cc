#pragma once
// Raw MIDI 1.0 channel messages as the host's MIDI events and the editor's
// note queue carry them: checked, decoded into a kind with a 0..1 value, and
// handed to the block scheduler. Audio-thread safe: no allocation, no state.
#include <cstddef>
#include <cstdint>

namespace lumo::dsp {
class BlockScheduler;
}

namespace lumo::instrument {

// A channel message's bytes as received; data bytes are masked to 7 bits.
struct MidiMessage {
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;  // 0 for two-byte messages
    bool valid = false;
};

enum class MidiKind : std::uint32_t {
    NoteOn = 0,
    NoteOff = 1,
    Controller = 2,
    ChannelPressure = 3,
    PolyPressure = 4,
    PitchBend = 5,
};

struct DecodedMidiMessage {
    MidiKind kind = MidiKind::NoteOn;
    std::uint32_t channel = 1;  // 1..16
    std::uint32_t number = 0;   // key or controller; 0 for channel pressure and bend
    float value = 0.0f;         // velocity, controller or pressure 0..1; bend -1..1
    bool valid = false;
};

// Valid for a channel-voice status (0x80..0xEF) with all its data bytes
// present: two bytes for program change and channel pressure, else three.
MidiMessage readMidiMessage(const std::uint8_t* bytes, std::size_t length);

// A note on with velocity 0 is a note off; program changes are not valid.
DecodedMidiMessage decodeMidiMessage(const MidiMessage& message);

// Queues the decoded message at the block's sample offset; invalid ones and
// unknown kinds queue nothing.
void dispatchMidiEvent(lumo::dsp::BlockScheduler& scheduler, std::uint32_t offset, const DecodedMidiMessage& message);

} // namespace lumo::instrument
