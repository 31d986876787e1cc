/*
 * Checks the helpers between parsed JSON and typed data: diagnostics, member reads, JSON Pointer
 * paths, merging kept members and the text form of seeds. An ObjectReader carries the object, its
 * path, the diagnostics list and the names read so far. Successful typed reads add to those names,
 * and unreadMembers returns what is left, so that members which were not understood can be kept.
 * overlayMembers puts such members back into a new object, and keepNumberText restores the
 * spelling of numbers that did not change.
 */
#include "documents/diagnostics.h"
#include "documents/json_pointer.h"
#include "documents/json_reader.h"
#include "documents/json_writer.h"
#include "documents/kept_members.h"
#include "documents/object_reader.h"
#include "documents/seed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {
namespace typed_reads_test {

using namespace lumo::doc;
using lumo::json::Kind;
using lumo::json::Value;

namespace {

// Fails the test on bad JSON but returns a Null Value, so the caller can carry on. Numbers read
// this way carry their source text, which matters to the number tests below.
Value read(const std::string& text) {
    Diagnostics diags;
    auto v = lumo::json::parse(text, "", diags);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : Value();
}

// One-line text shows member order and number spelling together, so a single comparison covers
// both.
std::string compact(const Value& v) { return lumo::json::dumpCompact(v); }

// prefix followed by n in decimal (appending, which also keeps g++ 12 at -O3
// free of its false -Wrestrict alarm on "literal" + std::string).
std::string numbered(std::string prefix, long long n) {
    prefix += std::to_string(n);
    return prefix;
}

} // namespace

// The three short forms leave the file name empty; only addDiagnostic sets it here. Entries stay
// in the order of the calls, whatever their severity.
TEST(Diagnostics, AppendInOrder) {
    Diagnostics list;
    addError(list, "e", "/a", "first");
    addWarning(list, "w", "", "second");
    addNote(list, "n", "/b", "third");
    addDiagnostic(list, Severity::Warning, "d", "/c", "fourth", "file.json");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].severity, Severity::Error);
    EXPECT_EQ(list[1].severity, Severity::Warning);
    EXPECT_EQ(list[2].severity, Severity::Note);
    EXPECT_EQ(list[2].path, "/b");
    EXPECT_EQ(list[3].file, "file.json");
    EXPECT_EQ(list[3].message, "fourth");
    EXPECT_TRUE(list[0].file.empty());
}

TEST(ObjectReader, TakesExpectedKindsAndKeepsTheRest) {
    const Value root = read(R"({"formatVersion":"1","n":-0,"s":"x","a":[1],"o":{},"extra":true})");
    Diagnostics diags;
    ObjectReader reader(root, "", diags);

    // A member of the wrong kind gives a warning and is not recorded as read, so it comes out
    // among the unread members below.
    EXPECT_FALSE(readNumber(reader, "formatVersion"));
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].severity, Severity::Warning);
    EXPECT_EQ(diags[0].code, "wrong-type");
    EXPECT_EQ(diags[0].path, "/formatVersion");
    EXPECT_EQ(diags[0].message, "Expected a number; kept as written, not applied");

    EXPECT_EQ(readNumber(reader, "n"), -0.0);
    EXPECT_EQ(readString(reader, "s"), "x");
    EXPECT_NE(readArray(reader, "a"), nullptr);
    EXPECT_NE(expectKind(reader, "o", Kind::Object, "an object"), nullptr);
    EXPECT_FALSE(readNumber(reader, "missing"));      // missing: no word, nothing recorded
    EXPECT_EQ(findMember(reader, "extra")->kind(), Kind::Bool);  // found, not recorded
    EXPECT_EQ(diags.size(), 1u);
    // Only successful typed reads are listed, in the order they were made. The wrong-typed, the
    // missing and the merely found member are all absent.
    EXPECT_EQ(reader.read, (std::vector<std::string>{"n", "s", "a", "o"}));

    EXPECT_EQ(compact(unreadMembers(reader)), R"({"formatVersion":"1","extra":true})");
    // markRead takes a name without looking at its kind, so even formatVersion, whose typed read
    // failed, now leaves the unread set.
    markRead(reader, "extra");
    markRead(reader, "formatVersion");
    EXPECT_EQ(compact(unreadMembers(reader)), "{}");
}

TEST(ObjectReader, WrongTypeMessagesAndNestedPaths) {
    const Value item = read(R"({"a/b":1,"t":2,"o":3})");
    Diagnostics diags;
    ObjectReader reader(item, "/notes/0", diags);
    EXPECT_FALSE(readString(reader, "a/b"));
    EXPECT_FALSE(readArray(reader, "t"));
    EXPECT_FALSE(expectKind(reader, "o", Kind::Object, "an object"));
    ASSERT_EQ(diags.size(), 3u);
    // The slash inside the key becomes ~1 so that it is not taken for a path separator.
    EXPECT_EQ(diags[0].path, "/notes/0/a~1b");
    EXPECT_EQ(diags[0].message, "Expected a string; kept as written, not applied");
    EXPECT_EQ(diags[1].message, "Expected an array; kept as written, not applied");
    EXPECT_EQ(diags[2].message, "Expected an object; kept as written, not applied");
}

