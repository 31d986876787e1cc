#include "plugin/core/live_engine.h"

#include "plugin/core/midi.h"
#include "script/script_runtime.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace lumo::instrument {

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr auto kRelaxed = std::memory_order_relaxed;

// Rounding to the nearest sixteenth of a beat, halves away from zero.
double roundToSixteenth(double beats) { return std::round(beats * 4.0) * 0.25; }

// Reads one byte of every cache line of `bytes` at `data`, so that the next
// reader finds the lines cached.
void readThrough(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const volatile unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; i += 64) (void)p[i];
}
} // namespace

std::int32_t velocityToMidi(float velocity) {
    if (!(velocity > 0.0f)) return 0;  // also NaN
    return static_cast<std::int32_t>(std::lroundf(std::min(velocity, 1.0f) * 127.0f));
}

// --- note recorder --------------------------------------------------------------

void NoteRecorder::takeResetRequest() {
    if (resetRequest_.exchange(false, std::memory_order_acquire)) clock_ = 0;
}

void NoteRecorder::record(std::int32_t offset, std::uint32_t note, float velocity, bool on) {
    if (!enabled_.load(kRelaxed) || note > 127) return;
    takeResetRequest();
    const std::uint32_t n = count_.load(kRelaxed);
    if (n >= kCapacity) return;
    entries_[n] = Entry{clock_ + static_cast<std::uint64_t>(std::max(offset, 0)), note, on ? velocity : 0.0f, on};
    count_.store(n + 1, std::memory_order_release);
}

void NoteRecorder::advance(std::int32_t frames) {
    if (!enabled_.load(kRelaxed)) return;
    takeResetRequest();
    clock_ += static_cast<std::uint64_t>(std::max(frames, 0));
}

void NoteRecorder::arm() {
    count_.store(0, kRelaxed);
    resetRequest_.store(true, std::memory_order_release);
    enabled_.store(true, std::memory_order_release);
}

std::vector<NoteRecorder::Entry> NoteRecorder::takeNotes() const {
    const std::uint32_t n = std::min(count_.load(std::memory_order_acquire), kCapacity);
    return {entries_.begin(), entries_.begin() + n};
}

// --- scope capture ----------------------------------------------------------------

namespace {

// Whether every sample is +0 or -0: its bits other than the sign all clear.
// Sixty-four at a time, so that a block with sound is known from its start.
bool allZero(const float* samples, std::int32_t frames) {
    constexpr std::int32_t kStretch = 64;
    std::int32_t at = 0;
    for (; at + kStretch <= frames; at += kStretch) {
        std::uint32_t bits = 0;
        for (std::int32_t i = 0; i < kStretch; ++i) bits |= std::bit_cast<std::uint32_t>(samples[at + i]);
        if ((bits & 0x7FFFFFFFu) != 0) return false;
    }
    std::uint32_t bits = 0;
    for (std::int32_t i = at; i < frames; ++i) bits |= std::bit_cast<std::uint32_t>(samples[i]);
    return (bits & 0x7FFFFFFFu) == 0;
}

} // namespace

