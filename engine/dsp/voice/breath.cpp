#include "engine/dsp/voice/breath.h"
#include "engine/dsp/common/float_functions.h"

#include "engine/dsp/common/random.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace lumo::dsp {
namespace {

inline float clampSafe(float x, float lo, float hi) { return x >= lo ? (x <= hi ? x : hi) : lo; }

// The rows' ranges: working values arrive clamped to them, and a value a
// script or host left out of range (or NaN) is held to them here, before any
// of it becomes a sample count.
constexpr float kSettingMin[BreathHumanizer::SettingCount] = {0.05f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, -25.0f, 10.0f};
constexpr float kSettingMax[BreathHumanizer::SettingCount] = {1.0f, 1.0f, 1.0f, 25.0f, 8.0f, 15.0f, 25.0f, 150.0f};

// 10^(1/20) - 1: the level rise of 1 dB.
constexpr float kOneDbRise = 0.12201845f;

} // namespace

void BreathHumanizer::prepare(double sampleRate) {
    if (std::isfinite(sampleRate) && sampleRate > 0.0) rate = sampleRate;
}

void BreathHumanizer::startNote(bool legato, std::uint32_t seed) {
    target = 0.5f;
    countdown = 0;
    randomState = seed == 0 ? 1u : seed;
    onset = 0.0f;
    level = 0.0f;
    vibratoPhase = 0.0f;
    pitchCents = 0.0f;
    cutoffFactor = 1.0f;
    ampFactor = 1.0f;
    value = 0.0f;
    if (legato) {
        overshoot = 0.0f;
    } else {
        overshoot = 1.0f;
        vibratoFade = 0.0f;
    }
}

void BreathHumanizer::reset() {
    target = 0.5f;
    countdown = 0;
    onset = 0.0f;
    level = 0.0f;
    vibratoPhase = 0.0f;
    vibratoFade = 0.0f;
    overshoot = 0.0f;
    pitchCents = 0.0f;
    cutoffFactor = 1.0f;
    ampFactor = 1.0f;
    value = 0.0f;
}

void BreathHumanizer::render(int n, const float* settings, float ampLevel) {
    if (n <= 0 || settings == nullptr) return;
    float s[SettingCount];
    for (int i = 0; i < SettingCount; ++i) s[i] = clampSafe(settings[i], kSettingMin[i], kSettingMax[i]);
    const float depth = s[Depth];
    const float noise = s[Noise];
    const double fs = rate;
    const double frames = static_cast<double>(n);

    // The fade steps of a block depend on its length and the rate alone.
    FadeSteps& fades = fadeSteps;
    const auto fsBits = std::bit_cast<std::uint64_t>(fs);
    if (!fades.known || fades.frames != n || fades.sampleRateBits != fsBits) {
        fades.frames = n;
        fades.sampleRateBits = fsBits;
        fades.onset = static_cast<float>(frames / (1.8 * fs));
        fades.vibrato = static_cast<float>(frames / (0.4 * fs));
        fades.known = true;
    }
    onset = std::min(onset + fades.onset, 1.0f);

    const double r = std::max(static_cast<double>(s[Rate]), 0.05);
    countdown -= n;
    if (countdown < 1) {
        const float u1 = xorshiftUniform(randomState);
        const float u2 = xorshiftUniform(randomState);
        target = u1;
        // 1 / rate seconds, +- half of it at full noise.
        const double samples = (static_cast<double>((2.0f * u2 - 1.0f) * 0.5f * noise) + 1.0) * fs / r;
        countdown = static_cast<std::int32_t>(std::clamp(samples, 1.0, 1.0e9));
    }

    LevelStep& memo = levelStep;
    const auto rateBits = std::bit_cast<std::uint32_t>(s[Rate]);
    if (!memo.known || memo.frames != n || memo.rateBits != rateBits ||
        std::bit_cast<std::uint64_t>(memo.sampleRate) != std::bit_cast<std::uint64_t>(fs)) {
        memo.frames = n;
        memo.rateBits = rateBits;
        memo.sampleRate = fs;
        memo.step = static_cast<float>(1.0 - std::exp(-frames / (0.5 / r * fs)));
        memo.known = true;
    }
    level += memo.step * (target - level);

    const float b = clampSafe(((1.0f - 0.5f * noise) + level * noise) * onset, 0.0f, 1.0f);

    // Without breath depth the vibrato's speed stays put from block to block.
    const float speed = 1.2f * b * depth + s[VibratoRate];
    VibratoStep& vs = vibratoStep;
    const auto speedBits = std::bit_cast<std::uint32_t>(speed);
    if (!vs.known || vs.speedBits != speedBits || vs.frames != n || vs.sampleRateBits != fsBits) {
        vs.speedBits = speedBits;
        vs.frames = n;
        vs.sampleRateBits = fsBits;
        vs.step = static_cast<float>(static_cast<double>(speed) * frames / fs);
        vs.known = true;
    }
    vibratoPhase += vs.step;
    vibratoPhase -= std::floor(vibratoPhase);
    vibratoFade = std::min(vibratoFade + fades.vibrato, 1.0f);

    if (overshoot > 0.0f) {
        const double tau = std::max(static_cast<double>(s[OvershootTime]) * 0.001 * fs / 5.0, 1.0);
        overshoot = static_cast<float>(std::exp(-frames / tau)) * overshoot;
        if (overshoot < 0.0001f) overshoot = 0.0f;
    }
    const float o = overshoot;

    const float bd = b * depth;
    const float cents = 6.0f * bd + ampLevel * s[AmpPitchDepth] + o * s[Overshoot];
    // Without vibrato depth the vibrato is a zero (a finite sine times 0 and
    // a finite fade), and adding a zero leaves every sum but -0 as it is:
    // the sine is taken only where it can tell.
    const bool noVibrato = s[VibratoDepth] == 0.0f && vibratoPhase == vibratoPhase && vibratoFade == vibratoFade &&
                           std::bit_cast<std::uint32_t>(cents) != 0x80000000u;
    pitchCents = noVibrato ? cents
                           : cents + sinFloat(2.0f * std::numbers::pi_v<float> * vibratoPhase) * s[VibratoDepth] *
                                         vibratoFade;
    const float octaves = 0.5f * bd;
    if (!cutoffMemo.known || std::bit_cast<std::uint32_t>(octaves) != cutoffMemo.octaveBits) {
        cutoffMemo.octaveBits = std::bit_cast<std::uint32_t>(octaves);
        cutoffMemo.factor = exp2Float(octaves);
        cutoffMemo.known = true;
    }
    cutoffFactor = cutoffMemo.factor;
    ampFactor = kOneDbRise * bd + 1.0f;
    value = b;
}

} // namespace lumo::dsp
