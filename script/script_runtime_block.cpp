// ScriptRuntime on the audio thread: one render call's work (adoption of a new
// program, the init, tick, beat and transport events, ramps, after blocks and
// note timers, global offsets), the per-voice offsets and the hooks of the
// engine's note and controller paths. Nothing here allocates: every list was
// reserved by prepare and is checked against its limit before an append.
#include "script/numeric.h"
#include "script/script_runtime.h"

#include <algorithm>
#include <cmath>

namespace {

using lumo::instrument::ParamRow;
using lumoscript::EventContext;
using lumoscript::EventKind;

// Velocities, controller values and pressures arrive as the MIDI value / 127;
// scripts read the MIDI scale. Multiplying in single precision gives every
// MIDI value back exactly (100/127 reads as 100, not 99.99999...).
double toMidiScale(float v) { return static_cast<double>(v * 127.0f); }

// Offsets of one scope: current follows target with the call's coefficient;
// the applied amount scales with script_depth.
// Rows whose working values it writes are added to `written` when given.
void applyOffsets(const std::int32_t* rows, std::uint32_t count, const float* target, float* current, float coeff,
                  lumo::dsp::ParamSlot* params, lumo::dsp::RowMask* written) {
    const float depth = params[ParamRow::script_depth].working;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t r = rows[i];
        float& c = current[r];
        c += (target[r] - c) * coeff;
        const float v = c * depth;
        if (v != 0.0f) {
            params[r].working = lumo::dsp::clampToRow(r, params[r].working + v);
            if (written != nullptr) written->set(static_cast<std::uint32_t>(r));
        }
    }
}

} // namespace

// ---- one render call ----

void ScriptRuntime::takeWrittenRows(lumo::dsp::RowMask& rows) {
    if (!rowsWritten_) return;  // mostly so: no global offset is set
    rows |= writtenRows_;
    writtenRows_.clear();
    rowsWritten_ = false;
}

void ScriptRuntime::processBlock(std::uint32_t frames, ParamSlot* params, double bpm, bool playing,
                                 double hostBeat) {
    // The increment comes before the read of the published pointer (see publish).
    blockCounter_.fetch_add(1, std::memory_order_seq_cst);
    bpm_ = bpm;
    params_ = params;
    budgetLogged_ = false;

    const lumoscript::Program* published = published_.load(std::memory_order_seq_cst);
    if (published != seenPublished_) {
        seenPublished_ = published;
        adopted_ = published;
        adopt();
    }
    if (!running()) return;

    const double seconds = sampleRate_ > 0.0 ? static_cast<double>(frames) / sampleRate_ : 0.0;
    // A host position is taken as given; without one (negative, NaN, or a
    // position that is not finite) the beat advances at the tempo.
    if (hostBeat >= 0.0 && std::isfinite(hostBeat)) {
        beat_ = hostBeat;
    } else {
        const double advance = std::isfinite(bpm) ? bpm / 60.0 * seconds : 0.0;
        beat_ = previousBeat_ + advance;
    }
    if (blockHandlers_) {
        runBlockEvents(bpm, playing);
    } else {
        // No init, tick, beat or transport handler: each run would execute
        // nothing, and the beat index is read by none (a new program starts
        // from cleared clocks). Only the budget's notice is left to give.
        budgetLeft();
        initPending_ = false;
    }

    // A one-pole step over the call: 3 ms time constant. Calls are mostly of
    // one length, so the step is computed again only when the length changes.
    if (frames != smoothingFrames_) {
        smoothingFrames_ = frames;
        smoothingCoeff_ = smoothingSamples_ > 1.0
                              ? 1.0f - std::exp(-static_cast<float>(frames) / static_cast<float>(smoothingSamples_))
                              : 1.0f;
    }
    if (RunStorage* storage = runStorage(); storage != nullptr) {
        if (!storage->ramps.empty() || !storage->afters.empty() || !storage->noteTimers.empty())
            processTimers(storage, frames, bpm, playing);
        OverrideSlot& global = storage->global;
        if (global.touchedCount != 0 && params_ != nullptr) {
            applyOffsets(global.touchedRows.data(), global.touchedCount, global.target.data(), global.current.data(),
                         smoothingCoeff_, params_, &writtenRows_);
            rowsWritten_ = true;
        }
    }

    time_ += seconds;
    blockIndex_ += 1;
    previousPlaying_ = playing;
    previousBeat_ = beat_;
    hasPrevious_ = true;
    // Hook runs between this call and the next count towards the next.
    stepsThisBlock_ = 0;
    interpreter_.resetBlockWork();
}

