#pragma once
// What a patch's five audio references may say, and the slots they fill.
//
// A reference is empty (no audio), "factory:" + a catalogue name (a factory
// wavetable), "factory_sample:" + bowed_metal, breath or vinyl (a procedural
// factory sample) or "bundled:" + a key into the imports map of the patch's
// bundle, whose bytes are a wavetable or sample blob (asset_blobs.h).
#include "engine/patch.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::instrument {

inline constexpr std::string_view kFactoryPrefix = "factory:";
inline constexpr std::string_view kFactorySamplePrefix = "factory_sample:";
inline constexpr std::string_view kBundledPrefix = "bundled:";

// One audio reference of a patch. `key` is also the slot's key in an instance
// document's "assets" object.
struct SourceSlot {
    std::string_view key;
    std::string Patch::*field;
    std::string_view prefix;       // of factory audio of this kind
    std::uint32_t wavetable;       // 1 wavetable, 0 sample
    std::uint32_t oscillator;      // 0-based
    std::string_view defaultRef;   // taken when the slot's imported audio is lost
};

inline constexpr std::array<SourceSlot, 5> sourceSlots{{
    {"osc1.table", &Patch::wavetable1, kFactoryPrefix, 1, 0, "factory:analog_stack"},
    {"osc2.table", &Patch::wavetable2, kFactoryPrefix, 1, 1, "factory:analog_stack"},
    {"osc1.sample", &Patch::sample1, kFactorySamplePrefix, 0, 0, "factory_sample:bowed_metal"},
    {"osc2.sample", &Patch::sample2, kFactorySamplePrefix, 0, 1, "factory_sample:bowed_metal"},
    {"osc3.sample", &Patch::sample3, kFactorySamplePrefix, 0, 2, "factory_sample:bowed_metal"},
}};

// The imports map of a bundle: asset key to blob bytes, in byte-wise key order.
using ImportMap = std::map<std::string, std::vector<std::uint8_t>>;

// "wavetables/osc" + (index + 1) + ".f32", the number as a signed 32-bit decimal.
std::string wavetableAssetKey(std::uint32_t oscillator);
// "samples/osc" + (index + 1) + ".f32".
std::string sampleAssetKey(std::uint32_t slot);

// The bytes a "bundled:" reference names. `bundled` tells whether the
// reference has that prefix at all; the result is null when it has not, or
// when the map holds no such key.
const std::vector<std::uint8_t>* findBundledAsset(std::string_view reference, const ImportMap& imports,
                                                  bool& bundled);

} // namespace lumo::instrument
