// Reference renders: a fixed phrase through the block scheduler and a synth
// engine, written as a 32-bit float stereo WAV and compared by the SHA-256 of
// its bytes. Any change to what the engine computes, however small, changes a
// digest; a change that only moves or reshapes code must leave every one
// alone. The cases cover the default sound, every factory wavetable in both
// oscillator slots, the arpeggiator with chords and a scale following the host
// transport, and a patch driven by its script.
//
// The engine computes its maths functions itself, so the platforms agree on
// all but the every_effect case, whose effects still call the C runtime's
// double functions (each platform keeps its own digest there).
#include "documents/sha256.h"
#include "engine/dsp/sequencing/block_scheduler.h"
#include "engine/dsp/voice/factory_wavetables.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/param_table.h"
#include "script/script_runtime.h"
#include "engine/dsp/voice/wavetable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using lumo::instrument::ParamRow;

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 480;  // not a multiple of the 64-frame grid
constexpr int kBlocks = 100;           // one second

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A stereo IEEE-float WAV file's bytes.
std::vector<std::uint8_t> wavBytes(const std::vector<float>& left, const std::vector<float>& right) {
    const auto frames = static_cast<std::uint32_t>(left.size());
    const std::uint32_t dataBytes = frames * 8u;
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    for (char c : std::string("RIFF")) out.push_back(static_cast<std::uint8_t>(c));
    putU32(out, 36 + dataBytes);
    for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
    putU32(out, 16);
    putU16(out, 3);  // IEEE float
    putU16(out, 2);
    putU32(out, static_cast<std::uint32_t>(kRate));
    putU32(out, static_cast<std::uint32_t>(kRate) * 8u);
    putU16(out, 8);
    putU16(out, 32);
    for (char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
    putU32(out, dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (float s : {left[i], right[i]}) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &s, 4);
            putU32(out, bits);
        }
    }
    return out;
}

using Setup = std::function<void(lumo::dsp::SynthEngine&)>;

// Plays the phrase: a three-note chord, a fourth note on top, a wavetable
// position sweep and a filter change in the middle of a block, everything
// released at 600 ms; the host transport plays at 132 BPM from beat 8.
std::string renderDigest(const Setup& setup) {
    auto engine = std::make_unique<lumo::dsp::SynthEngine>(makeScriptRuntime);
    lumo::dsp::BlockScheduler scheduler(engine.get());
    engine->prepare(kRate, kBlock);
    scheduler.prepare(kBlock);
    setup(*engine);

    std::vector<float> left(kBlock * kBlocks), right(kBlock * kBlocks);
    const double beatsPerBlock = 132.0 / 60.0 * kBlock / kRate;
    for (int b = 0; b < kBlocks; ++b) {
        scheduler.pushTransport(132.0, true, 8.0 + beatsPerBlock * b, 4, 4);
        if (b == 0) {
            scheduler.pushNoteOn(3, 1, 60, 0.8f);
            scheduler.pushNoteOn(3, 1, 64, 0.7f);
            scheduler.pushNoteOn(250, 1, 67, 0.6f);
        }
        if (b == 12) scheduler.pushNoteOn(17, 1, 72, 1.0f);
        if (b % 5 == 0) scheduler.pushParamChange(100, ParamRow::osc1_wt_pos, static_cast<float>(b) / kBlocks);
        if (b == 20) scheduler.pushParamChange(301, ParamRow::filt_cutoff, 900.0f);
        if (b == 60) {
            for (std::uint32_t key : {60u, 64u, 67u, 72u}) scheduler.pushNoteOff(static_cast<std::int32_t>(key), 1, key, 0.0f);
        }
        scheduler.process(left.data() + b * kBlock, right.data() + b * kBlock, 2, kBlock);
    }
    const auto bytes = wavBytes(left, right);
    return lumo::doc::sha256Hex(bytes.data(), bytes.size());
}

struct GoldenCase {
    const char* name;
    Setup setup;
    const char* linuxDigest;
    const char* windowsDigest;
};

void both(lumo::dsp::SynthEngine& e, std::shared_ptr<lumo::dsp::Wavetable> (*make)()) {
    e.setWavetable(0, make());
    e.setWavetable(1, make());
}

