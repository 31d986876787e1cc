#pragma once
// Moving a sound between its data form (Patch) and a running SynthEngine.
// Both directions honour the patch's scope, so a section preset (oscillators,
// filter, modulation, effects or one effect) changes only its section.
// Neither touches wavetables or samples: the caller resolves a patch's source
// references and installs the audio itself.
//
// Neither function locks, and both act on an engine only its caller uses at
// that moment. The live engine prepares a patch on the main thread
// (preparePatch) and hands it to the audio thread, which installs it at a
// block's start (installPreparedPatch); the script is compiled on the main
// thread (applyPatchScript) and its program handed over by the runtime's own
// protocol. An engine no other thread uses (the Motion page's preview, the
// live engine's patch model) may apply the whole patch in one call with
// withScript true.
#include "engine/dsp/synth/synth_engine.h"
#include "engine/patch.h"

#include <array>
#include <string>
#include <vector>

namespace lumo::instrument {

// A patch turned into what the engine holds, so that installing it only sets
// values and swaps buffers: the stored values resolved per row, the routings
// built into a table (at most ModMatrix::kMaxRoutings of them), MSEGs
// normalised, knob-motion tracks and macro names made. However large the
// patch, installPreparedPatch does a fixed amount of work and allocates
// nothing. Drawn LFO and volume shapes are read from the patch when
// installing: it must outlive the prepared form.
struct PreparedPatch {
    const Patch* patch = nullptr;
    PatchScope scope = PatchScope::Complete;
    // The value each row ends on from the stored values (clamped, last one
    // wins); NaN for a row no stored value sets.
    std::array<float, kParamCount> values{};
    lumo::dsp::ModMatrix::RoutingTable routings;
    // The last shape the patch gives each LFO (null: the rising ramp).
    std::array<const PatchLfoShape*, lumo::dsp::kLfoCount> lfoShapes{};
    std::array<lumo::dsp::Mseg, lumo::dsp::kMsegCount> msegs;
    std::array<lumo::dsp::StepSequenceRecord, lumo::dsp::kStepSequencerCount> stepSeqs{};
    std::array<std::string, 4> macroNames;
    std::vector<lumo::dsp::KnobMotionTrack> knobMotions;
};

// The slow part of applyPatch: everything that grows with the patch.
// [any thread, no lock; the engine is not touched]
PreparedPatch preparePatch(const Patch& patch);

// Steps 1 to 5 of applyPatch from a prepared patch. Afterwards `prepared`
// holds what the engine held (routings, MSEGs, names, knob motions), to be
// freed by its owner off the audio thread. [the engine's owner; the live
// engine's audio thread at a block's start]
void installPreparedPatch(lumo::dsp::SynthEngine& engine, PreparedPatch& prepared);

// Writes the patch into the engine. [an engine no audio thread renders]
//  1. every row the scope covers back to its table default;
//  2. every stored value, by exact id (unknown ids skipped), of whatever
//     section: stepped rows are rounded as the parameter store rounds them,
//     then the engine clamps to the row's range; a value that is not a number
//     leaves the row at its default;
//  3. complete and modulation scopes: the macro values, every routing
//     replaced (routings with an unknown source or target dropped, and
//     those past the first ModMatrix::kMaxRoutings), the four
//     drawn LFO shapes, both MSEGs and both step sequences reset and then set
//     from the patch, the macro names;
//  4. complete scope: the MPE flag and the knob motions (only on knob-motion
//     rows; a length not above 0 plays over 1 s; point values, times and
//     curves held in range, an amount that is not finite is 0);
//  5. complete, effects and volume-shaper scopes: the volume shaper's shape
//     reset to the falling ramp, then set from the patch when it holds any;
//  6. withScript and complete scope: applyPatchScript.
// Steps 1 to 5 are preparePatch and installPreparedPatch.
void applyPatch(lumo::dsp::SynthEngine& engine, const Patch& patch, bool withScript);

// Step 6 of applyPatch alone: for a complete patch, the engine loads its
// script (compiled on this thread and published to the audio thread; an empty
// text loads the empty script). Section patches keep the running script.
// [main thread]
void applyPatchScript(lumo::dsp::SynthEngine& engine, const Patch& patch);

// Builds a patch of the scope from the engine: the values of the rows the
// scope covers (with skipDefaults, rows at exactly their table default are
// left out), and for the complete and modulation scopes the routings, the
// drawn shapes, MSEGs and step sequences that differ from their defaults, the
// macro values and names; the complete scope adds the MPE flag, the script
// and the knob motions; complete, effects and volume-shaper scopes the volume
// shaper's shape when it is not the falling ramp. Names, tags, source
// references, simple-mode data and the audition motif stay at their defaults
// for the caller to fill. [the engine's owner]
Patch capturePatch(const lumo::dsp::SynthEngine& engine, PatchScope scope, bool skipDefaults);
// The same with the parameter values (macros included) taken from
// `values` instead of the engine's: the live engine's patch model holds the
// patch's parts, and the parameter store its values.
Patch capturePatch(const lumo::dsp::SynthEngine& engine, const float* values, PatchScope scope, bool skipDefaults);

} // namespace lumo::instrument
