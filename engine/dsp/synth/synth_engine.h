#pragma once
// The whole sound engine of one plug-in instance in one object: parameter
// values, the modulation matrix, 32 voices, arpeggiator, chords, scale, the
// audition clip player, the effect units, the shared wavetables and samples,
// the patch script runtime and the random streams.
//
// The engine holds no lock of its own. Every call that changes it is made on
// the audio thread inside the live engine's block lock, or on the main thread
// while the caller holds that lock; `notesStarted` is atomic because the main
// thread reads it without the lock. The plug-in core feeds it through a
// BlockScheduler, which renders it in spans of at most 64 frames.
//
// Files: synth_engine.cpp (life cycle, setters, transport, random streams,
// script calls), synth_engine_notes.cpp (note paths, controllers, voice
// allocation), synth_engine_render.cpp (one render span),
// synth_engine_effects.cpp (the effect chain's place in the engine); the
// editor's views are in ../views (synth_engine_views.cpp, synth_engine_trace.cpp).
//
// The engine is large (33 voices); its owners keep it on the heap.
#include "engine/dsp/sequencing/arpeggiator.h"
#include "engine/dsp/sequencing/chords.h"
#include "engine/dsp/sequencing/clip_player.h"
#include "engine/dsp/effects/effect_chain.h"
#include "engine/dsp/common/fixed_list.h"
#include "engine/dsp/voice/grain_source.h"
#include "engine/dsp/modulation/knob_motion.h"
#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/dsp/sequencing/note_context.h"
#include "engine/dsp/sequencing/note_event.h"
#include "engine/dsp/views/note_trace.h"
#include "engine/dsp/common/param_slot.h"
#include "engine/dsp/common/random_streams.h"
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/sequencing/scale.h"
#include "engine/dsp/synth/script_runtime_interface.h"
#include "engine/dsp/voice/voice.h"
#include "engine/dsp/voice/wavetable.h"
#include "engine/param_table.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::dsp {

// One step sequence as a patch carries it.
struct StepSequenceRecord {
    float values[16] = {};
    std::int32_t length = 16;  // signed: a stored -1 must clamp to 1, not wrap
};

class SynthEngine final : public ScriptEngineQueries, public ScriptNotes {
public:
    using ParamSlot = lumo::dsp::ParamSlot;

    // What the editor shows per row.
    struct LiveValue {
        float base = 0.0f;
        float modulated = 0.0f;  // first sounding voice's value after the last render
        float low = 0.0f;        // display range of the modulation
        float high = 0.0f;
    };

    static constexpr int kVoiceCount = 32;
    static constexpr int kTraceProbeSize = 24;
    static constexpr std::size_t kMidiOutCapacity = 128;
    static constexpr std::uint64_t kNoRouting = ~0ull;

    // An engine whose script runtime comes from the factory (the script
    // library's makeScriptRuntime for an engine that runs scripts); without
    // one it gets a runtime that never runs a script.
    SynthEngine();
    explicit SynthEngine(ScriptRuntimeFactory scriptRuntimeFactory);
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // ---- life cycle (main thread under the lock, or the audio thread) ----
    // Prepares every part for the rate and largest block and reseeds the random
    // streams. A second prepare with the same sizes allocates nothing.
    void prepare(double rate, std::uint32_t maxBlockSize);
    // Silences and clears every running state (a full prepare first); keeps the
    // patch: values, routings, shapes, knob motions, tables, samples, script.
    void reset();

