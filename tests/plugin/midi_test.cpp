// Raw MIDI bytes: which messages are accepted, how they decode, and what they
// queue in the block scheduler.
#include "plugin/core/midi.h"

#include "engine/dsp/sequencing/block_scheduler.h"
#include "engine/dsp/synth/synth_engine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
namespace midi_test {

using namespace lumo::instrument;

// The length is passed apart from the array, so a row can offer fewer bytes than it holds. In the
// two-byte rows the third byte is a leftover that must not reach data2: 0xC5, 10, 99 with length 2
// reads as data1 10 and data2 0.
TEST(Midi, ReadAcceptsChannelMessagesWithAllTheirBytes) {
    struct Case {
        std::uint8_t bytes[3];
        std::size_t length;
        bool valid;
        std::uint8_t data1, data2;
    };
    const Case cases[] = {
        {{0x90, 60, 100}, 3, true, 60, 100},
        {{0x90, 60, 100}, 2, false, 0, 0},    // note on needs three bytes
        {{0xC5, 10, 99}, 2, true, 10, 0},     // program change: two bytes, data 2 dropped
        {{0xD0, 0xFF, 0xFF}, 2, true, 0x7F, 0},
        {{0xD0, 1, 2}, 1, false, 0, 0},
        {{0xEF, 0xFF, 0xC0}, 3, true, 0x7F, 0x40},  // data bytes masked to 7 bits
        {{0x7F, 1, 2}, 3, false, 0, 0},       // a data byte is no status
        {{0xF0, 1, 2}, 3, false, 0, 0},       // system messages are not taken
        {{0xF8, 0, 0}, 3, false, 0, 0},
        {{0x80, 1, 2}, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        const MidiMessage m = readMidiMessage(c.bytes, c.length);
        // The int cast makes a failure print the status as a number; a std::uint8_t would be
        // streamed as a character.
        EXPECT_EQ(m.valid, c.valid) << std::hex << int(c.bytes[0]) << " len " << c.length;
        // For refused rows only the valid flag is part of the check; their zero data columns are
        // fillers.
        if (!c.valid) continue;
        EXPECT_EQ(m.status, c.bytes[0]);
        EXPECT_EQ(m.data1, c.data1);
        EXPECT_EQ(m.data2, c.data2);
    }
    // A null pointer must be refused even when the length claims three bytes.
    EXPECT_FALSE(readMidiMessage(nullptr, 3).valid);
}

// Channels decode to 1 through 16, the low status nibble plus one, so 0x9F gives 16. Pitch bend
// joins two 7-bit halves, low half first, around a centre of 8192: 0x00, 0x40 is 8192 and gives 0,
// while 0x7F, 0x7F is 16383 and gives 8191/8192, so the top stays just short of 1 although the
// bottom reaches -1.
TEST(Midi, DecodeTable) {
    struct Case {
        std::uint8_t status, d1, d2;
        bool valid;
        MidiKind kind;
        std::uint32_t channel, number;
        float value;
    };
    const Case cases[] = {
        {0x80, 60, 64, true, MidiKind::NoteOff, 1, 60, 64.0f / 127.0f},
        {0x9F, 61, 127, true, MidiKind::NoteOn, 16, 61, 1.0f},
        {0x93, 62, 0, true, MidiKind::NoteOff, 4, 62, 0.0f},  // velocity 0 releases
        {0xA1, 63, 32, true, MidiKind::PolyPressure, 2, 63, 32.0f / 127.0f},
        {0xB0, 1, 127, true, MidiKind::Controller, 1, 1, 1.0f},
        {0xC0, 5, 0, false, MidiKind::NoteOn, 0, 0, 0.0f},     // program change: ignored
        {0xD2, 100, 0, true, MidiKind::ChannelPressure, 3, 0, 100.0f / 127.0f},
        {0xE0, 0x00, 0x40, true, MidiKind::PitchBend, 1, 0, 0.0f},
        {0xE0, 0x00, 0x00, true, MidiKind::PitchBend, 1, 0, -1.0f},
        {0xE0, 0x7F, 0x7F, true, MidiKind::PitchBend, 1, 0, 8191.0f / 8192.0f},
    };
    for (const Case& c : cases) {
        const std::uint8_t bytes[3] = {c.status, c.d1, c.d2};
        const DecodedMidiMessage d = decodeMidiMessage(readMidiMessage(bytes, 3));
        EXPECT_EQ(d.valid, c.valid) << std::hex << int(c.status);
        if (!c.valid) continue;
        EXPECT_EQ(d.kind, c.kind) << std::hex << int(c.status);
        EXPECT_EQ(d.channel, c.channel);
        EXPECT_EQ(d.number, c.number);
        EXPECT_FLOAT_EQ(d.value, c.value);
    }
    // A default-constructed message, never filled from bytes, must not decode into an event.
    EXPECT_FALSE(decodeMidiMessage(MidiMessage{}).valid);
}

TEST(Midi, DispatchQueuesOneSchedulerEventPerMessage) {
    auto engine = std::make_unique<lumo::dsp::SynthEngine>();
    lumo::dsp::BlockScheduler scheduler(engine.get());
    scheduler.prepare(512);
    const std::uint8_t messages[][3] = {
        {0x90, 60, 127}, {0x80, 60, 0}, {0xB3, 74, 127}, {0xD0, 127, 0}, {0xA0, 61, 0}, {0xE0, 0, 0x40}, {0xC0, 1, 0},
    };
    // Each message gets its own offset, 0 to 6, so a reordered or mistimed event shows up in the
    // checks below.
    std::uint32_t offset = 0;
    for (const auto& m : messages)
        dispatchMidiEvent(scheduler, offset++, decodeMidiMessage(readMidiMessage(m, 3)));
    // Asserted rather than expected because the loop below indexes six events.
    ASSERT_EQ(scheduler.events.size(), 6u);  // the program change queued nothing
    const std::uint8_t kinds[] = {lumo::dsp::NoteOn,          lumo::dsp::NoteOff,      lumo::dsp::ControlChange,
                                  lumo::dsp::ChannelPressure, lumo::dsp::PolyPressure, lumo::dsp::PitchBend};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(scheduler.events[i].kind, kinds[i]) << i;
        // Times are compared with the first event's, so the check holds whatever sample time the
        // scheduler starts from.
        EXPECT_EQ(scheduler.events[i].sampleTime - scheduler.events[0].sampleTime, static_cast<std::int64_t>(i));
    }
    // 0xB3 has low nibble 3, which is channel 4 when counted from 1.
    EXPECT_EQ(scheduler.events[2].channel, 4u);
    EXPECT_EQ(scheduler.events[2].number, 74u);
    EXPECT_EQ(scheduler.events[4].number, 61u);
    EXPECT_EQ(scheduler.events[5].value, 0.0f);
}

} // namespace midi_test
} // namespace