// The object inside the array does have a k, but the reader looks only at the root value. No
// warning is given, and the unread members are an empty Object, not a Null.
TEST(ObjectReader, NonObjectsHaveNoMembers) {
    const Value array = read(R"([1,2,{"k":1}])");
    Diagnostics diags;
    ObjectReader reader(array, "", diags);
    EXPECT_FALSE(readNumber(reader, "k"));
    EXPECT_EQ(findMember(reader, "k"), nullptr);
    EXPECT_TRUE(diags.empty());
    const Value unread = unreadMembers(reader);
    EXPECT_EQ(unread.kind(), Kind::Object);
    EXPECT_TRUE(unread.members().empty());
}

TEST(ObjectReader, UnreadMembersOfALargeObjectKeepOrder) {
    // Enough keys to go through the hash index on both sides.
    Value obj = Value::makeObject();
    for (int i = 0; i < 300; ++i) obj.appendMember(numbered("k", i), Value::makeNumber(i));
    Diagnostics diags;
    ObjectReader reader(obj, "", diags);
    // Marks the even keys. The 150 odd ones must remain in their original order, so result i has
    // the key number 2 * i + 1, ending with 299.
    for (int i = 0; i < 300; i += 2) markRead(reader, numbered("k", i));
    const Value unread = unreadMembers(reader);
    ASSERT_EQ(unread.members().size(), 150u);
    for (std::size_t i = 0; i < 150; ++i) EXPECT_EQ(unread.members()[i].key, numbered("k", 2 * i + 1));
}

// A tilde becomes ~0 and a slash becomes ~1. The tilde has to be escaped first or in the same
// pass: replacing slashes first would turn / into ~1 and then into ~01. An empty key is still a
// step and gives a lone slash.
TEST(JsonPointer, Paths) {
    const struct { const char* parent; const char* key; const char* path; } cases[] = {
        {"", "a/b", "/a~1b"}, {"/params", "x~y", "/params/x~0y"}, {"/params", "~1", "/params/~01"},
        {"", "", "/"},        {"/a", "/~/", "/a/~1~0~1"},
    };
    for (const auto& c : cases) EXPECT_EQ(childPath(c.parent, c.key), c.path);
    EXPECT_EQ(escapePointerToken("plain"), "plain");
    EXPECT_EQ(indexPath("/lanes", 3), "/lanes/3");
    EXPECT_EQ(indexPath("", 0), "/0");
    EXPECT_EQ(indexPath("/n", 1234567), "/n/1234567");
}

TEST(KeptMembers, OverlayReplacesInPlaceOrAppends) {
    Value target = read(R"({"kind":"instance","params":{}})");
    const Value extras = read(R"({"params":[1],"seed":12})");
    overlayMembers(target, extras, Value());
    // params keeps its second place although its value changed, while seed, which the target
    // lacked, goes to the end.
    EXPECT_EQ(compact(target), R"({"kind":"instance","params":[1],"seed":12})");

    // A target that is no Object takes none.
    Value array = read("[1]");
    overlayMembers(array, read(R"({"a":1})"), Value());
    EXPECT_EQ(compact(array), "[1]");
}

TEST(KeptMembers, OverlayOfManyMembersMatchesTheLinearRule) {
    Value target = Value::makeObject();
    Value extras = Value::makeObject();
    std::string expected = "{";
    for (int i = 0; i < 200; ++i) target.appendMember(numbered("t", i), Value::makeNumber(i));
    // Odd numbers name members the target already has, and even numbers bring new e keys. So 100
    // values are replaced and 100 members appended, giving 300 in all, with e0 at index 200 and
    // e198 at 299.
    for (int i = 0; i < 200; ++i) {
        const std::string key = i % 2 ? numbered("t", i) : numbered("e", i);
        extras.appendMember(key, Value::makeString("x"));
    }
    overlayMembers(target, extras, Value());
    ASSERT_EQ(target.members().size(), 300u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(target.members()[static_cast<std::size_t>(i)].value.kind(), i % 2 ? Kind::String : Kind::Number);
    }
    EXPECT_EQ(target.members()[200].key, "e0");
    EXPECT_EQ(target.members()[299].key, "e198");
}

