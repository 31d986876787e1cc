#pragma once
// The whole sound engine of one plug-in instance in one object: parameter
// values, the modulation matrix, 32 voices, arpeggiator, chords, scale, the
// audition clip player, the effect units, the shared wavetables and samples,
// the patch script runtime and the random streams.
//
// The engine holds no lock of its own; each member names its thread: [locked]
// by the one thread that owns the engine at the time: the audio thread in a
// block (the live engine hands it prepared changes to adopt at a block's
// start), the main thread while the host guarantees that nothing processes
// (activation), or the owner of an engine no audio thread renders (the
// editor's preview and patch model); [audio-thread] in a block only;
// [main-thread] state that only an owner off the audio thread changes;
// [thread-safe] anywhere. The plug-in core feeds it through a BlockScheduler,
// in spans of at most 64 frames.
//
// Files: synth_engine.cpp (life cycle, setters, transport, random streams,
// script calls), synth_engine_notes.cpp (note paths, controllers, voice
// allocation), synth_engine_render.cpp (one render span),
// synth_engine_effects.cpp (the effect chain's place in the engine); the
// editor's views are in ../views (synth_engine_views.cpp, synth_engine_trace.cpp).
//
// The voices, the effect units and the grain renderings live in the engine's
// owned parts (synth_engine_parts.h, for the engine's own files): this header
// only names them, so its users do not compile every unit. A user that reads
// a voice or an effect unit through the views includes that unit's header.
//
// The engine is large; its owners keep it on the heap.
#include "engine/dsp/common/fixed_list.h"
#include "engine/dsp/common/module_buffers.h"
#include "engine/dsp/common/param_slot.h"
#include "engine/dsp/common/random_streams.h"
#include "engine/dsp/common/row_mask.h"
#include "engine/dsp/common/display_ranges.h"
#include "engine/dsp/common/simd_level.h"
#include "engine/dsp/modulation/knob_motion.h"
#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/dsp/sequencing/arpeggiator.h"
#include "engine/dsp/sequencing/chords.h"
#include "engine/dsp/sequencing/clip_player.h"
#include "engine/dsp/sequencing/note_event.h"
#include "engine/dsp/sequencing/scale.h"
#include "engine/dsp/synth/script_runtime_interface.h"
#include "engine/param_table.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::dsp {

struct EffectChain;
struct EffectChainIdle;
struct EffectTransport;
struct NoteOnContext;
struct NoteTrace;
struct SampleBuffer;
class Voice;
struct VoiceGenerators;
class Wavetable;
struct WavetableGrainSource;

// What an engine is made for: to render, or only to hold a patch for readers
// on the main thread (the live engine's model of the patch), which never
// renders, is never prepared and so holds no voice pool.
enum class EngineRole : std::uint8_t { Renders, PatchModel };

// One step sequence as a patch carries it.
struct StepSequenceRecord {
    float values[16] = {};
    std::int32_t length = 16;  // signed: a stored -1 must clamp to 1, not wrap
};

class SynthEngine final : public ScriptEngineQueries, public ScriptNotes {
public:
    using ParamSlot = lumo::dsp::ParamSlot;

    // What the editor shows per row, one array per field so the passes over
    // every row run on whole vectors.
    struct LiveValues {
        alignas(16) float modulated[lumo::instrument::kParamCount] = {};  // first sounding voice's value after the last render
        alignas(16) float low[lumo::instrument::kParamCount] = {};        // display range of the modulation
        alignas(16) float high[lumo::instrument::kParamCount] = {};
    };

    static constexpr int kVoiceCount = 32;
    static constexpr int kTraceProbeSize = 24;
    static constexpr std::size_t kMidiOutCapacity = 128;
    static constexpr std::uint64_t kNoRouting = ~0ull;

