// The effect chain's place in the engine: the twelve units live in `effects`;
// the engine prepares, resets and reseeds them with itself and runs them once
// per render span on the span's working values, in the order fx_chain_order
// and the six insert positions give.
#include "engine/dsp/synth/synth_engine_parts.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace lumo::dsp {

namespace {

std::atomic<bool> chainRestAllowed{true};

} // namespace

void allowEffectChainRest(bool allowed) { chainRestAllowed.store(allowed, std::memory_order_relaxed); }

bool SynthEngine::effectChainResting() const { return effectIdle.skipping; }

void SynthEngine::prepareEffects() {
    effects.setSimdLevel(simd_);
    effects.prepare(sampleRate_);
    effectIdle = EffectChainIdle{};
}

void SynthEngine::resetEffects() {
    effects.reset();
    effectIdle = EffectChainIdle{};
}

void SynthEngine::reseedEffects() { effects.reseed(randomSeed_); }

namespace {

// The tests below give the float comparisons' answers as the render sees
// them (denormal inputs read as zero: the render flushes them) in integer
// operations, which the compiler runs four or more samples at a time.
// A sample equals 0 exactly when its exponent bits are all 0 (zero, or a
// denormal read as zero); |x| < level (level positive, finite and normal)
// exactly when the bits other than the sign, read as an integer, are below
// level's (NaN's lie above every finite level's).
constexpr std::uint32_t kMagnitude = 0x7FFFFFFFu;
constexpr std::uint32_t kExponent = 0x7F800000u;

// Sixteen frames at a time, so that a span with sound (the usual answer)
// is known from its first frames.
bool allZero(const float* left, const float* right, std::int32_t frames) {
    constexpr std::int32_t kStretch = 16;
    std::int32_t at = 0;
    for (; at + kStretch <= frames; at += kStretch) {
        std::uint32_t bits = 0;
        for (std::int32_t i = at; i < at + kStretch; ++i)
            bits |= (std::bit_cast<std::uint32_t>(left[i]) | std::bit_cast<std::uint32_t>(right[i])) & kExponent;
        if (bits != 0) return false;
    }
    std::uint32_t bits = 0;
    for (std::int32_t i = at; i < frames; ++i)
        bits |= (std::bit_cast<std::uint32_t>(left[i]) | std::bit_cast<std::uint32_t>(right[i])) & kExponent;
    return bits == 0;
}

bool allBelow(const float* left, const float* right, std::int32_t frames, float level) {
    const auto limit = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(level) & kMagnitude);
    std::int32_t above = 0;
    for (std::int32_t i = 0; i < frames; ++i) {
        const auto l = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(left[i]) & kMagnitude);
        const auto r = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(right[i]) & kMagnitude);
        above |= static_cast<std::int32_t>(l >= limit) | static_cast<std::int32_t>(r >= limit);
    }
    return above == 0;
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
// A chain that has not run since it was prepared or reset holds nothing: it
// rests on silence from the first span, its units taking the rows as they
// change (a preset load, the host's automation) and advancing on them
// (restEffectChain), so its first run starts where an always-running chain's
// would.
EffectTransport SynthEngine::effectTransport() const { return {hostTempo, hostBeat}; }

bool SynthEngine::runEffectChain(float* left, float* right, std::int32_t frames, const RowMask& moved,
                                 bool everyRow, bool zeroIn, bool cleared) {
    const EffectTransport transport = effectTransport();
    EffectChainIdle& idle = effectIdle;
    // The units read the working values of the span by row, in place; where
    // none of the chain's rows moved since the span before took them (running
    // or resting the chain), every unit keeps its settings without comparing
    // its rows.
    const bool rowsAsLastRun = idle.tookRowsLastSpan && !everyRow && !(moved & effectChainRowMask()).any();
    const bool restedUntouched = idle.restedUntouchedLastSpan;
    idle.tookRowsLastSpan = false;
    idle.restedUntouchedLastSpan = false;
    const auto run = [&] {
        if (!cleared) {
            std::fill_n(left, frames, 0.0f);
            std::fill_n(right, frames, 0.0f);
        }
        idle.untouched = false;
        processEffectChain(effects, params.data(), transport, left, right, frames, rowsAsLastRun);
        idle.tookRowsLastSpan = true;
    };
    if (!(zeroIn || allZero(left, right, frames)) || !chainRestAllowed.load(std::memory_order_relaxed)) {
        // Sound (or resting switched off): the chain runs and nothing needs
        // comparing. The next silent span starts the wait afresh from its own
        // values.
        idle.known = false;
        idle.skipping = false;
        idle.quietFrames = 0;
        run();
        return true;
    }
    // A chain that never ran since it was prepared or reset holds nothing:
    // silence rests it at once, its units following the rows.
    if (idle.untouched) {
        if ((rowsAsLastRun && restedUntouched) || !rowsPlayFromSilence(params.data())) {
            restEffectChain(effects, params.data(), transport, frames, rowsAsLastRun);
            idle.tookRowsLastSpan = true;
            idle.restedUntouchedLastSpan = true;
            idle.skipping = true;
            return cleared;
        }
    }
    // Only rows whose working values may have moved since the span before
    // can differ from the values the chain last ran with.
    bool unchanged = idle.known && hostTempo == idle.lastTempo;
    if (unchanged) {
        const RowMask& chainRows = effectChainRowMask();
        (everyRow ? chainRows : (moved & chainRows)).forEach([&](std::uint32_t row) {
            unchanged = unchanged && std::memcmp(&params[row].working, &idle.lastChainValues[row], sizeof(float)) == 0;
        });
    }
    if (unchanged && idle.quietFrames >= idle.requiredFrames && !playsFromSilence(effects)) {
        advanceEffectChainSilent(effects, transport, frames);
        idle.skipping = true;
        return cleared;
    }
    idle.skipping = false;
    run();
    if (!unchanged) {
        for (const std::uint16_t row : effectChainRows()) idle.lastChainValues[row] = params[row].working;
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
    return true;
}

float* SynthEngine::volumeShapeTable() { return effects.volumeShaper.shape.data(); }

float SynthEngine::volumeShaperPhase() const { return static_cast<float>(effects.volumeShaper.cyclePhase); }

} // namespace lumo::dsp
