#include "engine/dsp/effects/reverb.h"
#include "engine/dsp/common/float_functions.h"

#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/exp_run.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/sine_run.h"
#include "engine/dsp/common/sse2.h"
#include "engine/dsp/effects/silent_advance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {

namespace {

// One-pole coefficient for a time constant of t seconds.
float onePole(double rate, double t) {
    const double rt = rate * t;
    if (rt < 1.0) return 1.0f;
    return static_cast<float>(std::clamp(1.0 - std::exp(-1.0 / rt), 0.0, 1.0));
}

std::int32_t scaled(std::int32_t length, double rate) {
    return static_cast<std::int32_t>(std::trunc(static_cast<double>(length) * rate / 44100.0));
}

// Non-negative index modulo n for i in -n .. 2n - 1.
std::int32_t wrapIndex(std::int32_t i, std::int32_t n) { return i < 0 ? i + n : (i >= n ? i - n : i); }

} // namespace

void PitchShifter::prepare(double rate) {
    sampleRate = rate;
    grainLength = std::max(64, static_cast<std::int32_t>(std::trunc(0.05 * rate)));
    lineLength = 4 * grainLength;
    line.assign(static_cast<std::size_t>(lineLength), 0.0f);
    reset();
}

void PitchShifter::reset() {
    std::fill(line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    counters[0] = 0;
    counters[1] = grainLength / 2;
}

float PitchShifter::tick(float x) {
    const std::int32_t n = lineLength;
    const std::int32_t l = grainLength;
    line[static_cast<std::size_t>(writeIndex)] = x;
    const std::int32_t w0 = writeIndex;
    writeIndex = writeIndex + 1 == n ? 0 : writeIndex + 1;
    const float base = std::max((ratio - 1.0f) * static_cast<float>(l) + 1.0f, static_cast<float>(l));
    float out = 0.0f;
    for (std::int32_t& c : counters) {
        const float d = std::clamp(base + (1.0f - ratio) * static_cast<float>(c), 1.0f, static_cast<float>(n - 4));
        // In double: a float position near the end of a long line would keep
        // only a few bits of the fraction.
        const double p = static_cast<double>(w0) - static_cast<double>(d);
        const double fl = std::floor(p);
        const auto f = static_cast<float>(p - fl);
        // p lies in w0 - (n - 4) .. w0 - 1, so i - 1 .. i + 2 stay within one
        // wrap of the line on either side; every one of the four is wrapped.
        const std::int32_t i = static_cast<std::int32_t>(fl);
        const float xm = line[static_cast<std::size_t>(wrapIndex(i - 1, n))];
        const float x0 = line[static_cast<std::size_t>(wrapIndex(i, n))];
        const float x1 = line[static_cast<std::size_t>(wrapIndex(i + 1, n))];
        const float x2 = line[static_cast<std::size_t>(wrapIndex(i + 2, n))];
        const float window =
            0.5f * (1.0f - cosineOf(2.0f * std::numbers::pi_v<float> * static_cast<float>(c) / static_cast<float>(l)));
        out += cubicInterpolate(xm, x0, x1, x2, f) * window;
        c = c + 1 == l ? 0 : c + 1;
    }
    return out;
}

void PitchShifter::advanceSilent(int frames) {
    if (frames <= 0 || line.empty()) return;
    writeIndex = ringAdvance(writeIndex, frames, lineLength);
    for (std::int32_t& c : counters)
        c = static_cast<std::int32_t>((static_cast<std::int64_t>(c) + frames) % grainLength);
}

float Reverb::loopGain(float size, bool longMode) { return longMode ? 0.85f + 0.14f * size : 0.7f + 0.28f * size; }

void Reverb::prepare(double rate) {
    sampleRate = rate;
    for (int i = 0; i < 4; ++i) {
        normalLengths[i] = std::max(1, scaled(kNormalLengths[i], rate));
        longLengths[i] = std::max(1, scaled(kLongLengths[i], rate));
        combLines[i].assign(static_cast<std::size_t>(longLengths[i]), 0.0f);
        combLengths[i] = longMode ? longLengths[i] : normalLengths[i];
        allpassLines[i].assign(static_cast<std::size_t>(std::max(1, scaled(kAllpassLengths[i], rate))), 0.0f);
    }
    preDelaySize = static_cast<std::int32_t>(std::ceil(rate * static_cast<double>(0.1f))) + 1;
    preDelayLine.assign(static_cast<std::size_t>(preDelaySize), 0.0f);
    setPreDelay(preDelayMs);
    shifter.prepare(rate);
    shifter.ratio = exp2Float(shimmerPitch / 12.0f);
    lowCutCoefficient = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 55.0 / rate));
    shimmerLowCutCoefficient = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 80.0 / rate));
    attackCoefficient = onePole(rate, 0.0005);
    releaseCoefficient = onePole(rate, 0.035);
    openCoefficient = onePole(rate, 0.001);
    closeCoefficient = onePole(rate, 0.03);
    mix.prepare(rate);
    reset();
}