void ScopeCapture::capture(const float* const* channels, std::int32_t channelCount, std::int32_t frames,
                           bool silent) {
    if (channelCount < 1 || channels == nullptr || frames < 1) return;
    // The channels present, in order: their sum in that order is the mean's.
    const float* present[2] = {nullptr, nullptr};
    std::int32_t set = 0;
    for (std::int32_t c = 0; c < channelCount; ++c)
        if (channels[c] != nullptr) {
            if (set < 2) present[set] = channels[c];
            ++set;
        }
    if (set == 0) return;
    const float scale = 1.0f / static_cast<float>(set);
    // Channels that hold only zeros (of either sign) give +0 in every frame:
    // over a ring that holds nothing else, the writes would change nothing.
    const bool zeros =
        set <= 2 && (silent || (allZero(present[0], frames) && (set == 1 || allZero(present[1], frames))));
    const bool unchanged = zeros && zeroFrames >= kSize;
    zeroFrames = zeros ? std::min<std::uint32_t>(zeroFrames + static_cast<std::uint32_t>(frames), kSize) : 0;
    for (std::int32_t i = 0; i < frames;) {
        if (writeIndex == kSize) {
            // A block the editor has not taken yet is kept; this ring is lost.
            if (ready.load(std::memory_order_acquire) == 0) {
                published = ring;
                ready.store(1, std::memory_order_release);
            }
            writeIndex = 0;
        }
        // Up to the ring's end at once.
        const std::int32_t run = std::min(frames - i, static_cast<std::int32_t>(kSize - writeIndex));
        float* out = ring.data() + writeIndex;
        if (unchanged) {
            // The run holds +0 in every frame already.
        } else if (set == 1) {
            const float* a = present[0] + i;
            for (std::int32_t k = 0; k < run; ++k) out[k] = (0.0f + a[k]) * scale;
        } else if (set == 2) {
            const float* a = present[0] + i;
            const float* b = present[1] + i;
            for (std::int32_t k = 0; k < run; ++k) out[k] = (0.0f + a[k] + b[k]) * scale;
        } else {
            for (std::int32_t k = 0; k < run; ++k) {
                float sum = 0.0f;
                for (std::int32_t c = 0; c < channelCount; ++c)
                    if (channels[c] != nullptr) sum += channels[c][i + k];
                out[k] = sum * scale;
            }
        }
        writeIndex += static_cast<std::uint32_t>(run);
        i += run;
    }
}

bool ScopeCapture::take(float* out) {
    if (ready.load(std::memory_order_acquire) == 0) return false;
    std::copy(published.begin(), published.end(), out);
    ready.store(0, std::memory_order_release);
    return true;
}

// --- motif from a recording ----------------------------------------------------------

AuditionMotif motifFromRecording(const std::vector<NoteRecorder::Entry>& notes, double tempo, double sampleRate) {
    AuditionMotif motif;
    motif.loopBeats = 4.0;
    const auto firstOn = std::find_if(notes.begin(), notes.end(), [](const auto& e) { return e.on; });
    if (notes.empty() || !(tempo > 0.0) || !(sampleRate > 0.0) || firstOn == notes.end()) return motif;

    const double samplesPerBeat = 60.0 / tempo * sampleRate;
    const std::uint64_t t0 = firstOn->sampleTime;
    struct Pending {
        double beat;
        std::uint32_t note;
        float velocity;
    };
    std::vector<Pending> pending;
    std::vector<MotifNote> finished;
    double songEnd = 0.0;
    const auto finish = [&](double start, double length, std::uint32_t note, float velocity) {
        finished.push_back(MotifNote{start, length, static_cast<std::int32_t>(note), velocity});
        songEnd = std::max(songEnd, start + length);
    };

    for (const auto& e : notes) {
        const double beat = static_cast<double>(static_cast<std::int64_t>(e.sampleTime - t0)) / samplesPerBeat;
        if (e.on) {
            pending.push_back(Pending{beat, e.note, e.velocity});
            continue;
        }
        auto it = std::find_if(pending.rbegin(), pending.rend(), [&](const Pending& p) { return p.note == e.note; });
        if (it == pending.rend()) continue;
        const double start = std::max(roundToSixteenth(it->beat), 0.0);
        const double length = std::max(roundToSixteenth(beat - it->beat), 0.25);
        finish(start, length, it->note, it->velocity);
        pending.erase(std::next(it).base());
    }
    for (const auto& p : pending) finish(std::max(roundToSixteenth(p.beat), 0.0), 1.0, p.note, p.velocity);
    if (finished.empty()) return motif;

    const double bars = std::ceil(songEnd * 0.25);
    motif.loopBeats = (bars > 8.0 ? 8.0 : std::max(bars, 1.0)) * 4.0;
    const double limit = motif.loopBeats - 0.001;
    for (auto n : finished) {
        if (n.startBeat >= limit) continue;
        n.lengthBeats = std::min(limit - n.startBeat, n.lengthBeats);
        if (n.lengthBeats > 0.0) motif.notes.push_back(n);
    }
    return motif;
}

// --- live engine -------------------------------------------------------------------