    // An engine whose script runtime comes from the factory (the script
    // library's makeScriptRuntime for an engine that runs scripts); without
    // one it gets a runtime that never runs a script.
    SynthEngine();  // [main-thread]
    explicit SynthEngine(ScriptRuntimeFactory scriptRuntimeFactory);  // [main-thread]
    // A patch model (EngineRole::PatchModel) keeps everything a patch is
    // made of and answers every reader of it as a rendering engine that
    // played nothing would: values, routings, shapes, MSEGs, step sequences,
    // knob motions, macro names, MPE, volume shape, tables, samples, script
    // text, and no voice in use. It has no voices (voicePool() is empty) and
    // builds no rendering state: it is never prepared, reset or rendered.
    SynthEngine(ScriptRuntimeFactory scriptRuntimeFactory, EngineRole role);  // [main-thread]
    ~SynthEngine();  // [main-thread]
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // ---- life cycle (the engine's owner) ----
    // Prepares every part for the rate and largest block and reseeds the random
    // streams. A second prepare with the same sizes allocates nothing.
    void prepare(double rate, std::uint32_t maxBlockSize);  // [main-thread, locked]
    // The largest block without a prepare: nothing the engine renders
    // depends on it, only what a reset prepares for and the note trace's
    // block. [main-thread, locked]
    void setMaxBlock(std::uint32_t maxBlockSize) { maxBlock = maxBlockSize; }
    // Silences and clears every running state (a full prepare first); keeps the
    // patch: values, routings, shapes, knob motions, tables, samples, script.
    void reset();  // [locked]

    // ---- the long buffers of units a patch may leave off (module_buffers.h) ----
    // A made engine holds every unit's buffers from its first prepare on.
    // With buffers on demand (the plug-in's engine) it holds none until they
    // are installed, module by module, and keeps what it installed through
    // prepares and resets; switching it on again drops them all (at the next
    // prepare). A unit switched on without its buffers plays as switched
    // off and is noted in missedModuleBuffers.
    void setModuleBuffersOnDemand(bool on);  // [main-thread, locked] before prepare
    // The modules whose buffers the engine holds.
    std::uint32_t moduleBuffers() const { return moduleBuffers_; }  // [main-thread or locked]
    // The modules the engine's patch may switch on: its values, routings,
    // knob motions and script (moduleBuffersFor). `values` (kParamCount of them) in
    // place of the stored values, rows in `alsoMoved` as if routed, and a
    // script as if loaded: what a change about to be made will want.
    std::uint32_t wantedModuleBuffers(const float* values = nullptr, const RowMask& alsoMoved = RowMask{},
                                      bool alsoScripted = false) const;  // [locked]
    // The modules a render asked to play without their buffers since the
    // last takeMissedModuleBuffers, which also forgets them.
    std::uint32_t takeMissedModuleBuffers();  // [locked]
    // Installing buffers without allocating on the audio thread: the plan
    // gives the lengths of the modules' buffers (those already held are
    // left out); ModuleBufferSet::allocate builds them on the main thread; the
    // install swaps them in and starts those units from cleared state (a
    // plan made for another rate installs nothing). [locked]
    ModuleBufferSet planModuleBuffers(std::uint32_t modules) const;
    // The same for an owner that keeps its own account of the modules held
    // (`held`), without reading the engine's.
    ModuleBufferSet planModuleBuffers(std::uint32_t modules, std::uint32_t held) const;
    void installModuleBuffers(ModuleBufferSet& set);
    // Takes the held buffers of these modules out of the engine, to be freed
    // without the lock; their units play as switched off until buffers are
    // installed again. Only between a prepare and the first render after it,
    // while the units still hold their cleared state. [locked]
    ModuleBufferSet releaseModuleBuffers(std::uint32_t modules);

