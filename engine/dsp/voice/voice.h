#pragma once
// One sounding note of the synthesizer. The engine owns 32 in its pool and a
// 33rd for the editor's note trace. A voice holds everything per note: key,
// velocity and channel, the amp, two modulation and four FM operator envelopes,
// two MSEG players, four per-voice LFOs, per-note random values, three
// oscillators, sub and noise, two stereo filters, distortion, texture, breath,
// and the scratch buffers of one block.
//
// Life cycle: free -> noteOn -> playing -> (amp envelope in sustain) sustaining
// -> release -> released -> (amp envelope idle at the end of a render) free.
// noteOn may restart a voice in any state (stealing); reset returns it to free.
//
// Per render call the engine gives the voice its own copy of the parameter
// slots (working = the value modulated for this voice), runs updateLfos,
// updateMsegs, updateModEnvelopes, modSources, the matrix's per-voice routings,
// applyContextOffsets and updateAudioRate, then render, which adds the voice's
// stereo output into the engine's mix. Pitch: f = 440 x 2^((key - 69) / 12),
// then glide (log-linear from glideFromHz over glide_time), slide (towards the
// note context's pitch, arriving after slideSamples), breath cents, master_tune
// and the scale's tuning offset; osc 2 adds its osc2_degree transposition.
//
// Every call except prepare and resetAll runs on the audio thread (or on the
// main thread while nothing processes); render allocates nothing: prepare
// sizes every buffer for the largest block.
#include "engine/dsp/common/simd_level.h"
#include "engine/dsp/voice/breath.h"
#include "engine/dsp/voice/distortion.h"
#include "engine/dsp/voice/filter_section.h"
#include "engine/dsp/modulation/envelope.h"
#include "engine/dsp/voice/grain_engine.h"
#include "engine/dsp/voice/grain_source.h"
#include "engine/dsp/voice/karplus_strong.h"
#include "engine/dsp/modulation/lfo.h"
#include "engine/dsp/voice/modal_bank.h"
#include "engine/dsp/modulation/mseg.h"
#include "engine/dsp/voice/multimode_filter.h"
#include "engine/dsp/voice/noise.h"
#include "engine/dsp/sequencing/note_context.h"
#include "engine/dsp/common/module_buffers.h"
#include "engine/dsp/common/param_slot.h"
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/sequencing/scale.h"
#include "engine/dsp/voice/sub_oscillator.h"
#include "engine/dsp/voice/texture.h"
#include "engine/dsp/voice/unison_oscillator.h"
#include "engine/dsp/voice/voice_saturation.h"
#include "engine/dsp/voice/voice_sources.h"
#include "engine/dsp/voice/wavetable.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lumo::dsp {

// The voice's own loops at each SIMD level (voice.cpp): its output's
// finiteness test, the held sustain's mix and the sub oscillator's sines.
struct VoiceKernels {
    bool (*allFinite)(const float* left, const float* right, std::int32_t n);
    void (*addHeld)(const float* left, const float* right, float gainL, float gainR, float* outL, float* outR,
                    std::int32_t n);
    SubSinesRun addSubSines;
};
const VoiceKernels& voiceKernels(SimdLevel level);

class ModMatrix;

// The modal bank and the granular engine of each of a voice's three
// oscillators (modes 3 and 4): more than half of a voice's state, held apart
// so that an engine whose patch plays neither mode holds none of it.
struct VoiceGenerators {
    ModalBank modal[3];
    GrainEngine grains[3];
};

enum class VoiceState : std::uint32_t { Free = 0, Playing = 1, Sustaining = 2, Released = 3 };

// note_length source of a note context's length in samples: 0 at 50 ms, 1 at
// 6.4 s, log2-scaled; 1 when the length or the rate is unknown.
float noteLengthValue(std::int64_t samples, double sampleRate);

class Voice {
public:
    // FM state words: osc 2 self-feedback, osc 1 and osc 3 as carriers, the
    // fourth operator's output histories (newest first), then its phase.
    enum FmWord : int { Fm2H1 = 0, Fm2H2, Fm1H1, Fm1H2, Fm3H1, Fm3H2, Op4H1, Op4H2, Op4Phase, FmWordCount };

    Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // The engine's owner (prepare, reset): rate, block size and the voice's
    // pool index (which fixes its own random seeds). Sizes every buffer.
    void prepare(double rate, std::int32_t maxBlock, std::uint32_t index);
    // The SIMD level (simd_level.h) of the voice's loops, handed to its
    // oscillators, filters, saturations, grains and texture: from AVX2 on,
    // its output's finiteness test and held-sustain mix run compiled for
    // AVX2. The same samples at every level. Capped at what the processor
    // runs. [main-thread, locked]
    void setSimdLevel(SimdLevel level);
    SimdLevel simdLevel() const { return simd_; }
    // Hands the voice the engine's generators (or none) and prepares them
    // at the voice's rate and SIMD level; allocates nothing. [main-thread, locked]
    void attachGenerators(VoiceGenerators* engineGenerators);
    // Silences the voice at once (no release).
    void reset();
    // reset, prepare again, and every sub-state back to its construction value.
    void resetAll(std::uint32_t index);

