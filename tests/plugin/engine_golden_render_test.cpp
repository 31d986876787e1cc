// Reference renders: a fixed phrase through the block scheduler and a synth
// engine, written as a 32-bit float stereo WAV and compared by the SHA-256 of
// its bytes. Any change to what the engine computes, however small, changes a
// digest; a change that only moves or reshapes code must leave every one
// alone. The cases cover the default sound, every factory wavetable in both
// oscillator slots, the arpeggiator with chords and a scale following the host
// transport, and a patch driven by its script.
//
// Floating point is deterministic for one toolchain and maths library, not
// across them, so each platform keeps its own digests.
#include "documents/sha256.h"
#include "engine/dsp/sequencing/block_scheduler.h"
#include "engine/dsp/voice/factory_wavetables.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/param_table.h"
#include "script/script_runtime.h"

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
                 "0d3a3dfa738efea3fc3ecc3c9da1617871e4258f7db6954075e0c8e729caa206",
                 "78fc8412fa90830bdabb2ca98d6894a1929d7e3b3a1c564f82621de786309753"});
    c.push_back({"sine", [](SynthEngine& e) { both(e, makeSineTable); },
                 "ca9dd4c4e9e428180edbea831d59dacf25f107936772967bd5eda484080fd64a",
                 "8ce791978ef267faed5cf066770af011e394d9df6b84877ff76ad08a20c3e88c"});
    c.push_back({"triangle", [](SynthEngine& e) { both(e, makeTriangleTable); },
                 "248be4ed9945bb525377f3cf8bcbdc4399cc3057ace7a717aaaab3deac09ebe1",
                 "e5b848f4d753eb0cdde7223bb69eb4a785887504f5d8090fb48237b9bd9fd924"});
    c.push_back({"saw", [](SynthEngine& e) { both(e, makeSawTable); },
                 "7c0509f4e31bff51b9823d823589c27b143d662c114aa9d5f88ed2d59c8ebae5",
                 "07814b932c1ed1d81cf924c602464aa1906f627c8e92bbc164b0efc9704730bd"});
    c.push_back({"square", [](SynthEngine& e) { both(e, makeSquareTable); },
                 "50fa6fd7285bcee31f8673d17bc1478eaa7c334ce4dd3c6b306037b982211b31",
                 "f1467579bb612fb0589b32832b54c318a1c1fb4ca2fadb91b7e80b573875de26"});
    c.push_back({"analog_stack", [](SynthEngine& e) { both(e, makeAnalogStackTable); },
                 "0d3a3dfa738efea3fc3ecc3c9da1617871e4258f7db6954075e0c8e729caa206",
                 "78fc8412fa90830bdabb2ca98d6894a1929d7e3b3a1c564f82621de786309753"});
    c.push_back({"vocal", [](SynthEngine& e) { both(e, makeVocalTable); },
                 "fc02ed9540f2a5e7a370b1cadc52996d2d876aeb9b0f128366ff8500dbf36a77",
                 "2a41a96d04d153917ab845a08b98430841ec6e8a15d037d14eb9cc5f0303b245"});
    c.push_back({"ppg_digital", [](SynthEngine& e) { both(e, makePpgDigitalTable); },
                 "b691032fb6d9bbaa3559e75e565ca9d9fc2a3f7239edfa0e15d730b204325685",
                 "3ba5673ec2b9d29f4e59854efdf3673e6e307f9c7340494081447d6f29242e1e"});
    c.push_back({"spectral_formant", [](SynthEngine& e) { both(e, makeSpectralFormantTable); },
                 "b6b58808a15ea055958595cf4eac2d0a3317fa935e68e4d0d797782055f1980a",
                 "b0f008d3bc2068c1baaa2df35e99947dde31f63ae72816d1c20c327b5e492865"});
    c.push_back({"fm_bell", [](SynthEngine& e) { both(e, makeFmBellTable); },
                 "5a3b41cac3cf835d2cede504bf203f80642b633aa44ee4878894961a1463dbf5",
                 "b68ac4a9923e88bbd35eb6ee29ebd4b195d83433f93325cafaa5123623e2acb0"});
    c.push_back({"physical", [](SynthEngine& e) { both(e, makePhysicalTable); },
                 "091bb1f3d5c0f02f147e91eee74de8b87cb332950fbf9c9b0da8164b76a6b0da",
                 "0f13ff933bcc510b672969af019d3d6b45fe964f167508faf646a299225c4344"});
    c.push_back({"arp_chords_scale",
                 [](SynthEngine& e) {
                     e.setParameter(ParamRow::arp_enabled, 1.0f);
                     e.setParameter(ParamRow::chord_enabled, 1.0f);
                     e.setParameter(ParamRow::scale_type, 2.0f);
                     e.setParameter(ParamRow::scale_root, 3.0f);
                 },
                 
                 "b3657fc5022e8a1f8c0841cf307aa1b7ebe0f2a67c44dc4eeac02d7b6a6dc244",
                 "26b1137d4b02717f35b7b81dfac34a7a329c0ab460aecd5416826e111f30a950"});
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
                 "d83109cfa5bbe34d496c2db1744e81da671259db65a2e7f3c06174f8f3c49a5f",
                 "498ca139ce7a43672c277343ad03486a9b7a576cf0363c0212d74cdbde2eecbd"});
    static const char* const kFmNames[] = {"phase_fm_0", "phase_fm_1", "phase_fm_2", "phase_fm_3", "phase_fm_4"};
    static const char* const kFmLinux[] = {
        "1cff84c7b12a192ee4868423af160c9121f9bcb19b72272d963ea2b7cf7162d1",
        "1cff84c7b12a192ee4868423af160c9121f9bcb19b72272d963ea2b7cf7162d1",
        "a92dd06192279c0ce5e44d7e9378a279b00a1373a2292b7aa7c569d3eae979f8",
        "842c7c511060dd74db670bf26c55999a1273a2f8b1384a5f82fb2721c34a0534",
        "be05a78b92e4a2704c4737ff5a05d7fe3a5a869e5148850cb842d3ac3a58e7e6",
    };
    static const char* const kFmWindows[] = {
        "824a3f5db39309a9b34c5bdb76bccd8816ec463f180009d2630009b5f067f83b",
        "824a3f5db39309a9b34c5bdb76bccd8816ec463f180009d2630009b5f067f83b",
        "0a8a871e47501bbaac49210eda45c27a82e07158a3d65e12e8e23e3bf4b163a9",
        "94d9e594e771dd549b6d69057d53970a52e16e55b1c01d623e3c1ed5808c5c4e",
        "86763363eec0d79472709d4cbe4fdb8829b5fe1170510aab16bf961fdc2a5df0",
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
                 
                 "0240ab7039da02304954fe30f85f7e449e999ddaba1776ea575fd81ff0f87689",
                 "7632ee53267f36ceea353a061861f9fd865c2e924bb57757b9df922883729e6e"});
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