    // ---- setters ----
    // The row's value, clamped to its range; non-finite values and rows outside
    // 0..383 are ignored.
    void setParameter(std::uint32_t row, float value);  // [locked]
    // Index 0 or 1: a normalised copy becomes the matrix's MSEG.
    void setMseg(std::uint32_t index, const Mseg& shape);  // [main-thread, locked]
    // Index 0 or 1: values clamped to -1..1, length to 1..16.
    void setStepSequence(std::uint32_t index, const StepSequenceRecord& sequence);  // [main-thread, locked]
    // Index 0..3: the points resampled into the LFO's 256-entry drawn shape;
    // no points puts the rising ramp back.
    void setLfoShape(std::uint32_t index, const float* points, std::uint32_t count);  // [main-thread, locked]
    void resetLfoShape(std::uint32_t index);  // [main-thread, locked]
    // The volume shaper's drawn shape; no points puts the falling ramp back.
    void setVolumeShape(const float* points, std::uint32_t count);  // [main-thread, locked]
    void resetVolumeShape();  // [main-thread, locked]
    void setSample(std::uint32_t index, std::shared_ptr<SampleBuffer> sample);  // [main-thread, locked]
    void setWavetable(std::uint32_t index, std::shared_ptr<Wavetable> table);  // [main-thread, locked]
    // Index 0 or 1: installs a table together with its grain rendering built
    // beforehand (WavetableGrainSource::build, on the main thread); a rendering made
    // for another rate than the engine's is rebuilt here. Only pointers and
    // buffers are swapped: the replaced table and rendering come back through
    // the arguments, so the caller frees them off the audio thread. [locked]
    void swapWavetable(std::uint32_t index, std::shared_ptr<Wavetable>& table, WavetableGrainSource& rendering);
    // Main thread: compiles and publishes the script (the runtime's load).
    void setScript(std::string_view source);  // [main-thread]
    // Returns the new routing's index, or kNoRouting when refused (a source of
    // 29 or more, or a target of kParamCount or more).
    std::uint64_t addRouting(std::uint32_t source, std::uint32_t target, float depth, std::uint32_t scope,
                             bool audioRate, float slewMs);  // [main-thread, locked]
    void removeRouting(std::uint64_t index);  // [main-thread, locked]
    // The matrix's routing setters; an index that names no routing is ignored.
    void setRoutingDepth(std::uint64_t index, float depth);  // [main-thread, locked]
    void setRoutingSlew(std::uint64_t index, float ms);  // [main-thread, locked]
    void setRoutingAudioRate(std::uint64_t index, bool on);  // [main-thread, locked]
    // Installers of a whole patch's parts built beforehand on the main
    // thread: each swaps buffers, so nothing is allocated or freed here, and
    // the argument comes back holding what was replaced. [locked]
    // `keepSlewsFrom[i]`, where given: the routing whose smoothing state
    // routing i of the table continues (-1: a fresh one), as an edit of the
    // matrix in place would keep it.
    void swapRoutings(ModMatrix::RoutingTable& table, std::span<const std::int32_t> keepSlewsFrom = {});  // [locked]
    // Index 0 or 1; the shape must be normalised already (Mseg::normalize).
    void swapMseg(std::uint32_t index, Mseg& shape);  // [main-thread, locked]
    void swapMacroName(std::uint32_t index, std::string& name);  // [main-thread, locked]
    // Knob-motion points beyond kKnobMotionMaxPoints are cut, here and in the
    // knob-motion setters below.
    void swapKnobMotions(std::vector<KnobMotionTrack>& tracks);  // [main-thread, locked]
    void setRandomSeed(std::uint64_t seed);  // [main-thread, locked]
    void setMpeEnabled(bool on) { mpeEnabled_ = on; }  // [main-thread, locked]
    // The row's track replaced in its place, or appended when the row has none.
    void setKnobMotion(KnobMotionTrack track);  // [main-thread, locked]
    void removeKnobMotion(std::uint32_t row);  // [main-thread, locked]
    // The audition clip the phrase player loops: its motif, octave shift and
    // playing flag are written from the editor and read at each block.
    ClipPlayer& clipPlayer() { return clipPlayer_; }  // [thread-safe]

    // ---- the host's transport (the block scheduler, audio thread) ----
    // Before each render span while the host reports a transport: its tempo
    // (0 or less keeps the last one), whether it plays and the beat at the
    // span's start (negative: unknown).
    void setTransport(double tempo, bool playing, double beat);  // [audio-thread]
    // A part of 0 keeps that part.
    void setTimeSignature(std::uint32_t numerator, std::uint32_t denominator);  // [audio-thread]
    // The arpeggiator's swing: grid in beats, amount 0..1.
    void setSwing(double grid, double amount);  // [audio-thread]
    // The host sample position of the next rendered frame.
    void setSampleClock(std::uint64_t clock) { sampleClock_ = clock; }  // [audio-thread]
    // The tempo the engine plays at as the last transport calls left it (120
    // before the host gave one).
    double transportTempo() const { return hostTempo; }  // [audio-thread]

    // Whether the host has supplied a tempo, and the tempo the editor shows
    // (the host's, else the last one it supplied, 120 before any).
    bool hostTempoKnown() const { return displayTempoKnown; }  // [audio-thread]
    double displayedTempo() const { return displayTempo; }  // [audio-thread]

