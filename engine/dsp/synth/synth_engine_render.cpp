// SynthEngine::render: one span of at most 64 frames. In order: working values,
// chord value and chord switches, global modulation, the script's block, clip
// and arpeggiator notes, every sounding voice with its own modulation on
// the parameters, voice-end notices, the effect chain, the master gain and the
// editor's display ranges. Audio thread; nothing allocates (every list is
// fixed or sized by prepare).
#include "engine/dsp/common/denormal_guard.h"
#include "engine/dsp/common/display_ranges.h"
#include "engine/dsp/common/rows_differing.h"
#include "engine/dsp/synth/synth_engine_parts.h"
#include "engine/dsp/voice/zero_fill.h"
#include "engine/dsp/common/float_functions.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cmath>

namespace lumo::dsp {

namespace {

using lumo::instrument::kParamCount;
using lumo::instrument::ParamRow;

constexpr std::int32_t kSpan = kRenderSpan;

float keyFrequency(std::int32_t key) { return 440.0f * exp2Float((static_cast<float>(key) - 69.0f) / 12.0f); }

} // namespace

void SynthEngine::applyKnobMotions(ParamSlot* copy, float ageSeconds) const {
    applyKnobMotionTracks(knobMotions_, copy, ageSeconds);
}

void SynthEngine::releaseArpKey(std::int32_t key) {
    for (Voice& v : voices) {
        if (!v.isFree() && !v.isReleased() && static_cast<std::int32_t>(v.key) == key) {
            v.release();
            break;
        }
    }
    if (key >= 0) queueMidiOut(static_cast<std::uint32_t>(key), 0.0f, false, 0);
}

void SynthEngine::startArpNote(std::int32_t key, float velocity, float glideHz) {
    // Keys above 127 (the arpeggiator's octaves) never reach a voice.
    if (key >= 0 && key <= 127) {
        if (Voice* v = findFreeVoice()) {
            std::uint32_t state = noteRandomState(key);
            v->noteOn(static_cast<std::uint32_t>(key), velocity, 1, &state, glideHz, scale.centsFor(key));
            notesStarted_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (key >= 0) queueMidiOut(static_cast<std::uint32_t>(key), velocity, true, 0);
    countPitchClass(key);
    arpGlideHz = keyFrequency(key);
}

void SynthEngine::runClipNotes(bool arpOn) {
    for (const ArpEvent& e : clipNotes) {
        if (e.on)
            noteOn(1, e.key, e.velocity, true, &liveNotesState);
        else if (e.key >= 0)
            noteOff(1, static_cast<std::uint32_t>(e.key), true);
        if (!arpOn && e.key >= 0) queueMidiOut(static_cast<std::uint32_t>(e.key), e.on ? e.velocity : 0.0f, e.on, 0);
    }
}

void SynthEngine::runArpeggiator(std::int32_t frames) {
    const bool enabled = paramOn(ParamRow::arp_enabled);
    if (enabled) {
        if (!arpWasEnabled) {
            arpeggiator.reset();
            arpGlideHz = 0.0f;
        }
        const float patternValue = params[ParamRow::arp_pattern].value;
        const bool chordPattern = std::clamp(patternValue, 0.0f, 7.0f) >= 7.0f;
        const bool legato = paramOn(ParamRow::arp_legato);
        if (arpeggiator.held.empty()) arpGlideHz = 0.0f;
        arpNotes.clear();
        arpeggiator.rng = arpRandomStateAt(sampleClock_, randomSeed_);
        arpeggiator.process(static_cast<std::uint32_t>(frames), params.data(), arpNotes);
        for (const ArpEvent& e : arpNotes) {
            if (e.on)
                startArpNote(e.key, e.velocity, legato && !chordPattern ? arpGlideHz : 0.0f);
            else
                releaseArpKey(e.key);
        }
    } else if (arpWasEnabled) {
        // Switched off: what it played stops now and the held keys are forgotten.
        for (const std::int32_t key : arpeggiator.sounding) releaseArpKey(key);
        arpeggiator.held.clear();
        arpeggiator.nextOrder = 0;
        arpeggiator.reset();
        arpeggiator.pendingStart = false;
        arpGlideHz = 0.0f;
    }
    arpWasEnabled = enabled;
}

std::uint32_t SynthEngine::voicesInUseNow() const {
    if (voicesActiveAfter_ == 0 && notesStarted_.load(std::memory_order_relaxed) == notesCounted_) return 0;
    return voicesInUse();
}

std::uint32_t SynthEngine::voicesInUse() const {
    std::uint32_t mask = 0;
#pragma GCC unroll 32
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kVoiceCount); ++i)
        mask |= static_cast<std::uint32_t>(!voices[i].isFree()) << i;
    return mask;
}

// The voices that began rendering in a span, in pool order, and the bloom
// jobs that run side by side over the whole span.
struct SynthEngine::BegunVoices {
    Voice* voices[kVoiceCount];
    BloomSaturator::Job blooms[kVoiceCount];
    std::int32_t count = 0;
    std::int32_t bloomCount = 0;
};

namespace {

// A voice's bloom: with the others when it renders the whole span, alone now
// otherwise.
void queueBloom(Voice& v, std::int32_t frames, BloomSaturator::Job* jobs, std::int32_t& jobCount) {
    if (!v.bloomPending) return;
    const BloomSaturator::Job job = v.bloomOneJob();
    if (v.pendingFrames == frames)
        jobs[jobCount++] = job;
    else
        BloomSaturator::processSideBySide(&job, 1, v.pendingFrames);
}

// Filter 1 of the begun voices side by side, then filter 2 the same way
// (where it runs); a voice that renders less than the span runs its pair
// alone. One voice takes filter 2 in the same pass as filter 1 where they run
// in series.
void runVoiceFilters(Voice* const* begun, std::int32_t begunCount, std::int32_t frames) {
    MultimodeFilter::PairJob jobs[SynthEngine::kVoiceCount];
    std::int32_t jobCount = 0;
    for (std::int32_t j = 0; j < begunCount; ++j) {
        Voice& v = *begun[j];
        v.continueRender();
        const MultimodeFilter::PairJob job = v.filterOneJob();
        if (v.pendingFrames == frames)
            jobs[jobCount++] = job;
        else
            MultimodeFilter::processPair(*job.a, job.bufferA, *job.b, job.bufferB, v.pendingFrames);
    }
    if (begunCount == 1 && jobCount == 1) {
        MultimodeFilter::processSeries(jobs[0], begun[0]->filterTwoJob(), frames);
        return;
    }
    MultimodeFilter::processSideBySide(jobs, jobCount, frames);
    jobCount = 0;
    for (std::int32_t j = 0; j < begunCount; ++j) {
        Voice& v = *begun[j];
        const MultimodeFilter::PairJob job = v.filterTwoJob();
        if (job.a == nullptr) continue;
        if (v.pendingFrames == frames)
            jobs[jobCount++] = job;
        else
            MultimodeFilter::processPair(*job.a, job.bufferA, *job.b, job.bufferB, v.pendingFrames);
    }
    MultimodeFilter::processSideBySide(jobs, jobCount, frames);
}

} // namespace

bool SynthEngine::beginVoices(std::int32_t frames, std::uint32_t inUse, BegunVoices& begun) {
    const float* const shapes[4] = {modMatrix_.lfoShapes[0], modMatrix_.lfoShapes[1], modMatrix_.lfoShapes[2],
                                    modMatrix_.lfoShapes[3]};
    const Wavetable* table1 = wavetables[0].get();
    const Wavetable* table2 = wavetables[1].get();
    bool first = true;
    // A voice's values are the engine's with its own modulation added. Where
    // only its per-voice routings add any (no knob motions, no script offsets
    // on the voice, no note offsets) it works on the engine's values
    // themselves: the rows those routings may write are kept and put back
    // once it has begun rendering. Otherwise it works on a copy of all rows.
    RowMask routed;
    modMatrix_.addVoiceRoutingTargets(routed);
    const bool shareable = knobMotions_.empty();
    float kept[lumo::instrument::kParamCount];
    // Rendering a voice never starts another: the voices in use are those
    // the caller found (every voice started since included), in pool order.
    for (std::uint32_t bits = inUse; bits != 0; bits &= bits - 1) {
        const auto i = static_cast<std::uint32_t>(std::countr_zero(bits));
        Voice& v = voices[i];
        if (v.isFree()) continue;
        const bool shared = shareable && v.noteParamCount == 0 && !scriptRuntime->overridesVoice(i);
        ParamSlot* values = params.data();
        if (shared) {
            routed.forEach([&](std::uint32_t r) { kept[r] = params[r].working; });
        } else {
            voiceValues_ = params;
            values = voiceValues_.data();
            if (!knobMotions_.empty())
                applyKnobMotions(values, static_cast<float>(static_cast<double>(v.age) / v.sampleRate));
        }
        v.updateLfos(frames, values, shapes, hostTempo, modMatrix_.audioRateMask);
        v.updateMsegs(frames, modMatrix_.msegs, values, hostTempo);
        v.updateModEnvelopes(frames, values);
        VoiceSources sources;
        v.modSources(sources);
        modMatrix_.applyVoiceRoutings(values, sources.values, frames, v.routingSlew);
        scriptRuntime->applyVoiceOverrides(i, values);
        v.applyContextOffsets(values);
        v.updateAudioRate(modMatrix_, values, frames);
        if (first) {
            showFirstVoice(values);
            first = false;
        }
        const bool rendering = v.beginRender(frames, values, table1, table2);
        if (shared) routed.forEach([&](std::uint32_t r) { params[r].working = kept[r]; });
        if (rendering) {
            queueBloom(v, frames, begun.blooms, begun.bloomCount);
            begun.voices[begun.count++] = &v;
        }
    }
    return !first;
}

void SynthEngine::noteVoiceEnds(std::uint32_t inUse, std::int32_t& activeAfter) {
    std::uint32_t stillInUse = 0;
    for (std::uint32_t bits = inUse; bits != 0; bits &= bits - 1) {
        const auto i = static_cast<std::uint32_t>(std::countr_zero(bits));
        if (!voices[i].isFree()) stillInUse |= 1u << i;
    }
    if ((voicesActiveAfter_ & ~stillInUse) == 0) {
        voicesActiveAfter_ = stillInUse;
        activeAfter = stillInUse != 0 ? std::popcount(stillInUse) : 0;
        return;
    }
    // A voice ended: the script hears of it in pool order, and what it does
    // then (a note of its own) is seen by the voices after it.
    std::uint32_t active = 0;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kVoiceCount); ++i) {
        const bool now = !voices[i].isFree();
        if (((voicesActiveAfter_ >> i) & 1u) != 0 && !now) scriptRuntime->onVoiceEnd(i);
        active |= static_cast<std::uint32_t>(now) << i;
    }
    voicesActiveAfter_ = active;
    activeAfter = activeVoiceCount();
}

