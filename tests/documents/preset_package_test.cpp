// Preset packages: the plain and zip forms, assets named by their SHA-256, and
// what a package keeps that it does not understand.
#include "documents/json_reader.h"
#include "documents/json_writer.h"
#include "documents/package.h"
#include "documents/zip_archive.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/byte_sources.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace preset_package_test {

namespace {

using Bytes = std::vector<std::uint8_t>;
using lumo::doc::Diagnostic;
using lumo::doc::Diagnostics;
using lumo::doc::Package;
using lumo::doc::Severity;
using orvanta::test::buildZip;
using orvanta::test::rawEntry;

// SHA-256 of the three bytes abc (FIPS 180-4's first example).
const std::string kAbcName = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Takes the characters as raw bytes, without a terminating NUL, so sizes and checksums cover
// exactly the text given.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Holds the result together with its diagnostics, since a read can succeed and still warn.
struct Read {
    std::optional<Package> package;
    Diagnostics diagnostics;
};

// With the default arguments this is a whole read of a package whose document is instance.json,
// under the standard limits.
Read read(const Bytes& bytes, const std::string& documentName = "instance.json",
          const lumo::doc::PackageLimits& limits = {}) {
    Read r;
    r.package = lumo::doc::readPackage(bytes, documentName, r.diagnostics, limits);
    return r;
}

// For writes that must succeed without a word. On failure it returns no bytes, so the calling test
// goes on and fails at its own checks.
Bytes write(const Package& package) {
    Diagnostics diagnostics;
    auto bytes = lumo::doc::writePackage(package, diagnostics);
    EXPECT_TRUE(bytes);
    EXPECT_TRUE(diagnostics.empty());
    return bytes ? *bytes : Bytes{};
}

// Looks into a written archive through the zip layer alone, so entry names, order and compression
// can be checked without the package reader's sorting. The limits are far above anything these
// tests write.
std::vector<lumo::zip::Entry> entriesOf(const Bytes& archive) {
    Diagnostics diagnostics;
    auto entries = lumo::zip::readArchive(archive.data(), archive.size(), diagnostics, {10000, 1u << 30, 1u << 31});
    EXPECT_TRUE(entries);
    return entries ? *entries : std::vector<lumo::zip::Entry>{};
}

// Starts from a Null Value, which the first set turns into an Object. Members keep the order in
// which they are set, so dump gives exactly kSampleText; change both together.
lumo::json::Value sampleDocument() {
    lumo::json::Value doc;
    doc.set("kind", lumo::json::Value::makeString("instance"));
    doc.set("formatVersion", lumo::json::Value::makeNumber(1));
    return doc;
}

const std::string kSampleText = "{\n  \"kind\": \"instance\",\n  \"formatVersion\": 1\n}\n";

// Demands exactly one diagnostic, so an extra warning fails the test too. The ASSERT leaves only
// this helper, not the calling test, but it does keep list[0] from being read on an empty list.
void expectOnly(const Diagnostics& list, Severity severity, const char* code, const std::string& path,
                const std::string& message) {
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].severity, severity);
    EXPECT_EQ(list[0].code, code);
    EXPECT_EQ(list[0].path, path);
    EXPECT_EQ(list[0].message, message);
}

// Assets are stored by content: adding the same bytes twice gives the same reference and leaves
// one asset. The returned reference has the prefix asset: in front of the name, while findAsset
// wants the bare name and gives null for the prefixed form.
TEST(PackageAssets, AddAndFind) {
    Package package;
    EXPECT_EQ(package.documentName, "instance.json");
    EXPECT_EQ(package.document.kind(), lumo::json::Kind::Null);
    EXPECT_EQ(package.addAsset(text("abc")), "asset:" + kAbcName);
    EXPECT_EQ(package.addAsset(text("abc")), "asset:" + kAbcName);
    ASSERT_EQ(package.assets.size(), 1u);
    EXPECT_EQ(package.assets[0].name, kAbcName);
    EXPECT_FALSE(package.assets[0].mayCompress);
    ASSERT_NE(package.findAsset(kAbcName), nullptr);
    EXPECT_EQ(*package.findAsset(kAbcName), text("abc"));
    EXPECT_EQ(package.findAsset("asset:" + kAbcName), nullptr);
    EXPECT_EQ(package.findAsset(std::string(64, '0')), nullptr);
}

