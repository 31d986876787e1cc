// The Linux and the Windows build render the same events to the same samples:
// the start sound and two factory presets that reach the unison oscillators'
// drift and pan, the sub oscillator, LFOs, voice filters and saturation,
// granular and wavetable sources and the effects, played as the speed
// comparisons play them (eight notes started together, half of them released
// after 0.4 s), each one's stereo output reduced to a digest of its bits. The
// digests are the same constants on both platforms: a maths library call in
// the audio path whose result differs in the last bit between the two C
// runtimes changes one of them. So does every SIMD level: ctest runs this
// once per level (simd.plugin.<level>).
#include "factory_sound_player.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
namespace factory_sound_platforms_test {

using namespace factory_sound;

namespace {

constexpr int kVoices = 8;
constexpr int kBlocks = 375;       // 2 s
constexpr int kReleaseBlock = 75;  // 0.4 s

std::uint64_t renderDigest(const char* path) {
    const auto patch = readFactory(path);
    EXPECT_TRUE(patch.has_value()) << path;
    if (!patch) return 0;
    std::vector<float> left, right;
    auto engine = playing(*patch, kVoices, left, right);
    float* outs[2] = {left.data(), right.data()};
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the samples' bytes
    auto add = [&h](const std::vector<float>& v) {
        for (float s : v) {
            std::uint32_t u;
            std::memcpy(&u, &s, 4);
            for (int i = 0; i < 4; ++i) {
                h ^= (u >> (8 * i)) & 0xFFu;
                h *= 0x100000001b3ull;
            }
        }
    };
    add(left);
    add(right);
    for (int b = 1; b < kBlocks; ++b) {
        if (b == kReleaseBlock)
            for (int v = 0; v < kVoices; v += 2) engine->hostNoteOff(0, static_cast<std::uint32_t>(36 + 2 * v));
        engine->render(outs, 2, kBlock);
        add(left);
        add(right);
    }
    return h;
}

} // namespace

TEST(FactorySoundPlatforms, LinuxAndWindowsRenderTheSameSamples) {
    ORVANTA_AT_THE_SIMD_LEVEL_ASKED();
    struct Case {
        const char* path;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {kStartSound, 0xd4bf885b267d00d6ull},
        {"pad/driftfield.json", 0x4b726ae7d40484f7ull},
        {"texture/dust-bed.json", 0x4f78036078c94702ull},
    };
    for (const Case& c : cases) {
        const std::uint64_t digest = renderDigest(c.path);
        EXPECT_EQ(digest, c.digest) << c.path << " gives 0x" << std::hex << digest;
    }
}

} // namespace factory_sound_platforms_test
} // namespace