bool SynthEngine::renderVoices(float* left, float* right, std::int32_t frames, std::uint32_t inUse,
                               std::int32_t& activeAfter) {
    // Each voice renders in steps around its bloom, filter 1 and filter 2,
    // each of which runs for all voices side by side; the voices add into the
    // mix in pool order.
    BegunVoices begun;
    const bool sounded = beginVoices(frames, inUse, begun);
    // Only the first bloomCount entries are read; g++ cannot follow that
    // through the mask loop that fills them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    BloomSaturator::processSideBySide(begun.blooms, begun.bloomCount, frames);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    runVoiceFilters(begun.voices, begun.count, frames);
    for (std::int32_t j = 0; j < begun.count; ++j) begun.voices[j]->finishRender(left, right);
    noteVoiceEnds(inUse, activeAfter);
    return sounded;
}

void SynthEngine::updateScaleForSpan() {
    // updateScale depends on these three values alone and returns at once
    // when the scale already is what they give.
    const std::uint32_t bits[3] = {std::bit_cast<std::uint32_t>(params[ParamRow::scale_root].value),
                                   std::bit_cast<std::uint32_t>(params[ParamRow::scale_type].value),
                                   std::bit_cast<std::uint32_t>(params[ParamRow::tuning_type].value)};
    ScaleInputs& last = scaleInputs_;
    if (bits[0] == last.bits[0] && bits[1] == last.bits[1] && bits[2] == last.bits[2] && scale.root == last.root &&
        scale.scale == last.scale && scale.tuning == last.tuning)
        return;
    updateScale();
    last = {{bits[0], bits[1], bits[2]}, scale.root, scale.scale, scale.tuning};
}