void Reverb::reset() {
    for (int i = 0; i < 4; ++i) {
        std::fill(combLines[i].begin(), combLines[i].end(), 0.0f);
        std::fill(allpassLines[i].begin(), allpassLines[i].end(), 0.0f);
        combIndices[i] = 0;
        allpassIndices[i] = 0;
        dampingStates[i] = 0.0f;
        lowCutStates[i] = 0.0f;
    }
    std::fill(preDelayLine.begin(), preDelayLine.end(), 0.0f);
    preDelayWrite = 0;
    shifter.reset();
    shimmerFeedback = 0.0f;
    shimmerLowCutState = 0.0f;
    envelope = 0.0f;
    gateGain = 0.0f;
}

void Reverb::setLongMode(bool on) {
    if (on == longMode) return;
    longMode = on;
    for (int i = 0; i < 4; ++i) {
        combLengths[i] = on ? longLengths[i] : normalLengths[i];
        combIndices[i] %= combLengths[i];
    }
}

void Reverb::setPreDelay(float ms) {
    preDelayMs = std::isnan(ms) ? 0.0f : std::clamp(ms, 0.0f, 100.0f);
    const double samples = std::round(static_cast<double>(preDelayMs) * 0.001 * sampleRate);
    preDelaySamples = static_cast<std::int32_t>(std::clamp(samples, 0.0, static_cast<double>(std::max(0, preDelaySize - 1))));
}

void Reverb::setShimmerPitch(float semitones) {
    shimmerPitch = std::clamp(semitones, -24.0f, 24.0f);
    shifter.ratio = exp2Float(shimmerPitch / 12.0f);
}

