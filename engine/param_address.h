#pragma once
// The three addresses of a parameter (row index, string id, host id), the names
// of the modulation sources and scopes, the sections of a patch, the host's
// remote-control pages, the rows that may carry a knob motion and the host's
// music-context names. Pure functions over static tables; any thread may call
// them, the audio thread included.
#include "engine/param_table.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumo::dsp {

// The 29 modulation sources; 29 means no source.
enum class ModSource : std::uint32_t {
    Lfo1 = 0, Lfo2, Lfo3, Lfo4, ModEnv1, ModEnv2, Macro1, Macro2, SampleAndHold, Velocity,
    ModWheel = 10, Aftertouch, PitchBend, MpePressure, MpeSlide, MpeGlide, ChordComplexity, NoteBloom,
    RepetitionBloom, RandomVoice1,
    RandomVoice2 = 20, Mseg1, Mseg2, Keytrack, Macro3, Macro4, StepSeq1, StepSeq2, NoteLength,
    None = 29,
};
inline constexpr std::uint32_t kModSourceCount = 29;

// Where a routing applies: once for all voices, per voice, or captured at note start.
enum class ModScope : std::uint32_t { Global = 0, PerVoice = 1, PerNoteCapture = 2 };

} // namespace lumo::dsp

namespace lumo::instrument {

// The part of the instrument a patch covers: complete, four sections, or one effect unit.
enum class PatchScope : std::uint32_t {
    Complete = 0, Oscillators = 1, Filter = 2, Modulation = 3, Effects = 4,
    AutoFilter = 5, Distortion = 6, Chorus = 7, Delay = 8, Reverb = 9, Eq = 10, VolumeShaper = 11,
    Tape = 12, Phaser = 13, Flanger = 14, Disperser = 15, Texture = 16, Stutter = 17,
};
inline constexpr std::uint32_t kPatchScopeCount = 18;

// FNV-1a 32 of the id; the host's invalid id 0xFFFFFFFF becomes 0xFFFFFFFE.
constexpr std::uint32_t hostIdForText(std::string_view id) {
    std::uint32_t h = 2166136261u;
    for (const char c : id) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    return h == 0xFFFFFFFFu ? 0xFFFFFFFEu : h;
}

// The row's host id; the caller passes 0..383.
constexpr std::uint32_t hostParamId(int row) { return hostIdForText(paramDefs[static_cast<std::size_t>(row)].id); }

// The first row with exactly this id; kNoParam when none.
int paramIndexForId(std::string_view id);

// The row of a host id, or nothing. A binary search over a table sorted at
// compile time: safe on the audio thread (no allocation, no lazy build).
std::optional<std::uint32_t> paramIndexForHostId(std::uint32_t hostId);

// Host id -> row for every row, the lower row winning on a repeated id.
std::unordered_map<std::uint32_t, std::uint32_t> buildHostIdMap();

// Names of modulation sources as documents and scripts spell them.
std::string_view modSourceName(std::uint32_t source);  // "unknown" for 29 and above
lumo::dsp::ModSource modSourceFromName(std::string_view name);  // exact match; None when unknown
std::optional<lumo::dsp::ModSource> modSourceFromId(std::uint32_t id);

std::string_view modScopeName(lumo::dsp::ModScope scope);
lumo::dsp::ModScope modScopeFromName(std::string_view name);  // anything unknown reads as global

// The section a row belongs to; Complete (0) for the five rows of no section
// (master volume and tune, key and tuning) and for rows outside 0..383.
PatchScope paramScope(int row);
// Whether a patch of this scope stores and applies the row.
bool patchScopeCovers(PatchScope scope, int row);

struct RemoteControlSlot {
    int row = kNoParam;
    bool present = false;
};
struct RemoteControlPage {
    std::string_view section;
    std::string_view name;
    std::array<RemoteControlSlot, 8> slots{};
};
const std::vector<RemoteControlPage>& remoteControlPages();

// The 25 rows that may carry a drawn knob motion, in order.
inline constexpr std::array<int, 25> knobMotionRows = {
    ParamRow::osc1_wt_pos, ParamRow::osc1_tune,   ParamRow::osc1_semi,    ParamRow::osc1_detune,
    ParamRow::osc1_level,  ParamRow::osc2_wt_pos, ParamRow::osc2_tune,    ParamRow::osc2_semi,
    ParamRow::osc2_detune, ParamRow::osc2_level,  ParamRow::osc3_wt_pos,  ParamRow::osc3_tune,
    ParamRow::osc3_semi,   ParamRow::osc3_detune, ParamRow::osc3_level,   ParamRow::sub_level,
    ParamRow::noise_level, ParamRow::noise_cutoff, ParamRow::filt_cutoff, ParamRow::filt_reso,
    ParamRow::filt_drive,  ParamRow::filt2_cutoff, ParamRow::filt2_reso,  ParamRow::filt2_drive,
    ParamRow::master_tune,
};
bool isKnobMotionRow(int row);

// The host's key, scale and tuning names mapped onto the scale_root,
// scale_type and tuning_type rows.
struct MusicContextValues {
    float root = 0.0f;
    float scale = 0.0f;
    float tuning = 0.0f;
    bool scaleKnown = false;
    bool tuningKnown = false;
};
MusicContextValues scaleFromNames(int key, std::string_view scaleName, std::string_view tuningName);

} // namespace lumo::instrument