    // Starts a note. The voice draws its random states from the caller's
    // xorshift32 state, so equal caller states give equal notes. glideFromHz > 0
    // glides from that frequency (legato: LFOs and breath run on). The velocity
    // is clamped to 0..1.
    void noteOn(std::uint32_t key, float velocity, std::uint32_t channel, std::uint32_t* randomState,
                float glideFromHz, float tuningCents);
    void release();
    // The note's context: parameter offsets, pan, slide and length. A pan that is
    // not finite is centred and a slide pitch that is not finite is ignored.
    void applyNoteOnContext(const NoteOnContext& ctx);
    void retargetKey(std::uint32_t newKey);
    bool playsSlideKey(std::int32_t k) const;

    // Once per render call, before render, with the voice's working copy.
    // updateLfos: the four per-voice LFOs (those in per-voice mode), with their
    // drawn shapes (null entries allowed); LFOs in audioRateMask render per sample
    // into lfoAudio.
    void updateLfos(std::int32_t frames, const ParamSlot* values, const float* const shapes[4], double tempo,
                    std::uint32_t audioRateMask);
    // shapes points at the matrix's two MSEG shapes, or is null.
    void updateMsegs(std::int32_t n, const Mseg* shapes, const ParamSlot* values, double tempo);
    void updateModEnvelopes(std::int32_t n, const ParamSlot* values);
    void modSources(VoiceSources& out) const;
    // Adds the note context's parameter offsets into the working copy.
    void applyContextOffsets(ParamSlot* copy) const;
    // Clears last call's audio-rate offsets and lets the matrix add this call's.
    void updateAudioRate(const ModMatrix& matrix, const ParamSlot* copy, std::int32_t frames);
    float msegPosition(std::int32_t i) const { return msegPlayers[i == 0 ? 0 : 1].time; }

    // Renders n samples (at most the block size) and adds them into the two
    // buffers; osc 1 and osc 3 read table1, osc 2 table2. A block that comes out
    // not finite resets the voice and adds nothing.
    void render(float* outL, float* outR, std::int32_t n, const ParamSlot* values, const Wavetable* table1,
                const Wavetable* table2);
    // render in steps, so that the engine can run the bloom and filter 1 of
    // several voices side by side: beginRender (false when there is nothing
    // to render; then nothing else is called), the bloom on bloomOneJob() when
    // bloomPending (BloomSaturator::processSideBySide), continueRender, filter
    // 1 on filterOneJob() (MultimodeFilter::processPair or processSideBySide),
    // filter 2 the same way on filterTwoJob() when its filters are not null,
    // then finishRender with the buffers render would add into. Only
    // beginRender reads the parameter values.
    bool beginRender(std::int32_t n, const ParamSlot* values, const Wavetable* table1, const Wavetable* table2);
    BloomSaturator::Job bloomOneJob();
    void continueRender();
    MultimodeFilter::PairJob filterOneJob();
    MultimodeFilter::PairJob filterTwoJob();
    void finishRender(float* outL, float* outR);

    bool isFree() const { return state == VoiceState::Free; }
    bool isReleased() const { return state == VoiceState::Released; }
    float ampLevel() const { return ampEnv.level; }
    std::uint32_t poolIndex() const { return index; }

    // Oscillator frequency of osc (0..2) for note frequency f: tune, octave and
    // semitones (plus the osc2_degree transposition for osc 2).
    float oscillatorFrequency(int osc, float f, const ParamSlot* values) const;

