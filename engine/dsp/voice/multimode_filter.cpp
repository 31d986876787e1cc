// The multimode filter on its own: its state-variable loops, ladder, formant
// and comb (the filters side by side are in multimode_filter_pairs.cpp).
#include "engine/dsp/voice/multimode_filter.h"
#include "engine/dsp/voice/multimode_filter_steps.h"

#include "engine/dsp/common/interpolate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {
namespace {

using namespace multimode_detail;

template <std::uint32_t T, bool kDrive, bool kBounded>
void runSvf(MultimodeFilter& f, float* buffer, int n, const SvfBlock& b) {
    // States in locals: the buffer may alias them as far as the compiler
    // knows, which would force a reload every sample.
    MultimodeFilter::SvfState st[2] = {f.svf[0], f.svf[1]};
    float energy[2] = {f.svfEnergy[0], f.svfEnergy[1]};
    for (int i = 0; i < n; ++i) buffer[i] = svfSample<T, kDrive, kBounded>(st, energy, b, buffer[i]);
    storeSvf<kBounded>(f, st, energy);
}

template <std::uint32_t T>
void dispatchSvf(MultimodeFilter& f, float* buffer, int n, const SvfBlock& b, bool drive, bool bounded) {
    if (drive) {
        if (bounded) runSvf<T, true, true>(f, buffer, n, b);
        else runSvf<T, true, false>(f, buffer, n, b);
    } else {
        if (bounded) runSvf<T, false, true>(f, buffer, n, b);
        else runSvf<T, false, false>(f, buffer, n, b);
    }
}

// Per-sample loop with the drive chosen once per block.
template <class Tick>
void runShaped(float* buffer, int n, bool drive, float gain, float offset, Tick&& tick) {
    if (drive) {
        for (int i = 0; i < n; ++i) buffer[i] = tick(tanhOf((buffer[i] + offset) * gain));
    } else {
        for (int i = 0; i < n; ++i) buffer[i] = tick(buffer[i] + offset);
    }
}

// The comb's frequency: the cutoff, at least 20 Hz (NaN counts as 20 Hz).
inline double combFrequency(float cutoff) { return clampSafe(static_cast<double>(cutoff), 20.0, 1.0e9); }

// Delay of the open, undamped comb: rate / cutoff samples, 1 .. L - 1.
inline float openCombDelay(float cutoff, double rate) {
    return static_cast<float>(
        clampSafe(rate / combFrequency(cutoff), 1.0, static_cast<double>(MultimodeFilter::kCombLength - 1)));
}

} // namespace

int MultimodeFilter::combLengthFor(double sampleRate) {
    // The comb's delay is at most rate / 20 Hz (the tuned comb's read position
    // lies within a third of a sample of it); reads reach one sample further.
    if (!(sampleRate >= 44100.0)) return kCombLength;
    return static_cast<int>(std::min(std::ceil(sampleRate / 20.0) + 8.0, static_cast<double>(kCombLength)));
}

void MultimodeFilter::setSampleRate(double sampleRate) {
    if (std::isfinite(sampleRate) && sampleRate > 0.0) rate = sampleRate;
    const auto length = combLineHeld ? static_cast<std::size_t>(combLengthFor(rate)) : std::size_t{0};
    // A new vector, so that a shorter line also frees the longer one's memory.
    if (combLine.size() != length) combLine = std::vector<float>(length, 0.0f);
    reset();
}

void MultimodeFilter::reset() {
    for (auto& s : svf) s = SvfState{};
    for (auto& e : svfEnergy) e = 0.0f;
    for (auto& s : ladder) s = 0.0f;
    std::fill(combLine.begin(), combLine.end(), 0.0f);
    combWrite = 0;
    combLp = 0.0f;
    combKeyCutoff = -1.0f;
}

