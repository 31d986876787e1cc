#pragma once
// A copy of the engine's live state, refreshed by the audio thread after every
// block and read by the editor and the host's live-values extension
// without a lock: CPU load, active voices, tempo, held
// notes, the modulated value and modulation range of every parameter, the
// value of every modulation source, and what the editor's meters show of the
// first sounding voice, the global LFOs, the arpeggiator and the keys. Every
// field is a relaxed atomic: a reader may see fields from two neighbouring
// blocks, never a torn value. Display data only.
#include "engine/dsp/common/row_mask.h"
#include "engine/param_address.h"
#include "engine/param_table.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace lumo::dsp {
class SynthEngine;
}

namespace lumo::instrument {

struct LiveSnapshot {
    static constexpr std::size_t kScopeSize = 2048;

    struct ParamLive {
        float modulated = 0.0f;
        float low = 0.0f;
        float high = 0.0f;
    };

    // Audio thread, after each block: refreshes every field above the scope
    // data from the engine. load = processing time / block duration.
    void capture(const lumo::dsp::SynthEngine& engine, float loadValue);
    // The same, with only the rows in `rows` of the per-row fields: those
    // whose live values changed since the last capture (the engine's
    // takeLiveRowChanges).
    void capture(const lumo::dsp::SynthEngine& engine, float loadValue, const lumo::dsp::RowMask& rows);
    // The per-row fields of the rows in `rows` alone (modulated value and
    // display range), as capture takes them.
    void captureRows(const lumo::dsp::SynthEngine& engine, const lumo::dsp::RowMask& rows);

    ParamLive paramLive(int row) const;
    // The caller passes 0..28.
    float modSourceValue(std::uint32_t source) const;
    // False for keys outside 0..127.
    bool isNoteHeld(int key) const;
    // Whether a key 0..127 is down (false outside).
    bool isKeyDown(int key) const;

    std::atomic<float> load{0.0f};
    // The blocks captured so far: a reader that sees it stand still knows
    // that nothing renders, and that load is an old figure.
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint32_t> activeVoices{0};
    std::atomic<double> tempo{0.0};
    std::atomic<std::uint64_t> heldNotes[2] = {0, 0};  // bit k of word k / 64
    std::array<std::atomic<float>, kParamCount> modulated{};
    std::array<std::atomic<float>, kParamCount> displayLow{};
    std::array<std::atomic<float>, kParamCount> displayHigh{};
    std::array<std::atomic<float>, lumo::dsp::kModSourceCount> modSources{};

    // The first sounding voice in pool order (all 0 without one): its amp
    // level and mod envelope values, the stage words of its amp, mod 1 and
    // mod 2 envelopes, its seconds into MSEG 1 and 2 and its bloom sources.
    std::atomic<float> ampLevel{0.0f};
    std::array<std::atomic<float>, 2> modEnvValues{};
    std::array<std::atomic<std::uint32_t>, 3> envelopeStages{};
    std::array<std::atomic<float>, 2> msegPositions{};
    std::atomic<float> noteBloom{0.0f};
    std::atomic<float> repetitionBloom{0.0f};
    // The chord source, the global LFOs' phases (0..1) and the volume
    // shaper's place in its cycle (0..1).
    std::atomic<float> chordValue{0.0f};
    std::array<std::atomic<float>, 4> lfoPhases{};
    std::atomic<float> volumeShaperPhase{0.0f};
    // The arpeggiator's step (-1 after reset) and cycle length in steps.
    std::atomic<std::int32_t> arpStep{-1};
    std::atomic<std::int32_t> arpCycleLength{0};
    // Key presses held and the keys down (bit k of word k / 64), whether
    // the host gave a tempo and the tempo the editor shows.
    std::atomic<std::uint32_t> heldKeyCount{0};
    std::atomic<std::uint64_t> keysDown[2] = {0, 0};
    std::atomic<bool> hostTempoKnown{false};
    std::atomic<double> displayedTempo{120.0};

    // Block-end data the live engine writes itself (capture does not touch it):
    // two scope buffers of the output and a new-data flag for the spectrum view.
    std::array<std::atomic<float>, kScopeSize> scopeLeft{};
    std::array<std::atomic<float>, kScopeSize> scopeRight{};
    std::atomic<bool> scopeFresh{false};

private:
    // The editor's meters: the first sounding voice, LFO phases, arpeggiator, keys.
    void captureMeters(const lumo::dsp::SynthEngine& engine);
};

} // namespace lumo::instrument