void ScriptRuntime::runBlockEvents(double bpm, bool playing) {
    const double beatFloor = std::floor(beat_);
    const std::int64_t beatIndex = lumoscript::saturateToInt64(beatFloor);
    const double phase = beat_ - beatFloor;
    const bool beatChanged = beatIndex != lastBeatIndex_ && beat_ > 0.0;
    const bool transportChanged = hasPrevious_ && playing != previousPlaying_;

    if (initPending_) {
        runBlockEvent(EventKind::Init, 0.0, 0.0, bpm, playing);
        initPending_ = false;
    }
    runBlockEvent(EventKind::Tick, phase, static_cast<double>(blockIndex_), bpm, playing);
    if (beatChanged) runBlockEvent(EventKind::Beat, phase, static_cast<double>(beatIndex), bpm, playing);
    if (transportChanged) {
        const double index = beatChanged ? static_cast<double>(beatIndex) : static_cast<double>(blockIndex_);
        runBlockEvent(EventKind::Transport, phase, index, bpm, playing);
    }
    lastBeatIndex_ = beatIndex;
}

void ScriptRuntime::adopt() {
    // The old program's timed notes would have ended by their timers; with the
    // timers gone they end now rather than sound on.
    endTimedNotes();
    clearRunState();
    if (adopted_ == nullptr || !adopted_->ok) {
        // Unbinds the interpreter too: a replaced program is freed later.
        interpreter_.start(nullptr, this, liveSeed_, seed_);
        running_.store(false, std::memory_order_relaxed);
        initPending_ = false;
        return;
    }
    startProgram();
}

void ScriptRuntime::endTimedNotes() {
    const RunStorage* storage = runStorage();
    if (engine_ == nullptr || storage == nullptr) return;
    for (const NoteTimer& t : storage->noteTimers) {
        if (t.held)
            notes_->scriptRelease(t.key);
        else
            notes_->scriptStop(t.key);
    }
}

bool ScriptRuntime::budgetLeft() {
    if (stepsThisBlock_ < kBlockStepBudget && !interpreter_.blockWorkSpent()) return true;
    if (!budgetLogged_) {
        budgetLogged_ = true;
        log("script suspended for this block: per-block budget exceeded");
    }
    return false;
}

void ScriptRuntime::runEvent(EventContext& context) {
    if (budgetLeft()) stepsThisBlock_ += interpreter_.runEvent(context, this);
}

void ScriptRuntime::runBlockEvent(EventKind kind, double phase, double index, double bpm, bool playing) {
    // Without a handler the run would execute nothing; only the budget's
    // notice is left to give.
    if (!interpreter_.runsHandler(kind)) {
        budgetLeft();
        return;
    }
    EventContext c;
    c.kind = static_cast<std::int32_t>(kind);
    c.voice = -1;
    c.phase = phase;
    c.index = index;
    c.time = time_;
    c.bpm = bpm;
    c.playing = playing;
    runEvent(c);
}

