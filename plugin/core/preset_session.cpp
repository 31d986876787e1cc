/*
 * Keeps the state of the loaded preset around a live sound: its patch, imported audio, name,
 * library position, saved marks and undo steps. User edits pass through the tracked wrapper, which
 * forwards them to the inner edits, updates the session's asset records and counts them. Loads
 * write the parameter store and the patch in one batch, then reset the saved marks. Saves combine
 * the engine's patch with what only the session knows, write a document and update the library.
 * Undo uses whole-sound snapshots, or hands over to the host when one is set.
 */
#include "plugin/core/preset_session.h"

#include "documents/package.h"
#include "engine/param_address.h"
#include "engine/param_table.h"
#include "presets/patch_state.h"
#include "presets/platform/exclusive_files.h"
#include "presets/platform/files.h"
#include "presets/preset_names.h"
#include "presets/startup/startup_presets.h"
#include "presets/user/user_presets.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumo::instrument {

namespace {

// The store rows that hold the four macros.
constexpr std::array<int, 4> kMacroRows = {75, 76, 253, 254};
// These limits guard the asset helpers below, which map an index outside the range to the first
// slot instead of rejecting it.
constexpr std::uint32_t kWavetableOscillators = 2;
constexpr std::uint32_t kSampleSlots = 3;

std::string* wavetableRef(Patch& patch, std::uint32_t oscillator) {
    return oscillator == 1 ? &patch.wavetable2 : &patch.wavetable1;
}

std::string* sampleRef(Patch& patch, std::uint32_t slot) {
    if (slot == 2) return &patch.sample3;
    if (slot == 1) return &patch.sample2;
    return &patch.sample1;
}

// An entry that is neither factory nor has an id is a loose preset file; it is loaded and saved
// along separate branches.
bool isUserPreset(const PresetEntry& entry) { return !entry.factory && !entry.id.empty(); }

// The first error is reported; the fixed text covers a failure that left only warnings or nothing,
// so the user still sees a reason.
std::string firstError(const lumo::doc::Diagnostics& diagnostics) {
    for (const auto& d : diagnostics)
        if (d.severity == lumo::doc::Severity::Error) return d.message;
    return "the preset could not be written";
}

// Strips the space character only, so tabs stay. The result still points into the caller's text
// and must not outlive it.
std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The warnings of a save that went through, for the status line.
std::string saveWarnings(const lumo::doc::Diagnostics& diagnostics) {
    std::string text;
    for (const auto& d : diagnostics) {
        if (d.severity != lumo::doc::Severity::Warning) continue;
        if (!text.empty()) text += "; ";
        text += d.message;
    }
    return text;
}

bool hasCode(const lumo::doc::Diagnostics& diagnostics, std::string_view code) {
    return std::any_of(diagnostics.begin(), diagnostics.end(), [&](const auto& d) { return d.code == code; });
}

} // namespace

// Covered rows go back to their defaults first, because a patch may leave out parameters that are
// at their default; without this pass such rows would keep the previous sound's values. Listed
// parameters follow, and the macros come last, so for their four rows a finite macro value wins
// over both earlier passes.
void writePatchParameters(const Patch& patch, ParamStore& store) {
    for (int row = 0; row < kParamCount; ++row)
        if (patchScopeCovers(patch.scope, row)) store.setQuietly(row, paramDefs[static_cast<std::size_t>(row)].defaultValue);
    for (const PatchParam& p : patch.parameters) {
        const int row = paramIndexForId(p.id);
        // A skipped entry leaves its row as the default pass left it, so one bad value does not
        // stop the rest of the patch.
        if (row >= kParamCount || !std::isfinite(p.value)) continue;
        store.setQuietly(row, p.value);
    }
    if (patch.scope == PatchScope::Complete || patch.scope == PatchScope::Modulation)
        for (std::size_t i = 0; i < kMacroRows.size(); ++i)
            if (std::isfinite(patch.macros[i])) store.setQuietly(kMacroRows[i], patch.macros[i]);
}

// ---- tracked edits -------------------------------------------------------------

PresetSession::Tracked::Tracked(PatchEdits& inner, Patch& patch, ImportMap& assets, HostUndo* const& hostUndo)
    : inner_(&inner), patch_(&patch), assets_(&assets), hostUndo_(&hostUndo) {}