void SynthEngine::restoreWorkingValues(bool everyRow, const RowMask& rows) {
    // Settled rows (settleRowsBeforeFirstSpan) hold their values already but
    // for those set since, which `rows` holds.
    if (everyRow) [[unlikely]] {
        if (!rowsSettled_) {
            for (ParamSlot& p : params) p.working = p.value;
            return;
        }
    }
    // Elsewhere the working value already is the value: nothing wrote it since.
    rows.forEach([this](std::uint32_t r) { params[r].working = params[r].value; });
}

namespace {

// A pass over the rows in `visit` showing the working values of `slots`;
// returns the rows whose shown value or range changed. A row outside `visit`
// is at rest: its shown value is its working value and one more step leaves
// its range as it is. So when many rows are visited (after a sound changes
// they creep for a few hundred calls), every row is stepped, from the
// level's everyRowFrom on.
RowMask updateRanges(SynthEngine::LiveValues& lv, const RowMask& visit, const ParamSlot* slots,
                     const RowKernels& kernels) {
    // Mostly one word holds every row to visit (at most 64): those are
    // stepped one by one, and the rows are counted only where two or more
    // words hold some.
    int wordsHolding = 0;
    for (const std::uint64_t word : visit.words) wordsHolding += word != 0 ? 1 : 0;
    if (wordsHolding >= 2 && visit.count() >= kernels.everyRowFrom)
        return kernels.stepEveryRange(slots, lv.modulated, lv.low, lv.high);
    RowMask moving;
    visit.forEach([&](std::uint32_t r) {
        if (stepRange(lv.modulated[r], lv.low[r], lv.high[r], slots[r].working)) moving.set(r);
    });
    return moving;
}

// Every row showing the working value of `slots`, its range closed at it.
void closeEveryRange(SynthEngine::LiveValues& lv, const ParamSlot* slots) {
    for (std::size_t r = 0; r < static_cast<std::size_t>(lumo::instrument::kParamCount); ++r) {
        const float m = slots[r].working;
        lv.modulated[r] = m;
        lv.low[r] = m;
        lv.high[r] = m;
    }
}

} // namespace

