/*
 * Computes the small waveform pictures of LFO shapes and wavetables by running the engine's own
 * LFO and table reader. Factory thumbnails are built on first request and kept for later calls.
 */
#include "editor/graphs/shape_previews.h"

#include "engine/dsp/modulation/lfo.h"
#include "engine/dsp/voice/wavetable.h"
#include "presets/assets/factory_audio.h"

#include <algorithm>
#include <array>

namespace lumo::editor {
namespace {
constexpr std::size_t kFactoryTables = 10;
}

void lfoShapeSamples(float out[kLfoPreviewSize], std::uint32_t shape, const float* custom) {
    std::fill(out, out + kLfoPreviewSize, 0.0f);
    lumo::dsp::Lfo lfo; // phase 0, seed 42
    // With as many samples per second as the preview has points, a rate of 1 Hz puts exactly one
    // cycle in the buffer.
    lfo.sampleRate = static_cast<double>(kLfoPreviewSize);
    lfo.render(1.0f, shape, kLfoPreviewSize, out, custom);
}

std::vector<float> sampleWavetableFrame(const lumo::dsp::Wavetable& table, float position, std::int32_t count) {
    if (count < 1) return {};
    std::vector<float> out(static_cast<std::size_t>(count));
    // A single value has no span to spread over: it reads the cycle's start.
    const float span = count > 1 ? static_cast<float>(count - 1) : 1.0f;
    // Both ends of the cycle are included: a count of 5 reads phases 0, 0.25, 0.5, 0.75 and 1.
    for (std::int32_t i = 0; i < count; ++i)
        out[static_cast<std::size_t>(i)] = table.read(0, position, static_cast<float>(i) / span);
    return out;
}

const std::vector<float>& factoryThumbnail(std::size_t catalogueIndex) {
    static std::array<std::vector<float>, kFactoryTables> cache;
    static const std::vector<float> none;
    const auto catalogue = lumo::instrument::factoryWavetables();
    if (catalogueIndex >= catalogue.size() || catalogueIndex >= cache.size()) return none;
    std::vector<float>& entry = cache[catalogueIndex];
    // A table that could not be loaded leaves the entry empty, so the next call tries again.
    // Filling takes no lock, so calls must stay on one thread.
    if (entry.empty()) {
        const auto table = lumo::instrument::factoryWavetable(catalogue[catalogueIndex].id);
        if (table) entry = sampleWavetableFrame(*table, 0.5f, kThumbnailSize);
    }
    return entry;
}

} // namespace lumo::editor
