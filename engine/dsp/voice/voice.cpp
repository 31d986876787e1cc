// Voice: life cycle, pitch, per-voice modulation sources and the order of the
// stages in render. The oscillator section is in oscillator_section.cpp, the
// string, modal, granular, sub, noise and texture stages in
// voice_generators.cpp, filters, distortion, warmth, bloom and breath in
// voice_shaping.cpp.
#include "engine/dsp/voice/voice.h"
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/float_functions.h"

#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/dsp/voice/osc_rows.h"
#include "engine/dsp/voice/voice_source_settings.h"
#include "engine/dsp/voice/zero_fill.h"
#include "engine/dsp/common/pan.h"
#include "engine/dsp/common/random.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

namespace {

using lumo::instrument::kParamCount;
using lumo::instrument::ParamRow;

// Reads the same field that applyContextOffsets writes. The row is not range-checked, so callers
// pass ParamRow constants or rows taken from the oscillator tables.
inline float w(const ParamSlot* values, int row) { return values[row].working; }

// Rounded to the nearest integer, halves away from zero, as an int; the
// values come from clamped parameter rows.
inline int rounded(float v) { return static_cast<int>(std::round(v)); }
// Drops the fraction and keeps the result in lo..hi: with 0..2, 1.9 gives 1 and 7.0 gives 2.
inline int truncated(float v, int lo, int hi) {
    // NaN fails its own comparison and gives lo. Neither std::clamp nor the cast below can handle
    // it, as converting NaN to int is undefined.
    if (!(v == v)) return lo;
    // The clamp comes before the cast, so a value too large for an int never reaches the
    // conversion.
    return static_cast<int>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
}

// Advances the caller's state by one step and turns a zero result into 1. The results seed
// xorshift generators, and a zero state would stay zero on each further step.
std::uint32_t drawNonZero(std::uint32_t* state) {
    const std::uint32_t v = xorshift32(*state);
    return v == 0 ? 1u : v;
}

// Clears only the running state. Times, curves and sample rate stay as set, unlike in resetAll,
// which replaces the whole envelope.
void resetEnvelope(Envelope& e) {
    e.stage = Envelope::Idle;
    e.level = 0.0f;
}

// Whether every sample of a block is finite. x 0 is NaN for exactly the
// samples that are not finite, and a sum of zeros with a NaN in it is NaN:
// four running sums (no chain of n additions) tell the same.
bool allFinite(const float* left, const float* right, std::int32_t n) {
    float probes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::int32_t at = 0;
    // Whole groups of four go through the four sums and the loop below takes the rest: for n = 10,
    // eight samples here and two there. An empty block gives true.
    for (; at + 4 <= n; at += 4)
        for (std::int32_t j = 0; j < 4; ++j) probes[j] += left[at + j] * 0.0f + right[at + j] * 0.0f;
    for (; at < n; ++at) probes[0] += left[at] * 0.0f + right[at] * 0.0f;
    const float probe = (probes[0] + probes[1]) + (probes[2] + probes[3]);
    // Only NaN differs from itself. The test relies on IEEE arithmetic, so a build that lets the
    // compiler assume finite values would break it.
    return probe == probe;
}

// A held sustain's gains into both sides.
void addHeld(const float* left, const float* right, float gainL, float gainR, float* outL, float* outR,
             std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        // Adds to the output rather than overwriting it, so several voices can be mixed into the
        // same buffers.
        outL[i] += gainL * left[i];
        outR[i] += gainR * right[i];
    }
}

// allFinite with eight running sums, compiled for AVX2: the same answer.
__attribute__((target("avx2"))) bool allFiniteEight(const float* left, const float* right, std::int32_t n) {
    using L = Lanes<8>;
    const L zero(0.0f);
    L sums = zero;
    std::int32_t at = 0;
    for (; at + 8 <= n; at += 8) sums = sums + (L::load(left + at) * zero + L::load(right + at) * zero);
    // The eight sums added in registers (the Windows build cannot keep a
    // wide value in a stack slot of its own).
    const Lanes<4> halves = lowHalf(sums) + highHalf(sums);
    // Folds four lanes to one. With lanes a, b, c, d, lane 0 becomes a + c and lane 1 becomes b +
    // d, and the next line adds lane 1 to lane 0. The other lanes are ignored.
    const Lanes<4> pairs = halves + pickInFours<2, 3, 2, 3>(halves, halves);
    float probe = (pairs + pickInFours<1, 1, 1, 1>(pairs, pairs)).v[0];
    // Up to seven samples remain after the groups of eight. They join the same probe, so a NaN
    // from either loop decides the answer.
    for (; at < n; ++at) probe += left[at] * 0.0f + right[at] * 0.0f;
    return probe == probe;
}

// addHeld compiled for AVX2: each sample's product and sum as there, eight
// samples to a register.
__attribute__((target("avx2"))) void addHeldEight(const float* left, const float* right, float gainL, float gainR,
                                                  float* outL, float* outR, std::int32_t n) {
    // The target attribute covers this function's body alone, so the loop gets eight samples to a
    // register only where the call is inlined here.
    addHeld(left, right, gainL, gainR, outL, outR, n);
}

