#pragma once
// How one note develops over time, as the editor's Motion page draws it: an
// offline render of a single note on the engine's trace voice
// (SynthEngine::renderNoteTrace) reports, once per block, what the voice's
// oscillators, sub and noise are doing and the working values of the rows
// that move per note (knob motions, filter envelopes, per-voice routings).
// Owned by the caller; the trace fills it and allocates while doing so.
#include <array>
#include <cstdint>
#include <vector>

namespace lumo::dsp {

struct NoteTrace {
    // The first 20 values of the trace voice's probe record after one block:
    // for oscillators 1..3 frequency (Hz), unison spread (cents), level and
    // largest drift (cents); the sub's frequency, 0, level, 0; the noise's
    // cutoff, bandwidth, level, 0.
    static constexpr std::size_t kFrameValues = 20;

    struct Frame {
        float time = 0.0f;  // seconds from note start to the block's start
        std::array<float, kFrameValues> values{};
    };

    // One traced row: its table range and its working value per block.
    struct Series {
        std::uint32_t row = 0;
        float min = 0.0f;
        float max = 0.0f;
        std::vector<float> values;
    };

    double sampleRate = 44100.0;
    float heldSeconds = 0.0f;   // time the note is held before its release
    float totalSeconds = 0.0f;  // held time + amp_release + 0.1
    std::uint32_t key = 60;
    std::vector<Frame> frames;  // one per rendered block
    std::vector<Series> series; // rows that move, most varied first
};

} // namespace lumo::dsp
