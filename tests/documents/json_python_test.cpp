// The writer's output checked by an independent reader: Python's json module
// must parse every text as strict JSON and find the value it was made from.
// Native only (it runs python3 through the shell).
#include "documents/json_reader.h"
#include "documents/json_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {
namespace json_python_test {

using lumo::json::Kind;
using lumo::json::Member;
using lumo::json::Value;

namespace {

// The value as a Python expression, built without the writer: numbers as
// exact hexadecimal floats (marked f32 when a float text stands for them),
// strings as their UTF-8 bytes.
std::string pythonOf(const Value& v) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Hex digits need no quoting or escaping in the Python source, whatever the string holds: the
    // bytes C3 A9 become 'c3a9'. The decode fails on invalid UTF-8, so strings given here must be
    // valid.
    auto bytes = [](const std::string& s) {
        std::string out = "bytes.fromhex('";
        // Taken as unsigned so that a byte above 0x7F cannot give a negative index: C3 gives 12
        // and 3, the digits c and 3.
        for (unsigned char c : s) {
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
        return out + "').decode('utf-8')";
    };
    switch (v.kind()) {
    case Kind::Null: return "None";
    case Kind::Bool: return v.boolean() ? "True" : "False";
    case Kind::Number: {
        if (!std::isfinite(v.number())) return "None";  // written as null
        char buffer[64];
        // Hex form loses no bits. to_chars writes no terminator, so the text ends at r.ptr; 0.5
        // becomes 1p-1.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v.number(), std::chars_format::hex);
        const std::string exact = "float.fromhex('" + std::string(buffer, r.ptr) + "')";
        // A float's short text stands for the float: equal once rounded to float.
        const bool fromFloat = !v.numberText().empty() && static_cast<double>(static_cast<float>(v.number())) == v.number();
        // makeFloat(0.1f) has the text 0.1 but holds 0.10000000149..., so Python's 0.1 matches
        // only after rounding to float. A parsed 1e-3 is no exact float and is compared as a
        // double.
        return fromFloat ? "('f32', " + exact + ")" : exact;
    }
    case Kind::String: return bytes(std::string(v.string()));
    case Kind::Array: {
        std::string out = "[";
        for (const Value& item : v.items()) out += pythonOf(item) + ",";
        return out + "]";
    }
    case Kind::Object: {
        std::string out = "('obj', [";
        // A list of pairs keeps the member order, and the tag tells an empty object from an empty
        // array.
        for (const Member& m : v.members()) out += "(" + bytes(m.key) + ", " + pythonOf(m.value) + "),";
        return out + "])";
    }
    }
    return "None";
}

// Builds random values from a seed, so the same build repeats the same cases. Every choice draws
// from one engine; adding or removing a draw changes all values after it.
class ValueMaker {
public:
    explicit ValueMaker(std::uint64_t seed) : rng_(seed) {}

    Value make(int depth) {
        // At depth 0 only the scalar kinds 0 to 4 can be drawn, which ends the recursion.
        const int kind = pick(depth > 0 ? 7 : 5);
        switch (kind) {
        case 0: return Value();
        case 1: return Value::makeBool(pick(2) == 1);
        case 2: return number();
        case 3: return Value::makeString(text());
        case 4: return number();
        case 5: {
            Value a = Value::makeArray();
            for (int i = pick(5); i > 0; --i) a.append(make(depth - 1));
            return a;
        }
        default: {
            Value o = Value::makeObject();
            // set replaces the value of a repeated key, so random texts that coincide, such as two
            // empty ones, leave one member and no duplicate key.
            for (int i = pick(5); i > 0; --i) o.set(text(), make(depth - 1));
            return o;
        }
        }
    }

private:
    // Gives 0 to n - 1; n must be positive. The remainder is taken unsigned, so it cannot be
    // negative.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

