#pragma once
// Where a granular oscillator takes its grains from.
//
// With grain source "sample" and a playable sample in the oscillator's slot,
// the sample's two channels at its own rate. Otherwise a rendering of the
// oscillator's wavetable: 16384 samples of middle C (261.6256 Hz) at the voice's
// rate while the frame position sweeps the table from start to end,
//   level    = mipLevelFor(261.6256, rate)
//   value[i] = read(level, i / 16384, c - floor c),  c = i / (rate / 261.6256)
// used for both channels. The rendering depends only on the table and the rate,
// so it is built once per table (off the audio thread) and shared by every
// voice, instead of 16384 table reads per note on the audio thread. Beside it
// lie its read coefficients (grainReadCoefficients, four floats a sample),
// which the grains read instead of the samples.
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/voice/wavetable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace lumo::dsp {

inline constexpr std::int32_t kGrainSourceLength = 16384;

// Writes the kGrainSourceLength samples of a table's rendering at a rate.
// Reads only; allocates nothing.
void renderGrainSource(const Wavetable& table, double rate, float* out);

// One table's rendering and the rate it was made for. Built when a table is
// installed and when the rate changes; immutable while voices read it.
struct WavetableGrainSource {
    std::shared_ptr<const std::vector<float>> owner;  // holds what samples shows
    std::span<const float> samples;  // kGrainSourceLength, or empty before the first build
    std::span<const float> coefficients;  // kGrainReadCoefficients x samples' size
    double rate = 0.0;               // the rendering sounds middle C at this rate

    // Main thread (allocates). A rate that is not positive and finite leaves
    // the rendering empty.
    // A rendering of its own:
    void build(const Wavetable& table, double sampleRate);
    // The rendering every holder of the same table shares: made once per table
    // and rate while any holder keeps it (so instances playing the factory
    // tables render them once in the process), freed with the last holder.
    void build(const std::shared_ptr<const Wavetable>& table, double sampleRate);
    void clear();

private:
    void showOwner();  // samples and coefficients from owner
};

// Marks a table that lives as long as the process (the default tables of a
// fresh engine): its shared rendering at the rate it was last built for stays
// built while no engine holds it, so that every new instance, which prepares
// with these tables before its first preset replaces them, finds it made.
// [main-thread]
void keepGrainRenderings(std::shared_ptr<const Wavetable> table);

// A grain source as the grain engine reads it: left and right of `length`
// samples (the same pointer twice for a mono source) sounding middle C at `rate`,
// and for a table's rendering its read coefficients.
struct GrainSourceView {
    const float* left = nullptr;
    const float* right = nullptr;
    std::int32_t length = 0;
    double rate = 0.0;
    const float* coefficients = nullptr;
};

// The sample as a grain source, or nothing when it cannot be played: no
// sample, no frames, or a rate that is not positive and finite. A length beyond
// the stored channels is cut to what is stored, so no read can leave them.
std::optional<GrainSourceView> sampleGrainSource(const SampleBuffer* sample);

// The source of one granular oscillator: the slot's sample when gran_source
// rounds to 1 ("sample") and the sample is playable, else the wavetable
// rendering (an empty rendering gives a source the grain engine leaves silent).
// Audio thread, no allocation.
GrainSourceView chooseGrainSource(float granSource, const SampleBuffer* sample,
                                  const WavetableGrainSource& rendering);

} // namespace lumo::dsp