LiveEngine::LiveEngine(ParamStore& store)
    : store_(&store), synth_(makeScriptRuntime), scheduler_(&synth_), model_(nullptr, lumo::dsp::EngineRole::PatchModel) {
    lastValues_.fill(kNaN);
    overrides_.fill(kNaN);
    snapshot_.tempo.store(120.0, kRelaxed);
    waiting_.reserve(kRingSize);
    store.setBeforeSet([](void* self, int row, float value) { static_cast<LiveEngine*>(self)->provideForValue(row, value); },
                       this);
}

LiveEngine::~LiveEngine() {
    if (store_->beforeSetContext() == this) store_->setBeforeSet(nullptr, nullptr);
    // Nothing processes any more: whatever is on its way is freed here.
    EngineChange* change = nullptr;
    while (toAudio_.pop(change)) delete change;
    while (fromAudio_.pop(change)) delete change;
}

// ---- the hand-over ----

void LiveEngine::handOver(std::unique_ptr<EngineChange> change) {
    collectReturns();
    if (handOverPause_) handOverPause_("hand-over");
    if (!active_) {
        // Nothing processes: this thread owns the engine.
        adoptHere();
        adoptChange(*change);
        return;  // what the engine gave up is freed with the change
    }
    const bool patch = (change->parts & EngineChange::kPatch) != 0;
    if (patch) patchesPending_.fetch_add(1, std::memory_order_release);
    if (waiting_.empty() && !(patch && patchInFlight()) && toAudio_.push(change.get())) {
        if (patch) ++patchesSent_;
        change.release();
        return;
    }
    // The ring is full (the host has not processed for a long while), or a
    // patch is already on its way: the change waits here, in order, and goes
    // out when the audio thread has made room or adopted that patch
    // (collectReturns, at the next edit or main-thread call). A complete
    // patch first drops the waiting patches it replaces.
    if (patch) dropReplacedPatches(*change);
    waiting_.push_back(std::move(change));
    waitingCount_.store(static_cast<std::uint32_t>(waiting_.size()), std::memory_order_release);
}

void LiveEngine::collectReturns() {
    EngineChange* done = nullptr;
    while (fromAudio_.pop(done)) delete done;
    if (waiting_.empty()) return;
    std::size_t sent = 0;
    while (sent < waiting_.size()) {
        EngineChange* next = waiting_[sent].get();
        const bool patch = (next->parts & EngineChange::kPatch) != 0;
        if ((patch && patchInFlight()) || !toAudio_.push(next)) break;
        if (patch) ++patchesSent_;
        waiting_[sent].release();
        ++sent;
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(sent));
    waitingCount_.store(static_cast<std::uint32_t>(waiting_.size()), std::memory_order_release);
}

void LiveEngine::dropReplacedPatches(EngineChange& next) {
    if ((next.parts & EngineChange::kPatch) == 0 || !next.patch || next.patch->scope != PatchScope::Complete) return;
    // A complete patch sets every row, the routings, shapes, MSEGs, knob
    // motions, the samples and the script; the tables of the slots its
    // sources name. What the waiting changes before it would install of
    // these never plays: it goes here. A table of a slot the patch leaves
    // alone moves into it (it is what that slot holds when the patch
    // plays), so every block still plays a state the main thread made.
    constexpr std::uint32_t kReplaced = EngineChange::kPatch | EngineChange::kScript | EngineChange::kRoutings |
                                        EngineChange::kLfoShape | EngineChange::kVolumeShape | EngineChange::kMseg |
                                        EngineChange::kKnobMotions | EngineChange::kSamples;
    const std::uint32_t ownTables = next.tableSlots;
    bool emptied = false;
    for (std::unique_ptr<EngineChange>& w : waiting_) {
        if ((w->parts & EngineChange::kPatch) != 0) patchesPending_.fetch_sub(1, std::memory_order_release);
        if ((w->parts & kReplaced) != 0) {
            w->parts &= ~kReplaced;
            w->patch.reset();
            w->prepared = PreparedPatch{};
            w->script.reset();
            w->patchSamples = false;
            w->samples = {};
            w->sampleSlots = 0;
            w->routings = {};
            w->keepSlewsFrom.clear();
            w->knobMotions.clear();
        }
        if ((w->parts & EngineChange::kWavetables) != 0) {
            for (std::uint32_t i = 0; i < 2; ++i) {
                const std::uint32_t bit = 1u << i;
                if ((w->tableSlots & bit) == 0 || (ownTables & bit) != 0) continue;
                next.tables[i] = std::move(w->tables[i]);
                next.renderings[i] = std::move(w->renderings[i]);
                next.tableSlots |= bit;
                next.parts |= EngineChange::kWavetables;
            }
            w->tables = {};
            w->renderings = {};
            w->tableSlots = 0;
            w->parts &= ~EngineChange::kWavetables;
        }
        emptied = emptied || w->parts == 0;
    }
    // What is left (module buffers, a session seed) still goes, in order.
    if (emptied) std::erase_if(waiting_, [](const std::unique_ptr<EngineChange>& w) { return w->parts == 0; });
    waitingCount_.store(static_cast<std::uint32_t>(waiting_.size()), std::memory_order_release);
}