// The first four bytes decide. A local entry header or an end record, which is how an empty
// archive starts, counts as a zip. Three bytes are too few, and an empty input must be handled as
// well.
TEST(PackageForm, IsZip) {
    const struct {
        Bytes bytes;
        bool zip;
    } cases[] = {
        {{0x50, 0x4B, 0x03, 0x04}, true},
        {{0x50, 0x4B, 0x05, 0x06, 0, 0}, true},
        {{0x50, 0x4B, 0x01, 0x02}, false}, // a central record cannot start an archive
        {{0x50, 0x4B, 0x03}, false},
        {text("{}"), false},
        {{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(lumo::doc::isZip(c.bytes.data(), c.bytes.size()), c.zip);
}

// A byte order mark and any mix of blanks, tabs and line ends may stand before the opening brace.
// They are not part of the document, so the dump equals the sample text without them.
TEST(PackageRead, PlainDocument) {
    const Read r = read(text("\xEF\xBB\xBF\r\n\n  \t" + kSampleText));
    ASSERT_TRUE(r.package);
    EXPECT_TRUE(r.diagnostics.empty());
    EXPECT_EQ(lumo::json::dump(r.package->document), kSampleText);
    EXPECT_TRUE(r.package->assets.empty());
    EXPECT_TRUE(r.package->otherEntries.empty());
}

// After an optional complete byte order mark and blanks, a plain package has to start with an
// opening brace. That is why [1, 2] is refused although it is valid JSON, and why the two bytes EF
// BB before a brace do not pass as a mark.
TEST(PackageRead, NeitherJsonNorZip) {
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"four blanks", text("    ")},
        {"byte order mark alone", {0xEF, 0xBB, 0xBF, '\n'}},
        {"part of a byte order mark", {0xEF, 0xBB, '{', '}'}},
        {"top-level array", text("[1, 2]")},
        {"text", text("hello")},
        {"a central record", {0x50, 0x4B, 0x01, 0x02, 0, 0}},
    };
    for (const auto& c : cases) {
        const Read r = read(c.bytes);
        EXPECT_FALSE(r.package) << c.what;
        expectOnly(r.diagnostics, Severity::Error, "package-unreadable", "", "Neither a JSON document nor a zip archive");
    }
}

// The opening brace is enough to take this for a document, so the complaint is about the document
// and not about the package form. The path is empty because a plain package has no entry to name.
TEST(PackageRead, PlainDocumentThatIsNotJson) {
    const Read r = read(text("{\"a\": }"));
    EXPECT_FALSE(r.package);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].code, "document-unreadable");
    EXPECT_EQ(r.diagnostics[0].path, "");
}

