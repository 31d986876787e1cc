/*
 * Each response is measured by sending a one-sample impulse through a unit built for that call and
 * handing the output to impulseToDb. The steps run in a fixed order: return on an empty frequency
 * count, fill the floor on an unusable rate, configure the unit, process in place, convert to dB.
 * The voice filter curves share filterImpulse, while the flanger curve runs its own delay loop
 * around Flanger::read. No state outlives a call, so the curves can be asked for in any order.
 */
#include "engine/dsp/views/response_curves.h"

#include "engine/dsp/effects/auto_filter.h"
#include "engine/dsp/common/clamp_finite.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/effects/flanger.h"
#include "engine/dsp/voice/multimode_filter.h"
#include "engine/dsp/effects/phaser.h"
#include "engine/dsp/views/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace lumo::dsp {

namespace {

// The finite test is needed for infinity, which would pass the lower bound; NaN fails either way.
bool usableRate(double rate) { return std::isfinite(rate) && rate >= kMinResponseRate; }

// A null output is tolerated here, as it is in impulseToDb.
void fillFloor(float* out, std::size_t m) {
    if (out != nullptr) std::fill(out, out + m, kResponseFloorDb);
}

// An impulse holds every frequency at equal strength, so the spectrum of a unit's output is the
// unit's response.
std::vector<float> unitImpulse() {
    std::vector<float> x(kResponseImpulseLength, 0.0f);
    x[0] = 1.0f;
    return x;
}

constexpr std::uint32_t kFilterChoiceCount = 10;  // off + nine types

} // namespace

void filterImpulse(const FilterSetting& setting, float* buffer, std::uint32_t n) {
    // Choices count from 1 for the first type while the filter's own types count from 0: a setting
    // of 12 is limited to 9 and runs as filter type 8.
    const std::uint32_t choice = std::min(setting.type, kFilterChoiceCount - 1);
    if (buffer == nullptr || choice == 0 || !usableRate(setting.sampleRate)) return;
    MultimodeFilter filter;
    filter.setSampleRate(setting.sampleRate);
    filter.type = choice - 1;
    filter.cutoff = setting.cutoff;
    filter.resonance = setting.resonance;
    filter.vowel = setting.vowel;
    filter.drive = 0.0f;
    filter.bypass = false;
    // The filter takes a signed count, so long buffers go in pieces; its state carries over
    // between them. 100000 samples run as 65536 and then 34464.
    constexpr std::uint32_t kChunk = 1u << 16;
    for (std::uint32_t done = 0; done < n;) {
        const std::uint32_t part = std::min(kChunk, n - done);
        filter.process(buffer + done, static_cast<int>(part));
        done += part;
    }
}

void filterResponse(const FilterSetting& setting, const float* freqs, std::int32_t m, float* out) {
    if (m <= 0) return;
    if (!usableRate(setting.sampleRate)) return fillFloor(out, static_cast<std::size_t>(m));
    std::vector<float> x = unitImpulse();
    filterImpulse(setting, x.data(), kResponseImpulseLength);
    impulseToDb(x.data(), kResponseImpulseLength, setting.sampleRate, freqs, m, out);
}

void dualFilterResponse(const FilterSetting& f1, const FilterSetting& f2, bool parallel, const float* freqs,
                        std::int32_t m, float* out) {
    if (m <= 0) return;
    // Only the first rate is checked and used for the frequency axis, but each filter runs at its
    // own setting's rate, so both settings must carry the same one.
    if (!usableRate(f1.sampleRate)) return fillFloor(out, static_cast<std::size_t>(m));
    std::vector<float> x = unitImpulse();
    // With the second filter off, its branch would be the untouched impulse, and adding that would
    // mix dry signal into the curve. The series path avoids this, as its second call then changes
    // nothing.
    if (parallel && f2.type != 0) {
        // The copy must be taken before the first filter overwrites x.
        std::vector<float> y = x;
        filterImpulse(f1, x.data(), kResponseImpulseLength);
        filterImpulse(f2, y.data(), kResponseImpulseLength);
        // Adding samples rather than dB values keeps phase, so cancellation between the two
        // filters shows in the curve.
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += y[i];
    } else {
        filterImpulse(f1, x.data(), kResponseImpulseLength);
        filterImpulse(f2, x.data(), kResponseImpulseLength);
    }
    impulseToDb(x.data(), kResponseImpulseLength, f1.sampleRate, freqs, m, out);
}