    // ---- what the script runtime reads (ScriptEngineQueries) ----
    std::uint32_t heldKeyCount() const override { return heldKeyCount_; }  // [audio-thread]
    std::uint32_t keyHeldCount(std::int32_t key) const override {  // [audio-thread]
        return key >= 0 && key < 128 ? heldKeys[key] : 0u;
    }
    const ScaleState& scaleState() const override { return scale; }  // [audio-thread]
    bool isChordTone(std::int32_t note) const override;  // [audio-thread]
    std::uint32_t timeSignatureNumerator() const override { return timeSigNumerator; }  // [audio-thread]
    std::uint32_t timeSignatureDenominator() const override { return timeSigDenominator; }  // [audio-thread]

    // ---- host and script facing ----
    // Seconds of sound after the last note: the longest of the amp release, the
    // delay's echoes falling by 60 dB and the reverb; at most 15.
    float tailSeconds() const;  // [locked]
    void scriptPlay(std::uint32_t key, float velocity) override;  // [audio-thread]
    void scriptStop(std::uint32_t key) override;  // [audio-thread]
    void scriptHold(std::uint32_t key, float velocity) override;  // [audio-thread]
    void scriptRelease(std::uint32_t key) override;  // [audio-thread]
    bool scriptUsesLiveSeed() const;  // [main-thread]
    ScriptRuntimeInterface* script() { return scriptRuntime.get(); }  // [thread-safe]

    // ---- random streams ----
    std::uint64_t randomSeed() const { return randomSeed_; }  // [main-thread or locked]

    // ---- notes and controllers (audio thread) ----
    void hostNoteOn(std::uint32_t ch, std::uint32_t key, float velocity);  // [audio-thread]
    void hostNoteOnSeeded(std::uint32_t ch, std::uint32_t key, float velocity, std::uint64_t seed);  // [audio-thread]
    void hostNoteOnWithContext(std::uint32_t ch, std::uint32_t key, float velocity, std::uint64_t seed,
                               const NoteOnContext* context);  // [audio-thread]
    void hostNoteOff(std::uint32_t ch, std::uint32_t key);  // [audio-thread]
    void controlChange(std::int32_t ch, std::uint32_t controller, float value);  // [audio-thread]
    void pitchBend(std::int32_t ch, float value);  // [audio-thread]
    void channelPressure(std::int32_t ch, float value);  // [audio-thread]
    void polyPressure(std::uint32_t ch, std::int32_t key, float value);  // [audio-thread]

    // ---- rendering (audio thread) ----
    // One span of 1..64 frames into channelCount outputs (overwritten).
    void render(float* const* outputs, std::int32_t channelCount, std::int32_t frames);  // [audio-thread]
    // Whether the last render wrote +0 into every frame of outputs 0 and 1
    // (false where it had fewer than two). A caller that keeps what it
    // renders can tell a silent stretch without reading it. [audio-thread]
    bool renderedZeros() const { return renderedZeros_; }
    // The outputs of the next render call already hold +0 in every frame of
    // outputs 0 and 1 (a caller's ring that silence filled): where that call
    // renders +0 it leaves them as they are. Applies to that call only.
    // [audio-thread]
    void setOutputsHoldZeros(bool zeros) { outputsHoldZeros_ = zeros; }

