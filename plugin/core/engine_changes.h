#pragma once
// How the main thread changes the playing engine without ever making the
// audio thread wait: every change (a loaded patch, a drawn shape, a routing
// list, a wavetable or sample, module buffers, a session seed) is built on
// the main thread into an EngineChange that holds everything the engine will
// take, ready to be swapped in. The change travels to the audio thread as a
// pointer through a BoundedQueue (engine/bounded_queue.h) that only the main
// thread pushes into; the audio thread adopts every change waiting at the
// start of its next block (pointers and buffers swapped, fixed-size copies,
// nothing allocated or freed) and sends the change, now holding what the
// engine gave up, back through a second queue that only it pushes into. The
// main thread empties that one and frees what comes back.
//
// The script travels inside the change it belongs to (a whole patch's
// change, or one of its own for an edit), compiled here and made the running
// program at the block that adopts the change. The audition motif travels
// otherwise: the clip player publishes it, with its octave shift and playing
// flag, by an atomic pointer that the audio thread reads at its next render
// call, and releases a replaced motif once the count of render calls it has
// started has moved on by two.
#include "engine/dsp/common/module_buffers.h"
#include "engine/dsp/common/row_mask.h"
#include "engine/dsp/modulation/knob_motion.h"
#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/dsp/modulation/mseg.h"
#include "engine/dsp/synth/script_runtime_interface.h"
#include "engine/dsp/voice/grain_source.h"
#include "engine/patch.h"
#include "engine/patch_apply.h"
#include "plugin/core/patch_edits.h"
#include "presets/assets/patch_sources.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumo::dsp {
struct SampleBuffer;
class Wavetable;
} // namespace lumo::dsp

namespace lumo::instrument {

// One prepared change of the live engine. `parts` says which of the fields
// below it installs; they are applied in the order of the flags.
struct EngineChange {
    enum Part : std::uint32_t {
        kBuffers = 1u << 0,      // module buffers built at the engine's rate
        kPatch = 1u << 1,        // a whole patch within its scope, with its audio
        kWavetables = 1u << 2,   // tables of `tableSlots` with their grain renderings
        kSamples = 1u << 3,      // samples of `sampleSlots`
        kRoutings = 1u << 4,     // the whole routing list
        kLfoShape = 1u << 5,     // LFO `lfo`'s drawn points
        kVolumeShape = 1u << 6,  // the volume shaper's drawn points
        kMseg = 1u << 7,         // MSEG `msegIndex`, normalised
        kKnobMotions = 1u << 8,  // every knob-motion track
        kSeed = 1u << 9,         // the random seed of the session
        kScript = 1u << 10,      // a compiled script, installed with the change
    };

    std::uint32_t parts = 0;

    lumo::dsp::ModuleBufferSet buffers;

    // kPatch: the patch (kept here while the engine reads its shapes), its
    // prepared form, the rows the patch sets and the value each ends on, as
    // the parameter store holds them since the change was made.
    std::unique_ptr<Patch> patch;
    PreparedPatch prepared;
    lumo::dsp::RowMask rows;
    std::array<float, kParamCount> values{};
    // Complete and oscillator patches: the three samples (empty ones too).
    bool patchSamples = false;

    std::uint32_t tableSlots = 0;  // bit i: wavetable slot i
    std::array<std::shared_ptr<lumo::dsp::Wavetable>, 2> tables;
    std::array<lumo::dsp::WavetableGrainSource, 2> renderings;

    std::uint32_t sampleSlots = 0;  // bit i: sample slot i
    std::array<std::shared_ptr<lumo::dsp::SampleBuffer>, 3> samples;

    lumo::dsp::ModMatrix::RoutingTable routings;
    // Per routing of the new list: the routing of the list it replaces whose
    // smoothing state it continues, or -1.
    std::vector<std::int32_t> keepSlewsFrom;

    std::uint32_t lfo = 0;
    DrawnShape lfoPoints{};
    DrawnShape volumePoints{};
    std::uint32_t msegIndex = 0;
    lumo::dsp::Mseg mseg;
    std::vector<lumo::dsp::KnobMotionTrack> knobMotions;
    std::uint64_t seed = 0;
    // kScript: the prepared script; once adopted, the program it replaced.
    std::unique_ptr<lumo::dsp::ScriptRuntimeInterface::PreparedScript> script;
};

} // namespace lumo::instrument
