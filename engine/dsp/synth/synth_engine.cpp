// SynthEngine: construction, preparation, reset, the setters through which
// patches and edits reach the engine, the random streams, the tail estimate and
// the calls through which the patch script plays notes.
#include "engine/dsp/synth/synth_engine_parts.h"

#include "engine/dsp/voice/factory_wavetables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <utility>

namespace lumo::dsp {

namespace {

using lumo::instrument::kParamCount;
using lumo::instrument::ParamRow;

// Per-block buffers (voices, matrix, note trace) cover the largest span the
// engine renders in one piece: 64 frames for the pool's voices (render
// splits every call into spans of 64), 128 for the editor's note trace with
// its voice and the matrix it shares. A host block never reaches them whole,
// so whatever the largest block, they hold that many frames.
constexpr std::int32_t kBufferBlock = 128;

// Resamples a list of points into a 256-entry drawn shape: entry i takes point
// trunc(i / 256 x count) (single precision), so 256 points copy one to one and
// fewer are stretched. Values are clamped to -1..1; NaN reads as 0.
void resampleShape(const float* points, std::uint32_t count, float* out) {
    const float n = static_cast<float>(count);
    for (int i = 0; i < kDrawnShapeSize; ++i) {
        const float x = static_cast<float>(i) * (1.0f / 256.0f) * n;
        const auto j = std::min(static_cast<std::uint32_t>(x), count - 1);
        const float v = points[j];
        out[i] = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
    }
}

} // namespace

SynthEngine::SynthEngine() : SynthEngine(nullptr) {}

SynthEngine::SynthEngine(ScriptRuntimeFactory scriptRuntimeFactory)
    : SynthEngine(std::move(scriptRuntimeFactory), EngineRole::Renders) {}

SynthEngine::SynthEngine(ScriptRuntimeFactory scriptRuntimeFactory, EngineRole role)
    : parts_(std::make_unique<OwnedParts>()),
      pool_(role == EngineRole::Renders ? std::make_unique<VoicePool>() : nullptr),
      voices(pool_ != nullptr ? std::span<Voice>(pool_->voices) : std::span<Voice>()),
      traceVoice(parts_->traceVoice),
      grainSources(parts_->grainSources),
      effects(parts_->effects),
      effectIdle(parts_->effectIdle) {
    fillDefaultSlots(params.data());
    for (int r = 0; r < kParamCount; ++r) {
        const float d = lumo::instrument::paramDefs[static_cast<std::size_t>(r)].defaultValue;
        live.modulated[static_cast<std::size_t>(r)] = d;
        live.low[static_cast<std::size_t>(r)] = d;
        live.high[static_cast<std::size_t>(r)] = d;
    }
    for (Voice& v : voices) modMatrix_.registerVoiceSlews(&v.routingSlew);
    modMatrix_.registerVoiceSlews(&traceVoice.routingSlew);
    scale.rebuild();
    resetVolumeShape();
    const auto tables = makeDefaultWavetables();
    wavetables[0] = tables[0];
    wavetables[1] = tables[1];
    if (scriptRuntimeFactory != nullptr) scriptRuntime = scriptRuntimeFactory();
    if (scriptRuntime == nullptr) scriptRuntime = makeNullScriptRuntime();
    std::fill(std::begin(keyMap), std::end(keyMap), std::uint8_t{255});
}

SynthEngine::~SynthEngine() = default;

void SynthEngine::prepareVoice(Voice& v, std::uint32_t index) {
    // The pool's strings share the engine's burst scratch; the trace voice,
    // which renders on the editor's thread, keeps its own.
    v.stringBurst = &v == &traceVoice ? nullptr : parts_->stringBurst.data();
    // Pool voices begin rendering one after the other on the audio thread, so
    // they share one scratch; the trace voice keeps its own.
    v.scratch = &v == &traceVoice ? nullptr : voiceScratch_.data();
    // Pool voices keep their signal buffers in the pool; the trace voice,
    // prepared for longer blocks, its own.
    v.signals = &v == &traceVoice ? nullptr : pool_->signals.data() + index * VoicePool::kSignalFloats;
    // Pool voices play the engine's modal banks and grain engines, which it
    // holds only while its patch may play them; the trace voice has its own.
    v.generatorsFromEngine = &v != &traceVoice;
    v.generators = &v == &traceVoice ? v.generators : voiceGenerators(index);
    v.missedBuffers = &v == &traceVoice ? nullptr : &missedModuleBuffers_;
    v.setSimdLevel(simd_);
    v.prepare(sampleRate_, &v == &traceVoice ? kBufferBlock : kRenderSpan, index);
    v.pitchClassCounts = pitchClassCounts;
    v.scale = &scale;
    v.grainSources = grainSources.data();
}

void SynthEngine::prepareTraceVoice() {
    if (parts_->tracePrepared) return;
    prepareVoice(traceVoice, 0);
    traceLeft.assign(static_cast<std::size_t>(kBufferBlock), 0.0f);
    traceRight.assign(static_cast<std::size_t>(kBufferBlock), 0.0f);
    parts_->tracePrepared = true;
}

void SynthEngine::prepare(double rate, std::uint32_t maxBlockSize) {
    sampleRate_ = std::isfinite(rate) && rate > 0.0 ? rate : 44100.0;
    maxBlock = maxBlockSize;
    modMatrix_.prepare(sampleRate_, kBufferBlock);
    arpeggiator.prepare(sampleRate_);
    clipPlayer_.prepare(sampleRate_);
    // Renderings made for another rate are built again (under the grain
    // renderer's lock): this is why only prepare, never reset, may do it.
    for (int i = 0; i < 2; ++i)
        if (wavetables[i] && (grainSources[i].samples.empty() || grainSources[i].rate != sampleRate_))
            grainSources[i].build(wavetables[i], sampleRate_);
    parts_->stringBurst.assign(KarplusStrong::lineLengthFor(sampleRate_), 0.0f);
    voiceScratch_.assign(static_cast<std::size_t>(Voice::kScratchBuffers * kRenderSpan), 0.0f);
    holdModuleBuffers();
    holdGenerators();
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(voices.size()); ++i) prepareVoice(voices[i], i);
    masterGainCoeff = static_cast<float>(1.0 - std::exp(-1.0 / (sampleRate_ * 0.005)));
    prepareEffects();
    scriptRuntime->prepare(sampleRate_, maxBlock);
    scriptRuntime->bindEngine(this, this, params.data());
    clearRunningState();
}

