/*
 * Computes the numbers behind the effect graphs: echo lists, decay times, transfer curves,
 * magnitude responses and stutter slice starts. Most functions are pure and take plain values. The
 * swept filters differ: sweptResponseKey copies the parameters and the rate into a key, and
 * sweptResponse recomputes into the caller's cache when that key or the kind has changed.
 * graphFrequencies supplies the shared x values, so a response curve matches it point for point.
 * Unusable input is mostly turned into a drawable value here, so that the drawing code gets finite
 * curves.
 */
#include "editor/graphs/effect_graphs.h"

#include "engine/dsp/common/divisions.h"
#include "engine/dsp/effects/eq3.h"
#include "engine/dsp/views/response_curves.h"
#include "engine/dsp/views/spectrum.h"
#include "engine/param_store.h"
#include "engine/param_table.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::editor {
namespace {

using lumo::instrument::ParamRow;

// Length of the frequency list and of each response curve. The engine's response functions write
// through bare pointers with this count, so the buffers must be sized from it too.
constexpr std::uint32_t kGraphPoints = 200;
constexpr int kEchoesPerPass = 14;
// Linear, about -36 dB.
constexpr float kEchoFloor = 0.015f;

// NaN reads as the low end.
float clampOr(float v, float lo, float hi) {
    // Written as a negated test because a NaN fails v >= lo; with v < lo it would pass through.
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

void clampCurve(std::vector<float>& curve, float lo, float hi) {
    for (float& v : curve) v = clampOr(v, lo, hi);
}

} // namespace

double graphSampleRate(double engineRate) {
    return std::isfinite(engineRate) && engineRate > 0.0 ? engineRate : kFallbackGraphRate;
}

// With times 0.25 and 0.5, feedback 0.5 and level 0.8, the first pass gives echoes at 0.25, 0.75,
// 1.0, 1.5, 1.75 and 2.25; the next level, 0.0125, is under the floor and ends it.
std::vector<DelayEcho> delayEchoes(float timeA, float timeB, float feedback, float level) {
    std::vector<DelayEcho> echoes;
    echoes.reserve(2 * kEchoesPerPass);
    for (bool startLeft : {true, false}) {
        float t = 0.0f;
        float current = level;
        bool side = startLeft;
        for (int i = 0; i < kEchoesPerPass; ++i) {
            // The negated test also stops on a NaN level. With a feedback of 1 or more the level
            // does not fall, and the echo count ends the pass.
            if (!(current > kEchoFloor)) break;
            t += side ? timeA : timeB;
            echoes.push_back({t, current, side});
            current *= feedback;
            side = !side;
        }
    }
    return echoes;
}

float reverbDecaySeconds(float size, bool longMode) {
    // Loop gain and loop length (samples at 44.1 kHz) of the two tank sizes.
    const float s = clampOr(size, 0.0f, 1.0f);
    // With s held to 0..1, g stays within 0.7..0.98, or 0.85..0.99 in long mode. It must stay
    // below 1, or log(g) reaches zero and the division fails. Size 0.5 in the short mode gives g =
    // 0.84, about 39.6 passes and 1.37 s.
    const float g = longMode ? 0.85f + 0.14f * s : 0.7f + 0.28f * s;
    const float loop = longMode ? 6069.5f : 1522.0f;
    return std::log(0.001f) / std::log(g) * loop / 44100.0f;
}

float distortionTransfer(const DistortionState& state, float x) {
    // A NaN drive fails the comparison and leaves the diagonal as well.
    if (state.bypassed || !(state.drive >= 0.001f)) return x;
    const float mix = state.mix;
    if (state.mode == 3) { // bit crush: quantised to s levels, more with less drive
        // s runs from about 256 at low drive down to 4 at full drive. There x = 0.3 becomes
        // round(1.2) / 4 = 0.25.
        const float s = (1.0f - state.drive) * 252.0f + 4.0f;
        return (std::round(s * x) / s - x) * mix + x;
    }
    // The gain of 1 to 16 is divided out again at the end, so quiet input keeps its slope while
    // the shaped part gets lower.
    const float g = 1.0f + 15.0f * state.drive;
    float u = g * x;
    switch (state.mode) {
    case 0: u = std::tanh(u); break;
    case 1: u = std::clamp(u, -1.0f, 1.0f); break;
    case 2:
        // Reflects at +1 and then at -1 until the value fits: 3.5 becomes -1.5, then -0.5. The
        // count bounds the loop, which a NaN would otherwise not leave.
        for (int fold = 0; fold < 32; ++fold) {
            if (u >= -1.0f && u <= 1.0f) break;
            if (u > 1.0f) u = 2.0f - u;
            if (u < -1.0f) u = -2.0f - u;
        }
        break;
    case 4: u = 0.0f; break; // decimate shapes time, not values
    default: return x;
    }
    return (u / g - x) * mix + x;
}

const std::vector<float>& graphFrequencies() {
    static const std::vector<float> freqs = [] {
        std::vector<float> f(kGraphPoints);
        lumo::dsp::logFrequencies(20.0f, 20000.0f, kGraphPoints, f.data());
        return f;
    }();
    return freqs;
}

// The coefficients are normalised to a0 = 1. Both imaginary parts are taken with the sign flipped,
// which does not change a magnitude.
float biquadMagnitudeDb(const float* cosW, const float* cos2W, const float* sinW, const float* sin2W, float b0,
                        float b1, float b2, float a1, float a2) {
    const float c1 = *cosW, c2 = *cos2W, s1 = *sinW, s2 = *sin2W;
    const float denRe = 1.0f + a1 * c1 + a2 * c2;
    const float denIm = a1 * s1 + a2 * s2;
    const float den = std::sqrt(denRe * denRe + denIm * denIm);
    float ratio = 1.0f;
    if (den > 1e-20f) {
        const float numRe = b0 + b1 * c1 + b2 * c2;
        const float numIm = b1 * s1 + b2 * s2;
        ratio = std::sqrt(numRe * numRe + numIm * numIm) / den;
    }
    return 20.0f * std::log10(std::max(ratio, 1e-9f));
}

// Adding the bands' dB values multiplies their magnitudes, as for three sections in series.
std::vector<float> eqResponseDb(double engineRate, float lowDb, float midDb, float highDb) {
    lumo::dsp::Eq3 eq;
    eq.sampleRate = graphSampleRate(engineRate);
    eq.setGains(lowDb, midDb, highDb);
    const lumo::dsp::Biquad::Coefficients* bands[3] = {&eq.lowShelf, &eq.peak, &eq.highShelf};

    const std::vector<float>& freqs = graphFrequencies();
    std::vector<float> out(freqs.size());
    const float rate = static_cast<float>(eq.sampleRate);
    for (std::size_t i = 0; i < freqs.size(); ++i) {
        const float w = 2.0f * std::numbers::pi_v<float> * freqs[i] / rate;
        const float c1 = std::cos(w), c2 = std::cos(2.0f * w), s1 = std::sin(w), s2 = std::sin(2.0f * w);
        float db = 0.0f;
        for (const auto* c : bands) db += biquadMagnitudeDb(&c1, &c2, &s1, &s2, c->b0, c->b1, c->b2, c->a1, c->a2);
        out[i] = clampOr(db, -15.0f, 15.0f);
    }
    return out;
}

bool sweptResponseKey(std::uint32_t kind, const lumo::instrument::ParamStore& store, double engineRate,
                      std::array<float, 8>& key) {
    // The kinds use four, six and five slots, so clearing first keeps values of an earlier kind
    // out of the comparison.
    key.fill(0.0f);
    auto take = [&](std::initializer_list<int> rows) {
        std::size_t i = 0;
        for (int row : rows) key[i++] = store.get(row);
    };
    switch (kind) {
    case kSweptAutoFilter:
        take({ParamRow::autofilter_position, ParamRow::autofilter_reso, ParamRow::autofilter_rate,
              ParamRow::autofilter_depth});
        break;
    case kSweptPhaser:
        take({ParamRow::phaser_center, ParamRow::phaser_feedback, ParamRow::phaser_stages, ParamRow::phaser_mix,
              ParamRow::phaser_rate, ParamRow::phaser_depth});
        break;
    case kSweptFlanger:
        take({ParamRow::flanger_manual, ParamRow::flanger_feedback, ParamRow::flanger_mix, ParamRow::flanger_rate,
              ParamRow::flanger_depth});
        break;
    default: return false;
    }
    // The rate is part of the key so that a new engine rate recomputes the curves.
    key[7] = static_cast<float>(graphSampleRate(engineRate));
    return true;
}

// Reads the parameters back from the key by position, so the lists in sweptResponseKey and the
// indices here must change together.
bool sweptResponse(SweptResponseCache& cache, std::uint32_t kind, const lumo::instrument::ParamStore& store,
                   double engineRate) {
    std::array<float, 8> key{};
    if (!sweptResponseKey(kind, store, engineRate, key)) return false;
    // The empty test makes a new cache compute even if its zeroed key matched. A NaN parameter
    // differs from itself and recomputes on each call.
    if (cache.kind == kind && cache.key == key && !cache.curve.empty()) return false;

    cache.key = key;
    cache.kind = kind;
    cache.curve.assign(kGraphPoints, 0.0f);
    cache.low.assign(kGraphPoints, 0.0f);
    cache.high.assign(kGraphPoints, 0.0f);
    const double rate = graphSampleRate(engineRate);
    const float* f = graphFrequencies().data();
    const auto m = static_cast<std::int32_t>(kGraphPoints);

    // The sweep's two ends are drawn only while it actually moves.
    const bool moving = [&] {
        const float sweepRate = kind == kSweptAutoFilter ? key[2] : kind == kSweptPhaser ? key[4] : key[3];
        const float depth = kind == kSweptAutoFilter ? key[3] : kind == kSweptPhaser ? key[5] : key[4];
        return sweepRate > 0.001f && depth > 0.001f;
    }();
    cache.hasRange = moving;

    switch (kind) {
    case kSweptAutoFilter: {
        const float position = key[0], reso = key[1], depth = key[3];
        lumo::dsp::autoFilterResponse(position, reso, rate, f, m, cache.curve.data());
        if (moving) {
            lumo::dsp::autoFilterResponse(std::clamp(position - depth, 0.0f, 1.0f), reso, rate, f, m, cache.low.data());
            lumo::dsp::autoFilterResponse(std::clamp(position + depth, 0.0f, 1.0f), reso, rate, f, m,
                                          cache.high.data());
        }
        break;
    }
    case kSweptPhaser: {
        const float centre = key[0], feedback = key[1], mix = key[3], depth = key[5];
        // clampOr turns NaN into 0 and bounds the value before lround, whose result would
        // otherwise be unspecified.
        const auto stages = static_cast<std::int32_t>(std::lround(clampOr(key[2], 0.0f, 64.0f)));
        lumo::dsp::phaserResponse(centre, feedback, stages, mix, rate, f, kGraphPoints, cache.curve.data());
        if (moving) {
            // Depth 1 moves the centre two octaves each way: 1000 gives 250 and 4000.
            lumo::dsp::phaserResponse(centre * std::exp2(-2.0f * depth), feedback, stages, mix, rate, f, kGraphPoints,
                                      cache.low.data());
            lumo::dsp::phaserResponse(centre * std::exp2(2.0f * depth), feedback, stages, mix, rate, f, kGraphPoints,
                                      cache.high.data());
        }
        break;
    }
    case kSweptFlanger: {
        const float manual = key[0], feedback = key[1], mix = key[2], depth = key[4];
        lumo::dsp::flangerResponse(manual, feedback, mix, rate, f, m, cache.curve.data());
        if (moving) {
            lumo::dsp::flangerResponse(std::clamp(manual * (1.0f - depth), 0.1f, 10.0f), feedback, mix, rate, f, m,
                                       cache.low.data());
            lumo::dsp::flangerResponse(std::clamp(manual * (1.0f + depth), 0.1f, 10.0f), feedback, mix, rate, f, m,
                                       cache.high.data());
        }
        break;
    }
    default: break;
    }
    clampCurve(cache.curve, -48.0f, 6.0f);
    clampCurve(cache.low, -48.0f, 6.0f);
    clampCurve(cache.high, -48.0f, 6.0f);
    return true;
}

// The range is tested before rounding, since a negative index would wrap in the unsigned cast.
double stutterSliceBeats(float gridValue) {
    if (!std::isfinite(gridValue) || gridValue < 0.0f || gridValue > 64.0f) return lumo::dsp::divisionBeats(3);
    return lumo::dsp::divisionBeats(static_cast<std::uint32_t>(std::lround(gridValue)));
}

double stutterSliceStart(std::int64_t n, double sliceBeats, float ramp) {
    if (n <= 0) return 0.0;
    const double d = sliceBeats;
    const double r = static_cast<double>(clampOr(ramp, 0.0f, 0.75f));
    const double count = static_cast<double>(n);
    // Also taken for a NaN ramp, which clampOr made 0; the sum below divides by r.
    if (r <= 0.0) return count * d;
    // K slices shrink before the slice length settles at d / 16. A tiny ramp
    // makes K huge, and infinite once 1 - r rounds to 1: it is counted in
    // double and capped, and the shrinking part is summed as
    // (1 - (1 - r)^m) d / r = -expm1(m log1p(-r)) d / r, which stays exact
    // (m d for a vanishing ramp) where the plain power rounds to 1.
    constexpr double kMaxShrinking = 1e15;
    double k = kMaxShrinking;
    if (1.0 - r < 1.0) k = std::min(kMaxShrinking, std::ceil(std::log(0.0625) / std::log(1.0 - r)));
    const double shrinking = std::min(count, k);
    return std::max(0.0, count - k) * d * 0.0625 - std::expm1(shrinking * std::log1p(-r)) * d / r;
}

} // namespace lumo::editor
