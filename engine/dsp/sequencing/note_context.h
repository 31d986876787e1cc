#pragma once
// Per-note context the plug-in core builds from the host's per-note events and
// hands to the engine beside a note-on (through the block scheduler).
#include <cmath>
#include <cstdint>

namespace lumo::dsp {

struct NoteParamOffset {
    std::uint32_t row = 0;  // parameter row, below kParamCount
    float offset = 0.0f;    // added to the voice's working value of the row
};

struct NoteOnContext {
    static constexpr std::uint32_t kMaxOffsets = 16;

    float pan = 0.0f;             // the note's pan position -1..1
    std::uint32_t count = 0;      // valid offsets; a larger count reads as 16
    NoteParamOffset offsets[kMaxOffsets] = {};
    bool slideActive = false;     // the voice glides towards slidePitch
    double slidePitch = 0.0;      // MIDI note number (fractional)
    std::int64_t slideSamples = 0;// from context to arrival
    bool slide = false;           // glide into a sounding voice of the same key
    std::uint64_t tag = 0;        // note length in samples, for the script and note_length

    // Empty contexts carry nothing and are never queued. The slide pitch and
    // length are not looked at.
    bool empty() const { return pan == 0.0f && count == 0 && !slideActive && !slide && tag == 0; }
};

} // namespace lumo::dsp