    Value number() {
        switch (pick(6)) {
        case 0: {  // any double bit pattern, infinities and NaN included
            const std::uint64_t bits = rng_();
            double d;
            static_assert(sizeof d == sizeof bits);
            std::memcpy(&d, &bits, sizeof d);
            return Value::makeNumber(d);
        }
        case 1: {  // any float bit pattern
            const auto bits = static_cast<std::uint32_t>(rng_());
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return Value::makeFloat(f);
        }
        // The random shift spreads the magnitudes: by 0 the integer may use all 64 bits, by 63
        // only 0 or -1 is left.
        case 2: return Value::makeNumber(static_cast<double>(static_cast<std::int64_t>(rng_()) >> pick(64)));
        // Steps of 0.001 from -10 to 10, mostly values whose short float text differs from the
        // exact double.
        case 3: return Value::makeFloat(static_cast<float>(pick(20001) - 10000) / 1000.0f);
        case 4: return Value::makeNumber(std::ldexp(static_cast<double>(pick(1000)), pick(200) - 100));
        default: {  // a text as a document may hold it
            static const char* texts[] = {"0.50", "1E3", "-0.0", "1e-3", "120.000", "-0", "2.5E+10", "0.15609339"};
            lumo::doc::Diagnostics diags;
            // The result is dereferenced unchecked, so each text must be one the reader accepts,
            // and pick's bound must match their count.
            return *lumo::json::parse(texts[pick(8)], "", diags);
        }
        }
    }

    // Valid UTF-8 with the bytes a writer must escape.
    std::string text() {
        // Each piece is a whole UTF-8 sequence, so any joining of them stays valid for the decode
        // in pythonOf.
        static const char* pieces[] = {"a", "Z", "\"", "\\", "/", "\n", "\t", "\r", "\x01", "\x1f", "\x7f",
                                       "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " ", "key"};
        std::string out;
        for (int i = pick(6); i > 0; --i) {
            // One more than the 16 pieces: index 16 stands for the NUL byte, which appending a C
            // string would drop.
            const int p = pick(17);
            if (p == 16) {
                out.push_back('\0');
            } else {
                out += pieces[p];
            }
        }
        return out;
    }

    std::mt19937_64 rng_;
};

} // namespace

// Writes each value twice, as the writer's JSON and as a Python expression, then lets the script
// compare the pairs. Only its exit status comes back.
TEST(JsonPythonCrossCheck, WriterOutputIsStrictJsonOfTheSameValue) {
#ifdef _WIN32
    GTEST_SKIP() << "runs python3 through the shell; native builds only";
#else
    std::vector<Value> values;
    values.push_back(Value());
    values.push_back(Value::makeObject());
    values.push_back(Value::makeArray());
    // Edges the random values may miss: signed zero, the smallest subnormal, the largest double,
    // and the non-finite numbers expected as null.
    for (double d : {0.0, -0.0, 0.1, 1e21, 1e-7, 5e-324, 1.7976931348623157e308, 100000.0, -2.5,
                     std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        values.push_back(Value::makeNumber(d));
    }
    ValueMaker maker(20261201);
    for (int i = 0; i < 400; ++i) values.push_back(maker.make(4));

    // The process id keeps test runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("orvanta_json_crosscheck_" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string base = (folder / ("case_" + std::to_string(i))).string();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // python3 starts.
        std::ofstream(base + ".json", std::ios::binary) << lumo::json::dump(values[i]);
        std::ofstream(base + ".expect", std::ios::binary) << pythonOf(values[i]);
    }
    // The macro must be a string literal, as it is joined at compile time. The single quotes keep
    // a path with spaces one shell argument.
    const std::string command = "python3 '" ORVANTA_TEST_DATA "/json_crosscheck.py' '" + folder.string() + "' " +
                                std::to_string(values.size());
    const int status = std::system(command.c_str());
    // Removed before the check, so nothing stays behind on failure either; to rerun the printed
    // command, keep the folder.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(status, 0) << command;
#endif
}

} // namespace json_python_test
} // namespace
