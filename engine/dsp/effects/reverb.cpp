/*
 * Turns a mono sum of the input into a stereo tail: pre-delay, four parallel combs with damping
 * and low cut in their loops, then two allpasses in series per side. With shimmer on, the comb
 * average also passes PitchShifter and returns to the comb inputs one frame later, so process
 * works frame by frame; without it, whole chunks go to a kernel chosen by SIMD level. prepare
 * sizes and zeroes the lines and must come before any sound, while the setters change lengths,
 * delays and ratios without allocating.
 */
#include "engine/dsp/effects/reverb.h"
#include "engine/dsp/common/float_functions.h"

#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/exp_run.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/param_slot.h"
#include "engine/dsp/common/sine_run.h"
#include "engine/dsp/common/sse2.h"
#include "engine/dsp/effects/reverb_chunk.h"
#include "engine/dsp/effects/silent_advance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {

using lumo::instrument::ParamRow;

namespace {

// One-pole coefficient for a time constant of t seconds.
float onePole(double rate, double t) {
    const double rt = rate * t;
    // A time constant shorter than one sample becomes 1, so the follower jumps straight to its
    // input; this also keeps a zero rt out of the division. For comparison, 0.5 ms at 44100 Hz
    // gives rt = 22.05 and a coefficient of about 0.044.
    if (rt < 1.0) return 1.0f;
    return static_cast<float>(std::clamp(1.0 - std::exp(-1.0 / rt), 0.0, 1.0));
}

// Converts a length given in samples at 44100 Hz to the current rate, rounding down: 1000 becomes
// 1088 at 48000 Hz. A very low rate can give 0, which is why prepare raises the results to at
// least 1.
std::int32_t scaled(std::int32_t length, double rate) {
    return static_cast<std::int32_t>(std::trunc(static_cast<double>(length) * rate / 44100.0));
}

// Non-negative index modulo n for i in -n .. 2n - 1.
std::int32_t wrapIndex(std::int32_t i, std::int32_t n) { return i < 0 ? i + n : (i >= n ? i - n : i); }

// The positions and filter states back to the start, the lines left as they
// are: prepare has just zeroed them, reset zeroes them first.
void clearStates(PitchShifter& s) {
    s.writeIndex = 0;
    s.counters[0] = 0;
    // Half a grain apart, the two raised-cosine windows in tick add up to about 1, so one grain is
    // loudest while the other restarts.
    s.counters[1] = s.grainLength / 2;
}

// Leaves the shifter and the mix alone; prepare and reset handle those themselves.
void clearStates(Reverb& r) {
    for (int i = 0; i < 4; ++i) {
        r.combIndices[i] = 0;
        r.allpassIndices[i] = 0;
        r.dampingStates[i] = 0.0f;
        r.lowCutStates[i] = 0.0f;
    }
    r.preDelayWrite = 0;
    r.shimmerFeedback = 0.0f;
    r.shimmerLowCutState = 0.0f;
    r.envelope = 0.0f;
    r.gateGain = 0.0f;
}

} // namespace

void PitchShifter::prepare(double rate) {
    sampleRate = rate;
    grainLength = std::max(64, static_cast<std::int32_t>(std::trunc(0.05 * rate)));
    // The longest delay tick asks for grows with the ratio: at ratio 4 it is three grains plus one
    // sample, which four grains still hold.
    lineLength = 4 * grainLength;
    zeroLine(line, static_cast<std::size_t>(lineLength));  // zeroed here, so only the states are cleared
    clearStates(*this);
}

void PitchShifter::reset() {
    std::fill(line.begin(), line.end(), 0.0f);
    clearStates(*this);
}

// Two grains read the line at delays that change by 1 - ratio per sample, so each read point moves
// at ratio times the writing speed, and that shifts the pitch. Their windowed sum is the output.
float PitchShifter::tick(float x) {
    const std::int32_t n = lineLength;
    const std::int32_t l = grainLength;
    // Stored before the reads, because at a delay of 2 or less the interpolation also touches this
    // cell.
    line[static_cast<std::size_t>(writeIndex)] = x;
    const std::int32_t w0 = writeIndex;
    writeIndex = writeIndex + 1 == n ? 0 : writeIndex + 1;
    // The starting delay leaves room for the whole grain. With l = 2205, ratio 2 starts at 2206
    // and shrinks to 2, while ratio 0.5 starts at 2205 and grows to 3307.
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
        // The window is 0 at c = 0, which hides the jump in delay when a grain restarts, and 1 in
        // the middle of the grain.
        const float window =
            0.5f * (1.0f - cosineOf(2.0f * std::numbers::pi_v<float> * static_cast<float>(c) / static_cast<float>(l)));
        out += cubicInterpolate(xm, x0, x1, x2, f) * window;
        c = c + 1 == l ? 0 : c + 1;
    }
    return out;
}