    // ---- state (the engine and the editor read these fields) ----
    double sampleRate = 44100.0;
    VoiceState state = VoiceState::Free;
    std::uint32_t key = 60;
    std::uint32_t channel = 1;
    float velocity = 0.0f;
    Envelope ampEnv;
    Envelope modEnv1;
    Envelope modEnv2;
    float modEnv1Value = 0.0f;
    float modEnv2Value = 0.0f;
    Envelope opEnv[4];
    MsegState msegPlayers[2];
    float msegValue[2] = {};
    Lfo lfos[4];
    float lfoValue[4] = {};
    bool lfoRestart = false;
    std::uint64_t lfoSeed = 0;
    bool ampStartPending = false;
    bool modStartPending = false;
    std::uint32_t noteParamCount = 0;
    NoteParamOffset noteParamOffsets[NoteOnContext::kMaxOffsets] = {};
    float panGainLeft = 1.0f;
    float panGainRight = 1.0f;
    bool slideActive = false;
    double slidePitch = 0.0;
    std::int64_t slideSamples = 0;
    std::int64_t slideStart = 0;
    float polyPressure = 0.0f;
    float mpePressure = 0.0f;
    float mpeSlide = 0.0f;
    float mpeGlide = 0.0f;
    std::uint32_t randomState = 0x5EED0A11u;
    float random1 = 0.0f;
    float random2 = 0.0f;
    float noteLength = 1.0f;
    std::vector<float> routingSlew;  // one slew state per matrix routing
    std::int64_t age = 0;            // samples rendered since noteOn
    std::uint32_t starts = 0;        // noteOn calls so far (wraps): tells a restarted voice apart
    float bloom = 0.0f;
    const std::uint8_t* pitchClassCounts = nullptr;  // the engine's notes per pitch class
    UnisonOscillator osc[3];
    KarplusStrong strings[3];        // string of each oscillator (mode 2)
    // The oscillators' modal banks and granular engines: with
    // generatorsFromEngine (set before prepare) the engine's, null while it
    // holds none (the oscillators in those modes then play as off and are
    // noted in missedBuffers), else the voice's own, made at prepare.
    VoiceGenerators* generators = nullptr;
    bool generatorsFromEngine = false;
    std::uint32_t grainRandom = 0x6817A2D5u;  // shared by the three granular engines
    const SampleBuffer* samples[3] = {nullptr, nullptr, nullptr};
    // The engine's wavetable renderings for granular oscillators, one per
    // wavetable slot (osc 1 and osc 3 read slot 0, osc 2 slot 1); null plays
    // no wavetable grains. Built off the audio thread, shared by every voice.
    const WavetableGrainSource* grainSources = nullptr;
    // The engine's excitation scratch for plucked strings, at least
    // KarplusStrong::lineLengthFor(rate) floats, set before prepare: strings
    // excite one at a time, so every voice's strings share it. Null: each
    // string keeps a scratch of its own.
    float* stringBurst = nullptr;
    // Where the voice notes the modules it was asked to play without their
    // buffers (ModuleBuffer bits, see module_buffers.h): the engine's word,
    // or null.
    std::uint32_t* missedBuffers = nullptr;
    float subPhase = 0.0f;
    SubPitch subPitch;               // the sub's pitch factor of the last block
    NoiseState noise;                // colour filter states and the noise generator
    PickNoise pick;                  // pick-attack burst level
    // Filter 1 left, filter 1 right, filter 2 left, filter 2 right.
    MultimodeFilter filters[4];
    KeyTrackFactor keyTracks[2];     // each pair's key tracking factor
    FilterPairMemo filterMemos[2];   // each pair's settings and their inputs
    Distortion distortion;
    Texture texture;                 // grain cloud, its random state and ring of the voice's output
    BreathHumanizer breath;