// The first span after a prepare or reset shows every row's value with its
// range closed at it: nothing has modulated the row yet, and a range opened
// from an earlier value would narrow for a few hundred spans.
void SynthEngine::closeDisplayRanges(const ParamSlot* slots) {
    closeEveryRange(live, slots);
    closeRanges_ = false;
    movingRanges_.clear();
    liveRowsChanged_ = RowMask::all();
    rowsSettled_ = false;
}

// The same after settleRowsBeforeFirstSpan: every row shows its value with
// its range closed at it already, and only the rows in `moved` can have
// another working value now.
void SynthEngine::closeMovedRanges(const RowMask& moved) {
    moved.forEach([this](std::uint32_t r) {
        const float m = params[r].working;
        live.modulated[r] = m;
        live.low[r] = m;
        live.high[r] = m;
    });
    closeRanges_ = false;
    rowsSettled_ = false;
    movingRanges_.clear();
    liveRowsChanged_ |= moved;
}

void SynthEngine::settleRowsBeforeFirstSpan() {
    if (!restoreEveryRow_ || !closeRanges_) return;
    for (ParamSlot& p : params) p.working = p.value;
    closeDisplayRanges(params.data());
    // closeDisplayRanges took the span's place for the ranges only: the
    // first span still closes them, over the rows that moved by then.
    closeRanges_ = true;
    rowsSettled_ = true;
    // Every working value is its value now: the rows set so far moved nothing.
    valuesSet_.clear();
    // The effect units' first settings too: the first span takes only those
    // whose rows move by then.
    takeEffectSettings(effects, params.data(), effectTransport());
}

// With voices sounding every row shows the first voice's value; its display
// range follows in the same pass (nothing else reads or writes the live
// values before the span ends). A row whose last pass changed nothing
// changes nothing again while its shown value stays, so only rows whose
// value differs from the one shown, or whose range still creeps, are visited.
void SynthEngine::showFirstVoice(const ParamSlot* copy) {
    rangesShowVoice_ = true;
    if (closeRanges_) {
        closeDisplayRanges(copy);
        return;
    }
    const RowMask visit = movingRanges_ | rowKernels_->rowsDiffering(copy, live.modulated);
    movingRanges_ = updateRanges(live, visit, copy, *rowKernels_);
    liveRowsChanged_ |= movingRanges_;
}

// The editor's display ranges after the span. With voices sounding every row
// shows the first voice's value (showFirstVoice put it in `modulated` and
// moved the ranges). Without voices a row shows its working value; a pass
// over a row that changed nothing changes nothing again while the working
// value stays, so only rows whose working value may have moved (`moved`) or
// whose range still creeps are visited, and every row in the first span
// after voices sounded (the rows showed a voice's values).
void SynthEngine::updateDisplayRanges(bool voicesSounded, bool everyRow, const RowMask& moved) {
    if (voicesSounded) return;
    const bool afterVoice = rangesShowVoice_;
    rangesShowVoice_ = false;
    if (closeRanges_) {
        if (rowsSettled_)
            closeMovedRanges(moved);
        else
            closeDisplayRanges(params.data());
        return;
    }
    const RowMask visit = everyRow || afterVoice ? RowMask::all() : (moved | movingRanges_);
    movingRanges_ = updateRanges(live, visit, params.data(), *rowKernels_);
    liveRowsChanged_ |= movingRanges_;
}

