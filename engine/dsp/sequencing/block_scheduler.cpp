#include "engine/dsp/sequencing/block_scheduler.h"

#include "engine/dsp/common/denormal_guard.h"
#include "engine/dsp/synth/synth_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace lumo::dsp {

namespace {

// Non-negative remainder of a sample time on the 64-sample grid: with a
// grid of a power of two it is the time's low bits, negative times included
// (two's complement), without the sign fix-up a remainder needs.
static_assert((BlockScheduler::kGrid & (BlockScheduler::kGrid - 1)) == 0);
std::int64_t gridCell(std::int64_t t) {
    constexpr auto kLowBits = static_cast<std::uint64_t>(BlockScheduler::kGrid - 1);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(t) & kLowBits);
}

// Reserves the capacity and writes every element of it once; the vector is
// left empty with that capacity.
template <class T>
void touchCapacity(std::vector<T>& queue, std::size_t capacity) {
    queue.clear();
    queue.reserve(capacity);
    queue.resize(capacity);
    queue.clear();
}

template <class T>
bool append(std::vector<T>& queue, std::size_t capacity, const T& entry, std::uint64_t& dropped) {
    if (queue.size() >= capacity) {
        ++dropped;
        return false;
    }
    queue.push_back(entry);
    return true;
}

template <class T>
void dropDispatched(std::vector<T>& queue, std::uint64_t& cursor) {
    if (cursor == 0) return;  // nothing dispatched (mostly so): nothing to drop
    const auto n = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(cursor, queue.size()));
    queue.erase(queue.begin(), queue.begin() + n);
    cursor = 0;
}

// A context as the voice may safely read it.
NoteOnContext repaired(const NoteOnContext& in) {
    NoteOnContext c = in;
    if (!std::isfinite(c.pan)) c.pan = 0.0f;
    const std::uint32_t count = std::min(c.count, NoteOnContext::kMaxOffsets);
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const NoteParamOffset& o = in.offsets[i];
        if (o.row >= static_cast<std::uint32_t>(lumo::instrument::kParamCount) || !std::isfinite(o.offset)) continue;
        c.offsets[kept++] = o;
    }
    for (std::uint32_t i = kept; i < NoteOnContext::kMaxOffsets; ++i) c.offsets[i] = {};
    c.count = kept;
    if (!std::isfinite(c.slidePitch)) {
        c.slideActive = false;
        c.slidePitch = 0.0;
    }
    return c;
}

// A nonzero double whose exponent bits are all 0; told from its bits, as DAZ
// would take it for 0 in any comparison.
bool isDenormal(double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x) & ~(std::uint64_t{1} << 63);
    return bits != 0 && bits < (std::uint64_t{1} << 52);
}

} // namespace

void BlockScheduler::prepare(std::uint32_t maxFrames) {
    maxFrames_ = std::clamp(maxFrames, 1u, kMaxPreparedFrames);
    // Written once over their whole capacity here: reserving alone leaves
    // the pages untouched, and the first flood of events would take their
    // faults on the audio thread.
    touchCapacity(events, kEventCapacity);
    touchCapacity(contexts, kContextCapacity);
    touchCapacity(paramChanges, kParamChangeCapacity);
    touchCapacity(swings, kSwingCapacity);
    touchCapacity(transports, kTransportCapacity);
    touchCapacity(midiOutEvents, kMidiOutCapacity);
    std::uint64_t size = 2;
    while (size < static_cast<std::uint64_t>(maxFrames_) + 128) size <<= 1;
    ringLeft.assign(size, 0.0f);
    ringRight.assign(size, 0.0f);
    ringMask = size - 1;
    clearQueues();
}