    // Buffers of the block size that carry the voice's signal from
    // beginRender to finishRender, while the engine runs the other voices'
    // steps in between, with the audio-rate offsets and per-voice LFOs
    // below: kSignalBuffers of them, this voice's own. `signals` set before
    // prepare points at kSignalBuffers x the block size floats for them
    // (the engine's pool holds its voices' side by side; prepare zeroes
    // them); null: the voice keeps them in storage of its own.
    static constexpr int kSignalBuffers = 11;
    float* signals = nullptr;
    std::span<float> mainLeft, mainRight;    // the voice's signal
    std::span<float> splitLeft, splitRight;  // the second group in split routing
    // Scratch of one beginRender, each of the block size: written before it
    // is read within the call, so voices that begin one after the other can
    // share it. `scratch` set before prepare points at kScratchBuffers x the
    // block size floats that the voice uses (and fills at prepare); null:
    // the voice keeps a scratch of its own.
    static constexpr int kScratchBuffers = 13;
    float* scratch = nullptr;
    std::span<float> oscLeft, oscRight;        // one oscillator before panning
    std::span<float> fmModulator;              // B
    std::span<float> fmOperator4;              // D
    std::span<float> opEnvBuffer[4];           // e1..e4
    std::span<float> fmDepth;                  // depth
    std::span<float> fmDepth2;                 // depth2
    std::span<float> fmSum;                    // M
    std::span<float> ratioScratch;             // per-sample pitch ratios
    std::span<float> unity;                    // 1 in every sample, never written after prepare
    // Audio-rate routings: per-sample offsets to fm_depth, osc1_tune, osc2_tune
    // (cents for the tunes) and how many samples each holds from the last call.
    std::span<float> audioRateOffsets[3];
    bool audioRateActive[3] = {};
    std::int32_t audioRateWritten[3] = {};
    std::span<float> lfoAudio[4];              // per-sample per-voice LFOs
    float* outLeft = nullptr;                  // where oscillators add: main or split
    float* outRight = nullptr;
    // Per oscillator group (0 main, 1 split): bloom saturation with its own DC
    // blocker, so the two groups of split routing never share a filter history,
    // and the warmth with its makeup gain.
    BloomSaturator bloomDc[2];
    float dcCoeff = 0.995f;
    OscWarmth warmth[2];
    // Warmth and bloom through std::tanh instead of its rational approximation:
    // the exact form reference renders compare against.
    bool exactSaturation = false;
    float glideFromHz = 0.0f;
    float glideProgress = 1.0f;
    float tuningCents = 0.0f;
    const ScaleState* scale = nullptr;
    float degreeOffset = 0.0f;   // osc 2's transposition in semitones
    // Each oscillator's transposition factor (tune, octave and semitones) and
    // the values it came from: taken again only when one of them changes.
    struct Transposition {
        std::uint32_t tuneBits = 0;
        std::int32_t octave = 0;
        std::uint32_t semitoneBits = 0;
        float factor = 0.0f;
        bool known = false;
    };
    mutable Transposition transpositions[3];
    // log2 of the repetition count the bloom source last read: the count
    // changes with notes, the source is read every span (modSources).
    struct RepetitionLog2 {
        int count = 0;
        float value = 0.0f;
    };
    mutable RepetitionLog2 repetitionLog2;
    // exp2Float of the last argument, returned again for the same argument
    // (bit for bit): the pitch's factors, which rarely move from span to span.
    struct Exp2Memo {
        std::uint32_t argumentBits = 0;
        float value = 0.0f;
        bool known = false;
        float of(float x);
    };
    Exp2Memo keyPitch, breathPitch, masterPitch, tuningPitch;
    float fmFeedback[FmWordCount] = {};
    bool noteStart = false;
    std::uint32_t exciteRandom = 0xC0DEC0DEu;
    float* trace = nullptr;      // the engine's trace record, on the trace voice only

    // Between beginRender and finishRender: the frames, the filter section's
    // plan and whether the distortion ran before the filters.
    std::int32_t pendingFrames = 0;
    FilterSectionPlan filterPlan;
    bool distortionFirst = false;
    bool bloomPending = false;    // the main group's bloom is still to run
    bool texturePending = false;  // the texture is still to run, with these settings
    TextureSettings textureSettings;

private:
    // The note frequency of a render of n frames; advances the glide.
    float advancePitch(std::int32_t n, const ParamSlot* values);
    void computeDegreeOffset(const ParamSlot* values);
    void renderOscillatorGroup(std::int32_t n, const ParamSlot* values, float f, const Wavetable* table1,
                               const Wavetable* table2);
    void writeTrace(const ParamSlot* values, float f);