    // ---- read-only views ----
    // 0 before the first prepare is never seen: a made engine runs at 44100 Hz.
    double sampleRate() const { return sampleRate_; }  // [main-thread or locked]
    // The SIMD level the engine runs at, the process's (engineSimdLevel),
    // taken at construction; prepare hands it to every voice and effect unit.
    SimdLevel simdLevel() const { return simd_; }  // [thread-safe]
    bool mpeEnabled() const { return mpeEnabled_; }  // [main-thread or locked]
    // Notes the engine has started (host, keys, arpeggiator, clip and script
    // notes); read without the lock to tell that a new note began.
    std::uint32_t notesStarted() const { return notesStarted_.load(std::memory_order_relaxed); }  // [thread-safe]
    const ModMatrix& modMatrix() const { return modMatrix_; }  // [locked]
    const std::vector<KnobMotionTrack>& knobMotions() const { return knobMotions_; }  // [main-thread or locked]
    const ClipPlayer& clipPlayer() const { return clipPlayer_; }  // [thread-safe]
    // Wavetable slot 0 (oscillators 1 and 3) or 1 (oscillator 2); null before a
    // patch installs one. Index clamped to 0..1.
    const std::shared_ptr<Wavetable>& wavetable(std::uint32_t index) const;  // [main-thread or locked]
    // Sample slot 0..2 (clamped); null when the slot holds none.
    const std::shared_ptr<SampleBuffer>& sample(std::uint32_t index) const;  // [main-thread or locked]
    // The 32 voices in pool order, read-only; none in a patch model.
    std::span<const Voice> voicePool() const { return voices; }  // [locked]
    EngineRole role() const { return voices.empty() ? EngineRole::PatchModel : EngineRole::Renders; }
    // Bit i: voice i is not free. No voice is looked at where none was in
    // use after the last span and no note has started since.
    std::uint32_t voicesInUseNow() const;  // [locked]
    // The arpeggiator's current step (-1 after reset) and cycle length in
    // steps (0 after reset).
    std::int32_t arpStep() const { return arpeggiator.lastStepIndex; }  // [locked]
    std::int32_t arpCycleLength() const { return arpeggiator.lastNoteCount; }  // [locked]
    std::int32_t activeVoiceCount() const;  // [locked]
    float liveParamValue(int row) const { return live.modulated[static_cast<std::size_t>(row)]; }  // [locked]
    // Every row's shown value and display range (liveParamValue and liveParamRange), as arrays.
    const LiveValues& liveValues() const { return live; }  // [locked]
    // Adds to `rows` the rows whose live value or display range changed since
    // the last call (every row before the first), and forgets them.
    // [locked]
    void takeLiveRowChanges(RowMask& rows) {  // [locked]
        rows |= liveRowsChanged_;
        liveRowsChanged_.clear();
    }
    // Before the first span after prepare, once the values stand (nothing
    // renders meanwhile): every row's working value set to its value and its
    // display range closed at it, and every effect unit's settings taken, as
    // that span would do it; the span then visits only the rows that moved
    // since, and every row stands changed for takeLiveRowChanges. Does
    // nothing once a span rendered since the prepare or reset. [main thread,
    // locked]
    void settleRowsBeforeFirstSpan();
    // Brings the modulation sources' shown values (modMatrix().sourceValues)
    // up to the last render: call before they are read.
    void settleLiveSources() { modMatrix_.settleShownValues(); }  // [locked]
    float paramValue(int row) const { return params[static_cast<std::size_t>(row)].value; }  // [locked]
    // The volume shaper's 256-entry gain shape. [main-thread or locked]
    const float* volumeShape() const { return const_cast<SynthEngine*>(this)->volumeShapeTable(); }

    // The views behind the editor's meters (synth_engine_views.cpp): the live
    // snapshot takes the moving ones after every block, on the audio thread;
    // the editor reads shapes, names and the script's text from the live
    // engine's model of the patch, on the main thread. Shapes are handed out read-only. "The first voice" is the first
    // voice in pool order that is not free; without one the per-voice views give 0.
    float liveAmpLevel() const;  // [locked]
    float liveModEnvValue(std::int32_t which) const;     // [locked] 0: mod envelope 1, else 2
    float liveMsegPosition(std::uint32_t which) const;   // [locked] 0: MSEG 1, else 2; seconds into the shape
    float liveNoteBloom() const;  // [locked]
    float liveRepetitionBloom() const;  // [locked]
    float liveChordValue() const;  // [locked]
    // Global LFO i (0..3): frac(phase + phase offset); 0 for any other i.
    float lfoPhase(std::int32_t i) const;  // [locked]
    // The drawn shape of LFO i (256 entries), i clamped to 0..3.
    const float* lfoShapeTable(std::int32_t i) const;  // [main-thread or locked]
    // The matrix's source value of LFO i (depth applied), or of MSEG 1 or 2; 0
    // outside 0..3 or 0..1.
    float liveLfoValue(std::uint32_t i) const;  // [locked]
    float liveMsegValue(std::uint32_t i) const;  // [locked]
    // Macro name i (0..3), or an empty name.
    const std::string& macroName(std::uint32_t i) const;  // [main-thread or locked]
    // The row's display range of its modulated value (low, high); 0, 0 for a
    // row outside 0..383.
    std::pair<float, float> liveParamRange(int row) const;  // [locked]
    // MSEG i and step sequence i, i clamped to 0..1.
    const Mseg* mseg(std::int32_t i) const;  // [main-thread or locked]
    const StepSequencer* stepSequence(std::int32_t i) const;  // [locked]
    // The text of the script last loaded into the runtime.
    const std::string& scriptSource() const;  // [main-thread or locked]
    // The volume shaper's position in its cycle, 0..1.
    float volumeShaperPhase() const;  // [locked]
    // Every entry within 1e-6 of the falling ramp 1 - 2i / 256.
    bool isDefaultVolumeShape() const;  // [main-thread or locked]

