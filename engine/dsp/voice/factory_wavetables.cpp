/*
 * Computes wavetables from formulas, along two paths. Spectral builders fill one list of harmonic
 * amplitudes per frame, with harmonic h at index h - 1 and no slot for an offset; time-domain
 * builders sample a function of frame and phase over one cycle. Both paths end in a newly made
 * table, so callers of a builder do not share its result. A fixed list maps ids to builders for
 * lookup, while the default pair is the exception to the fresh-table rule: it is built once and
 * held for the life of the process.
 */
#include "engine/dsp/voice/factory_wavetables.h"

#include "engine/dsp/voice/grain_source.h"

#include "engine/dsp/common/float_functions.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace lumo::dsp {
namespace {

using Lists = std::vector<std::vector<float>>;

// phaseOf divides by 2048, so this length has to stay 2048 for a frame to cover exactly one cycle.
constexpr int kFrameSamples = Wavetable::kFrameSize;
constexpr float kTwoPi = 6.2831855f;

// Phase of sample n of a time-domain frame, n / 2048 in single precision.
float phaseOf(int n) { return static_cast<float>(n) * 0.00048828125f; }

std::shared_ptr<Wavetable> fromSpectra(const Lists& lists) {
    auto table = std::make_shared<Wavetable>();
    table->buildFromSpectra(lists);
    return table;
}

std::shared_ptr<Wavetable> fromFrames(const Lists& frames) {
    auto table = std::make_shared<Wavetable>();
    table->buildFromFrames(frames);
    return table;
}

// Time-domain frames from a sample function f(frame, x).
template <class Sample>
Lists timeFrames(int count, Sample&& sample) {
    // Frames get their full length first, then the function runs once per sample: 32768 calls for
    // 16 frames. The phase x goes from 0 to 2047/2048 and does not reach 1, so formulas dividing
    // by the cycle's remainder see a half-open range.
    Lists frames(static_cast<std::size_t>(count), std::vector<float>(kFrameSamples));
    for (int f = 0; f < count; ++f)
        for (int n = 0; n < kFrameSamples; ++n) frames[static_cast<std::size_t>(f)][static_cast<std::size_t>(n)] = sample(f, phaseOf(n));
    return frames;
}

// Three Gaussian formants over a 100 Hz fundamental, amplitude divided by h.
struct Formants {
    float f[3];
    float w[3];
};

constexpr Formants kVowels[5] = {
    {{300, 870, 2240}, {60, 80, 120}},
    {{570, 840, 2410}, {60, 80, 120}},
    {{730, 1090, 2440}, {90, 110, 170}},
    {{530, 1840, 2480}, {60, 90, 120}},
    {{270, 2290, 3010}, {60, 90, 100}},
};

// Samples the formant curve at multiples of 100 Hz, with w as the standard deviation of each peak.
// For the last vowel, harmonic 3 is 300 Hz, 0.5 widths above the 270 Hz peak, which gives
// exp(-0.125) = 0.882 and, divided by 3, about 0.294.
std::vector<float> formantList(const Formants& v) {
    std::vector<float> list(256);
    for (int h = 1; h <= 256; ++h) {
        const float hz = 100.0f * static_cast<float>(h);
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float d = (hz - v.f[i]) / v.w[i];
            sum += expFloat(-0.5f * d * d);
        }
        list[static_cast<std::size_t>(h - 1)] = sum / static_cast<float>(h);
    }
    return list;
}

// Rounds to steps of 1/127 with halves going away from zero, so 0.5 becomes 64/127. It does not
// limit the range; values beyond -1..1 stay beyond it.
float quantise127(float v) { return std::round(127.0f * v) / 127.0f; }

} // namespace