void LiveEngine::adoptChanges() {
    bool adopted = false;
    // A change is adopted only when it can go back: with the return ring
    // full (a main thread that has not collected for long), the rest wait
    // for a later block and the main thread is asked to collect.
    EngineChange* change = nullptr;
    while (fromAudio_.hasRoom() && toAudio_.pop(change)) {
        adoptChange(*change);
        if ((change->parts & EngineChange::kPatch) != 0) {
            patchesAdopted_.fetch_add(1, std::memory_order_release);
            patchesPending_.fetch_sub(1, std::memory_order_release);
        }
        fromAudio_.push(change);
        adopted = true;
    }
    if (!fromAudio_.hasRoom()) bufferRequest_ = true;
    // Changes waiting for room in the ring go out at a main-thread call.
    if (adopted && waitingCount_.load(std::memory_order_acquire) != 0) bufferRequest_ = true;
}

void LiveEngine::adoptChange(EngineChange& change) {
    using Part = EngineChange::Part;
    const std::uint32_t parts = change.parts;
    if (parts & Part::kBuffers) synth_.installModuleBuffers(change.buffers);
    if (parts & Part::kPatch) {
        std::array<std::shared_ptr<lumo::dsp::SampleBuffer>, 3> held;
        if (change.patchSamples)
            for (std::uint32_t i = 0; i < 3; ++i) held[i] = synth_.sample(i);
        installPreparedPatch(synth_, change.prepared);
        if (change.patchSamples)
            for (std::uint32_t i = 0; i < 3; ++i) {
                synth_.setSample(i, change.samples[i]);
                // The change takes the replaced sample back to the main thread.
                change.samples[i] = std::move(held[i]);
            }
        // The store holds these values since the change was made: nothing to
        // carry for them unless they were stored again since.
        change.rows.forEach([&](std::uint32_t r) { lastValues_[r] = change.values[r]; });
        for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(kParamCount); ++r)
            if (!std::isnan(overrides_[r])) synth_.setParameter(r, overrides_[r]);
    }
    // The patch's script with the patch (or an edit's script alone); the
    // program it replaced goes back with the change.
    if ((parts & Part::kScript) && change.script) synth_.installScript(*change.script);
    if (parts & Part::kWavetables)
        for (std::uint32_t i = 0; i < 2; ++i)
            if (change.tableSlots & (1u << i)) synth_.swapWavetable(i, change.tables[i], change.renderings[i]);
    if (parts & Part::kSamples)
        for (std::uint32_t i = 0; i < 3; ++i) {
            if ((change.sampleSlots & (1u << i)) == 0) continue;
            std::shared_ptr<lumo::dsp::SampleBuffer> held = synth_.sample(i);
            synth_.setSample(i, change.samples[i]);
            change.samples[i] = std::move(held);
        }
    if (parts & Part::kRoutings) synth_.swapRoutings(change.routings, change.keepSlewsFrom);
    if (parts & Part::kLfoShape) synth_.setLfoShape(change.lfo, change.lfoPoints.data(), kDrawnShapePoints);
    if (parts & Part::kVolumeShape) synth_.setVolumeShape(change.volumePoints.data(), kDrawnShapePoints);
    if (parts & Part::kMseg) synth_.swapMseg(change.msegIndex, change.mseg);
    if (parts & Part::kKnobMotions) synth_.swapKnobMotions(change.knobMotions);
    if (parts & Part::kSeed) synth_.setRandomSeed(change.seed);
}

