#include "presets/preset_names.h"

#include "engine/param_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace preset_names_test {

using namespace lumo::instrument;

TEST(ScopeNames, NumbersAndNamesMeetBothWays) {
    const struct { std::uint32_t scope; const char* name; } table[] = {
        {0, "complete"},           {1, "oscillators"},        {2, "filter"},          {3, "modulation"},
        {4, "effects"},            {5, "effect_autofilter"},  {6, "effect_distortion"}, {7, "effect_chorus"},
        {8, "effect_delay"},       {9, "effect_reverb"},      {10, "effect_eq"},      {11, "effect_volume_shaper"},
        {12, "effect_tape"},       {13, "effect_phaser"},     {14, "effect_flanger"}, {15, "effect_disperser"},
        {16, "effect_texture"},    {17, "effect_stutter"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(scopeName(row.scope), row.name);
        EXPECT_EQ(scopeFromName(row.name), row.scope) << row.name;
        // The scope enum of the patch model counts the same way.
        EXPECT_LT(row.scope, kPatchScopeCount);
    }
}

TEST(ScopeNames, UnknownTextsAndNumbers) {
    // A reader accepts a text only when it comes back unchanged: "complete"
    // does, every text outside the table does not.
    const struct { const char* text; std::uint32_t scope; bool accepted; } cases[] = {
        {"complete", 0, true},   {"Complete", 0, false},      {"", 0, false},
        {"effect_tape", 12, true}, {"effect_tape ", 0, false}, {"EFFECT_TAPE", 0, false},
        {"effect", 0, false},    {"effects", 4, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scopeFromName(c.text), c.scope) << c.text;
        EXPECT_EQ(scopeName(scopeFromName(c.text)) == c.text, c.accepted) << c.text;
    }
    for (std::uint32_t n : {18u, 19u, 1000u, 0xFFFFFFFFu}) EXPECT_EQ(scopeName(n), "complete") << n;
}

TEST(PluginVersion, IsTheReleasedVersion) { EXPECT_EQ(pluginVersion(), "0.7.4"); }

TEST(Slugify, Table) {
    const struct { std::string text; std::string slug; } cases[] = {
        // Spaces and the ten bytes no file name may hold become hyphens, one each.
        {"Pads/Keys: Warm?", "pads-keys--warm-"},
        {"Warm Pad", "warm-pad"},
        {"a\"b*c<d>e\\f|g", "a-b-c-d-e-f-g"},
        {"  ", "--"},
        {"ABC xyz-09_#", "abc-xyz-09_#"},
        // Bytes of UTF-8 sequences stay: only A..Z change case.
        {"\xC3\x89t\xC3\xA9 Caf\xC3\xA9", "\xC3\x89t\xC3\xA9-caf\xC3\xA9"},
        {"\xE5\xA3\xB0", "\xE5\xA3\xB0"},
        // Nothing is left: the save refuses an empty id.
        {"", ""},
        // Windows device names, whatever the case and extension, get a hyphen
        // after the name part so they name an ordinary file.
        {"CON", "con-"},
        {"con", "con-"},
        {"nul.txt", "nul-.txt"},
        {"Prn.tar.gz", "prn-.tar.gz"},
        {"AUX", "aux-"},
        {"COM1", "com1-"},
        {"lpt9.preset", "lpt9-.preset"},
        {"COM\xC2\xB9", "com\xC2\xB9-"},
        {"CONIN$", "conin$-"},
        {"conout$.x", "conout$-.x"},
        {"COM10", "com10"},
        {"LPT", "lpt"},
        {"console", "console"},
        {"Con Brio", "con-brio"},
        {"aux ", "aux-"},
        {"x.con", "x.con"},
        // Dots at the end, which Windows drops from names, become hyphens;
        // "." and ".." stay for the save to refuse.
        {"Pad.", "pad-"},
        {"Pads...", "pads---"},
        {"...", "---"},
        {".", "."},
        {"..", ".."},
        {"v1.2", "v1.2"},
        {".hidden", ".hidden"},
        {"con.", "con-"},
        {"nul..", "nul--"},
        // Control bytes name no file: each becomes a hyphen like the
        // forbidden characters, so every name still gives an id that saves.
        {"Warm\tPad", "warm-pad"},
        {"Line\nBreak\r", "line-break-"},
        {std::string("a\x01\x1f\x7f" "b", 5), "a---b"},
        {std::string("nul\0", 4), "nul-"},
    };
    for (const auto& c : cases) EXPECT_EQ(slugify(c.text), c.slug) << "[" << c.text << "]";
}

TEST(Slugify, CategorySlug) {
    EXPECT_EQ(categorySlug(""), "uncategorized");
    EXPECT_EQ(categorySlug("Bass & Sub"), "bass-&-sub");
    EXPECT_EQ(categorySlug("Aux"), "aux-");
    EXPECT_EQ(categorySlug(" "), "-");
}

} // namespace preset_names_test
} // namespace
