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
// double functions (each platform keeps its own digest there). Every SIMD
// level renders the same bits: ctest runs these once per level
// (simd.plugin.<level>), besides the processor's own.
#include "documents/sha256.h"
#include "engine/dsp/sequencing/block_scheduler.h"
#include "engine/dsp/voice/factory_wavetables.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/param_table.h"
#include "script/script_runtime.h"
#include "engine/dsp/voice/wavetable.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace engine_golden_render_test {

using lumo::instrument::ParamRow;

namespace {

// At this rate a block of 480 frames lasts 10 ms, so the block index `b` in `renderDigest` counts
// in steps of 10 ms: block 60 starts at 600 ms.
constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 480;  // not a multiple of the 64-frame grid
constexpr int kBlocks = 100;           // one second

// Shifts take the bytes out lowest first, so the output is little-endian, as WAV needs, whatever
// the machine's own byte order: 0x01020304 goes out as 04 03 02 01.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A stereo IEEE-float WAV file's bytes.
std::vector<std::uint8_t> wavBytes(const std::vector<float>& left, const std::vector<float>& right) {
    // The length comes from `left` alone and `right` is read with the same index, so `right` must
    // hold at least as many samples.
    const auto frames = static_cast<std::uint32_t>(left.size());
    // A frame is two channels of 4 bytes. The full render of 48000 frames gives 384000 data bytes.
    const std::uint32_t dataBytes = frames * 8u;
    std::vector<std::uint8_t> out;
    // The header is 44 bytes: 12 for RIFF, size and WAVE, 24 for the format chunk and 8 for the
    // data chunk's name and size.
    out.reserve(44 + dataBytes);
    for (char c : std::string("RIFF")) out.push_back(static_cast<std::uint8_t>(c));
    // The RIFF size leaves out its own 8-byte chunk header, hence 44 - 8 = 36 plus the samples.
    putU32(out, 36 + dataBytes);
    for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
    // Size of the format chunk's body, the six fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    // Adding a field would change this number, the 36 above and the reserve.
    putU32(out, 16);
    putU16(out, 3);  // IEEE float
    putU16(out, 2);
    putU32(out, static_cast<std::uint32_t>(kRate));
    // Bytes per second: 48000 frames of 8 bytes. The next two fields are the bytes per frame and
    // the bits per sample, and must agree with the interleaving below.
    putU32(out, static_cast<std::uint32_t>(kRate) * 8u);
    putU16(out, 8);
    putU16(out, 32);
    for (char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
    putU32(out, dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (float s : {left[i], right[i]}) {
            std::uint32_t bits = 0;
            // The float's bit pattern is copied, not its value converted, so even a difference in
            // the last bit, or between 0.0 and -0.0, reaches the digest.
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
    // The scheduler is given a raw pointer to the engine. Declared after it, the scheduler is
    // destroyed first, so the pointer does not outlive the engine.
    lumo::dsp::BlockScheduler scheduler(engine.get());
    engine->prepare(kRate, kBlock);
    scheduler.prepare(kBlock);
    // The case's settings go in after both are prepared and before the first block, so they hold
    // from the first frame of the render.
    setup(*engine);

    std::vector<float> left(kBlock * kBlocks), right(kBlock * kBlocks);
    // 132 / 60 = 2.2 beats per second, times 0.01 s per block, gives 0.022 beats per block.
    const double beatsPerBlock = 132.0 / 60.0 * kBlock / kRate;
    for (int b = 0; b < kBlocks; ++b) {
        // The position is worked out from `b` rather than summed up, so rounding does not build
        // up. It runs from beat 8 to about 10.18 in the last block, passing beats 9 and 10 in the
        // middle of the render.
        scheduler.pushTransport(132.0, true, 8.0 + beatsPerBlock * b, 4, 4);
        if (b == 0) {
            // The first argument is a frame offset inside the current block, so the events have to
            // be pushed before that block's `process` call. Pushes need not come in time order: in
            // block 0 the parameter change at frame 100 follows the note at frame 250.
            scheduler.pushNoteOn(3, 1, 60, 0.8f);
            scheduler.pushNoteOn(3, 1, 64, 0.7f);
            scheduler.pushNoteOn(250, 1, 67, 0.6f);
        }
        if (b == 12) scheduler.pushNoteOn(17, 1, 72, 1.0f);
        // Twenty steps, at blocks 0, 5, ... 95, with values from 0 to 0.95. The cast makes this a
        // float division; with integers each step would be 0.
        if (b % 5 == 0) scheduler.pushParamChange(100, ParamRow::osc1_wt_pos, static_cast<float>(b) / kBlocks);
        if (b == 20) scheduler.pushParamChange(301, ParamRow::filt_cutoff, 900.0f);
        if (b == 60) {
            // The key doubles as the frame offset, so the four releases fall at frames 60, 64, 67
            // and 72 of the block instead of together. Forty blocks including this one remain, so
            // about 0.4 s after the release is part of the digest.
            for (std::uint32_t key : {60u, 64u, 67u, 72u}) scheduler.pushNoteOff(static_cast<std::int32_t>(key), 1, key, 0.0f);
        }
        scheduler.process(left.data() + b * kBlock, right.data() + b * kBlock, 2, kBlock);
    }
    const auto bytes = wavBytes(left, right);
    // The header is hashed along with the samples, so a change of rate or length alters every
    // digest too.
    return lumo::doc::sha256Hex(bytes.data(), bytes.size());
}

// One render and its expected digest on each platform. The strings are held as bare pointers, so
// they must outlive the case; literals do.
struct GoldenCase {
    const char* name;
    Setup setup;
    const char* linuxDigest;
    const char* windowsDigest;
};

// Takes the factory function, not a table, and calls it once for each of the two oscillator slots.
void both(lumo::dsp::SynthEngine& e, std::shared_ptr<lumo::dsp::Wavetable> (*make)()) {
    e.setWavetable(0, make());
    e.setWavetable(1, make());
}

// Has a handler for each of three triggers: start, note and beat. The beat handler depends on the
// transport that `renderDigest` pushes, and `random()` must give the same sequence in every new
// engine for the digest to hold.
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
                 "474eac6668a5af864e60980ac8b098fc3588b202b77c47ea048c3e57d5d6a186",
                 "474eac6668a5af864e60980ac8b098fc3588b202b77c47ea048c3e57d5d6a186"});
    c.push_back({"sine", [](SynthEngine& e) { both(e, makeSineTable); },
                 "8254908bff663b64f9975cdbd5cf5e9240f0b1aa45926bab12a1295a9f812d11",
                 "8254908bff663b64f9975cdbd5cf5e9240f0b1aa45926bab12a1295a9f812d11"});
    c.push_back({"triangle", [](SynthEngine& e) { both(e, makeTriangleTable); },
                 "c53da51087633f7fa64d3ecfed6085cc0d8aa55115505e67cd0d0fab0640fa57",
                 "c53da51087633f7fa64d3ecfed6085cc0d8aa55115505e67cd0d0fab0640fa57"});
    c.push_back({"saw", [](SynthEngine& e) { both(e, makeSawTable); },
                 "092387999cbfc77655e95ce1c78eca619d0198a2c81fb0678798ca6a04278ab2",
                 "092387999cbfc77655e95ce1c78eca619d0198a2c81fb0678798ca6a04278ab2"});
    c.push_back({"square", [](SynthEngine& e) { both(e, makeSquareTable); },
                 "fce99f5a34c73b8240666dac58e49977cac516715afc24b14b9ed105704e24b7",
                 "fce99f5a34c73b8240666dac58e49977cac516715afc24b14b9ed105704e24b7"});
    // Has the same digest as "default": putting this table in both slots leaves the start sound's
    // render unchanged. A change to the table or to the start sound can part the two.
    c.push_back({"analog_stack", [](SynthEngine& e) { both(e, makeAnalogStackTable); },
                 "474eac6668a5af864e60980ac8b098fc3588b202b77c47ea048c3e57d5d6a186",
                 "474eac6668a5af864e60980ac8b098fc3588b202b77c47ea048c3e57d5d6a186"});
    c.push_back({"vocal", [](SynthEngine& e) { both(e, makeVocalTable); },
                 "f00cea3fc6f229809aaa5e5069f3c95fe3a8d3640fee48593e760c803f9540e1",
                 "f00cea3fc6f229809aaa5e5069f3c95fe3a8d3640fee48593e760c803f9540e1"});
    c.push_back({"ppg_digital", [](SynthEngine& e) { both(e, makePpgDigitalTable); },
                 "e3d5932f91bdabb2bace5c531f4b3440540e598d1436228cf9ac88adc13cdee6",
                 "e3d5932f91bdabb2bace5c531f4b3440540e598d1436228cf9ac88adc13cdee6"});
    c.push_back({"spectral_formant", [](SynthEngine& e) { both(e, makeSpectralFormantTable); },
                 "b5ca4e8831220f78384a46e516eed09687b05ed2a1d746de93eacbaf8035c5db",
                 "b5ca4e8831220f78384a46e516eed09687b05ed2a1d746de93eacbaf8035c5db"});
    c.push_back({"fm_bell", [](SynthEngine& e) { both(e, makeFmBellTable); },
                 "f3f4af0f0836b24f78992cb86f42d523e4e850b48de4c975b23bdf22b9b02673",
                 "f3f4af0f0836b24f78992cb86f42d523e4e850b48de4c975b23bdf22b9b02673"});
    c.push_back({"physical", [](SynthEngine& e) { both(e, makePhysicalTable); },
                 "c9771c44e743037c1969908d487f6f26c978bcd1b71e8111ae79af0cfa1b0e4c",
                 "c9771c44e743037c1969908d487f6f26c978bcd1b71e8111ae79af0cfa1b0e4c"});
    c.push_back({"arp_chords_scale",
                 [](SynthEngine& e) {
                     e.setParameter(ParamRow::arp_enabled, 1.0f);
                     e.setParameter(ParamRow::chord_enabled, 1.0f);
                     e.setParameter(ParamRow::scale_type, 2.0f);
                     e.setParameter(ParamRow::scale_root, 3.0f);
                 },
                 
                 "e8d2359e3547eab5ba33c31762382b486330892911ced85fb9c4a36b7dd2d2a1",
                 "e8d2359e3547eab5ba33c31762382b486330892911ced85fb9c4a36b7dd2d2a1"});
    c.push_back({"every_effect",
                 [](SynthEngine& e) {
                     // Zero in a bypass row switches the effect on. These seven rows are set
                     // together, so the digest covers the effects in combination and cannot tell
                     // which one changed.
                     for (int row : {ParamRow::autofilter_bypass, ParamRow::volshaper_bypass, ParamRow::tape_bypass,
                                     ParamRow::phaser_bypass, ParamRow::flanger_bypass, ParamRow::disperser_bypass,
                                     ParamRow::stutter_bypass})
                         e.setParameter(static_cast<std::uint32_t>(row), 0.0f);
                     e.setParameter(ParamRow::phaser_rate, 1.7f);
                     e.setParameter(ParamRow::phaser_mode, 1.0f);
                     e.setParameter(ParamRow::disperser_rate, 2.3f);
                     e.setParameter(ParamRow::disperser_depth, 0.8f);
                 },
                 "c3a5a73c6ccedf88b4fd2a2113484c64c183e4180737c0e2d094d1417a2c3bc7",
                 "8840816cd5c330b77fad409da94d2fe31cd187d186ec56b30d7881096399bf79"});
    // The three arrays are indexed by the algorithm number and must stay the same length and
    // order. Entries 0 and 1 share a digest, as this phrase renders alike under both.
    static const char* const kFmNames[] = {"phase_fm_0", "phase_fm_1", "phase_fm_2", "phase_fm_3", "phase_fm_4"};
    static const char* const kFmLinux[] = {
        "e3a15907395aa4f583799e1c936d9bef617c583505f86ab5b09f79e6f8add184",
        "e3a15907395aa4f583799e1c936d9bef617c583505f86ab5b09f79e6f8add184",
        "81536b29245924d103b0a618e3cbcc24e83f17d49f11c9445dc1e605f57e604b",
        "dee08cdd1129d850356088a6115bbd034127c57a1786a559e7bc18b244027919",
        "e940802c51bce0c353864a33e41b0d6a1ba5d853b8e4447dda50e692dff3d82b",
    };
    static const char* const kFmWindows[] = {
        "e3a15907395aa4f583799e1c936d9bef617c583505f86ab5b09f79e6f8add184",
        "e3a15907395aa4f583799e1c936d9bef617c583505f86ab5b09f79e6f8add184",
        "81536b29245924d103b0a618e3cbcc24e83f17d49f11c9445dc1e605f57e604b",
        "dee08cdd1129d850356088a6115bbd034127c57a1786a559e7bc18b244027919",
        "e940802c51bce0c353864a33e41b0d6a1ba5d853b8e4447dda50e692dff3d82b",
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
    // This case must stay last: `RendersAreRepeatable` picks it with `back()`. New cases go above
    // it.
    c.push_back({"script",
                 [](SynthEngine& e) {
                     e.setParameter(ParamRow::scale_type, 1.0f);
                     e.setScript(kScript);
                 },
                 
                 "c09e5d967cb40312ff6f6dd64e89d4bedc688c4a1a5ad3b709f1682aaa58ea1c",
                 "c09e5d967cb40312ff6f6dd64e89d4bedc688c4a1a5ad3b709f1682aaa58ea1c"});
    return c;
}

TEST(EngineGoldenRender, EveryReferenceRenderKeepsItsDigest) {
    ORVANTA_AT_THE_SIMD_LEVEL_ASKED();
    for (const auto& g : cases()) {
        // Names the case in any failure reported inside the loop. The check below does not stop
        // the test, so one run lists every digest that changed.
        SCOPED_TRACE(g.name);
        const std::string digest = renderDigest(g.setup);
#ifdef _WIN32
        const std::string want = g.windowsDigest;
#else
        // Every platform other than Windows is held to this digest.
        const std::string want = g.linuxDigest;
#endif
        // On a mismatch the message prints the case's name and the digest just computed. That
        // digest is valid for the platform it ran on, so where the two differ each has to be taken
        // from its own run.
        EXPECT_EQ(digest, want) << "{\"" << g.name << "\", \"" << digest << "\"}";
    }
}

TEST(EngineGoldenRender, RendersAreRepeatable) {
    ORVANTA_AT_THE_SIMD_LEVEL_ASKED();
    // Two runs of the script case in one process agree: the digests above
    // would otherwise pin noise.
    const auto all = cases();
    // A reference into `all`, which is therefore kept as a named vector; `cases().back()` would
    // refer to a destroyed one.
    const GoldenCase& g = all.back();
    // Each call builds its own engine and scheduler, so nothing carries over from the first render
    // to the second unless it is kept process-wide.
    EXPECT_EQ(renderDigest(g.setup), renderDigest(g.setup));
}

} // namespace

} // namespace engine_golden_render_test
} // namespace