void SynthEngine::reset() { clearRunningState(); }

void SynthEngine::clearRunningState() {
    // Only state is cleared here, within the sizes the last prepare gave:
    // nothing is built, allocated or locked, so the audio thread's reset
    // runs this alone.
    std::fill(parts_->stringBurst.begin(), parts_->stringBurst.end(), 0.0f);
    std::fill(voiceScratch_.begin(), voiceScratch_.end(), 0.0f);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(voices.size()); ++i) voices[i].resetAll(i);
    // The trace voice and its buffers: prepared by the next note trace.
    parts_->tracePrepared = false;
    arpGlideHz = 0.0f;
    resetEffects();
    arpeggiator.prepare(sampleRate_);
    chords.reset();
    std::fill(std::begin(heldKeys), std::end(heldKeys), std::uint8_t{0});
    heldKeyCount_ = 0;
    std::fill(std::begin(keyMap), std::end(keyMap), std::uint8_t{255});
    clipPlayer_.reset();
    std::fill(std::begin(pitchClassCounts), std::end(pitchClassCounts), std::uint8_t{0});
    masterGain = 1.0f;
    arpNotes.clear();
    clipNotes.clear();
    midiOut.clear();
    sustainDown = false;
    std::fill(std::begin(sustainedKeys), std::end(sustainedKeys), false);
    scriptRuntime->reset();
    voicesActiveAfter_ = 0;
    modMatrix_.reset();
    sampleClock_ = 0;
    reseedRandomStreams();
    restoreEveryRow_ = true;
    closeRanges_ = true;
    rowsSettled_ = false;
}

// ---- setters ----