// Called after the inner edit has been made. Outside a gesture the listener and the host hear of
// the edit at once; inside one, both reports wait for the gesture's end. Three depth edits in one
// drag add 3 to the edit count but give one beginChange, one listener call and one changeMade.
void PresetSession::Tracked::named(std::string_view name) {
    ++editCount_;
    if (gestureOpen_)
        changedInGesture_ = true;
    else if (changed_)
        changed_();
    // The wrapper holds the address of the session's pointer, not a copy, so a host undo set after
    // construction is seen here.
    HostUndo* undo = *hostUndo_;
    if (undo == nullptr) return;
    if (!gestureOpen_) {
        undo->changeMade(name);
        return;
    }
    // An empty pending name marks the first edit of the gesture, so beginChange is sent once.
    // Later edits only replace the name, and the last one names the undo step.
    if (pendingGestureName_.empty()) undo->beginChange();
    pendingGestureName_ = name;
}

// Closing reports what the gesture gathered, the listener before the host. A gesture without edits
// reports nothing. Both marks are cleared even when no host is set, so nothing leaks into the next
// gesture.
void PresetSession::Tracked::setGesture(bool open) {
    gestureOpen_ = open;
    if (open) return;
    if (changedInGesture_ && changed_) changed_();
    changedInGesture_ = false;
    if (!pendingGestureName_.empty() && *hostUndo_ != nullptr) (*hostUndo_)->changeMade(pendingGestureName_);
    pendingGestureName_.clear();
}

// The key belongs to an oscillator or slot, not to the audio. Removing the blob and its records
// together means that a second import into the same slot replaces the first and leaves no
// duplicate record.
void PresetSession::Tracked::forgetAsset(const std::string& key) {
    assets_->erase(key);
    std::erase_if(patch_->bundledWavetables, [&](const BundledWavetable& w) { return w.path == key; });
    std::erase_if(patch_->bundledSamples, [&](const BundledSample& s) { return s.path == key; });
}

Patch PresetSession::Tracked::currentPatch() { return inner_->currentPatch(); }

void PresetSession::Tracked::setLfoShape(std::uint32_t lfo, const DrawnShape& points) {
    inner_->setLfoShape(lfo, points);
    named("Draw LFO shape");
}

void PresetSession::Tracked::setVolumeShape(const DrawnShape& points) {
    inner_->setVolumeShape(points);
    named("Draw volume shape");
}

void PresetSession::Tracked::setMseg(std::uint32_t index, const lumo::dsp::Mseg& shape) {
    inner_->setMseg(index, shape);
    named("Draw MSEG");
}

void PresetSession::Tracked::addModulation(std::uint32_t source, std::uint32_t target, float depth,
                                           std::uint32_t scope) {
    inner_->addModulation(source, target, depth, scope);
    named("Add modulation");
}

void PresetSession::Tracked::removeModulation(std::uint32_t index) {
    inner_->removeModulation(index);
    named("Remove modulation");
}

void PresetSession::Tracked::setModulationDepth(std::uint32_t index, float depth) {
    inner_->setModulationDepth(index, depth);
    named("Modulation depth");
}

void PresetSession::Tracked::setModulationLag(std::uint32_t index, float lag) {
    inner_->setModulationLag(index, lag);
    named("Modulation lag");
}

void PresetSession::Tracked::setModulationAudioRate(std::uint32_t index, bool on) {
    inner_->setModulationAudioRate(index, on);
    named("Modulation at audio rate");
}

void PresetSession::Tracked::drawKnobMotion(const lumo::dsp::KnobMotionTrack& track) {
    inner_->drawKnobMotion(track);
    named("Draw knob motion");
}

void PresetSession::Tracked::removeKnobMotion(std::uint32_t row) {
    inner_->removeKnobMotion(row);
    named("Remove knob motion");
}

void PresetSession::Tracked::chooseWavetable(std::uint32_t oscillator, std::string_view reference) {
    if (oscillator >= kWavetableOscillators) return;
    // The slot's imported audio is dropped before the reference changes, so the session does not
    // keep a blob for a slot that now names a factory table.
    forgetAsset(wavetableAssetKey(oscillator));
    *wavetableRef(*patch_, oscillator) = std::string(reference);
    inner_->chooseWavetable(oscillator, reference);
    named("Choose wavetable");
}

