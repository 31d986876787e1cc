/*
 * Pins down the arithmetic and the texts behind a parameter, mostly as tables of cases that run
 * through one loop each. The helpers build a ParamInfo with just the fields a case needs, and free
 * functions such as clamp, toNormalized, format and parse take it from there. The last test goes
 * through FloatParam, where the same rules meet a real float and the begin and end callbacks.
 * Not-a-number, infinite and reversed input turns up in several tables, with a defined result each
 * time.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/comma_locale.h"
#include "ui/param/param.h"

namespace lumo::ui::param_test {
namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The unit comes in as a plain number and is cast, so a test can pass one that the code does not
// know, such as 42, which must format like a plain number.
ParamInfo range(float min, float max, std::uint32_t unitKind = 0) {
    ParamInfo p;
    p.min = min;
    p.max = max;
    p.unitKind = static_cast<UnitKind>(unitKind);
    return p;
}

ParamInfo integerRange(float min, float max) {
    ParamInfo p = range(min, max);
    p.integer = true;
    return p;
}

ParamInfo choices(std::vector<std::string> labels) {
    // The top value is the last index, so three labels give 0..2. The list must not be empty:
    // size() - 1 is unsigned and would wrap to a huge maximum. The size is read before the labels
    // are moved away.
    ParamInfo p = range(0, static_cast<float>(labels.size() - 1));
    p.choices = std::move(labels);
    return p;
}

TEST(ParamArithmetic, ClampLimitsAndSteps) {
    const struct {
        ParamInfo info;
        float in, out;
    } cases[] = {
        {range(0, 1), 1.5f, 1.0f},
        {range(0, 1), -0.5f, 0.0f},
        {range(1, 0), 1.5f, 1.0f}, // a reversed range limits the same way
        {range(1, 0), -0.5f, 0.0f},
        {range(1, 0), 0.25f, 0.25f},
        {integerRange(-5, 5), 2.5f, 3.0f}, // halves away from zero
        {integerRange(-5, 5), -2.5f, -3.0f},
        {integerRange(-5, 5), 2.4f, 2.0f},
        {choices({"a", "b", "c"}), 1.6f, 2.0f},
        {range(0, 1), kInf, 1.0f},
        {range(0, 1), -kInf, 0.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(clamp(c.info, c.in), c.out) << c.in;
    // Not-a-number passes through clamp and equals nothing, not even itself, so it cannot go in
    // the table. Code that calls clamp has to test for it separately.
    EXPECT_TRUE(std::isnan(clamp(range(0, 1), kNan)));
}

TEST(ParamArithmetic, NormalizedPositions) {
    // The position is a share of the logarithmic distance: 200 is one decade above 20, and 20 to
    // 20000 is three decades, hence 1/3.
    ParamInfo log = range(20, 20000);
    log.mapping = 1;
    ParamInfo power = range(0, 10);
    power.mapping = 2;
    power.exponent = 2.0f;
    ParamInfo other = range(2, 4);
    // A mapping the code does not know gives position 0 one way and the minimum, 2, the other way.
    other.mapping = 9;
    const struct {
        const char* what;
        ParamInfo info;
        float value, position;
    } cases[] = {
        {"linear", range(-1, 1), 0.5f, 0.75f},
        {"reversed runs from min to max", range(1, 0), 0.25f, 0.75f},
        {"log decade", log, 200.0f, 1.0f / 3.0f},
        {"power", power, 2.5f, 0.5f}, // sqrt(0.25)
        {"beyond the range", range(0, 10), 20.0f, 1.0f},
        {"zero width", range(3, 3), 3.0f, 0.0f},
        {"unknown mapping", other, 3.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(toNormalized(c.info, c.value), c.position, 1e-6f);
        // The way back is tested just where it can return the same value. 20 in 0..10 sits at
        // position 1, which reads back as 10, and an unknown mapping has lost the value
        // altogether.
        if (c.info.mapping <= 2 && c.info.min != c.info.max && c.value >= std::min(c.info.min, c.info.max) &&
            c.value <= std::max(c.info.min, c.info.max)) {
            // The tolerance grows with the value, because a small error in a logarithmic position
            // is multiplied on the way back: 200 may be off by about 0.2.
            EXPECT_NEAR(fromNormalized(c.info, c.position), c.value, 1e-3f * std::fabs(c.value) + 1e-6f);
        }
    }
    EXPECT_EQ(fromNormalized(range(0, 10), 1.5f), 10.0f);
    EXPECT_EQ(fromNormalized(range(0, 10), -0.2f), 0.0f);
    EXPECT_EQ(fromNormalized(range(3, 3), 0.7f), 3.0f);
    EXPECT_EQ(fromNormalized(other, 0.5f), 2.0f);
    EXPECT_EQ(fromNormalized(integerRange(0, 10), 0.26f), 3.0f);
}

TEST(ParamArithmetic, FormatsWithUnits) {
    ParamInfo custom = range(20, 300, 7);
    custom.unit = "bpm";
    ParamInfo decimals = range(0, 100, 4);
    decimals.decimals = 3;
    ParamInfo hzDecimals = range(0, 20000, 1);
    hzDecimals.decimals = 3;
    ParamInfo offAtMin = range(0, 1, 4);
    offAtMin.textAtMin = "Off";
    ParamInfo percentDecimals = range(0, 1, 3);
    percentDecimals.decimals = 1;
    ParamInfo integerPlain = integerRange(0, 10);
    const struct {
        const char* what;
        ParamInfo info;
        float value;
        const char* text;
    } cases[] = {
        {"Hz", range(0, 20000, 1), 440.0f, "440 Hz"},
        {"Hz rounding up to 1000", range(0, 20000, 1), 999.9f, "1000 Hz"},
        {"kHz with 2 decimals", range(0, 20000, 1), 1000.0f, "1.00 kHz"},
        {"kHz with 1 decimal", range(0, 20000, 1), 12500.0f, "12.5 kHz"},
        {"kHz ignores decimals", hzDecimals, 2000.0f, "2.00 kHz"},
        {"Hz below 10", range(0, 20000, 1), 5.25f, "5.25 Hz"},
        {"ms", range(0, 10, 2), 0.25f, "250 ms"},
        {"ms with a decimal", range(0, 10, 2), 0.0123f, "12.3 ms"},
        {"seconds", range(0, 10, 2), 1.5f, "1.50 s"},
        {"percent", range(0, 1, 3), 0.5f, "50%"},
        {"percent with decimals", percentDecimals, 0.125f, "12.5%"},
        {"dB", range(-60, 6, 4), -3.0f, "-3.0 dB"},
        {"dB with decimals", decimals, 1.0f, "1.000 dB"},
        {"cents", range(-100, 100, 5), 12.34f, "12.3 ct"},
        {"semitones", range(-24, 24, 6), 7.0f, "7 st"},
        {"custom unit", custom, 120.0f, "120 bpm"},
        {"plain auto decimals", range(-1000, 1000), 12.345f, "12.3"},
        {"plain large", range(-1000, 1000), 123.4f, "123"},
        {"integer", integerPlain, 2.6f, "3"},
        {"negative zero", range(-1, 1), -0.004f, "0.00"},
        {"unknown unit", range(0, 10, 42), 1.0f, "1.00"},
        {"text at min", offAtMin, 0.0f, "Off"},
        {"text at min, above", offAtMin, 0.5f, "0.5 dB"},
        {"limited first", range(0, 1, 3), 3.0f, "100%"},
        {"reversed range", range(1, 0, 3), 0.25f, "25%"},
        {"choice rounds", choices({"Sine", "Saw", "Square"}), 1.4f, "Saw"},
        {"choice index", choices({"Sine", "Saw", "Square"}), 2.4f, "Square"},
        {"choice beyond", choices({"Sine", "Saw", "Square"}), 99.0f, "Square"},
        {"choice not a number", choices({"Sine", "Saw", "Square"}), kNan, "Sine"},
    };
    // The unit form is chosen from the value before rounding, so 999.9 stays in Hz and prints
    // "1000 Hz", while 1000 prints "1.00 kHz". With no decimals set, plain numbers show fewer of
    // them as they grow: 1.00, 12.3, 123.
    for (const auto& c : cases) EXPECT_EQ(format(c.info, c.value), c.text) << c.what;
}

TEST(ParamArithmetic, ParsesTypedTextStrictly) {
    ParamInfo hz = range(20, 20000, 1);
    ParamInfo seconds = range(0, 10, 2);
    ParamInfo db = range(-60, 6, 4);
    ParamInfo percent = range(0, 1, 3);
    ParamInfo bpm = range(20, 300, 7);
    bpm.unit = "bpm";
    // The label is lower case and the typed "Saw" is not, while "SQUARE" has to find "Square", so
    // case is ignored on both sides. A number is taken as the index: "1" also gives saw.
    ParamInfo wave = choices({"Sine", "saw", "Square"});
    ParamInfo offAtMin = range(-60, 0, 4);
    offAtMin.textAtMin = "Off";
    ParamInfo wide = range(-1e6f, 1e6f);
    ParamInfo steps = integerRange(0, 10);
    ParamInfo cents = range(-100, 100, 5);
    ParamInfo semis = range(-24, 24, 6);
    const struct {
        const char* text;
        const ParamInfo* info;
        std::optional<float> value;
    } cases[] = {
        {"2.5 kHz", &hz, 2500.0f},
        {"440hz", &hz, 440.0f},
        {"12k", &hz, 12000.0f},
        {"50k", &hz, 20000.0f}, // limited to the range
        {"250ms", &seconds, 0.25f},
        {"1.5 s", &seconds, 1.5f},
        {"  +3 dB \t", &db, 3.0f},
        {"-3", &db, -3.0f},
        {"+3", &db, 3.0f},
        {"50", &percent, 0.5f},
        {"50%", &percent, 0.5f},
        {"50 s", &percent, 0.5f},
        {"120 BPM", &bpm, 120.0f},
        {"12.5 ct", &cents, 12.5f},
        {"-7", &cents, -7.0f},
        {"7 st", &semis, 7.0f},
        {"-30", &semis, -24.0f},
        {"Saw", &wave, 1.0f},
        {"SQUARE", &wave, 2.0f},
        {"1", &wave, 1.0f},
        {"off", &offAtMin, -60.0f},
        {".5", &wide, 0.5f},
        {"5.", &wide, 5.0f},
        {"1e3", &wide, 1000.0f},
        {"-2.5E-1", &wide, -0.25f},
        {"1e300", &wide, 1e6f}, // finite in double, limited to the range
        {"2.5", &steps, 3.0f},
        // Nothing readable.
        {"", &wide, std::nullopt},
        {"   ", &wide, std::nullopt},
        {"abc", &wide, std::nullopt},
        {"5 hz x", &hz, std::nullopt},
        {"nan", &wide, std::nullopt},
        {"NaN", &wide, std::nullopt},
        {"inf", &wide, std::nullopt},
        {"-infinity", &wide, std::nullopt},
        {"0x10", &wide, std::nullopt},
        {"0x1p3", &wide, std::nullopt},
        {"1e999", &wide, std::nullopt},
        {"12abc", &wide, std::nullopt},
        {"1,5", &wide, std::nullopt},
        {"++3", &wide, std::nullopt},
        {"+-3", &wide, -3.0f}, // one plus skipped, then a signed number
        {"- 3", &wide, std::nullopt},
        {"1e", &wide, std::nullopt},
        {".", &wide, std::nullopt},
        {"-", &wide, std::nullopt},
        {"3 4", &wide, std::nullopt},
        {"k", &hz, std::nullopt},
    };
    for (const auto& c : cases) {
        // Texts such as "nan", "inf" and "0x10" are numbers to the C library's strtod but must be
        // refused here. "1e999" overflows a double and is refused too, while "1e300" still fits
        // and is limited to 1e6.
        const std::optional<float> v = parse(*c.info, c.text);
        EXPECT_EQ(v.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (v && c.value) {
            EXPECT_FLOAT_EQ(*v, *c.value) << '"' << c.text << '"';
        }
    }
}

TEST(ParamArithmetic, StepCountsAndChoiceIndices) {
    const struct {
        ParamInfo info;
        int steps;
    } cases[] = {
        {choices({"a", "b", "c"}), 3},
        {integerRange(0, 10), 11},
        {integerRange(10, 0), 11},
        {integerRange(0, 2.5f), 4}, // 2.5 rounds away from zero
        {range(0, 10), 0},
        {integerRange(-kInf, kInf), 0},
        {integerRange(-3e9f, 3e9f), 0},
    };
    // Both ends count: 0..10 has 11 steps, and 0..2.5 is rounded to 0..3, which has 4. A result of
    // 0 means no countable steps: a continuous range, or one like -3e9..3e9 whose count does not
    // fit a 32-bit int.
    for (const auto& c : cases) EXPECT_EQ(stepCount(c.info), c.steps);
    const struct {
        float v;
        int n, index;
    } indices[] = {{1.4f, 3, 1}, {1.5f, 3, 2}, {-1.0f, 3, 0}, {99.0f, 3, 2}, {kNan, 3, 0},
                   {kInf, 3, 2}, {-kInf, 3, 0}, {3e9f, 3, 2},  {1.0f, 0, 0}};
    // Casting not-a-number or 3e9 to a 32-bit int is undefined, so the value has to be limited
    // while it is still a float. With no choices the result is 0, which is then not a valid index.
    for (const auto& c : indices) EXPECT_EQ(choiceIndex(c.v, c.n), c.index) << c.v;
}

TEST(ParamArithmetic, FormatFixedDropsTheSignOfZero) {
    const struct {
        float v;
        int decimals;
        const char* text;
    } cases[] = {{-0.004f, 2, "0.00"}, {-0.0f, 0, "0"}, {-0.4f, 0, "0"}, {-0.6f, 0, "-1"}, {-0.006f, 2, "-0.01"},
                 {1.005f, 1, "1.0"},   {3.0f, -2, "3"}};
    // The sign goes by the rounded text: -0.4 with no decimals is "0" but -0.6 is "-1". A negative
    // number of decimals counts as none.
    for (const auto& c : cases) EXPECT_EQ(formatFixed(c.v, c.decimals), c.text) << c.v;
}

TEST(ParamArithmetic, SignedAndGeneralTexts) {
    const struct {
        double v;
        int decimals;
        const char* text;
    } signedCases[] = {{0.5, 2, "+0.50"}, {-0.5, 2, "-0.50"}, {-0.004, 2, "+0.00"}, {0.0, 0, "+0"}, {12.345, 1, "+12.3"}};
    for (const auto& c : signedCases) EXPECT_EQ(formatFixed(c.v, c.decimals, true), c.text) << c.v;
    // "%.6g" as the C library prints it in its own locale.
    const struct {
        double v;
        const char* text;
    } general[] = {{0.5, "0.5"}, {20.0, "20"}, {1234567.0, "1.23457e+06"}, {0.0001, "0.0001"}, {0.00001, "1e-05"},
                   {-2.5, "-2.5"}};
    // The 6 counts significant digits, not decimals. Below 0.0001 the exponent form takes over, as
    // 0.00001 shows.
    for (const auto& c : general) EXPECT_EQ(formatGeneral(c.v, 6), c.text) << c.v;
}

// A host that set a decimal-comma locale changes none of the texts: they are
// written and read with a point, and each reads back as the value it shows.
TEST(ParamArithmetic, TextsIgnoreTheProcessLocale) {
    const orvanta::test::CommaLocale comma;
    ORVANTA_REQUIRE_COMMA_LOCALE(comma);
    EXPECT_EQ(formatFixed(2.5f, 2), "2.50");
    EXPECT_EQ(formatFixed(-0.25f, 2, true), "-0.25");
    EXPECT_EQ(formatGeneral(1.5, 6), "1.5");
    const struct {
        std::uint32_t unitKind;
        float v;
        const char* text;
    } cases[] = {{0, 0.25f, "0.25"},     {1, 44.5f, "44.5 Hz"}, {1, 1250.0f, "1.25 kHz"}, {2, 0.0125f, "12.5 ms"},
                 {2, 2.5f, "2.50 s"},    {3, 0.5f, "50%"},        {4, -3.5f, "-3.5 dB"},    {5, 12.5f, "12.5 ct"},
                 {7, 1.75f, "1.75"}};
    for (const auto& c : cases) {
        // One wide range serves all the units, and none of the values reaches its ends, so
        // limiting cannot hide a wrong reading. The values are ones whose text keeps all their
        // digits: 1250 becomes "1.25 kHz" and reads back as 1250.
        const ParamInfo info = range(-100, 5000, c.unitKind);
        EXPECT_EQ(format(info, c.v), c.text) << c.unitKind;
        const std::optional<float> back = parse(info, c.text);
        ASSERT_TRUE(back.has_value()) << c.text;
        EXPECT_FLOAT_EQ(*back, c.v) << c.text;
    }
    // " 2.5 " with blanks around it, and the comma form is no number.
    EXPECT_EQ(parse(range(0, 10, 2), " 2.5 s\t"), 2.5f);
    EXPECT_EQ(parse(range(0, 10, 2), "2,5 s"), std::nullopt);
}

struct Calls {
    int begins = 0, ends = 0;
};

TEST(FloatParam, EditsItsFloatThroughTheEditRule) {
    float value = 0.5f;
    Calls calls;
    std::vector<std::string> order;
    // p writes through the pointer and the callbacks hold references, so value, calls and order
    // are declared before it and outlive it.
    FloatParam p(&value, range(0, 1),
                 {[&] {
                      ++calls.begins;
                      order.push_back("begin");
                  },
                  [&] {
                      ++calls.ends;
                      order.push_back("end");
                  }});
    editParam(p, 3.0f);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(calls.begins, 1);
    EXPECT_EQ(calls.ends, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"begin", "end"}));
    // setValue clamps what a caller passes unclamped, and ignores not-a-number.
    p.setValue(-4.0f);
    EXPECT_EQ(value, 0.0f);
    p.setValue(kNan);
    EXPECT_EQ(value, 0.0f);
    // A complete edit to a value that is not a number reaches nobody.
    editParam(p, kNan);
    EXPECT_EQ(value, 0.0f);
    // The counts are still 1 after the two direct setValue calls as well: setValue does not open
    // an edit by itself, and editParam has to reject not-a-number before it calls begin.
    EXPECT_EQ(calls.begins, 1);
    EXPECT_EQ(calls.ends, 1);

    ParamInfo withDefault = range(0, 10, 4);
    withDefault.def = 4.0f;
    float silent = 9.0f;
    // No callbacks are given here, so an edit has to work without them. The reset takes 9 to the
    // default 4, which is 0.4 of 0..10.
    FloatParam quiet(&silent, withDefault);
    resetToDefault(quiet);
    EXPECT_EQ(silent, 4.0f);
    EXPECT_FLOAT_EQ(normalizedValue(quiet), 0.4f);
    EXPECT_EQ(quiet.format(4.0f), "4.0 dB");
    EXPECT_EQ(quiet.parse("5 dB"), 5.0f);
}

} // namespace
} // namespace lumo::ui::param_test