void SynthEngine::setParameter(std::uint32_t row, float value) {
    if (row >= static_cast<std::uint32_t>(kParamCount) || !std::isfinite(value)) return;
    params[row].value = clampToRow(static_cast<int>(row), value);
    valuesSet_.set(row);
}

void SynthEngine::setMseg(std::uint32_t index, const Mseg& shape) {
    if (index > 1) return;
    Mseg& m = modMatrix_.msegs[index];
    m.points = shape.points;  // reuses the installed shape's storage where it can
    m.sustain = shape.sustain;
    m.loopStart = shape.loopStart;
    m.loopEnd = shape.loopEnd;
    m.normalize();
}

void SynthEngine::setStepSequence(std::uint32_t index, const StepSequenceRecord& sequence) {
    if (index > 1) return;
    // The length is clamped as a signed number: a stored -1 becomes 1.
    modMatrix_.steps[index].set(sequence.values, 16, std::clamp(sequence.length, 1, 16));
}

void SynthEngine::setLfoShape(std::uint32_t index, const float* points, std::uint32_t count) {
    if (index > 3) return;
    if (points == nullptr || count < 1) {
        fillRisingRamp(modMatrix_.lfoShapes[index]);
        return;
    }
    resampleShape(points, count, modMatrix_.lfoShapes[index]);
}

void SynthEngine::resetLfoShape(std::uint32_t index) {
    if (index <= 3) fillRisingRamp(modMatrix_.lfoShapes[index]);
}

void SynthEngine::setVolumeShape(const float* points, std::uint32_t count) {
    if (points == nullptr || count < 1) {
        resetVolumeShape();
        return;
    }
    resampleShape(points, count, volumeShapeTable());
}

void SynthEngine::resetVolumeShape() { fillFallingRamp(volumeShapeTable()); }

void SynthEngine::setMacroName(std::uint32_t index, std::string name) {
    if (index < 4) macroNames[index] = std::move(name);
}

void SynthEngine::setSample(std::uint32_t index, std::shared_ptr<SampleBuffer> sample) {
    if (index > 2) return;  // the argument's reference is released on return
    samples[index] = std::move(sample);
    for (Voice& v : voices) v.samples[index] = samples[index].get();
    traceVoice.samples[index] = samples[index].get();
}

void SynthEngine::setWavetable(std::uint32_t index, std::shared_ptr<Wavetable> table) {
    if (index > 1 || !table) return;
    wavetables[index] = std::move(table);
    grainSources[index].build(wavetables[index], sampleRate_);
}

void SynthEngine::swapWavetable(std::uint32_t index, std::shared_ptr<Wavetable>& table,
                                WavetableGrainSource& rendering) {
    if (index > 1 || !table) return;
    std::swap(wavetables[index], table);
    std::swap(grainSources[index], rendering);
    if (grainSources[index].samples.size() != static_cast<std::size_t>(kGrainSourceLength) ||
        grainSources[index].rate != sampleRate_)
        grainSources[index].build(wavetables[index], sampleRate_);
}

void SynthEngine::setScript(std::string_view source) { scriptRuntime->load(source); }

void SynthEngine::setPatchScript(std::string_view source) { scriptRuntime->loadPatch(source); }

std::unique_ptr<ScriptRuntimeInterface::PreparedScript> SynthEngine::prepareScript(std::string_view source,
                                                                                  bool wholePatch) {
    return scriptRuntime->prepareScript(source, wholePatch);
}

void SynthEngine::installScript(ScriptRuntimeInterface::PreparedScript& prepared) {
    scriptRuntime->installScript(prepared);
}

std::uint64_t SynthEngine::addRouting(std::uint32_t source, std::uint32_t target, float depth, std::uint32_t scope,
                                      bool audioRate, float slewMs) {
    if (source >= ModMatrix::kSources || target >= static_cast<std::uint32_t>(kParamCount)) return kNoRouting;
    return modMatrix_.addRouting(source, target, depth, scope, audioRate, slewMs);
}