void BlockScheduler::clearQueues() {
    events.clear();
    contexts.clear();
    paramChanges.clear();
    swings.clear();
    transports.clear();
    midiOutEvents.clear();
    midiOutDue_ = 0;
    eventCursor = contextCursor = paramCursor = swingCursor = transportCursor = 0;
    std::fill(ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill(ringRight.begin(), ringRight.end(), 0.0f);
    blockStart = rendered = gridPhase = hostOffset = 0;
    zerosFrom_ = 0;
    deliveredZeros_ = false;
    haveTransport = playing = anchorValid = false;
}

void BlockScheduler::reset() {
    if (engine != nullptr) engine->reset();
    clearQueues();
}

void BlockScheduler::alignTo(std::int64_t hostPosition) {
    hostOffset = hostPosition - blockStart;
    gridPhase = gridCell(hostOffset);
}

void BlockScheduler::push(std::int32_t offset, std::uint8_t kind, std::uint32_t channel, std::uint32_t number,
                          float value) {
    TimedEvent e;
    e.sampleTime = blockStart + offset;
    e.kind = kind;
    e.channel = channel;
    e.number = number;
    e.value = value;
    append(events, eventRoom(kind), e, dropped);
}

std::size_t BlockScheduler::eventRoom(std::uint8_t kind) {
    if (kind == NoteOff) return kEventCapacity;
    if (kind == NoteOn) return kEventCapacity - kNoteOffRoom;
    return kEventCapacity - kNoteRoom;
}

void BlockScheduler::pushNoteOn(std::int32_t offset, std::uint32_t channel, std::uint32_t key, float velocity) {
    push(offset, NoteOn, channel, key, velocity);
}
void BlockScheduler::pushNoteOff(std::int32_t offset, std::uint32_t channel, std::uint32_t key, float velocity) {
    push(offset, NoteOff, channel, key, velocity);
}
void BlockScheduler::pushControlChange(std::int32_t offset, std::uint32_t channel, std::uint32_t controller,
                                       float value) {
    push(offset, ControlChange, channel, controller, value);
}
void BlockScheduler::pushChannelPressure(std::int32_t offset, std::uint32_t channel, float value) {
    push(offset, ChannelPressure, channel, 0, value);
}
void BlockScheduler::pushPolyPressure(std::int32_t offset, std::uint32_t channel, std::uint32_t key, float value) {
    push(offset, PolyPressure, channel, key, value);
}
void BlockScheduler::pushPitchBend(std::int32_t offset, std::uint32_t channel, float value) {
    push(offset, PitchBend, channel, 0, value);
}

void BlockScheduler::pushNoteOnWithContext(std::int32_t offset, std::uint32_t channel, std::uint32_t key,
                                           float velocity, std::uint64_t seed, const NoteOnContext& context) {
    TimedEvent e;
    e.sampleTime = blockStart + offset;
    e.kind = NoteOn;
    e.channel = channel;
    e.number = key;
    e.value = velocity;
    e.hasSeed = true;
    e.seed = seed;
    // The note and its context stay paired: no room for the note, no context.
    if (events.size() >= eventRoom(NoteOn)) {
        ++dropped;
        return;
    }
    const NoteOnContext c = repaired(context);
    if (!c.empty()) e.hasContext = append(contexts, kContextCapacity, c, dropped);
    events.push_back(e);
}

void BlockScheduler::pushParamChange(std::int32_t offset, std::uint32_t row, float value) {
    if (row >= static_cast<std::uint32_t>(lumo::instrument::kParamCount) || !std::isfinite(value)) {
        ++dropped;
        return;
    }
    append(paramChanges, kParamChangeCapacity, TimedParamChange{blockStart + offset, row, value}, dropped);
}

void BlockScheduler::pushSwing(std::int32_t offset, double grid, double amount) {
    if (!std::isfinite(grid) || !std::isfinite(amount)) {
        ++dropped;
        return;
    }
    append(swings, kSwingCapacity, TimedSwingChange{blockStart + offset, grid, amount}, dropped);
}

void BlockScheduler::pushTransport(double tempo, bool isPlaying, double beat, std::uint32_t numerator,
                                   std::uint32_t denominator) {
    TimedTransport r;
    r.sampleTime = blockStart;
    r.tempo = tempo >= kMinHostTempo && tempo <= kMaxHostTempo ? tempo : 0.0;  // NaN fails both
    r.playing = isPlaying;
    r.beat = std::isfinite(beat) ? beat : -1.0;
    r.numerator = static_cast<std::int32_t>(std::min<std::uint32_t>(numerator, 1024u));
    r.denominator = static_cast<std::int32_t>(std::min<std::uint32_t>(denominator, 1024u));
    append(transports, kTransportCapacity, r, dropped);
}

void BlockScheduler::applyTransport(const TimedTransport& r) {
    haveTransport = true;
    engine->setTimeSignature(r.numerator > 0 ? static_cast<std::uint32_t>(r.numerator) : 0u,
                             r.denominator > 0 ? static_cast<std::uint32_t>(r.denominator) : 0u);
    playing = r.playing;
    const double previousTempo = lastTempo;
    lastTempo = r.tempo;
    const double beatsPerSample = r.tempo / (engine->sampleRate() * 60.0);
    if (!r.playing || r.beat < 0.0) {
        anchorValid = false;
        return;
    }
    if (anchorValid && r.tempo == previousTempo) {
        const double expected = anchorBeat + static_cast<double>(r.sampleTime - anchorTime) * beatsPerSample;
        // Host jitter of up to half a sample does not move the beat clock.
        if (std::fabs(r.beat - expected) <= 0.5 * beatsPerSample) return;
    }
    anchorValid = true;
    anchorTime = r.sampleTime;
    anchorBeat = r.beat;
}

void BlockScheduler::handHostState(std::int64_t cur, DenormalFlushHold& flush) {
    // With FTZ and DAZ held this computes what it would without them unless
    // the anchor beat is a denormal (a host's beat is any finite value) or the
    // beats a sample are (a rate above some 1e305): the tempo is 0 or at
    // least 1 and the samples since the anchor a whole number, never
    // negative, so the product is 0 or at least 1, and its sum with a normal
    // anchor or 0 stays normal or 0. Those two cases run under the caller's
    // control word.
    if (anchorValid && (isDenormal(anchorBeat) || engine->sampleRate() > 1e300)) flush.release();
    double beat = anchorValid
                      ? anchorBeat + static_cast<double>(cur - anchorTime) * lastTempo / (engine->sampleRate() * 60.0)
                      : -1.0;
    if (!std::isfinite(beat)) beat = -1.0;  // an extreme rate or beat: no beat clock rather than infinity
    engine->setTransport(lastTempo, playing, beat);
}

void BlockScheduler::dispatch(const TimedEvent& e) {
    SynthEngine& s = *engine;
    const auto ch = static_cast<std::int32_t>(std::min<std::uint32_t>(e.channel, 16u));
    switch (e.kind) {
    case NoteOn:
        if (e.hasContext && contextCursor < contexts.size()) {
            s.hostNoteOnWithContext(e.channel, e.number, e.value, e.seed, &contexts[contextCursor]);
            ++contextCursor;
        } else if (e.hasSeed) {
            s.hostNoteOnSeeded(e.channel, e.number, e.value, e.seed);
        } else {
            s.hostNoteOn(e.channel, e.number, e.value);
        }
        break;
    case NoteOff: s.hostNoteOff(e.channel, e.number); break;
    case ControlChange: s.controlChange(ch, e.number, e.value); break;
    case ChannelPressure: s.channelPressure(ch, e.value); break;
    case PolyPressure:
        if (e.number <= 127) s.polyPressure(e.channel, static_cast<std::int32_t>(e.number), e.value);
        break;
    case PitchBend: s.pitchBend(ch, e.value); break;
    default: break;
    }
}

void BlockScheduler::renderSubBlock(DenormalFlushHold& flush) {
    const std::int64_t t0 = rendered;
    const std::int64_t length = kGrid - gridCell(t0 + gridPhase);
    const std::int64_t subEnd = t0 + length;
    // The engine's spans run with FTZ and DAZ held; the host's values (which
    // may be denormals) are applied under the host's own control word.
    if ((paramCursor < paramChanges.size() && paramChanges[paramCursor].sampleTime <= t0) ||
        (swingCursor < swings.size() && swings[swingCursor].sampleTime <= t0))
        flush.release();
    while (paramCursor < paramChanges.size() && paramChanges[paramCursor].sampleTime <= t0) {
        engine->setParameter(paramChanges[paramCursor].param, paramChanges[paramCursor].value);
        ++paramCursor;
    }
    while (swingCursor < swings.size() && swings[swingCursor].sampleTime <= t0) {
        engine->setSwing(swings[swingCursor].grid, std::clamp(swings[swingCursor].amount, 0.0, 1.0));
        ++swingCursor;
    }
    // A sub-block that ends before the ring does is rendered straight into it;
    // one that would run past the ring's end goes through subLeft and
    // subRight and is copied in two stretches (one at its end, one at its
    // start).
    const auto ringAt = static_cast<std::uint64_t>(t0) & ringMask;
    const bool direct = ringAt + static_cast<std::uint64_t>(length) <= ringMask + 1;
    float* const intoLeft = direct ? ringLeft.data() + ringAt : subLeft;
    float* const intoRight = direct ? ringRight.data() + ringAt : subRight;
    std::int64_t cur = t0;
    while (cur < subEnd) {
        if ((transportCursor < transports.size() && transports[transportCursor].sampleTime <= cur) ||
            (eventCursor < events.size() && events[eventCursor].sampleTime <= cur))
            flush.release();
        while (transportCursor < transports.size() && transports[transportCursor].sampleTime <= cur)
            applyTransport(transports[transportCursor++]);
        while (eventCursor < events.size() && events[eventCursor].sampleTime <= cur) dispatch(events[eventCursor++]);
        std::int64_t spanEnd = subEnd;
        if (eventCursor < events.size() && events[eventCursor].sampleTime < subEnd)
            spanEnd = events[eventCursor].sampleTime;
        if (haveTransport) handHostState(cur, flush);
        engine->setSampleClock(static_cast<std::uint64_t>(hostOffset + cur));
        const auto offset = static_cast<std::size_t>(cur - t0);
        float* outs[2] = {intoLeft + offset, intoRight + offset};
        // Everything rendered over the last trip round the ring was +0: the
        // stretch this span goes to holds +0 already.
        engine->setOutputsHoldZeros(direct && cur - zerosFrom_ >= static_cast<std::int64_t>(ringMask + 1));
        flush.hold();
        engine->render(outs, 2, static_cast<std::int32_t>(spanEnd - cur));
        if (!engine->renderedZeros()) zerosFrom_ = spanEnd;
        if (engine->midiOutNotes().size() != 0) collectMidiOut(cur);
        cur = spanEnd;
    }
    for (std::int64_t i = 0; !direct && i < length;) {
        const auto at = static_cast<std::uint64_t>(t0 + i) & ringMask;
        const auto run = static_cast<std::int64_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(length - i), ringMask + 1 - at));
        std::copy_n(subLeft + i, run, ringLeft.data() + at);
        std::copy_n(subRight + i, run, ringRight.data() + at);
        i += run;
    }
    rendered = subEnd;
}