void PresetSession::Tracked::importWavetable(std::uint32_t oscillator, const ImportedAudio& audio) {
    // Rejected before anything is touched: without a decoded table, the old asset, the reference
    // and the edit count stay as they are.
    if (oscillator >= kWavetableOscillators || audio.wavetable == nullptr) return;
    const std::string key = wavetableAssetKey(oscillator);
    forgetAsset(key);
    *wavetableRef(*patch_, oscillator) = std::string(kBundledPrefix) + key;
    BundledWavetable record;
    record.path = key;
    record.name = audio.displayName;
    record.sourceFile = audio.fileName;
    // Negative counts are held at 0 before the cast, since -1 would otherwise become 4294967295.
    record.frameCount = static_cast<std::uint32_t>(std::max(audio.wavetable->frameCount, 0));
    record.frameSize = 2048;
    patch_->bundledWavetables.push_back(std::move(record));
    (*assets_)[key] = audio.blob;
    ++importCount_;
    inner_->importWavetable(oscillator, audio);
    named("Import wavetable");
}

void PresetSession::Tracked::importSample(std::uint32_t slot, const ImportedAudio& audio) {
    if (slot >= kSampleSlots || audio.sample == nullptr) return;
    const std::string key = sampleAssetKey(slot);
    forgetAsset(key);
    *sampleRef(*patch_, slot) = std::string(kBundledPrefix) + key;
    const lumo::dsp::SampleBuffer& s = *audio.sample;
    // Two channels only when they differ; a NaN never equals itself, so it
    // counts as a difference.
    bool stereo = s.left.size() != s.right.size();
    // The loop runs only when both sides have the same length, which keeps the index valid for the
    // right side too, and it stops at the first differing sample.
    for (std::size_t i = 0; !stereo && i < s.left.size(); ++i) stereo = !(s.left[i] == s.right[i]);
    BundledSample record;
    record.path = key;
    record.name = audio.displayName;
    record.sourceFile = audio.fileName;
    record.length = static_cast<std::uint32_t>(std::max(s.length, 0));
    record.channels = stereo ? 2 : 1;
    record.sourceRate = s.sampleRate;
    patch_->bundledSamples.push_back(std::move(record));
    (*assets_)[key] = audio.blob;
    ++importCount_;
    inner_->importSample(slot, audio);
    named("Import sample");
}

void PresetSession::Tracked::setScript(std::string_view source) {
    inner_->setScript(source);
    named("Edit script");
}

// Passed on without a name or an edit count: the session records its own undo step for a load, and
// the load must not look like an unsaved edit.
void PresetSession::Tracked::applyPatch(const Patch& patch, const ImportMap& imports) {
    inner_->applyPatch(patch, imports);
}

// ---- session ---------------------------------------------------------------------

PresetSession::PresetSession(PresetLibrary library, ParamStore& store, PatchEdits& inner,
                             std::filesystem::path userPresetFolder)
    : library_(std::move(library)),
      store_(&store),
      patch_(initPatch()),
      tracked_(inner, patch_, assets_, hostUndo_),
      userFolder_(std::move(userPresetFolder)) {}

// The common core of loads and snapshot restores. It replaces the sound and the session's patch
// and assets and resets the saved marks, but leaves the name, library index, document record and
// simple description alone; callers set those that change afterwards.
void PresetSession::applyPatch(const Patch& patch, const ImportMap& imports) {
    {
        // The values and the patch reach the audio thread together.
        const ParamStore::Batch batch(*store_);
        writePatchParameters(patch, *store_);
        tracked_.applyPatch(patch, imports);
    }
    patch_ = patch;
    assets_ = imports;
    ++loadCounter_;
    // Read after the batch, so the load's own writes are already included and the new sound starts
    // out as unchanged.
    savedStoreCount_ = store_->changeCount();
    savedEditCount_ = tracked_.editCount();
    edited_ = false;
    sectionLoaded_ = false;
    if (phrases_ != nullptr) phrases_->setPresetMotif(patch.auditionMotif);
}

