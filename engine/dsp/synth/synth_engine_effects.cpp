// The effect chain's place in the engine: the twelve units live in `effects`;
// the engine prepares, resets and reseeds them with itself and runs them once
// per render span on the span's working values, in the order fx_chain_order
// and the six insert positions give.
#include "engine/dsp/synth/synth_engine_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumo::dsp {

bool SynthEngine::effectChainResting() const { return effectIdle.skipping; }

void SynthEngine::prepareEffects() {
    effects.prepare(sampleRate_);
    effectIdle = EffectChainIdle{};
}

void SynthEngine::resetEffects() {
    effects.reset();
    effectIdle = EffectChainIdle{};
}

void SynthEngine::reseedEffects() { effects.reseed(randomSeed_); }

namespace {

bool allZero(const float* left, const float* right, std::int32_t frames) {
    bool zero = true;
    for (std::int32_t i = 0; i < frames; ++i) {
        zero &= left[i] == 0.0f;
        zero &= right[i] == 0.0f;
    }
    return zero;
}

bool allBelow(const float* left, const float* right, std::int32_t frames, float level) {
    bool below = true;
    for (std::int32_t i = 0; i < frames; ++i) {
        below &= std::fabs(left[i]) < level;
        below &= std::fabs(right[i]) < level;
    }
    return below;
}

} // namespace

// The chain runs on every span, except when it is idle: the voices have sent
// exact silence for as long as EffectChainIdle asks, the chain's output
// stayed below its quiet level meanwhile, none of the chain's own parameters
// nor the tempo has changed and no unit plays from silence. Rows the chain
// does not read (a global LFO sweeping an oscillator, say) keep moving
// without waking it. While idle the units only advance
// (advanceEffectChainSilent) and the span stays silent; the first span that
// brings sound or a change of the chain's rows runs the chain again from the
// state an always-running chain would hold, bar residues below the quiet level.
void SynthEngine::runEffectChain(float* left, float* right, std::int32_t frames) {
    EffectTransport transport;
    transport.tempo = hostTempo;
    transport.beatPosition = hostBeat;
    EffectChainIdle& idle = effectIdle;
    static_assert(sizeof(params) == sizeof(idle.lastSlots));
    // The units read the working values of the span by row.
    float working[lumo::instrument::kParamCount];
    const auto run = [&] {
        for (std::size_t r = 0; r < params.size(); ++r) working[r] = params[r].working;
        processEffectChain(effects, working, transport, left, right, frames);
    };
    if (!allZero(left, right, frames)) {
        // Sound: the chain runs and nothing needs comparing. The next silent
        // span starts the wait afresh from its own values.
        idle.known = false;
        idle.sameSlots = false;
        idle.skipping = false;
        idle.quietFrames = 0;
        run();
        return;
    }
    // The display ranges skip their pass on the slots of the span before.
    const bool sameSlots = idle.known && std::memcmp(params.data(), idle.lastSlots.data(), sizeof(params)) == 0;
    if (!sameSlots) std::memcpy(idle.lastSlots.data(), params.data(), sizeof(params));
    idle.sameSlots = sameSlots && hostTempo == idle.lastTempo;

    bool unchanged = idle.known && hostTempo == idle.lastTempo;
    if (unchanged && !sameSlots) {
        for (const std::uint16_t row : effectChainRows()) {
            if (std::memcmp(&params[row].working, &idle.lastChainValues[row], sizeof(float)) != 0) {
                unchanged = false;
                break;
            }
        }
    }
    if (unchanged && idle.quietFrames >= idle.requiredFrames && !playsFromSilence(effects)) {
        advanceEffectChainSilent(effects, transport, frames);
        idle.skipping = true;
        return;
    }
    idle.skipping = false;
    run();
    if (!unchanged) {
        for (const std::uint16_t row : effectChainRows()) idle.lastChainValues[row] = working[row];
        idle.lastTempo = hostTempo;
        idle.known = true;
        const double wait = std::max(static_cast<double>(tailSeconds()), EffectChainIdle::kLongestLineSeconds);
        idle.requiredFrames = static_cast<std::int64_t>(std::ceil(wait * sampleRate_));
        idle.quietFrames = 0;
    } else if (allBelow(left, right, frames, EffectChainIdle::kQuietLevel)) {
        idle.quietFrames += frames;
    } else {
        idle.quietFrames = 0;
    }
}

float* SynthEngine::volumeShapeTable() { return effects.volumeShaper.shape.data(); }

float SynthEngine::volumeShaperPhase() const { return static_cast<float>(effects.volumeShaper.cyclePhase); }

} // namespace lumo::dsp