// A document larger than any preset is refused from the sizes alone: the
// plain text's length, or the size its zip entry declares, checked before any
// byte is inflated (the entries below hold no valid deflate stream at all).
TEST(PackageRead, DocumentAboveTheLimitIsRefused) {
    lumo::doc::PackageLimits limits;
    limits.maxDocumentBytes = 64;
    // The fixed text takes 28 bytes: 26 before the padding and 2 after it. So 36 x's give exactly
    // 64 bytes, the largest size allowed, and the 37 in the next text give 65, the smallest size
    // refused.
    const std::string fits = R"({"kind":"instance","pad":")" + std::string(64 - 28, 'x') + "\"}";
    ASSERT_EQ(fits.size(), 64u);
    const std::string over = R"({"kind":"instance","pad":")" + std::string(65 - 28, 'x') + "\"}";

    // Builds an entry whose declared size is a free choice and whose data cannot be inflated: the
    // first bits of 0xFF announce a block type that deflate reserves. Any attempt to unpack it
    // would bring a different error from the one expected below.
    auto bogus = [](const std::string& name, std::uint32_t declared) {
        auto e = rawEntry(name, "not deflate at all", true);
        e.stored = text("\xff\xff\xff");
        e.compressedSize = 3;
        e.uncompressedSize = declared;
        return e;
    };
    // The bad entry placed before the document shows the order of the checks. If entries were
    // unpacked in archive order, its broken data would be reported first; instead the only error
    // is the document's declared size.
    const struct {
        const char* what;
        Bytes bytes;
        const char* code;  // nullptr: read
        const char* path;
    } cases[] = {
        {"plain at the limit", text(fits), nullptr, ""},
        {"plain over the limit", text(over), "document-too-large", ""},
        {"zip at the limit", buildZip({rawEntry("instance.json", fits, true)}), nullptr, ""},
        {"zip over the limit", buildZip({rawEntry("instance.json", over, true)}), "document-too-large", "/instance.json"},
        {"declared 100 MB, before a good asset", buildZip({bogus("instance.json", 100000000), rawEntry("assets/" + kAbcName, "abc")}),
         "document-too-large", "/instance.json"},
        {"declared 100 MB after a bad entry", buildZip({bogus("a", 10), bogus("instance.json", 100000000)}),
         "document-too-large", "/instance.json"},
        // Another entry may be that large; only the document is capped.
        {"a large other entry", buildZip({rawEntry("instance.json", fits), rawEntry("big", std::string(1000, 'z'), true)}),
         nullptr, ""},
    };
    for (const auto& c : cases) {
        const Read r = read(c.bytes, "instance.json", limits);
        EXPECT_EQ(r.package.has_value(), c.code == nullptr) << c.what;
        // Cases without a code must be read in silence; the others must give one error and no
        // package.
        if (c.code == nullptr) {
            EXPECT_TRUE(r.diagnostics.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(r.diagnostics.size(), 1u) << c.what;
        EXPECT_EQ(r.diagnostics[0].severity, Severity::Error);
        EXPECT_EQ(r.diagnostics[0].code, c.code) << c.what;
        EXPECT_EQ(r.diagnostics[0].path, c.path) << c.what;
    }
    // The default is 16 MiB, or 16777216 bytes. It is pinned here because the cases above replace
    // it with 64.
    EXPECT_EQ(lumo::doc::PackageLimits{}.maxDocumentBytes, 16u << 20);
}

// Memory that runs out anywhere while a package is read ends the read with an
// Error, never with an exception; each allocation in turn is made to fail.
TEST(PackageRead, RunningOutOfMemoryIsAnError) {
    // The document mixes nested values, an escape, number texts, and a key and a string too long
    // for inline storage, so that allocations happen in many different places of the reader.
    const std::string doc =
        R"({"kind":"instance","params":{"a":1.50,"b":[1,2,{"c":"\u00e9"}],"a key past the inline room":)"
        R"("a string past the inline room","n":[0.12345678901234567,-1.2345678e-300]}})";
    const Bytes forms[] = {text(doc), buildZip({rawEntry("instance.json", doc, true), rawEntry("assets/" + kAbcName, "abc")})};
    Diagnostics none;
    // Worked out before any allocation is made to fail, so the expected text comes from an
    // undisturbed parse.
    const std::string expected = lumo::json::dumpCompact(*lumo::json::parse(doc, "", none));
    for (const Bytes& bytes : forms) {
        bool finished = false;
        std::size_t refused = 0;
        // Each round fails one allocation later than the round before. The loop ends with the
        // first read that finishes before its nth allocation, which means every earlier one has
        // had its turn. The bound of 10000 only stops a run that would not end.
        for (std::size_t nth = 1; !finished && nth < 10000; ++nth) {
            Read r;
            {
                // The guard covers the read alone. It has to be gone before the checks below,
                // because GoogleTest allocates memory too and would otherwise be hit by the
                // failure.
                orvanta::test::AllocationFailure failure(nth);
                EXPECT_NO_THROW(r.package = lumo::doc::readPackage(bytes, "instance.json", r.diagnostics, {}));
                finished = !failure.happened();
            }
            if (finished) {
                ASSERT_TRUE(r.package) << nth;
                EXPECT_EQ(lumo::json::dumpCompact(r.package->document), expected);
                continue;
            }
            ++refused;
            EXPECT_FALSE(r.package) << nth;
            ASSERT_FALSE(r.diagnostics.empty()) << nth;
            // The last diagnostic is checked and not the whole list, so others may stand before
            // it.
            EXPECT_EQ(r.diagnostics.back().code, "out-of-memory") << nth;
            EXPECT_EQ(r.diagnostics.back().severity, Severity::Error);
        }
        // Tells a loop that ended with a complete read from one that merely ran into its bound.
        EXPECT_TRUE(finished);
        EXPECT_GT(refused, 5u);  // the reads did meet failing allocations
    }
}

TEST(PackageRead, EmptyArchiveHasNoDocument) {
    const Bytes empty = buildZip({}); // 50 4B 05 06 and 18 zero bytes
    ASSERT_EQ(empty.size(), 22u);
    Read r = read(empty);
    EXPECT_FALSE(r.package);
    expectOnly(r.diagnostics, Severity::Error, "document-missing", "/instance.json", "The archive has no instance.json");

    // The caller's document name decides which entry is looked for, and both the path and the
    // message follow it.
    r = read(empty, "state.json");
    expectOnly(r.diagnostics, Severity::Error, "document-missing", "/state.json", "The archive has no state.json");
}

// A good asset ahead of the document does not save the read. Unlike in a plain package, the path
// names the entry that could not be parsed.
TEST(PackageRead, UnreadableDocumentEntryEndsTheRead) {
    const Read r = read(buildZip({rawEntry("assets/" + kAbcName, "abc"), rawEntry("instance.json", "{ nope", true)}));
    EXPECT_FALSE(r.package);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].severity, Severity::Error);
    EXPECT_EQ(r.diagnostics[0].code, "document-unreadable");
    EXPECT_EQ(r.diagnostics[0].path, "/instance.json");
}