Patch PresetSession::livePatch() {
    // The inner edits' patch: their model's parts with the store's values.
    // What the engine never holds comes from the session's own patch.
    Patch live = tracked_.currentPatch();
    live.wavetable1 = patch_.wavetable1;
    live.wavetable2 = patch_.wavetable2;
    live.sample1 = patch_.sample1;
    live.sample2 = patch_.sample2;
    live.sample3 = patch_.sample3;
    live.bundledWavetables = patch_.bundledWavetables;
    live.bundledSamples = patch_.bundledSamples;
    live.category = patch_.category;
    live.complexity = patch_.complexity;
    live.tags = patch_.tags;
    live.auditionMotif = patch_.auditionMotif;
    // Holding a simple description is what marks the sound as made in beginner mode; without one
    // it is marked as advanced.
    if (simpleMeta_) {
        live.simpleMeta = *simpleMeta_;
        live.savedFromSimple = true;
        live.savedFromMode = "beginner";
    } else {
        live.savedFromMode = "advanced";
    }
    return live;
}

// Packs a patch with only the audio its source slots refer to, so blobs left in the session's
// assets by earlier choices are not written out. A reference is the bundled prefix followed by the
// asset key. When no blob is held for a key, the reference stays in the patch and no import is
// added.
PatchBundle PresetSession::documentRecord(const Patch& patch) const {
    PatchBundle bundle;
    bundle.patch = patch;
    for (const SourceSlot& slot : sourceSlots) {
        const std::string& ref = patch.*slot.field;
        if (!ref.starts_with(kBundledPrefix)) continue;
        const std::string key = ref.substr(kBundledPrefix.size());
        const auto it = assets_.find(key);
        if (it != assets_.end()) bundle.imports.emplace(key, it->second);
    }
    return bundle;
}

PatchBundle PresetSession::instanceSnapshot() {
    Patch live = livePatch();
    live.name = currentName_;
    return documentRecord(live);
}

// Takes a full copy of the present sound and session state. The preset's key is stored beside its
// index because later saves can shift the library, and a stale index past the end leaves the key
// empty.
PresetSession::Snapshot PresetSession::makeSnapshot(std::string name) {
    Snapshot s;
    s.name = std::move(name);
    s.bundle = instanceSnapshot();
    s.index = currentIndex_;
    if (currentIndex_ && *currentIndex_ < library_.presets.size())
        s.presetKey = presetKey(library_.presets[*currentIndex_]);
    s.dirty = hasUnsavedChanges();
    s.record = record_;
    s.simpleMeta = simpleMeta_;
    return s;
}

void PresetSession::restoreSnapshot(const Snapshot& snapshot) {
    // Must come before the assignments below, since it clears the edited mark that the last line
    // brings back. The saved counters now match the restored sound, so that mark alone carries the
    // snapshot's unsaved state. If the key is no longer in the library, no entry is selected.
    applyPatch(snapshot.bundle.patch, snapshot.bundle.imports);
    currentName_ = snapshot.bundle.patch.name;
    // Saves insert into the library, so the entry is found again by its key:
    // an index taken earlier may name another preset by now.
    currentIndex_.reset();
    if (snapshot.index) {
        const auto& presets = library_.presets;
        for (std::size_t i = 0; i < presets.size(); ++i)
            if (presetKey(presets[i]) == snapshot.presetKey) {
                currentIndex_ = i;
                break;
            }
    }
    record_ = snapshot.record;
    simpleMeta_ = snapshot.simpleMeta;
    edited_ = snapshot.dirty;
}

// Call this before the sound changes, because the snapshot must hold the state to return to. With
// a host undo only the name is kept, and flushPendingUndoName must follow once the change is in
// place.
void PresetSession::recordUndoStep(std::string name) {
    if (hostUndo_ != nullptr) {
        pendingUndoName_ = std::move(name);
        return;
    }
    undoHistory_.push_back(makeSnapshot(std::move(name)));
    // One step is added per call, so removing the oldest one is enough to return to the limit. A
    // new action also ends the redo chain.
    if (undoHistory_.size() > kUndoSteps) undoHistory_.erase(undoHistory_.begin());
    redoHistory_.clear();
}

// The name is cleared even if the host has gone since it was recorded, so it cannot be attached to
// a later change.
void PresetSession::flushPendingUndoName() {
    if (hostUndo_ != nullptr && !pendingUndoName_.empty()) hostUndo_->changeMade(pendingUndoName_);
    pendingUndoName_.clear();
}