float besselJ(std::int32_t n, float x) {
    // Running term: t_0 = (x/2)^|n| / |n|!, t_k+1 = t_k x -(x/2)^2 / ((k+1)(k+1+|n|)).
    const std::int32_t order = n < 0 ? -n : n;
    // For n = 1 and x = 2, half is 1 and the terms run 1, -0.5, 0.0833, -0.0069, which sum to
    // about 0.576. At x = 0 only order 0 keeps a first term, so the result is 1 for n = 0 and 0
    // otherwise.
    const float half = x * 0.5f;
    float term = 1.0f;
    for (std::int32_t j = 1; j <= order; ++j) term *= half / static_cast<float>(j);
    const float step = -(half * half);
    float sum = 0.0f;
    for (std::int32_t k = 0; k < 30; ++k) {
        sum += term;
        term *= step / (static_cast<float>(k + 1) * static_cast<float>(k + 1 + order));
    }
    // J_-n = (-1)^n J_n.
    return n < 0 && (order & 1) ? -sum : sum;
}

std::shared_ptr<Wavetable> makeAnalogStackTable() {
    // Exponent 3 (nearly a sine) down to 1 (a saw) over 16 frames.
    Lists lists(16, std::vector<float>(256));
    for (int f = 0; f < 16; ++f) {
        // Harmonic 2 therefore rises from 1/8 in frame 0 to 1/2 in frame 15.
        const float p = 3.0f - 2.0f * (static_cast<float>(f) / 15.0f);
        for (int h = 1; h <= 256; ++h)
            lists[static_cast<std::size_t>(f)][static_cast<std::size_t>(h - 1)] = 1.0f / powFloat(static_cast<float>(h), p);
    }
    return fromSpectra(lists);
}

std::shared_ptr<Wavetable> makeFmBellTable() {
    // A sine carrier at harmonic 1 phase-modulated by a sine at harmonic r:
    // sideband k sits at 1 + k r with amplitude J_k(I); negative frequencies
    // fold back with their sign flipped.
    static constexpr int kRatios[4] = {1, 2, 3, 7};
    Lists lists(16, std::vector<float>(256, 0.0f));
    for (int f = 0; f < 16; ++f) {
        const int r = kRatios[f >> 2];
        // Each group of four frames shares a ratio, and its index range starts one higher than the
        // last group's: 0..3, 1..4, 2..5, then 3..6. Frame 5 has ratio 2 and index 2.
        const float index = static_cast<float>((f % 4) + (f >> 2));
        auto& list = lists[static_cast<std::size_t>(f)];
        for (int k = -20; k <= 20; ++k) {
            const int m = 1 + k * r;
            // Sideband 0 Hz has no slot in the list; skipping it also keeps the index below from
            // becoming -1.
            if (m == 0 || std::abs(m) > 256) continue;
            const float j = besselJ(k, index);
            // Added rather than assigned, because two sidebands can meet on one harmonic. In frame
            // 5, k = 0 gives J_0(2) = 0.224 and k = -1 gives m = -1, whose flipped sign turns
            // J_-1(2) into +0.577, so harmonic 1 ends near 0.80.
            list[static_cast<std::size_t>(std::abs(m) - 1)] += m > 0 ? j : -j;
        }
    }
    return fromSpectra(lists);
}

std::shared_ptr<Wavetable> makePhysicalTable() {
    static constexpr float kPeaks[5] = {0.15f, 0.18f, 0.22f, 0.28f, 0.35f};
    static constexpr float kDrive[5] = {1.5f, 2.0f, 2.5f, 3.0f, 3.5f};
    static constexpr float kBias[5] = {0.4f, 0.55f, 0.7f, 0.85f, 1.0f};
    return fromFrames(timeFrames(16, [](int f, float x) {
        if (f <= 4) {  // skewed triangle
            const float w = kPeaks[f];
            // Rises from -1 at x = 0 to 1 at x = w, then falls back towards -1 at the end of the
            // cycle, so the frames join without a jump.
            return x < w ? 2.0f * x / w - 1.0f : 1.0f - 2.0f * (x - w) / (1.0f - w);
        }
        if (f <= 10) {  // odd partials with an exponential fall
            const int j = f - 5;
            const int partials = 30 + 8 * j;
            // From frame 5 to frame 10 the partials grow from 30 to 70 while the decay drops from
            // 0.1 to 0.025, so later frames are brighter.
            const float decay = 0.1f - 0.015f * static_cast<float>(j);
            float sum = 0.0f;
            for (int k = 0; k < partials; ++k) {
                const float odd = static_cast<float>(2 * k + 1);
                sum += expFloat(-decay * static_cast<float>(k)) * (1.0f / odd) * sinFloat(odd * kTwoPi * x);
            }
            return sum;
        }
        const int i = f - 11;  // biased tanh drive; the analysis drops the offset
        return tanhFloat(sinFloat(kTwoPi * x) * kDrive[i] + kBias[i]);
    }));
}