MultimodeFilter::Formants MultimodeFilter::vowelFormants(float vowelPosition) {
    const float p = 4.0f * clampSafe(vowelPosition, 0.0f, 1.0f);
    const int i = static_cast<int>(p);
    const int j = std::min(i + 1, 4);
    const float f = p - static_cast<float>(i);
    float v[6];
    for (int c = 0; c < 6; ++c) {
        const float a = kVowelFormantTable[i][c];
        v[c] = a + (kVowelFormantTable[j][c] - a) * f;
    }
    return {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}};
}

// The comb line position `back` samples behind the write position (0 .. L,
// where L, the line's length, is the slot about to be written).
namespace {

inline int combBehind(int write, int back, int length) {
    const int i = write - back;
    return i < 0 ? i + length : i;
}

inline int combNext(int i, int length) { return i + 1 == length ? 0 : i + 1; }

} // namespace

// Open comb without damping: a linearly interpolated delay of D samples.
float MultimodeFilter::combTickOpen(float x, float delay, float fb) {
    const int length = static_cast<int>(combLine.size());
    // The delay lies within the line at the rate it was sized for; the limit
    // only keeps the reads inside it.
    const int whole = std::min(static_cast<int>(delay), length - 1);
    const float frac = delay - static_cast<float>(static_cast<int>(delay));
    const float a = combLine[static_cast<std::size_t>(combBehind(combWrite, whole, length))];
    const float b = combLine[static_cast<std::size_t>(combBehind(combWrite, whole + 1, length))];
    const float y = flushTiny(x + fb * (a + (b - a) * frac));
    combLine[static_cast<std::size_t>(combWrite)] = y;
    combWrite = combNext(combWrite, length);
    return y;
}

// Tuned comb: Catmull-Rom read `whole - frac` samples back, loop low-pass with
// coefficient a, feedback fb (negative in closed mode).
float MultimodeFilter::combTickTuned(float x, int whole, float frac, float a, float fb) {
    const int length = static_cast<int>(combLine.size());
    const int back = std::min(whole, length - 1);
    const int i = combBehind(combWrite, back, length);
    const int before = i == 0 ? length - 1 : i - 1;
    const int after = combNext(i, length);
    const float v = cubicInterpolate(combLine[static_cast<std::size_t>(before)], combLine[static_cast<std::size_t>(i)],
                                     combLine[static_cast<std::size_t>(after)],
                                     combLine[static_cast<std::size_t>(combNext(after, length))], frac);
    combLp = flushTiny(a * v + (1.0f - a) * combLp);
    const float y = flushTiny(x + combLp * fb);
    combLine[static_cast<std::size_t>(combWrite)] = y;
    combWrite = combNext(combWrite, length);
    return y;
}

// The delay that puts the loop's phase at a whole number of cycles at the
// cutoff: the nominal delay less the phase delay of the loop low-pass
// a / (1 - (1 - a) z^-1), then solved (four fixed-point steps) for the read
// position whose Catmull-Rom interpolation has that phase delay.
void MultimodeFilter::updateCombDelay(float a) {
    const bool closed = combMode != 0;
    const float damp = clampSafe(combDamp, 0.0f, 1.0f);
    if (cutoff == combKeyCutoff && damp == combKeyDamp && closed == combKeyClosed) return;
    combKeyCutoff = cutoff;
    combKeyDamp = damp;
    combKeyClosed = closed;

    const double f = combFrequency(cutoff);
    double d0 = rate / f;
    if (closed) d0 *= 0.5;
    const double w = 2.0 * std::numbers::pi * f / rate;
    const double leak = 1.0 - static_cast<double>(a);
    const double d = d0 - std::atan2(std::sin(w) * leak, 1.0 - std::cos(w) * leak) / w;
    double x = d;
    for (int step = 0; step < 4; ++step) {
        const double c = std::ceil(x);
        const double t = c - x;
        const double wm1 = (1.0 - t / 2.0) * t * t - t / 2.0;
        const double w0 = (1.5 * t - 2.5) * t * t + 1.0;
        const double w1 = (2.0 - 1.5 * t) * t * t + t / 2.0;
        const double w2 = (t / 2.0 - 0.5) * t * t;
        const double phi = std::atan2(w1 * std::sin(w) - wm1 * std::sin(w) + w2 * std::sin(2.0 * w),
                                      w0 + (w1 + wm1) * std::cos(w) + w2 * std::cos(2.0 * w));
        x = x + d - (c - phi / w);
    }
    combDelay = static_cast<float>(x);
}