// Makes the document record match the entry, and returns the preset as read from disk when it is a
// user preset. The record is emptied first, so a factory preset or loose file does not inherit the
// record of the preset before it.
std::optional<PatchBundle> PresetSession::refreshRecord(const PresetEntry& entry) {
    record_ = PresetRecord{};
    if (!isUserPreset(entry)) return std::nullopt;
    lumo::doc::Diagnostics ignored;
    return loadUserPreset(userFolder_, entry.bank, entry.id, record_, ignored);
}

void PresetSession::loadPreset(std::uint64_t index) {
    if (index >= library_.presets.size()) return;
    // A copy, because the patch read from disk is put into it below; the library's own entry is
    // left alone.
    PresetEntry entry = library_.presets[index];
    // Taken before refreshRecord, which overwrites the record that the undo snapshot has to
    // contain.
    recordUndoStep("load " + entry.name);
    ImportMap imports;
    // The library lists a user preset without its audio; the file read now
    // gives the sound with the audio it uses.
    if (auto read = refreshRecord(entry)) {
        read->patch.name = entry.name;
        entry.setPatch(std::move(read->patch));
        imports = std::move(read->imports);
    }
    // A loose file is read again only when one of its slots uses bundled audio, and only the
    // imports are taken from it. If the read fails, the listed patch is still applied, with no
    // imports.
    if (!entry.factory && entry.id.empty() && !entry.file.empty()) {
        const bool bundled = std::any_of(sourceSlots.begin(), sourceSlots.end(), [&](const SourceSlot& slot) {
            return (entry.patch().*slot.field).starts_with(kBundledPrefix);
        });
        if (bundled) {
            lumo::doc::Diagnostics ignored;
            if (auto read = readPresetFile(entry.file, ignored)) imports = std::move(read->imports);
        }
    }
    applyPatch(entry.patch(), imports);
    currentName_ = entry.name;
    currentIndex_ = index;
    flushPendingUndoName();
    tellOwnValuesChanged();
    tellChangedBehindHost();
}

// Changes part of the sound and so bypasses the session's applyPatch: the current name, index,
// record and saved counters stay with the preset the section was loaded into.
void PresetSession::loadSectionPreset(std::uint64_t index) {
    if (index >= library_.sectionPresets.size()) return;
    const PresetEntry entry = library_.sectionPresets[index];
    recordUndoStep("load " + entry.name);
    const Patch& section = entry.patch();
    {
        const ParamStore::Batch batch(*store_);
        writePatchParameters(section, *store_);
        tracked_.applyPatch(section, {});
    }
    // The engine does not hold these references, so livePatch would save the old ones unless they
    // are updated here. An empty wavetable reference keeps the current table's, while sample
    // references are taken even when empty, which clears the slot's reference.
    if (section.scope == PatchScope::Oscillators) {
        if (!section.wavetable1.empty()) patch_.wavetable1 = section.wavetable1;
        if (!section.wavetable2.empty()) patch_.wavetable2 = section.wavetable2;
        patch_.sample1 = section.sample1;
        patch_.sample2 = section.sample2;
        patch_.sample3 = section.sample3;
    }
    // Makes the sound count as unsaved, since the writes above were neither counted as tracked
    // edits nor followed by new saved marks.
    sectionLoaded_ = true;
    flushPendingUndoName();
    tellOwnValuesChanged();
    tellChangedBehindHost();
}

void PresetSession::newPatch() {
    recordUndoStep("New");
    const Patch init = initPatch();
    applyPatch(init, {});
    currentName_ = init.name;
    currentIndex_.reset();
    record_ = PresetRecord{};
    flushPendingUndoName();
    tellOwnValuesChanged();
    tellChangedBehindHost();
}

// The preset is treated as having no library entry, so saveCurrentPreset answers with status 1
// until it is saved under a name. A nameless bundle gives the undo step "open preset" and shows as
// "Init".
void PresetSession::openPreset(const PatchBundle& bundle) {
    const std::string& name = bundle.patch.name;
    recordUndoStep("open " + (name.empty() ? std::string("preset") : name));
    applyPatch(bundle.patch, bundle.imports);
    currentName_ = name.empty() ? std::string("Init") : name;
    currentIndex_.reset();
    record_ = PresetRecord{};
    flushPendingUndoName();
    tellOwnValuesChanged();
    tellChangedBehindHost();
}

