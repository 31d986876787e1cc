#include "documents/json_reader.h"
#include "documents/json_writer.h"
#include "document_texts.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {
namespace json_reader_test {

using lumo::doc::Diagnostics;
using lumo::doc::Severity;
using lumo::json::Kind;
using lumo::json::Value;
using lumo::json::parse;

namespace {

// The reader's message for a text that fails, or "" when it reads.
std::string failureOf(const std::string& text) {
    Diagnostics diags;
    const auto v = parse(text, "/where", diags);
    if (v) {
        EXPECT_TRUE(diags.empty());
        return "";
    }
    EXPECT_EQ(diags.size(), 1u) << text;
    if (diags.size() != 1) return "?";
    EXPECT_EQ(diags[0].severity, Severity::Error);
    EXPECT_EQ(diags[0].code, "document-unreadable");
    EXPECT_EQ(diags[0].path, "/where");
    EXPECT_TRUE(diags[0].file.empty());
    const std::string prefix = "The document is not valid JSON: ";
    EXPECT_EQ(diags[0].message.substr(0, prefix.size()), prefix);
    return diags[0].message.substr(prefix.size());
}

Value read(const std::string& text) {
    Diagnostics diags;
    auto v = parse(text, "", diags);
    EXPECT_TRUE(v.has_value()) << text << ": " << (diags.empty() ? "" : diags[0].message);
    return v ? *v : Value();
}

std::string nested(int levels) { return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']'); }

} // namespace

TEST(JsonReader, MalformedInputs) {
    const struct { std::string text; const char* message; } cases[] = {
        {"\xEF\xBB{}", "invalid number"},  // an incomplete byte order mark is content
        {"", "empty document"},
        {" \t\r\n ", "empty document"},
        {"\xEF\xBB\xBF  ", "empty document"},
        {"{} x", "unexpected content after the document"},
        {"truex", "unexpected content after the document"},
        {"1e", "unexpected content after the document"},  // the exponent needs digits: 1 is read, e is left
        {nested(257), "document nested too deep"},
        {"{\"a\":" + nested(256) + "}", "document nested too deep"},  // the object is level 1
        {"[1,]", "invalid number"},
        {"[,1]", "invalid number"},
        {"[", "invalid number"},
        {"{\"a\":}", "invalid number"},
        {"{\"a\":1,}", "expected key"},
        {"{a:1}", "expected key"},
        {"{\"a\" 1}", "expected ':'"},
        {"{\"a\"", "expected ':'"},
        {"{\"a\":1,\"a\":2}", "duplicate key \"a\""},
        {"{\"a\":1,\"a\"}", "expected ':'"},  // the colon is checked before the duplicate
        {"{\"a\":1 \"b\":2}", "expected ',' or '}'"},
        {"{\"a\":1", "expected ',' or '}'"},
        {"[1 2]", "expected ',' or ']'"},
        {"[1", "expected ',' or ']'"},
        {"[tru]", "invalid literal"},
        {"nul", "invalid literal"},
        {"fals", "invalid literal"},
        {"+1", "invalid number"},
        {".5", "invalid number"},
        {"-", "invalid number"},
        {"-x", "invalid number"},
        {"1e999", "invalid number"},
        {"-1e999", "invalid number"},
        {"1e-999", "invalid number"},   // non-zero digits that round to zero
        {"0.0001e-400", "invalid number"},
        {"-inf", "invalid number"},     // non-finite numbers are no JSON
        {"-infinity", "invalid number"},
        {"-nan", "invalid number"},
        {"-nan(123)", "invalid number"},
        {"[-NaN]", "invalid number"},
        {"\"abc", "unterminated string"},
        {"\"abc\\", "unterminated string"},
        {"\"\\u12", "truncated \\u escape"},
        {"\"\\u12\"", "truncated \\u escape"},  // only three bytes follow the u
        {"\"\\u12g4\"", "bad \\u escape"},
        {"\"\\uD83D\\u0041\"", "unpaired surrogate"},
        {"\"\\uD83D\\uDBFF\"", "unpaired surrogate"},
        {"\"\\uD83D\\u00\"", "truncated \\u escape"},
        {"\"\\uD83D\\uZZZZ\"", "bad \\u escape"},
        {"@", "invalid number"},
        {"'a'", "invalid number"},
        {"{} {}", "unexpected content after the document"},
        {std::string("[1,\0]", 5), "invalid number"},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.text), c.message) << "input: " << c.text;
}

TEST(JsonReader, NestingLimit) {
    EXPECT_EQ(failureOf(nested(256)), "");
    // The deepest readable document also survives the writer and a second read.
    const std::string deep = lumo::json::dump(read(nested(256)));
    EXPECT_EQ(lumo::json::dump(read(deep)), deep);
    std::string objects;
    for (int i = 0; i < 255; ++i) objects += "{\"k\":";
    EXPECT_EQ(failureOf(objects + "[]" + std::string(255, '}')), "");
    EXPECT_EQ(failureOf(objects + "[[]]" + std::string(255, '}')), "document nested too deep");
}

