/*
 * Splits loading a patch's audio into a resolve phase and an install phase that meet in
 * PatchSources. resolveSources turns the references into shared pointers, decoding bundled blobs
 * where needed; installPatch only passes those pointers on, after the patch's values. Both phases
 * skip patches of other scopes by the same test, so sources must come from the patch being
 * installed.
 */
#include "presets/assets/patch_sources.h"

#include "engine/patch_apply.h"
#include "presets/assets/asset_blobs.h"
#include "presets/assets/factory_audio.h"
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/voice/wavetable.h"

namespace lumo::instrument {

namespace {

// Resolving and installing must agree on this test: if only installing passed, three empty samples
// would be handed to the engine.
bool carriesSources(const Patch& patch) {
    return patch.scope == PatchScope::Complete || patch.scope == PatchScope::Oscillators;
}

} // namespace

std::shared_ptr<lumo::dsp::Wavetable> resolveWavetable(std::string_view reference, const ImportMap& imports) {
    bool bundled = false;
    const std::vector<std::uint8_t>* bytes = findBundledAsset(reference, imports, bundled);
    if (!bundled) return sharedFactoryWavetable(reference);
    if (bytes != nullptr) {
        const auto frames = decodeWavetableBlob(bytes->data(), bytes->size());
        // Bytes that decode to no frames fall through to the same fallback as missing bytes. Each
        // successful call builds a new table, so two oscillators naming one bundled asset hold
        // separate copies.
        if (!frames.empty()) {
            auto table = std::make_shared<lumo::dsp::Wavetable>();
            table->buildFromFrames(frames);
            return table;
        }
    }
    return sharedFactoryWavetable({});
}

std::shared_ptr<lumo::dsp::SampleBuffer> resolveSample(std::string_view reference, const ImportMap& imports) {
    if (reference.empty()) return nullptr;
    bool bundled = false;
    const std::vector<std::uint8_t>* bytes = findBundledAsset(reference, imports, bundled);
    if (!bundled) return sharedFactorySample(reference);
    if (bytes != nullptr) {
        if (auto sample = decodeSampleBlob(bytes->data(), bytes->size())) return sample;
    }
    return sharedFactorySample({});
}

PatchSources resolveSources(const Patch& patch, const ImportMap& imports) {
    PatchSources sources;
    if (!carriesSources(patch)) return sources;
    // resolveWavetable never answers with null, so an empty reference has to be caught here;
    // otherwise installing would replace the engine's table with a factory one.
    if (!patch.wavetable1.empty()) sources.wavetables[0] = resolveWavetable(patch.wavetable1, imports);
    if (!patch.wavetable2.empty()) sources.wavetables[1] = resolveWavetable(patch.wavetable2, imports);
    sources.samples[0] = resolveSample(patch.sample1, imports);
    sources.samples[1] = resolveSample(patch.sample2, imports);
    sources.samples[2] = resolveSample(patch.sample3, imports);
    return sources;
}

void installPatch(lumo::dsp::SynthEngine& engine, PreparedPatch& prepared, const PatchSources& sources) {
    installPreparedPatch(engine, prepared);
    // Read after the install, so the patch that prepared points to must still be alive here.
    if (!carriesSources(*prepared.patch)) return;
    for (std::uint32_t i = 0; i < 2; ++i)
        if (sources.wavetables[i]) engine.setWavetable(i, sources.wavetables[i]);
    for (std::uint32_t i = 0; i < 3; ++i) engine.setSample(i, sources.samples[i]);
}

void installPatch(lumo::dsp::SynthEngine& engine, const Patch& patch, const PatchSources& sources, bool withScript) {
    // Preparation happens inside this call, and so under any lock the caller already holds; the
    // overload above lets it be done beforehand.
    PreparedPatch prepared = preparePatch(patch);
    installPatch(engine, prepared, sources);
    if (withScript) applyPatchScript(engine, patch);
}

} // namespace lumo::instrument