// Restores a stored sound without recording an undo step or telling the host, unlike the loads
// above. The edited mark is passed in and set last, because applyPatch clears it.
void PresetSession::applyLoadedPreset(const PatchBundle& bundle, bool edited, std::string_view presetKeyText) {
    applyPatch(bundle.patch, bundle.imports);
    currentName_ = bundle.patch.name;
    // The entry the sound was saved from, by its key; else by name, but a
    // user preset only when its key is that key: a same-named preset of
    // another bank is another file.
    currentIndex_.reset();
    if (!presetKeyText.empty())
        for (std::size_t i = 0; i < library_.presets.size() && !currentIndex_; ++i)
            if (presetKey(library_.presets[i]) == presetKeyText) currentIndex_ = i;
    if (!currentIndex_) {
        currentIndex_ = findPresetByName(library_.presets, currentName_);
        if (currentIndex_ && !library_.presets[*currentIndex_].factory) currentIndex_.reset();
    }
    if (currentIndex_)
        refreshRecord(library_.presets[*currentIndex_]);
    else
        record_ = PresetRecord{};
    edited_ = edited;
}

void PresetSession::setChangedBehindHost(std::function<void()> listener) {
    // Copied before the original is moved into the wrapper: the session's copy serves loads and
    // undo, the wrapper's serves edits.
    changedBehindHost_ = listener;
    tracked_.setChanged(std::move(listener));
}

namespace {

bool sameSimpleMeta(const SimpleMeta& a, const SimpleMeta& b) {
    const auto sameCharacter = [](const SimpleCharacter& x, const SimpleCharacter& y) {
        return x.name == y.name && x.amount == y.amount;
    };
    const auto sameEffect = [](const SimpleEffect& x, const SimpleEffect& y) {
        return x.name == y.name && x.on == y.on && x.amount == y.amount && x.variantPosition == y.variantPosition;
    };
    // Both ends are given to std::equal, so lists of different length compare as unequal instead
    // of being read past the shorter one.
    return a.metaVersion == b.metaVersion && a.timbreName == b.timbreName && a.timbreCategory == b.timbreCategory &&
           a.blockSteps == b.blockSteps && a.padX == b.padX && a.padY == b.padY && a.padActive == b.padActive &&
           std::equal(a.character.begin(), a.character.end(), b.character.begin(), b.character.end(), sameCharacter) &&
           std::equal(a.effects.begin(), a.effects.end(), b.effects.begin(), b.effects.end(), sameEffect);
}

} // namespace

void PresetSession::setSimpleMeta(std::optional<SimpleMeta> meta) {
    // Worked out before the move below replaces the old value. Two empty descriptions are the
    // same, and the contents are compared only when both exist, because the has_value test comes
    // first.
    const bool same = meta.has_value() == simpleMeta_.has_value() && (!meta || sameSimpleMeta(*meta, *simpleMeta_));
    simpleMeta_ = std::move(meta);
    // The first description after a load describes the loaded sound: the
    // load told the host when it was the editor's own.
    const bool afterLoad = simpleMetaLoad_ != loadCounter_;
    // Remembering the load number silences one call per load: if the counter is at 5, the first
    // call stores 5 and says nothing, and a second call with other contents tells the host.
    simpleMetaLoad_ = loadCounter_;
    if (!same && !afterLoad) tellChangedBehindHost();
}

// Edits are counted, not compared, so drawing a shape and then drawing it back still reads as
// unsaved. The two flags cover what the counters miss: a restored unsaved state and a loaded
// section.
bool PresetSession::hasUnsavedChanges() const {
    return edited_ || sectionLoaded_ || store_->changeCount() != savedStoreCount_ ||
           tracked_.editCount() != savedEditCount_;
}

// Call only after the write has succeeded. The saved patch becomes the session's own, so later
// livePatch calls take the new category and motif from it.
void PresetSession::markSaved(const Patch& saved) {
    patch_ = saved;
    if (phrases_ != nullptr) phrases_->setPresetMotif(saved.auditionMotif);
    savedStoreCount_ = store_->changeCount();
    savedEditCount_ = tracked_.editCount();
    edited_ = false;
    sectionLoaded_ = false;
}

