#include "engine/dsp/voice/grain_engine.h"

#include "engine/dsp/common/clamp_finite.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/random.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
// Longest grain; keeps the sample count of a grain far inside 32 bits.
constexpr double kMaxGrainSeconds = 10.0;
constexpr float kMaxJitterCents = 4800.0f;

// Wraps a finite or non-finite read position into 0 .. length.
double wrapPosition(double p, double length) {
    p = std::fmod(p, length);
    if (p < 0.0) p += length;
    if (!(p < length)) p = 0.0;  // rounding up to length, or NaN
    return p;
}

// One period of the Hann window, 0.5 (1 - cos(2 pi x)), at kSize + 1 points
// (the last equals the first) for a linear read: at most 1.5e-7 off.
struct HannTable {
    static constexpr int kSize = 4096;
    std::array<float, kSize + 1> w{};
    HannTable() {
        for (int i = 0; i <= kSize; ++i)
            w[static_cast<std::size_t>(i)] =
                static_cast<float>(0.5 * (1.0 - std::cos(kTwoPi * i / kSize)));
    }
};

const HannTable& hannTable() {
    static const HannTable table;
    return table;
}

struct GrainSpan {
    const float* left;
    const float* right;
    int length;
};

// Plays one grain for count samples, adding into outLeft/outRight. The window
// is read from the Hann table at the grain's age / length, so a sample's value
// depends only on the grain's age, not on where a block or span began.
// Wrap: the read may cross the source's ends (indices and position wrap);
// otherwise every index of the span is known to lie inside the source.
// LargeStep: the step may reach the source length, so the wrap needs fmod.
template <bool Mono, bool Wrap, bool LargeStep>
void playGrain(const GrainSpan& src, double& position, double step, int age, int length,
               float gainLeft, float gainRight, float* outLeft, float* outRight, int count) {
    const int len = src.length;
    const double lenD = len;
    const float* L = src.left;
    const float* R = src.right;
    const HannTable& hann = hannTable();
    const double toIndex = static_cast<double>(HannTable::kSize) / length;
    double pos = position;
    for (int k = 0; k < count; ++k) {
        const int i = static_cast<int>(pos);  // pos is in 0 .. len
        const auto t = static_cast<float>(pos - i);
        int im1 = i - 1, i1 = i + 1, i2 = i + 2;
        if constexpr (Wrap) {
            if (i == 0) im1 = len - 1;
            if (i1 >= len) i1 -= len;
            if (i2 >= len) i2 -= len;
        }
        float v = cubicInterpolate(L[im1], L[i], L[i1], L[i2], t);
        if constexpr (!Mono) v = (v + cubicInterpolate(R[im1], R[i], R[i1], R[i2], t)) * 0.5f;
        const auto x = static_cast<float>((age + k) * toIndex);
        const int j = std::min(static_cast<int>(x), HannTable::kSize - 1);
        const float w = hann.w[j] + (hann.w[j + 1] - hann.w[j]) * (x - static_cast<float>(j));
        const float s = v * w;
        outLeft[k] += s * gainLeft;
        outRight[k] += s * gainRight;

        pos += step;
        if constexpr (Wrap) {
            if constexpr (LargeStep) {
                pos = wrapPosition(pos, lenD);
            } else {
                if (pos >= lenD) pos -= lenD;
                else if (pos < 0.0) pos += lenD;
                if (!(pos < lenD)) pos = 0.0;
            }
        }
    }
    position = pos;
}

template <bool Mono>
void playGrainSpan(const GrainSpan& src, double& position, double step, int age, int length,
                   float gainLeft, float gainRight, float* outLeft, float* outRight, int count) {
    const double lenD = src.length;
    // Positions the span reads, with a sample of margin for rounding: when they
    // keep two samples from either end no index can wrap.
    const double first = position, last = position + step * count;
    if (std::min(first, last) >= 2.0 && std::max(first, last) < lenD - 4.0) {
        playGrain<Mono, false, false>(src, position, step, age, length, gainLeft, gainRight, outLeft,
                                      outRight, count);
    } else if (std::fabs(step) < lenD) {
        playGrain<Mono, true, false>(src, position, step, age, length, gainLeft, gainRight, outLeft,
                                     outRight, count);
    } else {
        playGrain<Mono, true, true>(src, position, step, age, length, gainLeft, gainRight, outLeft,
                                    outRight, count);
    }
}

} // namespace

void GrainEngine::prepare(double sampleRate) {
    if (!(sampleRate >= 1000.0 && sampleRate <= 1.0e7)) sampleRate = 44100.0;
    rate = sampleRate;
    grainCount = kGrainCount;
    hannTable();  // built here, not on the audio thread
    active.fill(false);
    position.fill(0.0);
    step.fill(0.0);
    age.fill(0);
    length.fill(1);
    gainLeft.fill(0.707f);
    gainRight.fill(0.707f);
    spawnPhase = 0.0f;
}

void GrainEngine::clear() {
    active.fill(false);
    spawnPhase = 0.0f;
}

int GrainEngine::activeCount() const {
    return static_cast<int>(std::count(active.begin(), active.end(), true));
}

