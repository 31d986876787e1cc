/*
 * Turns the bytes of one MIDI channel message into a scheduler event in three stages: the bytes
 * are checked and copied, then decoded into a kind with a scaled value, then pushed at a sample
 * offset. The valid flag travels along, so a rejected message passes through as a default object
 * and queues nothing. Nothing is remembered between calls, so the caller must supply the status
 * byte with each message.
 */
#include "plugin/core/midi.h"

#include "engine/dsp/sequencing/block_scheduler.h"

namespace lumo::instrument {

MidiMessage readMidiMessage(const std::uint8_t* bytes, std::size_t length) {
    MidiMessage m;
    if (bytes == nullptr || length == 0) return m;
    const std::uint8_t status = bytes[0];
    if (status < 0x80 || status > 0xEF) return m;  // data byte, or system message
    // The range 0xC0..0xDF has one data byte: D3 40 is complete at length 2, while 93 40 still
    // lacks its velocity.
    const bool twoBytes = status >= 0xC0 && status <= 0xDF;
    if (length < (twoBytes ? 2u : 3u)) return m;
    m.status = status;
    m.data1 = bytes[1] & 0x7F;
    m.data2 = twoBytes ? 0 : (bytes[2] & 0x7F);
    m.valid = true;
    return m;
}

DecodedMidiMessage decodeMidiMessage(const MidiMessage& message) {
    DecodedMidiMessage d;
    if (!message.valid) return d;
    // The low nibble counts channels from 0, so status 0x93 gives channel 4.
    d.channel = (message.status & 0x0Fu) + 1u;
    const float v1 = static_cast<float>(message.data1) / 127.0f;
    const float v2 = static_cast<float>(message.data2) / 127.0f;
    d.valid = true;
    switch (message.status & 0xF0) {
    case 0x80: d.kind = MidiKind::NoteOff; d.number = message.data1; d.value = v2; break;
    case 0x90:
        // Running-status keyboards send "note on, velocity 0" for a release.
        d.number = message.data1;
        if (message.data2 > 0) {
            d.kind = MidiKind::NoteOn;
            d.value = v2;
        } else {
            d.kind = MidiKind::NoteOff;
            d.value = 0.0f;
        }
        break;
    case 0xA0: d.kind = MidiKind::PolyPressure; d.number = message.data1; d.value = v2; break;
    case 0xB0: d.kind = MidiKind::Controller; d.number = message.data1; d.value = v2; break;
    case 0xD0: d.kind = MidiKind::ChannelPressure; d.number = 0; d.value = v1; break;
    case 0xE0: {
        // The second data byte holds the high seven bits: 00 40 gives 8192, which is bend 0. The
        // ends are 0 for -1 and 16383 for 8191/8192, just under 1.
        const int raw = static_cast<int>(message.data1) | (static_cast<int>(message.data2) << 7);
        d.kind = MidiKind::PitchBend;
        d.number = 0;
        d.value = static_cast<float>(raw - 8192) / 8192.0f;
        break;
    }
    // A fresh object also clears the valid flag set before the switch.
    default: d = DecodedMidiMessage{}; break;  // program change and anything else
    }
    return d;
}

void dispatchMidiEvent(lumo::dsp::BlockScheduler& scheduler, std::uint32_t offset, const DecodedMidiMessage& m) {
    if (!m.valid) return;
    // Offsets lie inside the block; a wild one from a host must not wrap negative.
    const auto t = static_cast<std::int32_t>(offset > 0x7FFFFFFFu ? 0x7FFFFFFFu : offset);
    switch (m.kind) {
    case MidiKind::NoteOn: scheduler.pushNoteOn(t, m.channel, m.number, m.value); break;
    case MidiKind::NoteOff: scheduler.pushNoteOff(t, m.channel, m.number, m.value); break;
    case MidiKind::Controller: scheduler.pushControlChange(t, m.channel, m.number, m.value); break;
    case MidiKind::ChannelPressure: scheduler.pushChannelPressure(t, m.channel, m.value); break;
    case MidiKind::PolyPressure: scheduler.pushPolyPressure(t, m.channel, m.number, m.value); break;
    case MidiKind::PitchBend: scheduler.pushPitchBend(t, m.channel, m.value); break;
    }
}

} // namespace lumo::instrument