// Without a phrase source the patch's own motif stands. With one, its answer decides, and a null
// answer means that no motif is saved.
std::optional<AuditionMotif> PresetSession::motifInUse() const {
    if (phrases_ == nullptr) return patch_.auditionMotif;
    const AuditionMotif* motif = phrases_->motifInUse();
    if (motif == nullptr) return std::nullopt;
    return *motif;
}

// An id needs to be unique only within its bank, so the same id in another bank does not count as
// taken.
std::string PresetSession::freePresetId(std::string_view bank, std::string_view name) const {
    // The library and the disk both: another instance may have saved a
    // preset with that id since this one listed the library.
    return freeUserPresetId(userFolder_, bank, name, [&](std::string_view id) {
        return std::any_of(library_.presets.begin(), library_.presets.end(), [&](const PresetEntry& e) {
            return !e.factory && !e.id.empty() && e.bank == bank && e.id == id;
        });
    });
}

// The caller's id is updated when a retry picks another one, and file receives the path through
// the save options. Use both only when the returned status is 0.
PresetSession::SaveResult PresetSession::writeUserPreset(std::string_view bank, const PatchBundle& bundle,
                                                         std::string& id, bool fresh, std::filesystem::path& file) {
    // A new preset whose id another instance saved meanwhile takes the next
    // free one; the other instance's preset stays as it was.
    for (int attempt = 0;; ++attempt) {
        lumo::doc::Diagnostics diagnostics;
        // Each attempt works on a copy, so the session's record changes only when the file has
        // been saved.
        PresetRecord record = record_;
        const lumo::doc::Package package = writePresetDocument(record, bundle, id, diagnostics);
        PresetSaveOptions options;
        options.mode = fresh ? PresetSaveMode::CreateOnly : PresetSaveMode::ReplaceOrCreate;
        options.savedFile = &file;
        if (saveUserPreset(userFolder_, bank, package, diagnostics, options)) {
            record_ = std::move(record);
            return {0, saveWarnings(diagnostics)};
        }
        // Only a new preset that lost its id is tried again. Attempts count from 0 and stop at 16,
        // which allows at most 17 writes; other errors return at once with status 5.
        if (!fresh || attempt >= 16 || !hasCode(diagnostics, "preset-id-taken")) return {5, firstError(diagnostics)};
        id = freePresetId(bank, bundle.patch.name);
    }
}

// Status 2 means an empty name, 3 a name already in the library in any letter case, and 4 no user
// folder; 5 comes from a failed write.
PresetSession::SaveResult PresetSession::saveUserPresetAs(std::string_view name, std::string_view category) {
    const std::string trimmed(trimSpaces(name));
    if (trimmed.empty()) return {2, {}};
    if (containsNameNoCase(library_.presets, trimmed)) return {3, {}};
    if (userFolder_.empty()) return {4, {}};

    Patch patch = livePatch();
    patch.name = trimmed;
    patch.category = std::string(category);
    patch.auditionMotif = motifInUse();
    const PatchBundle bundle = documentRecord(patch);
    const std::string bank = categorySlug(category);
    std::string id = freePresetId(bank, trimmed);
    std::filesystem::path file;
    SaveResult result = writeUserPreset(bank, bundle, id, true, file);
    // Leaving here keeps the library and the saved marks untouched, so after a failed save the
    // sound still counts as unsaved.
    if (result.status != 0) return result;

    markSaved(bundle.patch);
    PresetEntry entry;
    entry.name = trimmed;
    entry.category = bundle.patch.category;
    entry.setPatch(bundle.patch);
    entry.file = file;
    entry.bank = bank;
    entry.id = id;
    // Inserting shifts the entries behind it, so the current index is taken from the insertion and
    // not from an earlier search.
    currentIndex_ = insertPresetSorted(library_.presets, std::move(entry));
    currentName_ = trimmed;
    return result;
}