void BlockScheduler::processPiece(float* left, float* right, std::int32_t channelCount, std::int64_t frames,
                                  DenormalFlushHold& flush) {
    const std::int64_t end = blockStart + frames;
    for (;;) {
        const std::int64_t nextEnd = rendered - gridCell(rendered + gridPhase) + kGrid;
        if (nextEnd > end) break;
        renderSubBlock(flush);
    }
    // Out of the ring, kGrid samples late: zeros before time 0, then
    // stretches up to the ring's end.
    float* const outL = channelCount >= 1 ? left : nullptr;
    float* const outR = channelCount > 1 ? right : nullptr;
    // Before time 0 the piece delivers zeros; from there on ring samples.
    deliveredZeros_ = deliveredZeros_ && std::max<std::int64_t>(blockStart - kGrid, 0) >= zerosFrom_;
    if (deliveredZeros_) {
        // The ring holds +0 over the whole stretch: the piece is +0 throughout.
        if (outL != nullptr) std::fill_n(outL, frames, 0.0f);
        if (outR != nullptr) std::fill_n(outR, frames, 0.0f);
        blockStart = end;
        return;
    }
    for (std::int64_t i = 0; i < frames;) {
        const std::int64_t t = blockStart - kGrid + i;
        std::int64_t run = 0;
        if (t < 0) {
            run = std::min(frames - i, -t);
            if (outL != nullptr) std::fill_n(outL + i, run, 0.0f);
            if (outR != nullptr) std::fill_n(outR + i, run, 0.0f);
        } else {
            const auto at = static_cast<std::uint64_t>(t) & ringMask;
            run = static_cast<std::int64_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(frames - i), ringMask + 1 - at));
            if (outL != nullptr) std::copy_n(ringLeft.data() + at, run, outL + i);
            if (outR != nullptr) std::copy_n(ringRight.data() + at, run, outR + i);
        }
        i += run;
    }
    blockStart = end;
}

