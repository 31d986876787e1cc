#pragma once
// The playing instrument of one plug-in instance: the synth engine with the
// sample-timed block scheduler in front of it, the main thread's model of the
// patch, the hand-over of prepared changes between the two threads, the
// polling that carries parameter-store values into the engine, the lock-free
// queue by which the editor plays notes and the mod wheel, the recorder of
// played notes for audition phrases, and the live snapshot and scope capture
// that the editor and the host read after every block.
//
// Threads, tagged on every member: [main-thread], [audio-thread] (the host's
// process and reset), [engine owner] or [thread-safe]. The audio thread
// never waits for the main thread: the instance has no lock. The engine
// belongs to the audio thread while the host keeps the plug-in active, and
// to the main thread while it does not (activation and deactivation are the
// hand-over the host guarantees: nothing processes then); [engine owner]
// marks what only the engine's owner of the moment touches. While the audio
// thread owns the engine, the main thread reads of it only what is made to
// be read from other threads (the clip player's motif, the script runtime's
// answers, the count of notes started) and the buffer lengths the last
// prepare fixed (planning module buffers); it keeps its own model of the
// patch.
//
// Who holds each value, and how it travels:
// - Parameter values. The parameter store holds the truth for every thread
//   but the audio thread's block. A host value event (process) is written
//   into the store quietly and queued into the block scheduler at its sample
//   offset; an editor knob or a script of the editor writes the store (set),
//   which also queues the change for the host; a loaded preset or host state
//   writes the rows it sets into the store as one batch (ParamStore's batch)
//   together with the change that installs the patch. At each block's start
//   the audio thread adopts the waiting changes and then carries every row
//   stored since, which no open batch is writing, into the scheduler at
//   offset 0 (`lastValues_` is only its note of what it carried, so that an
//   unchanged row is not carried again); the scheduler sets the engine's row
//   value at its sample; the voices read the row's working value, which
//   modulation, knob motions and the script derive from the value within
//   the block. The live snapshot is the audio thread's report of what played
//   (modulated values, ranges), never a source of values. A row the host's
//   music context pins (scheduleParameter) plays its pinned value, held in
//   `overrides_` by the audio thread, until the next prepare.
// - The patch's parts (routings, drawn shapes, MSEGs, step sequences, knob
//   motions, macro names, MPE, volume shape, tables, samples, script text).
//   The main thread's model (`model_`) is the document: edits change it
//   first, then hand the engine a prepared change built from it; saves,
//   host state, the editor's views and the motion preview read the model and
//   the store, never the engine. The preset session's patch keeps what the
//   engine never holds (name, category, tags, references, bundled audio,
//   audition motif, simple-mode data).
// - The script travels inside the change it belongs to: a whole patch's
//   change carries the patch's script, so a block adopts both or neither;
//   an edit of the script is a change of its own. The audition motif
//   travels by its own lock-free hand-over (the clip player).
// - Whole patches. At most one patch change is on its way to the audio
//   thread at a time; later ones wait on the main thread, where a complete
//   patch drops the patches waiting before it that it replaces whole. So a
//   host that stops processing while patches keep coming (a stalled host, a
//   flood of loads) holds at most two of them, and each block after it adopts
//   at most one.
// - Gestures. An editor knob's drag is the store's begin-gesture, values and
//   end-gesture cells, which process drains into the host's output events
//   before its block (or the host's flush while it does not process); the
//   plug-in asks the host for a flush after each editor frame that queued
//   any cell (the end of a drag changes no value) and when the editor goes.
//   A drag of a simple-mode control is one gesture per row it changes, held
//   open until the mouse comes up (HeldGestures). Patch edits made while the
//   mouse is down are one undo step, named for the host when it comes up
//   (PresetSession::Tracked::setGesture).
#include "plugin/core/engine_changes.h"
#include "engine/audition_motif.h"
#include "engine/bounded_queue.h"
#include "engine/dsp/sequencing/block_scheduler.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/live_snapshot.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "engine/synth_view.h"
#include "plugin/core/block_timer.h"
#include "plugin/core/patch_edits.h"
#include "engine/dsp/voice/wavetable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