    // The editor's note trace (synth_engine_trace.cpp): renders one note of the
    // key (above 127 counts as 127) at the velocity on the trace voice, from
    // the parameter values without global modulation, script or effects, held
    // for max(amp attack + decay + 0.5, 2) s and then released, and fills out
    // block by block. [main thread] It changes the trace voice, its buffers and
    // probe, and the matrix's orders and source values, and renders seconds of
    // sound: call it only on an engine that no audio thread renders (the
    // Motion page's preview engine), never on the live engine, not even under
    // its lock, where it would hold up the audio thread for the whole trace.
    void renderNoteTrace(NoteTrace& out, std::uint32_t key, float velocity);  // [main-thread]

private:
    // Tests that set up voice states directly (stealing, glides), call the
    // inner note path or look at running state no caller of the engine needs
    // reach them through this; nothing else does.
    friend struct SynthEngineTestAccess;

    // The SIMD level handed down to the voices and effect units, and the
    // display ranges' row passes at that level.
    const SimdLevel simd_ = engineSimdLevel();
    const RowKernels* rowKernels_ = &rowKernels(simd_);

    // ---- what only tests reach (through SynthEngineTestAccess) ----
    // Index below 4: the name; the argument is consumed either way.
    void setMacroName(std::uint32_t index, std::string name);
    // The script of a whole patch being applied; one that does not compile
    // leaves the engine without a script.
    void setPatchScript(std::string_view source);
    // Bytes of the module buffers the engine holds.
    std::size_t moduleBufferBytes() const;
    // The grain rendering of wavetable slot 0 or 1 (clamped).
    const WavetableGrainSource& grainSource(std::uint32_t index) const;
    // Whether the last span left the effect chain out: nothing sounded into
    // it for longer than its tail and nothing is left in it to hear.
    bool effectChainResting() const;

    // The per-note random state of a key at the current sample clock.
    std::uint32_t noteRandomState(std::int32_t key) const;

    // ---- state, in the documented order ----
    double sampleRate_ = 44100.0;
    // The voices, the effect units and the grain renderings, made with the
    // engine; the references below name its members (synth_engine_parts.h).
    struct OwnedParts;
    std::unique_ptr<OwnedParts> parts_;
    // The voice pool, which a patch model goes without.
    struct VoicePool;
    std::unique_ptr<VoicePool> pool_;
    std::uint32_t maxBlock = 512;
    bool mpeEnabled_ = false;
    std::string macroNames[4];
    std::array<ParamSlot, lumo::instrument::kParamCount> params{};
    // A voice's own values where its modulation writes more than its
    // per-voice routings' rows (renderVoices).
    std::array<ParamSlot, lumo::instrument::kParamCount> voiceValues_{};
    std::atomic<std::uint32_t> notesStarted_{0};
    LiveValues live{};
    ModMatrix modMatrix_;
    // The pool's 32 voices (none in a patch model).
    std::span<Voice> voices;
    std::uint64_t randomSeed_ = kDefaultRandomSeed;
    std::uint64_t sampleClock_ = 0;
    std::uint32_t liveNotesState = 12345;
    Voice& traceVoice;
    Arpeggiator arpeggiator;
    ScaleState scale;
    ChordState chords;
    std::uint32_t heldKeyCount_ = 0;
    std::uint8_t keyMap[128] = {};
    std::uint32_t timeSigNumerator = 4;
    std::uint32_t timeSigDenominator = 4;
    ClipPlayer clipPlayer_;
    // Note events for the host's output, in order; full-list drops are counted.
    FixedList<MidiOutNote, kMidiOutCapacity> midiOut;
    std::uint64_t midiOutDropped = 0;  // notes that found the list full
    double hostTempo = 120.0;
    bool hostPlaying = false;
    double hostBeat = -1.0;
    std::vector<KnobMotionTrack> knobMotions_;
    std::shared_ptr<Wavetable> wavetables[2];
    std::array<WavetableGrainSource, 2>& grainSources;
    std::shared_ptr<SampleBuffer> samples[3];
    float masterGain = 1.0f;
    bool renderedZeros_ = false;
    bool outputsHoldZeros_ = false;
    bool sustainedKeys[128] = {};
    std::uint8_t pitchClassCounts[12] = {};
    EffectChain& effects;
    // When the chain may be left out (synth_engine_effects.cpp).
    EffectChainIdle& effectIdle;