void BlockScheduler::collectMidiOut(std::int64_t spanStart) {
    // A render call of at most one span (a sub-block is at most kGrid
    // frames) holds the notes of that span alone.
    for (const MidiOutNote& n : engine->midiOutNotes()) {
        TimedMidiOut m;
        m.sampleTime = spanStart + kGrid;
        m.key = n.key;
        m.velocity = n.velocity;
        m.on = n.on;
        append(midiOutEvents, kMidiOutCapacity, m, dropped);
    }
}

void BlockScheduler::process(float* left, float* right, std::int32_t channelCount, std::uint32_t frames) {
    deliveredZeros_ = false;
    // The notes handed on after the previous call go.
    midiOutEvents.erase(midiOutEvents.begin(), midiOutEvents.begin() + static_cast<std::ptrdiff_t>(midiOutDue_));
    midiOutDue_ = 0;
    if (engine == nullptr || ringLeft.empty()) return;
    const std::int64_t callStart = blockStart;
    deliveredZeros_ = frames > 0;
    // FTZ and DAZ are set once for all the spans of the call rather than
    // twice a span by each render call; the control word is back as found
    // when the call returns.
    DenormalFlushHold flush;
    std::uint32_t done = 0;
    while (done < frames) {
        const std::uint32_t piece = std::min(frames - done, maxFrames_);
        processPiece(left != nullptr ? left + done : nullptr, right != nullptr ? right + done : nullptr, channelCount,
                     piece, flush);
        done += piece;
    }
    flush.release();
    dropDispatched(events, eventCursor);
    dropDispatched(contexts, contextCursor);
    dropDispatched(paramChanges, paramCursor);
    dropDispatched(swings, swingCursor);
    dropDispatched(transports, transportCursor);
    // The notes whose sound starts within this call's frames are due, at
    // their offsets from its first frame.
    while (midiOutDue_ < midiOutEvents.size() && midiOutEvents[midiOutDue_].sampleTime < blockStart) {
        TimedMidiOut& m = midiOutEvents[midiOutDue_];
        m.offset = static_cast<std::uint32_t>(std::max<std::int64_t>(m.sampleTime - callStart, 0));
        ++midiOutDue_;
    }
}

} // namespace lumo::dsp
