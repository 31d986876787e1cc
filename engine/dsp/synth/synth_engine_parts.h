#pragma once
// The parts a SynthEngine owns on the heap beside itself, for the engine's own
// files (synth_engine*.cpp and the editor views over it): the 32 voices (an
// engine that renders), the note-trace voice, the twelve effect units and the grain renderings of the two
// wavetables. The engine reaches them through references made at construction,
// so the code that renders reads them exactly as plain members. They take
// fresh pages from the system (zeroed_pages.h).
#include "engine/dsp/common/zeroed_pages.h"
#include "engine/dsp/effects/effect_chain.h"
#include "engine/dsp/sequencing/note_context.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/dsp/views/note_trace.h"
#include "engine/dsp/voice/grain_source.h"
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/voice/voice.h"
#include "engine/dsp/voice/wavetable.h"

#include <array>
#include <vector>

namespace lumo::dsp {

// The most frames render hands the voices and the effect chain at once: every
// call is rendered in spans of this many frames.
inline constexpr std::int32_t kRenderSpan = 64;

// The 32 voices of an engine that renders, in pool order, and their signal
// buffers side by side (Voice::signals): on the pool's pages, which come
// zeroed and mapped, rather than as 352 small blocks of the heap.
struct SynthEngine::VoicePool : OnLargePages {
    static constexpr std::size_t kSignalFloats = static_cast<std::size_t>(Voice::kSignalBuffers * kRenderSpan);
    std::array<Voice, kVoiceCount> voices;
    alignas(64) std::array<float, kVoiceCount * kSignalFloats> signals;  // zeroed by each voice's prepare
};

struct SynthEngine::OwnedParts : OnLargePages {
    Voice traceVoice;
    // Each table's rendering for the granular oscillators, built when the table
    // is installed or the rate changes (never on the audio thread in a block).
    std::array<WavetableGrainSource, 2> grainSources;
    // The twelve effect units, one per chain slot in slot order.
    EffectChain effects;
    EffectChainIdle effectIdle;
    // The plucked strings' excitation scratch, shared by the 32 voices (one
    // string excites at a time on the audio thread).
    std::vector<float> stringBurst;
    // Whether the trace voice and its buffers are prepared for the current
    // rate: the note trace, which alone uses them, prepares them on its first
    // run, so an engine that never traces holds none of that memory.
    bool tracePrepared = false;
};

} // namespace lumo::dsp
