/*
 * Makes the numbered keys for imported audio and finds the bytes that a bundled reference names in
 * the imports map.
 */
#include "presets/assets/asset_refs.h"

namespace lumo::instrument {

namespace {

std::string numberedKey(std::string_view head, std::uint32_t index) {
    // Written as a signed 32-bit number, so index 0xFFFFFFFF gives "osc0".
    const std::int32_t n = static_cast<std::int32_t>(index + 1u);
    std::string key(head);
    key += std::to_string(n);
    key += ".f32";
    return key;
}

} // namespace

std::string wavetableAssetKey(std::uint32_t oscillator) { return numberedKey("wavetables/osc", oscillator); }

std::string sampleAssetKey(std::uint32_t slot) { return numberedKey("samples/osc", slot); }

const std::vector<std::uint8_t>* findBundledAsset(std::string_view reference, const ImportMap& imports,
                                                  bool& bundled) {
    // `bundled` is set on every path, so a null result with it true means a missing key.
    bundled = reference.size() >= kBundledPrefix.size() && reference.substr(0, kBundledPrefix.size()) == kBundledPrefix;
    if (!bundled) return nullptr;
    const auto it = imports.find(std::string(reference.substr(kBundledPrefix.size())));
    // Points into `imports`, so it lasts only while that map entry does.
    return it == imports.end() ? nullptr : &it->second;
}

} // namespace lumo::instrument