TEST(PackageRead, ArchiveErrorsAndLimitsPassThrough) {
    const Bytes zip = buildZip({rawEntry("instance.json", "{}"), rawEntry("b", "x")});
    // Two entries against a limit of one. The zip layer's diagnostic arrives unchanged, with an
    // empty path since it concerns the whole archive.
    Read r = read(zip, "instance.json", lumo::doc::PackageLimits{1, 100, 100});
    EXPECT_FALSE(r.package);
    expectOnly(r.diagnostics, Severity::Error, "zip-too-large", "", "More entries than allowed (1)");

    // The end record is the last thing in this archive, so losing a single byte leaves it
    // incomplete and the archive cannot be opened.
    Bytes cut(zip.begin(), zip.end() - 1);
    r = read(cut);
    EXPECT_FALSE(r.package);
    expectOnly(r.diagnostics, Severity::Error, "zip-unreadable", "", "No end-of-archive record");
}

// An entry is an asset only if its name is assets/ followed by 64 lower-case hexadecimal digits,
// and its bytes must then hash to that name. A mismatch costs that asset and a warning, not the
// read. Of the six entries one is the document, one a good asset, one is dropped and three are
// kept as others in archive order, each remembering whether it was compressed.
TEST(PackageRead, SortsEntriesIntoDocumentAssetsAndOthers) {
    const std::string zeros(64, '0');
    const Read r = read(buildZip({
        rawEntry("notes.txt", std::string(400, 'n'), true),
        rawEntry("assets/" + kAbcName, "abc"),
        rawEntry("assets/" + zeros, "not what the name says"),
        rawEntry("instance.json", kSampleText, true),
        rawEntry("assets/readme.txt", "read me"),
        rawEntry("assets/" + std::string(64, 'A'), "upper case is not an asset name"),
    }));
    ASSERT_TRUE(r.package);
    expectOnly(r.diagnostics, Severity::Warning, "asset-corrupt", "/assets/" + zeros,
               "The asset does not match its name; left out, the plugin falls back");
    EXPECT_EQ(lumo::json::dump(r.package->document), kSampleText);
    ASSERT_EQ(r.package->assets.size(), 1u);
    EXPECT_EQ(r.package->assets[0].name, kAbcName);
    EXPECT_EQ(r.package->assets[0].bytes, text("abc"));
    EXPECT_FALSE(r.package->assets[0].mayCompress);
    ASSERT_EQ(r.package->otherEntries.size(), 3u);
    EXPECT_EQ(r.package->otherEntries[0].name, "notes.txt");
    EXPECT_TRUE(r.package->otherEntries[0].mayCompress);
    EXPECT_EQ(r.package->otherEntries[1].name, "assets/readme.txt");
    EXPECT_FALSE(r.package->otherEntries[1].mayCompress);
    EXPECT_EQ(r.package->otherEntries[2].name, "assets/" + std::string(64, 'A'));
}