void PitchShifter::advanceSilent(int frames) {
    // An empty line means prepare has not run, and there is no ring to move yet.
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
        // Allocated at the long length in either mode, so setLongMode only has to change
        // combLengths and the indices.
        zeroLine(combLines[i], static_cast<std::size_t>(longLengths[i]));
        combLengths[i] = longMode ? longLengths[i] : normalLengths[i];
        zeroLine(allpassLines[i], static_cast<std::size_t>(std::max(1, scaled(kAllpassLengths[i], rate))));
    }
    // 0.1f is slightly above 0.1, so 44100 Hz gives ceil = 4411 and a size of 4412. The extra cell
    // lets the longest delay be read without landing on the cell just written.
    preDelaySize = static_cast<std::int32_t>(std::ceil(rate * static_cast<double>(0.1f))) + 1;
    zeroLine(preDelayLine, static_cast<std::size_t>(preDelaySize));
    // Recomputes the delay in samples from the stored milliseconds; it needs the new sampleRate
    // and preDelaySize, so it comes after both.
    setPreDelay(preDelayMs);
    shifter.prepare(rate);
    shifter.ratio = exp2Float(shimmerPitch / 12.0f);
    // A one-pole low-pass at 55 Hz, about 0.0078 at 44100 Hz. The comb loop subtracts its output,
    // which makes a low cut; the 80 Hz one below does the same for the shimmer path.
    lowCutCoefficient = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 55.0 / rate));
    shimmerLowCutCoefficient = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 80.0 / rate));
    attackCoefficient = onePole(rate, 0.0005);
    releaseCoefficient = onePole(rate, 0.035);
    openCoefficient = onePole(rate, 0.001);
    closeCoefficient = onePole(rate, 0.03);
    mix.prepare(rate);
    // The lines were all zeroed above (the shifter's by its prepare).
    clearStates(*this);
}

void Reverb::reset() {
    for (int i = 0; i < 4; ++i) {
        // Fills the whole allocation, including the cells beyond the normal length, so a later
        // switch to long mode finds no old sound there.
        std::fill(combLines[i].begin(), combLines[i].end(), 0.0f);
        std::fill(allpassLines[i].begin(), allpassLines[i].end(), 0.0f);
    }
    std::fill(preDelayLine.begin(), preDelayLine.end(), 0.0f);
    shifter.reset();
    clearStates(*this);
    mix.rest();
}

void Reverb::setLongMode(bool on) {
    if (on == longMode) return;
    longMode = on;
    for (int i = 0; i < 4; ++i) {
        combLengths[i] = on ? longLengths[i] : normalLengths[i];
        // A shorter length can leave the index past the end: 1500 with a new length of 1200
        // becomes 300. The line contents stay.
        combIndices[i] %= combLengths[i];
    }
}

void Reverb::setPreDelay(float ms) {
    preDelayMs = std::isnan(ms) ? 0.0f : clampToRow(ParamRow::reverb_pre_delay, ms);
    const double samples = std::round(static_cast<double>(preDelayMs) * 0.001 * sampleRate);
    // process corrects a negative read index by adding preDelaySize once, so the delay must stay
    // below that size. 20 ms at 44100 Hz is 882 samples.
    preDelaySamples = static_cast<std::int32_t>(std::clamp(samples, 0.0, static_cast<double>(std::max(0, preDelaySize - 1))));
}

void Reverb::setShimmerPitch(float semitones) {
    shimmerPitch = clampToRow(ParamRow::reverb_shimmer_pitch, semitones);
    shifter.ratio = exp2Float(shimmerPitch / 12.0f);
}

namespace reverb_chunk {

// Snapshot of the comb positions and filter states before a chunk. The line contents are not in
// it; restoreCombs takes them from the values read during the chunk.
CombStart saveCombs(const Reverb& r) {
    CombStart s{};
    std::copy_n(r.combIndices, 4, s.indices);
    std::copy_n(r.dampingStates, 4, s.damping);
    std::copy_n(r.lowCutStates, 4, s.lowCut);
    return s;
}

// Undoes m frames of comb work: read[i][n] must be what comb i held at its index in frame n,
// before the overwrite, and combLengths must not have changed since saveCombs.
void restoreCombs(Reverb& r, const CombStart& s, int m, const float (*read)[kChunk]) {
    std::copy_n(s.indices, 4, r.combIndices);
    std::copy_n(s.damping, 4, r.dampingStates);
    std::copy_n(s.lowCut, 4, r.lowCutStates);
    for (int i = 0; i < 4; ++i) {
        float* line = r.combLines[i].data();
        const std::int32_t length = r.combLengths[i];
        // Backwards, because a line shorter than m is visited more than once. With length 3 and m
        // = 5, frames 4 and 1 share a cell, and frame 1, written last, holds the value from before
        // the chunk.
        for (int n = m - 1; n >= 0; --n) {
            const std::int32_t at = static_cast<std::int32_t>((static_cast<std::int64_t>(s.indices[i]) + n) % length);
            line[at] = read[i][n];
        }
    }
}

} // namespace reverb_chunk

const ReverbKernels& reverbKernels(SimdLevel level) {
    static constexpr ReverbKernels sse2{&reverb_chunk::runWithoutShimmerSse2};
    static constexpr ReverbKernels avx2{&reverb_chunk::runWithoutShimmerAvx2};
    // The tables are static, so the returned reference stays valid; the AVX2 table fills the last
    // two slots.
    return kernelsForLevel(level, sse2, avx2, avx2);
}