void autoFilterResponse(float position, float resonance, double sampleRate, const float* freqs, std::int32_t m,
                        float* out) {
    if (m <= 0) return;
    if (!usableRate(sampleRate)) return fillFloor(out, static_cast<std::size_t>(m));
    AutoFilter unit;
    unit.prepare(sampleRate);
    unit.inactive = false;
    unit.position = clampFinite(position, 0.0f, 1.0f);
    unit.reso = clampFinite(resonance, 0.0f, 1.0f);
    unit.rate = 0.0f;  // no sweep: the oscillator stays at its start
    unit.depth = 0.0f;
    unit.mix = 1.0f;   // the filter alone, no dry part
    std::vector<float> left = unitImpulse();
    // The right channel only gets silence, and the curve is taken from the left.
    std::vector<float> right(kResponseImpulseLength, 0.0f);
    unit.process(left.data(), right.data(), static_cast<int>(kResponseImpulseLength));
    impulseToDb(left.data(), kResponseImpulseLength, sampleRate, freqs, m, out);
}

void flangerResponse(float manualMs, float feedback, float mix, double sampleRate, const float* freqs,
                     std::int32_t m, float* out) {
    if (m <= 0) return;
    if (!usableRate(sampleRate)) return fillFloor(out, static_cast<std::size_t>(m));
    const float fb = clampFinite(feedback, -0.95f, 0.95f);
    const float wet = clampFinite(mix, 0.0f, 1.0f);
    // The unit never reads closer than one sample behind the write index.
    const float delay =
        std::max(1.0f, static_cast<float>(clampFinite(manualMs, 0.1f, 10.0f) * 0.001 * sampleRate));
    // The line only ever needs to hold the impulse and the read's neighbours;
    // a tap further back than that never reaches the impulse at all.
    constexpr std::int32_t kLine = static_cast<std::int32_t>(kResponseImpulseLength) + 8;
    // At 1 MHz a 10 ms delay is 10000 samples, beyond the limit of 4102. The tap then counts as
    // silent and the curve is flat, since normalising removes the constant gain.
    const bool tapReaches = delay <= static_cast<float>(kLine - 2);
    std::vector<float> line(static_cast<std::size_t>(kLine), 0.0f);
    std::vector<float> y = unitImpulse();
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kResponseImpulseLength); ++i) {
        const float x = y[static_cast<std::size_t>(i)];
        // The tap is read before this sample is written, so feedback acts only on later samples.
        // The line is longer than the loop, so i needs no wrapping.
        const float d = tapReaches ? Flanger::read(line.data(), kLine, i, delay) : 0.0f;
        line[static_cast<std::size_t>(i)] = flushTiny(x + fb * d);
        // Full mix gives the average of x and d, zero mix gives x alone. With x = 1, d = 0 and a
        // mix of 0.5 the result is 0.75.
        y[static_cast<std::size_t>(i)] = x + ((x + d) * 0.5f - x) * wet;
    }
    impulseToDb(y.data(), kResponseImpulseLength, sampleRate, freqs, m, out);
}

void phaserResponse(float centreHz, float feedback, std::int32_t stages, float mix, double sampleRate,
                    const float* freqs, std::uint32_t m, float* out) {
    if (m == 0) return;
    // impulseToDb takes a signed count and writes nothing for a negative one, so the unsigned
    // count is limited before the cast.
    const auto count = static_cast<std::int32_t>(
        std::min<std::uint32_t>(m, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())));
    if (!usableRate(sampleRate)) return fillFloor(out, static_cast<std::size_t>(count));
    Phaser unit;
    unit.prepare(sampleRate);
    unit.inactive = false;
    unit.rate = 0.0f;  // the sweep stays at its start, where it reads the centre
    unit.depth = 0.0f;
    unit.centre = clampFinite(centreHz, 20.0f, 18000.0f);
    unit.feedback = clampFinite(feedback, -0.95f, 0.95f);
    unit.stages = std::clamp(stages, 2, Phaser::kMaxStages);
    unit.mix.request(clampFinite(mix, 0.0f, 1.0f));
    std::vector<float> left = unitImpulse();
    std::vector<float> right(kResponseImpulseLength, 0.0f);
    unit.process(left.data(), right.data(), static_cast<int>(kResponseImpulseLength));
    impulseToDb(left.data(), kResponseImpulseLength, sampleRate, freqs, count, out);
}

} // namespace lumo::dsp