#if defined(LUMO_SSE2)
namespace {

constexpr int kReverbChunk = 64;

// The four combs over one chunk of m frames from the line positions, each
// comb's state pair in one lane. With Flush, each state is set to 0 after
// each sample when below the floor (the reference form); without it, the
// states run unflushed and the result says whether any of them came below
// the floor (0 included: only the flush turns -0 into +0, and a check that
// lets +0 pass costs twice as much), i.e. whether the flush might have
// changed anything; the values it read are then kept in `read`, so that the
// chunk can be undone.
template <bool Flush>
bool runCombs(Reverb& r, int m, float fb, const float* u, float* sum, float (*read)[kReverbChunk]) {
    const __m128 damp = _mm_set1_ps(r.damp);
    const __m128 lowCut = _mm_set1_ps(r.lowCutCoefficient);
    const __m128 gain = _mm_set1_ps(fb);
    const __m128 anti = _mm_set1_ps(kAntiDenormal);
    const __m128 tiny = _mm_set1_ps(kDenormalFloor);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // The smallest size a state took (a NaN, which the flush keeps, is
    // passed over: the minimum returns its second operand).
    __m128 least = tiny;
    auto settle = [&](__m128 x) {
        if constexpr (Flush) {
            return _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(x, absMask), tiny), x);
        } else {
            least = _mm_min_ps(_mm_and_ps(x, absMask), least);
            return x;
        }
    };
    __m128 dampState = _mm_loadu_ps(r.dampingStates);
    __m128 lowState = _mm_loadu_ps(r.lowCutStates);
    for (int n0 = 0; n0 < m;) {
        int len = m - n0;
        for (int i = 0; i < 4; ++i) len = std::min(len, r.combLengths[i] - r.combIndices[i]);
        float* line[4];
        for (int i = 0; i < 4; ++i) line[i] = r.combLines[i].data() + r.combIndices[i];
        int j = 0;
        for (; j + 4 <= len; j += 4) {
            // Rows: four samples of one comb; columns: one sample of four combs.
            const __m128 row0 = _mm_loadu_ps(line[0] + j);
            const __m128 row1 = _mm_loadu_ps(line[1] + j);
            const __m128 row2 = _mm_loadu_ps(line[2] + j);
            const __m128 row3 = _mm_loadu_ps(line[3] + j);
            if constexpr (!Flush) {
                _mm_storeu_ps(read[0] + n0 + j, row0);
                _mm_storeu_ps(read[1] + n0 + j, row1);
                _mm_storeu_ps(read[2] + n0 + j, row2);
                _mm_storeu_ps(read[3] + n0 + j, row3);
            }
            const __m128 total =
                _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_setzero_ps(), row0), row1), row2), row3);
            _mm_storeu_ps(sum + n0 + j, _mm_mul_ps(total, _mm_set1_ps(0.25f)));
            __m128 y[4] = {row0, row1, row2, row3};
            _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
            __m128 w[4];
            for (int k = 0; k < 4; ++k) {
                dampState = settle(_mm_add_ps(y[k], _mm_mul_ps(damp, _mm_sub_ps(dampState, y[k]))));
                lowState = settle(_mm_add_ps(lowState, _mm_mul_ps(_mm_sub_ps(dampState, lowState), lowCut)));
                w[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(dampState, lowState), gain),
                                             _mm_set1_ps(u[n0 + j + k])),
                                  anti);
            }
            _MM_TRANSPOSE4_PS(w[0], w[1], w[2], w[3]);
            _mm_storeu_ps(line[0] + j, w[0]);
            _mm_storeu_ps(line[1] + j, w[1]);
            _mm_storeu_ps(line[2] + j, w[2]);
            _mm_storeu_ps(line[3] + j, w[3]);
        }
        for (; j < len; ++j) {
            const __m128 yv = _mm_setr_ps(line[0][j], line[1][j], line[2][j], line[3][j]);
            dampState = settle(_mm_add_ps(yv, _mm_mul_ps(damp, _mm_sub_ps(dampState, yv))));
            lowState = settle(_mm_add_ps(lowState, _mm_mul_ps(_mm_sub_ps(dampState, lowState), lowCut)));
            const __m128 wv = _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(_mm_sub_ps(dampState, lowState), gain), _mm_set1_ps(u[n0 + j])), anti);
            alignas(16) float out[4];
            _mm_store_ps(out, wv);
            float total = 0.0f;
            for (int i = 0; i < 4; ++i) {
                if constexpr (!Flush) read[i][n0 + j] = line[i][j];
                total += line[i][j];
                line[i][j] = out[i];
            }
            sum[n0 + j] = total * 0.25f;
        }
        for (int i = 0; i < 4; ++i) {
            r.combIndices[i] += len;
            if (r.combIndices[i] == r.combLengths[i]) r.combIndices[i] = 0;
        }
        n0 += len;
    }
    _mm_storeu_ps(r.dampingStates, dampState);
    _mm_storeu_ps(r.lowCutStates, lowState);
    return _mm_movemask_ps(_mm_cmplt_ps(least, tiny)) != 0;
}

struct CombStart {
    std::int32_t indices[4];
    float damping[4];
    float lowCut[4];
};

CombStart saveCombs(const Reverb& r) {
    CombStart s{};
    std::copy_n(r.combIndices, 4, s.indices);
    std::copy_n(r.dampingStates, 4, s.damping);
    std::copy_n(r.lowCutStates, 4, s.lowCut);
    return s;
}

// Puts back what an unflushed run over m frames from s changed: the states,
// the positions, and the values read, newest first (a comb shorter than the
// chunk reads some positions twice; the first value read is the one kept).
void restoreCombs(Reverb& r, const CombStart& s, int m, const float (*read)[kReverbChunk]) {
    std::copy_n(s.indices, 4, r.combIndices);
    std::copy_n(s.damping, 4, r.dampingStates);
    std::copy_n(s.lowCut, 4, r.lowCutStates);
    for (int i = 0; i < 4; ++i) {
        float* line = r.combLines[i].data();
        const std::int32_t length = r.combLengths[i];
        for (int n = m - 1; n >= 0; --n) {
            const std::int32_t at = static_cast<std::int32_t>((static_cast<std::int64_t>(s.indices[i]) + n) % length);
            line[at] = read[i][n];
        }
    }
}