void ScriptRuntime::processTimers(RunStorage* storage, std::uint32_t frames, double bpm, bool playing) {
    const auto n = static_cast<double>(frames);
    std::vector<PendingAfter>& afters = storage->afters;
    std::vector<PendingAfter>& fired = storage->fired;
    std::vector<NoteTimer>& noteTimers = storage->noteTimers;

    // Ramps move targets; finished ramps keep giving their end value.
    for (Ramp& r : storage->ramps) {
        if (!r.done) {
            r.elapsed += n;
            if (r.duration <= 0.0 || r.elapsed >= r.duration) r.done = true;
        }
        const float value = r.done ? r.to : r.from + (r.to - r.from) * static_cast<float>(r.elapsed / r.duration);
        if (OverrideSlot* slot = slotFor(r.voice)) slot->target[r.row] = value;
    }

    // After blocks that fall due leave the queue before any of them runs, so
    // blocks they schedule wait for a later call.
    fired.clear();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < afters.size(); ++i) {
        PendingAfter& a = afters[i];
        a.delay -= n;
        if (a.delay <= 0.0)
            fired.push_back(a);
        else
            afters[kept++] = a;
    }
    afters.erase(afters.begin() + static_cast<std::ptrdiff_t>(kept), afters.end());
    for (const PendingAfter& a : fired) {
        // Due blocks beyond the budget are dropped, not deferred.
        if (!budgetLeft()) break;
        globalModulationBlocked_ = a.voiceEnded;
        const std::int32_t voice = a.voice == kNoVoice ? -1 : static_cast<std::int32_t>(a.voice);
        stepsThisBlock_ += interpreter_.runAfter(static_cast<std::int32_t>(a.block), voice, a.saved, time_, bpm,
                                                 playing, this);
        globalModulationBlocked_ = false;
    }
    fired.clear();

    for (NoteTimer& t : noteTimers) {
        t.remaining -= n;
        if (t.remaining <= 0.0 && engine_ != nullptr) {
            if (t.held)
                notes_->scriptRelease(t.key);
            else
                notes_->scriptStop(t.key);
        }
    }
    std::erase_if(noteTimers, [](const NoteTimer& t) { return t.remaining <= 0.0; });
}

// ---- offsets ----

void ScriptRuntime::applyVoiceOverrides(std::uint32_t voice, ParamSlot* voiceParams) {
    if (!running() || voice >= static_cast<std::uint32_t>(kVoices) || voiceParams == nullptr) return;
    RunStorage* storage = runStorage();
    if (storage == nullptr) return;
    OverrideSlot& slot = storage->voices[voice];
    applyOffsets(slot.touchedRows.data(), slot.touchedCount, slot.target.data(), slot.current.data(), smoothingCoeff_,
                 voiceParams, nullptr);
}

ScriptRuntime::OverrideSlot* ScriptRuntime::slotFor(std::int32_t voice) {
    RunStorage* storage = runStorage();
    if (storage == nullptr) return nullptr;
    if (voice < 0) return &storage->global;
    if (voice < kVoices) return &storage->voices[static_cast<std::size_t>(voice)];
    return nullptr;
}

void ScriptRuntime::touch(OverrideSlot& slot, std::int32_t row) {
    if (slot.touched[static_cast<std::size_t>(row)] != 0) return;
    slot.touched[static_cast<std::size_t>(row)] = 1;
    slot.touchedRows[slot.touchedCount++] = row;  // each row at most once
}

void ScriptRuntime::clearSlot(OverrideSlot& slot) {
    for (std::uint32_t k = 0; k < slot.touchedCount; ++k) {
        const auto i = static_cast<std::size_t>(slot.touchedRows[k]);
        slot.target[i] = 0.0f;
        slot.current[i] = 0.0f;
        slot.touched[i] = 0;
    }
    slot.touchedCount = 0;
}

void ScriptRuntime::clearOverrides() {
    if (RunStorage* storage = runStorage()) {
        clearSlot(storage->global);
        for (OverrideSlot& slot : storage->voices) clearSlot(slot);
    }
    lastSetValid_.fill(false);
}

void ScriptRuntime::clearVoice(std::int32_t voice) {
    RunStorage* storage = runStorage();
    if (storage == nullptr || voice < 0 || voice >= kVoices) return;
    clearSlot(storage->voices[static_cast<std::size_t>(voice)]);
    std::erase_if(storage->ramps, [voice](const Ramp& r) { return r.voice == voice; });
    std::erase_if(storage->afters, [voice](const PendingAfter& a) { return a.voice == voice; });
}

void ScriptRuntime::onVoiceEnd(std::uint32_t voice) {
    if (voice >= static_cast<std::uint32_t>(kVoices)) return;
    // Its pending blocks stay queued and run later without a voice.
    if (RunStorage* storage = runStorage())
        for (PendingAfter& a : storage->afters) {
            if (a.voice == voice) {
                a.voice = kNoVoice;
                a.voiceEnded = true;
            }
        }
    clearVoice(static_cast<std::int32_t>(voice));
    interpreter_.clearVoice(static_cast<std::int32_t>(voice));
}

// ---- hooks ----