    // The module buffers held (every module unless on demand), and the
    // modules the voices and the effect chain asked for without them.
    bool moduleBuffersOnDemand_ = false;
    std::uint32_t moduleBuffers_ = kAllModuleBuffers;
    std::uint32_t missedModuleBuffers_ = 0;
    // Each module buffer of `modules`, module by module in bit order:
    // fn(module, buffer, length at the prepared rate); the buffers are const
    // when `self` is.
    template <class Self, class Fn>
    static void forEachModuleBuffer(Self& self, std::uint32_t modules, Fn&& fn);
    // The units' flags from moduleBuffers_ (before their prepare).
    void holdModuleBuffers();

    // ---- the engine's own running state ----
    const NoteOnContext* noteContext = nullptr;
    std::uint32_t traceRandomState = 0x4D4F54EFu;
    std::vector<float> traceLeft, traceRight;
    // The scratch of one voice's beginRender (Voice::scratch), shared by the
    // 32 voices, which begin one after the other.
    std::vector<float> voiceScratch_;
    // The pool voices' modal banks and grain engines while the engine holds
    // kGeneratorBuffers (synth_engine_buffers.cpp).
    VoiceGeneratorBankPtr generators_;
    // Voice `index`'s share of generators_, or null.
    VoiceGenerators* voiceGenerators(std::uint32_t index);
    // generators_ made or freed as moduleBuffers_ says, before the voices'
    // prepare (which prepares what they are handed). [main-thread, locked]
    void holdGenerators();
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
    // Bit i: voice i was in use after the last span's voices rendered.
    std::uint32_t voicesActiveAfter_ = 0;
    // notesStarted_ when the voices in use were last looked up: every voice
    // that leaves the free state counts a note, so with no voice in use
    // after the last span and no note since, none is in use now.
    std::uint32_t notesCounted_ = 0;
    float masterGainCoeff = 0.0f;
    bool sustainDown = false;

    // ---- the note paths behind the host, script, arpeggiator and clip calls ----
    void noteOn(std::int32_t ch, std::int32_t key, float velocity, bool fromHost, std::uint32_t* randomState);
    void startNote(std::uint32_t ch, std::uint32_t key, float velocity, bool direct, bool notify,
                   std::uint32_t* randomState);
    void noteOff(std::uint32_t ch, std::uint32_t key, bool fromHost);
    void releaseNote(std::uint32_t ch, std::uint32_t key, bool fromHost);
    void releaseKey(std::uint32_t ch, std::uint32_t key, bool fromHost);
    Voice* findFreeVoice();
    Voice* findVoiceByChannel(std::int32_t ch);
    void queueMidiOut(std::uint32_t key, float velocity, bool on, std::uint32_t ch);
    // Reads scale_root, scale_type and tuning_type; rebuilds on a change.
    void updateScale();
    // Adds every knob motion into a voice's working copy at its age in seconds.
    void applyKnobMotions(ParamSlot* copy, float ageSeconds) const;
    // Derives every stream from randomSeed (live notes, sample-and-hold, the
    // global LFOs, tape drift, stutter) and reseeds the script runtime.
    void reseedRandomStreams();
    // The volume shaper's 256-entry gain shape, writable.
    float* volumeShapeTable();

