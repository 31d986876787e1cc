#pragma once
// The playing instrument of one plug-in instance: the synth engine with the
// sample-timed block scheduler in front of it, the instance's only lock, the
// polling that carries parameter-store values into the engine, the lock-free
// queue by which the editor plays notes and the mod wheel, the recorder of
// played notes for audition phrases, and the live snapshot and scope capture
// that the editor and the host read after every block.
//
// Threads, tagged on every member: [main-thread], [audio-thread] (the host's
// process and reset) or [thread-safe]. prepare, reset, setSessionSeed,
// processBlock and the patch edits (edits()) take the mutex themselves; the
// engine and the mutex stay private.
// beginBlock, finishBlock, setParameter and scheduleParameter run inside the
// block processBlock holds the mutex for; they never allocate, lock or wait.
// playNote and setModWheel may be called from any thread without the lock.
#include "engine/audition_motif.h"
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
#include <mutex>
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

// Bounded multi-producer, single-consumer queue of three-byte MIDI messages.
// A producer claims a position by compare-exchange and publishes its cell by
// storing position + 1 as the cell's sequence (release); the consumer reads a
// cell whose sequence is its position + 1 and hands it back for the next lap
// by storing position + 1024. Positions wrap at 2^32 and are compared by their
// signed difference. A full queue drops the message.
class NoteQueue {
public:
    static constexpr std::uint32_t kCapacity = 1024;

    NoteQueue();
    NoteQueue(const NoteQueue&) = delete;
    NoteQueue& operator=(const NoteQueue&) = delete;