// `given`, or else `own` sized to `floats` floats; storage of its own that a
// given area replaces is freed.
float* storageFor(float* given, std::vector<float>& own, std::size_t floats) {
    // With no area given, the voice owns the memory. A larger size may move the vector, so spans
    // cut from it earlier must be cut again, as prepare does.
    if (given == nullptr) {
        own.resize(floats);
        return own.data();
    }
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    if (!own.empty()) std::vector<float>().swap(own);
    return given;
}

} // namespace

// Picks the table of functions that finishRender and the sub stage's callers reach through a
// pointer. The tables are static, so the returned reference stays valid for setSimdLevel to keep.
// The widest level shares the AVX2 table.
const VoiceKernels& voiceKernels(SimdLevel level) {
    static constexpr VoiceKernels sse2{&allFinite, &addHeld, &addSubSines};
    static constexpr VoiceKernels avx2{&allFiniteEight, &addHeldEight, &addSubSinesWide};
    return kernelsForLevel(level, sse2, avx2, avx2);
}

// Maps a length to 0..1 on a logarithmic scale: 0.05 s gives 0, each doubling adds 1/7, and 6.4 s
// (0.05 times 128) gives 1. For example, 0.4 s is three doublings, about 0.43. A length or rate
// that is not positive gives 1, the same value noteOn starts with.
float noteLengthValue(std::int64_t samples, double sampleRate) {
    if (samples <= 0 || !(sampleRate > 0.0)) return 1.0f;
    const double v = std::log2(static_cast<double>(samples) / sampleRate / 0.05) / 7.0;
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

// The output pointers stay null until prepare has cut the buffers they point into, so prepare must
// run before the first render.
Voice::Voice() {
    outLeft = nullptr;
    outRight = nullptr;
}

// Sets the sample rate, seeds and buffers, and cuts all per-block buffers from two contiguous
// areas. It may allocate when the block size grows. resetAll calls it again with unchanged sizes
// to restore the seeds and buffer contents.
void Voice::prepare(double rate, std::int32_t block, std::uint32_t poolIndex) {
    index = poolIndex;
    maxBlock = std::max(block, 1);
    // Fixed per-voice seeds from the pool index (golden-ratio spaced).
    const std::uint32_t s = poolIndex * 1640531527u;
    // The subtraction wraps modulo 2^32, so pool index 0 gets the base itself and other indices
    // get spread values. A zero result becomes 1 to keep the xorshift state usable.
    auto seed = [](std::uint32_t base, std::uint32_t offset) {
        const std::uint32_t v = base - offset;
        return v == 0 ? 1u : v;
    };
    randomState = seed(0x5EED0A11u, s);
    texture.textureRandom = seed(0x7A11E5C3u, s);
    grainRandom = seed(0x6817A2D5u, s);

    sampleRate = rate;
    ampEnv.setSampleRate(rate);
    modEnv1.setSampleRate(rate);
    modEnv2.setSampleRate(rate);
    for (Envelope& e : opEnv) e.setSampleRate(rate);
    for (MsegState& m : msegPlayers) m.sampleRate = rate;
    for (Lfo& l : lfos) l.sampleRate = rate;

    const auto n = static_cast<std::size_t>(maxBlock);
    float* signalArea = storageFor(signals, ownSignals_, kSignalBuffers * n);
    std::fill_n(signalArea, kSignalBuffers * n, 0.0f);
    // Hands out eleven spans of n floats from the front of the area, so kSignalBuffers must be at
    // least that many. A new span needs the constant raised too.
    for (std::span<float>* b : {&mainLeft, &mainRight, &splitLeft, &splitRight, &audioRateOffsets[0],
                                &audioRateOffsets[1], &audioRateOffsets[2], &lfoAudio[0], &lfoAudio[1], &lfoAudio[2],
                                &lfoAudio[3]}) {
        *b = std::span<float>(signalArea, n);
        signalArea += n;
    }
    float* area = storageFor(scratch, ownScratch_, kScratchBuffers * n);
    std::fill_n(area, (kScratchBuffers - 2) * n, 0.0f);
    // The last two scratch buffers start at one instead of zero. Since the areas are handed out in
    // list order below, moving a name in that list also changes its starting contents.
    std::fill_n(area + (kScratchBuffers - 2) * n, 2 * n, 1.0f);
    const auto next = [&area, n] {
        const std::span<float> b(area, n);
        area += n;
        return b;
    };
    for (std::span<float>* b : {&oscLeft, &oscRight, &fmModulator, &fmOperator4, &opEnvBuffer[0], &opEnvBuffer[1],
                                &opEnvBuffer[2], &opEnvBuffer[3], &fmDepth, &fmDepth2, &fmSum, &ratioScratch, &unity})
        *b = next();
    // Marks the audio-rate offsets as absent, so nothing written before this call counts as
    // current.
    for (int i = 0; i < 3; ++i) {
        audioRateActive[i] = false;
        audioRateWritten[i] = 0;
    }
    // Set after the spans are cut, because the storage may have moved. renderOscillatorGroup
    // redirects these pointers for a split and puts them back to these buffers.
    outLeft = mainLeft.data();
    outRight = mainRight.data();
    prepareShaping();
    prepareGenerators();
}

// Each part receives the level returned by runnableSimdLevel, not the one requested. finishRender
// calls through kernels_, so the pointer has to be set before a voice renders.
void Voice::setSimdLevel(SimdLevel level) {
    simd_ = runnableSimdLevel(level);
    kernels_ = &voiceKernels(simd_);
    for (UnisonOscillator& o : osc) o.setSimdLevel(simd_);
    // The generators may not exist yet, hence the test. The other members are part of the voice
    // itself.
    if (generators != nullptr)
        for (GrainEngine& g : generators->grains) g.setSimdLevel(simd_);
    texture.engine.setSimdLevel(simd_);
    for (MultimodeFilter& f : filters) f.setSimdLevel(simd_);
    for (OscWarmth& w : warmth) w.setSimdLevel(simd_);
    for (BloomSaturator& b : bloomDc) b.setSimdLevel(simd_);
}

// Frees the voice and clears its note state, but leaves the LFOs, oscillator phases and random
// generators as they are. resetAll goes further and replaces those too.
void Voice::reset() {
    state = VoiceState::Free;
    resetEnvelope(ampEnv);
    resetEnvelope(modEnv1);
    resetEnvelope(modEnv2);
    for (Envelope& e : opEnv) resetEnvelope(e);
    modEnv1Value = modEnv2Value = 0.0f;
    for (int i = 0; i < 2; ++i) {
        msegPlayers[i].reset();
        msegValue[i] = 0.0f;
    }
    ampStartPending = modStartPending = false;
    polyPressure = mpePressure = mpeSlide = mpeGlide = 0.0f;
    age = 0;
    bloom = 0.0f;
    noteStart = false;
    glideFromHz = 0.0f;
    // A progress of 1 means that no glide is running, and advancePitch then skips the glide step.
    glideProgress = 1.0f;
    resetGenerators();
    resetShaping();
}

// Brings the voice back to a state that depends only on its pool index and settings. finishRender
// uses it when a block is not finite, since a NaN left in any filter, oscillator or envelope would
// return in the next block.
void Voice::resetAll(std::uint32_t poolIndex) {
    reset();
    // The block size is unchanged, so storageFor has no reason to resize the voice's own vectors
    // here.
    prepare(sampleRate, maxBlock, poolIndex);
    for (UnisonOscillator& o : osc) {
        o = UnisonOscillator{};
        // The fresh oscillator has lost its SIMD level, so it is set again. The LFOs and envelopes
        // below need their sample rate back for the same reason, although prepare has just set it.
        o.setSimdLevel(simd_);
    }
    // prepare does not seed this generator, so it gets a fixed value here, the same for each
    // voice, until noteOn draws a new one.
    exciteRandom = 0xC0DEC0DEu;
    for (Lfo& l : lfos) {
        l = Lfo{};
        l.sampleRate = sampleRate;
    }
    for (float& v : lfoValue) v = 0.0f;
    lfoRestart = false;
    // Envelopes back to their construction values (a voice reset for a block
    // that was not finite must not keep any state of it).
    for (Envelope* e : {&ampEnv, &modEnv1, &modEnv2, &opEnv[0], &opEnv[1], &opEnv[2], &opEnv[3]}) {
        *e = Envelope{};
        e->setSampleRate(sampleRate);
    }
    std::fill(routingSlew.begin(), routingSlew.end(), 0.0f);
    std::fill(std::begin(fmFeedback), std::end(fmFeedback), 0.0f);
    slideActive = false;
    panGainLeft = panGainRight = 1.0f;
    noteParamCount = 0;
    resetAllGenerators();
    resetAllShaping();
    glideFromHz = 0.0f;
    glideProgress = 1.0f;
}

// Starts a note from the caller's random state, so an equal state on entry gives equal draws. The
// number and order of draws matter: changing either alters the sound of this note and of later
// ones using the same state. The amp and modulation envelopes are only marked for starting here.
void Voice::noteOn(std::uint32_t newKey, float vel, std::uint32_t ch, std::uint32_t* caller, float glideHz,
                   float tuning) {
    // Read before the state is overwritten below, because startShaping needs to know whether the
    // voice was idle or is being taken over.
    const bool wasFree = state == VoiceState::Free;
    ++starts;
    velocity = std::isfinite(vel) ? std::clamp(vel, 0.0f, 1.0f) : 0.0f;
    key = newKey;
    channel = ch;
    state = VoiceState::Playing;
    noteParamCount = 0;
    panGainLeft = panGainRight = 1.0f;
    slideActive = false;
    tuningCents = std::isfinite(tuning) ? tuning : 0.0f;
    noteLength = 1.0f;
    // A finite positive glide frequency marks a legato start. Progress then begins at 0, and the
    // LFOs keep running instead of restarting.
    const bool legato = std::isfinite(glideHz) && glideHz > 0.0f;
    glideFromHz = legato ? glideHz : 0.0f;
    glideProgress = legato ? 0.0f : 1.0f;
    polyPressure = mpePressure = mpeSlide = mpeGlide = 0.0f;

    // Six draws from the caller's state replace the voice's own generators.
    randomState = drawNonZero(caller);
    exciteRandom = drawNonZero(caller);
    grainRandom = drawNonZero(caller);
    texture.textureRandom = drawNonZero(caller);
    noise.random = drawNonZero(caller);
    // May be zero, as it is hashed or passed on here and not used as a generator state. It is
    // drawn before the oscillators take theirs from the same caller.
    const std::uint32_t sixth = xorshift32(*caller);
    // Both values come from the state just seeded, so they take no further draws from the caller.
    // The formula maps 0..1 to -1..1.
    random1 = 2.0f * xorshiftUniform(randomState) - 1.0f;
    random2 = 2.0f * xorshiftUniform(randomState) - 1.0f;

    std::fill(routingSlew.begin(), routingSlew.end(), 0.0f);
    age = 0;
    bloom = 0.0f;
    std::fill(std::begin(fmFeedback), std::end(fmFeedback), 0.0f);

    // The gates wait until beginRender and updateModEnvelopes have set this note's times and
    // curves. Opening them here would start the envelopes with the previous note's settings.
    ampStartPending = true;
    modStartPending = true;
    for (Envelope& e : opEnv) e.gateOn();
    for (MsegState& m : msegPlayers) m.start();

    // Two separate loops: all oscillators draw for startNote before any draws its phases. Merging
    // them would hand the same random numbers to different uses.
    for (UnisonOscillator& o : osc) o.startNote(caller);
    for (UnisonOscillator& o : osc) o.randomizePhases(caller);

    if (!legato) {
        lfoRestart = true;
        for (float& v : lfoValue) v = 0.0f;
        // The hash gives the LFOs a random stream of their own, derived from the sixth draw
        // without taking another from the caller.
        lfoSeed = splitMix64(splitMix64(fnv1a64("voice-lfo")) ^ static_cast<std::uint64_t>(sixth));
    }
    noteStart = true;
    startGenerators();
    startShaping(wasFree, legato, sixth);
}

// Closes the gates. A note released before its first block still has pending gates, which are
// opened first so that closing acts on a started envelope and a later render does not restart a
// released note.
void Voice::release() {
    if (state == VoiceState::Free) return;
    if (ampStartPending) {
        ampEnv.gateOn();
        ampStartPending = false;
    }
    if (modStartPending) {
        modEnv1.gateOn();
        modEnv2.gateOn();
        modStartPending = false;
    }
    state = VoiceState::Released;
    ampEnv.gateOff();
    modEnv1.gateOff();
    modEnv2.gateOff();
    for (Envelope& e : opEnv) e.gateOff();
    for (MsegState& m : msegPlayers) m.release();
}

// Must follow noteOn, which resets the pan, offsets, slide and note length set here.
void Voice::applyNoteOnContext(const NoteOnContext& ctx) {
    noteParamCount = 0;
    const std::uint32_t count = std::min(ctx.count, NoteOnContext::kMaxOffsets);
    for (std::uint32_t i = 0; i < count; ++i) {
        const NoteParamOffset& o = ctx.offsets[i];
        // Bad entries are skipped and accepted ones packed together, so applyContextOffsets can
        // index rows without checking them.
        if (o.row >= static_cast<std::uint32_t>(kParamCount) || !std::isfinite(o.offset)) continue;
        noteParamOffsets[noteParamCount++] = o;
    }
    const float panPosition = std::isfinite(ctx.pan) ? ctx.pan : 0.0f;
    const auto gains = equalPowerPan(1.0f, panPosition);
    panGainLeft = gains.first;
    panGainRight = gains.second;
    // A slide target that is not a number is ignored; a finite one is kept
    // within the MIDI range and an octave beyond so that its frequency stays finite.
    slideActive = ctx.slideActive && std::isfinite(ctx.slidePitch);
    slidePitch = slideActive ? std::clamp(ctx.slidePitch, -12.0, 139.0) : 0.0;
    slideSamples = ctx.slideSamples;
    // Slide time counts from the voice's current age, so the slide position in advancePitch is
    // measured from this call.
    slideStart = age;
    // The tag is read as the note's length in samples. Zero or less gives 1.
    noteLength = noteLengthValue(static_cast<std::int64_t>(ctx.tag), sampleRate);
}

// Moves a sounding voice to another key without touching its envelopes or phases. Ending both
// slide and glide makes the next advancePitch land on the new key at once.
void Voice::retargetKey(std::uint32_t newKey) {
    key = newKey;
    slideActive = false;
    glideProgress = 1.0f;
}

bool Voice::playsSlideKey(std::int32_t k) const {
    return state != VoiceState::Free && slideActive && std::round(slidePitch) == static_cast<double>(k);
}

// ---- per-voice modulation steps ----

void Voice::updateLfos(std::int32_t frames, const ParamSlot* values, const float* const shapes[4], double tempo,
                       std::uint32_t audioRateMask) {
    // The audio-rate LFO buffers hold maxBlock samples, so a longer request is cut to that.
    const auto n = static_cast<std::uint32_t>(std::clamp(frames, 0, maxBlock));
    for (std::uint32_t i = 0; i < 4; ++i) {
        // An LFO that runs globally leaves the voice's LFO alone and gives 0
        // (stepVoiceLfo's first test): its other rows need no reading.
        if (!(values[lfoRows(static_cast<int>(i)).mode].working > 0.5f)) {
            lfoValue[i] = 0.0f;
            continue;
        }
        const LfoRowValues rows = readLfoRows(static_cast<int>(i), [values](int row) { return values[row].working; });
        float* audio = ((audioRateMask >> i) & 1u) ? lfoAudio[i].data() : nullptr;
        lfoValue[i] = stepVoiceLfo(lfos[i], i, rows, lfoRestart, lfoSeed, n, shapes ? shapes[i] : nullptr, tempo, audio);
    }
    // Cleared after the loop so that all four LFOs see the same restart. One skipped as global in
    // this call does not get it later.
    lfoRestart = false;
}

void Voice::updateMsegs(std::int32_t n, const Mseg* shapes, const ParamSlot* values, double tempo) {
    static constexpr int rateRows[2] = {ParamRow::mseg1_rate, ParamRow::mseg2_rate};
    static constexpr int syncRows[2] = {ParamRow::mseg1_sync, ParamRow::mseg2_sync};
    static constexpr int divisionRows[2] = {ParamRow::mseg1_division, ParamRow::mseg2_division};
    for (int i = 0; i < 2; ++i) {
        if (shapes == nullptr) {
            // Without shapes the value is 0 and the player stands still.
            msegValue[i] = 0.0f;
            continue;
        }
        const float rate = msegRate(shapes[i], w(values, rateRows[i]), w(values, syncRows[i]),
                                    w(values, divisionRows[i]), tempo);
        msegValue[i] = msegPlayers[i].advance(shapes[i], n, rate);
    }
}

void Voice::updateModEnvelopes(std::int32_t n, const ParamSlot* values) {
    modEnv1.setTimes(w(values, ParamRow::modenv1_attack), w(values, ParamRow::modenv1_decay),
                     w(values, ParamRow::modenv1_sustain), w(values, ParamRow::modenv1_release));
    modEnv1.setDelayHold(w(values, ParamRow::modenv1_delay), w(values, ParamRow::modenv1_hold));
    modEnv1.setCurves(w(values, ParamRow::modenv1_attack_curve), w(values, ParamRow::modenv1_decay_curve),
                      w(values, ParamRow::modenv1_release_curve));
    modEnv2.setTimes(w(values, ParamRow::modenv2_attack), w(values, ParamRow::modenv2_decay),
                     w(values, ParamRow::modenv2_sustain), w(values, ParamRow::modenv2_release));
    modEnv2.setDelayHold(w(values, ParamRow::modenv2_delay), w(values, ParamRow::modenv2_hold));
    modEnv2.setCurves(w(values, ParamRow::modenv2_attack_curve), w(values, ParamRow::modenv2_decay_curve),
                      w(values, ParamRow::modenv2_release_curve));
    // The gates open after the times are set and before the run below, so the first block already
    // uses this note's attack.
    if (modStartPending) {
        modEnv1.gateOn();
        modEnv2.gateOn();
        modStartPending = false;
    }
    modEnv1.run(n);
    modEnv2.run(n);
    // The level after n samples serves as the source value: one value per block, taken at its end.
    modEnv1Value = modEnv1.level;
    modEnv2Value = modEnv2.level;
}

void Voice::modSources(VoiceSources& out) const {
    float* v = out.values;
    v[VoiceSources::ModEnv1] = modEnv1Value;
    v[VoiceSources::ModEnv2] = modEnv2Value;
    v[VoiceSources::Velocity] = velocity;
    v[VoiceSources::RandomVoice1] = random1;
    v[VoiceSources::RandomVoice2] = random2;
    v[VoiceSources::PolyPressure] = polyPressure;
    v[VoiceSources::MpePressure] = mpePressure;
    v[VoiceSources::MpeSlide] = mpeSlide;
    v[VoiceSources::MpeGlide] = mpeGlide;
    v[VoiceSources::NoteBloom] = bloom;
    const int count = pitchClassCounts ? pitchClassCounts[key % 12] : 0;
    // The logarithm is recomputed only when the count changes, since this runs for each set of
    // sources. Two notes give 0.25 below, and sixteen or more give 1.
    if (count > 1 && count != repetitionLog2.count) repetitionLog2 = {count, std::log2(static_cast<float>(count))};
    v[VoiceSources::RepetitionBloom] = count > 1 ? std::clamp(repetitionLog2.value * 0.25f, 0.0f, 1.0f) : 0.0f;
    v[VoiceSources::Mseg1] = msegValue[0];
    v[VoiceSources::Mseg2] = msegValue[1];
    // Key 60 gives 0, key 120 gives 1 and key 0 gives -1.
    v[VoiceSources::Keytrack] = (static_cast<float>(key) - 60.0f) / 60.0f;
    v[VoiceSources::NoteLength] = noteLength;
    for (int i = 0; i < 4; ++i) v[VoiceSources::Lfo1 + i] = lfoValue[i];
}

void Voice::applyContextOffsets(ParamSlot* copy) const {
    for (std::uint32_t i = 0; i < noteParamCount; ++i) {
        const auto row = static_cast<int>(noteParamOffsets[i].row);
        // The row is clamped after each offset, so two offsets on one row add up but cannot leave
        // its range, even in between.
        copy[row].working = clampToRow(row, copy[row].working + noteParamOffsets[i].offset);
    }
}

void Voice::updateAudioRate(const ModMatrix& matrix, const ParamSlot* copy, std::int32_t frames) {
    matrix.applyAudioRate(audioRateOffsets, audioRateActive, audioRateWritten, lfoAudio, copy,
                          std::clamp(frames, 0, maxBlock));
}

// ---- pitch ----

float Voice::oscillatorFrequency(int o, float f, const ParamSlot* values) const {
    const OscRows& r = kOscRows[o];
    // The scale-degree shift applies to the second oscillator alone. computeDegreeOffset must have
    // run for this block, which advancePitch takes care of.
    const float semi = static_cast<float>(rounded(w(values, r.semi))) + (o == 1 ? degreeOffset : 0.0f);
    const float tune = w(values, r.tune);
    const int octave = rounded(w(values, r.octave));
    Transposition& t = transpositions[o];
    // Compares bit patterns rather than values, so a NaN setting matches itself instead of forcing
    // a new calculation on each call.
    if (!t.known || std::bit_cast<std::uint32_t>(tune) != t.tuneBits || octave != t.octave ||
        std::bit_cast<std::uint32_t>(semi) != t.semitoneBits) {
        t.tuneBits = std::bit_cast<std::uint32_t>(tune);
        t.octave = octave;
        t.semitoneBits = std::bit_cast<std::uint32_t>(semi);
        // Cents, octaves and semitones become one factor: tune 0, octave 1 and 7 semitones give 2
        // times 1.498, about 2.997.
        t.factor = exp2Float(tune / 1200.0f) * exp2Float(static_cast<float>(octave)) * exp2Float(semi / 12.0f);
        t.known = true;
    }
    return t.factor * f;
}

void Voice::computeDegreeOffset(const ParamSlot* values) {
    degreeOffset = 0.0f;
    if (scale == nullptr) return;
    const int d = rounded(w(values, ParamRow::osc2_degree));
    if (d == 0) return;
    degreeOffset = static_cast<float>(scaleDegreeShift(*scale, static_cast<int>(key), d));
}

float Voice::Exp2Memo::of(float x) {
    // Keeps the last argument and result, so a steady pitch costs one comparison. The known flag
    // covers the first call, when the stored bits mean nothing.
    if (!known || std::bit_cast<std::uint32_t>(x) != argumentBits) {
        argumentBits = std::bit_cast<std::uint32_t>(x);
        value = exp2Float(x);
        known = true;
    }
    return value;
}

// Gives the block's base frequency: key, then glide, then slide, then breath, master and note
// tuning as factors. The result holds for the whole block. beginRender calls it after advancing
// age and rendering the breath, both of which it reads.
float Voice::advancePitch(std::int32_t n, const ParamSlot* values) {
    float f = 440.0f * keyPitch.of((static_cast<float>(key) - 69.0f) / 12.0f);
    const float glide = w(values, ParamRow::glide_time);
    if (glideProgress < 1.0f && glide > 0.0001f && glideFromHz > 0.0f) {
        // Progress moves before it is used, so the first block is already part of the way. At 48
        // kHz with a 0.1 s glide, 480 samples add 0.1. Interpolating in log2 makes the pitch move
        // evenly: halfway from 220 to 440 Hz is about 311 Hz.
        glideProgress = std::min(glideProgress + static_cast<float>(n / (sampleRate * glide)), 1.0f);
        const float from = std::log2(glideFromHz);
        f = exp2Float((std::log2(f) - from) * glideProgress + from);
    }
    if (slideActive) {
        const float target = 440.0f * static_cast<float>(std::exp2((slidePitch - 69.0) / 12.0));
        const double s = static_cast<double>(slideSamples);
        // The slide ends at slideSamples and starts one glide time earlier, but not before zero.
        // With 48000 samples and 0.25 s at 48 kHz it starts at 36000, so at 42000 it is halfway.
        const double begin = std::max(s - static_cast<double>(glide) * sampleRate, 0.0);
        const double t = static_cast<double>(age - slideStart);
        // No time is left to slide in, so the pitch jumps once the target time is reached. This
        // branch also keeps the division below from dividing by zero.
        if (begin >= s) {
            if (t >= s) f = target;
        } else {
            const float u = static_cast<float>(std::clamp((t - begin) / (s - begin), 0.0, 1.0));
            if (u > 0.0f) {
                const float lf = std::log2(f);
                f = exp2Float((std::log2(target) - lf) * u + lf);
            }
        }
    }
    f = breathPitch.of(breathPitchCents() / 1200.0f) * f * masterPitch.of(w(values, ParamRow::master_tune) / 1200.0f) *
        tuningPitch.of(tuningCents / 1200.0f);
    computeDegreeOffset(values);
    return f;
}

// ---- render ----

void Voice::renderOscillatorGroup(std::int32_t n, const ParamSlot* values, float f, const Wavetable* table1,
                                  const Wavetable* table2) {
    const int routing = truncated(w(values, ParamRow::filt_routing), 0, 2);
    const int type2 = truncated(w(values, ParamRow::filt2_type), 0, 9);
    const int fm = truncated(w(values, ParamRow::fm_mode), 0, 1);
    // The split needs filter 2 switched on and no FM. Otherwise all sources share the main
    // buffers.
    if (routing == 2 && type2 != 0 && fm != 1) {
        // Split: osc 1, osc 3 and noise through filter 1; osc 2 and sub through filter 2.
        zeroBoth(splitLeft.data(), splitRight.data(), n);
        renderOscillator(0, table1, n, values, f);
        renderOscillator(2, table1, n, values, f);
        renderNoise(n, values);
        applyWarmth(n, values, 0);
        applyBloomSaturation(n, 0);
        renderTexture(n, values);
        // The stages write through these pointers, so redirecting them sends oscillator 2 and the
        // sub to the second pair. They must point to the main pair again before returning.
        outLeft = splitLeft.data();
        outRight = splitRight.data();
        renderOscillator(1, table2, n, values, f);
        renderSub(n, values, f);
        applyWarmth(n, values, 1);
        applyBloomSaturation(n, 1);
        // Warmth, bloom and texture are finished for both pairs here, so the later stages must not
        // apply them again.
        bloomPending = false;
        texturePending = false;
        noteStart = false;
        outLeft = mainLeft.data();
        outRight = mainRight.data();
        return;
    }
    if (fm == 1) {
        renderOscillatorSection(n, values, f, table1, table2, w(values, ParamRow::osc1_stereo_width),
                                w(values, ParamRow::osc2_stereo_width), w(values, ParamRow::osc3_stereo_width));
    } else {
        renderOscillator(0, table1, n, values, f);
        renderOscillator(1, table2, n, values, f);
        renderOscillator(2, table1, n, values, f);
    }
    noteStart = false;
    renderSub(n, values, f);
    renderNoise(n, values);
    applyWarmth(n, values, 0);
    // The bloom and the texture follow in continueRender.
    bloomPending = true;
    texturePending = true;
}

void Voice::writeTrace(const ParamSlot* values, float f) {
    const float amp = ampEnv.level;
    for (int o = 0; o < 3; ++o) {
        const OscRows& r = kOscRows[o];
        const int mode = truncated(w(values, r.mode), 0, 4);
        const bool unison = mode <= 1;
        // Four values for each oscillator, so the three fill 0 to 11. The envelope level used is
        // the one before finishRender advances it.
        trace[4 * o + 0] = oscillatorFrequency(o, f, values);
        trace[4 * o + 1] = unison ? osc[o].unisonSpreadCents() : 0.0f;
        trace[4 * o + 2] = (w(values, r.enabled) > 0.5f ? 1.0f : 0.0f) * w(values, r.level) * amp;
        trace[4 * o + 3] = unison ? osc[o].largestDriftCents() : 0.0f;
    }
    trace[12] = trace[0] * 0.5f;
    trace[13] = 0.0f;
    trace[14] = amp * w(values, ParamRow::sub_level);
    trace[15] = 0.0f;
    trace[16] = w(values, ParamRow::noise_cutoff);
    trace[17] = rounded(w(values, ParamRow::noise_filter_mode)) == 2 ? 1200.0f : 2400.0f;
    trace[18] = (pick.pickLevel * w(values, ParamRow::pick_attack) + w(values, ParamRow::noise_level)) * amp;
    trace[19] = 0.0f;
    trace[20] = amp;
    trace[21] = static_cast<float>(ampEnv.stage);
    // 22 and 23: the two filters' cutoffs, written by setupFilterPair.
}

void Voice::render(float* outL, float* outR, std::int32_t n, const ParamSlot* values, const Wavetable* table1,
                   const Wavetable* table2) {
    // Runs all stages for one voice. They work in place on the main buffers, so each must finish
    // before the next begins, and the second filter's job is asked for only after the first has
    // run.
    if (!beginRender(n, values, table1, table2)) return;
    if (bloomPending) {
        const BloomSaturator::Job bloomJob = bloomOneJob();
        BloomSaturator::processSideBySide(&bloomJob, 1, pendingFrames);
    }
    continueRender();
    const MultimodeFilter::PairJob one = filterOneJob();
    MultimodeFilter::processPair(*one.a, one.bufferA, *one.b, one.bufferB, pendingFrames);
    const MultimodeFilter::PairJob two = filterTwoJob();
    // A null first filter means that there is no second filter pass for this block.
    if (two.a != nullptr) MultimodeFilter::processPair(*two.a, two.bufferA, *two.b, two.bufferB, pendingFrames);
    finishRender(outL, outR);
}

bool Voice::beginRender(std::int32_t n, const ParamSlot* values, const Wavetable* table1, const Wavetable* table2) {
    // A request longer than maxBlock is cut, and the later stages use the cut length through
    // pendingFrames.
    n = std::min(n, maxBlock);
    if (state == VoiceState::Free || n <= 0) return false;
    pendingFrames = n;
    ampEnv.setTimes(w(values, ParamRow::amp_attack), w(values, ParamRow::amp_decay), w(values, ParamRow::amp_sustain),
                    w(values, ParamRow::amp_release));
    ampEnv.setDelayHold(w(values, ParamRow::amp_delay), w(values, ParamRow::amp_hold));
    ampEnv.setCurves(w(values, ParamRow::amp_attack_curve), w(values, ParamRow::amp_decay_curve),
                     w(values, ParamRow::amp_release_curve));
    if (ampStartPending) {
        ampEnv.gateOn();
        ampStartPending = false;
    }
    age += n;
    const double bloomSamples = sampleRate * static_cast<double>(w(values, ParamRow::note_bloom_rate));
    // Rises linearly with age to 1. At 48 kHz and a setting of 2 s, an age of 24000 samples gives
    // 0.25. A setting of zero gives 1 at once.
    bloom = bloomSamples > 0.0 ? static_cast<float>(std::min(static_cast<double>(age) / bloomSamples, 1.0)) : 1.0f;
    renderBreath(n, values);
    zeroBoth(mainLeft.data(), mainRight.data(), n);
    const float f = advancePitch(n, values);
    renderOscillatorGroup(n, values, f, table1, table2);
    // Settings of the later stages; none of them depends on the signal.
    if (texturePending) textureSettings = readTextureSettings([values](int row) { return values[row].working; });
    distortionFirst = rounded(w(values, ParamRow::filt_dist_order)) == 1;
    setDistortion(values);
    setupFilterSection(values);
    if (trace != nullptr) writeTrace(values, f);
    // These cases are saturated here instead of through bloomOneJob: exact mode, and a bloom below
    // 0.0001 or NaN. Clearing the flag tells the caller to skip the job.
    if (bloomPending && (exactSaturation || !(bloom >= 0.0001f))) {
        applyBloomSaturation(n, 0);
        bloomPending = false;
    }
    return true;
}

// The job points into this voice's own buffers, so it must run between beginRender and
// continueRender, and only while bloomPending is set.
BloomSaturator::Job Voice::bloomOneJob() {
    return {&bloomDc[0], mainLeft.data(), mainRight.data(), bloom, dcCoeff};
}

void Voice::continueRender() {
    const std::int32_t n = pendingFrames;
    // Takes the bloom as done; a caller that left its job out would lose it for this block.
    bloomPending = false;
    if (texturePending) {
        processTexture(n, textureSettings);
        texturePending = false;
    }
    // Distortion runs once per block, either here before the filters or in finishRender after
    // them.
    if (distortionFirst) runDistortion(n);
    lumo::dsp::beginFilterSection(filterPlan, mainLeft.data(), mainRight.data(), splitLeft.data(), splitRight.data(),
                                  n);
}

MultimodeFilter::PairJob Voice::filterOneJob() {
    return {&filters[0], mainLeft.data(), &filters[1], mainRight.data()};
}

MultimodeFilter::PairJob Voice::filterTwoJob() {
    // The qualified name reaches the free function, which this member of the same name would
    // otherwise hide.
    return lumo::dsp::filterTwoJob(filters, filterPlan, mainLeft.data(), mainRight.data(), splitLeft.data(),
                                   splitRight.data());
}

void Voice::finishRender(float* outL, float* outR) {
    const std::int32_t n = pendingFrames;
    finishFilterSection(n);
    if (!distortionFirst) runDistortion(n);

    // A block that is not finite (a filter or generator blew up) would poison
    // the effect chain for good: the voice is reset instead and adds nothing.
    if (!kernels_->allFinite(mainLeft.data(), mainRight.data(), n)) {
        // Runs before anything is added to the outputs, so the other voices in the mix are
        // untouched. It also frees the voice, which ends the note.
        resetAll(index);
        return;
    }

    const float breathAmp = breathAmpFactor();
    if (ampEnv.stage == Envelope::Sustain) {
        // A held sustain gives the same level every sample: one gain per side.
        const float g = ampEnv.process() * velocity * breathAmp;
        const float gainL = g * panGainLeft;
        const float gainR = g * panGainRight;
        kernels_->addHeld(mainLeft.data(), mainRight.data(), gainL, gainR, outL, outR, n);
    } else {
        // The envelope's levels first (a chain from sample to sample), then
        // the gains into both sides in loops without one.
        constexpr std::int32_t kChunk = 64;
        // Gains are worked out in pieces of at most 64 on the stack, so 150 samples take 64, 64
        // and 22.
        float gains[kChunk];
        for (std::int32_t start = 0; start < n; start += kChunk) {
            const std::int32_t m = std::min(kChunk, n - start);
            ampEnv.levels(gains, m);
            for (std::int32_t i = 0; i < m; ++i) gains[i] = gains[i] * velocity * breathAmp;
            for (std::int32_t i = 0; i < m; ++i) outL[start + i] += gains[i] * panGainLeft * mainLeft[start + i];
            for (std::int32_t i = 0; i < m; ++i) outR[start + i] += gains[i] * panGainRight * mainRight[start + i];
        }
    }
    // Checked after the samples are added, so the block in which the envelope runs out is still
    // heard before the voice becomes free.
    if (ampEnv.stage == Envelope::Idle)
        state = VoiceState::Free;
    else if (ampEnv.stage == Envelope::Sustain)
        state = VoiceState::Sustaining;
}

} // namespace lumo::dsp