namespace lumo::instrument {

// Playing the instrument from the editor: on-screen keys and the mod wheel.
class Performance {
public:
    virtual ~Performance() = default;
    virtual void playNote(std::uint32_t note, float velocity, bool on) = 0;
    virtual void setModWheel(float value) = 0;
};

// lroundf(clamp(velocity, 0, 1) x 127); NaN counts as 0.
std::int32_t velocityToMidi(float velocity);

// The editor's three-byte MIDI messages on their way to the audio thread: a
// BoundedQueue of 1,024. A full queue drops the message.
class NoteQueue {
public:
    static constexpr std::uint32_t kCapacity = 1024;

    // [thread-safe] False when the queue was full and the message was dropped.
    bool push(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        return queue_.push(Message{status, data1, data2});
    }
    // [engine owner] The one consumer: the audio thread while the host keeps
    // the plug-in active, else the main thread. False when empty.
    bool pop(std::uint8_t bytes[3]) {
        Message m;
        if (!queue_.pop(m)) return false;
        bytes[0] = m[0];
        bytes[1] = m[1];
        bytes[2] = m[2];
        return true;
    }

private:
    using Message = std::array<std::uint8_t, 3>;
    BoundedQueue<Message, kCapacity> queue_;
};

// The notes played while the phrase player records, timed in samples since
// recording started. record and advance run on the audio thread; arm and
// takeNotes on the editor's thread.
class NoteRecorder {
public:
    static constexpr std::uint32_t kCapacity = 512;

    struct Entry {
        std::uint64_t sampleTime = 0;
        std::uint32_t note = 0;
        float velocity = 0.0f;  // 0 for a release
        bool on = false;
    };

    void record(std::int32_t offset, std::uint32_t note, float velocity, bool on);
    void advance(std::int32_t frames);
    // Starts a new recording; the clock restarts at the audio thread's next call.
    void arm();
    void disarm() { enabled_.store(false, std::memory_order_relaxed); }
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
    // The recorded entries in order.
    std::vector<Entry> takeNotes() const;

private:
    void takeResetRequest();

    std::array<Entry, kCapacity> entries_{};
    std::atomic<std::uint32_t> count_{0};
    std::atomic<bool> enabled_{false};
    std::atomic<bool> resetRequest_{false};
    std::uint64_t clock_ = 0;
};

// The last 2,048 output samples (channel mean) for the editor's spectrum view.
// The audio thread fills a ring and publishes a full ring into `published`
// only while `ready` is clear; the editor reads `published` while `ready` is
// set and then clears it. So one block is published per 2,048 frames at most.
struct ScopeCapture {
    static constexpr std::uint32_t kSize = 2048;

    // Audio thread. `silent`: every frame of the channels is known to hold
    // +0 or -0 (the block scheduler delivered zeros), so they are not read
    // to find out.
    void capture(const float* const* channels, std::int32_t channelCount, std::int32_t frames,
                 bool silent = false);
    // Editor's thread: copies the published block and clears the flag; false
    // when nothing new was published.
    bool take(float* out);