float MultimodeFilter::combTick(float x) {
    if (combLine.empty()) return x;
    const float fb = clampSafe(resonance, 0.0f, 1.0f) * 0.95f;
    if (combMode == 0 && !(combDamp > 0.0f)) return combTickOpen(x, openCombDelay(cutoff, rate), fb);
    const float a = 1.0f - 0.99f * clampSafe(combDamp, 0.0f, 1.0f);
    updateCombDelay(a);
    const float delay = clampSafe(combDelay, 2.0f, static_cast<float>(kCombLength - 3));
    const float whole = std::ceil(delay);
    return combTickTuned(x, static_cast<int>(whole), whole - delay, a, combMode != 0 ? -fb : fb);
}

void MultimodeFilter::process(float* buffer, int n) {
    if (bypass || buffer == nullptr || n <= 0) return;
    const float res = clampSafe(resonance, 0.0f, 1.0f);
    const float drv = clampSafe(drive, 0.0f, 1.0f);
    const bool driven = drv > 0.001f;
    const float D = driveGain(drv, driven);

    switch (type) {
    case Lp12: case Lp24: case Hp12: case Hp24: case Bp: case Notch: {
        bool bounded = false;
        const SvfBlock b = svfBlock(filterGain(*this), res, D, bounded);
        switch (type) {
        case Lp12: dispatchSvf<Lp12>(*this, buffer, n, b, driven, bounded); break;
        case Lp24: dispatchSvf<Lp24>(*this, buffer, n, b, driven, bounded); break;
        case Hp12: dispatchSvf<Hp12>(*this, buffer, n, b, driven, bounded); break;
        case Hp24: dispatchSvf<Hp24>(*this, buffer, n, b, driven, bounded); break;
        case Bp: dispatchSvf<Bp>(*this, buffer, n, b, driven, bounded); break;
        default: dispatchSvf<Notch>(*this, buffer, n, b, driven, bounded); break;
        }
        break;
    }
    case Ladder: {
        const LadderBlock b = ladderBlock(*this);
        runShaped(buffer, n, b.driven, b.drive, b.offset, [&](float x) { return ladderTick(x, b.G, b.k); });
        break;
    }
    case Formant: {
        const FormantBlock b = formantBlock(*this);
        runShaped(buffer, n, b.driven, b.drive, 0.0f, [&](float x) {
            return formantTick(x, b.g[0], b.k[0], b.g[1], b.k[1], b.g[2], b.k[2]) / b.norm;
        });
        break;
    }
    case Comb: {
        if (combLine.empty()) break;
        const float fb = res * 0.95f;
        if (combMode == 0 && !(combDamp > 0.0f)) {
            const float d = openCombDelay(cutoff, rate);
            runShaped(buffer, n, driven, D, 0.0f, [&](float x) { return combTickOpen(x, d, fb); });
        } else {
            const float a = 1.0f - 0.99f * clampSafe(combDamp, 0.0f, 1.0f);
            updateCombDelay(a);
            const float delay = clampSafe(combDelay, 2.0f, static_cast<float>(kCombLength - 3));
            const float whole = std::ceil(delay);
            const int w = static_cast<int>(whole);
            const float frac = whole - delay;
            const float signedFb = combMode != 0 ? -fb : fb;
            runShaped(buffer, n, driven, D, 0.0f, [&](float x) { return combTickTuned(x, w, frac, a, signedFb); });
        }
        break;
    }
    default:
        break;
    }
}

} // namespace lumo::dsp