    void prepareVoice(Voice& v, std::uint32_t index);
    // The trace voice and its buffers, once after every prepare (main thread).
    void prepareTraceVoice();
    bool paramOn(int row) const { return params[static_cast<std::size_t>(row)].value > 0.5f; }
    // A stepped row's value truncated to a whole number within the row's range.
    int wholeParam(int row) const;
    ChordSettings chordSettings() const;
    void releaseArpKey(std::int32_t key);
    void countPitchClass(std::int32_t key);
    void startArpNote(std::int32_t key, float velocity, float glideHz);
    void runClipNotes(bool arpOn);
    void runArpeggiator(std::int32_t frames);
    // Bit i: voice i is not free.
    std::uint32_t voicesInUse() const;
    // Renders the voices of inUse (the voices not free); returns whether a
    // voice sounded (and set the rows' modulated values) and gives the count
    // of voices in use afterwards. Called only in a span with a voice in use
    // or one that ended the span before (the script hears of it here).
    bool renderVoices(float* left, float* right, std::int32_t frames, std::uint32_t inUse, std::int32_t& activeAfter);
    // renderVoices' first step: each voice's modulation and the part of its
    // render before the bloom, its bloom queued; returns whether a voice
    // sounded. Its last: the script hears of the voices that ended.
    struct BegunVoices;
    bool beginVoices(std::int32_t frames, std::uint32_t inUse, BegunVoices& begun);
    void noteVoiceEnds(std::uint32_t inUse, std::int32_t& activeAfter);

    // The effect chain's place in the engine (synth_engine_effects.cpp).
    void prepareEffects();
    void resetEffects();
    void reseedEffects();
    // `moved`: the rows whose working values may differ from the span
    // before's; everyRow: any row may. zeroIn: no voice wrote into the span,
    // which holds zeros, or nothing yet where `cleared` is false (the chain
    // then clears it before it runs). Returns whether the span's buffers
    // hold its mix; where not, the span is silent.
    bool runEffectChain(float* left, float* right, std::int32_t frames, const RowMask& moved, bool everyRow,
                        bool zeroIn, bool cleared);
    // The host's tempo and beat as the effect units take them.
    EffectTransport effectTransport() const;
    // The per-span bookkeeping of the rows (synth_engine_render.cpp): only
    // rows that may have moved are visited.
    // Rows set since the last span began.
    RowMask valuesSet_;
    // The scale rows' values (as bits) the span's scale step last saw, and
    // the scale they gave: with both as they were the step has nothing to do.
    struct ScaleInputs {
        std::uint32_t bits[3] = {};
        std::int32_t root = -1, scale = -1, tuning = -1;
    };
    ScaleInputs scaleInputs_;
    // updateScale, passed over where its rows and the scale stand as they did
    // at its last call from a span.
    void updateScaleForSpan();
    // Rows whose working values the span before wrote (global modulation,
    // the script): they go back to their values at the next span's start.
    RowMask modulatedRows_;
    // Rows whose display range the last pass over them changed.
    RowMask movingRanges_;
    // Rows whose live values changed since takeLiveRowChanges last took them.
    RowMask liveRowsChanged_ = RowMask::all();
    // Every row's working value is visited in the next span: after a
    // prepare or reset.
    bool restoreEveryRow_ = true;
    // The next span closes every display range at the value it shows: after
    // a prepare or reset.
    bool closeRanges_ = true;
    // settleRowsBeforeFirstSpan ran since the prepare or reset: the next
    // span finds every working value and display range as it would leave
    // them, but for the rows that moved since.
    bool rowsSettled_ = false;
    // The last pass over the display ranges showed a voice's values: the
    // first span without voices visits every row.
    bool rangesShowVoice_ = false;
    // tailSeconds' inputs (its rows' values as bits) and answer at its last
    // call, once there was one: the answer stands while the inputs do.
    mutable std::array<std::uint32_t, 11> tailInputs_{};
    mutable float tail_ = 0.0f;
    mutable bool tailKnown_ = false;
    // tailSeconds worked out from the rows.
    float tailFromRows() const;
    void restoreWorkingValues(bool everyRow, const RowMask& rows);
    // A span's steps before the voices (synth_engine_render.cpp): the MIDI
    // out, the chord's complexity of the voices in use (returned); the
    // chords released where chords or their latch went off; the working
    // values restored and the global modulation and script run over them
    // (returns the rows that may have moved; everyRow: any may); the clip's
    // and arpeggiator's notes.
    std::uint32_t beginSpan();
    void followChordSwitches();
    RowMask modulateSpan(std::int32_t frames, bool& everyRow);
    void playSpanNotes(std::int32_t frames);
    void closeDisplayRanges(const ParamSlot* slots);
    void closeMovedRanges(const RowMask& moved);
    void showFirstVoice(const ParamSlot* copy);
    void updateDisplayRanges(bool voicesSounded, bool everyRow, const RowMask& moved);
};

} // namespace lumo::dsp