    std::array<float, kSize> ring{};
    std::array<float, kSize> published{};
    std::uint32_t writeIndex = 0;
    // The frames last written that hold +0, up to kSize (the whole ring).
    std::uint32_t zeroFrames = kSize;
    std::atomic<std::uint8_t> ready{0};
};

// Turns recorded notes into a looping motif on a sixteenth-note grid, 1 to 8
// bars of 4 beats; bad input gives the empty 4-beat loop.
AuditionMotif motifFromRecording(const std::vector<NoteRecorder::Entry>& notes, double tempo, double sampleRate);

class alignas(64) LiveEngine final : public Performance {
public:
    explicit LiveEngine(ParamStore& store);  // [main-thread]
    ~LiveEngine() override;                    // [main-thread]
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    // [main-thread] The engine for this rate and largest block, then the
    // module buffers it wants (provideWantedBuffers); only while nothing
    // processes (before the host activates the plug-in). Changes still on
    // their way are adopted first. An engine already prepared for the same
    // rate that has not rendered or been reset since is left as it is
    // (preparing it again would give the same state): only the scheduler
    // follows another largest block, and the buffers are brought to what the
    // patch wants. That is the host's activation right after the plug-in's init.
    void prepare(double sampleRate, std::uint32_t maxFrames);
    // [main-thread] prepare without the module buffers, for a caller that
    // installs a patch next (which brings the buffers it wants) and then calls
    // provideWantedBuffers: no buffers are built for a patch about to go.
    void prepareWithoutBuffers(double sampleRate, std::uint32_t maxFrames);
    // [main-thread] The host's activation (true, after prepare) and
    // deactivation (false). While active, the audio thread alone adopts the
    // changes the main thread hands over, at its blocks' starts; while not,
    // the main thread adopts them itself as it makes them (nothing
    // processes then), and deactivating adopts those still on their way.
    void setActive(bool active);
    bool active() const { return active_; }  // [main-thread]
    // [main-thread] The buffers of the modules that the patch or the stored
    // values may switch on.
    void provideWantedBuffers();
    // [audio-thread] The host's reset: drops the waiting editor notes, then
    // resets scheduler and engine.
    void reset();
    // [main-thread] The session's random seed, handed over like an edit.
    void setSessionSeed(std::uint64_t seed);

    // The engine holds the long buffers of its units (module_buffers.h) only
    // for the modules its patch may switch on: those of the patch at prepare,
    // and those a patch load or an edit through edits() is about to switch on,
    // handed over before the change. A module switched on from the audio
    // thread (host automation, the store's values) plays as off until the
    // main thread installs its buffers: the block notes it and
    // takeBufferRequest tells the plug-in to ask the host for a main-thread
    // callback, in which provideMissedBuffers installs them.
    // [main-thread] Builds the buffers of the modules and hands them over.
    void provideModuleBuffers(std::uint32_t modules);
    // [main-thread] Those the audio thread found missing since the last
    // call; also hands over changes that found the ring full and frees what
    // came back. The plug-in's main-thread callback.
    void provideMissedBuffers();
    // [main-thread] The store's hook for the editor's writes: a value that
    // switches on a module hands its buffers over before it is stored.
    void provideForValue(int row, float value);
    // [audio-thread] Whether a block since the last call found a module
    // without its buffers that no main-thread call was asked for yet, or
    // emptied the ring while changes were waiting for room in it.
    bool takeBufferRequest() {
        const bool wanted = bufferRequest_;
        bufferRequest_ = false;
        return wanted;
    }

    // [audio-thread] The changes handed over since the last block, then the
    // changed store values and the editor's notes, enter the engine at
    // offset 0 of the block. (prepare carries the values stored before it
    // straight into the engine.)
    void beginBlock();
    // [audio-thread] Load, snapshot, scope capture, recorder clock.
    // `silent`: the channels hold zeros in every frame (as the scheduler
    // delivered them).
    void finishBlock(const float* const* channels, std::int32_t channelCount, std::int32_t frames,
                     double elapsedSeconds, bool silent = false);
    // [audio-thread] One block of the plug-in's process: beginBlock, then
    // `hostEvents()` queues the host's transport, notes and values into the
    // scheduler, the block is rendered into left and right (null: into
    // nothing), and finishBlock takes it with its processing time. Takes no
    // lock and never waits.
    template <class HostEvents>
    void processBlock(float* left, float* right, std::uint32_t frames, HostEvents&& hostEvents) {
        blockTimer_.start();
        beginBlock();
        hostEvents();
        scheduler_.process(left, right, 2, frames);
        const double elapsed = blockTimer_.stop();
        const float* const channels[2] = {left, right};
        finishBlock(channels, 2, static_cast<std::int32_t>(std::min<std::uint32_t>(frames, 0x7FFFFFFFu)), elapsed,
                    scheduler_.deliveredZeros());
    }
    // [audio-thread] A host parameter value at a sample offset: stored quietly and queued.
    void setParameter(std::uint32_t offset, std::int32_t row, float value);
    // [audio-thread] A value the host's music context pins: the row stops following the store.
    void scheduleParameter(std::uint32_t offset, std::int32_t row, float value);

