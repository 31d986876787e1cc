#pragma once
// The named random streams of the engine, all derived from its one 64-bit seed
// (random.h has the hash and mixing functions). Changing the seed changes every
// stream together; the same seed and the same events render the same sound.
#include "engine/dsp/common/random.h"

#include <cstdint>

namespace lumo::dsp {

// The engine's default seed: the ASCII word "Orvantax" read big-endian.
inline constexpr std::uint64_t kDefaultRandomSeed = 0x4F7276616E746178ull;

// Every stream state that reseeding sets, derived from one seed.
struct DerivedStreams {
    std::uint32_t liveNotes = 1;    // "live-notes": host notes without a seed of their own
    std::uint32_t sampleHold = 1;   // "sample-hold": the matrix's sample-and-hold clock
    std::uint32_t lfo[4] = {1, 1, 1, 1}; // "lfo": the four global LFOs' generators
    std::uint32_t tapeRaw = 0;      // "tape-flutter": raw word of the tape drift generator
    std::uint32_t tapeState1 = 1;   // its first state (raw, 0 replaced by 1)
    std::uint32_t tapeState2 = 1;   // its second state (raw ^ 0x9E3779B9, 0 replaced by 1)
    std::uint32_t stutterSeed = 0;  // "stutter": hash key of the stutter's decisions (may be 0)
};

constexpr DerivedStreams deriveStreams(std::uint64_t seed) {
    DerivedStreams d;
    d.liveNotes = fold32(streamKey("live-notes", seed));
    d.sampleHold = fold32(streamKey("sample-hold", seed));
    const std::uint64_t k = streamKey("lfo", seed);
    for (std::uint64_t i = 0; i < 4; ++i) d.lfo[i] = fold32(mix64((k ^ mix64(i + kGolden)) + kGolden));
    const std::uint32_t f = foldRaw32(streamKey("tape-flutter", seed));
    d.tapeRaw = f;
    d.tapeState1 = f == 0 ? 1u : f;
    d.tapeState2 = f == 0x9E3779B9u ? 1u : (f ^ 0x9E3779B9u);
    d.stutterSeed = foldRaw32(streamKey("stutter", seed));
    return d;
}

// Per-note state of a key at an engine time: equal for the same key at the same
// sample, different a sample later. The key is widened as a signed number.
constexpr std::uint32_t noteRandomStateAt(std::uint64_t sampleClock, std::uint64_t seed, std::int32_t key) {
    const std::uint64_t t = mix64((mix64(sampleClock + kGolden) ^ seed) + kGolden);
    const auto k = static_cast<std::uint64_t>(static_cast<std::int64_t>(key));
    return fold32(mix64((t ^ mix64(k + kGolden)) + kGolden));
}

// The arpeggiator's generator state for one render call at an engine time.
constexpr std::uint32_t arpRandomStateAt(std::uint64_t sampleClock, std::uint64_t seed) {
    const std::uint64_t t = mix64((mix64(sampleClock + kGolden) ^ seed) + kGolden);
    return fold32(mix64((t ^ mix64(fnv1a64("arp") + kGolden)) + kGolden));
}

// State for a host note that carries its own 64-bit seed: high XOR low, 0 -> 1.
constexpr std::uint32_t hostNoteState(std::uint64_t noteSeed) { return fold32(noteSeed); }

} // namespace lumo::dsp
