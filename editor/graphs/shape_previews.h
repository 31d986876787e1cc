#pragma once
// Previews of shapes the engine plays: one cycle of an LFO shape, a frame of a
// wavetable, and the cached thumbnails of the factory wavetables. Main thread.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::dsp {
class Wavetable;
}

namespace lumo::editor {

inline constexpr std::uint32_t kLfoPreviewSize = 256;

// One cycle of an LFO shape in 256 values from a fresh engine LFO (rate 1 Hz at
// 256 samples a second, phase 0, random seed 42); `custom` is the drawn table
// (256 values) the custom shape plays, or null. `out` is zeroed first.
void lfoShapeSamples(float out[kLfoPreviewSize], std::uint32_t shape, const float* custom);

// count values across one cycle of the top mip level at a position 0..1 of the
// table, phase i / (count - 1) (so the cycle's start and end are both shown).
// One value reads phase 0; a count below 1 gives none.
std::vector<float> sampleWavetableFrame(const lumo::dsp::Wavetable& table, float position, std::int32_t count);

inline constexpr std::int32_t kThumbnailSize = 64;

// 64 values at position 0.5 of the factory wavetable at a catalogue index,
// built on first request and kept until the library unloads; empty for an
// index outside the catalogue.
const std::vector<float>& factoryThumbnail(std::size_t catalogueIndex);

} // namespace lumo::editor