// The reverb without shimmer over one chunk of at most kReverbChunk frames, in
// passes: the pre-delay, the four combs side by side, each allpass over the
// chunk, then the gate and the mix. No comb or allpass feeds back within a
// chunk except through its own line position, which is read before it is
// written, so every value is the per-sample loop's, bit for bit.
void runChunkWithoutShimmer(Reverb& r, float* left, float* right, int m, float fb, float send) {
    alignas(16) float mono[kReverbChunk];
    alignas(16) float u[kReverbChunk];
    u[0] = 0.0f; // for the compiler: the pre-delay below sets every u the chunk uses
    alignas(16) float sum[kReverbChunk];
    alignas(16) float wetLeft[kReverbChunk];
    alignas(16) float wetRight[kReverbChunk];
    for (int n = 0; n < m; ++n) mono[n] = (left[n] + right[n]) * 0.5f;
    // The pre-delay in stretches where neither the write nor the read
    // position wraps. Sample by sample, each input is written, then the
    // delayed one read: a read at a position the stretch writes later (or
    // not at all) finds what the line held, one at a position the stretch
    // wrote before (a delay shorter than the stretch) that input. So the
    // stretch reads what the line held, writes, and takes the inputs for
    // the reads behind its own writes.
    {
        const std::int32_t size = r.preDelaySize;
        float* line = r.preDelayLine.data();
        std::int32_t w = r.preDelayWrite;
        std::int32_t at = w - r.preDelaySamples;
        if (at < 0) at += size;
        for (int n0 = 0; n0 < m;) {
            const int len = std::min({m - n0, size - w, size - at});
            for (int j = 0; j < len; ++j) u[n0 + j] = line[at + j];
            for (int j = 0; j < len; ++j) line[w + j] = mono[n0 + j];
            if (at <= w && w - at < len) {
                const int behind = w - at;
                for (int j = behind; j < len; ++j) u[n0 + j] = mono[n0 + j - behind];
            }
            w += len;
            if (w == size) w = 0;
            at += len;
            if (at == size) at = 0;
            n0 += len;
        }
        r.preDelayWrite = w;
    }
    // Only the first sample hears the shimmer's feedback (0 without shimmer
    // after it); the sum keeps the sample-by-sample form.
    const float feedback0 = send * r.shimmerFeedback;
    const float feedbackRest = send * 0.0f;
    r.shimmerFeedback = 0.0f;
    r.shimmerLowCutState = 0.0f;
    u[0] = u[0] + feedback0;
    for (int n = 1; n < m; ++n) u[n] = u[n] + feedbackRest;

    // Combs: first without the per-sample flush of the two states, which sits
    // on each comb's recurrence. The flush changes nothing unless some state
    // falls below the floor; if one did (or rests at 0, as before the first
    // pass through a comb), the chunk's combs are put back as they were and
    // run again the exact old way.
    alignas(16) float read[4][kReverbChunk];
    const CombStart start = saveCombs(r);
    if (runCombs<false>(r, m, fb, u, sum, read)) {
        restoreCombs(r, start, m, read);
        runCombs<true>(r, m, fb, u, sum, read);
    }

    // Allpasses A then B on the left, C then D on the right, each pair in
    // stretches where neither line wraps. Each position is read, then
    // written: no value of the stretch feeds another except through the
    // pair's own order, so four samples go at a time.
    auto allpassPair = [&r, m](int k, const float* in, float* out) {
        std::vector<float>& firstLine = r.allpassLines[k];
        std::vector<float>& secondLine = r.allpassLines[k + 1];
        const auto firstSize = static_cast<std::int32_t>(firstLine.size());
        const auto secondSize = static_cast<std::int32_t>(secondLine.size());
        std::int32_t& first = r.allpassIndices[k];
        std::int32_t& second = r.allpassIndices[k + 1];
        const __m128 g = _mm_set1_ps(0.7f);
        const __m128 anti = _mm_set1_ps(kAntiDenormal);
        for (int n0 = 0; n0 < m;) {
            const int len = std::min({m - n0, firstSize - first, secondSize - second});
            float* a = firstLine.data() + first;
            float* b = secondLine.data() + second;
            int j = 0;
            for (; j + 4 <= len; j += 4) {
                const __m128 da = _mm_loadu_ps(a + j);
                const __m128 wa = _mm_add_ps(_mm_loadu_ps(in + n0 + j), _mm_mul_ps(g, da));
                _mm_storeu_ps(a + j, _mm_add_ps(wa, anti));
                const __m128 ya = _mm_sub_ps(da, _mm_mul_ps(g, wa));
                const __m128 db = _mm_loadu_ps(b + j);
                const __m128 wb = _mm_add_ps(ya, _mm_mul_ps(g, db));
                _mm_storeu_ps(b + j, _mm_add_ps(wb, anti));
                _mm_storeu_ps(out + n0 + j, _mm_sub_ps(db, _mm_mul_ps(g, wb)));
            }
            for (; j < len; ++j) {
                const float da = a[j];
                const float wa = in[n0 + j] + 0.7f * da;
                a[j] = wa + kAntiDenormal;
                const float ya = da - 0.7f * wa;
                const float db = b[j];
                const float wb = ya + 0.7f * db;
                b[j] = wb + kAntiDenormal;
                out[n0 + j] = db - 0.7f * wb;
            }
            first += len;
            if (first == firstSize) first = 0;
            second += len;
            if (second == secondSize) second = 0;
            n0 += len;
        }
    };
    allpassPair(0, sum, wetLeft);
    allpassPair(2, sum, wetRight);

    const bool gated = r.gate > 0.0f;
    if (!gated && !r.mix.ramp.moving()) {
        // A mix at rest: next() gives the same value every sample.
        const __m128 mv = _mm_set1_ps(r.mix.next());
        int n = 0;
        for (; n + 4 <= m; n += 4) {
            const __m128 inL = _mm_loadu_ps(left + n);
            const __m128 inR = _mm_loadu_ps(right + n);
            _mm_storeu_ps(left + n, _mm_add_ps(inL, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(wetLeft + n), inL), mv)));
            _mm_storeu_ps(right + n, _mm_add_ps(inR, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(wetRight + n), inR), mv)));
        }
        const float mix = r.mix.ramp.current;
        for (; n < m; ++n) {
            const float inL = left[n], inR = right[n];
            left[n] = inL + (wetLeft[n] - inL) * mix;
            right[n] = inR + (wetRight[n] - inR) * mix;
        }
        return;
    }
    for (int n = 0; n < m; ++n) {
        float wetL = wetLeft[n];
        float wetR = wetRight[n];
        if (gated) {
            const float level = std::fabs(mono[n]);
            r.envelope += (level - r.envelope) * (level > r.envelope ? r.attackCoefficient : r.releaseCoefficient);
            r.envelope = flushTiny(r.envelope);
            const float target = r.envelope > 0.003f ? 1.0f : 0.0f;
            r.gateGain += (target - r.gateGain) * (target > r.gateGain ? r.openCoefficient : r.closeCoefficient);
            r.gateGain = flushTiny(r.gateGain);
            const float g = r.gateGain * r.gate + (1.0f - r.gate);
            wetL *= g;
            wetR *= g;
        }
        const float inL = left[n], inR = right[n];
        const float mv = r.mix.next();
        left[n] = inL + (wetL - inL) * mv;
        right[n] = inR + (wetR - inR) * mv;
    }
}

} // namespace
#endif