// Status 1 means there is nothing to overwrite: no current entry, a factory preset, or an entry
// with neither file nor id. The caller can then ask for a name and use saveUserPresetAs.
PresetSession::SaveResult PresetSession::saveCurrentPreset() {
    if (!currentIndex_ || *currentIndex_ >= library_.presets.size()) return {1, {}};
    const PresetEntry entry = library_.presets[*currentIndex_];
    if (entry.factory || (entry.file.empty() && entry.id.empty())) return {1, {}};

    Patch patch = livePatch();
    patch.name = entry.name;
    patch.category = entry.category;
    patch.auditionMotif = motifInUse();
    const PatchBundle bundle = documentRecord(patch);
    // The entry's own bank and id: the save replaces exactly the file that
    // holds them; an earlier version's file goes into the user library under
    // an id no preset of that bank holds yet.
    const std::string bank = entry.id.empty() ? categorySlug(entry.category) : entry.bank;
    // An entry without an id gets a new one and is written in create-only mode, while one with an
    // id replaces its own file.
    std::string id = entry.id.empty() ? freePresetId(bank, entry.name) : entry.id;
    std::filesystem::path file;
    SaveResult result = writeUserPreset(bank, bundle, id, entry.id.empty(), file);
    if (result.status != 0) return result;

    markSaved(bundle.patch);
    PresetEntry saved;
    saved.name = entry.name;
    saved.category = entry.category;
    saved.setPatch(bundle.patch);
    saved.file = file;
    saved.bank = bank;
    saved.id = id;
    // The entry is swapped at its own position, so currentIndex_ needs no update.
    replacePresetAt(library_.presets, *currentIndex_, std::move(saved));
    return result;
}

// Writes a copy outside the library. The record is copied and the saved marks are not touched, so
// exporting does not make an edited preset count as saved.
PresetSession::SaveResult PresetSession::exportPreset(const std::filesystem::path& path) {
    PatchBundle bundle = instanceSnapshot();
    bundle.patch.auditionMotif = motifInUse();
    PresetRecord record = record_;
    lumo::doc::Diagnostics diagnostics;
    const lumo::doc::Package package = writePresetDocument(record, bundle, slugify(currentName_), diagnostics);
    const auto bytes = lumo::doc::writePackage(package, diagnostics);
    if (!bytes) return {5, firstError(diagnostics)};
    // A temporary file beside the chosen one, moved over it when whole: a
    // failed write (a full disk) leaves the file that was there as it was.
    std::string reason;
    if (!replaceFile(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), reason))
        return {5, "Could not write " + pathToUtf8(path).value_or(std::string()) + ": " + reason};
    return {};
}

// With a host undo this only asks; the host decides when to restore. Otherwise the step leaves the
// history and the present sound is stored for redo before it is replaced. The step's name goes
// along, so undoing "load Bass" offers a redo of "load Bass".
void PresetSession::undo() {
    if (hostUndo_ != nullptr) {
        hostUndo_->requestUndo();
        return;
    }
    if (undoHistory_.empty()) return;
    Snapshot step = std::move(undoHistory_.back());
    undoHistory_.pop_back();
    redoHistory_.push_back(makeSnapshot(step.name));
    restoreSnapshot(step);
    tellOwnValuesChanged();
    tellChangedBehindHost();
}

void PresetSession::redo() {
    if (hostUndo_ != nullptr) {
        hostUndo_->requestRedo();
        return;
    }
    if (redoHistory_.empty()) return;
    Snapshot step = std::move(redoHistory_.back());
    redoHistory_.pop_back();
    // Pushed directly instead of through recordUndoStep, which would clear the redo steps that are
    // still waiting.
    undoHistory_.push_back(makeSnapshot(step.name));
    restoreSnapshot(step);
    tellOwnValuesChanged();
    tellChangedBehindHost();
}

// These queries follow the same rule as undo and redo: once a host undo is set, the session's own
// histories are not consulted.
bool PresetSession::canUndo() const { return hostUndo_ != nullptr ? hostUndo_->canUndo() : !undoHistory_.empty(); }
bool PresetSession::canRedo() const { return hostUndo_ != nullptr ? hostUndo_->canRedo() : !redoHistory_.empty(); }

// Names the step that undo would take back next, or gives an empty string when the session's own
// history has none.
std::string PresetSession::undoName() const {
    if (hostUndo_ != nullptr) return hostUndo_->undoName();
    return undoHistory_.empty() ? std::string() : undoHistory_.back().name;
}

std::string PresetSession::redoName() const {
    if (hostUndo_ != nullptr) return hostUndo_->redoName();
    return redoHistory_.empty() ? std::string() : redoHistory_.back().name;
}

} // namespace lumo::instrument