    // ---- setters ----
    // The row's value, clamped to its range; non-finite values and rows outside
    // 0..383 are ignored.
    void setParameter(std::uint32_t row, float value);
    // Index 0 or 1: a normalised copy becomes the matrix's MSEG.
    void setMseg(std::uint32_t index, const Mseg& shape);
    // Index 0 or 1: values clamped to -1..1, length to 1..16.
    void setStepSequence(std::uint32_t index, const StepSequenceRecord& sequence);
    // Index 0..3: the points resampled into the LFO's 256-entry drawn shape;
    // no points puts the rising ramp back.
    void setLfoShape(std::uint32_t index, const float* points, std::uint32_t count);
    void resetLfoShape(std::uint32_t index);
    // The volume shaper's drawn shape; no points puts the falling ramp back.
    void setVolumeShape(const float* points, std::uint32_t count);
    void resetVolumeShape();
    void setMacroName(std::uint32_t index, std::string name);
    void setSample(std::uint32_t index, std::shared_ptr<SampleBuffer> sample);
    void setWavetable(std::uint32_t index, std::shared_ptr<Wavetable> table);
    // Index 0 or 1: installs a table together with its grain rendering built
    // beforehand (WavetableGrainSource::build, off the lock); a rendering made
    // for another rate than the engine's is rebuilt here. Only pointers and
    // buffers are swapped: the replaced table and rendering come back through
    // the arguments, so the caller frees them after releasing the lock.
    void swapWavetable(std::uint32_t index, std::shared_ptr<Wavetable>& table, WavetableGrainSource& rendering);
    // Main thread: compiles and publishes the script (the runtime's load).
    void setScript(std::string_view source);
    // Main thread: the script of a whole patch being applied (preset or host
    // state); one that does not compile leaves the engine without a script.
    void setPatchScript(std::string_view source);
    // Returns the new routing's index, or kNoRouting when refused (a source of
    // 29 or more, or a target of 384 or more).
    std::uint64_t addRouting(std::uint32_t source, std::uint32_t target, float depth, std::uint32_t scope,
                             bool audioRate, float slewMs);
    void removeRouting(std::uint64_t index);
    // The matrix's routing setters; an index that names no routing is ignored.
    void setRoutingDepth(std::uint64_t index, float depth) { modMatrix.setDepth(index, depth); }
    void setRoutingSlew(std::uint64_t index, float ms) { modMatrix.setSlew(index, ms); }
    void setRoutingAudioRate(std::uint64_t index, bool on) { modMatrix.setAudioRate(index, on); }
    void setRandomSeed(std::uint64_t seed);
    ModMatrix* modMatrixPtr() { return &modMatrix; }

    // ---- the host's transport (the block scheduler, audio thread) ----
    // Before each render span while the host reports a transport: its tempo
    // (0 or less keeps the last one), whether it plays and the beat at the
    // span's start (negative: unknown).
    void setTransport(double tempo, bool playing, double beat);
    // A part of 0 keeps that part.
    void setTimeSignature(std::uint32_t numerator, std::uint32_t denominator);
    // The arpeggiator's swing: grid in beats, amount 0..1.
    void setSwing(double grid, double amount);
    // The host sample position of the next rendered frame.
    void setSampleClock(std::uint64_t clock) { sampleClock = clock; }

    // Whether the host has supplied a tempo, and the tempo the editor shows
    // (the host's, else the last one it supplied, 120 before any).
    bool hostTempoKnown() const { return displayTempoKnown; }
    double displayedTempo() const { return displayTempo; }

    // ---- what the script runtime reads (ScriptEngineQueries) ----
    std::uint32_t heldKeyCount() const override { return heldKeyCount_; }
    std::uint32_t keyHeldCount(std::int32_t key) const override {
        return key >= 0 && key < 128 ? heldKeys[key] : 0u;
    }
    const ScaleState& scaleState() const override { return scale; }
    bool isChordTone(std::int32_t note) const override;
    std::uint32_t timeSignatureNumerator() const override { return timeSigNumerator; }
    std::uint32_t timeSignatureDenominator() const override { return timeSigDenominator; }

    // ---- host and script facing ----
    // Seconds of sound after the last note: the longest of the amp release, the
    // delay's echoes falling by 60 dB and the reverb; at most 15.
    float tailSeconds() const;
    void scriptPlay(std::uint32_t key, float velocity) override;
    void scriptStop(std::uint32_t key) override;
    void scriptHold(std::uint32_t key, float velocity) override;
    void scriptRelease(std::uint32_t key) override;
    bool scriptUsesLiveSeed() const;
    ScriptRuntimeInterface* script() { return scriptRuntime.get(); }

    // ---- random streams ----
    // Derives every stream from randomSeed (live notes, sample-and-hold, the
    // global LFOs, tape drift, stutter) and reseeds the script runtime.
    void reseedRandomStreams();
    // The per-note state of a key at the current sampleClock.
    std::uint32_t noteRandomState(std::int32_t key) const;