    void playNote(std::uint32_t note, float velocity, bool on) override;  // [thread-safe]
    void setModWheel(float value) override;                                // [thread-safe]

    // [thread-safe] The engine's tail in seconds as of the last block (or
    // prepare), for the host's tail query on the main thread.
    float tailSeconds() const { return tailSeconds_.load(std::memory_order_relaxed); }
    // [thread-safe] The engine's rate as of the last prepare (0 before it). A
    // host's reset prepares the engine again on the audio thread at the same
    // rate: other threads read this copy, never the engine's own.
    double sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    // [audio-thread] The block's scheduler, only inside processBlock's
    // hostEvents, where the host event intake queues the host's transport,
    // notes and values into it, and right after processBlock, where the
    // plug-in takes the block's MIDI-out notes from it. It stays public for
    // those callers alone.
    lumo::dsp::BlockScheduler& scheduler() { return scheduler_; }
    // [main-thread] The patch edits of the live engine (below).
    PatchEdits& edits() { return edits_; }
    const LiveSnapshot& snapshot() const { return snapshot_; }  // [thread-safe]
    // [main-thread] What the editor reads: the patch from the main thread's
    // model, what plays through the snapshot, and the rate through
    // sampleRate's copy.
    SynthView view() const { return SynthView(model_, modelTables_, synth_, snapshot_, sampleRate_); }
    // [main-thread] Whether the loaded script draws its random numbers from a
    // new seed every session ("seed live").
    bool scriptUsesLiveSeed() const { return synth_.scriptUsesLiveSeed(); }
    // [main-thread] The audition clip player's motif, octave shift and playing
    // flag, which the audio thread reads at its next block (ClipPlayer); the
    // phrase player sets them.
    lumo::dsp::ClipPlayer& clipPlayer() { return synth_.clipPlayer(); }
    ScopeCapture& scopeCapture() { return scope_; }  // [thread-safe] one reader, the editor
    NoteRecorder& recorder() { return recorder_; }   // [thread-safe] as NoteRecorder says

    // The live engine's patch edits. Each changes the main thread's model of
    // the patch first (with the engine's own setters, so the model holds
    // exactly what the engine will), then builds from it what the engine
    // takes: wavetables with their grain renderings, a patch's resolved audio
    // and prepared form, routing tables, shapes, module buffers, and hands
    // that over as one change (engine_changes.h). The edit returns without
    // waiting for the audio thread; the next block's start adopts the change
    // whole, and what it replaced comes back to be freed here. setScript
    // compiles the script here and hands it over as a change; a complete
    // patch's change carries the patch's script. applyPatch writes the rows the patch sets into the parameter
    // store, as the engine will hold them, in the store batch that also
    // hands the change over; the audio thread then puts back the values the
    // host's music context pins. [main-thread]
    class ModelEdits final : public PatchEdits {
    public:
        explicit ModelEdits(LiveEngine& owner);

