#pragma once
// The editor's one read-only view of the playing instrument, read on the main
// thread while the audio thread renders. The patch's parts (routings, knob
// motions, shapes, tables, macro names, the script's text) come from the main
// thread's model of the patch (an engine that never renders, which only the
// main thread changes), never from the engine that plays. What the audio
// thread plays (meters, phases, live values, voices, steps) comes from the
// live snapshot it publishes after every block: a value may be a block old.
// The rate comes from the live engine's atomic copy: a host's reset prepares
// the engine again on the audio thread, rewriting the engine's own.
#include "engine/live_snapshot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumo::dsp {
class SynthEngine;
class Wavetable;
class ScriptRuntimeInterface;
struct ModRouting;
struct KnobMotionTrack;
struct Mseg;
} // namespace lumo::dsp

namespace lumo::instrument {

class SynthView {
public:
    using Tables = std::array<std::shared_ptr<lumo::dsp::Wavetable>, 2>;
    // `model`: the patch's parts; `tables`: the wavetables it plays;
    // `playing`: the engine that renders, of which only its thread-safe
    // members are read (the script runtime, the count of notes started);
    // `rate`: the live engine's copy of the engine's rate.
    SynthView(const lumo::dsp::SynthEngine& model, const Tables& tables, const lumo::dsp::SynthEngine& playing,
              const LiveSnapshot& live, const std::atomic<double>& rate)
        : model_(&model), tables_(&tables), engine_(&playing), live_(&live), rate_(&rate) {}

    // ---- the patch [main-thread] ----
    const std::vector<lumo::dsp::ModRouting>& routings() const;
    // At most one track per row, in the order the rows were first drawn.
    const std::vector<lumo::dsp::KnobMotionTrack>& knobMotions() const;
    // Wavetable slot 0 or 1 (clamped); null before a patch installs one.
    const std::shared_ptr<lumo::dsp::Wavetable>& wavetable(std::uint32_t index) const;
    // Macro name i (0..3), or an empty name.
    const std::string& macroName(std::uint32_t i) const;
    // The drawn shape of LFO i (256 entries), i clamped to 0..3.
    const float* lfoShapeTable(std::int32_t i) const;
    // MSEG i, i clamped to 0..1.
    const lumo::dsp::Mseg* mseg(std::int32_t i) const;
    // The volume shaper's 256-entry gain shape, and whether it is the falling ramp.
    const float* volumeShape() const;
    bool isDefaultVolumeShape() const;
    // The tape's flutter seed, from the engine's random seed.
    std::uint32_t tapeSeed() const;
    // The text of the script last loaded into the runtime.
    const std::string& scriptSource() const;
    // The engine's script runtime, which hands programs and log lines over
    // between threads itself. [thread-safe]
    lumo::dsp::ScriptRuntimeInterface* script() const;

    // ---- what plays [thread-safe] ----
    // The rate of the engine's last prepare (0 before it).
    double sampleRate() const { return rate_->load(std::memory_order_relaxed); }
    // Notes the engine has started, to tell that a new note began.
    std::uint32_t notesStarted() const;
    std::int32_t activeVoiceCount() const;
    // The row's modulated value and its display range (low, high).
    float liveParamValue(int row) const { return live_->paramLive(row).modulated; }
    std::pair<float, float> liveParamRange(int row) const;
    // The value of modulation source 0..28; 0 for any other.
    float modSourceValue(std::uint32_t source) const { return live_->modSourceValue(source); }
    // The first sounding voice (0 without one): amp level, mod envelope 1 or
    // 2 (which 0 or else), seconds into MSEG 1 or 2, the stage word of its amp
    // (0), mod 1 (1) or mod 2 (2) envelope, and its bloom sources.
    float liveAmpLevel() const;
    float liveModEnvValue(std::int32_t which) const;
    float liveMsegPosition(std::uint32_t which) const;
    std::uint32_t envelopeStage(std::int32_t envelope) const;
    float liveNoteBloom() const;
    float liveRepetitionBloom() const;
    float liveChordValue() const;
    // Global LFO i (0..3): its phase 0..1 and its source value; 0 for any other i.
    float lfoPhase(std::int32_t i) const;
    float liveLfoValue(std::uint32_t i) const;
    // MSEG 1 or 2 (i 0..1) as a source; 0 for any other i.
    float liveMsegValue(std::uint32_t i) const;
    float volumeShaperPhase() const;
    std::int32_t arpStep() const;
    std::int32_t arpCycleLength() const;
    std::uint32_t heldKeyCount() const;
    bool isKeyDown(std::int32_t key) const { return live_->isKeyDown(key); }
    bool hostTempoKnown() const;
    double displayedTempo() const;

private:
    const lumo::dsp::SynthEngine* model_;
    const Tables* tables_;
    const lumo::dsp::SynthEngine* engine_;
    const LiveSnapshot* live_;
    const std::atomic<double>* rate_;
};

} // namespace lumo::instrument