namespace {

// How the master gain moves in a span: one step a frame towards `target`, the
// output taking `volume` on top.
struct MasterGainStep {
    float target;
    float coeff;
    float volume;
};

// The span's mix written out with the master gain. `mixed` false: nothing
// wrote the mix this span, so it is silence (and left and right were not
// cleared). `zeros` is cleared unless the outputs took +0 in every frame;
// `holdZeros`: the outputs hold +0 already, and +0 is not written again.
void writeWithMasterGain(float& gain, const MasterGainStep& step, float* left, float* right, bool mixed,
                         float* outLeft, float* outRight, std::int32_t n, bool holdZeros, bool& zeros) {
    if (gain + (step.target - gain) * step.coeff == gain) {
        // The gain has settled: every step of the span would leave it as it is.
        const float g = gain * step.volume;
        if (!mixed) {
            // Silence times the gain, as the loops below would give it.
            const float silent = 0.0f * g;
            if (std::bit_cast<std::uint32_t>(silent) == 0u) {
                // +0 (mostly so): the span zeroing the voices use.
                if (holdZeros) return;
                if (outLeft != nullptr) zeroFloats(outLeft, n);
                if (outRight != nullptr) zeroFloats(outRight, n);
                return;
            }
            if (outLeft != nullptr) std::fill_n(outLeft, n, silent);
            if (outRight != nullptr) std::fill_n(outRight, n, silent);
        } else {
            if (outLeft != nullptr)
                for (std::int32_t i = 0; i < n; ++i) outLeft[i] = left[i] * g;
            if (outRight != nullptr)
                for (std::int32_t i = 0; i < n; ++i) outRight[i] = right[i] * g;
        }
        zeros = false;
        return;
    }
    zeros = false;
    if (!mixed) {
        std::fill_n(left, n, 0.0f);
        std::fill_n(right, n, 0.0f);
    }
    alignas(64) float gains[kSpan];
    for (std::int32_t i = 0; i < n; ++i) {
        gain += (step.target - gain) * step.coeff;
        gains[i] = gain * step.volume;
    }
    if (outLeft != nullptr)
        for (std::int32_t i = 0; i < n; ++i) outLeft[i] = left[i] * gains[i];
    if (outRight != nullptr)
        for (std::int32_t i = 0; i < n; ++i) outRight[i] = right[i] * gains[i];
}

} // namespace

std::uint32_t SynthEngine::beginSpan() {
    midiOutEnabled = paramOn(ParamRow::midi_out);
    midiOut.clear();
    const std::uint32_t inUse = voicesInUseNow();
    notesCounted_ = notesStarted_.load(std::memory_order_relaxed);
    std::uint16_t mask = 0;
    for (std::uint32_t bits = inUse; bits != 0; bits &= bits - 1)
        mask = static_cast<std::uint16_t>(mask | (1u << (voices[std::countr_zero(bits)].key % 12)));
    // Fewer than two pitch classes (no voice, say) have no complexity.
    modMatrix_.chordValue = (mask & (mask - 1u)) == 0 ? 0.0f : chordComplexity(mask);
    return inUse;
}

void SynthEngine::followChordSwitches() {
    const bool chordsOn = paramOn(ParamRow::chord_enabled);
    const bool latchOn = paramOn(ParamRow::chord_latch);
    if (prevChordEnabled && !chordsOn) {
        ChordEvents events;
        chords.releaseAll(events);
        for (const ArpEvent& e : events) releaseNote(1, static_cast<std::uint32_t>(e.key), true);
        chords.reset();
    } else if (chordsOn && prevChordLatch && !latchOn) {
        ChordEvents events;
        chords.releaseUnheld(events);
        for (const ArpEvent& e : events) releaseNote(1, static_cast<std::uint32_t>(e.key), true);
    }
    prevChordEnabled = chordsOn;
    prevChordLatch = latchOn;
}