        Patch currentPatch() override;
        void setLfoShape(std::uint32_t lfo, const DrawnShape& points) override;
        void setVolumeShape(const DrawnShape& points) override;
        void setMseg(std::uint32_t index, const lumo::dsp::Mseg& shape) override;
        void addModulation(std::uint32_t source, std::uint32_t target, float depth, std::uint32_t scope) override;
        void removeModulation(std::uint32_t index) override;
        void setModulationDepth(std::uint32_t index, float depth) override;
        void setModulationLag(std::uint32_t index, float lag) override;
        void setModulationAudioRate(std::uint32_t index, bool on) override;
        void drawKnobMotion(const lumo::dsp::KnobMotionTrack& track) override;
        void removeKnobMotion(std::uint32_t row) override;
        void chooseWavetable(std::uint32_t oscillator, std::string_view reference) override;
        void importWavetable(std::uint32_t oscillator, const ImportedAudio& audio) override;
        void importSample(std::uint32_t slot, const ImportedAudio& audio) override;
        void setScript(std::string_view source) override;
        void applyPatch(const Patch& patch, const ImportMap& imports) override;

    private:
        // The routing list of the model handed over; `keepSlewsFrom` as
        // EngineChange says.
        void handOverRoutings(std::vector<std::int32_t> keepSlewsFrom);
        void handOverKnobMotions();
        void installWavetable(std::uint32_t oscillator, std::shared_ptr<lumo::dsp::Wavetable> table);
        // Every store value in row order.
        std::array<float, kParamCount> storeValues() const;

        LiveEngine* owner_;
        DirectPatchEdits model_;
    };

private:
    // Tests that look inside a block (the engine's state) or stop the main
    // thread in the middle of a hand-over reach them through this.
    friend struct LiveEngineTestAccess;

    void queueMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void drainNoteQueue(bool play);
    // [engine owner] Every stored row that differs from the value last carried and
    // that the host's music context does not pin, handed to `carry(row,
    // value)` in row order: the rows stored since the last call, every row at
    // the first. `sequence`: the store's batch sequence read before the
    // changes were adopted; while a batch is open, or when one was written
    // since, the rows wait for the next call.
    template <class Carry>
    void carryStoredValues(std::uint32_t sequence, Carry&& carry);
    // [engine owner] The modules the engine's patch and the stored values may switch on.
    std::uint32_t wantedBuffersNow() const;

    // ---- the hand-over ----
    // [main-thread] Sends a change to the engine: adopted at once while not
    // active, else queued for the audio thread's next block (or, with the
    // ring full, kept in order until it has room).
    void handOver(std::unique_ptr<EngineChange> change);
    // [main-thread] What the audio thread sent back is freed; waiting
    // changes go into the ring as far as it has room (a patch change only
    // while no other is on its way).
    void collectReturns();
    // [main-thread] Whether a patch change sent into the ring has not been
    // adopted yet.
    bool patchInFlight() const { return patchesSent_ != patchesAdopted_.load(std::memory_order_acquire); }
    // [main-thread] `next`, a complete patch about to wait, replaces what the
    // changes waiting before it would install of the patch (a whole patch,
    // routings, shapes, knob motions, samples, the script): those parts are
    // dropped here, a change left with nothing to install goes; module
    // buffers and seeds stay, and a table of a slot `next` leaves alone
    // moves into `next`.
    void dropReplacedPatches(EngineChange& next);
    // [audio-thread] The changes in the ring adopted, in order, as far as
    // the return ring has room for them.
    void adoptChanges();
    // [main-thread, nothing processing] Every change on its way adopted, in
    // order, and freed here with what it brought back.
    void adoptHere();
    // [engine owner] One change swapped into the engine; it then holds what
    // the engine gave up.
    void adoptChange(EngineChange& change);

