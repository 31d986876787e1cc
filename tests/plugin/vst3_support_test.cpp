// The instance-free pieces of the VST3 presentation: the class id derived
// from the CLAP id, sub-categories, text fields and value scaling.
#include "plugin/vst3/vst3_support.h"

#include "plugin/clap/plugin_id.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "tests/support/comma_locale.h"

namespace orvanta::vst3::vst3_support_test {
namespace {

// Writes two lowercase digits per byte, high nibble first and in array order: a first byte of 0xed
// gives "ed". There are no dashes, so 16 bytes give the 32-digit form used in the table below.
std::string hex(const std::array<std::uint8_t, 16>& u) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : u) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(Vst3Support, NameBasedUuidsMatchTheStandardConstruction) {
    // Values of the RFC 4122 version-5 construction in the DNS namespace,
    // computed independently.
    const struct {
        // In each expected value the 13th digit is 5, the version, and the 17th is 8, 9 or b,
        // which carries the variant bits. Both are written over the hash, so a plain hash of the
        // name would not match.
        const char* name;
        const char* uuid;
    } cases[] = {
        {"python.org", "886313e13b8a53729b900c9aee199e5d"},
        {lumo::instrument::kPluginId, "edd3abbfa0b25c72be7e0863d40875fb"},
        {"", "4ebd020883285d698c44ec50939c0967"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(nameBasedUuid(c.name)), c.uuid) << c.name;
}

TEST(Vst3Support, ClassIdIsTheUuidInThePlatformsIdLayout) {
    const Uid id = classIdForClapId(lumo::instrument::kPluginId);
    // The four words are the 32 digits expected for this id in the test above, eight at a time.
    // Both sides have the same byte layout here, so this comparison alone does not say which
    // layout it is; the check of byte 0 does.
    const Uid expected = makeUid(0xedd3abbf, 0xa0b25c72, 0xbe7e0863, 0xd40875fb);
    EXPECT_EQ(std::memcmp(id.bytes, expected.bytes, 16), 0);
#if defined(_WIN32)
    EXPECT_EQ(static_cast<std::uint8_t>(id.bytes[0]), 0xbf);  // first word little-endian
#else
    EXPECT_EQ(static_cast<std::uint8_t>(id.bytes[0]), 0xed);
#endif
}

TEST(Vst3Support, SubCategoriesFollowTheFeatures) {
    const char* const synth[] = {"instrument", "synthesizer", "stereo", nullptr};
    // "granular" has no counterpart and is dropped, and the repeated "instrument" is written once.
    // The closing nullptr ends the list, and a null list counts as an empty one.
    const char* const unknown[] = {"granular", "instrument", "instrument", nullptr};
    const char* const none[] = {nullptr};
    EXPECT_EQ(subCategoriesForFeatures(synth), "Instrument|Synth|Stereo");
    EXPECT_EQ(subCategoriesForFeatures(unknown), "Instrument");
    EXPECT_EQ(subCategoriesForFeatures(none), "");
    EXPECT_EQ(subCategoriesForFeatures(nullptr), "");
}

TEST(Vst3Support, TextFieldsAreCutAtWholeCharactersAndTerminated) {
    const struct {
        const char* utf8;
        // Counted in UTF-16 units with the terminator included: capacity 4 leaves room for "Cut".
        // A character outside the basic plane takes two units, so "a" plus the emoji needs 4, and
        // at 3 only "a" is kept.
        std::size_t capacity;
        std::u16string expected;
    } cases[] = {
        {"Cutoff", 128, u"Cutoff"},
        {"Cutoff", 4, u"Cut"},
        {"\xC3\xA9t\xC3\xA9", 128, u"\u00E9t\u00E9"},
        {"a\xF0\x9F\x98\x80", 128, u"a\U0001F600"},
        {"a\xF0\x9F\x98\x80", 3, u"a"},          // the pair does not fit: left out whole
        {"a\xFFz", 128, u"a\uFFFDz"},            // a byte that starts nothing
        {"\xE2\x82", 128, u"\uFFFD\uFFFD"},      // a character cut short
        {"", 1, u""},
    };
    for (const auto& c : cases) {
        char16 out[128];
        // The filler is not zero, so a terminator that was not written shows up as extra
        // characters in the string read back below.
        std::fill(std::begin(out), std::end(out), char16(0x55));
        copyUtf8ToUtf16(c.utf8, out, c.capacity);
        EXPECT_EQ(std::u16string(out), c.expected) << c.utf8 << " / " << c.capacity;
    }
}

TEST(Vst3Support, Utf16ReadsBackAsUtf8) {
    const struct {
        std::u16string text;
        // The most units to read; a terminator before that ends the text sooner, as in the rows
        // with 128.
        std::size_t capacity;
        std::string expected;
    } cases[] = {
        {u"-12.5 dB", 128, "-12.5 dB"},
        {u"\u00E9\U0001F600", 128, "\xC3\xA9\xF0\x9F\x98\x80"},
        {std::u16string(1, char16(0xD800)) + u"x", 128, "\xEF\xBF\xBDx"},  // unpaired surrogate
        {u"abcdef", 3, "abc"},                                               // no terminator inside
    };
    for (const auto& c : cases) EXPECT_EQ(utf16ToUtf8(c.text.c_str(), c.capacity), c.expected);
}

TEST(Vst3Support, ValuesScaleBetweenPlainAndNormalized) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double normalized, min, max;
        bool stepped;
        // Compared exactly. A stepped 0..8 has nine shares: 0.3 x 9 = 2.7 gives step 2. NaN and
        // infinity both give the minimum here, whereas normalizedToStep puts infinity on the last
        // step.
        double plain;
    } toPlain[] = {
        {0.5, -1200.0, 1200.0, false, 0.0}, {0.25, 0.0, 8.0, true, 2.0}, {0.3, 0.0, 8.0, true, 2.0},
        {1.5, 0.0, 1.0, false, 1.0},        {-1.0, 2.0, 4.0, false, 2.0}, {nan, 2.0, 4.0, false, 2.0},
        {inf, 2.0, 4.0, false, 2.0},
    };
    for (const auto& c : toPlain)
        EXPECT_EQ(normalizedToPlain(c.normalized, c.min, c.max, c.stepped), c.plain) << c.normalized;
    const struct {
        // 9.0 in 0..8 is held at 1.0. The empty range 1..1 must give 0.0, since dividing by its
        // width would be 0 / 0.
        double plain, min, max, normalized;
    } toNormalized[] = {
        {0.0, -1200.0, 1200.0, 0.5}, {2.0, 0.0, 8.0, 0.25}, {9.0, 0.0, 8.0, 1.0},
        {nan, 0.0, 8.0, 0.0},        {1.0, 1.0, 1.0, 0.0},  // an empty range
    };
    for (const auto& c : toNormalized) EXPECT_EQ(plainToNormalized(c.plain, c.min, c.max), c.normalized) << c.plain;
}

