/*
 * Pins the parameter table and the functions that work on its rows: clamping and rounding a value,
 * mapping choice values to ids and back, and turning values into display text and parsing that
 * text again. Every test reads paramDefs by row index, and rowOf supplies the index where a case
 * is written with id strings. Several expectations are plain counts and ranges, so a change to the
 * table can need a matching change here. The last test runs the text functions under a
 * decimal-comma locale.
 */
#include "engine/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "tests/support/comma_locale.h"

namespace {
namespace param_table_test {

using namespace lumo::instrument;

namespace {
// Searches the table from the first row and returns the index of the first match, or -1 for an
// unknown id. Several callers pass the result straight on without a check, so the ids in their
// cases must exist in the table.
int rowOf(std::string_view id) {
    for (int r = 0; r < kParamCount; ++r)
        if (paramDefs[r].id == id) return r;
    return -1;
}
} // namespace

TEST(ParamTable, KindCountsAndGroups) {
    // Each kind's enum value is used as an index, so the values must stay within 0 and
    // kParamKindCount - 1.
    int counts[kParamKindCount] = {};
    std::set<std::string> groups;
    for (const auto& d : paramDefs) {
        ++counts[static_cast<int>(d.kind)];
        groups.insert(d.group);
    }
    EXPECT_EQ(counts[static_cast<int>(ParamKind::OffOn)], 28);
    EXPECT_EQ(counts[static_cast<int>(ParamKind::OnBypass)], 16);
    EXPECT_EQ(counts[static_cast<int>(ParamKind::NoteDivision)], 13);
    EXPECT_EQ(groups.size(), 42u);
}

TEST(ParamTable, ChoiceRowsSpanTheirLists) {
    for (int r = 0; r < kParamCount; ++r) {
        const auto& d = paramDefs[r];
        if (!isChoiceParam(r)) continue;
        EXPECT_EQ(d.min, 0.0f) << d.id;
        // A choice value is an index into the kind's list, so a list of n entries spans 0 to n -
        // 1.
        const auto n = static_cast<float>(choiceIds(d.kind).size());
        const std::string_view id = d.id;
        // These three rows stop at index 9 although their list goes further: "1-2" sits at index
        // 10.
        if (id == "delay_division" || id == "phaser_division" || id == "flanger_division")
            EXPECT_EQ(d.max, 9.0f) << id;
        else
            EXPECT_EQ(d.max, n - 1) << id;
    }
}

TEST(ParamTable, BypassRowsStartAsDocumented) {
    const std::set<std::string> bypassed = {"autofilter_bypass", "volshaper_bypass", "tape_bypass", "phaser_bypass",
                                            "flanger_bypass",    "disperser_bypass", "stutter_bypass"};
    for (const auto& d : paramDefs) {
        if (d.kind != ParamKind::OnBypass) continue;
        EXPECT_EQ(d.defaultValue, bypassed.count(d.id) ? 1.0f : 0.0f) << d.id;
    }
    // The six position rows default to the end of the chain.
    const struct { const char* id; float max; } positions[] = {
        {"volshaper_position", 6}, {"tape_position", 7}, {"phaser_position", 8},
        {"flanger_position", 9},   {"disperser_position", 10}, {"stutter_position", 11}};
    for (const auto& p : positions) {
        const int r = rowOf(p.id);
        // Stops before a failed lookup's -1 is used as an index.
        ASSERT_GE(r, 0) << p.id;
        EXPECT_EQ(paramDefs[r].max, p.max) << p.id;
        EXPECT_EQ(paramDefs[r].defaultValue, p.max) << p.id;
    }
}

TEST(ParamTable, ClampAndChoiceIds) {
    const int arpRate = ParamRow::arp_rate;
    // Stepped rows round first, halves away from zero, so 2.5 becomes 3; continuous rows such as
    // osc1_wt_pos are only limited to their range. NaN passes through, so a caller has to test for
    // it.
    EXPECT_EQ(clampParamValue(arpRate, 2.5f), 3.0f);
    EXPECT_EQ(clampParamValue(ParamRow::osc1_octave, -4.5f), -4.0f);
    EXPECT_EQ(clampParamValue(ParamRow::osc1_wt_pos, 1.7f), 1.0f);
    EXPECT_EQ(clampParamValue(ParamRow::osc1_wt_pos, 0.57f), 0.57f);
    EXPECT_TRUE(std::isnan(clampParamValue(ParamRow::osc1_wt_pos, std::nanf(""))));

    const int shape = ParamRow::lfo1_shape;
    // Out-of-range values are refused here, not clamped. Rounding comes first: -0.4 becomes index
    // 0 and is accepted, while -1 and 8 lie outside the eight shapes. 1e30 does not fit an int, so
    // it must be refused before any conversion.
    EXPECT_FALSE(choiceIdForValue(shape, -1.0f));
    EXPECT_FALSE(choiceIdForValue(shape, 8.0f));
    EXPECT_EQ(choiceIdForValue(shape, -0.4f).value(), "sine");
    EXPECT_EQ(choiceIdForValue(shape, 2.5f).value(), "saw-down");  // halves away from zero
    EXPECT_FALSE(choiceIdForValue(shape, std::nanf("")));
    EXPECT_FALSE(choiceIdForValue(shape, 1e30f));
    EXPECT_FALSE(choiceIdForValue(ParamRow::osc1_wt_pos, 0.0f));

    // Ids match by exact case, unlike the labels that parseParamText accepts.
    EXPECT_FALSE(valueForChoiceId(ParamRow::scale_type, "Major"));
    EXPECT_EQ(valueForChoiceId(ParamRow::scale_type, "major").value(), 1.0f);
    // The short division rows read the whole list; clamping limits the value.
    EXPECT_EQ(valueForChoiceId(ParamRow::delay_division, "1-2").value(), 10.0f);
    EXPECT_EQ(clampParamValue(ParamRow::delay_division, 10.0f), 9.0f);
}

struct TextCase {
    const char* id;
    float value;
    const char* text;
};

TEST(ParamTable, FormatText) {
    // A choice outside its list shows "?". For measured rows the unrounded value picks the
    // decimals: two below 10, one below 100, none from there on. So 9.999 gives "10.00 Hz" but 10
    // gives "10.0 Hz".
    const TextCase cases[] = {
        {"lfo1_shape", 2.0f, "Saw Up"},   {"lfo1_shape", 8.0f, "?"},       {"lfo1_shape", -1.0f, "?"},
        {"osc1_wt_pos", 0.35f, "35%"},    {"osc1_tune", 12.5f, "12.5 ct"}, {"amp_release", 0.3f, "0.30 s"},
        {"filt_cutoff", 5000.0f, "5000 Hz"}, {"filt_cutoff", 9.999f, "10.00 Hz"}, {"filt_cutoff", 10.0f, "10.0 Hz"},
        {"filt_cutoff", 100.0f, "100 Hz"}, {"osc1_semi", -7.0f, "-7"},    {"osc1_pan", 0.25f, "0.250"},
        {"delay_division", 9.0f, "1/32"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatParamText(rowOf(c.id), c.value), c.text) << c.id << " " << c.value;
}

TEST(ParamTable, ParseText) {
    // Percent rows divide by 100 with or without the sign, and text after a number is ignored.
    // Overflow and non-finite input give no value, while underflow gives 0. The result is then
    // clamped and rounded for its row: a pan of 5 becomes 1.
    const struct { const char* id; const char* text; std::optional<float> value; } cases[] = {
        {"lfo1_shape", "  saw up ", 2.0f},
        {"lfo1_shape", "SAW UP", 2.0f},
        {"lfo1_shape", "saw-up", std::nullopt},  // an id is no label and no number
        {"osc1_wt_pos", "50%", 0.5f},
        {"osc1_wt_pos", "35", 0.35f},
        {"osc1_wt_pos", "", std::nullopt},
        {"osc1_semi", "12abc", 12.0f},
        {"filt_cutoff", "440 Hz", 440.0f},
        {"filt_cutoff", "1e3", 1000.0f},
        {"filt_cutoff", "0x100", 256.0f},
        {"filt_cutoff", "nan", std::nullopt},
        {"filt_cutoff", "inf", std::nullopt},
        {"filt_cutoff", "-infinity", std::nullopt},
        {"filt_cutoff", "1e999", std::nullopt},
        {"filt_cutoff", "1e300", std::nullopt},  // finite as a double, beyond any float
        {"filt_cutoff", "-4e38", std::nullopt},
        {"osc1_pan", "1e-999", 0.0f},
        {"osc1_pan", "+0.5", 0.5f},
        {"osc1_pan", "5", 1.0f},
        {"arp_rate", "2.5", 3.0f},
    };
    for (const auto& c : cases) {
        const auto got = parseParamText(rowOf(c.id), c.text);
        // Checked first so that the expected value is only read when there is one.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.id << " '" << c.text << "'";
        if (got) {
            EXPECT_FLOAT_EQ(*got, *c.value) << c.id << " '" << c.text << "'";
        }
    }
}

TEST(ParamTable, TextRoundTripsOneRowOfEachKind) {
    std::set<ParamKind> seen;
    for (int r = 0; r < kParamCount; ++r) {
        const auto& d = paramDefs[r];
        // The insert succeeds only for the first row of a kind; later rows of that kind are
        // skipped.
        if (!seen.insert(d.kind).second) continue;
        // The midpoint may fall between two steps, so it is clamped to a value the row can hold:
        // 4.5 in a range of 0 to 9 becomes 5.
        const float v = clampParamValue(r, d.min + (d.max - d.min) * 0.5f);
        const auto back = parseParamText(r, formatParamText(r, v));
        ASSERT_TRUE(back) << d.id;
        // The text carries the shown precision only.
        const float tolerance = d.kind == ParamKind::Percent ? 0.005f
                                : d.kind == ParamKind::Measured ? std::max(0.005f, std::fabs(v) * 0.01f)
                                                                : 0.0005f;
        EXPECT_NEAR(*back, v, tolerance) << d.id;
    }
    // Fails if some kind has no row at all, since its round trip would then go untested.
    EXPECT_EQ(seen.size(), kParamKindCount);
}

TEST(ParamTable, NumberTextIgnoresTheProcessLocale) {
    // A host running with a decimal-comma locale still reads and writes points.
    const orvanta::test::CommaLocale comma;
    ORVANTA_REQUIRE_COMMA_LOCALE(comma);
    EXPECT_EQ(formatParamText(ParamRow::osc1_pan, 0.5f), "0.500");
    // A parser that followed the locale would stop at the point and return 0.
    EXPECT_FLOAT_EQ(parseParamText(ParamRow::osc1_pan, "0.5").value(), 0.5f);
    const int release = rowOf("amp_release");
    EXPECT_EQ(parseParamText(release, formatParamText(release, 2.5f)), 2.5f) << formatParamText(release, 2.5f);
}

} // namespace param_table_test
} // namespace
