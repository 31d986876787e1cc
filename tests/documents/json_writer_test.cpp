/*
 * Checks how the JSON writer turns a Value into text: line layout, number spelling, string escapes
 * and the change of a Value's kind. Input mostly goes through parse into a Value, then through
 * dump or numberText, and the result is compared with exact expected bytes. A number can carry the
 * text it was read from beside its double, so many cases turn on which of the two gets written.
 * The last test closes the loop by feeding the writer's own output back to the reader.
 */
#include "documents/json_reader.h"
#include "documents/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace json_writer_test {

using lumo::doc::Diagnostics;
using lumo::json::Member;
using lumo::json::Value;
using lumo::json::dump;
using lumo::json::numberText;
using lumo::json::parse;

namespace {

// A failed parse is reported with the text that caused it, and a Null Value is returned so that
// the calling test can go on. EXPECT is needed because the fatal ASSERT macros cannot be used in a
// function that returns a value.
Value read(const std::string& text) {
    Diagnostics diags;
    auto v = parse(text, "", diags);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : Value();
}

} // namespace

// An array stays on one line only while its items are all scalars. One object or array inside it,
// even an empty one, puts each item on its own line, as [1,{}] shows.
TEST(JsonWriter, GoldenLayouts) {
    const struct { const char* input; const char* output; } cases[] = {
        {"null", "null\n"},
        {"{}", "{}\n"},
        {"[]", "[]\n"},
        {"\"s\"", "\"s\"\n"},
        {R"({"a":[1,2],"b":{"c":null},"d":[]})",
         "{\n  \"a\": [1,2],\n  \"b\": {\n    \"c\": null\n  },\n  \"d\": []\n}\n"},
        {"[[1,2],[3]]", "[\n  [1,2],\n  [3]\n]\n"},
        {"[1,{}]", "[\n  1,\n  {}\n]\n"},
        {"[[]]", "[\n  []\n]\n"},
        {"[ true , false , null , \"x\" , 1.5 ]", "[true,false,null,\"x\",1.5]\n"},
        {R"({"o":{"p":[{"q":[1]}]}})",
         "{\n  \"o\": {\n    \"p\": [\n      {\n        \"q\": [1]\n      }\n    ]\n  }\n}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump(read(c.input)), c.output) << c.input;
    EXPECT_EQ(dump(Value()), "null\n");
    EXPECT_EQ(dump(Value::makeObject()), "{}\n");
}

TEST(JsonWriter, NumberTexts) {
    // Made from doubles: the shortest round-trip digits, plain or exponent
    // notation whichever is shorter (plain on a tie: 10000 against 1e+04).
    const struct { double value; const char* text; } doubles[] = {
        {0.5, "0.5"},       {120, "120"},   {44100, "44100"}, {100000, "1e+05"}, {10000, "10000"},
        {0.00000015, "1.5e-07"}, {0.1, "0.1"}, {-0.0, "-0"},  {0.0, "0"},       {1e21, "1e+21"},
        {123456789012, "123456789012"}, {1.5, "1.5"}, {1000, "1000"}, {-2.25, "-2.25"},
        {0.100000001490116119384765625, "0.10000000149011612"},
        {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    // The shorter spelling wins: 100000 takes six characters and 1e+05 takes five, while 44100
    // beats 4.41e+04.
    for (const auto& c : doubles) EXPECT_EQ(numberText(Value::makeNumber(c.value)), c.text) << c.text;

    // JSON has no spelling for infinity or NaN, so the writer puts null in their place.
    EXPECT_EQ(numberText(Value::makeNumber(std::numeric_limits<double>::infinity())), "null");
    EXPECT_EQ(numberText(Value::makeNumber(-std::numeric_limits<double>::infinity())), "null");
    EXPECT_EQ(numberText(Value::makeNumber(std::numeric_limits<double>::quiet_NaN())), "null");
    EXPECT_EQ(numberText(Value::makeFloat(std::numeric_limits<float>::infinity())), "null");
    // Digits are chosen for the float here. The same value widened to double needs
    // 0.10000000149011612, as in the table above.
    EXPECT_EQ(numberText(Value::makeFloat(0.1f)), "0.1");

    // Texts as read are written as read; the same numbers made from doubles are not.
    EXPECT_EQ(dump(read("[1.50,1E3,01,-0,1.]")), "[1.50,1E3,01,-0,1.]\n");
    EXPECT_EQ(numberText(Value::makeNumber(1.5)), "1.5");
    EXPECT_EQ(numberText(Value::makeNumber(1000)), "1000");

    // A text that no longer matches its double is not trusted.
    Value changed = read("0.25");
    // The new double 0.75 is paired with the old text 0.25. Reading the text back gives another
    // number, so the digits are made afresh.
    changed = Value::makeNumber(0.75, changed.numberText());
    EXPECT_EQ(numberText(changed), "0.75");
    // Nor is a text that is no number the reader would take back, or a non-finite one.
    const struct { const char* text; double value; const char* written; } texts[] = {
        {"inf", std::numeric_limits<double>::infinity(), "null"},
        {"-inf", -std::numeric_limits<double>::infinity(), "null"},
        {"nan", std::numeric_limits<double>::quiet_NaN(), "null"},
        {"1e999", std::numeric_limits<double>::infinity(), "null"},
        {"0x10", 16, "16"},
        {"+2", 2, "2"},
        {" 2", 2, "2"},
        {".5", 0.5, "0.5"},
        {"2 ", 2, "2"},
        {"2abc", 2, "2"},
    };
    for (const auto& t : texts) {
        const Value v = Value::makeNumber(t.value, t.text);
        EXPECT_EQ(numberText(v), t.written) << t.text;
    }
    // A float's short text stands for the widened float, but not for a double
    // that no float holds.
    const Value floatText = Value::makeNumber(static_cast<double>(0.1f), "0.1");
    // As a double, 0.1 differs from the widened float, so the text matches only when it is
    // compared at float precision.
    EXPECT_EQ(numberText(floatText), "0.1");
    const Value nextDouble = Value::makeNumber(std::nextafter(0.1, 1.0), "0.1");
    EXPECT_EQ(numberText(nextDouble), "0.10000000000000002");
}

TEST(JsonWriter, StringEscapes) {
    // The input is a std::string because a length is needed to hold a NUL byte; a plain C string
    // would end there.
    const struct { std::string bytes; const char* text; } cases[] = {
        {"a\x01\xC3\xA9/", "\"a\\u0001\xC3\xA9/\""},
        {"\t\n\r\"\\", "\"\\t\\n\\r\\\"\\\\\""},
        {"\b\f\x1B\x1F", "\"\\u0008\\u000c\\u001b\\u001f\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"\x7F\xFF", "\"\x7F\xFF\""},  // DEL and high bytes are copied
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(lumo::json::stringText(c.bytes), c.text);
    Value obj = Value::makeObject();
    obj.set("k\"/", Value::makeString("v"));
    EXPECT_EQ(dump(obj), "{\n  \"k\\\"/\": \"v\"\n}\n");
}

TEST(JsonWriter, AValueHoldsOneKindAtATime) {
    Value v = Value::makeNumber(3);
    EXPECT_TRUE(v.string().empty());
    EXPECT_TRUE(v.items().empty());
    EXPECT_TRUE(v.members().empty());
    EXPECT_EQ(dump(v), "3\n");
    // The number 3 is dropped, not kept as a first item, and the later appendMember drops the
    // array's item in the same way.
    v.append(Value());  // an item turns it into an Array
    EXPECT_EQ(dump(v), "[null]\n");
    v.appendMember("x", Value());  // a member into an Object
    EXPECT_EQ(dump(v), "{\n  \"x\": null\n}\n");
    v.set("y", Value::makeBool(true));
    // dumpCompact has no using-declaration above; it is found through the namespace of its
    // argument.
    EXPECT_EQ(dumpCompact(v), "{\"x\":null,\"y\":true}");
}

// These texts are already in the writer's layout, so one pass must give them back byte for byte.
// The number 1.0000000000000000001 has more digits than a double holds and survives only through
// its kept text.
TEST(JsonWriter, RoundTripsItsOwnText) {
    const char* documents[] = {
        "{\n  \"kind\": \"instance\",\n  \"n\": [0.50,1e1,-0,1.0000000000000000001],\n  \"u\": \"\xE2\x82\xAC\\u0001\",\n"
        "  \"deep\": [\n    [\n      {}\n    ]\n  ]\n}\n",
        "[1,2,3]\n",
        "\"\\\\\\\"\"\n",
    };
    for (const char* text : documents) {
        const std::string once = dump(read(text));
        EXPECT_EQ(once, text);
        EXPECT_EQ(dump(read(once)), once);
    }
}

} // namespace json_writer_test
} // namespace