// Reading in parts: the document alone for a listing, what the document
// names (and what a write keeps) for a load. An asset the document does not
// name is never unpacked or hashed, so its damage goes unnoticed, and one
// that unpacks to many MB costs nothing.
TEST(PackageRead, PartsUnpackOnlyWhatIsAsked) {
    const std::string zeros(64, '0');
    // Eight MiB of zeros deflate to a small fraction of that, so the archive stays small while
    // unpacking this entry would show clearly in the memory peak.
    const Bytes bomb(8u << 20, 0);
    orvanta::test::RawEntry big = rawEntry("assets/" + std::string(64, 'b'), bomb, true);
    // One asset is named by a member and the other by an item of a list, so the search for
    // references has to go down into nested values.
    const std::string document = "{\"osc\": \"asset:" + kAbcName + "\", \"list\": [\"asset:" + zeros + "\"]}";
    const Bytes zip = buildZip({
        rawEntry("instance.json", document, true),
        rawEntry("assets/" + kAbcName, "abc"),
        rawEntry("assets/" + zeros, "named in a list, but damaged"),
        big,
        rawEntry("notes.txt", "kept for the next write"),
    });
    // Keeps the memory check meaningful: with the archive below 200 KiB, a peak near 8 MiB could
    // only come from unpacking.
    ASSERT_LT(zip.size(), 200u << 10);
    struct Case {
        lumo::doc::PackageParts parts;
        std::vector<std::string> assets;
        std::vector<std::string> others;
        std::vector<std::string> warnings;  // paths
    };
    using lumo::doc::PackageParts;
    // The same damaged asset gives no warning when only the document is read and one warning when
    // referenced assets are loaded. Entries that are not assets come along with the referenced
    // ones, because a later write has to put them back.
    const Case cases[] = {
        {PackageParts::Document, {}, {}, {}},
        {PackageParts::Referenced, {kAbcName}, {"notes.txt"}, {"/assets/" + zeros}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.parts));
        Diagnostics diagnostics;
        // Has to be created right before the read. The 8 MiB source buffer is still alive here, so
        // the limit of 1 MiB holds only for memory taken from this point on.
        orvanta::test::PeakMemory peak;
        const auto package = lumo::doc::readPackage(zip.data(), zip.size(), "instance.json", diagnostics, {}, c.parts);
        // Read the peak before the checks below, which fill vectors of their own.
        EXPECT_LT(peak.peakBytes(), 1u << 20);
        ASSERT_TRUE(package);
        EXPECT_NE(package->document.find("osc"), nullptr);
        std::vector<std::string> assets, others, warnings;
        for (const auto& a : package->assets) assets.push_back(a.name);
        for (const auto& e : package->otherEntries) others.push_back(e.name);
        for (const auto& d : diagnostics) warnings.push_back(d.path);
        EXPECT_EQ(assets, c.assets);
        EXPECT_EQ(others, c.others);
        EXPECT_EQ(warnings, c.warnings);
    }
    // A whole read takes everything, the big asset included.
    const Read whole = read(zip);
    ASSERT_TRUE(whole.package);
    // The two are the abc asset and notes.txt. The other assets have names that are not the
    // checksum of their bytes, so they do not end up in the package.
    EXPECT_EQ(whole.package->assets.size() + whole.package->otherEntries.size(), 2u);
}