    // Any thread. False when the queue was full and the message was dropped.
    bool push(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // One consumer at a time (the audio thread, or a holder of the engine
    // mutex). False when empty.
    bool pop(std::uint8_t bytes[3]);

private:
    struct Cell {
        std::atomic<std::uint32_t> sequence{0};
        std::uint8_t bytes[3] = {};
    };
    // Producers and the consumer each keep to their own cache line.
    alignas(64) std::atomic<std::uint32_t> writePosition_{0};
    alignas(64) std::atomic<std::uint32_t> readPosition_{0};
    alignas(64) std::array<Cell, kCapacity> cells_;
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

    // [main-thread] Under the mutex: the engine for this rate and largest
    // block, then the module buffers it wants (provideWantedBuffers). An
    // engine already prepared for the same rate that has not rendered or
    // been reset since is left as it is (preparing it again would give the
    // same state): only the scheduler follows another largest block, and the
    // buffers are brought to what the patch wants. That is the host's
    // activation right after the plug-in's init.
    void prepare(double sampleRate, std::uint32_t maxFrames);
    // [main-thread] prepare without the module buffers, for a caller that
    // installs a patch next (which brings the buffers it wants) and then calls
    // provideWantedBuffers: no buffers are built for a patch about to go.
    void prepareWithoutBuffers(double sampleRate, std::uint32_t maxFrames);
    // [main-thread] The buffers of the modules that the engine's patch or the
    // stored values (prepare or the next block carries them in) may switch on.
    void provideWantedBuffers();
    // [audio-thread] Under the mutex (the host's reset): drops the waiting
    // editor notes, then resets scheduler and engine.
    void reset();
    void setSessionSeed(std::uint64_t seed);  // [main-thread] under the mutex

    // The engine holds the long buffers of its units (module_buffers.h) only
    // for the modules its patch may switch on: those of the patch at prepare,
    // and those a patch load or an edit through edits() is about to switch on,
    // installed before the change. A module switched on from the audio thread
    // (host automation, the store's values) plays as off until the main thread
    // installs its buffers: the block notes it and takeBufferRequest tells the
    // plug-in to ask the host for a main-thread callback, in which
    // provideMissedBuffers installs them.
    // [main-thread] Installs the buffers of the modules (built without the lock).
    void provideModuleBuffers(std::uint32_t modules);
    // [main-thread] Those the audio thread found missing since the last call.
    void provideMissedBuffers();
    // [main-thread] The store's hook for the editor's writes: a value that
    // switches on a module installs its buffers before it is stored.
    void provideForValue(int row, float value);
    // [audio-thread] Whether a block since the last call found a module
    // without its buffers that no main-thread call was asked for yet.
    bool takeBufferRequest() {
        const bool wanted = bufferRequest_;
        bufferRequest_ = false;
        return wanted;
    }

    // [audio-thread] Mutex held: changed store values and editor notes enter
    // the engine at offset 0 of the block. (prepare carries the values stored
    // before it straight into the engine.)
    void beginBlock();
    // [audio-thread] Mutex held: load, snapshot, scope capture, recorder clock.
    // `silent`: the channels hold zeros in every frame (as the scheduler
    // delivered them).
    void finishBlock(const float* const* channels, std::int32_t channelCount, std::int32_t frames,
                     double elapsedSeconds, bool silent = false);
    // [audio-thread] One block of the plug-in's process, under the mutex:
    // beginBlock, then `hostEvents()` queues the host's transport, notes and
    // values into the scheduler, the block is rendered into left and right
    // (null: into nothing), and finishBlock takes it with its processing time.
    template <class HostEvents>
    void processBlock(float* left, float* right, std::uint32_t frames, HostEvents&& hostEvents) {
        std::lock_guard lock(mutex_);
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
    // prepare), for the host's tail query on the main thread without the lock.
    float tailSeconds() const { return tailSeconds_.load(std::memory_order_relaxed); }
    // [thread-safe] The engine's rate as of the last prepare (0 before it). A
    // host's reset prepares the engine again on the audio thread at the same
    // rate: other threads read this copy, never the engine's own.
    double sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    // [audio-thread] The block's scheduler, only inside processBlock's
    // hostEvents: the host event intake queues the host's transport, notes and
    // values into it there, while processBlock holds the mutex. It stays
    // public for that caller alone; the engine and the mutex are private.
    lumo::dsp::BlockScheduler& scheduler() { return scheduler_; }
    // [main-thread] The patch edits of the live engine, each under the mutex (below).
    PatchEdits& edits() { return edits_; }
    const LiveSnapshot& snapshot() const { return snapshot_; }  // [thread-safe]
    // [main-thread] What the editor reads: the engine's patch, what plays
    // through the snapshot, and the rate through sampleRate's copy.
    SynthView view() const { return SynthView(synth_, snapshot_, sampleRate_); }
    // [main-thread] Whether the loaded script draws its random numbers from a
    // new seed every session ("seed live").
    bool scriptUsesLiveSeed() const { return synth_.scriptUsesLiveSeed(); }
    // [main-thread] The audition clip player's motif, octave shift and playing
    // flag, which the audio thread reads at its next block without the lock
    // (ClipPlayer); the phrase player sets them.
    lumo::dsp::ClipPlayer& clipPlayer() { return synth_.clipPlayer(); }
    ScopeCapture& scopeCapture() { return scope_; }  // [thread-safe] one reader, the editor
    NoteRecorder& recorder() { return recorder_; }   // [thread-safe] as NoteRecorder says

    // The direct edits of the live engine wrapped in its mutex: every edit but
    // setScript holds the lock while it changes the engine, so it waits for a
    // block being rendered. What is slow is done before the lock is taken:
    // wavetables are built with their grain renderings, a patch's audio is
    // resolved and the patch prepared (preparePatch) outside it, then values
    // set and pointers and buffers swapped under it; what was replaced is
    // freed after the lock is released. setScript takes no lock (the
    // script runtime hands programs over lock-free), nor does the script step
    // of applyPatch, which runs after the lock is released. applyPatch also
    // writes the rows it set into the parameter store, so the store and the
    // engine agree, and then puts back the values the host's music context
    // pins. Script loads are serialised among the edits by a lock of their
    // own, which the audio thread never takes.
    class LockedEdits final : public PatchEdits {
    public:
        explicit LockedEdits(LiveEngine& owner);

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
        friend struct LiveEngineTestAccess;

        // [main-thread] Runs on the editing thread when a wavetable pick or
        // import has built what it installs and is about to take the mutex:
        // whatever it finds built then was built without the lock. Empty
        // unless a test watches the order.
        std::function<void()> beforeWavetableLock;

        // The rate grain renderings are built for before the lock is taken;
        // should prepare change it meanwhile, the swap rebuilds under the lock.
        double engineRate() const;
        // Renders the table's grains without the lock, then swaps both in under it.
        void installWavetable(std::uint32_t oscillator, std::shared_ptr<lumo::dsp::Wavetable> table);
        // Under the lock: the store rows the patch set take the engine's values.
        void writeStore(const std::bitset<kParamCount>& rows);
        // The engine lock, taken once the module buffers the engine will want
        // with rows in `moved` routed are installed (built without the lock
        // when some are missing; when none are, the lock is taken once).
        std::unique_lock<std::mutex> lockWithBuffersFor(const lumo::dsp::RowMask& moved);

        LiveEngine* owner_;

        lumo::dsp::SynthEngine* synth_;
        DirectPatchEdits direct_;
        std::mutex* mutex_;
        const std::array<float, kParamCount>* overrides_;
        ParamStore* store_;
        std::array<float, kParamCount>* lastValues_;
        const std::atomic<double>* rate_;
        // The script's text is written by a script load outside the engine
        // mutex and read by currentPatch: loads and reads of the whole patch
        // take this lock (before the engine mutex, never the other way round).
        // The audio thread never takes it.
        std::mutex scriptMutex_;
    };

private:
    // Tests that look inside a block (the engine's state, the lock held
    // against an edit) reach the engine and the mutex through this.
    friend struct LiveEngineTestAccess;

    void queueMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void drainNoteQueue(bool play);
    // [locked] Every stored row that differs from the value last carried and
    // that the host's music context does not pin, handed to `carry(row,
    // value)` in row order: the rows stored since the last call, every row at
    // the first.
    template <class Carry>
    void carryStoredValues(Carry&& carry);
    // [locked] The modules the engine's patch and the stored values may switch on.
    std::uint32_t wantedBuffersLocked() const;

    ParamStore* store_;
    lumo::dsp::SynthEngine synth_;
    lumo::dsp::BlockScheduler scheduler_;
    std::array<float, kParamCount> lastValues_;
    // [locked] Whether carryStoredValues has read every row of the store once.
    bool storeRead_ = false;
    // [locked] The figures of the last prepare, and whether the engine has
    // stayed as that prepare left it: no block rendered, no reset.
    double preparedRate_ = 0.0;
    std::uint32_t preparedFrames_ = 0;
    bool unplayedSincePrepare_ = false;
    std::array<float, kParamCount> overrides_;
    std::mutex mutex_;
    BlockTimer blockTimer_;  // [locked] times processBlock for the load figure
    std::atomic<float> tailSeconds_{0.0f};
    // The engine's rate as of the last prepare, read without the lock by the
    // edits, the phrase player and the editor (sampleRate()).
    std::atomic<double> sampleRate_{0.0};
    // Modules the audio thread found switched on without their buffers, for
    // the main thread; and whether the plug-in still has to ask for its call.
    std::atomic<std::uint32_t> missedBuffers_{0};
    bool bufferRequest_ = false;  // [audio-thread]
    NoteQueue noteQueue_;
    LiveSnapshot snapshot_;
    // Directly behind the snapshot: the editor reaches both through one pointer.
    ScopeCapture scope_;
    NoteRecorder recorder_;
    LockedEdits edits_{*this};
};

} // namespace lumo::instrument
