#pragma once
// Hashing and random generators of the engine. Every random decision comes from
// a named stream derived from one 64-bit seed, so a sound renders the same way
// every time it is played from the same starting point.
#include <cstdint>

namespace lumo::dsp {

// 64-bit golden ratio increment of SplitMix64.
inline constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// FNV-1a 64 over the bytes of a zero-terminated text.
constexpr std::uint64_t fnv1a64(const char* text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (; *text; ++text) {
        h ^= static_cast<std::uint8_t>(*text);
        h *= 0x100000001B3ull;
    }
    return h;
}

// The SplitMix64 finaliser alone (no increment): mix64(0) == 0.
constexpr std::uint64_t mix64(std::uint64_t z) {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBull;
    z ^= z >> 31;
    return z;
}

// One full SplitMix64 step from state z: the golden increment, then the
// finaliser. splitMix64(0) is the first output of SplitMix64 started at 0.
constexpr std::uint64_t splitMix64(std::uint64_t z) { return mix64(z + kGolden); }

// High half XOR low half; 0 becomes 1 so the result can seed a xorshift32.
constexpr std::uint32_t fold32(std::uint64_t w) {
    const auto f = static_cast<std::uint32_t>(w >> 32) ^ static_cast<std::uint32_t>(w);
    return f == 0 ? 1u : f;
}

// High half XOR low half without the zero rule (for values used as hash keys).
constexpr std::uint32_t foldRaw32(std::uint64_t w) {
    return static_cast<std::uint32_t>(w >> 32) ^ static_cast<std::uint32_t>(w);
}

// Key of a named stream under a seed.
constexpr std::uint64_t streamKey(const char* name, std::uint64_t seed) {
    return mix64((mix64(fnv1a64(name) + kGolden) ^ seed) + kGolden);
}

// xorshift32 with shifts 13, 17, 5. The state is never 0.
struct XorShift32 {
    std::uint32_t state = 1;

    static constexpr std::uint32_t step(std::uint32_t x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    std::uint32_t next() { return state = step(state); }
    // Uniform in [0, 1): the new state times 2^-32 in single precision.
    float uniform() { return static_cast<float>(next()) * 2.3283064365386963e-10f; }
    // Uniform in [-1, 1).
    float bipolar() { return 2.0f * uniform() - 1.0f; }
};

// A state advanced in place, for streams kept as a bare u32 member.
inline std::uint32_t xorshift32(std::uint32_t& state) { return state = XorShift32::step(state); }
inline float xorshiftUniform(std::uint32_t& state) {
    return static_cast<float>(xorshift32(state)) * 2.3283064365386963e-10f;
}

} // namespace lumo::dsp