const char* const kScript =
    "on init\n"
    "  modulate(\"filt_cutoff\", -0.3)\n"
    "end\n"
    "on note\n"
    "  if held_count() < 4\n"
    "    play(scale_quantize(pitch + 7), velocity, 150)\n"
    "  end\n"
    "  modulate(\"osc1_wt_pos\", 0.25)\n"
    "end\n"
    "on beat\n"
    "  play(degree(bar() + beat_in_bar()) + 48, 90, 80)\n"
    "  ramp(\"filt_reso\", random(), 120)\n"
    "end\n";

std::vector<GoldenCase> cases() {
    using namespace lumo::dsp;
    std::vector<GoldenCase> c;
    c.push_back({"default", [](SynthEngine&) {},
                 "e2b7d741d329fa5cf65e1cc042d805e68966b0b7c85c4471c39a8de9004be06e",
                 "e2b7d741d329fa5cf65e1cc042d805e68966b0b7c85c4471c39a8de9004be06e"});
    c.push_back({"sine", [](SynthEngine& e) { both(e, makeSineTable); },
                 "68dd803d6f833d8ad39feeec3cb3ead0f6b646fb8e659ee31c09d63fb30660a7",
                 "68dd803d6f833d8ad39feeec3cb3ead0f6b646fb8e659ee31c09d63fb30660a7"});
    c.push_back({"triangle", [](SynthEngine& e) { both(e, makeTriangleTable); },
                 "7fbf3c1f5520838f7c75709ea9ada2c79aa446b9882d1201e1d704fad5d26efd",
                 "7fbf3c1f5520838f7c75709ea9ada2c79aa446b9882d1201e1d704fad5d26efd"});
    c.push_back({"saw", [](SynthEngine& e) { both(e, makeSawTable); },
                 "d7f5481ad726076fb76eaeb441bae185ed315d63709fbfa1691f9cdd569d6745",
                 "d7f5481ad726076fb76eaeb441bae185ed315d63709fbfa1691f9cdd569d6745"});
    c.push_back({"square", [](SynthEngine& e) { both(e, makeSquareTable); },
                 "d78c7a80236b59319afb64d582cf7add69e031d488104cebc0efb254ee921a6a",
                 "d78c7a80236b59319afb64d582cf7add69e031d488104cebc0efb254ee921a6a"});
    c.push_back({"analog_stack", [](SynthEngine& e) { both(e, makeAnalogStackTable); },
                 "e2b7d741d329fa5cf65e1cc042d805e68966b0b7c85c4471c39a8de9004be06e",
                 "e2b7d741d329fa5cf65e1cc042d805e68966b0b7c85c4471c39a8de9004be06e"});
    c.push_back({"vocal", [](SynthEngine& e) { both(e, makeVocalTable); },
                 "22b7fa3534df5eb66eea274ee7bd256c91630818da53653b811a56e47ec61b7d",
                 "22b7fa3534df5eb66eea274ee7bd256c91630818da53653b811a56e47ec61b7d"});
    c.push_back({"ppg_digital", [](SynthEngine& e) { both(e, makePpgDigitalTable); },
                 "cdc80543a7e907be01515a78138cd4911bf5296bf4750330d5ee86ff3baf3816",
                 "cdc80543a7e907be01515a78138cd4911bf5296bf4750330d5ee86ff3baf3816"});
    c.push_back({"spectral_formant", [](SynthEngine& e) { both(e, makeSpectralFormantTable); },
                 "73ff30207b119d6949e1d0ec996ee08dea277114d6bbc5276235a60bb4044098",
                 "73ff30207b119d6949e1d0ec996ee08dea277114d6bbc5276235a60bb4044098"});
    c.push_back({"fm_bell", [](SynthEngine& e) { both(e, makeFmBellTable); },
                 "2aed4423dcfb48c8d9a5f3e25b037e22aae151e6540f6f30abda93727b31180c",
                 "2aed4423dcfb48c8d9a5f3e25b037e22aae151e6540f6f30abda93727b31180c"});
    c.push_back({"physical", [](SynthEngine& e) { both(e, makePhysicalTable); },
                 "c00145b9d1ac13feb0179f552d6f0dd93438070be823281b0a948db22b680ce0",
                 "c00145b9d1ac13feb0179f552d6f0dd93438070be823281b0a948db22b680ce0"});
    c.push_back({"arp_chords_scale",
                 [](SynthEngine& e) {
                     e.setParameter(ParamRow::arp_enabled, 1.0f);
                     e.setParameter(ParamRow::chord_enabled, 1.0f);
                     e.setParameter(ParamRow::scale_type, 2.0f);
                     e.setParameter(ParamRow::scale_root, 3.0f);
                 },
                 
                 "b3e9a45479f9579b9963c652ca1dcf47b7a00cf9563ab5fed0d7b8e584bf0a82",
                 "b3e9a45479f9579b9963c652ca1dcf47b7a00cf9563ab5fed0d7b8e584bf0a82"});
    c.push_back({"every_effect",
                 [](SynthEngine& e) {
                     for (int row : {ParamRow::autofilter_bypass, ParamRow::volshaper_bypass, ParamRow::tape_bypass,
                                     ParamRow::phaser_bypass, ParamRow::flanger_bypass, ParamRow::disperser_bypass,
                                     ParamRow::stutter_bypass})
                         e.setParameter(static_cast<std::uint32_t>(row), 0.0f);
                     e.setParameter(ParamRow::phaser_rate, 1.7f);
                     e.setParameter(ParamRow::phaser_mode, 1.0f);
                     e.setParameter(ParamRow::disperser_rate, 2.3f);
                     e.setParameter(ParamRow::disperser_depth, 0.8f);
                 },
                 "00314686b60aa55e3f86922d007512d2b3c39691a15c405e132c44368a707d1c",
                 "7e62e615c69945ddb85ad96656280b7dd2f077b25736672626f5aed6c3cc4e18"});
    static const char* const kFmNames[] = {"phase_fm_0", "phase_fm_1", "phase_fm_2", "phase_fm_3", "phase_fm_4"};
    static const char* const kFmLinux[] = {
        "dbeab9c5346389917e41795829bc8f06053f09ecac76ba356f1a63e743f05235",
        "dbeab9c5346389917e41795829bc8f06053f09ecac76ba356f1a63e743f05235",
        "3ec4169580d5cf48f916da35614eb75fc603b94c79cf6f83cc3e846c91947189",
        "c3579547bdd975b1fd2798fe264674306664c06fb03f2cd14224f22ccda7f849",
        "a87ba094f517a2838dcb1fa892ef28459c1a24ffe2e1bee4ef28e63406c54640",
    };
    static const char* const kFmWindows[] = {
        "dbeab9c5346389917e41795829bc8f06053f09ecac76ba356f1a63e743f05235",
        "dbeab9c5346389917e41795829bc8f06053f09ecac76ba356f1a63e743f05235",
        "3ec4169580d5cf48f916da35614eb75fc603b94c79cf6f83cc3e846c91947189",
        "c3579547bdd975b1fd2798fe264674306664c06fb03f2cd14224f22ccda7f849",
        "a87ba094f517a2838dcb1fa892ef28459c1a24ffe2e1bee4ef28e63406c54640",
    };
    for (int algorithm = 0; algorithm <= 4; ++algorithm) {
        c.push_back({kFmNames[algorithm],
                     [algorithm](SynthEngine& e) {
                         e.setParameter(ParamRow::fm_mode, 1.0f);
                         e.setParameter(ParamRow::fm_algorithm, static_cast<float>(algorithm));
                         e.setParameter(ParamRow::fm_depth, 0.4f);
                         e.setParameter(ParamRow::osc3_level, 0.5f);
                     },
                     kFmLinux[algorithm], kFmWindows[algorithm]});
    }
    c.push_back({"script",
                 [](SynthEngine& e) {
                     e.setParameter(ParamRow::scale_type, 1.0f);
                     e.setScript(kScript);
                 },
                 
                 "84387f8586bea33f2a107e94ab75f553b8089b39a3495dc01d9ee353d7df7c15",
                 "84387f8586bea33f2a107e94ab75f553b8089b39a3495dc01d9ee353d7df7c15"});
    return c;
}

TEST(EngineGoldenRender, EveryReferenceRenderKeepsItsDigest) {
    for (const auto& g : cases()) {
        SCOPED_TRACE(g.name);
        const std::string digest = renderDigest(g.setup);
#ifdef _WIN32
        const std::string want = g.windowsDigest;
#else
        const std::string want = g.linuxDigest;
#endif
        EXPECT_EQ(digest, want) << "{\"" << g.name << "\", \"" << digest << "\"}";
    }
}

TEST(EngineGoldenRender, RendersAreRepeatable) {
    // Two runs of the script case in one process agree: the digests above
    // would otherwise pin noise.
    const auto all = cases();
    const GoldenCase& g = all.back();
    EXPECT_EQ(renderDigest(g.setup), renderDigest(g.setup));
}

} // namespace
