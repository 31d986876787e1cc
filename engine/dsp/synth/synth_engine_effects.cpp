// The effect chain's place in the engine: the twelve units live in `effects`;
// the engine prepares, resets and reseeds them with itself and runs them once
// per render span on the span's working values, in the order fx_chain_order
// and the six insert positions give.
#include "engine/dsp/synth/synth_engine_parts.h"

namespace lumo::dsp {

void SynthEngine::prepareEffects() { effects.prepare(sampleRate_); }

void SynthEngine::resetEffects() { effects.reset(); }

void SynthEngine::reseedEffects() { effects.reseed(randomSeed_); }

void SynthEngine::runEffectChain(float* left, float* right, std::int32_t frames) {
    // The units read the working values of the span by row.
    float working[lumo::instrument::kParamCount];
    for (std::size_t r = 0; r < params.size(); ++r) working[r] = params[r].working;
    EffectTransport transport;
    transport.tempo = hostTempo;
    transport.beatPosition = hostBeat;
    processEffectChain(effects, working, transport, left, right, frames);
}

float* SynthEngine::volumeShapeTable() { return effects.volumeShaper.shape.data(); }

float SynthEngine::volumeShaperPhase() const { return static_cast<float>(effects.volumeShaper.cyclePhase); }

} // namespace lumo::dsp