void GrainEngine::render(float* outLeft, float* outRight, int n, const float* sourceLeft,
                         const float* sourceRight, int sourceLength, double sourceRate,
                         float frequency, const GrainSettings& settings,
                         std::uint32_t& randomState) {
    if (n <= 0) return;
    std::fill(outLeft, outLeft + n, 0.0f);
    std::fill(outRight, outRight + n, 0.0f);
    if (sourceLength <= 3 || !sourceLeft || !sourceRight || grainCount <= 0) return;
    if (!(sourceRate > 0.0 && std::isfinite(sourceRate))) return;

    // At most one grain starts per output sample, which also bounds the spawn
    // loop for any density a host or script may send.
    const double density = clampFinite(static_cast<double>(settings.density), 0.0, rate);
    const double sizeSeconds =
        clampFinite(static_cast<double>(settings.size) * 0.001, 0.001, kMaxGrainSeconds);
    const auto norm = static_cast<float>(1.0 / std::sqrt(std::max(1.0, density * sizeSeconds)));
    const int grainLength = std::max(16, static_cast<int>(sizeSeconds * rate));
    const float spray = clampFinite(settings.spray, 0.0f, 1.0f);
    const float reverse = clampFinite(settings.reverse, 0.0f, 1.0f);
    const float startPoint = clampFinite(settings.position, 0.0f, 1.0f);
    const float sprayScale = clampFinite(settings.sprayScale, 0.0f, 1.0f);
    const float jitter = clampFinite(settings.pitchJitter, 0.0f, kMaxJitterCents);
    const double pitch = clampFinite(static_cast<double>(frequency), 0.0, 1.0e6);
    const double baseStep = (sourceRate / rate) * pitch / static_cast<double>(kGrainSourcePitch);
    const double lenD = sourceLength;
    const GrainSpan src{sourceLeft, sourceRight, sourceLength};
    const bool mono = sourceLeft == sourceRight;

    // Renders every active grain over output samples [from, to).
    auto playSpan = [&](int from, int to) {
        if (to <= from) return;
        for (int g = 0; g < kGrainCount; ++g) {
            if (!active[g]) continue;
            const int count = std::min(to - from, length[g] - age[g]);
            float* l = outLeft + from;
            float* r = outRight + from;
            if (mono)
                playGrainSpan<true>(src, position[g], step[g], age[g], length[g], gainLeft[g],
                                    gainRight[g], l, r, count);
            else
                playGrainSpan<false>(src, position[g], step[g], age[g], length[g], gainLeft[g],
                                     gainRight[g], l, r, count);
            age[g] += count;
            if (age[g] >= length[g]) active[g] = false;
        }
    };

    auto spawn = [&]() {
        int slot = -1;
        for (int g = 0; g < kGrainCount; ++g) {
            if (!active[g]) {
                slot = g;
                break;
            }
        }
        if (slot < 0) {
            // Steal the grain furthest through its length (first of equals);
            // age / length compared exactly by cross-multiplying.
            slot = 0;
            for (int g = 1; g < kGrainCount; ++g) {
                const auto lhs = static_cast<std::int64_t>(age[g]) * length[slot];
                const auto rhs = static_cast<std::int64_t>(age[slot]) * length[g];
                if (lhs > rhs) slot = g;
            }
        }
        active[slot] = true;
        age[slot] = 0;
        length[slot] = grainLength;
        const float u1 = xorshiftUniform(randomState);
        double start = (static_cast<double>(startPoint) +
                        static_cast<double>((2.0f * u1 - 1.0f) * spray * sprayScale)) * lenD;
        const float u2 = xorshiftUniform(randomState);
        double st = std::exp2(static_cast<double>((2.0f * u2 - 1.0f) * jitter) / 1200.0) * baseStep;
        const float u3 = xorshiftUniform(randomState);
        if (u3 < reverse) {
            // Backwards from where the forward grain would have ended.
            start += grainLength * st;
            st = -st;
        }
        const float u4 = xorshiftUniform(randomState);
        const double a = (static_cast<double>((2.0f * u4 - 1.0f) * spray) + 1.0) * 0.5 * kHalfPi;
        position[slot] = wrapPosition(start, lenD);
        step[slot] = st;
        gainLeft[slot] = static_cast<float>(std::cos(a));
        gainRight[slot] = static_cast<float>(std::sin(a));
    };

    // The grain set changes only where a grain starts, so the grains are played
    // span by span between starts; each output sample still sums the grains in
    // slot order, as a sample-by-sample loop would.
    const double spawnStep = density / rate;
    int spanStart = 0;
    for (int i = 0; i < n; ++i) {
        spawnPhase = static_cast<float>(static_cast<double>(spawnPhase) + spawnStep);
        if (spawnPhase >= 1.0f) {
            playSpan(spanStart, i);
            spanStart = i;
            while (spawnPhase >= 1.0f) {  // once: the step is at most 1
                spawnPhase -= 1.0f;
                spawn();
            }
        }
    }
    playSpan(spanStart, n);

    for (int i = 0; i < n; ++i) {
        outLeft[i] *= norm;
        outRight[i] *= norm;
    }
}

} // namespace lumo::dsp
