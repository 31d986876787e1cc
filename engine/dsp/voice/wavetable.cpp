#include "engine/dsp/voice/wavetable.h"

#include "engine/dsp/common/float_functions.h"

#include "engine/dsp/common/interpolate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

namespace lumo::dsp {
namespace {

constexpr std::size_t kSize = static_cast<std::size_t>(Wavetable::kFrameSize);
constexpr std::size_t kMask = kSize - 1;
constexpr int kHarmonics = Wavetable::kMaxHarmonics;

int harmonicsOfLevel(int k) { return std::max(1, kHarmonics >> k); }

// cos and sin of 2 pi m / 2048 for the exact integer phase index m. The Fourier
// sums read these instead of calling cos and sin per term: the index
// (n x h) mod 2048 is exact, so every term gets the very value a direct call
// with that index would give, and no phase error accumulates.
struct PhaseTable {
    std::array<double, kSize> cosine{};
    std::array<double, kSize> sine{};
    PhaseTable() {
        constexpr double kTwoPi = 6.283185307179586476925286766559;
        for (std::size_t m = 0; m < kSize; ++m) {
            const double theta = kTwoPi * static_cast<double>(m) / static_cast<double>(kSize);
            cosine[m] = std::cos(theta);
            sine[m] = std::sin(theta);
        }
    }
};

const PhaseTable& phaseTable() {
    static const PhaseTable table;
    return table;
}

// Every level sums harmonics 1..K in ascending order, so level k's samples are
// the running sum over all harmonics, taken when h reaches K. One running sum
// per frame fills all eleven levels with exactly the additions (in the same
// order) that summing each level on its own would make.
void resetLevels(std::vector<Wavetable::Level>& levels, std::size_t frameCount) {
    levels.assign(static_cast<std::size_t>(Wavetable::kLevelCount), Wavetable::Level{});
    for (Wavetable::Level& level : levels) {
        level.frameSize = Wavetable::kFrameSize;
        level.frames.assign(frameCount, std::vector<float>(kSize, 0.0f));
    }
}

// Copies the running sums into every level whose last harmonic is `h`.
void takeLevels(std::vector<Wavetable::Level>& levels, const std::vector<std::vector<float>>& sums, int h,
                int lastHarmonic) {
    for (int k = 0; k < Wavetable::kLevelCount; ++k) {
        if (std::min(harmonicsOfLevel(k), lastHarmonic) != h) continue;
        for (std::size_t f = 0; f < sums.size(); ++f) levels[static_cast<std::size_t>(k)].frames[f] = sums[f];
    }
}

} // namespace

void Wavetable::buildFromSpectra(const std::vector<std::vector<float>>& lists) {
    const std::size_t count = lists.size();
    frameCount = static_cast<std::int32_t>(count);
    resetLevels(levels, count);

    std::size_t longest = 0;
    for (const auto& list : lists) longest = std::max(longest, list.size());
    const int lastHarmonic = static_cast<int>(std::min<std::size_t>(longest, kHarmonics));
    if (lastHarmonic == 0) return;

    std::vector<std::vector<float>> sums(count, std::vector<float>(kSize, 0.0f));
    std::vector<float> row(kSize);
    for (int h = 1; h <= lastHarmonic; ++h) {
        const auto index = static_cast<std::size_t>(h - 1);
        bool used = false;
        for (const auto& list : lists) used = used || (index < list.size() && list[index] != 0.0f);
        if (used) {
            // Single precision throughout: angle = n x (h x 6.2831855) x 2^-11.
            const float step = static_cast<float>(h) * 6.2831855f;
            for (std::size_t n = 0; n < kSize; ++n)
                row[n] = sinFloat(static_cast<float>(n) * step * 0.00048828125f);
            for (std::size_t f = 0; f < count; ++f) {
                const auto& list = lists[f];
                if (index >= list.size() || list[index] == 0.0f) continue;
                const float a = list[index];
                float* sum = sums[f].data();
                for (std::size_t n = 0; n < kSize; ++n) sum[n] += a * row[n];
            }
        }
        takeLevels(levels, sums, h, lastHarmonic);
    }
}

void Wavetable::buildFromFrames(const std::vector<std::vector<float>>& frames) {
    const std::size_t count = frames.size();
    frameCount = static_cast<std::int32_t>(count);
    resetLevels(levels, count);
    if (count == 0) return;

    const PhaseTable& table = phaseTable();
    const double* cosine = table.cosine.data();
    const double* sine = table.sine.data();

    // Analysis: re(h), im(h) for h = 1..1024, summed over n in ascending order in
    // double precision; 2 / 2048 scaling, 1 / 2048 for the Nyquist harmonic.
    std::vector<std::array<float, 2 * kHarmonics>> spectra(count);
    for (std::size_t f = 0; f < count; ++f) {
        const std::vector<float>& x = frames[f];
        const std::size_t length = std::min(x.size(), kSize);
        for (int h = 1; h <= kHarmonics; ++h) {
            double re = 0.0;
            double im = 0.0;
            std::size_t m = 0;
            for (std::size_t n = 0; n < length; ++n) {
                const double v = static_cast<double>(x[n]);
                re += v * cosine[m];
                im += v * sine[m];
                m = (m + static_cast<std::size_t>(h)) & kMask;
            }
            const double scale = h == kHarmonics ? 1.0 / 2048.0 : 2.0 / 2048.0;
            spectra[f][static_cast<std::size_t>(2 * (h - 1))] = static_cast<float>(re * scale);
            spectra[f][static_cast<std::size_t>(2 * (h - 1) + 1)] = static_cast<float>(im * scale);
        }
    }

    // Resynthesis: each term in double precision, added to the f32 sample.
    std::vector<std::vector<float>> sums(count, std::vector<float>(kSize, 0.0f));
    for (int h = 1; h <= kHarmonics; ++h) {
        for (std::size_t f = 0; f < count; ++f) {
            const double re = spectra[f][static_cast<std::size_t>(2 * (h - 1))];
            const double im = spectra[f][static_cast<std::size_t>(2 * (h - 1) + 1)];
            if (re == 0.0 && im == 0.0) continue;
            float* sum = sums[f].data();
            std::size_t m = 0;
            for (std::size_t n = 0; n < kSize; ++n) {
                sum[n] = static_cast<float>(static_cast<double>(sum[n]) + (re * cosine[m] + im * sine[m]));
                m = (m + static_cast<std::size_t>(h)) & kMask;
            }
        }
        takeLevels(levels, sums, h, kHarmonics);
    }
}

std::int32_t Wavetable::mipLevelFor(float frequency, float sampleRate) {
    if (!(frequency > 0.0f)) return 0;
    const float r = sampleRate / (2.0f * frequency);  // harmonics that fit below Nyquist
    if (r >= 1024.0f) return 0;
    // ceil(log2(1024 / r)) from the quotient's exponent e and mantissa m, as
    // the correctly rounded log2f gives it, without a C runtime call per block:
    // above 2^e by a unit or two (e >= 4, or e >= 8) the logarithm lies within
    // half a unit of e and rounds to it.
    const float x = 1024.0f / r;
    if (!(x < 1024.0f)) return 10;  // also a rate that is not a number
    if (!(x > 1.0f)) return x > 0.0f ? 0 : 10;
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const auto e = static_cast<std::int32_t>(bits >> 23) - 127;
    const std::uint32_t m = bits & 0x7FFFFFu;
    const std::uint32_t roundsToE = e >= 8 ? 2u : e >= 4 ? 1u : 0u;
    return m <= roundsToE ? e : e + 1;
}

float Wavetable::read(std::int32_t level, float position, float phase) const {
    if (levels.empty()) return 0.0f;
    const auto last = static_cast<std::int32_t>(levels.size()) - 1;
    const Level& l = levels[static_cast<std::size_t>(std::clamp(level, 0, last))];
    if (l.frames.empty()) return 0.0f;
    const auto lastFrame = static_cast<std::int32_t>(l.frames.size()) - 1;
    if (lastFrame == 0) return readFrame(l.frames[0], phase);

    // Positions outside 0..1 (or NaN) play the nearest end frame.
    const float pos = position > 0.0f ? (position < 1.0f ? position : 1.0f) : 0.0f;
    const float p = static_cast<float>(lastFrame) * pos;
    const float whole = std::trunc(p);
    const auto i = std::min(static_cast<std::int32_t>(whole), lastFrame);
    const auto j = std::min(lastFrame, i + 1);
    const float a = readFrame(l.frames[static_cast<std::size_t>(i)], phase);
    const float b = readFrame(l.frames[static_cast<std::size_t>(j)], phase);
    return a + (b - a) * (p - whole);
}

float Wavetable::readFrame(const std::vector<float>& frame, float phase) {
    const std::size_t n = frame.size();
    if (n == 0) return 0.0f;
    float s = static_cast<float>(n) * phase;
    // Phases reach here through modulation: NaN, infinite or absurdly large ones
    // read the frame start instead of indexing out of bounds.
    if (!(std::fabs(s) < 1.0e15f)) s = 0.0f;
    const float whole = std::floor(s);
    const float t = s - whole;
    const auto i = static_cast<std::int64_t>(whole);
    const float* x = frame.data();
    if ((n & (n - 1)) == 0) {
        // Every built frame has 2048 samples: wrap by masking (negative indices
        // wrap too, in two's complement).
        const std::uint64_t mask = n - 1;
        const auto u = static_cast<std::uint64_t>(i);
        return cubicInterpolate(x[(u - 1) & mask], x[u & mask], x[(u + 1) & mask], x[(u + 2) & mask], t);
    }
    const auto size = static_cast<std::int64_t>(n);
    const auto at = [&](std::int64_t k) { return x[static_cast<std::size_t>(((k % size) + size) % size)]; };
    return cubicInterpolate(at(i - 1), at(i), at(i + 1), at(i + 2), t);
}

} // namespace lumo::dsp