void SynthEngine::removeRouting(std::uint64_t index) { modMatrix_.removeRouting(index); }
void SynthEngine::setRoutingDepth(std::uint64_t index, float depth) { modMatrix_.setDepth(index, depth); }
void SynthEngine::setRoutingSlew(std::uint64_t index, float ms) { modMatrix_.setSlew(index, ms); }
void SynthEngine::setRoutingAudioRate(std::uint64_t index, bool on) { modMatrix_.setAudioRate(index, on); }

void SynthEngine::swapRoutings(ModMatrix::RoutingTable& table, std::span<const std::int32_t> keepSlewsFrom) {
    modMatrix_.installRoutingTable(table, keepSlewsFrom);
}

void SynthEngine::swapMseg(std::uint32_t index, Mseg& shape) {
    if (index <= 1) std::swap(modMatrix_.msegs[index], shape);
}

void SynthEngine::swapMacroName(std::uint32_t index, std::string& name) {
    if (index < 4) macroNames[index].swap(name);
}

void SynthEngine::swapKnobMotions(std::vector<KnobMotionTrack>& tracks) {
    for (KnobMotionTrack& track : tracks) limitKnobMotionPoints(track.points);
    knobMotions_.swap(tracks);
}

void SynthEngine::setKnobMotion(KnobMotionTrack track) {
    limitKnobMotionPoints(track.points);
    auto it = std::find_if(knobMotions_.begin(), knobMotions_.end(),
                           [&](const KnobMotionTrack& m) { return m.param == track.param; });
    if (it == knobMotions_.end())
        knobMotions_.push_back(std::move(track));
    else
        *it = std::move(track);
}

void SynthEngine::removeKnobMotion(std::uint32_t row) {
    knobMotions_.erase(std::remove_if(knobMotions_.begin(), knobMotions_.end(),
                                      [row](const KnobMotionTrack& m) { return m.param == row; }),
                       knobMotions_.end());
}

const std::shared_ptr<Wavetable>& SynthEngine::wavetable(std::uint32_t index) const {
    return wavetables[std::min(index, 1u)];
}

const std::shared_ptr<SampleBuffer>& SynthEngine::sample(std::uint32_t index) const {
    return samples[std::min(index, 2u)];
}

const WavetableGrainSource& SynthEngine::grainSource(std::uint32_t index) const {
    return grainSources[std::min(index, 1u)];
}

void SynthEngine::setRandomSeed(std::uint64_t seed) {
    randomSeed_ = seed;
    reseedRandomStreams();
}

// ---- random streams ----

void SynthEngine::reseedRandomStreams() {
    const DerivedStreams d = deriveStreams(randomSeed_);
    liveNotesState = d.liveNotes;
    modMatrix_.shState = d.sampleHold;
    for (int i = 0; i < 4; ++i) modMatrix_.lfos[i].rng = d.lfo[i];
    reseedEffects();
    scriptRuntime->reseed(randomSeed_);
}

std::uint32_t SynthEngine::noteRandomState(std::int32_t key) const {
    return noteRandomStateAt(sampleClock_, randomSeed_, key);
}

// ---- host and script facing ----

float SynthEngine::tailSeconds() const {
    auto value = [this](int row) { return params[static_cast<std::size_t>(row)].value; };
    // The rows read below. Asked after every block, the answer mostly stands.
    static constexpr int kInputs[] = {ParamRow::amp_release,     ParamRow::delay_bypass,  ParamRow::delay_mix,
                                      ParamRow::delay_feedback,  ParamRow::delay_time_l,  ParamRow::delay_time_r,
                                      ParamRow::reverb_bypass,   ParamRow::reverb_mix,    ParamRow::reverb_size,
                                      ParamRow::reverb_long_mode, ParamRow::reverb_pre_delay};
    static_assert(std::size(kInputs) == std::tuple_size_v<decltype(tailInputs_)>);
    std::array<std::uint32_t, std::size(kInputs)> inputs;
    for (std::size_t i = 0; i < inputs.size(); ++i) inputs[i] = std::bit_cast<std::uint32_t>(value(kInputs[i]));
    if (tailKnown_ && inputs == tailInputs_) return tail_;
    tailInputs_ = inputs;
    tailKnown_ = true;
    tail_ = tailFromRows();
    return tail_;
}

