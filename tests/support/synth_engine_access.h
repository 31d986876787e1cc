#pragma once
// The one way into the synth engine's inside for tests: voices set up
// directly (levels and stages for stealing, a voice started by hand), the
// inner note path, what the allocator picks, and running state no caller of
// the engine reads (random states, the MIDI output list, the trace voice, the
// effect units, the transport as the engine last took it).
#include "engine/dsp/effects/effect_chain.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/dsp/voice/voice.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace lumo::dsp {

struct SynthEngineTestAccess {
    using MidiOut = FixedList<MidiOutNote, SynthEngine::kMidiOutCapacity>;

    // ---- voices and the inner note path ----
    static Voice& voice(SynthEngine& engine, std::size_t index) { return engine.voices[index]; }
    static std::span<Voice> voices(SynthEngine& engine) { return engine.voices; }
    static Voice* findFreeVoice(SynthEngine& engine) { return engine.findFreeVoice(); }
    static void noteOn(SynthEngine& engine, std::int32_t ch, std::int32_t key, float velocity, bool fromHost,
                       std::uint32_t* randomState) {
        engine.noteOn(ch, key, velocity, fromHost, randomState);
    }
    // The voice a key sounds on (255: none), and whether the sustain pedal holds it.
    static std::uint8_t voiceOfKey(const SynthEngine& engine, std::int32_t key) {
        return key >= 0 && key < 128 ? engine.keyMap[key] : 255;
    }
    static bool keySustained(const SynthEngine& engine, std::int32_t key) {
        return key >= 0 && key < 128 && engine.sustainedKeys[key];
    }
    static const Voice& noteTraceVoice(const SynthEngine& engine) { return engine.traceVoice; }
    static const Arpeggiator& arpeggiatorState(const SynthEngine& engine) { return engine.arpeggiator; }
    static const ChordState& chordState(const SynthEngine& engine) { return engine.chords; }

    // ---- values, units and output ----
    // The value the last render made the sound from: the row's value with the
    // global modulation and the script's overrides.
    static float working(const SynthEngine& engine, int row) { return engine.params[static_cast<std::size_t>(row)].working; }
    static const EffectChain& effects(const SynthEngine& engine) { return engine.effects; }
    static bool effectChainResting(const SynthEngine& engine) { return engine.effectChainResting(); }
    static const WavetableGrainSource& grainSource(const SynthEngine& engine, std::uint32_t index) {
        return engine.grainSource(index);
    }
    static std::size_t moduleBufferBytes(const SynthEngine& engine) { return engine.moduleBufferBytes(); }
    // The master gain as smoothed towards master_volume by the last render.
    static float smoothedMasterGain(const SynthEngine& engine) { return engine.masterGain; }
    // Note events for the host's output since the list was last cleared, and
    // those that found it full.
    static const MidiOut& midiOutNotes(const SynthEngine& engine) { return engine.midiOut; }
    static std::uint64_t midiOutDroppedCount(const SynthEngine& engine) { return engine.midiOutDropped; }
    static std::uint32_t maxBlockSize(const SynthEngine& engine) { return engine.maxBlock; }

    // ---- random streams and transport ----
    static std::uint32_t noteRandomState(const SynthEngine& engine, std::int32_t key) {
        return engine.noteRandomState(key);
    }
    // The random state of notes played without a seed of their own.
    static std::uint32_t liveNotesRandomState(const SynthEngine& engine) { return engine.liveNotesState; }
    // The host sample position of the next rendered frame.
    static std::uint64_t sampleClock(const SynthEngine& engine) { return engine.sampleClock_; }
    // Whether the host plays and its beat (-1: unknown) as the last transport
    // calls left them.
    static bool transportPlaying(const SynthEngine& engine) { return engine.hostPlaying; }
    static double transportBeat(const SynthEngine& engine) { return engine.hostBeat; }

    // ---- setters no caller of the engine uses ----
    static void setMacroName(SynthEngine& engine, std::uint32_t index, std::string name) {
        engine.setMacroName(index, std::move(name));
    }
    static void setPatchScript(SynthEngine& engine, std::string_view source) { engine.setPatchScript(source); }
    // The next render works the global LFOs' and step sequences' constants
    // out from their rows again.
    static void forgetSourceConstants(SynthEngine& engine) { engine.modMatrix_.forgetSourceConstants(); }
};

} // namespace lumo::dsp