// An asset declared larger than any asset may be is left out from the sizes
// the directory declares, never unpacked, in every read that would take it.
TEST(PackageRead, AssetsBeyondTheirLimitAreNeverUnpacked) {
    const std::string bigName(64, 'b');
    orvanta::test::RawEntry big = rawEntry("assets/" + bigName, Bytes(8u << 20, 0), true);
    // The document names the big asset too, so a read of referenced parts would want it and only
    // the size limit keeps it out.
    const std::string document = "{\"a\": \"asset:" + kAbcName + "\", \"b\": \"asset:" + bigName + "\"}";
    const Bytes zip = buildZip({rawEntry("instance.json", document, true), rawEntry("assets/" + kAbcName, "abc"), big});
    lumo::doc::PackageLimits limits;
    limits.maxAssetBytes = 1u << 20;
    for (const lumo::doc::PackageParts parts : {lumo::doc::PackageParts::Referenced, lumo::doc::PackageParts::Whole}) {
        SCOPED_TRACE(static_cast<int>(parts));
        Diagnostics diagnostics;
        orvanta::test::PeakMemory peak;
        const auto package = lumo::doc::readPackage(zip.data(), zip.size(), "instance.json", diagnostics, limits, parts);
        EXPECT_LT(peak.peakBytes(), 1u << 20);
        ASSERT_TRUE(package);
        ASSERT_EQ(package->assets.size(), 1u);
        EXPECT_EQ(package->assets[0].name, kAbcName);
        // The big asset's name does not match its bytes either, yet the complaint is about size.
        // Hashing would need the unpacked data, so the size check must come first.
        expectOnly(diagnostics, Severity::Warning, "asset-too-large", "/assets/" + bigName,
                   "The asset unpacks to 8388608 bytes, more than the 1048576 an asset may hold; left out, the plugin "
                   "falls back");
    }
}

// From a source a plain document is read whole only within its limit; a
// larger one (1 GiB made on demand) is refused from its first bytes.
TEST(PackageRead, APlainDocumentFromASourceBeyondItsLimitCostsItsStart) {
    constexpr std::uint64_t kGiB = 1u << 30;
    struct {
        const char* what;
        orvanta::test::MadeSource source;
        const char* code;
    } cases[] = {
        {"an object and blanks", orvanta::test::MadeSource(kGiB, [](std::uint64_t i) -> std::uint8_t { return i == 0 ? '{' : ' '; }),
         "document-too-large"},
        {"not JSON", orvanta::test::MadeSource(kGiB, [](std::uint64_t) -> std::uint8_t { return 'x'; }), "package-unreadable"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts what the reader asks for, which is how the test sees that the rest of the
        // gigabyte was left alone.
        orvanta::test::CountingSource counted(c.source);
        Diagnostics diagnostics;
        EXPECT_FALSE(lumo::doc::readPackage(counted, "instance.json", diagnostics, {}, lumo::doc::PackageParts::Referenced));
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_EQ(diagnostics[0].code, c.code);
        // Room for 4 bytes and one block of 4096, out of more than a thousand million.
        EXPECT_LE(counted.bytesRead, 4u + 4096u);
    }
}

// With neither assets nor other entries the package is just the document's text, byte for byte
// what dump gives.
TEST(PackageWrite, PlainWhenThereIsOnlyTheDocument) {
    Package package;
    package.document = sampleDocument();
    const Bytes bytes = write(package);
    EXPECT_EQ(bytes, text(kSampleText));
    EXPECT_FALSE(lumo::doc::isZip(bytes.data(), bytes.size()));
}

TEST(PackageWrite, ZipWithDocumentFirstThenAssetsByName) {
    Package package;
    package.document = sampleDocument();
    const std::string second = package.addAsset(text("abc"));            // ba7816bf...
    const std::string first = package.addAsset(text("wavetable frames")); // 3fb17456...
    // substr(6) cuts off the prefix asset: to leave the bare name. The name starting with ba78
    // sorts after the one starting with 3fb1, so the order found below can come only from sorting,
    // not from the order of adding.
    ASSERT_GT(second.substr(6), first.substr(6)); // added out of order
    const Bytes bytes = write(package);
    ASSERT_TRUE(lumo::doc::isZip(bytes.data(), bytes.size()));
    const auto entries = entriesOf(bytes);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "instance.json");
    EXPECT_EQ(entries[0].bytes, text(kSampleText));
    EXPECT_EQ(entries[1].name, "assets/" + first.substr(6));
    EXPECT_EQ(entries[2].name, "assets/" + second.substr(6));
    EXPECT_FALSE(entries[1].mayCompress);
    EXPECT_FALSE(entries[2].mayCompress);
}

