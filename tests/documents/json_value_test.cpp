/*
 * Checks the JSON value type on its own, with neither reader nor writer: what each kind answers,
 * the text kept with a number, lookups, member edits, copy and move. Objects are built in two
 * ways: appending keeps repeated keys, while set replaces the value of a key already there. The
 * first-match tests need the appending way. Each test builds its own values, so their order does
 * not matter.
 */
#include "documents/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace json_value_test {

using lumo::json::Kind;
using lumo::json::Member;
using lumo::json::Value;

namespace {

// Uses appendMember because it takes a repeated key as a further member: a, b, a gives three
// members, where set would leave two.
Value objectOf(std::initializer_list<std::pair<const char*, double>> members) {
    Value v = Value::makeObject();
    for (const auto& [key, number] : members) v.appendMember(key, Value::makeNumber(number));
    return v;
}

// The keys in stored order, each followed by a comma, so one comparison shows order, repeats and
// count.
std::string keys(const Value& v) {
    std::string out;
    for (const Member& m : v.members()) out += m.key + ",";
    return out;
}

} // namespace

TEST(JsonValue, DefaultIsEmptyNull) {
    const Value v;
    EXPECT_EQ(v.kind(), Kind::Null);
    // Accessors of another kind answer with false, zero or empty instead of failing.
    EXPECT_FALSE(v.boolean());
    EXPECT_EQ(v.number(), 0.0);
    EXPECT_TRUE(v.numberText().empty() && v.string().empty() && v.items().empty() && v.members().empty());
}

TEST(JsonValue, FloatTexts) {
    // The text is the shortest that reads back as the same float, in plain form on a tie: 10000
    // and 1e+04 both take five characters, but 100000 takes six against five for 1e+05.
    const struct { float value; const char* text; } cases[] = {
        {0.1f, "0.1"},       {10000.0f, "10000"},  {100000.0f, "1e+05"}, {0.001f, "0.001"},
        {0.0000001f, "1e-07"}, {1234567.0f, "1234567"}, {-0.0f, "-0"},      {0.0f, "0"},
        {-2.5f, "-2.5"},     {0.15609339f, "0.15609339"},
    };
    for (const auto& c : cases) {
        const Value v = Value::makeFloat(c.value);
        EXPECT_EQ(v.kind(), Kind::Number);
        EXPECT_EQ(v.numberText(), c.text) << c.text;
        EXPECT_EQ(v.number(), static_cast<double>(c.value));
    }
    // The float's exact value, not the double nearest to 0.1.
    EXPECT_EQ(Value::makeFloat(0.1f).number(), 0.100000001490116119384765625);
    EXPECT_EQ(Value::makeNumber(0.1).number(), 0.1);
    EXPECT_TRUE(Value::makeNumber(0.1).numberText().empty());
    // -0.0 equals 0.0, so the comparisons in the loop would miss a lost sign.
    EXPECT_TRUE(std::signbit(Value::makeFloat(-0.0f).number()));

    // JSON has no text for infinity or NaN: the number is kept and the text stays empty.
    const Value inf = Value::makeFloat(std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isinf(inf.number()));
    EXPECT_TRUE(inf.numberText().empty());
    const Value nan = Value::makeFloat(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(nan.number()));
    EXPECT_TRUE(nan.numberText().empty());
}

TEST(JsonValue, FloatArray) {
    const Value empty = Value::makeFloatArray({});
    EXPECT_EQ(empty.kind(), Kind::Array);
    EXPECT_TRUE(empty.items().empty());
    const Value v = Value::makeFloatArray({0.5f, 0.1f});
    ASSERT_EQ(v.items().size(), 2u);
    EXPECT_EQ(v.items()[0].numberText(), "0.5");
    EXPECT_EQ(v.items()[1].numberText(), "0.1");
}

