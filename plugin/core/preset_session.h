#pragma once
// The document controller of one plug-in instance: which sound is loaded,
// where it came from, whether it has unsaved changes, and how to go back.
//
// It holds the instance's preset library, the current patch with the audio it
// imported, the record of the document the sound was read from, the tracked
// patch edits through which the editor changes the sound, and either the
// host's undo service or a short history of its own. Whole-sound changes
// (loads, new, open) are undo steps named here; the tracked edits name the
// finer ones.
//
// Main thread only. Changes reach the engine through the inner patch edits
// (the live engine's hand over prepared changes) and the parameter store,
// both safe to use while the audio thread renders; a whole sound's values and
// its patch go in one store batch, so no block plays half of a load.
#include "engine/param_store.h"
#include "engine/patch.h"
#include "plugin/core/host_undo.h"
#include "plugin/core/patch_edits.h"
#include "plugin/core/audition/preset_phrases.h"
#include "presets/library/preset_library.h"
#include "presets/preset_record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::instrument {

// Every row of the patch's scope back to its default, then the patch's stored
// values, all quietly (no change count); the complete and modulation scopes
// also take the four macros.
void writePatchParameters(const Patch& patch, ParamStore& store);

class PresetSession {
public:
    // The edits the editor calls: forwarded to the inner edits, counted for the
    // unsaved-changes test, named for the host's undo, and, for wavetables and
    // samples, mirrored into the session's patch and asset map.
    class Tracked final : public PatchEdits {
    public:
        Tracked(PatchEdits& inner, Patch& patch, ImportMap& assets, HostUndo* const& hostUndo);  // [main-thread]

        Patch currentPatch() override;  // [main-thread]
        void setLfoShape(std::uint32_t lfo, const DrawnShape& points) override;  // [main-thread]
        void setVolumeShape(const DrawnShape& points) override;  // [main-thread]
        void setMseg(std::uint32_t index, const lumo::dsp::Mseg& shape) override;  // [main-thread]
        // [main-thread]
        void addModulation(std::uint32_t source, std::uint32_t target, float depth, std::uint32_t scope) override;
        void removeModulation(std::uint32_t index) override;  // [main-thread]
        void setModulationDepth(std::uint32_t index, float depth) override;  // [main-thread]
        void setModulationLag(std::uint32_t index, float lag) override;  // [main-thread]
        void setModulationAudioRate(std::uint32_t index, bool on) override;  // [main-thread]
        void drawKnobMotion(const lumo::dsp::KnobMotionTrack& track) override;  // [main-thread]
        void removeKnobMotion(std::uint32_t row) override;  // [main-thread]
        // An oscillator beyond the two wavetable oscillators, or a sample slot
        // beyond the three, changes nothing: not the patch, the assets, the
        // engine or the counts.
        void chooseWavetable(std::uint32_t oscillator, std::string_view reference) override;  // [main-thread]
        void importWavetable(std::uint32_t oscillator, const ImportedAudio& audio) override;  // [main-thread]
        void importSample(std::uint32_t slot, const ImportedAudio& audio) override;  // [main-thread]
        void setScript(std::string_view source) override;  // [main-thread]
        void applyPatch(const Patch& patch, const ImportMap& imports) override;  // [main-thread]

        // Opened when the editor's mouse button goes down, closed when it comes
        // up: the edits in between are one undo step named after the last.
        void setGesture(bool open);  // [main-thread]

        // Called after every edit made outside a gesture, and once when a
        // gesture in which edits were made closes. [main-thread]
        void setChanged(std::function<void()> listener) { changed_ = std::move(listener); }

        std::uint32_t editCount() const { return editCount_; }  // [main-thread]
        std::uint64_t importCount() const { return importCount_; }  // [main-thread]

    private:
        void named(std::string_view name);
        // Drops the asset under the key and every imported-audio record with
        // that path.
        void forgetAsset(const std::string& key);

        PatchEdits* inner_;
        Patch* patch_;
        ImportMap* assets_;
        HostUndo* const* hostUndo_;
        std::uint32_t editCount_ = 0;
        std::uint64_t importCount_ = 0;
        bool gestureOpen_ = false;
        std::string pendingGestureName_;
        std::function<void()> changed_;
        bool changedInGesture_ = false;
    };

    // One step of the own undo history.
    struct Snapshot {
        std::string name;
        PatchBundle bundle;
        std::optional<std::uint64_t> index;
        std::string presetKey;  // of the entry at `index`, found again by it on restore
        bool dirty = false;
        PresetRecord record;
        std::optional<SimpleMeta> simpleMeta;
    };

    struct SaveResult {
        std::uint32_t status = 0;  // 0 saved (message: what the save noted, such as a file it
                                   // kept); 1 nothing to save over; 2 empty name; 3 name taken;
                                   // 4 no user folder; 5 writing failed (message)
        std::string message;
    };

    // The own history keeps at most this many steps.
    static constexpr std::size_t kUndoSteps = 4;

    // [main-thread]
    PresetSession(PresetLibrary library, ParamStore& store, PatchEdits& inner, std::filesystem::path userPresetFolder);
    PresetSession(const PresetSession&) = delete;
    PresetSession& operator=(const PresetSession&) = delete;

