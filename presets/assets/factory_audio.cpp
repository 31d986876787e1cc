/*
 * Synthesises the procedural samples and picks the engine's builder for each factory wavetable. A
 * reference is first turned into a row number, with a default row for unknown text, and the row
 * then selects what to build. The shared forms keep their results in function-local statics, one
 * slot and one once-flag per row, apart from the tables taken from the engine's own defaults. The
 * sound depends on fixed seeds and on the order of the random draws, so reordering draws changes
 * the audio.
 */
#include "presets/assets/factory_audio.h"

#include "engine/dsp/voice/factory_wavetables.h"
#include "presets/assets/asset_refs.h"
#include "presets/saturating_int.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace lumo::instrument {

namespace {

using lumo::dsp::SampleBuffer;
using lumo::dsp::WavetableBuilder;

// The position of a row is also its index into kBuilders, so a row added or moved here must be
// added or moved there too. A mismatch would still compile and give an id the wrong table.
constexpr std::array<FactoryWavetable, 10> kCatalogue{{
    {"factory:sine", "Sine", true},
    {"factory:triangle", "Triangle", true},
    {"factory:saw", "Saw", true},
    {"factory:square", "Square", true},
    {"factory:analog_stack", "Analog Stack", false},
    {"factory:vocal", "Vocal", false},
    {"factory:ppg_digital", "PPG Digital", false},
    {"factory:spectral_formant", "Spectral", false},
    {"factory:fm_bell", "FM Bell", false},
    {"factory:physical", "Physical", false},
}};

// Builders in catalogue order.
constexpr std::array<WavetableBuilder, 10> kBuilders{
    lumo::dsp::makeSineTable,          lumo::dsp::makeTriangleTable, lumo::dsp::makeSawTable,
    lumo::dsp::makeSquareTable,        lumo::dsp::makeAnalogStackTable, lumo::dsp::makeVocalTable,
    lumo::dsp::makePpgDigitalTable,    lumo::dsp::makeSpectralFormantTable, lumo::dsp::makeFmBellTable,
    lumo::dsp::makePhysicalTable,
};

constexpr std::int32_t kSampleFrames = 88200;
constexpr double kSampleRate = 44100.0;
// Scales a 32-bit draw to a fraction above 0 and up to 1. The top end is reached, because
// converting the largest draws to float rounds them up to 2^32.
constexpr float kInvTwo32 = 0x1p-32f;

// The state must start non-zero: zero would stay zero through all three shifts, while a non-zero
// state never becomes zero.
struct XorShift32 {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Two seconds of silence in both channels. The zero fill gives the generators a full-length buffer
// that they can index directly.
std::shared_ptr<SampleBuffer> newStereo() {
    auto s = std::make_shared<SampleBuffer>();
    s->sampleRate = kSampleRate;
    s->length = kSampleFrames;
    s->left.assign(kSampleFrames, 0.0f);
    s->right.assign(kSampleFrames, 0.0f);
    return s;
}

float timeOf(std::int32_t i) { return static_cast<float>(i) / 44100.0f; }

// Five inharmonic partials of a struck bar on 220 Hz, each with a slow
// tremolo, normalised to a 0.9 peak.
std::shared_ptr<SampleBuffer> bowedMetal() {
    constexpr float ratio[5] = {1.0f, 2.76f, 5.4f, 8.93f, 13.34f};
    constexpr float amp[5] = {1.0f, 0.6f, 0.4f, 0.25f, 0.15f};
    constexpr float rate[5] = {0.13f, 0.21f, 0.31f, 0.17f, 0.27f};
    auto s = newStereo();
    // Starts just above zero so that the division for the gain is defined even if all samples were
    // silent.
    float peak = 1e-6f;
    for (std::int32_t i = 0; i < kSampleFrames; ++i) {
        const float t = timeOf(i);
        float v = 0.0f;
        // Each tremolo swings between 0 and 1 and starts at 0.5. The factor 1382.3008 is 2 pi x
        // 220, so the second partial sounds at 2.76 x 220 = 607.2 Hz.
        for (int k = 0; k < 5; ++k)
            v += (0.5f * std::sin(rate[k] * 6.2831855f * t) + 0.5f) * amp[k] * std::sin(ratio[k] * 1382.3008f * t);
        s->left[static_cast<std::size_t>(i)] = v;
        s->right[static_cast<std::size_t>(i)] = v;
        peak = std::max(peak, std::fabs(v));
    }
    // Needs a second pass, since the peak is known only once all frames are made; a peak of 1.8
    // gives a gain of 0.5. One peak serves both channels because they hold the same values.
    const float gain = 0.9f / peak;
    for (std::int32_t i = 0; i < kSampleFrames; ++i) {
        s->left[static_cast<std::size_t>(i)] *= gain;
        s->right[static_cast<std::size_t>(i)] *= gain;
    }
    return s;
}

// Band-passed noise (two one-pole low-passes, their difference) under a
// 0.08 Hz swell; independent streams per channel.
std::shared_ptr<SampleBuffer> breath() {
    struct Channel {
        XorShift32 noise;
        float lp1 = 0.0f;
        float lp2 = 0.0f;
        float step() {
            const float white = 2.0f * (static_cast<float>(noise.next()) * kInvTwo32) - 1.0f;
            lp1 += (white - lp1) * 0.14600791f;
            lp2 += (lp1 - lp2) * 0.14600791f;
            // For a steady input both filters settle on the same value and the difference goes to
            // 0, which removes the lowest frequencies; the first filter has already softened the
            // highest.
            return lp1 - lp2;
        }
    };
    Channel left{{0xB0EA7401u}};
    Channel right{{0xB0EA7402u}};
    auto s = newStereo();
    for (std::int32_t i = 0; i < kSampleFrames; ++i) {
        const float t = timeOf(i);
        // Stays between 0.4 and 1.0, so the noise never fades out. It starts at 0.7 and reaches
        // about 0.95 by the end of the two seconds.
        const float swell = (0.5f * std::sin(t * 0.50265485f) + 0.5f) * 0.6f + 0.4f;
        const float l = left.step();
        const float r = right.step();
        s->left[static_cast<std::size_t>(i)] = l * swell * 3.0f;
        s->right[static_cast<std::size_t>(i)] = r * swell * 3.0f;
    }
    return s;
}

// Rumble of 38 Hz and 71 Hz with twelve panned, decaying clicks.
std::shared_ptr<SampleBuffer> vinyl() {
    auto s = newStereo();
    for (std::int32_t i = 0; i < kSampleFrames; ++i) {
        const float t = timeOf(i);
        const float v = 0.08f * std::sin(t * 238.76105f) + 0.04f * std::sin(t * 446.10617f);
        s->left[static_cast<std::size_t>(i)] = v;
        s->right[static_cast<std::size_t>(i)] = v;
    }
    // One generator serves all clicks: each takes start, amplitude, pan and length in that order,
    // then one draw per frame. A change to one click's length therefore alters all the clicks
    // after it.
    XorShift32 rng{0x71447001u};
    for (int click = 0; click < 12; ++click) {
        const std::int32_t start = saturatingInt<std::int32_t>(88000.0f * static_cast<float>(rng.next()) * kInvTwo32);
        const float amplitude = 0.5f * (static_cast<float>(rng.next()) * kInvTwo32) + 0.5f;
        const float pan = static_cast<float>(rng.next()) * kInvTwo32;
        const std::int32_t length = 40 + saturatingInt<std::int32_t>(120.0f * static_cast<float>(rng.next()) * kInvTwo32);
        // A click starts at frame 88,000 at the latest and lasts at most 160 frames, so it ends by
        // 88,160; the second condition protects the buffer if those constants change.
        for (std::int32_t j = 0; j < length && start + j < kSampleFrames; ++j) {
            const float n = static_cast<float>(rng.next()) * kInvTwo32;
            // The decay falls to about 37% after 30 frames, and the last factor turns the draw
            // into noise between -1 and 1.
            const float v = std::exp(-static_cast<float>(j) / 30.0f) * amplitude * (2.0f * n - 1.0f);
            // Added on top of the rumble. The two pan gains sum to 1: a pan of 0.25 puts 0.75 of
            // the click on the left and 0.25 on the right.
            s->left[static_cast<std::size_t>(start + j)] += (1.0f - pan) * v;
            s->right[static_cast<std::size_t>(start + j)] += pan * v;
        }
    }
    return s;
}

// The catalogue row of a reference; anything else is the analog stack.
constexpr std::size_t kAnalogStackRow = 4;
// Stops the build if moving catalogue rows leaves the fallback index on another id.
static_assert(kCatalogue[kAnalogStackRow].id == "factory:analog_stack");
std::size_t tableRow(std::string_view reference) {
    for (std::size_t i = 0; i < kCatalogue.size(); ++i)
        if (kCatalogue[i].id == reference) return i;
    return kAnalogStackRow;
}

// The procedural samples: 0 bowed metal (anything else), 1 breath, 2 vinyl.
constexpr std::size_t kSampleCount = 3;
// The result stays below kSampleCount, as the shared arrays need, and its numbers must agree with
// buildSample.
std::size_t sampleRow(std::string_view reference) {
    if (reference == "factory_sample:breath") return 1;
    if (reference == "factory_sample:vinyl") return 2;
    return 0;
}

std::shared_ptr<SampleBuffer> buildSample(std::size_t row) {
    if (row == 1) return breath();
    if (row == 2) return vinyl();
    return bowedMetal();
}

} // namespace

std::span<const FactoryWavetable> factoryWavetables() { return kCatalogue; }

std::string_view wavetableDisplayName(std::string_view reference) {
    // Asking for more characters than a short reference has just yields the whole text, so short
    // or empty input is simply unequal here.
    if (reference.substr(0, kBundledPrefix.size()) == kBundledPrefix) return "Imported";
    for (const FactoryWavetable& row : kCatalogue)
        if (row.id == reference) return row.displayName;
    return "Analog Stack";
}

std::shared_ptr<lumo::dsp::Wavetable> factoryWavetable(std::string_view reference) {
    return kBuilders[tableRow(reference)]();
}

std::shared_ptr<SampleBuffer> factorySample(std::string_view reference) { return buildSample(sampleRow(reference)); }

std::shared_ptr<lumo::dsp::Wavetable> sharedFactoryWavetable(std::string_view reference) {
    const std::size_t row = tableRow(reference);
    // A row matching an engine default returns here, so its slot in `tables` is never filled.
    for (std::size_t k = 0; k < 2; ++k)
        if (kCatalogue[row].id == lumo::dsp::kDefaultWavetableIds[k]) return lumo::dsp::makeDefaultWavetables()[k];
    static std::array<std::once_flag, kCatalogue.size()> built;
    static std::array<std::shared_ptr<lumo::dsp::Wavetable>, kCatalogue.size()> tables;
    // Callers racing for the same row wait for a single build, while other rows are not held up.
    // If a builder throws, the flag stays unset and the next call tries again.
    std::call_once(built[row], [row] { tables[row] = kBuilders[row](); });
    return tables[row];
}

std::shared_ptr<SampleBuffer> sharedFactorySample(std::string_view reference) {
    const std::size_t row = sampleRow(reference);
    static std::array<std::once_flag, kSampleCount> built;
    static std::array<std::shared_ptr<SampleBuffer>, kSampleCount> samples;
    // The flag belongs to the row and not to the text, so an unknown reference shares the bowed
    // metal object.
    std::call_once(built[row], [row] { samples[row] = buildSample(row); });
    return samples[row];
}

} // namespace lumo::instrument
