/*
 * Maps scope numbers to names and back through one table, and turns free text into slugs. The slug
 * steps run in a fixed order: bytes are replaced and lower-cased first, then dots at the end are
 * handled, and the device-name check comes last because it compares lower-case text only.
 */
#include "presets/preset_names.h"

#include <array>

namespace lumo::instrument {
namespace {

// The position is the scope number, so reordering entries changes what both lookups give.
constexpr std::array<std::string_view, 18> kScopeNames = {
    "complete",          "oscillators",          "filter",       "modulation",    "effects",
    "effect_autofilter", "effect_distortion",    "effect_chorus", "effect_delay", "effect_reverb",
    "effect_eq",         "effect_volume_shaper", "effect_tape",  "effect_phaser", "effect_flanger",
    "effect_disperser",  "effect_texture",       "effect_stutter",
};

bool replacedByHyphen(unsigned char c) {
    switch (c) {
    case ' ':
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|': return true;
    // Control bytes (a tab, a line feed) and DEL name no file either.
    default: return c < 32 || c == 127;
    }
}

// Names Windows opens as devices whatever extension follows, in lower case
// (slugs hold no upper-case ASCII). The superscript digits one, two and three
// count as digits there too.
bool isReservedDeviceName(std::string_view base) {
    static constexpr std::array<std::string_view, 6> kWhole = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (std::string_view name : kWhole) {
        if (base == name) return true;
    }
    // At least one byte must follow the stem: "com1" leaves "1" and matches, "com10" leaves "10"
    // and does not. The superscript digits take two bytes in UTF-8.
    if (base.size() < 4) return false;
    const std::string_view stem = base.substr(0, 3);
    if (stem != "com" && stem != "lpt") return false;
    const std::string_view digit = base.substr(3);
    if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

} // namespace

std::string_view scopeName(std::uint32_t scope) {
    return scope < kScopeNames.size() ? kScopeNames[scope] : kScopeNames[0];
}

std::uint32_t scopeFromName(std::string_view name) {
    for (std::uint32_t i = 1; i < kScopeNames.size(); ++i) {
        if (kScopeNames[i] == name) return i;
    }
    return 0;
}

std::string_view pluginVersion() { return "0.7.4"; }

std::string slugify(std::string_view text) {
    std::string out;
    // The extra byte is room for the one hyphen the device-name guard may insert.
    out.reserve(text.size() + 1);
    for (const char ch : text) {
        // With a signed char, UTF-8 bytes from 128 up would be negative and pass the "below 32"
        // test.
        const auto c = static_cast<unsigned char>(ch);
        if (replacedByHyphen(c)) out.push_back('-');
        else if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
        else out.push_back(ch);
    }
    if (out != "." && out != "..") {
        // "a.." becomes "a--". "con." becomes "con-" here, so the guard below adds no second
        // hyphen.
        for (std::size_t i = out.size(); i > 0 && out[i - 1] == '.'; --i) out[i - 1] = '-';
    }
    const std::size_t dot = out.find('.');
    const std::size_t baseLength = dot == std::string::npos ? out.size() : dot;
    if (isReservedDeviceName(std::string_view(out).substr(0, baseLength))) out.insert(baseLength, 1, '-');
    return out;
}

std::string categorySlug(std::string_view category) {
    // A category named "Uncategorized" gives the same slug as an empty one.
    return category.empty() ? std::string("uncategorized") : slugify(category);
}

} // namespace lumo::instrument