    ParamStore* store_;  // [thread-safe] the store itself says which of its calls run where
    // [engine owner] The engine and the scheduler in front of it.
    lumo::dsp::SynthEngine synth_;
    lumo::dsp::BlockScheduler scheduler_;
    // [engine owner] What carryStoredValues last carried per row (NaN: nothing yet).
    std::array<float, kParamCount> lastValues_;
    // [engine owner] Rows taken from the store whose carry a batch interrupted.
    lumo::dsp::RowMask uncarried_;
    // [engine owner] The carry of one block before it goes into the scheduler.
    std::array<std::uint32_t, kParamCount> carryRows_{};
    std::array<float, kParamCount> carryValues_{};
    // [engine owner] Whether carryStoredValues has read every row of the store once.
    bool storeRead_ = false;
    // [main-thread] The figures of the last prepare.
    double preparedRate_ = 0.0;
    std::uint32_t preparedFrames_ = 0;
    // [engine owner] Whether the engine has stayed as the last prepare left
    // it: no block rendered, no reset. The audio thread clears it in its
    // blocks and resets, prepare reads it while nothing processes.
    bool unplayedSincePrepare_ = false;
    // [engine owner] The values the host's music context pins (NaN: none).
    std::array<float, kParamCount> overrides_;
    BlockTimer blockTimer_;  // [audio-thread] times processBlock for the load figure
    std::atomic<float> tailSeconds_{0.0f};  // [thread-safe] tailSeconds()
    // [thread-safe] The engine's rate as of the last prepare, read by the
    // edits, the phrase player and the editor (sampleRate()).
    std::atomic<double> sampleRate_{0.0};
    // [thread-safe] Modules the audio thread found switched on without
    // their buffers, for the main thread.
    std::atomic<std::uint32_t> missedBuffers_{0};
    // [audio-thread] Whether the plug-in still has to ask for the main
    // thread's call.
    bool bufferRequest_ = false;

    // [main-thread] The patch as the main thread knows it: an engine made
    // as a patch model (no voices, no rendering state), changed by the edits
    // with the engine's own setters (values stay in the store), and the
    // tables and samples it refers to.
    lumo::dsp::SynthEngine model_;
    std::array<std::shared_ptr<lumo::dsp::Wavetable>, 2> modelTables_;
    std::array<std::shared_ptr<lumo::dsp::SampleBuffer>, 3> modelSamples_;
    // [main-thread] The modules whose buffers the engine holds or has been
    // handed, and whether the audio thread owns the engine.
    std::uint32_t heldBuffers_ = 0;
    bool active_ = false;
    // [thread-safe] Changes on their way to the audio thread (the main
    // thread pushes, the engine's owner pops), and back from it (the audio
    // thread pushes, the main thread pops).
    static constexpr std::uint32_t kRingSize = 256;
    BoundedQueue<EngineChange*, kRingSize> toAudio_;
    BoundedQueue<EngineChange*, kRingSize> fromAudio_;
    // [main-thread] Changes that found the ring full, in order.
    std::vector<std::unique_ptr<EngineChange>> waiting_;
    // [thread-safe] Their count for the audio thread, which asks for a
    // main-thread call once it made room.
    std::atomic<std::uint32_t> waitingCount_{0};
    // Patch changes pushed into the ring [main-thread], and adopted from it
    // [engine owner].
    std::uint64_t patchesSent_ = 0;
    std::atomic<std::uint64_t> patchesAdopted_{0};
    // Patch changes handed over (in the ring or waiting) and neither adopted
    // nor dropped yet. While there are any, a block carries no stored values:
    // the store already holds the values of a patch the engine does not hold
    // yet, and carrying them would play them over the patch before it.
    std::atomic<std::uint32_t> patchesPending_{0};
    // [main-thread] Called in every hand-over with the change built and, for
    // a patch, its values in the store batch, just before the change goes
    // out; and in every read of the model for a save. Empty unless a test
    // stops the main thread there.
    std::function<void(const char* where)> handOverPause_;

    NoteQueue noteQueue_;  // [thread-safe] the editor pushes, the engine's owner pops
    LiveSnapshot snapshot_;  // [thread-safe] the audio thread writes, anyone reads
    // Directly behind the snapshot: the editor reaches both through one pointer.
    ScopeCapture scope_;
    NoteRecorder recorder_;
    ModelEdits edits_{*this};
};

} // namespace lumo::instrument