// ---- life cycle ----

void LiveEngine::adoptHere() {
    EngineChange* change = nullptr;
    while (fromAudio_.pop(change)) delete change;
    while (toAudio_.pop(change)) {
        adoptChange(*change);
        if ((change->parts & EngineChange::kPatch) != 0) patchesAdopted_.fetch_add(1, std::memory_order_release);
        delete change;
    }
    for (std::unique_ptr<EngineChange>& change : waiting_) adoptChange(*change);
    waiting_.clear();
    patchesPending_.store(0, std::memory_order_release);
    waitingCount_.store(0, std::memory_order_release);
}

void LiveEngine::setActive(bool active) {
    // Deactivated, the host processes no more: the main thread owns the
    // engine again and adopts what is still on its way.
    if (!active) adoptHere();
    active_ = active;
}

void LiveEngine::prepare(double sampleRate, std::uint32_t maxFrames) {
    // Nothing processes while the host prepares: this thread owns the engine.
    setActive(false);
    const bool kept = unplayedSincePrepare_ && sampleRate == preparedRate_;
    lumo::dsp::ModuleBufferSet released;
    if (kept) {
        if (maxFrames != preparedFrames_) {
            // The largest block sizes the scheduler's ring alone; the
            // engine renders in spans of its own.
            const std::uint32_t frames = std::min(maxFrames, lumo::dsp::BlockScheduler::kMaxPreparedFrames);
            synth_.setMaxBlock(std::max<std::uint32_t>(frames, 64));
            scheduler_.prepare(frames);
            preparedFrames_ = maxFrames;
        }
        // As a full prepare would: the values stored since go into the
        // engine, the buffers held that the patch no longer wants go, the
        // wanted ones missing come below.
        carryStoredValues(store_->batchSequence(), [this](std::uint32_t r, float v) { synth_.setParameter(r, v); });
        released = synth_.releaseModuleBuffers(synth_.moduleBuffers() & ~wantedBuffersNow());
        heldBuffers_ = synth_.moduleBuffers();
    } else {
        prepareWithoutBuffers(sampleRate, maxFrames);
    }
    provideWantedBuffers();
    // The first block's share of the rows, done here while nothing plays:
    // working values, display ranges closed and the snapshot's rows. That
    // block then takes only the rows that move by then.
    synth_.settleRowsBeforeFirstSpan();
    lumo::dsp::RowMask rows;
    synth_.takeLiveRowChanges(rows);
    snapshot_.captureRows(synth_, rows);
    // What the first blocks read of the engine, the snapshot and the
    // scheduler's ring, read once here: the plug-in's init and the
    // activation have just run through far more memory (the start sound's
    // load), and the first block would otherwise wait for each of these
    // lines in turn.
    readThrough(&synth_, sizeof synth_);
    readThrough(&snapshot_, sizeof snapshot_);
    readThrough(scheduler_.ringLeft.data(), scheduler_.ringLeft.size() * sizeof(float));
    readThrough(scheduler_.ringRight.data(), scheduler_.ringRight.size() * sizeof(float));
    // What was released is freed here.
}

void LiveEngine::prepareWithoutBuffers(double sampleRate, std::uint32_t maxFrames) {
    setActive(false);
    // The scheduler renders at most this many frames at a time and splits
    // longer host blocks, so the engine never needs more.
    const std::uint32_t frames = std::min(maxFrames, lumo::dsp::BlockScheduler::kMaxPreparedFrames);
    // Buffers held from an earlier activation go; the patch's come back
    // with provideWantedBuffers.
    synth_.setModuleBuffersOnDemand(true);
    synth_.prepare(sampleRate, std::max<std::uint32_t>(frames, 64));
    scheduler_.prepare(frames);
    heldBuffers_ = synth_.moduleBuffers();
    tailSeconds_.store(synth_.tailSeconds(), std::memory_order_relaxed);
    sampleRate_.store(synth_.sampleRate(), std::memory_order_relaxed);
    // The stored values go into the engine now rather than at the next
    // block's start: nothing renders in between, and a value set on the
    // engine stays through a prepare or reset, so the first block finds
    // them there and has only later changes to carry.
    carryStoredValues(store_->batchSequence(), [this](std::uint32_t r, float v) { synth_.setParameter(r, v); });
    preparedRate_ = sampleRate;
    preparedFrames_ = maxFrames;
    unplayedSincePrepare_ = true;
    missedBuffers_.store(0, std::memory_order_relaxed);
}