void Reverb::process(float* left, float* right, int frames) {
    mix.begin();
    if (inactive || frames <= 0 || preDelayLine.empty()) return;
    const float fb = loopGain(size, longMode);
    // A comb's gain can reach 1 / (1 - fb), so the send shrinks by that factor. At size 0.5 in
    // normal mode fb is 0.84, and full shimmer sends 0.144; times 6.25 this gives a loop gain of
    // about 0.9.
    const float send = shimmerAmount * 0.9f * (1.0f - fb);
    const bool shimmer = shimmerAmount > 0.0f;
    if (!shimmer) {
        const auto run = kernels().runWithoutShimmer;
        for (int n0 = 0; n0 < frames; n0 += reverb_chunk::kChunk)
            run(*this, left + n0, right + n0, std::min(reverb_chunk::kChunk, frames - n0), fb, send);
        return;
    }
    const bool gated = gate > 0.0f;
    const std::int32_t preSize = preDelaySize;
    for (int n = 0; n < frames; ++n) {
        const float inL = left[n], inR = right[n];
        const float mono = (inL + inR) * 0.5f;
        // Written before the read, so a pre-delay of 0 returns the current sample.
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
            // Reading the cell before overwriting it makes the comb delay exactly combLengths[i]
            // samples.
            const float y = line[idx];
            // damp = 0 passes y unchanged; values nearer 1 lean on the previous state and take
            // more treble out on each pass.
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
            // tanh holds the returned signal within -1..1, so the shimmer loop stays bounded; the
            // next frame adds it to the comb input.
            shimmerFeedback = tanhOf(v - shimmerLowCutState);
        } else {
            shimmerFeedback = 0.0f;
            shimmerLowCutState = 0.0f;
        }

        // Schroeder allpass with gain 0.7: the output works out as 0.51 d - 0.7 x, so an impulse
        // comes out at once as -0.7 and again one line length later as 0.51.
        auto allpass = [this](int k, float x) {
            LineBuffer& line = allpassLines[k];
            std::int32_t& idx = allpassIndices[k];
            const float d = line[static_cast<std::size_t>(idx)];
            const float w = x + 0.7f * d;
            line[static_cast<std::size_t>(idx)] = w + kAntiDenormal;
            idx = idx + 1 == static_cast<std::int32_t>(line.size()) ? 0 : idx + 1;
            return d - 0.7f * w;
        };
        // Both sides start from the same mono sum; the stereo image comes from running it through
        // separate allpass pairs.
        float wetL = allpass(1, allpass(0, sum));
        float wetR = allpass(3, allpass(2, sum));

        if (gated) {
            // The gate follows the dry input before the pre-delay, not the tail, so the tail is
            // cut when the playing stops.
            reverb_chunk::followGate(*this, std::fabs(mono));
            // gate sets how far a closed gate cuts: at 0.4 with gateGain 0 the tail keeps a factor
            // of 0.6.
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
    // The indices move as if the frames had been processed, wrapped at the length of the current
    // mode.
    for (int i = 0; i < 4; ++i) combIndices[i] = ringAdvance(combIndices[i], frames, combLengths[i]);
    for (int k = 0; k < 4; ++k)
        allpassIndices[k] = ringAdvance(allpassIndices[k], frames, static_cast<std::int32_t>(allpassLines[k].size()));
    if (shimmerAmount > 0.0f) {
        shifter.advanceSilent(frames);
    } else {
        // With shimmer off the loop state is dropped, so turning it up later does not release an
        // old feedback value.
        shimmerFeedback = 0.0f;
        shimmerLowCutState = 0.0f;
    }
    if (gate > 0.0f) {
        // The gate's followers fall on silence until both rest at 0.
        for (int n = 0; n < frames && (envelope != 0.0f || gateGain != 0.0f); ++n) reverb_chunk::followGate(*this, 0.0f);
    }
}

// Estimates the time for a 60 dB fall, capped at 15 s. Each comb pass scales the level by fb, so
// 60 dB takes 3 / -log10(fb) passes: about 39.6 for size 0.5 in normal mode. Damping, low cut and
// shimmer are not counted, and NaN inputs fall back to size 0.5 and no pre-delay.
float reverbDecaySeconds(float size, bool longMode, float preDelayMs) {
    const float clampedSize = std::isnan(size) ? 0.5f : std::clamp(size, 0.0f, 1.0f);
    const double fb = Reverb::loopGain(clampedSize, longMode);
    const double longest = static_cast<double>(longMode ? Reverb::kLongLengths[1] : Reverb::kNormalLengths[1]) / 44100.0;
    const double preDelay =
        std::isnan(preDelayMs) ? 0.0 : static_cast<double>(clampToRow(ParamRow::reverb_pre_delay, preDelayMs)) * 0.001;
    return static_cast<float>(std::min(preDelay + 3.0 * longest / -std::log10(fb), 15.0));
}

} // namespace lumo::dsp