EventContext ScriptRuntime::hookContext(EventKind kind, std::int32_t voice) const {
    EventContext c;
    c.kind = static_cast<std::int32_t>(kind);
    c.voice = voice;
    c.time = time_;
    c.bpm = bpm_;
    c.playing = previousPlaying_;
    return c;
}

double ScriptRuntime::lengthMs(std::int64_t lengthSamples) const {
    if (lengthSamples <= 0 || !(sampleRate_ > 0.0)) return 0.0;
    return static_cast<double>(lengthSamples) * 1000.0 / sampleRate_;
}

bool ScriptRuntime::onKey(std::uint32_t key, float velocity, std::int32_t channel, std::int64_t lengthSamples,
                          std::uint32_t& outKey, float& outVelocity) {
    outKey = key;
    outVelocity = velocity;
    if (!running()) return true;
    skipRequested_ = false;
    EventContext c = hookContext(EventKind::Key, -1);
    c.pitch = static_cast<double>(key);
    c.velocity = toMidiScale(velocity);
    c.channel = static_cast<double>(channel);
    c.length = lengthMs(lengthSamples);
    runEvent(c);
    if (skipRequested_) {
        skipRequested_ = false;
        return false;
    }
    // The handler may have moved the pitch anywhere: only a key 0..127 plays.
    if (!std::isfinite(c.pitch)) return false;
    const double rounded = std::round(c.pitch);
    if (rounded < 0.0 || rounded > 127.0) return false;
    outKey = static_cast<std::uint32_t>(lumoscript::roundToInt32(c.pitch));
    // A velocity the handler left alone passes exactly as it came (a host's
    // high-resolution velocity would otherwise move by a rounding step).
    if (std::isfinite(c.velocity) && c.velocity != toMidiScale(velocity))
        outVelocity = static_cast<float>(std::clamp(c.velocity / 127.0, 0.0, 1.0));
    return true;
}

void ScriptRuntime::onNote(std::uint32_t voice, std::int32_t key, float velocity, std::int32_t channel,
                           std::uint64_t noteSeed, std::int64_t lengthSamples) {
    if (!running() || voice >= static_cast<std::uint32_t>(kVoices)) return;
    const auto v = static_cast<std::int32_t>(voice);
    // A voice taken for a new note (stolen ones included) starts its script state afresh.
    clearVoice(v);
    interpreter_.clearVoice(v);
    EventContext c = hookContext(EventKind::Note, v);
    c.pitch = static_cast<double>(key);
    c.velocity = toMidiScale(velocity);
    c.channel = static_cast<double>(channel);
    c.length = lengthMs(lengthSamples);
    c.noteSeed = noteSeed;
    runEvent(c);
}

void ScriptRuntime::onRelease(std::uint32_t voice, std::int32_t key, std::int32_t channel) {
    if (!running() || voice >= static_cast<std::uint32_t>(kVoices)) return;
    EventContext c = hookContext(EventKind::Release, static_cast<std::int32_t>(voice));
    c.pitch = static_cast<double>(key);
    c.channel = static_cast<double>(channel);
    runEvent(c);
}

void ScriptRuntime::onControlChange(std::uint32_t controller, float value, std::int32_t channel) {
    if (!running() || stepsThisBlock_ >= kBlockStepBudget || interpreter_.blockWorkSpent()) {
        return;  // refused cc runs log nothing
    }
    EventContext c = hookContext(EventKind::Tick, -1);
    c.channel = static_cast<double>(channel);
    c.value = toMidiScale(value);
    // Controllers above 127 have no handler; keep the number in range for the lookup.
    const auto number = static_cast<std::int32_t>(std::min<std::uint32_t>(controller, 128u));
    stepsThisBlock_ += interpreter_.runControlChange(number, c, this);
}

void ScriptRuntime::onPitchBend(float value, std::int32_t channel) {
    if (!running()) return;
    EventContext c = hookContext(EventKind::PitchBend, -1);
    c.channel = static_cast<double>(channel);
    c.value = static_cast<double>(value);
    runEvent(c);
}

void ScriptRuntime::onAftertouch(float value, std::int32_t channel) {
    if (!running()) return;
    EventContext c = hookContext(EventKind::Aftertouch, -1);
    c.channel = static_cast<double>(channel);
    c.value = static_cast<double>(value);
    runEvent(c);
}
