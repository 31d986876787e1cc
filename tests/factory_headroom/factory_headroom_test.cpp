// Headroom of the factory presets: five-note chords from C1 up, close, open
// and minor, played at velocity 1 on every preset (a section preset on
// "Init"), never reach -1 dBFS true peak. The sound is voiced by the
// presets' own levels, so this holds the presets, not a limiter. Each chord
// starts its voices at other random phases (its own seed), which decide how
// far the onsets stack up; the presets are voiced with room for many more
// draws than these (orvanta-voice-presets --sweep --seeds 64). Rendering 75
// chords of 2 s for 69 presets needs an optimised build: the sanitizer builds
// leave this program out, CI runs it in the windows build under wine.
#include "presets/library/preset_library.h"
#include "tools/voice_presets/sound_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {
namespace factory_headroom_test {

namespace {

using namespace orvanta::sound;

constexpr double kCeilingDbtp = -1.0;

// A sine of the given amplitude at frequency `cycle` times the sample rate,
// starting at `phase` radians, one second long. It fades in over 10 ms: an
// abrupt start would ring over its crest in any band-limited interpolation.
std::vector<float> sine(double amplitude, double cycle, double phase) {
    constexpr std::size_t kFade = 480;
    std::vector<float> s(48000);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double fade = std::min(1.0, static_cast<double>(i) / kFade);
        s[i] = static_cast<float>(fade * amplitude *
                                  std::sin(2.0 * std::numbers::pi * cycle * static_cast<double>(i) + phase));
    }
    return s;
}

TEST(FactoryHeadroom, TheMeterFindsPeaksBetweenSamples) {
    struct Case {
        const char* what;
        std::vector<float> samples;
        double truePeakDb;
        double tolerance;
    };
    std::vector<float> impulse(64, 0.0f);
    impulse[20] = -0.5f;
    // 12 kHz with its crests halfway between samples: the samples read 1, 1,
    // -1, -1, ... (0 dBFS), the crests are at +3 dB.
    const std::vector<float> over = sine(std::numbers::sqrt2, 0.25, std::numbers::pi / 4.0);
    const Case cases[] = {
        {"silence", std::vector<float>(480, 0.0f), -200.0, 0.0},
        // An impulse's own sample is the peak; every interpolated point is smaller.
        {"impulse", impulse, 20.0 * std::log10(0.5), 1e-9},
        // 1 kHz at full scale: samples land within 0.002 dB of the crest anyway.
        {"1 kHz at 0 dBFS", sine(1.0, 1000.0 / kRate, 0.0), 0.0, 0.01},
        // The interpolator's half-sample phase finds the crest: its gain at
        // 12 kHz is -0.03 dB.
        {"12 kHz with crests between samples", over, 20.0 * std::log10(std::numbers::sqrt2), 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(truePeakDb(c.samples), c.truePeakDb, c.tolerance);
    }
    // A stereo render reads as its louder channel.
    Audio stereo;
    stereo.left = sine(0.5, 0.25, std::numbers::pi / 4.0);
    stereo.right = over;
    EXPECT_DOUBLE_EQ(truePeakDb(stereo), truePeakDb(over));
}

TEST(FactoryHeadroom, TheSweepCoversFiveOctavesOfRootsInThreeVoicingsEachWithItsOwnSeed) {
    const auto chords = sweepChords();
    ASSERT_EQ(chords.size(), 75u);
    EXPECT_EQ(chordText(chords.front()), "24-28-31-36-40");
    EXPECT_EQ(chordText(chords[1]), "24-31-36-40-43");
    EXPECT_EQ(chordText(chords[2]), "24-27-31-36-39");
    EXPECT_EQ(chordText(chords.back()), "72-75-79-84-87");
    EXPECT_EQ(chordText(chords[3 * 23 + 1]), "70-77-82-86-89");
    std::set<std::uint64_t> seeds;
    for (std::size_t i = 0; i < chords.size(); ++i)
        for (int round = 0; round < 64; ++round) seeds.insert(sweepSeed(i, round));
    EXPECT_EQ(seeds.size(), 75u * 64u);
    EXPECT_EQ(seeds.count(0), 0u) << "0 would keep the engine's own seed";
}

TEST(FactoryHeadroom, NoSweepChordAtFullVelocityReachesMinusOneDbTruePeak) {
    const auto chords = sweepChords();
    int presets = 0;
    for (const auto& file : lumo::instrument::factoryPresetFiles()) {
        SCOPED_TRACE(file.path);
        auto patch = readPreset(std::string_view(file.text, file.length));
        ASSERT_TRUE(patch.has_value());
        ++presets;
        const Sound sound = soundOf(std::move(*patch));
        double worst = -200.0;
        std::string loudest;
        for (std::size_t i = 0; i < chords.size(); ++i) {
            const Chord& chord = chords[i];
            const Audio audio = renderChord(sound, chord, sweepSeed(i, 0));
            for (const float x : audio.left) ASSERT_TRUE(std::isfinite(x)) << chordText(chord);
            const double peak = truePeakDb(audio);
            if (peak > worst) {
                worst = peak;
                loudest = chordText(chord);
            }
        }
        EXPECT_LT(worst, kCeilingDbtp) << "reaches " << worst << " dBTP on " << loudest;
    }
    EXPECT_EQ(presets, 69);
}

} // namespace

} // namespace factory_headroom_test
} // namespace