// The written order is fixed whatever order was read: document, assets, then the other entries in
// the order they had among themselves. Here notes.txt moves from first to third place, and each
// entry's compression setting goes through the read and the write.
TEST(PackageWrite, ForeignEntriesComeBackAfterTheAssets) {
    const Read r = read(buildZip({
        rawEntry("notes.txt", std::string(400, 'n'), true),
        rawEntry("instance.json", kSampleText),
        rawEntry("assets/readme.txt", "read me"),
        rawEntry("assets/" + kAbcName, "abc"),
    }));
    ASSERT_TRUE(r.package);
    const auto entries = entriesOf(write(*r.package));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "instance.json");
    EXPECT_EQ(entries[1].name, "assets/" + kAbcName);
    EXPECT_EQ(entries[2].name, "notes.txt");
    EXPECT_TRUE(entries[2].mayCompress) << "deflated again, since that is smaller";
    EXPECT_EQ(entries[2].bytes, text(std::string(400, 'n')));
    EXPECT_EQ(entries[3].name, "assets/readme.txt");
    EXPECT_FALSE(entries[3].mayCompress);
}

// A name has to be 64 lower-case hexadecimal digits. The path case has the right length, 3 + 61,
// and fails on its characters, so such a name cannot reach the archive as an entry path.
TEST(PackageWrite, AssetNamesMustBeTheirChecksum) {
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"upper case", std::string(64, 'A')},
        {"63 digits", std::string(63, 'a')},
        {"65 digits", std::string(65, 'a')},
        {"not hexadecimal", std::string(63, 'a') + "g"},
        {"a path", "../" + std::string(61, 'a')},
    };
    for (const auto& c : cases) {
        Package package;
        package.document = sampleDocument();
        package.addAsset(text("abc"));
        package.assets.push_back({c.name, text("x"), false});
        Diagnostics diagnostics;
        // One bad name refuses the whole write, although the abc asset beside it is good; no
        // partial archive comes back.
        EXPECT_FALSE(lumo::doc::writePackage(package, diagnostics)) << c.what;
        expectOnly(diagnostics, Severity::Error, "asset-name", "/" + c.name, "An asset is named by the sha256 of its data");
    }
}

TEST(PackageWrite, RoundTrip) {
    Package package;
    package.document = sampleDocument();
    package.addAsset(text("abc"));
    package.addAsset(Bytes(10000, 0x42));
    package.otherEntries.push_back({"notes.txt", text("left by a newer version"), true});
    const Bytes bytes = write(package);
    const Read r = read(bytes);
    ASSERT_TRUE(r.package);
    EXPECT_TRUE(r.diagnostics.empty());
    EXPECT_EQ(lumo::json::dump(r.package->document), kSampleText);
    ASSERT_EQ(r.package->assets.size(), 2u);
    for (const auto& asset : package.assets) {
        // Looks assets up by name because the written order is by name and need not be the order
        // of adding. The ASSERT guards the pointer used on the next line.
        ASSERT_NE(r.package->findAsset(asset.name), nullptr);
        EXPECT_EQ(*r.package->findAsset(asset.name), asset.bytes);
    }
    ASSERT_EQ(r.package->otherEntries.size(), 1u);
    EXPECT_EQ(r.package->otherEntries[0].name, "notes.txt");
    EXPECT_EQ(r.package->otherEntries[0].bytes, text("left by a newer version"));
    // Equal bytes need a fixed entry order, the same choice of compression for each entry and
    // nothing that changes between runs, such as the time of writing.
    EXPECT_EQ(write(*r.package), bytes) << "a second write gives the same bytes";
}

TEST(PackageWrite, DocumentThatIsNotAnObjectStaysReadable) {
    // Only an object starts a plain package, so any other document keeps the
    // zip form; written as plain text it could not be read again.
    for (const char* json : {"[1,2]", "null", "\"text\"", "3"}) {
        Diagnostics diagnostics;
        Package package;
        package.document = *lumo::json::parse(json, "", diagnostics);
        const Bytes bytes = write(package);
        // There are no assets or other entries here, so the kind of the document alone forces the
        // zip form.
        ASSERT_TRUE(lumo::doc::isZip(bytes.data(), bytes.size())) << json;
        const Read r = read(bytes);
        ASSERT_TRUE(r.package) << json;
        EXPECT_EQ(lumo::json::dump(r.package->document), lumo::json::dump(package.document)) << json;
    }
}

} // namespace

} // namespace preset_package_test
} // namespace