    // ---- notes, controllers and voice allocation (audio thread) ----
    void hostNoteOn(std::uint32_t ch, std::uint32_t key, float velocity);
    void hostNoteOnSeeded(std::uint32_t ch, std::uint32_t key, float velocity, std::uint64_t seed);
    void hostNoteOnWithContext(std::uint32_t ch, std::uint32_t key, float velocity, std::uint64_t seed,
                               const NoteOnContext* context);
    void hostNoteOff(std::uint32_t ch, std::uint32_t key);
    void noteOn(std::int32_t ch, std::int32_t key, float velocity, bool fromHost, std::uint32_t* randomState);
    void startNote(std::uint32_t ch, std::uint32_t key, float velocity, bool direct, bool notify,
                   std::uint32_t* randomState);
    void noteOff(std::uint32_t ch, std::uint32_t key, bool fromHost);
    void releaseNote(std::uint32_t ch, std::uint32_t key, bool fromHost);
    void releaseKey(std::uint32_t ch, std::uint32_t key, bool fromHost);
    Voice* findFreeVoice();
    Voice* findVoiceByChannel(std::int32_t ch);
    void controlChange(std::int32_t ch, std::uint32_t controller, float value);
    void pitchBend(std::int32_t ch, float value);
    void channelPressure(std::int32_t ch, float value);
    void polyPressure(std::uint32_t ch, std::int32_t key, float value);
    void queueMidiOut(std::uint32_t key, float velocity, bool on, std::uint32_t ch);
    // Reads scale_root, scale_type and tuning_type; rebuilds on a change.
    void updateScale();

    // ---- rendering (audio thread) ----
    // One span of 1..64 frames into channelCount outputs (overwritten).
    void render(float* const* outputs, std::int32_t channelCount, std::int32_t frames);
    // Adds every knob motion into a voice's working copy at its age in seconds.
    void applyKnobMotions(ParamSlot* copy, float ageSeconds) const;

    // ---- read-only views ----
    std::int32_t activeVoiceCount() const;
    // Whether the last span left the effect chain out: nothing sounded into
    // it for longer than its tail and nothing is left in it to hear.
    bool effectChainResting() const { return effectIdle.skipping; }
    float liveParamValue(int row) const { return live[static_cast<std::size_t>(row)].modulated; }
    float paramValue(int row) const { return params[static_cast<std::size_t>(row)].value; }
    // The volume shaper's 256-entry gain shape.
    const float* volumeShape() const { return const_cast<SynthEngine*>(this)->volumeShapeTable(); }
    float* volumeShapeTable();

    // The editor's views (synth_engine_views.cpp). [main thread, without the
    // lock] They read state the audio thread may be writing: a value may come
    // from the block before or after, which a display accepts. Shapes are
    // handed out read-only. "The first voice" is the first voice in pool order
    // that is not free; without one the per-voice views give 0.
    float liveAmpLevel() const;
    float liveModEnvValue(std::int32_t which) const;     // 0: mod envelope 1, else 2
    float liveMsegPosition(std::uint32_t which) const;   // 0: MSEG 1, else 2; seconds into the shape
    float liveNoteBloom() const;
    float liveRepetitionBloom() const;
    float liveChordValue() const;
    // Global LFO i (0..3): frac(phase + phase offset); 0 for any other i.
    float lfoPhase(std::int32_t i) const;
    // The drawn shape of LFO i (256 entries), i clamped to 0..3.
    const float* lfoShapeTable(std::int32_t i) const;
    // The matrix's source value of LFO i (depth applied), or of MSEG 1 or 2; 0
    // outside 0..3 or 0..1.
    float liveLfoValue(std::uint32_t i) const;
    float liveMsegValue(std::uint32_t i) const;
    // Macro name i (0..3), or an empty name.
    const std::string& macroName(std::uint32_t i) const;
    const ModMatrix* modMatrixPtr() const { return &modMatrix; }
    // The row's display range of its modulated value (low, high); 0, 0 for a
    // row outside 0..383.
    std::pair<float, float> liveParamRange(int row) const;
    // MSEG i and step sequence i, i clamped to 0..1.
    const Mseg* mseg(std::int32_t i) const;
    const StepSequencer* stepSequence(std::int32_t i) const;
    // The text of the script last loaded into the runtime.
    const std::string& scriptSource() const;
    // The volume shaper's position in its cycle, 0..1.
    float volumeShaperPhase() const;
    // Every entry within 1e-6 of the falling ramp 1 - 2i / 256.
    bool isDefaultVolumeShape() const;

