// The live engine's patch edits: the main thread's model changed, then a
// prepared change handed to the engine.
#include "plugin/core/live_engine.h"

#include "engine/dsp/voice/grain_source.h"
#include "engine/param_address.h"
#include "engine/params.h"
#include "engine/patch_apply.h"
#include "presets/assets/factory_audio.h"
#include "presets/assets/patch_sources.h"
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/voice/wavetable.h"

#include <cmath>
#include <numeric>
#include <utility>

namespace lumo::instrument {

namespace {

bool setsMacros(PatchScope scope) { return scope == PatchScope::Complete || scope == PatchScope::Modulation; }

bool carriesAudio(PatchScope scope) { return scope == PatchScope::Complete || scope == PatchScope::Oscillators; }

// The rows applying the patch sets in the engine: those its scope covers (the
// one section rule of patchScopeCovers), every row it stores a value for, and
// for the complete and modulation scopes the four macros.
lumo::dsp::RowMask rowsSetBy(const Patch& patch) {
    lumo::dsp::RowMask rows;
    for (int row = 0; row < kParamCount; ++row)
        if (patchScopeCovers(patch.scope, row)) rows.set(static_cast<std::uint32_t>(row));
    for (const PatchParam& p : patch.parameters) {
        const int row = paramIndexForId(p.id);
        if (row >= 0 && row < kParamCount) rows.set(static_cast<std::uint32_t>(row));
    }
    if (setsMacros(patch.scope)) {
        for (int row : {int(ParamRow::macro1), int(ParamRow::macro2), int(ParamRow::macro3), int(ParamRow::macro4)})
            rows.set(static_cast<std::uint32_t>(row));
    }
    return rows;
}

// Each routing continuing itself: an edit that keeps the list's length and order.
std::vector<std::int32_t> sameRoutings(std::size_t count) {
    std::vector<std::int32_t> keep(count);
    std::iota(keep.begin(), keep.end(), 0);
    return keep;
}

std::unique_ptr<EngineChange> changeOf(std::uint32_t parts) {
    auto change = std::make_unique<EngineChange>();
    change->parts = parts;
    return change;
}

} // namespace

LiveEngine::ModelEdits::ModelEdits(LiveEngine& owner) : owner_(&owner), model_(&owner.model_) {}

std::array<float, kParamCount> LiveEngine::ModelEdits::storeValues() const {
    std::array<float, kParamCount> values;
    for (int row = 0; row < kParamCount; ++row) values[static_cast<std::size_t>(row)] = owner_->store_->get(row);
    return values;
}

Patch LiveEngine::ModelEdits::currentPatch() {
    if (owner_->handOverPause_) owner_->handOverPause_("read");
    const std::array<float, kParamCount> values = storeValues();
    return capturePatch(owner_->model_, values.data(), PatchScope::Complete, true);
}

void LiveEngine::ModelEdits::setLfoShape(std::uint32_t lfo, const DrawnShape& points) {
    if (lfo > 3) return;
    model_.setLfoShape(lfo, points);
    auto change = changeOf(EngineChange::kLfoShape);
    change->lfo = lfo;
    change->lfoPoints = points;
    owner_->handOver(std::move(change));
}

void LiveEngine::ModelEdits::setVolumeShape(const DrawnShape& points) {
    model_.setVolumeShape(points);
    auto change = changeOf(EngineChange::kVolumeShape);
    change->volumePoints = points;
    owner_->handOver(std::move(change));
}

void LiveEngine::ModelEdits::setMseg(std::uint32_t index, const lumo::dsp::Mseg& shape) {
    if (index > 1) return;
    model_.setMseg(index, shape);
    auto change = changeOf(EngineChange::kMseg);
    change->msegIndex = index;
    // The model's normalised copy, as the engine's own setter would leave it.
    change->mseg = *owner_->model_.mseg(static_cast<std::int32_t>(index));
    owner_->handOver(std::move(change));
}

void LiveEngine::ModelEdits::handOverRoutings(std::vector<std::int32_t> keepSlewsFrom) {
    auto change = changeOf(EngineChange::kRoutings);
    change->routings = lumo::dsp::ModMatrix::buildRoutingTable(owner_->model_.modMatrix().routings);
    change->keepSlewsFrom = std::move(keepSlewsFrom);
    owner_->handOver(std::move(change));
}

void LiveEngine::ModelEdits::addModulation(std::uint32_t source, std::uint32_t target, float depth,
                                           std::uint32_t scope) {
    const std::size_t before = owner_->model_.modMatrix().routings.size();
    // The buffers of a module the routing may switch on go first.
    lumo::dsp::RowMask moved;
    moved.set(target);
    const std::array<float, kParamCount> values = storeValues();
    const std::uint32_t wanted =
        owner_->model_.wantedModuleBuffers(values.data(), moved, false) & ~owner_->heldBuffers_;
    if (wanted != 0) owner_->provideModuleBuffers(wanted);
    model_.addModulation(source, target, depth, scope);
    if (owner_->model_.modMatrix().routings.size() == before) return;  // refused
    std::vector<std::int32_t> keep = sameRoutings(before);
    keep.push_back(-1);
    handOverRoutings(std::move(keep));
}

void LiveEngine::ModelEdits::removeModulation(std::uint32_t index) {
    const std::size_t before = owner_->model_.modMatrix().routings.size();
    if (index >= before) return;
    model_.removeModulation(index);
    std::vector<std::int32_t> keep = sameRoutings(before);
    keep.erase(keep.begin() + static_cast<std::ptrdiff_t>(index));
    handOverRoutings(std::move(keep));
}

void LiveEngine::ModelEdits::setModulationDepth(std::uint32_t index, float depth) {
    const std::size_t count = owner_->model_.modMatrix().routings.size();
    if (index >= count) return;
    model_.setModulationDepth(index, depth);
    handOverRoutings(sameRoutings(count));
}

void LiveEngine::ModelEdits::setModulationLag(std::uint32_t index, float lag) {
    const std::size_t count = owner_->model_.modMatrix().routings.size();
    if (index >= count) return;
    model_.setModulationLag(index, lag);
    handOverRoutings(sameRoutings(count));
}

void LiveEngine::ModelEdits::setModulationAudioRate(std::uint32_t index, bool on) {
    const std::size_t count = owner_->model_.modMatrix().routings.size();
    if (index >= count) return;
    model_.setModulationAudioRate(index, on);
    handOverRoutings(sameRoutings(count));
}

void LiveEngine::ModelEdits::handOverKnobMotions() {
    auto change = changeOf(EngineChange::kKnobMotions);
    change->knobMotions = owner_->model_.knobMotions();
    owner_->handOver(std::move(change));
}

void LiveEngine::ModelEdits::drawKnobMotion(const lumo::dsp::KnobMotionTrack& track) {
    model_.drawKnobMotion(track);
    handOverKnobMotions();
}

void LiveEngine::ModelEdits::removeKnobMotion(std::uint32_t row) {
    model_.removeKnobMotion(row);
    handOverKnobMotions();
}

void LiveEngine::ModelEdits::installWavetable(std::uint32_t oscillator, std::shared_ptr<lumo::dsp::Wavetable> table) {
    if (oscillator > 1 || !table) return;
    owner_->modelTables_[oscillator] = table;
    auto change = changeOf(EngineChange::kWavetables);
    change->tableSlots = 1u << oscillator;
    // The grain rendering is built here, at the engine's rate; a prepare in
    // between adopts the change before it changes the rate.
    change->renderings[oscillator].build(table, owner_->sampleRate());
    change->tables[oscillator] = std::move(table);
    owner_->handOver(std::move(change));
}

void LiveEngine::ModelEdits::chooseWavetable(std::uint32_t oscillator, std::string_view reference) {
    // Building a factory table takes a good part of a second: on this thread.
    if (oscillator > 1) return;
    installWavetable(oscillator, sharedFactoryWavetable(reference));
}

void LiveEngine::ModelEdits::importWavetable(std::uint32_t oscillator, const ImportedAudio& audio) {
    installWavetable(oscillator, audio.wavetable);
}

void LiveEngine::ModelEdits::importSample(std::uint32_t slot, const ImportedAudio& audio) {
    if (slot > 2) return;
    owner_->modelSamples_[slot] = audio.sample;
    auto change = changeOf(EngineChange::kSamples);
    change->sampleSlots = 1u << slot;
    change->samples[slot] = audio.sample;
    owner_->handOver(std::move(change));
}

void LiveEngine::ModelEdits::setScript(std::string_view source) {
    // The runtime compiles here; the program goes over as a change, in order
    // with the other changes (a text that does not compile changes nothing
    // that plays). A module the script switches on is found by the block
    // that plays it (provideMissedBuffers).
    model_.setScript(source);
    auto script = owner_->synth_.prepareScript(source, false);
    if (!script) return;
    auto change = changeOf(EngineChange::kScript);
    change->script = std::move(script);
    owner_->handOver(std::move(change));
}

void LiveEngine::ModelEdits::applyPatch(const Patch& patch, const ImportMap& imports) {
    LiveEngine& owner = *owner_;
    ParamStore& store = *owner.store_;
    // Decoding and building the patch's audio, the grain renderings of its
    // tables, and everything of the patch that grows with its size (values,
    // routings and their orders, shapes, knob motions) happen here; the
    // audio thread only sets values and swaps buffers.
    auto change = changeOf(EngineChange::kPatch);
    change->patch = std::make_unique<Patch>(patch);
    change->prepared = preparePatch(*change->patch);
    change->rows = rowsSetBy(patch);
    PatchSources sources = resolveSources(patch, imports);
    const double rate = owner.sampleRate();
    for (std::uint32_t i = 0; i < 2; ++i) {
        if (!sources.wavetables[i]) continue;
        change->parts |= EngineChange::kWavetables;
        change->tableSlots |= 1u << i;
        change->renderings[i].build(sources.wavetables[i], rate);
        change->tables[i] = sources.wavetables[i];
    }
    change->patchSamples = carriesAudio(patch.scope);
    if (change->patchSamples) change->samples = sources.samples;
    // A complete patch's script goes with it, compiled here: the block that
    // adopts the patch adopts its script. A section patch keeps the running one.
    if (patch.scope == PatchScope::Complete) {
        change->script = owner.synth_.prepareScript(patch.script, true);
        if (change->script) change->parts |= EngineChange::kScript;
    }

    // The model takes the patch first, from the values the store holds: the
    // values it ends on are what the engine will hold.
    lumo::dsp::SynthEngine& model = owner.model_;
    const std::array<float, kParamCount> before = storeValues();
    for (int row = 0; row < kParamCount; ++row)
        model.setParameter(static_cast<std::uint32_t>(row), before[static_cast<std::size_t>(row)]);
    PreparedPatch forModel = preparePatch(patch);
    installPreparedPatch(model, forModel);
    for (std::uint32_t i = 0; i < 2; ++i)
        if (sources.wavetables[i]) owner.modelTables_[i] = sources.wavetables[i];
    if (change->patchSamples) owner.modelSamples_ = sources.samples;
    applyPatchScript(model, patch);
    change->rows.forEach([&](std::uint32_t r) { change->values[r] = model.paramValue(static_cast<int>(r)); });

    // The module buffers the patch may switch on (its values, routings, knob
    // motions and script, on top of what the engine holds) go in the same
    // change, before the patch.
    std::array<float, kParamCount> after = before;
    change->rows.forEach([&](std::uint32_t r) { after[r] = change->values[r]; });
    const bool scripted = patch.scope == PatchScope::Complete && !patch.script.empty();
    const std::uint32_t wanted =
        model.wantedModuleBuffers(after.data(), lumo::dsp::RowMask{}, scripted) & ~owner.heldBuffers_;
    if (wanted != 0) {
        change->buffers = owner.synth_.planModuleBuffers(wanted, owner.heldBuffers_);
        if (change->buffers.modules != 0) {
            change->buffers.allocate();
            change->parts |= EngineChange::kBuffers;
            owner.heldBuffers_ |= change->buffers.modules;
        }
    }
    {
        // The rows the patch sets take the values the engine will hold; a
        // block that starts meanwhile carries none of them, so it plays the
        // old patch whole, and the first block after the hand-over the new.
        const ParamStore::Batch batch(store);
        change->rows.forEach([&](std::uint32_t r) {
            store.setQuietly(static_cast<int>(r), change->values[r]);
            // What the store holds is what the audio thread has carried.
            change->values[r] = store.get(static_cast<int>(r));
        });
        owner.handOver(std::move(change));
    }
    // What was resolved and not handed over is released here.
}

} // namespace lumo::instrument
