/*
 * Checks the part that documents have in common: kind, spec version and extension list. The tests
 * parse small JSON texts, pass them to readHeader with the expected kind, and compare the returned
 * header with the diagnostics. A root that is no object or a wrong kind gives no header, while
 * problems with spec or extensions are reported and reading goes on. The extension id functions
 * are also tested directly, without a document around them.
 */
#include "documents/header.h"

#include "doc_test_support.h"

#include <gtest/gtest.h>

namespace {
namespace header_test {

using namespace lumo::doc;
using doctest::codes;
using doctest::compact;
using doctest::parseOrFail;
using Codes = std::vector<std::string>;

TEST(DocumentHeader, RefusedDocuments) {
    // A code that ends in "@" has an empty path, which stands for the root. A kind that is missing
    // or not a string is shown as "" in the message, so {"kind":5} reads the same as no kind at
    // all.
    const struct { const char* root; const char* kind; const char* code; const char* message; } cases[] = {
        {"[]", "instance", "not-a-document@", "Expected a JSON object"},
        {"\"instance\"", "instance", "not-a-document@", "Expected a JSON object"},
        {"null", "clip", "not-a-document@", "Expected a JSON object"},
        {R"({"spec":"1.0"})", "instance", "wrong-kind@/kind", R"(Expected kind "instance", found "")"},
        {R"({"kind":"clip"})", "instance", "wrong-kind@/kind", R"(Expected kind "instance", found "clip")"},
        {R"({"kind":5})", "clip", "wrong-kind@/kind", R"(Expected kind "clip", found "")"},
        {R"({"kind":"Instance"})", "instance", "wrong-kind@/kind", R"(Expected kind "instance", found "Instance")"},
        // The kind is checked first: no spec or extension diagnostic follows.
        {R"({"kind":"clip","spec":7,"extensions":"x"})", "instance", "wrong-kind@/kind",
         R"(Expected kind "instance", found "clip")"},
    };
    for (const auto& c : cases) {
        Diagnostics diags;
        EXPECT_FALSE(readHeader(parseOrFail(c.root), c.kind, diags)) << c.root;
        // Requires exactly one diagnostic, which also ensures that diags[0] exists for the two
        // checks below.
        ASSERT_EQ(codes(diags), Codes{c.code}) << c.root;
        EXPECT_EQ(diags[0].severity, Severity::Error);
        EXPECT_EQ(diags[0].message, c.message);
    }
}

TEST(DocumentHeader, SpecVersions) {
    // A null `spec` leaves the member out. Unreadable versions fall back to 1.0, but a newer major
    // is returned as read. Both parts must fit a 32-bit int: 2147483647 passes and 2147483648 does
    // not. 4294967297 is 2^32 + 1 and would wrap to 1, so without a range check it would pass for
    // version 1.0.
    const struct { const char* spec; Codes diags; int major; int minor; } cases[] = {
        {nullptr, {"spec-missing@/spec"}, 1, 0},
        {R"("1.0")", {}, 1, 0},
        {R"("1.7")", {}, 1, 7},
        {R"("1.12")", {}, 1, 12},
        {R"("01.00")", {}, 1, 0},
        {R"("2.0")", {"spec-newer-major@/spec"}, 2, 0},
        {R"("02.0")", {"spec-newer-major@/spec"}, 2, 0},
        {"1.0", {"bad-spec-version@/spec"}, 1, 0},  // a Number, not a String
        {R"("1")", {"bad-spec-version@/spec"}, 1, 0},
        {R"("1.")", {"bad-spec-version@/spec"}, 1, 0},
        {R"(".5")", {"bad-spec-version@/spec"}, 1, 0},
        {R"("1.0.0")", {"bad-spec-version@/spec"}, 1, 0},
        {R"(" 1.0")", {"bad-spec-version@/spec"}, 1, 0},
        {R"("+1.0")", {"bad-spec-version@/spec"}, 1, 0},
        {R"("1.-1")", {"bad-spec-version@/spec"}, 1, 0},
        {R"("-1.0")", {"bad-spec-version@/spec"}, 1, 0},
        {R"("4294967297.0")", {"bad-spec-version@/spec"}, 1, 0},
        {R"("1.2147483648")", {"bad-spec-version@/spec"}, 1, 0},
        {R"("1.2147483647")", {}, 1, 2147483647},
    };
    for (const auto& c : cases) {
        // `spec` is inserted as raw JSON, so the quotes in the table decide whether the reader
        // meets a String or a Number.
        const std::string root = c.spec ? std::string(R"({"kind":"clip","spec":)") + c.spec + "}" : R"({"kind":"clip"})";
        Diagnostics diags;
        const auto header = readHeader(parseOrFail(root), "clip", diags);
        ASSERT_TRUE(header) << root;
        EXPECT_EQ(codes(diags), c.diags) << root;
        EXPECT_EQ(header->spec.major, c.major) << root;
        EXPECT_EQ(header->spec.minor, c.minor) << root;
    }

    Diagnostics diags;
    readHeader(parseOrFail(R"({"kind":"clip","spec":"02.0"})"), "clip", diags);
    EXPECT_EQ(diags[0].severity, Severity::Warning);
    // The message quotes the version as written, 02.0, and not the parsed numbers.
    EXPECT_EQ(diags[0].message, "Document uses spec 02.0, newer than 1.0; known fields are read and the rest is kept");
    diags.clear();
    readHeader(parseOrFail(R"({"kind":"clip"})"), "clip", diags);
    EXPECT_EQ(diags[0].severity, Severity::Note);
    EXPECT_EQ(diags[0].message, "No spec version, read as 1.0");
    diags.clear();
    readHeader(parseOrFail(R"({"kind":"clip","spec":1.0})"), "clip", diags);
    EXPECT_EQ(diags[0].message, "Unreadable spec version, read as 1.0");
}

TEST(DocumentHeader, Extensions) {
    Diagnostics diags;
    auto header = readHeader(parseOrFail(R"({"kind":"instance","spec":"1.0",
        "extensions":["com.quorvale.audition/1",7,"broken","a/b/2","com.quorvale.audition/1"]})"), "instance", diags);
    ASSERT_TRUE(header);
    // The paths use positions in the document's list, counted from 0, where 7 is at 1 and "broken"
    // at 2.
    EXPECT_EQ(codes(diags), (Codes{"bad-extension-id@/extensions/1", "bad-extension-id@/extensions/2"}));
    EXPECT_EQ(diags[0].message, "Unreadable extension id, ignored and kept");
    ASSERT_EQ(header->extensions.size(), 3u);  // repeated ids are all taken
    // Index 1 here is "a/b/2", fourth in the document, because unreadable entries take no place in
    // this list.
    EXPECT_EQ(header->extensions[1].id, "a/b");
    EXPECT_EQ(header->extensions[1].version, 2);
    EXPECT_TRUE(header->extensionsRead);
    // Readable ids come first in their order, then the kept entries in theirs, so a mixed list is
    // written back in a different order than it was read.
    EXPECT_EQ(compact(extensionsValue(header->extensions, header->keptExtensions)),
              R"(["com.quorvale.audition/1","a/b/2","com.quorvale.audition/1",7,"broken"])");

    diags.clear();
    header = readHeader(parseOrFail(R"({"kind":"instance","spec":"1.0","extensions":"com.quorvale.audition/1"})"),
                        "instance", diags);
    ASSERT_TRUE(header);
    EXPECT_EQ(codes(diags), Codes{"wrong-type@/extensions"});
    EXPECT_EQ(diags[0].message, "Expected a list of extension ids; kept as written");
    // The flag tells an unreadable member from an absent one: both leave the lists empty, but
    // without the member it stays true, as checked below.
    EXPECT_FALSE(header->extensionsRead);
    EXPECT_TRUE(header->extensions.empty() && header->keptExtensions.empty());

    diags.clear();
    header = readHeader(parseOrFail(R"({"kind":"instance","spec":"1.0"})"), "instance", diags);
    EXPECT_TRUE(diags.empty());
    EXPECT_TRUE(header->extensionsRead);
    EXPECT_EQ(header->kind, "instance");
}

TEST(DocumentHeader, ExtensionIdTexts) {
    // The last slash separates id and version, so "a/b/2" gives "a/b" and 2. The version is digits
    // only, from 1 to 2147483647; leading zeros are accepted, while a sign, a fraction or a
    // trailing space is not.
    const struct { const char* text; const char* id; int version; } cases[] = {
        {"com.quorvale.audition/1", "com.quorvale.audition", 1},
        {"a/b/2", "a/b", 2},
        {"x/01", "x", 1},
        {"x/2147483647", "x", 2147483647},
        {"x", nullptr, 0},
        {"/1", nullptr, 0},
        {"x/", nullptr, 0},
        {"x/0", nullptr, 0},
        {"x/-1", nullptr, 0},
        {"x/1.5", nullptr, 0},
        {"x/1 ", nullptr, 0},
        {"x/+1", nullptr, 0},
        {"x/2147483648", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto id = parseExtensionId(c.text);
        ASSERT_EQ(id.has_value(), c.id != nullptr) << c.text;
        // Rows that expect a refusal end here, so the null c.id never reaches the comparison
        // below.
        if (!id) continue;
        EXPECT_EQ(id->id, c.id);
        EXPECT_EQ(id->version, c.version);
    }
    EXPECT_EQ(formatExtensionId({"com.quorvale.voices", 1}), "com.quorvale.voices/1");
    // Formatting does not check the range: it writes a negative version that parseExtensionId
    // would refuse to read back.
    EXPECT_EQ(formatExtensionId({"x", -3}), "x/-3");
    EXPECT_EQ(specText(), "1.0");
    EXPECT_EQ(compact(extensionsValue({}, {})), "[]");
}

} // namespace header_test
} // namespace