    // The editor's note trace (synth_engine_trace.cpp): renders one note of the
    // key (above 127 counts as 127) at the velocity on the trace voice, from
    // the parameter values without global modulation, script or effects, held
    // for max(amp attack + decay + 0.5, 2) s and then released, and fills out
    // block by block. [main thread] It changes the trace voice, its buffers and
    // probe, and the matrix's orders and source values, and renders seconds of
    // sound: call it only on an engine that no audio thread renders (the
    // Motion page's preview engine), never on the live engine, not even under
    // its lock, where it would hold up the audio thread for the whole trace.
    void renderNoteTrace(NoteTrace& out, std::uint32_t key, float velocity);

    // ---- state, in the documented order ----
    double sampleRate = 44100.0;
    std::uint32_t maxBlock = 512;
    bool mpeEnabled = false;
    std::string macroNames[4];
    std::array<ParamSlot, lumo::instrument::kParamCount> params{};
    std::atomic<std::uint32_t> notesStarted{0};
    std::array<LiveValue, lumo::instrument::kParamCount> live{};
    ModMatrix modMatrix;
    std::array<Voice, kVoiceCount> voices;
    std::uint64_t randomSeed = kDefaultRandomSeed;
    std::uint64_t sampleClock = 0;
    std::uint32_t liveNotesState = 12345;
    Voice traceVoice;
    Arpeggiator arpeggiator;
    ScaleState scale;
    ChordState chords;
    std::uint32_t heldKeyCount_ = 0;
    std::uint8_t keyMap[128] = {};
    std::uint32_t timeSigNumerator = 4;
    std::uint32_t timeSigDenominator = 4;
    ClipPlayer clipPlayer;
    FixedList<MidiOutNote, kMidiOutCapacity> midiOut;
    std::uint64_t midiOutDropped = 0;  // notes that found the list full
    double hostTempo = 120.0;
    bool hostPlaying = false;
    double hostBeat = -1.0;
    std::vector<KnobMotionTrack> knobMotions;
    std::shared_ptr<Wavetable> wavetables[2];
    // Each table's rendering for the granular oscillators, built when the table
    // is installed or the rate changes (never on the audio thread in a block).
    WavetableGrainSource grainSources[2];
    std::shared_ptr<SampleBuffer> samples[3];
    float masterGain = 1.0f;
    bool sustainedKeys[128] = {};
    std::uint8_t pitchClassCounts[12] = {};
    // The twelve effect units, one per chain slot in slot order.
    EffectChain effects;

private:
    // ---- the engine's own running state ----
    const NoteOnContext* noteContext = nullptr;
    std::uint32_t traceRandomState = 0x4D4F54EFu;
    std::vector<float> traceLeft, traceRight;
    float traceProbe[kTraceProbeSize] = {};
    bool displayTempoKnown = false;
    double displayTempo = 120.0;
    bool arpWasEnabled = false;
    ArpEvents arpNotes;
    bool prevChordEnabled = false;
    bool prevChordLatch = false;
    std::uint8_t heldKeys[128] = {};
    ClipEvents clipNotes;
    bool midiOutEnabled = false;
    float arpGlideHz = 0.0f;
    std::unique_ptr<ScriptRuntimeInterface> scriptRuntime;
    bool voiceWasActive[kVoiceCount] = {};
    float masterGainCoeff = 0.0f;
    bool sustainDown = false;

    void prepareVoice(Voice& v, std::uint32_t index);
    bool paramOn(int row) const { return params[static_cast<std::size_t>(row)].value > 0.5f; }
    ChordSettings chordSettings() const;
    void releaseArpKey(std::int32_t key);
    void countPitchClass(std::int32_t key);
    void startArpNote(std::int32_t key, float velocity, float glideHz);
    void runClipNotes(std::int32_t frames, bool arpOn);
    void runArpeggiator(std::int32_t frames);
    // Returns whether a voice sounded (and set the rows' modulated values).
    bool renderVoices(float* left, float* right, std::int32_t frames);

    // The effect chain's place in the engine (synth_engine_effects.cpp).
    void prepareEffects();
    void resetEffects();
    void reseedEffects();
    void runEffectChain(float* left, float* right, std::int32_t frames);
    EffectChainIdle effectIdle;
    // The last pass over the display ranges changed nothing; a voice sounded
    // in the span before.
    bool liveRangesSettled = false;
    bool voicesSoundedBefore = true;
};

} // namespace lumo::dsp