float SynthEngine::tailFromRows() const {
    auto value = [this](int row) { return params[static_cast<std::size_t>(row)].value; };
    const float a = 2.0f * value(ParamRow::amp_release);
    float b = 0.0f;
    if (value(ParamRow::delay_bypass) < 0.5f && value(ParamRow::delay_mix) > 0.0f &&
        value(ParamRow::delay_feedback) > 0.0f) {
        // Echoes fall by 20 log10(fb) dB each; -60 dB after -3 / log10(fb) repeats.
        const float fb = std::min(0.95f, value(ParamRow::delay_feedback));
        b = -3.0f / std::log10(fb) * std::max(value(ParamRow::delay_time_l), value(ParamRow::delay_time_r));
    }
    float c = 0.0f;
    if (value(ParamRow::reverb_bypass) < 0.5f && value(ParamRow::reverb_mix) > 0.0f) {
        // The room-size rule, but never shorter than the reverb's own decay at
        // its feedback and longest comb, so a host does not cut a long tail.
        c = std::max(value(ParamRow::reverb_size) * 5.5f + 0.5f,
                     reverbDecaySeconds(value(ParamRow::reverb_size), value(ParamRow::reverb_long_mode) > 0.5f,
                                        value(ParamRow::reverb_pre_delay)));
    }
    return std::min(std::max({a, b, c}), 15.0f);
}

void SynthEngine::scriptPlay(std::uint32_t key, float velocity) {
    if (key > 127) return;
    const float vel = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    if (Voice* v = findFreeVoice()) {
        std::uint32_t state = noteRandomState(static_cast<std::int32_t>(key));
        v->noteOn(key, vel, 1, &state, 0.0f, scale.centsFor(static_cast<int>(key)));
        notesStarted_.fetch_add(1, std::memory_order_relaxed);
    }
    queueMidiOut(key, vel, true, 0);
}

void SynthEngine::scriptStop(std::uint32_t key) {
    if (key > 127) return;
    for (Voice& v : voices) {
        if (!v.isFree() && !v.isReleased() && v.key == key) {
            v.release();
            break;
        }
    }
    queueMidiOut(key, 0.0f, false, 0);
}

void SynthEngine::scriptHold(std::uint32_t key, float velocity) {
    if (key > 127) return;
    const NoteOnContext* saved = noteContext;
    noteContext = nullptr;
    std::uint32_t state = noteRandomState(static_cast<std::int32_t>(key));
    noteOn(1, static_cast<std::int32_t>(key), velocity, false, &state);
    noteContext = saved;
}

void SynthEngine::scriptRelease(std::uint32_t key) {
    if (key > 127) return;
    noteOff(1, key, false);
}

void SynthEngine::setTransport(double tempo, bool playing, double beat) {
    if (tempo > 0.0) {
        arpeggiator.hostTempo = tempo;
        arpeggiator.useHostTempo = true;
        hostTempo = tempo;
    }
    displayTempoKnown = arpeggiator.useHostTempo;
    displayTempo = arpeggiator.hostTempo;
    hostBeat = beat;
    hostPlaying = playing;
}

void SynthEngine::setTimeSignature(std::uint32_t numerator, std::uint32_t denominator) {
    if (numerator > 0) timeSigNumerator = numerator;
    if (denominator > 0) timeSigDenominator = denominator;
}

void SynthEngine::setSwing(double grid, double amount) {
    arpeggiator.swingGrid = grid;
    arpeggiator.swingAmount = amount;
}

bool SynthEngine::isChordTone(std::int32_t note) const {
    return note >= 0 && note < 128 && chords.refCount[note] > 0;
}

bool SynthEngine::scriptUsesLiveSeed() const { return scriptRuntime->usesLiveSeed(); }

std::int32_t SynthEngine::activeVoiceCount() const {
    std::int32_t n = 0;
    for (const Voice& v : voices) n += v.isFree() ? 0 : 1;
    return n;
}

} // namespace lumo::dsp