    // Oscillator section (oscillator_section.cpp). osc is 0..2.
    void renderOscillator(int osc, const Wavetable* table, std::int32_t n, const ParamSlot* values, float f);
    void renderOscillatorSection(std::int32_t n, const ParamSlot* values, float f, const Wavetable* table1,
                                 const Wavetable* table2, float width1, float width2, float width3);
    void renderFmModulator(const Wavetable* table2, std::int32_t n, const ParamSlot* values, float f, float width,
                           float feedback, float ratio);
    // Phase FM's steps, in the order renderOscillatorSection runs them. The
    // modulator (osc 2) is fmModulator as a mono signal, and heard at its own
    // level and pan; the operator envelopes fill opEnvBuffer, operator 4
    // (a sine with two-sample self-feedback) fmOperator4, the depth fmDepth.
    struct FmTables {
        const Wavetable* table1;
        const Wavetable* table2;
        float width1;
        float width2;
        float width3;
    };
    void hearFmModulator(std::int32_t n, const ParamSlot* values);
    void monoFmModulator(float* out, std::int32_t n) const;
    // Algorithms 0 and 1: osc 2 -> osc 1, osc 3 plain.
    void renderTwoOperatorFm(std::int32_t n, const ParamSlot* values, float f, const FmTables& t,
                             const float* fmOffsets);
    void runOperatorEnvelopes(std::int32_t n, const ParamSlot* values);
    void renderOperator4(std::int32_t n, const ParamSlot* values, float f, float ratioOffset);
    // The carriers of algorithms 2 (2 -> 1, 4 -> 3), 3 (4 -> 2 -> 1) and 4
    // (2 and 4 -> 1).
    void renderFmDualPair(std::int32_t n, const ParamSlot* values, float f, const FmTables& t);
    void renderFmStack(std::int32_t n, const ParamSlot* values, float f, const FmTables& t, float ratioOffset);
    void renderFmDualToOne(std::int32_t n, const ParamSlot* values, float f, const FmTables& t);
    std::array<const float*, 4> opEnvelopes() const {
        return {opEnvBuffer[0].data(), opEnvBuffer[1].data(), opEnvBuffer[2].data(), opEnvBuffer[3].data()};
    }
    // A phase-modulated carrier: osc at its level, on and pan, played with a
    // constant depth (voice by voice), or with a per-sample depth, operator
    // feedback (history h1, h2) and an operator envelope (sample by sample).
    struct PmCarrier {
        float gainL = 0.0f;
        float gainR = 0.0f;
        UnisonSettings settings;
    };
    // False for a silent carrier.
    bool pmCarrierSetup(int osc, const Wavetable* table, std::int32_t n, const ParamSlot* values, float f,
                        float width, PmCarrier& out);
    void renderPmCarrier(int osc, const Wavetable* table, std::int32_t n, const ParamSlot* values, float f,
                         float width, const float* modulator, float depth);
    void renderPmCarrierEnveloped(int osc, const Wavetable* table, std::int32_t n, const ParamSlot* values, float f,
                                  float width, const float* modulator, const float* depth, float feedback, float* h1,
                                  float* h2, const float* env);
    UnisonSettings unisonSettings(int osc, const Wavetable* table, float frequency, float width,
                                  const ParamSlot* values) const;
    // Per-sample pitch ratios of osc 0 (osc1_tune) or 1 (osc2_tune), or null.
    const float* pitchRatioBuffer(int osc, std::int32_t n);
    void addPanned(float gainL, float gainR, std::int32_t n, const float* env);

    // Karplus-Strong, modal and granular modes, sub, noise and texture
    // (voice_generators.cpp).
    void prepareGenerators();
    void resetGenerators();
    void resetAllGenerators();
    void startGenerators();
    void renderGeneratorMode(int osc, int mode, std::int32_t n, const ParamSlot* values, float fOsc, float gainL,
                             float gainR);
    void renderNoise(std::int32_t n, const ParamSlot* values);
    void renderSub(std::int32_t n, const ParamSlot* values, float f);
    void renderTexture(std::int32_t n, const ParamSlot* values);
    // The texture on mainLeft/mainRight, noting a ring it lacks while heard.
    void processTexture(std::int32_t n, const TextureSettings& settings);

    // Filters, distortion, warmth, bloom and breath (voice_shaping.cpp).
    void prepareShaping();
    void resetShaping();
    void resetAllShaping();
    void startShaping(bool wasFree, bool legato, std::uint32_t seed);
    void renderBreath(std::int32_t n, const ParamSlot* values);
    float breathPitchCents() const;
    float breathAmpFactor() const;
    void setupFilterPair(int pair, const ParamSlot* values);
    // The filter section around filters 1 and 2: their settings, the plan and
    // the copy of parallel routing; then the sum.
    void setupFilterSection(const ParamSlot* values);
    void finishFilterSection(std::int32_t n);
    void setDistortion(const ParamSlot* values);
    void runDistortion(std::int32_t n);
    void applyWarmth(std::int32_t n, const ParamSlot* values, int group);
    void applyBloomSaturation(std::int32_t n, int group);

    std::uint32_t index = 0;
    std::int32_t maxBlock = 0;
    SimdLevel simd_ = engineSimdLevel();
    const VoiceKernels* kernels_ = &voiceKernels(simd_);  // of that level (voice.cpp)
    std::vector<float> ownScratch_;  // the scratch when no shared one is given
    std::vector<float> ownSignals_;  // the signal buffers when the engine gives none
    std::unique_ptr<VoiceGenerators> ownGenerators_;  // the generators when not the engine's
};

} // namespace lumo::dsp