std::uint32_t LiveEngine::wantedBuffersNow() const {
    // The next block carries the values stored since into the engine: what
    // the store holds counts beside what the engine holds.
    std::array<float, kParamCount> stored;
    for (int row = 0; row < kParamCount; ++row) {
        const auto r = static_cast<std::size_t>(row);
        stored[r] = std::isnan(overrides_[r]) ? store_->get(row) : overrides_[r];
    }
    return synth_.wantedModuleBuffers() | synth_.wantedModuleBuffers(stored.data());
}

void LiveEngine::provideWantedBuffers() {
    std::array<float, kParamCount> stored;
    for (int row = 0; row < kParamCount; ++row) stored[static_cast<std::size_t>(row)] = store_->get(row);
    // The model holds the patch's routings, knob motions and script; the
    // store its values.
    std::uint32_t wanted = model_.wantedModuleBuffers(stored.data());
    if (!active_) wanted |= wantedBuffersNow();
    provideModuleBuffers(wanted);
}

void LiveEngine::provideModuleBuffers(std::uint32_t modules) {
    auto change = std::make_unique<EngineChange>();
    change->buffers = synth_.planModuleBuffers(modules, heldBuffers_);
    if (change->buffers.modules == 0) return;
    change->buffers.allocate();
    change->parts = EngineChange::kBuffers;
    heldBuffers_ |= change->buffers.modules;
    handOver(std::move(change));
}

void LiveEngine::provideForValue(int row, float value) {
    const std::uint32_t switched = lumo::dsp::moduleBuffersSwitchedBy(row);
    if (switched == 0 || (switched & ~heldBuffers_) == 0) return;
    std::array<float, kParamCount> values;
    for (int r = 0; r < kParamCount; ++r) values[static_cast<std::size_t>(r)] = store_->get(r);
    values[static_cast<std::size_t>(row)] = value;
    const std::uint32_t wanted = model_.wantedModuleBuffers(values.data()) & switched & ~heldBuffers_;
    if (wanted != 0) provideModuleBuffers(wanted);
}

void LiveEngine::provideMissedBuffers() {
    collectReturns();
    const std::uint32_t missed = missedBuffers_.exchange(0, std::memory_order_relaxed);
    if (missed != 0) provideModuleBuffers(missed);
}

void LiveEngine::reset() {
    unplayedSincePrepare_ = false;
    drainNoteQueue(false);
    scheduler_.reset();
}

void LiveEngine::setSessionSeed(std::uint64_t seed) {
    model_.setRandomSeed(seed);
    auto change = std::make_unique<EngineChange>();
    change->parts = EngineChange::kSeed;
    change->seed = seed;
    handOver(std::move(change));
}

template <class Carry>
void LiveEngine::carryStoredValues(std::uint32_t before, Carry&& carry) {
    // A batch being written (a loaded patch's values) is taken whole at a
    // later block, together with the change it belongs to.
    if ((before & 1u) != 0) return;
    // Only rows stored since the last call can differ from what was carried;
    // the first call reads them all (the store may have been written before
    // this engine took its changes).
    lumo::dsp::RowMask rows = storeRead_ ? uncarried_ : lumo::dsp::RowMask::all();
    store_->takeChangedRows(rows);
    std::size_t count = 0;
    rows.forEach([&](std::uint32_t r) {
        carryRows_[count] = r;
        carryValues_[count] = store_->get(static_cast<int>(r));
        ++count;
    });
    std::atomic_thread_fence(std::memory_order_acquire);
    if (store_->batchSequence() != before) {
        // A batch began since the block's start, perhaps with a change the
        // block did not adopt: these rows are read again next time.
        uncarried_ = rows;
        return;
    }
    uncarried_ = lumo::dsp::RowMask{};
    storeRead_ = true;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t r = carryRows_[i];
        if (!std::isnan(overrides_[r])) continue;  // pinned by the host's music context
        const float v = carryValues_[i];
        // A NaN last value (nothing carried yet) differs from everything.
        if (v == lastValues_[r]) continue;
        lastValues_[r] = v;
        carry(r, v);
    }
}