    // Whole-sound changes. An index beyond the list does nothing.
    void loadPreset(std::uint64_t index);  // [main-thread]
    void loadSectionPreset(std::uint64_t index);  // [main-thread]
    void newPatch();  // [main-thread]
    void openPreset(const PatchBundle& bundle);  // [main-thread]
    // A sound from the host (state or preset-load request), no undo step. The
    // current preset becomes the library entry whose key the sound carries
    // ("user:<bank>/<id>", "factory:<bank>/<id>"); without such an entry, a
    // factory preset of the sound's name. A user preset is never picked by its
    // name alone: one of another bank that merely shares the name is another
    // file, and saving over it would replace it.
    void applyLoadedPreset(const PatchBundle& bundle, bool edited, std::string_view presetKey = {});  // [main-thread]

    SaveResult saveCurrentPreset();  // [main-thread]
    SaveResult saveUserPresetAs(std::string_view name, std::string_view category);  // [main-thread]
    // Writes the sound as a preset file at the path, through a temporary file
    // beside it that replaces the file only when whole; a failed export (status
    // 5, with the system's reason) leaves a file that was there as it was.
    SaveResult exportPreset(const std::filesystem::path& path);  // [main-thread]

    bool hasUnsavedChanges() const;  // [main-thread]

    void undo();  // [main-thread]
    void redo();  // [main-thread]
    bool canUndo() const;  // [main-thread]
    bool canRedo() const;  // [main-thread]
    std::string undoName() const;  // [main-thread]
    std::string redoName() const;  // [main-thread]

    // The sound as the host state saves it.
    PatchBundle instanceSnapshot();  // [main-thread]
    // The sound at this moment, its parameters as the editor shows them.
    Patch livePatch();  // [main-thread]
    // The patch with the asset map's bytes for its "bundled:" references.
    PatchBundle documentRecord(const Patch& patch) const;  // [main-thread]

    // Set by the plug-in once the host offers undo; not owned.
    void setHostUndo(HostUndo* undo) { hostUndo_ = undo; }  // [main-thread]
    // Set by the plug-in right after construction; not owned.
    void setPhrasePlayer(PresetPhrases* player) { phrases_ = player; }  // [main-thread]
    // Called after every change of the parameter values the session makes
    // by itself (loads, section loads, new, open, its own undo and redo),
    // never for a sound the host hands it (applyLoadedPreset): the host
    // learns of these only through it.
    // [main-thread]
    void setOwnValuesChanged(std::function<void()> listener) { ownValuesChanged_ = std::move(listener); }
    // Called after every change of the sound that the host cannot see as a
    // parameter value and did not make itself: tracked edits (once per
    // gesture), loads, section loads, new, open, the own undo and redo, and
    // a change of the simple-mode description; never for a sound the host
    // hands it (applyLoadedPreset). The host then knows its project changed.
    // [main-thread]
    void setChangedBehindHost(std::function<void()> listener);

    const PresetLibrary& library() const { return library_; }  // [main-thread]
    const std::string& currentName() const { return currentName_; }  // [main-thread]
    std::optional<std::uint64_t> currentIndex() const { return currentIndex_; }  // [main-thread]
    Tracked& tracked() { return tracked_; }  // [main-thread]
    const PresetRecord& presetRecord() const { return record_; }  // [main-thread]
    std::uint64_t loadCounter() const { return loadCounter_; }  // [main-thread]
    const std::optional<SimpleMeta>& simpleMeta() const { return simpleMeta_; }  // [main-thread]
    // The editor sets it every frame of the simple mode: only a description
    // that differs from the one held counts as a change.
    void setSimpleMeta(std::optional<SimpleMeta> meta);  // [main-thread]
    const Patch& currentPatch() const { return patch_; }  // [main-thread]
    const ImportMap& assets() const { return assets_; }  // [main-thread]

private:
    void applyPatch(const Patch& patch, const ImportMap& imports);
    void recordUndoStep(std::string name);
    void flushPendingUndoName();
    void tellOwnValuesChanged() const {
        if (ownValuesChanged_) ownValuesChanged_();
    }
    void tellChangedBehindHost() const {
        if (changedBehindHost_) changedBehindHost_();
    }
    Snapshot makeSnapshot(std::string name);
    void restoreSnapshot(const Snapshot& snapshot);
    void markSaved(const Patch& saved);
    // The record reset, then a user preset's file read again into it (best
    // effort); gives the sound read with its imported audio.
    std::optional<PatchBundle> refreshRecord(const PresetEntry& entry);
    std::string freePresetId(std::string_view bank, std::string_view name) const;
    // `fresh`: a new preset, never one another instance saved meanwhile;
    // `id` and `file` get the id and file it was saved under.
    SaveResult writeUserPreset(std::string_view bank, const PatchBundle& bundle, std::string& id, bool fresh,
                               std::filesystem::path& file);
    std::optional<AuditionMotif> motifInUse() const;

    PresetLibrary library_;
    ParamStore* store_;
    Patch patch_;
    ImportMap assets_;
    HostUndo* hostUndo_ = nullptr;
    std::string pendingUndoName_;
    Tracked tracked_;
    PresetRecord record_;
    std::filesystem::path userFolder_;
    std::string currentName_ = "Init";
    std::optional<std::uint64_t> currentIndex_;
    std::uint64_t loadCounter_ = 0;
    std::function<void()> ownValuesChanged_;
    std::function<void()> changedBehindHost_;
    std::optional<SimpleMeta> simpleMeta_;
    std::uint64_t simpleMetaLoad_ = 0;  // the load counter at the last setSimpleMeta
    PresetPhrases* phrases_ = nullptr;
    std::uint64_t savedStoreCount_ = 0;
    std::uint32_t savedEditCount_ = 0;
    bool edited_ = false;
    bool sectionLoaded_ = false;
    std::vector<Snapshot> undoHistory_;
    std::vector<Snapshot> redoHistory_;
};

} // namespace lumo::instrument