void Reverb::process(float* left, float* right, int frames) {
    mix.begin();
    if (inactive || frames <= 0 || preDelayLine.empty()) return;
    const float fb = loopGain(size, longMode);
    const float send = shimmerAmount * 0.9f * (1.0f - fb);
    const bool shimmer = shimmerAmount > 0.0f;
#if defined(LUMO_SSE2)
    if (!shimmer) {
        for (int n0 = 0; n0 < frames; n0 += kReverbChunk)
            runChunkWithoutShimmer(*this, left + n0, right + n0, std::min(kReverbChunk, frames - n0), fb, send);
        return;
    }
#endif
    const bool gated = gate > 0.0f;
    const std::int32_t preSize = preDelaySize;
    for (int n = 0; n < frames; ++n) {
        const float inL = left[n], inR = right[n];
        const float mono = (inL + inR) * 0.5f;
        preDelayLine[static_cast<std::size_t>(preDelayWrite)] = mono;
        std::int32_t readAt = preDelayWrite - preDelaySamples;
        if (readAt < 0) readAt += preSize;
        const float pd = preDelayLine[static_cast<std::size_t>(readAt)];
        preDelayWrite = preDelayWrite + 1 == preSize ? 0 : preDelayWrite + 1;

        const float u = pd + send * shimmerFeedback;
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i) {
            float* line = combLines[i].data();
            std::int32_t& idx = combIndices[i];
            const float y = line[idx];
            dampingStates[i] = flushTiny(y + damp * (dampingStates[i] - y));
            lowCutStates[i] = flushTiny(lowCutStates[i] + (dampingStates[i] - lowCutStates[i]) * lowCutCoefficient);
            line[idx] = (dampingStates[i] - lowCutStates[i]) * fb + u + kAntiDenormal;
            idx = idx + 1 == combLengths[i] ? 0 : idx + 1;
            sum += y;
        }
        sum *= 0.25f;

        if (shimmer) {
            const float s = shifter.tick(sum);
            const float v = s + shimmerDamp * (shimmerFeedback - s);
            shimmerLowCutState = flushTiny(shimmerLowCutState + (v - shimmerLowCutState) * shimmerLowCutCoefficient);
            shimmerFeedback = tanhOf(v - shimmerLowCutState);
        } else {
            shimmerFeedback = 0.0f;
            shimmerLowCutState = 0.0f;
        }

        auto allpass = [this](int k, float x) {
            std::vector<float>& line = allpassLines[k];
            std::int32_t& idx = allpassIndices[k];
            const float d = line[static_cast<std::size_t>(idx)];
            const float w = x + 0.7f * d;
            line[static_cast<std::size_t>(idx)] = w + kAntiDenormal;
            idx = idx + 1 == static_cast<std::int32_t>(line.size()) ? 0 : idx + 1;
            return d - 0.7f * w;
        };
        float wetL = allpass(1, allpass(0, sum));
        float wetR = allpass(3, allpass(2, sum));

        if (gated) {
            const float level = std::fabs(mono);
            envelope += (level - envelope) * (level > envelope ? attackCoefficient : releaseCoefficient);
            envelope = flushTiny(envelope);
            const float target = envelope > 0.003f ? 1.0f : 0.0f;
            gateGain += (target - gateGain) * (target > gateGain ? openCoefficient : closeCoefficient);
            gateGain = flushTiny(gateGain);
            const float g = gateGain * gate + (1.0f - gate);
            wetL *= g;
            wetR *= g;
        }

        const float m = mix.next();
        left[n] = inL + (wetL - inL) * m;
        right[n] = inR + (wetR - inR) * m;
    }
}

