// The voice's string, modal and granular oscillator modes, sub, noise and
// texture as the engine plays them: pitch, note end, levels, and the granular
// wavetable renderings that the engine builds once per table.
#include "engine/dsp/voice/factory_wavetables.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"
#include "oscs_analysis.h"
#include "tests/support/alloc_counter.h"
#include "voice_fixture.h"
#include "engine/dsp/voice/voice.h"
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/voice/grain_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {
namespace voice_generators_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;
using orvanta::test::VoiceRig;

namespace {

constexpr double kRate = 48000.0;

// A sine at middle C, the pitch a grain source is taken to sound at its own
// rate, recorded at 44.1 kHz (not the engine's rate).
std::shared_ptr<SampleBuffer> middleCSample() {
    auto s = std::make_shared<SampleBuffer>();
    s->sampleRate = 44100.0;
    s->length = 44100;
    s->left.resize(44100);
    for (int i = 0; i < 44100; ++i)
        s->left[static_cast<std::size_t>(i)] =
            static_cast<float>(0.8 * std::sin(2.0 * oscs_test::kPi * 261.6256 * i / 44100.0));
    s->right = s->left;
    return s;
}

// An engine with dry voices and sine tables, playing osc 1 alone.
std::unique_ptr<SynthEngine> oneOscillatorEngine(float mode) {
    auto engine = orvanta::test::makeEngine(kRate, 512);
    orvanta::test::dryVoices(*engine);
    engine->setWavetable(0, makeSineTable());
    engine->setWavetable(1, makeSineTable());
    engine->setParameter(ParamRow::osc1_mode, mode);
    engine->setParameter(ParamRow::osc1_unison, 1.0f);
    engine->setParameter(ParamRow::osc1_drift_amt, 0.0f);
    engine->setParameter(ParamRow::note_bloom_rate, 30.0f);
    return engine;
}

} // namespace

// Key 57 (220 Hz) in every generator mode. The grains are made to follow each
// other without overlap (one of 200 ms every 0.5 s, from the source's start,
// no spray, jitter or reverse), so the pitch of one grain can be measured; the
// first starts at 0.5 s.
TEST(VoiceGenerators, EachModeSoundsAtThePitchOfItsNoteAndEndsWhenReleased) {
    struct Case {
        const char* what;
        float mode;
        float grainSource;
        bool withSample;
        double from;   // seconds: start of the measurement
        double cents;  // tolerance
    };
    // The modal bank detunes each strike by up to 2 cents.
    const Case cases[] = {
        {"karplus-strong", 2.0f, 0.0f, false, 0.05, 0.5},
        {"modal", 3.0f, 0.0f, false, 0.02, 2.5},
        {"granular from the wavetable", 4.0f, 0.0f, false, 0.53, 0.5},
        {"granular from a sample", 4.0f, 1.0f, true, 0.53, 0.5},
        {"granular from an empty sample slot", 4.0f, 1.0f, false, 0.53, 0.5},
    };
    std::vector<float> fromTable;
    for (const Case& c : cases) {
        auto engine = oneOscillatorEngine(c.mode);
        if (c.withSample) engine->setSample(0, middleCSample());
        engine->setParameter(ParamRow::osc1_gran_source, c.grainSource);
        engine->setParameter(ParamRow::osc1_gran_density, 2.0f);
        engine->setParameter(ParamRow::osc1_gran_size, 200.0f);
        engine->setParameter(ParamRow::osc1_gran_spray, 0.0f);
        engine->setParameter(ParamRow::osc1_gran_pitch_jitter, 0.0f);
        engine->setParameter(ParamRow::osc1_gran_reverse, 0.0f);
        engine->hostNoteOn(1, 57, 1.0f);
        const auto held = orvanta::test::renderFrames(*engine, 33600);  // 0.7 s
        const double f = oscs_test::measurePitch(held.left, kRate, 220.0, c.from, 0.04, 0.08);
        EXPECT_NEAR(oscs_test::cents(f, 220.0), 0.0, c.cents) << c.what << ": " << f;
        // A sample slot that holds a sample is played instead of the table; an
        // empty one plays the table.
        if (c.mode == 4.0f && c.grainSource == 0.0f) fromTable = held.left;
        if (c.grainSource == 1.0f) { EXPECT_EQ(held.left == fromTable, !c.withSample) << c.what; }

        engine->hostNoteOff(1, 57);
        const auto after = orvanta::test::renderFrames(*engine, 96000);
        EXPECT_EQ(engine->activeVoiceCount(), 0) << c.what;
        const auto silent = std::count(after.left.end() - 4800, after.left.end(), 0.0f);
        EXPECT_EQ(silent, 4800) << c.what;
    }
}

// An oscillator that is silent in the note's first block has nothing plucked:
// raising its level later in the note leaves the string quiet.
TEST(VoiceGenerators, AStringSilentAtTheNoteStartIsNotPlucked) {
    VoiceRig rig;
    rig.set(ParamRow::osc1_mode, 2.0f);
    rig.set(ParamRow::osc1_level, 0.0f);
    rig.noteOn(57);
    rig.render(64);
    rig.set(ParamRow::osc1_level, 0.8f);
    for (float v : rig.render(4800)) ASSERT_EQ(v, 0.0f);
    rig.noteOn(57);  // the next note plucks
    const auto plucked = rig.render(4800);
    EXPECT_GT(*std::max_element(plucked.begin(), plucked.end()), 0.01f);
}

// Sub alone (osc 1 silent) at key 69: a sine or square one octave below osc 1,
// following osc 1's octave; measured at the sustain level 0.7.
TEST(VoiceGenerators, SubLevelShapeAndPitch) {
    struct Case {
        const char* what;
        float level, shape, octave;
        double frequency, amplitude;  // of the fundamental
    };
    const double sustain = 0.7;
    const double squareFundamental = 4.0 / oscs_test::kPi;
    const Case cases[] = {
        {"sine", 0.5f, 0.0f, 0.0f, 220.0, 0.5 * sustain},
        {"shape 0.49 is still a sine", 0.25f, 0.49f, 0.0f, 220.0, 0.25 * sustain},
        {"square", 0.5f, 0.5f, 0.0f, 220.0, 0.5 * sustain * squareFundamental},
        {"osc 1 an octave up", 0.5f, 0.0f, 1.0f, 440.0, 0.5 * sustain},
        {"level 0", 0.0f, 0.0f, 0.0f, 220.0, 0.0},
    };
    for (const Case& c : cases) {
        VoiceRig rig;
        rig.set(ParamRow::note_bloom_rate, 30.0f);
        rig.set(ParamRow::osc1_level, 0.0f);
        rig.set(ParamRow::osc1_octave, c.octave);
        rig.set(ParamRow::sub_level, c.level);
        rig.set(ParamRow::sub_shape, c.shape);
        rig.noteOn(69);
        const auto x = rig.render(38400);
        const double a = std::abs(oscs_test::toneAt(x, 28800, 9600, c.frequency, kRate));
        EXPECT_NEAR(a, c.amplitude, 0.01 * c.amplitude + 1e-9) << c.what;
        if (c.level == 0.0f) {
            for (float v : x) ASSERT_EQ(v, 0.0f) << c.what;
        }
    }
}

// The noise is added at its level (the same note draws the same noise), the
// pick burst decays after the attack, and with neither nothing sounds.
TEST(VoiceGenerators, NoiseAndPickLevels) {
    auto play = [](float level, float pick) {
        VoiceRig rig;
        rig.set(ParamRow::note_bloom_rate, 30.0f);
        rig.set(ParamRow::osc1_level, 0.0f);
        rig.set(ParamRow::noise_level, level);
        rig.set(ParamRow::pick_attack, pick);
        rig.noteOn(60);
        return rig.render(24000);
    };
    auto rms = [](const std::vector<float>& x, std::size_t from, std::size_t n) {
        double sum = 0.0;
        for (std::size_t i = from; i < from + n; ++i) sum += static_cast<double>(x[i]) * x[i];
        return std::sqrt(sum / static_cast<double>(n));
    };
    const auto quarter = play(0.25f, 0.0f);
    const auto half = play(0.5f, 0.0f);
    EXPECT_GT(rms(quarter, 4800, 19200), 0.01);
    EXPECT_NEAR(rms(half, 4800, 19200) / rms(quarter, 4800, 19200), 2.0, 0.01);

    for (float v : play(0.0f, 0.0f)) ASSERT_EQ(v, 0.0f);

    // Pick attack 0.2: a burst with a time constant of 100 ms.
    const auto picked = play(0.0f, 0.2f);
    const double early = rms(picked, 480, 960);
    EXPECT_GT(early, 0.01);
    EXPECT_LT(rms(picked, 19200, 960), 0.05 * early);
}

// Texture at full amount plays the voice's own signal back texture_delay
// behind: until then the voice sounds as without texture, afterwards it does
// not. A new note starts from an empty ring, so the previous note is not heard.
TEST(VoiceGenerators, TexturePlaysTheVoiceBackAfterItsDelay) {
    auto play = [](bool texture) {
        VoiceRig rig;
        rig.set(ParamRow::texture_bypass, texture ? 0.0f : 1.0f);
        rig.set(ParamRow::texture_amount, 1.0f);
        rig.set(ParamRow::texture_delay, 100.0f);  // 4800 samples
        rig.set(ParamRow::texture_scatter, 0.0f);
        std::vector<float> out;
        for (int note = 0; note < 2; ++note) {
            rig.noteOn(60);
            const auto x = rig.render(9600);
            out.insert(out.end(), x.begin(), x.end());
        }
        return out;
    };
    const auto dry = play(false);
    const auto wet = play(true);
    for (std::size_t note = 0; note < 2; ++note) {
        const std::size_t start = note * 9600;
        for (std::size_t i = start; i < start + 4800; ++i) ASSERT_EQ(wet[i], dry[i]) << i;
        double difference = 0.0;
        for (std::size_t i = start + 4800; i < start + 9600; ++i) difference += std::fabs(wet[i] - dry[i]);
        EXPECT_GT(difference, 1.0) << note;
    }
}

// The granular renderings belong to the engine: built when a table is
// installed or the rate changes, kept through reset, and never rebuilt for a
// note. Playing notes in every mode allocates nothing.
TEST(VoiceGenerators, GranularRenderingsAreBuiltPerTableNotPerNote) {
    auto engine = oneOscillatorEngine(4.0f);
    const WavetableGrainSource& grains = SynthEngineTestAccess::grainSource(*engine, 0);
    const float* rendering = grains.samples.data();
    ASSERT_EQ(grains.samples.size(), static_cast<std::size_t>(kGrainSourceLength));
    EXPECT_EQ(grains.rate, kRate);
    const std::vector<float> sine(grains.samples.begin(), grains.samples.end());
    for (const Voice& v : engine->voicePool()) ASSERT_EQ(v.grainSources, &grains);

    engine->setSample(1, middleCSample());
    engine->setParameter(ParamRow::osc2_level, 0.5f);
    engine->setParameter(ParamRow::osc3_level, 0.5f);
    engine->setParameter(ParamRow::texture_bypass, 0.0f);
    engine->setParameter(ParamRow::texture_amount, 0.5f);
    engine->setParameter(ParamRow::sub_level, 0.3f);
    engine->setParameter(ParamRow::noise_level, 0.2f);
    engine->setParameter(ParamRow::pick_attack, 0.5f);
    engine->setParameter(ParamRow::filt_type, 9.0f);
    engine->setParameter(ParamRow::filt2_type, 7.0f);
    engine->setParameter(ParamRow::filt_routing, 2.0f);
    std::vector<float> left(64), right(64);
    float* outs[2] = {left.data(), right.data()};
    engine->render(outs, 2, 64);

    orvanta::test::AllocationCounter counter;
    std::uint32_t key = 40;
    for (float mode : {2.0f, 3.0f, 4.0f}) {
        for (float source : {0.0f, 1.0f}) {
            engine->setParameter(ParamRow::osc1_mode, mode);
            engine->setParameter(ParamRow::osc2_mode, mode);
            engine->setParameter(ParamRow::osc3_mode, 4.0f);
            engine->setParameter(ParamRow::osc2_gran_source, source);
            for (int note = 0; note < 4; ++note) {
                engine->hostNoteOn(1, key, 0.8f);
                for (int block = 0; block < 8; ++block) engine->render(outs, 2, 64);
                engine->hostNoteOff(1, key);
                key = key < 90 ? key + 5 : 40;
            }
        }
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(grains.samples.data(), rendering);
    EXPECT_TRUE(std::ranges::equal(grains.samples, sine));

    engine->reset();
    EXPECT_TRUE(std::ranges::equal(grains.samples, sine));
    engine->setWavetable(0, makeSawTable());
    EXPECT_FALSE(std::ranges::equal(grains.samples, sine));
    engine->prepare(96000.0, 512);
    EXPECT_EQ(grains.rate, 96000.0);
    EXPECT_EQ(SynthEngineTestAccess::grainSource(*engine, 1).rate, 96000.0);
}

} // namespace voice_generators_test
} // namespace