std::shared_ptr<Wavetable> makePpgDigitalTable() {
    return fromFrames(timeFrames(16, [](int f, float x) {
        const float s = sinFloat(kTwoPi * x);
        float v = 0.0f;
        switch (f) {
        case 0: v = 2.0f * x - 1.0f; break;
        // Truncation gives the steps 0..3, and dividing by 3 rather than 4 lets the top step reach
        // 1: the levels are -1, -1/3, 1/3 and 1.
        case 1: v = 2.0f * (std::trunc(4.0f * x) / 3.0f) - 1.0f; break;
        case 2: v = 2.0f * (std::trunc(8.0f * x) / 7.0f) - 1.0f; break;
        // The second half of the cycle repeats the first, which leaves no odd harmonics.
        case 3: v = (x < 0.05f || (x >= 0.5f && x < 0.55f)) ? 1.0f : -0.3f; break;
        // One and a half ramps fit in the frame, so it ends near 0 and jumps to -1 when the cycle
        // repeats; the next case ends near -0.4 in the same way.
        case 4: v = 2.0f * std::fmod(1.5f * x, 1.0f) - 1.0f; break;
        case 5: v = 2.0f * std::fmod(2.3f * x, 1.0f) - 1.0f; break;
        case 6: v = sinFloat(3.0f * s); break;
        case 7: v = sinFloat(6.0f * s); break;
        case 8: v = s * sinFloat(3.0f * kTwoPi * x); break;
        case 9: v = s * sinFloat(5.0f * kTwoPi * x); break;
        case 10: v = sinFloat(kTwoPi * x + 3.0f * sinFloat(2.0f * kTwoPi * x)); break;
        case 11: v = sinFloat(kTwoPi * x + 4.0f * sinFloat(3.0f * kTwoPi * x)); break;
        case 12: {  // Chebyshev T5(s)
            const float s3 = s * s * s;
            const float s5 = s3 * s * s;
            v = 16.0f * s5 - 20.0f * s3 + 5.0f * s;
            break;
        }
        case 13: {  // Chebyshev T7(s)
            const float s3 = s * s * s;
            const float s5 = s3 * s * s;
            const float s7 = s5 * s * s;
            v = 64.0f * s7 - 112.0f * s5 + 56.0f * s3 - 7.0f * s;
            break;
        }
        case 14: v = std::round(63.0f * (2.0f * x - 1.0f)) / 63.0f; break;
        default: v = std::round(15.0f * (2.0f * x - 1.0f)) / 15.0f; break;
        }
        return quantise127(v);
    }));
}

std::shared_ptr<Wavetable> makeSawTable() {
    std::vector<float> list(1024);
    for (int h = 1; h <= 1024; ++h) list[static_cast<std::size_t>(h - 1)] = 1.0f / static_cast<float>(h);
    return fromSpectra({list});
}

std::shared_ptr<Wavetable> makeSineTable() { return fromSpectra({{1.0f}}); }

