#pragma once
// Bringing a patch's audio into the engine, in two steps: resolving its five
// references into shared tables and samples (slow, allocates, no lock), then
// installing patch and audio into the engine (quick, under the caller's lock).
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/dsp/voice/wavetable.h"
#include "engine/patch.h"
#include "engine/patch_apply.h"
#include "presets/assets/asset_refs.h"

#include <array>
#include <memory>
#include <string_view>

namespace lumo::instrument {

// The audio resolved for one patch; any pointer may be empty.
struct PatchSources {
    std::array<std::shared_ptr<lumo::dsp::Wavetable>, 2> wavetables;
    std::array<std::shared_ptr<lumo::dsp::SampleBuffer>, 3> samples;
};

// Never empty: a non-"bundled:" reference gives its factory table, a
// "bundled:" one whose bytes are missing or refused the analog stack table.
// Factory tables and samples are the process's shared immutable ones.
std::shared_ptr<lumo::dsp::Wavetable> resolveWavetable(std::string_view reference, const ImportMap& imports);

// Empty for an empty reference; a non-"bundled:" reference gives its factory
// sample, a "bundled:" one whose bytes are missing or refused bowed metal.
std::shared_ptr<lumo::dsp::SampleBuffer> resolveSample(std::string_view reference, const ImportMap& imports);

// For complete and oscillator patches only (others give all empty): each
// non-empty wavetable reference and each sample reference resolved.
// [main thread, without the engine lock]
PatchSources resolveSources(const Patch& patch, const ImportMap& imports);

// Applies the patch, then for complete and oscillator patches hands the
// resolved wavetables that are present and all three samples (empty ones
// included) to the engine. Only swaps shared pointers beyond applying values.
// [main thread; live engine: under its lock]
void installPatch(lumo::dsp::SynthEngine& engine, const Patch& patch, const PatchSources& sources, bool withScript);
// The same from a patch prepared beforehand (preparePatch, without the lock),
// without the script: values are set and buffers and pointers swapped, nothing
// grows with the patch. [main thread; live engine: under its lock]
void installPatch(lumo::dsp::SynthEngine& engine, PreparedPatch& prepared, const PatchSources& sources);

} // namespace lumo::instrument
