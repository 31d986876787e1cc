#pragma once
// A copy of the engine's live state, refreshed by the audio thread after every
// block (inside the engine lock) and read by the editor and the host's
// live-values extension without a lock: CPU load, active voices, tempo, held
// notes, the modulated value and modulation range of every parameter and the
// value of every modulation source. Every field is a relaxed atomic: a reader
// may see fields from two neighbouring blocks, never a torn value. Display data
// only.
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

    ParamLive paramLive(int row) const;
    // The caller passes 0..28.
    float modSourceValue(std::uint32_t source) const;
    // False for keys outside 0..127.
    bool isNoteHeld(int key) const;

    std::atomic<float> load{0.0f};
    std::atomic<std::uint32_t> activeVoices{0};
    std::atomic<double> tempo{0.0};
    std::atomic<std::uint64_t> heldNotes[2] = {0, 0};  // bit k of word k / 64
    std::array<std::atomic<float>, kParamCount> modulated{};
    std::array<std::atomic<float>, kParamCount> displayLow{};
    std::array<std::atomic<float>, kParamCount> displayHigh{};
    std::array<std::atomic<float>, lumo::dsp::kModSourceCount> modSources{};

    // Block-end data the live engine writes itself (capture does not touch it):
    // two scope buffers of the output and a new-data flag for the spectrum view.
    std::array<std::atomic<float>, kScopeSize> scopeLeft{};
    std::array<std::atomic<float>, kScopeSize> scopeRight{};
    std::atomic<bool> scopeFresh{false};
};

} // namespace lumo::instrument