TEST(JsonReader, WellFormedInputs) {
    EXPECT_EQ(read("\xEF\xBB\xBF{}").kind(), Kind::Object);
    EXPECT_EQ(read("{} \n").kind(), Kind::Object);
    EXPECT_EQ(read("null").kind(), Kind::Null);
    EXPECT_TRUE(read(" true ").boolean());
    EXPECT_FALSE(read("false").boolean());

    const Value obj = read("{\"b\":1,\"a\":{\"b\":2},\"c\":[{\"b\":3}]}");  // same key in other objects
    ASSERT_EQ(obj.members().size(), 3u);
    EXPECT_EQ(obj.members()[0].key, "b");  // document order
    EXPECT_EQ(obj.members()[1].key, "a");
    EXPECT_EQ(obj.members()[2].value.items()[0].find("b")->number(), 3.0);
}

TEST(JsonReader, NumbersKeepTheirText) {
    const struct { const char* text; double value; } cases[] = {
        {"01", 1.0},      {"-0", -0.0},       {"1.", 1.0},        {"-.5", -0.5},
        {"1.50", 1.5},    {"1E3", 1000.0},    {"1e+2", 100.0},    {"2.5e-3", 0.0025},
        {"0.1", 0.1},     {"120", 120.0},     {"-0.0", -0.0},     {"0e5", 0.0},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},  // the smallest subnormal reads
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"0.30000000000000000000000000001", 0.3},
    };
    for (const auto& c : cases) {
        const Value v = read(std::string("[") + c.text + "]");
        ASSERT_EQ(v.items().size(), 1u);
        EXPECT_EQ(v.items()[0].kind(), Kind::Number);
        EXPECT_EQ(v.items()[0].numberText(), c.text);
        EXPECT_EQ(v.items()[0].number(), c.value) << c.text;
        EXPECT_EQ(std::signbit(v.items()[0].number()), std::signbit(c.value)) << c.text;
    }
    const Value three = read("[01, -0, 1.]");
    ASSERT_EQ(three.items().size(), 3u);
    EXPECT_EQ(three.items()[2].numberText(), "1.");
}

TEST(JsonReader, Strings) {
    const struct { std::string text; std::string bytes; } cases[] = {
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\uD83D")", "\xED\xA0\xBD"},          // a lone high surrogate is kept as its code unit
        {R"("\uDE00x")", "\xED\xB8\x80x"},        // so is a lone low surrogate
        {R"("\uD83Dx")", "\xED\xA0\xBDx"},
        {R"("a\qb")", "aqb"},                     // an unknown escape stands for its letter
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\u0000")", std::string(1, '\0')},
        {"\"\t\n\x01\"", "\t\n\x01"},             // raw control bytes are kept
        {"\"\xFF\xFE\"", "\xFF\xFE"},             // invalid UTF-8 is taken as it is
        {std::string("\"a\0b\"", 5), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        const Value v = read(c.text);
        EXPECT_EQ(v.kind(), Kind::String);
        EXPECT_EQ(v.string(), c.bytes) << c.text;
    }
    EXPECT_EQ(read(R"({"k\u0041":1})").members()[0].key, "kA");
}

TEST(JsonReader, ReadsBytesWithoutTerminator) {
    // Only the given length is read: the 9 after it must not be taken as a digit.
    const char bytes[] = {'[', '1', ']', '9'};
    Diagnostics diags;
    const auto v = parse(bytes, 3, "", diags);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->items()[0].numberText(), "1");
    EXPECT_FALSE(parse(bytes, 0, "", diags));
    EXPECT_EQ(diags.back().message, "The document is not valid JSON: empty document");
}

TEST(JsonReader, ManyMembersAndDuplicatesFarApart) {
    // Beyond the scan threshold the duplicate check goes through a hash index:
    // it must still find a repeat of the first key after many others.
    std::string text = "{";
    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        text += "\"k";
        text += n;
        text += "\":";
        text += n;
        text += ",";
    }
    const Value v = read(text + "\"last\":0}");
    ASSERT_EQ(v.members().size(), 501u);
    EXPECT_EQ(v.members()[499].key, "k499");
    EXPECT_EQ(failureOf(text + "\"k0\":1}"), "duplicate key \"k0\"");
    EXPECT_EQ(failureOf(text + "\"k499\":1}"), "duplicate key \"k499\"");
}

// Reading holds a small multiple of the text: values take 16 bytes, entries
// go straight into blocks of their exact count, short texts stay inline.
TEST(JsonReader, PeakMemoryStaysWithinEightTimesTheText) {
    using lumo::doc::test::presetLikeText;
    using lumo::doc::test::repeatedArray;
    std::string wideObject = "{";
    for (int i = 0; i < 100000; ++i) wideObject += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    wideObject += "}";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"preset-like", presetLikeText(20000)},
        {"dense zeros", repeatedArray(1 << 20, "0")},
        {"empty arrays", repeatedArray(1 << 18, "[]")},
        {"wide object", wideObject},
        {"long strings", repeatedArray(1 << 14, "\"" + std::string(40, 'x') + "\"")},
        {"long numbers", repeatedArray(1 << 16, "0.12345678901234567")},
    };
    constexpr std::size_t kFixedBytes = 4u << 20;
    for (const auto& c : cases) {
        orvanta::test::PeakMemory peak;
        Diagnostics diags;
        const auto value = parse(c.text, "", diags);
        ASSERT_TRUE(value) << c.what;
        const std::size_t bytes = peak.peakBytes();
#if defined(__GLIBC__) || defined(_WIN32)
        EXPECT_GT(bytes, c.text.size()) << c.what;  // the counter sees the values
#endif
        EXPECT_LT(bytes, 8 * c.text.size() + kFixedBytes)
            << c.what << ": " << bytes << " bytes for " << c.text.size() << " of text";
    }
}

} // namespace json_reader_test
} // namespace
