// The live engine's patch edits: the direct edits under the engine mutex.
#include "plugin/core/live_engine.h"

#include "engine/dsp/voice/grain_source.h"
#include "engine/param_address.h"
#include "engine/params.h"
#include "engine/patch_apply.h"
#include "presets/assets/factory_audio.h"
#include "presets/assets/patch_sources.h"
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/voice/wavetable.h"

#include <bitset>
#include <cmath>
#include <utility>

namespace lumo::instrument {

namespace {

bool setsMacros(PatchScope scope) { return scope == PatchScope::Complete || scope == PatchScope::Modulation; }

// The rows applying the patch sets in the engine: those its scope covers (the
// one section rule of patchScopeCovers), every row it stores a value for, and
// for the complete and modulation scopes the four macros.
std::bitset<kParamCount> rowsSetBy(const Patch& patch) {
    std::bitset<kParamCount> rows;
    for (int row = 0; row < kParamCount; ++row)
        if (patchScopeCovers(patch.scope, row)) rows.set(static_cast<std::size_t>(row));
    for (const PatchParam& p : patch.parameters) {
        const int row = paramIndexForId(p.id);
        if (row >= 0 && row < kParamCount) rows.set(static_cast<std::size_t>(row));
    }
    if (setsMacros(patch.scope)) {
        for (int row : {int(ParamRow::macro1), int(ParamRow::macro2), int(ParamRow::macro3), int(ParamRow::macro4)})
            rows.set(static_cast<std::size_t>(row));
    }
    return rows;
}

} // namespace

LiveEngine::LockedEdits::LockedEdits(LiveEngine& owner)
    : owner_(&owner), synth_(&owner.synth_), direct_(&owner.synth_), mutex_(&owner.mutex_), overrides_(&owner.overrides_),
      store_(owner.store_), lastValues_(&owner.lastValues_), rate_(&owner.sampleRate_) {}

Patch LiveEngine::LockedEdits::currentPatch() {
    std::lock_guard script(scriptMutex_);
    std::lock_guard lock(*mutex_);
    return direct_.currentPatch();
}

void LiveEngine::LockedEdits::setLfoShape(std::uint32_t lfo, const DrawnShape& points) {
    std::lock_guard lock(*mutex_);
    direct_.setLfoShape(lfo, points);
}

void LiveEngine::LockedEdits::setVolumeShape(const DrawnShape& points) {
    std::lock_guard lock(*mutex_);
    direct_.setVolumeShape(points);
}

void LiveEngine::LockedEdits::setMseg(std::uint32_t index, const lumo::dsp::Mseg& shape) {
    std::lock_guard lock(*mutex_);
    direct_.setMseg(index, shape);
}

std::unique_lock<std::mutex> LiveEngine::LockedEdits::lockWithBuffersFor(const lumo::dsp::RowMask& moved) {
    std::unique_lock lock(*mutex_);
    const std::uint32_t wanted = synth_->wantedModuleBuffers(nullptr, moved, false) & ~synth_->moduleBuffers();
    if (wanted != 0) {
        lock.unlock();
        owner_->provideModuleBuffers(wanted);
        lock.lock();
    }
    return lock;
}

void LiveEngine::LockedEdits::addModulation(std::uint32_t source, std::uint32_t target, float depth,
                                            std::uint32_t scope) {
    lumo::dsp::RowMask moved;
    moved.set(target);
    const auto lock = lockWithBuffersFor(moved);
    direct_.addModulation(source, target, depth, scope);
}

void LiveEngine::LockedEdits::removeModulation(std::uint32_t index) {
    std::lock_guard lock(*mutex_);
    direct_.removeModulation(index);
}

void LiveEngine::LockedEdits::setModulationDepth(std::uint32_t index, float depth) {
    std::lock_guard lock(*mutex_);
    direct_.setModulationDepth(index, depth);
}

void LiveEngine::LockedEdits::setModulationLag(std::uint32_t index, float lag) {
    std::lock_guard lock(*mutex_);
    direct_.setModulationLag(index, lag);
}

void LiveEngine::LockedEdits::setModulationAudioRate(std::uint32_t index, bool on) {
    std::lock_guard lock(*mutex_);
    direct_.setModulationAudioRate(index, on);
}

void LiveEngine::LockedEdits::drawKnobMotion(const lumo::dsp::KnobMotionTrack& track) {
    std::lock_guard lock(*mutex_);
    direct_.drawKnobMotion(track);
}

void LiveEngine::LockedEdits::removeKnobMotion(std::uint32_t row) {
    std::lock_guard lock(*mutex_);
    direct_.removeKnobMotion(row);
}

double LiveEngine::LockedEdits::engineRate() const { return rate_->load(std::memory_order_relaxed); }

void LiveEngine::LockedEdits::installWavetable(std::uint32_t oscillator, std::shared_ptr<lumo::dsp::Wavetable> table) {
    if (oscillator > 1 || !table) return;
    lumo::dsp::WavetableGrainSource rendering;
    rendering.build(table, engineRate());
    if (beforeWavetableLock) beforeWavetableLock();
    {
        std::lock_guard lock(*mutex_);
        synth_->swapWavetable(oscillator, table, rendering);
    }
    // table and rendering now hold what was replaced, freed here.
}

void LiveEngine::LockedEdits::chooseWavetable(std::uint32_t oscillator, std::string_view reference) {
    // Building a factory table takes a good part of a second: never under the lock.
    if (oscillator > 1) return;
    installWavetable(oscillator, sharedFactoryWavetable(reference));
}

void LiveEngine::LockedEdits::importWavetable(std::uint32_t oscillator, const ImportedAudio& audio) {
    installWavetable(oscillator, audio.wavetable);
}

void LiveEngine::LockedEdits::importSample(std::uint32_t slot, const ImportedAudio& audio) {
    std::shared_ptr<lumo::dsp::SampleBuffer> replaced;
    {
        std::lock_guard lock(*mutex_);
        if (slot <= 2) replaced = synth_->sample(slot);
        direct_.importSample(slot, audio);
    }
}

void LiveEngine::LockedEdits::setScript(std::string_view source) {
    // Takes no engine lock, so installs no buffers: a module the script
    // switches on is found by the block that plays it (provideMissedBuffers).
    std::lock_guard script(scriptMutex_);
    direct_.setScript(source);
}

void LiveEngine::LockedEdits::writeStore(const std::bitset<kParamCount>& rows) {
    for (int row = 0; row < kParamCount; ++row) {
        const auto r = static_cast<std::size_t>(row);
        if (!rows.test(r)) continue;
        store_->setQuietly(row, synth_->paramValue(row));
        // The engine already holds the value: the next block has nothing to carry.
        (*lastValues_)[r] = store_->get(row);
    }
}

void LiveEngine::LockedEdits::applyPatch(const Patch& patch, const ImportMap& imports) {
    // Decoding and building the patch's audio, the grain renderings of its
    // tables, and everything of the patch that grows with its size (values,
    // routings and their orders, shapes, knob motions) happen before the
    // lock; under it values are set and buffers swapped.
    PreparedPatch prepared = preparePatch(patch);
    const std::bitset<kParamCount> rows = rowsSetBy(patch);
    PatchSources sources = resolveSources(patch, imports);
    std::array<std::shared_ptr<lumo::dsp::Wavetable>, 2> tables = std::move(sources.wavetables);
    sources.wavetables = {};
    std::array<lumo::dsp::WavetableGrainSource, 2> renderings;
    if (tables[0] || tables[1]) {
        const double rate = engineRate();
        for (std::size_t i = 0; i < 2; ++i)
            if (tables[i]) renderings[i].build(tables[i], rate);
    }
    // The module buffers the patch may switch on are installed before it is:
    // its values (the engine's where the patch keeps them, the defaults where
    // its scope resets them), its routings, knob motions and script, on top
    // of what the engine holds now. Usually the engine holds them already and
    // the patch goes in under the one lock that finds so; otherwise they are
    // built without the lock and the patch goes in under the next one.
    lumo::dsp::RowMask moved;
    for (const lumo::dsp::ModRouting& r : prepared.routings.routings) moved.set(r.target);
    for (const lumo::dsp::KnobMotionTrack& t : prepared.knobMotions) moved.set(t.param);
    const bool scripted = patch.scope == PatchScope::Complete && !patch.script.empty();
    std::array<std::shared_ptr<lumo::dsp::SampleBuffer>, 3> replacedSamples;
    for (bool provided = false;;) {
        std::unique_lock lock(*mutex_);
        if (!provided) {
            std::array<float, kParamCount> values;
            for (int row = 0; row < kParamCount; ++row) {
                const auto r = static_cast<std::size_t>(row);
                const float stored = prepared.values[r];
                values[r] = !std::isnan(stored)                  ? stored
                            : patchScopeCovers(patch.scope, row) ? paramDefs[r].defaultValue
                                                                 : synth_->paramValue(row);
            }
            const std::uint32_t wanted =
                synth_->wantedModuleBuffers(values.data(), moved, scripted) & ~synth_->moduleBuffers();
            if (wanted != 0) {
                lock.unlock();
                owner_->provideModuleBuffers(wanted);
                provided = true;
                continue;
            }
        }
        for (std::size_t i = 0; i < 3; ++i) replacedSamples[i] = synth_->sample(static_cast<std::uint32_t>(i));
        installPatch(*synth_, prepared, sources);
        for (std::uint32_t i = 0; i < 2; ++i)
            if (tables[i]) synth_->swapWavetable(i, tables[i], renderings[i]);
        writeStore(rows);
        for (int row = 0; row < kParamCount; ++row) {
            const float pinned = (*overrides_)[static_cast<std::size_t>(row)];
            if (!std::isnan(pinned)) synth_->setParameter(static_cast<std::uint32_t>(row), pinned);
        }
        break;
    }
    // Compiling never holds the mutex; a section patch keeps the running script.
    {
        std::lock_guard script(scriptMutex_);
        applyPatchScript(*synth_, patch);
    }
    // The resolved and the replaced audio, routings and shapes are released
    // here, without the lock.
}

} // namespace lumo::instrument