RowMask SynthEngine::modulateSpan(std::int32_t n, bool& everyRow) {
    // Working values back to the values where anything wrote them: global
    // modulation and the script in the span before, a value set since (by
    // the host or a script hook). These are the rows whose working values
    // may differ from the span before's.
    RowMask moved = modulatedRows_ | valuesSet_;
    scriptRuntime->takeWrittenRows(moved);
    valuesSet_.clear();
    everyRow = restoreEveryRow_ || moved.full();
    restoreEveryRow_ = false;
    restoreWorkingValues(everyRow, moved);
    if (hostTempo > 0.0) modMatrix_.tempo = hostTempo;
    modMatrix_.hostBeat = hostBeat;
    modMatrix_.renderGlobalSources(params.data(), n, everyRow ? nullptr : &moved);
    scriptRuntime->processBlock(static_cast<std::uint32_t>(n), params.data(), hostTempo, hostPlaying, hostBeat);
    // What this span's modulation and script wrote goes back at the next.
    modulatedRows_ = modMatrix_.writtenRows;
    scriptRuntime->takeWrittenRows(modulatedRows_);
    moved |= modulatedRows_;
    return moved;
}

void SynthEngine::playSpanNotes(std::int32_t n) {
    const bool arpOn = paramOn(ParamRow::arp_enabled);
    clipNotes.clear();
    clipPlayer_.play(static_cast<std::uint32_t>(n), hostTempo, clipNotes);
    if (!clipNotes.empty()) runClipNotes(arpOn);
    // Off now (a clip note's script hook may have switched it) and in the
    // span before, the arpeggiator has nothing to do.
    if (arpWasEnabled || paramOn(ParamRow::arp_enabled)) runArpeggiator(n);
}

void SynthEngine::render(float* const* outputs, std::int32_t channelCount, std::int32_t frames) {
    ScopedFlushDenormals flushDenormals;
    if (outputs == nullptr) channelCount = 0;
    // Cleared by any span that writes other than +0 into the two outputs.
    renderedZeros_ = channelCount >= 2 && outputs[0] != nullptr && outputs[1] != nullptr;
    const bool holdZeros = outputsHoldZeros_ && renderedZeros_;
    outputsHoldZeros_ = false;
    clipPlayer_.beginCall();
    std::int32_t done = 0;
    while (done < frames) {
        const std::int32_t n = std::min(kSpan, frames - done);
        // The span's mix: cleared only where voices or the effect chain write
        // into it; a span that nothing writes is silent.
        alignas(64) float left[kSpan];
        alignas(64) float right[kSpan];

        std::uint32_t inUse = beginSpan();
        const std::uint32_t notesBefore = notesStarted_.load(std::memory_order_relaxed);
        updateScaleForSpan();
        followChordSwitches();
        bool everyRow = false;
        const RowMask moved = modulateSpan(n, everyRow);
        playSpanNotes(n);
        // Without a sounding voice the rows show their working values.
        // Notes started since (script, clip, arpeggiator) take voices.
        if (notesStarted_.load(std::memory_order_relaxed) != notesBefore) {
            notesCounted_ = notesStarted_.load(std::memory_order_relaxed);
            inUse = voicesInUse();
        }
        // renderVoices does nothing without a voice in use or one that ended.
        const bool voicesWrite = inUse != 0 || voicesActiveAfter_ != 0;
        if (voicesWrite) {
            std::fill_n(left, n, 0.0f);
            std::fill_n(right, n, 0.0f);
        }
        std::int32_t sounding = 0;
        const bool voicesSounded = voicesWrite && renderVoices(left, right, n, inUse, sounding);
        const bool mixed = runEffectChain(left, right, n, moved, everyRow, inUse == 0, voicesWrite);

        // The master gain goes on as the span is written out.
        // With at most one voice the target is 1 / sqrt(1): 1 exactly.
        const float target = sounding <= 1 ? 1.0f : 1.0f / std::sqrt(static_cast<float>(sounding));
        const float volume = params[ParamRow::master_vol].working * 0.5f;
        float* outLeft = channelCount > 0 && outputs[0] != nullptr ? outputs[0] + done : nullptr;
        float* outRight = channelCount > 1 && outputs[1] != nullptr ? outputs[1] + done : nullptr;
        writeWithMasterGain(masterGain, {target, masterGainCoeff, volume}, left, right, mixed, outLeft, outRight, n,
                            holdZeros, renderedZeros_);
        for (std::int32_t c = 2; c < channelCount; ++c)
            if (outputs[c] != nullptr) std::fill(outputs[c] + done, outputs[c] + done + n, 0.0f);

        updateDisplayRanges(voicesSounded, everyRow, moved);
        sampleClock_ += static_cast<std::uint64_t>(n);
        done += n;
    }
}

} // namespace lumo::dsp