// The previous text is taken over only if it still reads as the current number: 4.0 stays for 4,
// but 0.1 does not stay for 0.2.
TEST(KeptMembers, KeepNumberText) {
    const struct { Value current; const char* previous; const char* written; } cases[] = {
        // The float 0.1 against a previous 0.10: same float, so the text stays.
        {Value::makeFloat(0.1f), "0.10", "0.10"},
        {Value::makeNumber(0.2), "0.1", "0.2"},
        {Value::makeNumber(0.5), "0.50", "0.50"},
        {Value::makeNumber(4), "4.0", "4.0"},
        {Value::makeNumber(0.001), "1e-3", "1e-3"},
        {Value::makeNumber(1), "\"1\"", "1"},  // a String at that place: unchanged
        // 0.1 as a double is no float, so a double read from 0.1000000001 does not match.
        {Value::makeNumber(0.1), "0.1000000001", "0.1"},
        {Value::makeNumber(std::numeric_limits<double>::quiet_NaN()), "1", "null"},
    };
    for (const auto& c : cases) {
        Value current = c.current;
        keepNumberText(current, read(c.previous));
        EXPECT_EQ(lumo::json::numberText(current), c.written) << c.previous;
    }

    Value arrays = read("[1,2]");
    // The numbers were read from text, so their own spelling is removed first; they then look like
    // freshly computed values.
    for (auto& item : arrays.items()) item.numberText().clear();
    keepNumberText(arrays, read("[1.0,2.0,3.0]"));  // other length: left alone
    EXPECT_EQ(compact(arrays), "[1,2]");
    keepNumberText(arrays, read("[1.0,2.00]"));
    EXPECT_EQ(compact(arrays), "[1.0,2.00]");

    Value nested = Value::makeObject();
    nested.set("a", Value::makeNumber(0.5));
    // set returns the stored value, so the number is appended to the array inside nested and not
    // to a copy.
    nested.set("b", Value::makeArray()).append(Value::makeNumber(10));
    nested.set("c", Value::makeNumber(3));
    // The members stand in a different order from those of nested, so they have to be matched by
    // key and not by position.
    Value previous = read(R"({"c":3.0,"b":[1e1],"a":0.500})");
    previous.appendMember("a", read("0.5000"));  // only the first member of a key counts
    keepNumberText(nested, previous);
    EXPECT_EQ(compact(nested), R"({"a":0.500,"b":[1e1],"c":3.0})");
}

TEST(KeptMembers, KeepNumberTextOnLargeObjects) {
    Value current = Value::makeObject();
    std::string previous = "{";
    for (int i = 0; i < 400; ++i) {
        // Member p followed by i holds i / 2, while the previous text says i + 0.5. The two are
        // equal for no index in the loop, so no text may be taken over.
        current.appendMember(numbered("p", i), Value::makeNumber(i * 0.5));
        previous += i ? ",\"" : "\"";
        // Keys are written from p399 down to p0, the reverse of the current object, so matching by
        // position would pair the wrong members.
        previous += numbered("p", 399 - i) + "\":" + numbered("", 399 - i) + ".500";
    }
    keepNumberText(current, read(previous + "}"));
    EXPECT_EQ(lumo::json::numberText(current.members()[1].value), "0.5");     // 0.5 against 1.500: changed
    EXPECT_EQ(lumo::json::numberText(current.members()[0].value), "0");
    Value same = Value::makeObject();
    for (int i = 0; i < 400; ++i) same.appendMember(numbered("p", i), Value::makeNumber(i + 0.5));
    keepNumberText(same, read(previous + "}"));
    for (int i = 0; i < 400; ++i) {
        // Looks at the stored text itself. The writer would spell a number such as 1.5 without the
        // trailing zeros, so 1.500 can only have come from the previous document.
        EXPECT_EQ(same.members()[static_cast<std::size_t>(i)].value.numberText(), std::to_string(i) + ".500");
    }
}

// A seed is exactly 16 hexadecimal digits. Either letter case is read, but lower case is written,
// padded with zeros to full width.
TEST(Seed, TextForm) {
    EXPECT_EQ(parseSeed("00000000000000FF"), 255u);
    EXPECT_EQ(parseSeed("00000000000000ff"), 255u);
    EXPECT_EQ(parseSeed("ffffffffffffffff"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parseSeed("0123456789abcdef"), 0x0123456789abcdefull);
    // The forms with 0x, a leading blank or a final g are 16 characters long, so length alone does
    // not reject them; each character has to be a digit. A lenient parser such as strtoull would
    // accept the first two and stop quietly at the g.
    for (const char* bad : {"0000000000000ff", "00000000000000fff", "0x000000000000ff", " 00000000000000f",
                            "00000000000000fg", ""}) {
        EXPECT_FALSE(parseSeed(bad)) << bad;
    }
    EXPECT_EQ(seedHex(255), "00000000000000ff");
    EXPECT_EQ(seedHex(std::numeric_limits<std::uint64_t>::max()), "ffffffffffffffff");
    EXPECT_EQ(seedHex(0x0123456789ABCDEFull), "0123456789abcdef");
}

} // namespace typed_reads_test
} // namespace
