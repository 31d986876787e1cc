#pragma once
// ScriptRuntime: runs a patch's script inside the synth engine. It is the
// bridge between the compiler (it resolves parameter paths for it), the
// interpreter (held by value; every handler runs through it) and the engine,
// which owns one runtime and calls it once per render call, once per rendered
// voice, from its note and controller paths and when a voice ends.
//
// The script changes the sound in two ways. Modulation (modulate, ramp) sets
// offsets in parameter units, smoothed with a 3 ms time constant, scaled by
// script_depth and added to the working values every render call, globally or
// per voice, clamped to each row's range. set writes a parameter's base value
// as a knob would. Notes go through the engine's script entry points and are
// ended by timers kept here.
//
// Threads. The main thread loads scripts (compiling there) and reads source,
// errors and usesLiveSeed. The audio thread does everything else: render calls,
// hooks and every ScriptHost operation (they happen inside interpreter runs it
// started). The engine's reset, prepare and reseed may also come from the main
// thread while nothing processes (the host's activation). The program hand-over
// is an atomic pointer plus a block counter: load publishes the new program
// and then reads the counter, and frees a replaced program only once the
// counter has advanced by two since, when the audio thread has certainly
// moved on to a newer program. A script may instead travel inside a change
// of the engine's owner (prepareScript on the main thread, installScript where
// the owner adopts the change): the program is swapped in there and the one
// it replaced goes back with the change. logSequence, logMessage and running
// are safe on any thread.
//
// Budgets keep the audio thread's time bounded: 10,000 statements per handler
// run (the interpreter) and 50,000 per render call (here), and work units
// weighted by what each step costs, per run and per render call; a call's
// work budget is a fixed share of its real time. Lists have fixed
// capacities, checked before every append, so a render call never allocates.
//
// Storage. What a running script writes (the offsets of every scope and the
// lists of ramps, pending after blocks and note timers) lives in one block
// made with its full capacities by the first load of a program that can run
// anything, on the main thread before the program is published, and kept for
// the runtime's life: a patch without a script never touches it, and a script
// loaded later, also after the engine has played without one, finds it ready.
//
// An engine runs scripts with this runtime when it is built with
// makeScriptRuntime as its runtime factory.
#include "engine/dsp/common/param_slot.h"
#include "engine/dsp/common/zeroed_pages.h"
#include "engine/dsp/synth/script_runtime_interface.h"
#include "engine/param_table.h"
#include "script/interpreter.h"
#include "script/param_resolver.h"
#include "script/program.h"
#include "script/script_host.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ScriptRuntime final : public lumoscript::ScriptHost,
                            public lumoscript::ParamResolver,
                            public lumo::dsp::ScriptRuntimeInterface,
                            public lumo::dsp::OnLargePages {
public:
    using ParamSlot = lumo::dsp::ParamSlot;

    static constexpr int kRows = lumo::instrument::kParamCount;
    static constexpr int kVoices = 32;
    // Interpreter steps one render call may spend, hook runs since the previous
    // call included.
    static constexpr std::int32_t kBlockStepBudget = 50000;
    // Work units (see the interpreter) a render call may spend, hook runs
    // since the previous call included: half the real time of the engine's
    // 64-frame call at the measured 6 to 7 ns a unit, so 100,000 at 48 kHz,
    // 25,000 at 192 kHz, never more than the interpreter's own call budget.
    static constexpr double kWorkUnitsPerSecond = 75e6;
    static constexpr double kBudgetFrames = 64.0;
    static std::int64_t callWorkBudget(double sampleRate);
    static constexpr std::size_t kMaxRamps = 1536;
    static constexpr std::size_t kMaxAfters = 256;
    static constexpr std::size_t kMaxNoteTimers = 64;
    // The log ring: 64 lines of at most 159 bytes and a NUL.
    static constexpr std::uint32_t kLogLines = 64;
    static constexpr std::size_t kLogLineBytes = 160;
    // The voice byte of an after block without a voice.
    static constexpr std::uint8_t kNoVoice = 255;

    ScriptRuntime();
    ~ScriptRuntime() override;
    ScriptRuntime(const ScriptRuntime&) = delete;
    ScriptRuntime& operator=(const ScriptRuntime&) = delete;

    // ---- life cycle (engine's prepare, reset and reseeding) ----
    // Stores rate and largest block; nothing else changes.
    void prepare(double sampleRate, std::uint32_t maxBlock) override;
    void bindEngine(const lumo::dsp::ScriptEngineQueries* engine, lumo::dsp::ScriptNotes* notes,
                    ParamSlot* params) override;
    // Offsets, lists and clocks cleared; a running program starts again and its
    // init handler runs at the next render call. The transport memory survives.
    void reset() override;
    void reseed(std::uint64_t seed) override;

    // ---- loading (main thread) ----
    // Editing: compiles and publishes the text; a text that does not compile is
    // discarded and the running program keeps running. source and errors
    // describe the text either way.
    void load(std::string_view text) override;
    // A whole patch (preset or host state): as load, but a text that does not
    // compile leaves the engine without a script (the previous patch's script
    // stops); the text and its errors stay for the editor and for saving.
    void loadPatch(std::string_view text) override;
    // The script of a change (see the interface): compiled here, installed
    // by the engine's owner when it adopts the change.
    std::unique_ptr<PreparedScript> prepareScript(std::string_view text, bool wholePatch) override;
    void installScript(PreparedScript& prepared) override;
    const std::string& source() const override { return source_; }
    const std::vector<lumoscript::CompileError>& errors() const { return errors_; }
    bool usesLiveSeed() const override { return usesLiveSeed_; }

    // ---- render (audio thread) ----
    void processBlock(std::uint32_t frames, ParamSlot* params, double bpm, bool playing, double hostBeat) override;
    void applyVoiceOverrides(std::uint32_t voice, ParamSlot* voiceParams) override;
    void onVoiceEnd(std::uint32_t voice) override;

    // ---- hooks from the engine's note and controller paths (audio thread) ----
    bool onKey(std::uint32_t key, float velocity, std::int32_t channel, std::int64_t lengthSamples,
               std::uint32_t& outKey, float& outVelocity) override;
    void onNote(std::uint32_t voice, std::int32_t key, float velocity, std::int32_t channel, std::uint64_t noteSeed,
                std::int64_t lengthSamples) override;
    void onRelease(std::uint32_t voice, std::int32_t key, std::int32_t channel) override;
    void onControlChange(std::uint32_t controller, float value, std::int32_t channel) override;
    void onPitchBend(float value, std::int32_t channel) override;
    void onAftertouch(float value, std::int32_t channel) override;

    // ---- the editor's views (any thread) ----
    std::uint32_t logSequence() const override { return logCount_.load(std::memory_order_acquire); }
    // Line n while it is among the 64 newest, else empty. A line being
    // overwritten while it is copied reads as empty too.
    std::string logMessage(std::uint32_t n) const override;
    bool running() const override { return running_.load(std::memory_order_relaxed); }
    // A running program that set offsets on the voice (an empty script, or
    // one that only modulates globally, sets none).
    bool overridesVoice(std::uint32_t voice) const override {
        const RunStorage* storage = running() ? runStorage() : nullptr;
        return storage != nullptr && voice < static_cast<std::uint32_t>(kVoices) &&
               storage->voices[voice].touchedCount != 0;
    }
    void takeWrittenRows(lumo::dsp::RowMask& rows) override;

    // ---- ParamResolver (any thread; reads only the parameter table) ----
    bool resolve(std::string_view path, std::uint32_t& row, bool& stepped) const override;
    bool isParameter(std::string_view path) const override;

    // ---- ScriptHost (audio thread, inside interpreter runs) ----
    void setModulation(std::int32_t voice, std::int32_t row, double value) override;
    void rampModulation(std::int32_t voice, std::int32_t row, double target, double ms) override;
    void setParameter(std::int32_t voice, std::int32_t row, double value) override;
    double getParameter(std::int32_t row) override;
    void playNote(double pitch, double velocity, double ms) override;
    void stopNote(double pitch) override;
    void scheduleAfter(std::int32_t voice, std::uint32_t block, double ms,
                       const lumoscript::SavedContext& saved) override;
    std::uint32_t log(const char* text) override;
    void holdNote(double pitch, double velocity, double ms) override;
    void releaseNote(double pitch) override;
    std::int32_t heldCount() override;
    std::int32_t heldPitch(std::int32_t index) override;
    std::int32_t scaleQuantize(std::int32_t pitch) override;
    bool inScale(std::int32_t pitch) override;
    std::int32_t degree(std::int32_t n) override;
    std::int32_t chordSize() override;
    std::int32_t chordTone(std::int32_t index) override;
    std::int32_t bar() override;
    double beatInBar() override;
    void skip() override;

private:
    // Modulation offsets of one scope (global, or one voice), per parameter row.
    struct OverrideSlot {
        std::array<float, kRows> target{};   // what the script asked for
        std::array<float, kRows> current{};  // the smoothed offset applied
        std::array<std::uint8_t, kRows> touched{};
        std::array<std::int32_t, kRows> touchedRows{};  // touched rows, first touch first
        std::uint32_t touchedCount = 0;
    };
    struct Ramp {
        std::uint32_t row = 0;
        std::int8_t voice = -1;  // -1 global
        float from = 0.0f;
        float to = 0.0f;
        double elapsed = 0.0;   // samples
        double duration = 0.0;  // samples
        bool done = false;
    };
    struct PendingAfter {
        std::uint32_t block = 0;      // the after body's node
        std::uint8_t voice = kNoVoice;  // 0..31, or 255 for none
        double delay = 0.0;           // samples still to wait
        lumoscript::SavedContext saved;
        // The voice it was scheduled for has ended: the block still runs (its
        // notes, set and log work) but must not write global modulation, which
        // a voice's block never meant to touch.
        bool voiceEnded = false;
    };
    struct NoteTimer {
        std::uint32_t key = 0;
        double remaining = 0.0;  // samples
        bool held = false;       // ends with a release (hold) rather than a stop (play)
    };
    // The storage of a running script (see the top of this file), on the
    // system's zeroed pages. The audio thread reaches it only through
    // runStorage(), and only the destructor frees it.
    struct RunStorage : lumo::dsp::OnLargePages {
        OverrideSlot global;
        std::array<OverrideSlot, kVoices> voices;
        std::vector<Ramp> ramps;
        std::vector<PendingAfter> afters;
        std::vector<NoteTimer> noteTimers;
        std::vector<PendingAfter> fired;  // every pending block can fall due in one call
        RunStorage();
    };
    struct ProgramEntry {
        std::unique_ptr<lumoscript::Program> program;
        bool retired = false;
        std::uint64_t freeAt = 0;  // a value of blockCounter_
    };
    // One log line: stored as atomic words so the editor may copy it while the
    // audio thread rewrites it 64 lines later; such a copy is detected and dropped.
    struct LogEntry {
        std::array<std::atomic<std::uint64_t>, kLogLineBytes / 8> words{};
    };

    // A prepared script: the program (null: none runs), and after
    // installation the program it replaced.
    struct Prepared final : PreparedScript {
        std::unique_ptr<lumoscript::Program> program;
    };
    // What a program that can run anything needs before the audio thread may
    // adopt it (main thread).
    void readyToRun(const lumoscript::Program& program);
    void publish(std::unique_ptr<lumoscript::Program> program);
    // Makes the run storage once (main thread, before a program that can run
    // anything is published).
    void holdRunStorage();
    RunStorage* runStorage() const { return runStorage_.load(std::memory_order_acquire); }
    void adopt();
    void startProgram();
    void endTimedNotes();
    // Overrides, ramps, pending blocks, note timers and the clocks back to the
    // start (the engine's reset and a program hand-over share this).
    void clearRunState();
    // False, with the budget's notice logged once per call, when the call's
    // statements or work are spent.
    bool budgetLeft();
    void runEvent(lumoscript::EventContext& context);
    // An event of the call itself (init, tick, beat, transport), with the
    // call's time, tempo and transport.
    void runBlockEvent(lumoscript::EventKind kind, double phase, double index, double bpm, bool playing);
    // The call's init (when pending), tick, beat and transport events.
    void runBlockEvents(double bpm, bool playing);
    lumoscript::EventContext hookContext(lumoscript::EventKind kind, std::int32_t voice) const;
    void clearOverrides();
    void clearSlot(OverrideSlot& slot);
    void clearVoice(std::int32_t voice);
    // The ramps, after-blocks and note timers of `storage` (which holds one)
    // moved on by the call.
    void processTimers(RunStorage* storage, std::uint32_t frames, double bpm, bool playing);
    OverrideSlot* slotFor(std::int32_t voice);
    void touch(OverrideSlot& slot, std::int32_t row);
    void removeRamp(std::int32_t row, std::int32_t voice);
    void removeNoteTimers(std::uint32_t key);
    void addNoteTimer(std::uint32_t key, double ms, bool held);
    double lengthMs(std::int64_t lengthSamples) const;

    const lumo::dsp::ScriptEngineQueries* engine_ = nullptr;
    lumo::dsp::ScriptNotes* notes_ = nullptr;
    ParamSlot* params_ = nullptr;
    double sampleRate_ = 44100.0;
    std::string source_;
    std::vector<lumoscript::CompileError> errors_;
    std::vector<ProgramEntry> programs_;  // main thread (load, destructor) only
    std::atomic<const lumoscript::Program*> published_{nullptr};
    std::atomic<std::uint64_t> blockCounter_{0};
    const lumoscript::Program* adopted_ = nullptr;
    // The published program the audio thread last took (publish's hand-over);
    // a newer one replaces whatever runs, an installed program too.
    const lumoscript::Program* seenPublished_ = nullptr;
    // The program the engine's owner installed last (installScript), owned
    // by that thread until the next installation hands it back.
    std::unique_ptr<lumoscript::Program> installed_;
    std::atomic<bool> running_{false};
    std::uint64_t liveSeed_ = 0;
    std::uint64_t seed_;
    bool usesLiveSeed_ = false;
    lumoscript::Interpreter interpreter_{lumoscript::Interpreter::Stacks::Later};
    bool initPending_ = false;
    // The running program has an init, tick, beat or transport handler.
    bool blockHandlers_ = false;
    bool skipRequested_ = false;
    // Set while an after block whose voice ended runs: its modulation goes nowhere.
    bool globalModulationBlocked_ = false;
    std::unique_ptr<RunStorage> ownedRunStorage_;  // main thread
    std::atomic<RunStorage*> runStorage_{nullptr};
    double smoothingSamples_ = 132.3;
    float smoothingCoeff_ = 1.0f;
    std::uint32_t smoothingFrames_ = ~0u;  // the call length smoothingCoeff_ was made for (~0: none yet)
    std::array<float, kRows> lastSetValue_{};
    std::array<bool, kRows> lastSetValid_{};
    // Rows of params_ written since the engine last took them.
    lumo::dsp::RowMask writtenRows_;
    bool rowsWritten_ = false;  // writtenRows_ may hold a row
    double time_ = 0.0;
    std::uint64_t blockIndex_ = 0;
    double beat_ = 0.0;
    double previousBeat_ = 0.0;
    std::int64_t lastBeatIndex_ = 0;
    bool previousPlaying_ = false;
    bool hasPrevious_ = false;
    double bpm_ = 120.0;
    std::int32_t stepsThisBlock_ = 0;
    bool budgetLogged_ = false;
    std::array<LogEntry, kLogLines> logRing_;
    // Lines completely written (published after the line), and the number of
    // the line being written plus one (raised before its bytes change).
    std::atomic<std::uint32_t> logCount_{0};
    std::atomic<std::uint32_t> logWriting_{0};
};

// An engine's runtime as a ScriptRuntime (for the editor's error list), or
// null when the engine was built without this library's factory.
ScriptRuntime* scriptRuntimeOf(lumo::dsp::ScriptRuntimeInterface* runtime);

// The factory a SynthEngine that runs scripts is built with.
std::unique_ptr<lumo::dsp::ScriptRuntimeInterface> makeScriptRuntime();