void Reverb::advanceSilent(int frames) {
    mix.begin();
    if (inactive || frames <= 0 || preDelayLine.empty()) return;
    mix.advance(frames);
    preDelayWrite = ringAdvance(preDelayWrite, frames, preDelaySize);
    for (int i = 0; i < 4; ++i) combIndices[i] = ringAdvance(combIndices[i], frames, combLengths[i]);
    for (int k = 0; k < 4; ++k)
        allpassIndices[k] = ringAdvance(allpassIndices[k], frames, static_cast<std::int32_t>(allpassLines[k].size()));
    if (shimmerAmount > 0.0f) {
        shifter.advanceSilent(frames);
    } else {
        shimmerFeedback = 0.0f;
        shimmerLowCutState = 0.0f;
    }
    if (gate > 0.0f) {
        // The gate's followers fall on silence until both rest at 0.
        const float level = 0.0f;
        for (int n = 0; n < frames && (envelope != 0.0f || gateGain != 0.0f); ++n) {
            envelope += (level - envelope) * (level > envelope ? attackCoefficient : releaseCoefficient);
            envelope = flushTiny(envelope);
            const float target = envelope > 0.003f ? 1.0f : 0.0f;
            gateGain += (target - gateGain) * (target > gateGain ? openCoefficient : closeCoefficient);
            gateGain = flushTiny(gateGain);
        }
    }
}

float reverbDecaySeconds(float size, bool longMode, float preDelayMs) {
    const float clampedSize = std::isnan(size) ? 0.5f : std::clamp(size, 0.0f, 1.0f);
    const double fb = Reverb::loopGain(clampedSize, longMode);
    const double longest = static_cast<double>(longMode ? Reverb::kLongLengths[1] : Reverb::kNormalLengths[1]) / 44100.0;
    const double preDelay = std::isnan(preDelayMs) ? 0.0 : static_cast<double>(std::clamp(preDelayMs, 0.0f, 100.0f)) * 0.001;
    return static_cast<float>(std::min(preDelay + 3.0 * longest / -std::log10(fb), 15.0));
}

} // namespace lumo::dsp