// Hosts count the steps of a stepped range in steps + 1 equal shares of 0..1;
// values outside the range, and values that are no number, land on an end.
TEST(Vst3Support, SteppedValuesCountWholeShares) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double min, max;
        bool stepped;
        // Steps are the gaps between values: -7..7 has 15 values and 14 steps. Zero stands for a
        // range that is not stepped, empty, reversed or not a number, and for 3.0e9, which does
        // not fit in 32 bits.
        std::int32_t steps;
    } counts[] = {
        {-7.0, 7.0, true, 14}, {0.0, 1.0, true, 1}, {0.0, 1.0, false, 0}, {3.0, 3.0, true, 0},
        {0.0, nan, true, 0},   {0.0, 3.0e9, true, 0}, {2.0, 1.0, true, 0},
    };
    for (const auto& c : counts) EXPECT_EQ(stepCountOf(c.min, c.max, c.stepped), c.steps) << c.min << ".." << c.max;

    const struct {
        double normalized;
        // The step is the whole part of normalized x (steps + 1), held at the last step: 0.25 x 15
        // = 3.75 gives 3, and 1.0 x 15 = 15 is held at 14.
        std::int64_t steps, step;
    } toStep[] = {
        {0.0, 14, 0},  {0.25, 14, 3},   {1.0 / 15.0, 14, 1}, {3.0 / 14.0, 14, 3}, {0.999, 14, 14},
        {1.0, 14, 14}, {1.5, 14, 14},   {-0.5, 14, 0},       {nan, 14, 0},        {inf, 14, 14},
        {0.5, 1, 1},   {0.49, 1, 0},    {0.5, 16383, 8192},  {0.5, 0, 0},
    };
    for (const auto& c : toStep) EXPECT_EQ(normalizedToStep(c.normalized, c.steps), c.step) << c.normalized;
    // The way back divides by the steps, not the shares, so that the last step lands on 1.0. It
    // still reads back as itself: 3/14 x 15 = 3.21, which is step 3.
    EXPECT_EQ(stepToNormalized(3.0, 14), 3.0 / 14.0);
    EXPECT_EQ(stepToNormalized(20.0, 14), 1.0);
    EXPECT_EQ(stepToNormalized(-1.0, 14), 0.0);
    EXPECT_EQ(stepToNormalized(nan, 14), 0.0);
    EXPECT_EQ(stepToNormalized(1.0, 0), 0.0);
    // A plain value between steps counts as the nearest step.
    EXPECT_EQ(plainToNormalized(-3.6, -7.0, 7.0, true), 3.0 / 14.0);
    // Not stepped, the distance from the minimum is kept as it is: -3.6 + 7 = 3.4, where the
    // stepped call above rounds it to 3.
    EXPECT_EQ(plainToNormalized(-3.6, -7.0, 7.0, false), 3.4 / 14.0);
}

// A controller value a host typed, read the same under a decimal-comma locale.
TEST(Vst3Support, LeadingNumberReadsPointsWhateverTheLocale) {
    const struct {
        const char* text;
        // Empty when no finite number leads the text: "inf" and "nan" are refused as words, 1e999
        // is too large for a double, and only one sign is allowed. Spaces before the number and
        // text after it are ignored.
        std::optional<double> value;
    } cases[] = {{"64", 64.0},      {"  12.5", 12.5}, {"+3", 3.0},         {"-2.25e1 x", -22.5},
                 {"7 semitones", 7.0}, {"", std::nullopt}, {"abc", std::nullopt}, {"inf", std::nullopt},
                 {"nan", std::nullopt}, {"1e999", std::nullopt}, {"+-1", std::nullopt}};
    const auto check = [&] {
        for (const auto& c : cases) EXPECT_EQ(leadingNumber(c.text), c.value) << c.text;
    };
    check();
    // A named object, so that it lives through the checks below; a temporary would be gone at the
    // end of this statement.
    const orvanta::test::CommaLocale comma;
    ORVANTA_REQUIRE_COMMA_LOCALE(comma);
    check();
    EXPECT_EQ(leadingNumber("2,5"), 2.0) << "a comma ends the number";
}

} // namespace
} // namespace orvanta::vst3::vst3_support_test