TEST(JsonValue, FindOnlyOnObjects) {
    Value obj = objectOf({{"a", 1}, {"b", 2}, {"a", 3}});
    ASSERT_NE(obj.find("a"), nullptr);
    EXPECT_EQ(obj.find("a")->number(), 1.0);  // first match wins
    EXPECT_EQ(obj.find("A"), nullptr);      // keys are case-sensitive bytes
    // The length counts, not a terminator: these two bytes differ from the one-byte key.
    EXPECT_EQ(obj.find(std::string_view("a\0", 2)), nullptr);

    // Other kinds find nothing, whatever they hold.
    Value array = Value::makeArray();
    // The array holds an object with the key a, so a find that looked into elements would show
    // here.
    array.append(obj);
    for (const Value& other : {Value(), array, Value::makeString("a"), Value::makeNumber(1, "1")}) {
        EXPECT_EQ(other.find("a"), nullptr);
    }
}

TEST(JsonValue, TypedLookupsFallBack) {
    Value obj = Value::makeObject();
    obj.set("n", Value::makeNumber(2.5));
    obj.set("s", Value::makeString("1"));
    obj.set("b", Value::makeBool(true));
    EXPECT_EQ(obj.numberOr("n", 7), 2.5);
    EXPECT_EQ(obj.numberOr("s", 7), 7);  // a String "1" is no number
    EXPECT_EQ(obj.numberOr("missing", 7), 7);
    EXPECT_TRUE(obj.boolOr("b", false));
    // n holds 2.5, so a conversion from number to bool would give true instead of the fallback.
    EXPECT_FALSE(obj.boolOr("n", false));
    EXPECT_EQ(obj.stringOr("s", "d"), "1");
    EXPECT_EQ(obj.stringOr("b", "d"), "d");
    EXPECT_EQ(obj.stringOr("missing", "d"), "d");
}

TEST(JsonValue, SetKeepsPositionAndAppends) {
    Value obj = objectOf({{"a", 1}, {"b", 2}});
    obj.set("a", Value::makeNumber(9));
    EXPECT_EQ(keys(obj), "a,b,");
    EXPECT_EQ(obj.members()[0].value.number(), 9.0);
    obj.set("c", Value::makeNumber(3));
    EXPECT_EQ(keys(obj), "a,b,c,");

    Value null;
    // The returned reference is to the value inside the object, not to the argument.
    Value& stored = null.set("x", Value::makeBool(true));
    EXPECT_EQ(null.kind(), Kind::Object);
    EXPECT_EQ(keys(null), "x,");
    EXPECT_TRUE(stored.boolean());

    // set turns a value of another kind into an Object (its content gone).
    Value str = Value::makeString("a string past the inline room");
    str.set("k", Value());
    EXPECT_EQ(str.kind(), Kind::Object);
    EXPECT_EQ(keys(str), "k,");
    EXPECT_EQ(str.string(), "");
}

TEST(JsonValue, EraseFirstOnly) {
    Value obj = objectOf({{"a", 1}, {"b", 2}, {"a", 3}, {"c", 4}});
    EXPECT_FALSE(obj.erase("z"));
    EXPECT_EQ(keys(obj), "a,b,a,c,");
    EXPECT_TRUE(obj.erase("a"));
    EXPECT_EQ(keys(obj), "b,a,c,");
    // The first a, holding 1, is gone, so the lookup now reaches the second, holding 3.
    EXPECT_EQ(obj.find("a")->number(), 3.0);

    // The same edits work on a plain member list; this one is a copy, so obj is unchanged.
    std::vector<Member> list(obj.members().begin(), obj.members().end());
    EXPECT_TRUE(lumo::json::eraseMember(list, "c"));
    EXPECT_EQ(list.size(), 2u);
    // The list is now b, a. The key b exists, so its slot is overwritten and returned; an append
    // would return the address of a third entry.
    EXPECT_EQ(&Value::assignMember(list, "b", Value::makeNumber(5)), &list[0].value);
}

TEST(JsonValue, CopyIsDeepMoveEmpties) {
    Value a = Value::makeArray();
    a.append(Value::makeString("x"));
    Value b = a;
    // Edits the copy's element: storage shared between the two would change a as well.
    b.items()[0].string() = "y";
    EXPECT_EQ(a.items()[0].string(), "x");
    Value c = std::move(a);
    EXPECT_EQ(c.items()[0].string(), "x");
    EXPECT_TRUE(a.items().empty());  // NOLINT: moved-from state is part of the contract
}

} // namespace json_value_test
} // namespace