void LiveEngine::beginBlock() {
    // Read before the changes are adopted: values of a batch that ends after
    // this (its change perhaps handed over after the adoption) are not
    // carried in this block.
    const std::uint32_t sequence = store_->batchSequence();
    adoptChanges();
    // Values stored for a patch still on its way wait for it (they stay
    // marked in the store and are carried once it is adopted).
    if (patchesPending_.load(std::memory_order_acquire) == 0)
        carryStoredValues(sequence, [this](std::uint32_t r, float v) { scheduler_.pushParamChange(0, r, v); });
    unplayedSincePrepare_ = false;
    drainNoteQueue(true);
}

void LiveEngine::drainNoteQueue(bool play) {
    std::uint8_t bytes[3];
    while (noteQueue_.pop(bytes)) {
        if (!play) continue;
        const DecodedMidiMessage m = decodeMidiMessage(readMidiMessage(bytes, 3));
        if (!m.valid) continue;
        dispatchMidiEvent(scheduler_, 0, m);
        if (m.kind == MidiKind::NoteOn || m.kind == MidiKind::NoteOff)
            recorder_.record(0, m.number, m.value, m.kind == MidiKind::NoteOn);
    }
}

void LiveEngine::finishBlock(const float* const* channels, std::int32_t channelCount, std::int32_t frames,
                             double elapsedSeconds, bool silent) {
    const double rate = synth_.sampleRate();
    const double blockSeconds = rate > 0.0 ? static_cast<double>(frames) / rate : 0.0;
    const float load = blockSeconds > 0.0 ? static_cast<float>(elapsedSeconds / blockSeconds) : 0.0f;
    lumo::dsp::RowMask changed;
    synth_.takeLiveRowChanges(changed);
    synth_.settleLiveSources();
    snapshot_.capture(synth_, load, changed);
    tailSeconds_.store(synth_.tailSeconds(), std::memory_order_relaxed);
    scope_.capture(channels, channelCount, frames, silent);
    recorder_.advance(frames);
    if (const std::uint32_t missed = synth_.takeMissedModuleBuffers(); missed != 0) {
        // Asked once per module until the main thread has taken it.
        const std::uint32_t before = missedBuffers_.fetch_or(missed, std::memory_order_relaxed);
        if ((before & missed) != missed) bufferRequest_ = true;
    }
}

void LiveEngine::setParameter(std::uint32_t offset, std::int32_t row, float value) {
    if (row < 0 || row >= kParamCount) return;
    store_->setQuietly(row, value);
    lastValues_[static_cast<std::size_t>(row)] = value;
    scheduler_.pushParamChange(static_cast<std::int32_t>(std::min<std::uint32_t>(offset, 0x7FFFFFFFu)),
                               static_cast<std::uint32_t>(row), value);
}

void LiveEngine::scheduleParameter(std::uint32_t offset, std::int32_t row, float value) {
    if (row < 0 || row >= kParamCount) return;
    overrides_[static_cast<std::size_t>(row)] = value;
    scheduler_.pushParamChange(static_cast<std::int32_t>(std::min<std::uint32_t>(offset, 0x7FFFFFFFu)),
                               static_cast<std::uint32_t>(row), value);
}

void LiveEngine::queueMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const std::uint8_t bytes[3] = {status, data1, data2};
    const MidiMessage m = readMidiMessage(bytes, 3);
    if (m.valid) noteQueue_.push(m.status, m.data1, m.data2);
}

void LiveEngine::playNote(std::uint32_t note, float velocity, bool on) {
    if (note > 127) return;
    // Velocity 0 would read as a release, so the softest press is 1.
    const auto d1 = static_cast<std::uint8_t>(note);
    if (on)
        queueMessage(0x90, d1, static_cast<std::uint8_t>(std::max(velocityToMidi(velocity), 1)));
    else
        queueMessage(0x80, d1, 0);
}

void LiveEngine::setModWheel(float value) {
    queueMessage(0xB0, 1, static_cast<std::uint8_t>(velocityToMidi(value)));
}

} // namespace lumo::instrument
