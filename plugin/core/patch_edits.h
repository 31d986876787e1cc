#pragma once
// The one way everything outside the audio thread changes the live sound
// beyond plain parameter values: routings, drawn shapes, MSEGs, knob motions,
// wavetables, samples, the script and whole patches.
//
// DirectPatchEdits applies each edit straight to an engine and is not
// thread-safe: it serves an engine its caller owns (the editor's preview
// engines, the live engine's model of the patch inside its edits,
// live_engine.h, which hand the audio thread prepared changes).
#include "engine/dsp/modulation/knob_motion.h"
#include "engine/dsp/modulation/mseg.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/patch.h"
#include "presets/assets/asset_refs.h"
#include "presets/audio_import/audio_import.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lumo::instrument {

inline constexpr std::uint32_t kDrawnShapePoints = 256;
using DrawnShape = std::array<float, kDrawnShapePoints>;

class PatchEdits {
public:
    virtual ~PatchEdits() = default;
    // The whole sound, leaving out parameters at their table default.
    virtual Patch currentPatch() = 0;
    virtual void setLfoShape(std::uint32_t lfo, const DrawnShape& points) = 0;
    virtual void setVolumeShape(const DrawnShape& points) = 0;
    virtual void setMseg(std::uint32_t index, const lumo::dsp::Mseg& shape) = 0;
    // A new routing at audio rate off and lag 0 (source a ModSource, scope a ModScope).
    virtual void addModulation(std::uint32_t source, std::uint32_t target, float depth, std::uint32_t scope) = 0;
    virtual void removeModulation(std::uint32_t index) = 0;
    virtual void setModulationDepth(std::uint32_t index, float depth) = 0;
    virtual void setModulationLag(std::uint32_t index, float lag) = 0;
    virtual void setModulationAudioRate(std::uint32_t index, bool on) = 0;
    // Replaces the motion of the track's row in place, or appends it; a track
    // with fewer than two points changes nothing.
    virtual void drawKnobMotion(const lumo::dsp::KnobMotionTrack& track) = 0;
    // Removes every motion of the row; the others keep their order.
    virtual void removeKnobMotion(std::uint32_t row) = 0;
    // A factory catalogue reference ("factory:sine"); anything else installs
    // the catalogue's fallback table.
    virtual void chooseWavetable(std::uint32_t oscillator, std::string_view reference) = 0;
    virtual void importWavetable(std::uint32_t oscillator, const ImportedAudio& audio) = 0;
    virtual void importSample(std::uint32_t slot, const ImportedAudio& audio) = 0;
    // Compiled on the calling thread and handed to the audio thread by the
    // script runtime's own lock-free hand-over.
    virtual void setScript(std::string_view source) = 0;
    // The patch within its scope, its audio resolved from the imports.
    virtual void applyPatch(const Patch& patch, const ImportMap& imports) = 0;
};

// Sorts the points by x (equal x in any order), holds x in 0..1, y and curve
// in -1..1 (a value that is not a number becomes 0), puts the first point at
// x = 0 and makes the first kKnobMotionMaxPoints of the result the track's
// points. With fewer than two points the track is left unchanged.
void rebuildKnobMotion(lumo::dsp::KnobMotionTrack& track, std::vector<lumo::dsp::KnobMotionPoint> points);

class DirectPatchEdits final : public PatchEdits {
public:
    explicit DirectPatchEdits(lumo::dsp::SynthEngine* engine) : engine_(engine) {}

    Patch currentPatch() override;
    void setLfoShape(std::uint32_t lfo, const DrawnShape& points) override;
    void setVolumeShape(const DrawnShape& points) override;
    void setMseg(std::uint32_t index, const lumo::dsp::Mseg& shape) override;
    void addModulation(std::uint32_t source, std::uint32_t target, float depth, std::uint32_t scope) override;
    void removeModulation(std::uint32_t index) override;
    void setModulationDepth(std::uint32_t index, float depth) override;
    void setModulationLag(std::uint32_t index, float lag) override;
    void setModulationAudioRate(std::uint32_t index, bool on) override;
    void drawKnobMotion(const lumo::dsp::KnobMotionTrack& track) override;
    void removeKnobMotion(std::uint32_t row) override;
    void chooseWavetable(std::uint32_t oscillator, std::string_view reference) override;
    void importWavetable(std::uint32_t oscillator, const ImportedAudio& audio) override;
    void importSample(std::uint32_t slot, const ImportedAudio& audio) override;
    void setScript(std::string_view source) override;
    void applyPatch(const Patch& patch, const ImportMap& imports) override;

private:
    lumo::dsp::SynthEngine* engine_;
};

} // namespace lumo::instrument