std::shared_ptr<Wavetable> makeSpectralFormantTable() {
    // Five vowel rows, interpolated linearly across 16 frames.
    Lists lists;
    lists.reserve(16);
    for (int f = 0; f < 16; ++f) {
        const float t = 4.0f * static_cast<float>(f) / 15.0f;
        // The last frame has t = 4. Holding i at 3 makes it row 3 with u = 1, which is row 4
        // exactly, instead of reading a sixth row through i + 1.
        const int i = std::min(static_cast<int>(t), 3);
        const float u = t - static_cast<float>(i);
        Formants v{};
        for (int k = 0; k < 3; ++k) {
            // Centres and widths are interpolated before the spectrum is made, so peaks glide
            // between vowels rather than crossfading. Frame 5 has t = 1.33, and its first peak
            // sits at 570 + 160 / 3, about 623 Hz.
            v.f[k] = kVowels[i].f[k] + (kVowels[i + 1].f[k] - kVowels[i].f[k]) * u;
            v.w[k] = kVowels[i].w[k] + (kVowels[i + 1].w[k] - kVowels[i].w[k]) * u;
        }
        lists.push_back(formantList(v));
    }
    return fromSpectra(lists);
}

std::shared_ptr<Wavetable> makeSquareTable() {
    // Pulse width 0.5 down to 0.05; the analysis removes the narrow pulses' offset.
    return fromFrames(timeFrames(16, [](int f, float x) {
        const float w = 0.5f - (static_cast<float>(f) / 15.0f) * 0.45f;
        return w > x ? 1.0f : -1.0f;
    }));
}

std::shared_ptr<Wavetable> makeTriangleTable() {
    // Odd harmonics at 1 / h^2 with alternating sign: +1, -1/9, +1/25, ...
    std::vector<float> list(1024, 0.0f);
    // Stepping by 2 leaves the even harmonics at the zero they were filled with.
    for (int h = 1; h <= 1024; h += 2) {
        const float a = 1.0f / (static_cast<float>(h) * static_cast<float>(h));
        list[static_cast<std::size_t>(h - 1)] = (h % 4 == 1) ? a : -a;
    }
    return fromSpectra({list});
}

std::shared_ptr<Wavetable> makeVocalTable() {
    static constexpr int kOrder[5] = {2, 3, 4, 1, 0};
    Lists lists;
    lists.reserve(5);
    // One unblended frame per vowel, in the order of kOrder rather than of the rows.
    for (int row : kOrder) lists.push_back(formantList(kVowels[row]));
    return fromSpectra(lists);
}

const std::array<FactoryWavetable, 10>& factoryWavetables() {
    static constexpr std::array<FactoryWavetable, 10> kTables = {{
        {"factory:analog_stack", &makeAnalogStackTable},
        {"factory:fm_bell", &makeFmBellTable},
        {"factory:physical", &makePhysicalTable},
        {"factory:ppg_digital", &makePpgDigitalTable},
        {"factory:saw", &makeSawTable},
        {"factory:sine", &makeSineTable},
        {"factory:spectral_formant", &makeSpectralFormantTable},
        {"factory:square", &makeSquareTable},
        {"factory:triangle", &makeTriangleTable},
        {"factory:vocal", &makeVocalTable},
    }};
    return kTables;
}

WavetableBuilder factoryWavetableBuilder(std::string_view id) {
    // The whole id has to match, prefix included: "saw" alone finds nothing.
    for (const FactoryWavetable& t : factoryWavetables())
        if (t.id == id) return t.build;
    return nullptr;
}

std::array<std::shared_ptr<Wavetable>, 2> makeDefaultWavetables() {
    // Built once per process (thread-safe static initialisation) and never
    // changed after: every engine holds the same two tables, and their grain
    // renderings stay made for the next engine.
    static const std::array<std::shared_ptr<Wavetable>, 2> kShared = [] {
        // The order has to agree with kDefaultWavetableIds, which names these two tables by
        // position.
        std::array<std::shared_ptr<Wavetable>, 2> tables = {makeAnalogStackTable(), makeSawTable()};
        for (const auto& t : tables) keepGrainRenderings(t);
        return tables;
    }();
    return kShared;
}

} // namespace lumo::dsp
