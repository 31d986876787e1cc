// SynthEngine's read-only views for the editor: meters of the first sounding
// voice, global LFO phases and values, shapes, macro names, live parameter
// values and ranges. The moving ones are read on the audio thread by the
// live snapshot after every block; the editor reads its model of the patch.
#include "engine/dsp/synth/synth_engine_parts.h"

#include "engine/dsp/voice/voice_sources.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

namespace {

const Voice* firstVoice(std::span<const Voice> voices) {
    for (const Voice& v : voices)
        if (!v.isFree()) return &v;
    return nullptr;
}

float firstVoiceSource(std::span<const Voice> voices, std::uint32_t index) {
    const Voice* v = firstVoice(voices);
    if (v == nullptr) return 0.0f;
    VoiceSources sources;
    v->modSources(sources);
    return sources.values[index];
}

const std::string kNoName;

} // namespace

float SynthEngine::liveAmpLevel() const {
    const Voice* v = firstVoice(voices);
    return v != nullptr ? v->ampLevel() : 0.0f;
}

float SynthEngine::liveModEnvValue(std::int32_t which) const {
    const Voice* v = firstVoice(voices);
    if (v == nullptr) return 0.0f;
    return which == 0 ? v->modEnv1Value : v->modEnv2Value;
}

float SynthEngine::liveMsegPosition(std::uint32_t which) const {
    const Voice* v = firstVoice(voices);
    return v != nullptr ? v->msegPosition(which == 0 ? 0 : 1) : 0.0f;
}

float SynthEngine::liveNoteBloom() const { return firstVoiceSource(voices, VoiceSources::NoteBloom); }

float SynthEngine::liveRepetitionBloom() const { return firstVoiceSource(voices, VoiceSources::RepetitionBloom); }

float SynthEngine::liveChordValue() const { return modMatrix_.chordValue; }

float SynthEngine::lfoPhase(std::int32_t i) const {
    if (i < 0 || i > 3) return 0.0f;
    const Lfo& lfo = modMatrix_.lfos[i];
    const double p = lfo.phase + static_cast<double>(lfo.phaseOffset);
    const double frac = p - std::floor(p);
    return std::isfinite(frac) ? static_cast<float>(frac) : 0.0f;
}

const float* SynthEngine::lfoShapeTable(std::int32_t i) const { return modMatrix_.lfoShapes[std::clamp(i, 0, 3)]; }

float SynthEngine::liveLfoValue(std::uint32_t i) const {
    return i < 4 ? modMatrix_.sourceValues[static_cast<std::uint32_t>(ModSource::Lfo1) + i] : 0.0f;
}

float SynthEngine::liveMsegValue(std::uint32_t i) const {
    return i < 2 ? modMatrix_.sourceValues[static_cast<std::uint32_t>(ModSource::Mseg1) + i] : 0.0f;
}

const std::string& SynthEngine::macroName(std::uint32_t i) const { return i < 4 ? macroNames[i] : kNoName; }

std::pair<float, float> SynthEngine::liveParamRange(int row) const {
    if (row < 0 || row >= lumo::instrument::kParamCount) return {0.0f, 0.0f};
    const auto r = static_cast<std::size_t>(row);
    return {live.low[r], live.high[r]};
}

const Mseg* SynthEngine::mseg(std::int32_t i) const { return &modMatrix_.msegs[std::clamp(i, 0, 1)]; }

const StepSequencer* SynthEngine::stepSequence(std::int32_t i) const { return &modMatrix_.steps[std::clamp(i, 0, 1)]; }

const std::string& SynthEngine::scriptSource() const { return scriptRuntime->source(); }

bool SynthEngine::isDefaultVolumeShape() const {
    const float* shape = volumeShape();
    for (int i = 0; i < kDrawnShapeSize; ++i) {
        const float ramp = 1.0f - 2.0f * (static_cast<float>(i) * 0.00390625f);
        // Written as "not within" so that a NaN entry is not the default.
        if (!(std::fabs(shape[i] - ramp) <= 1e-6f)) return false;
    }
    return true;
}

} // namespace lumo::dsp
