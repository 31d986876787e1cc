// The zip reader's safety checks and the writer's format, both ways.
#include "documents/crc32.h"
#include "documents/zip_archive.h"
#include "tests/support/byte_sources.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
namespace zip_archive_test {

namespace {

using Bytes = std::vector<std::uint8_t>;
using lumo::doc::Diagnostic;
using lumo::doc::Diagnostics;
using lumo::doc::Severity;
using lumo::zip::Entry;
using orvanta::test::buildZip;
using orvanta::test::CountingSource;
using orvanta::test::MadeSource;
using orvanta::test::RawEnd;
using orvanta::test::RawEntry;
using orvanta::test::rawEntry;

// The limits every caller passes for presets.
constexpr lumo::zip::ArchiveLimits kLimits{10000, 1073741824ull, 2147483648ull};

// Copies through iterators, so bytes after an embedded NUL are kept and no terminator is added:
// text("hi") gives exactly two bytes.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Pairs the result with its diagnostics because the two are independent: a read can succeed and
// still carry warnings, so tests check both.
struct Read {
    // Without a value the whole archive was refused. An archive with no entries gives a list that
    // is present but empty, so tests check for a value first and look at the size after.
    std::optional<std::vector<Entry>> entries;
    Diagnostics diagnostics;
};

// Goes through the overload that takes a pointer and a size, and chooses no entries by name. A
// caller passes its own limits only where the preset ones would get in the way, as the entry count
// test does.
Read read(const Bytes& archive, const lumo::zip::ArchiveLimits& limits = kLimits) {
    Read r;
    r.entries = lumo::zip::readArchive(archive.data(), archive.size(), r.diagnostics, limits);
    return r;
}

// Keeps the archive's order, so comparing the result with a list of names checks order and count
// as well as the names.
std::vector<std::string> namesOf(const std::vector<Entry>& entries) {
    std::vector<std::string> names;
    for (const Entry& e : entries) names.push_back(e.name);
    return names;
}

// Builds one line per diagnostic, for failure output and for comparing two whole lists at once.
// Severity is not part of the text, so a test that cares about it checks the Diagnostic itself.
std::string describe(const Diagnostics& list) {
    std::string s;
    for (const Diagnostic& d : list) s += d.code + " " + d.path + ": " + d.message + "\n";
    return s;
}

TEST(ZipName, SafeEntryNames) {
    // Names are std::string and not char pointers so that a row can hold a NUL, which needs the
    // explicit length 3 in "a\0b". 65535 is the longest name a zip's 16-bit length field can
    // express, so that length passes and one byte more fails. The dot rows show that ".." is
    // refused as a whole path segment, while "a..b" and "..a/b.." are fine.
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"instance.json", true},
        {"assets/abc", true},
        {"a/./b", true},
        {"a//b", true},
        {"./a", true},
        {"a..b", true},
        {"..a/b..", true},
        {"caf\xC3\xA9.txt", true}, // UTF-8 bytes from 0x80 up
        {"ab:c", true},            // a colon only names a drive as second byte
        {"a:b", false},
        {std::string(65535, 'n'), true},
        {"", false},
        {std::string(65536, 'n'), false},
        {"..", false},
        {"../x", false},
        {"a/../b", false},
        {"a/..", false},
        {"/abs", false},
        {"c:x", false},
        {"C:/windows", false},
        {"a\\b", false},
        {"..\\x", false},
        {std::string("a\x01" "b"), false},
        {std::string("a\x1F"), false},
        {std::string("a\0b", 3), false},
        {"tab\there", false},
    };
    // The message is cut to 40 characters because two of the rows hold names of about 64 KiB.
    for (const auto& c : cases)
        EXPECT_EQ(lumo::zip::isSafeEntryName(c.name), c.safe) << c.name.substr(0, 40);
}

// Pins the smallest archive byte for byte, then feeds the expected bytes, not the written ones, to
// the reader, so that each side is tested against the format by itself.
TEST(ZipWrite, EmptyListIsTheEndRecordAlone) {
    Diagnostics diagnostics;
    const auto bytes = lumo::zip::writeArchive({}, diagnostics);
    ASSERT_TRUE(bytes);
    Bytes expected = {0x50, 0x4B, 0x05, 0x06};
    // The signature is followed by 18 zero bytes: disk numbers, entry counts, directory size and
    // offset, and comment length are all 0, which makes the full 22-byte record.
    expected.resize(22, 0);
    EXPECT_EQ(*bytes, expected);
    EXPECT_TRUE(diagnostics.empty());

    // No entries is a valid archive, so the result must hold a value and that value must be an
    // empty list.
    const Read r = read(expected);
    ASSERT_TRUE(r.entries);
    EXPECT_TRUE(r.entries->empty());
    EXPECT_TRUE(r.diagnostics.empty());
}

TEST(ZipWrite, FixedHeaderFields) {
    // One stored entry "a.txt" holding "hi": every field of the three records.
    Diagnostics diagnostics;
    const auto bytes = lumo::zip::writeArchive({Entry{"a.txt", text("hi"), false}}, diagnostics);
    ASSERT_TRUE(bytes);
    const Bytes& z = *bytes;
    // The length 2 leaves out the literal's NUL. The checksum comes from the project's own crc32,
    // so this test pins where it is stored and not how it is calculated.
    const std::uint32_t crc = lumo::zip::crc32(reinterpret_cast<const std::uint8_t*>("hi"), 2);
    // 30 + 5 + 2 = 37 bytes of local part, 46 + 5 = 51 of central directory, 22 of end.
    ASSERT_EQ(z.size(), 37u + 51u + 22u);
    // Offsets count from the start of the archive: the local header is at 0, the central record at
    // 37 and the end record at 88. Flag 0x0800 is bit 11, which marks names as UTF-8. Date 0x0021
    // is month 1 (1 << 5) plus day 1 with year bits 0, which is 1 January 1980 in the DOS format,
    // so the output does not depend on the clock.
    const struct {
        std::size_t offset;
        int size;
        std::uint32_t value;
        const char* field;
    } fields[] = {
        {0, 4, 0x04034B50, "local signature"}, {4, 2, 20, "version needed"},
        {6, 2, 0x0800, "flags"},               {8, 2, 0, "method"},
        {10, 2, 0, "time"},                    {12, 2, 0x0021, "date"},
        {14, 4, crc, "crc"},                   {18, 4, 2, "compressed size"},
        {22, 4, 2, "uncompressed size"},       {26, 2, 5, "name length"},
        {28, 2, 0, "extra length"},
        {37, 4, 0x02014B50, "central signature"}, {41, 2, 20, "version made by"},
        {43, 2, 20, "central version needed"},    {45, 2, 0x0800, "central flags"},
        {47, 2, 0, "central method"},             {49, 2, 0, "central time"},
        {51, 2, 0x0021, "central date"},          {53, 4, crc, "central crc"},
        {57, 4, 2, "central compressed size"},    {61, 4, 2, "central uncompressed size"},
        {65, 2, 5, "central name length"},        {67, 2, 0, "central extra length"},
        {69, 2, 0, "comment length"},             {71, 2, 0, "disk number start"},
        {73, 2, 0, "internal attributes"},        {75, 4, 0, "external attributes"},
        {79, 4, 0, "local header offset"},
        {88, 4, 0x06054B50, "end signature"},     {92, 2, 0, "this disk"},
        {94, 2, 0, "central directory disk"},     {96, 2, 1, "entries here"},
        {98, 2, 1, "entries in total"},           {100, 4, 51, "central directory size"},
        {104, 4, 37, "central directory offset"}, {108, 2, 0, "archive comment length"},
    };
    // The fields are two or four bytes wide, so the size picks the reader. Both results widen to
    // 32 bits for one common comparison.
    for (const auto& f : fields) {
        const std::uint32_t v = f.size == 2 ? lumo::zip::readU16(z.data() + f.offset) : lumo::zip::readU32(z.data() + f.offset);
        EXPECT_EQ(v, f.value) << f.field;
    }
    // Names follow the fixed part of their record: 30 bytes into the local header, and 37 + 46 =
    // 83 for the central record.
    EXPECT_EQ(std::string(z.begin() + 30, z.begin() + 35), "a.txt");
    EXPECT_EQ(std::string(z.begin() + 83, z.begin() + 88), "a.txt");
}

// Three entries cover the writer's choice: one that shrinks, one that may be compressed but would
// grow, and one with the same text as the first that may not be compressed. Since no local header
// has a fixed position after the first, the test walks from one to the next.
TEST(ZipWrite, DeflatesOnlyWhenSmaller) {
    std::string json = "{\n  \"kind\": \"instance\",\n  \"params\": {\n";
    // A hundred nearly equal lines give deflate plenty to shorten, so the first entry is sure to
    // come out smaller than its text.
    for (int i = 0; i < 100; ++i) json += "    \"filt_cutoff_" + std::to_string(i) + "\": 0.5,\n";
    json += "  }\n}\n";
    Diagnostics diagnostics;
    const auto bytes = lumo::zip::writeArchive(
        {Entry{"instance.json", text(json), true}, Entry{"tiny", text("abc"), true}, Entry{"plain", text(json), false}},
        diagnostics);
    ASSERT_TRUE(bytes);
    // Methods at offset 8 of each local header.
    EXPECT_EQ(lumo::zip::readU16(bytes->data() + 8), 8);
    // Skips the 30-byte header, the 13 bytes of "instance.json" and the compressed data, whose
    // length is the field at offset 18. The compressed length is read from the header because it
    // depends on the deflater.
    const std::size_t second = 30 + 13 + lumo::zip::readU32(bytes->data() + 18);
    EXPECT_EQ(lumo::zip::readU16(bytes->data() + second + 8), 0) << "3 bytes deflate to 5";
    // Here the length is known: a 30-byte header, the 4 bytes of "tiny" and its 3 stored bytes.
    const std::size_t third = second + 30 + 4 + 3;
    EXPECT_EQ(lumo::zip::readU16(bytes->data() + third + 8), 0) << "not allowed to compress";

    const Read r = read(*bytes);
    ASSERT_TRUE(r.entries) << describe(r.diagnostics);
    ASSERT_EQ(r.entries->size(), 3u);
    // After a read, mayCompress tells how the entry was stored, not what the writer was allowed to
    // do: "tiny" went in as true and comes back false.
    EXPECT_TRUE((*r.entries)[0].mayCompress);
    EXPECT_FALSE((*r.entries)[1].mayCompress);
    EXPECT_FALSE((*r.entries)[2].mayCompress);
}

// Sends entries of different kinds through writer and reader and compares them by index, so a
// change of order fails even when names and bytes all survive.
TEST(ZipWrite, RoundTripKeepsNamesBytesAndOrder) {
    std::vector<Entry> entries;
    entries.push_back({"instance.json", text(std::string(5000, '{')), true});
    // Equal bytes would deflate very well, so this entry shows that the false flag is obeyed even
    // when compressing would pay.
    entries.push_back({"assets/zz", Bytes(70000, 7), false});
    // Nothing can be smaller than no bytes, so an empty entry is stored although it may be
    // compressed.
    entries.push_back({"assets/aa", Bytes(), true});
    entries.push_back({"notes/readme.txt", text("kept as it was, kept as it was, kept as it was\n"), true});
    Bytes noise(4096);
    std::uint32_t s = 99;
    // A linear congruential generator with a fixed seed gives the same noise on every run. The
    // multiplication wraps at 32 bits, which is well defined for unsigned values, and the top byte
    // is taken because the low bits of such a generator repeat quickly.
    for (auto& b : noise) b = static_cast<std::uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
    entries.push_back({"noise.bin", noise, true}); // random bytes do not deflate smaller

    Diagnostics diagnostics;
    const auto bytes = lumo::zip::writeArchive(entries, diagnostics);
    ASSERT_TRUE(bytes) << describe(diagnostics);
    const Read r = read(*bytes);
    ASSERT_TRUE(r.entries) << describe(r.diagnostics);
    EXPECT_TRUE(r.diagnostics.empty()) << describe(r.diagnostics);
    // Must stop the test on a mismatch, because the loop below indexes the read list by the
    // positions of the written one.
    ASSERT_EQ(r.entries->size(), entries.size());
    // One flag per entry in the order they were added. The empty entry and the noise were allowed
    // to compress and are still expected to be stored.
    const bool deflated[] = {true, false, false, true, false};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ((*r.entries)[i].name, entries[i].name);
        EXPECT_EQ((*r.entries)[i].bytes, entries[i].bytes) << entries[i].name;
        EXPECT_EQ((*r.entries)[i].mayCompress, deflated[i]) << entries[i].name;
    }
}

// The writer refuses the whole archive on the first bad name and does not skip the entry, unlike
// the reader. The duplicate row gives its two "a" entries different contents and puts "b" between
// them, so the name alone decides and the two need not be neighbours.
TEST(ZipWrite, RefusesWhatCannotBeRead) {
    const struct {
        const char* what;
        std::vector<Entry> entries;
        const char* code;
        // The path is a slash followed by the raw entry name, which is why "/etc/x" is reported as
        // "//etc/x" and the empty name as "/".
        const char* path;
        const char* message;
    } cases[] = {
        {"duplicate", {{"a", text("1"), false}, {"b", {}, false}, {"a", text("2"), false}}, "zip-duplicate-name", "/a",
         "Two entries share a name"},
        {"leading slash", {{"/etc/x", text("1"), false}}, "zip-unsafe-name", "//etc/x", "Unsafe entry name"},
        {"parent", {{"ok", {}, false}, {"../x", text("1"), false}}, "zip-unsafe-name", "/../x", "Unsafe entry name"},
        {"empty name", {{"", text("1"), false}}, "zip-unsafe-name", "/", "Unsafe entry name"},
    };
    for (const auto& c : cases) {
        Diagnostics diagnostics;
        EXPECT_FALSE(lumo::zip::writeArchive(c.entries, diagnostics)) << c.what;
        // Exactly one diagnostic is expected, and the assertion must come before the lines that
        // index the first one.
        ASSERT_EQ(diagnostics.size(), 1u) << c.what;
        EXPECT_EQ(diagnostics[0].severity, Severity::Error);
        EXPECT_EQ(diagnostics[0].code, c.code) << c.what;
        EXPECT_EQ(diagnostics[0].path, c.path) << c.what;
        EXPECT_EQ(diagnostics[0].message, c.message) << c.what;
    }
}

TEST(ZipWrite, EntryCountLimit) {
    // 65534 entries is the most the 16-bit count can hold beside the Zip64 marker.
    std::vector<Entry> entries(65535);
    // Each entry gets its own number as its name, so that neither the empty-name rule nor the
    // duplicate rule can refuse the list before the count is what matters.
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].name = std::to_string(i);
    Diagnostics diagnostics;
    EXPECT_FALSE(lumo::zip::writeArchive(entries, diagnostics));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].code, "zip-too-large");
    // The failure concerns the archive and no single entry, so the path is empty.
    EXPECT_EQ(diagnostics[0].path, "");
    EXPECT_EQ(diagnostics[0].message, "Too many entries for a zip without Zip64");

    // Drops one entry to reach 65534, the largest accepted count. The old diagnostics are cleared
    // so that the second write starts with an empty list.
    entries.pop_back();
    diagnostics.clear();
    const auto bytes = lumo::zip::writeArchive(entries, diagnostics);
    ASSERT_TRUE(bytes);
    // The count limit is raised from the usual 10000 so that the reader accepts what was written.
    // One byte per entry and one in total are enough, because every entry is empty.
    const lumo::zip::ArchiveLimits many{65534, 1, 1};
    const Read r = read(*bytes, many);
    ASSERT_TRUE(r.entries) << describe(r.diagnostics);
    EXPECT_EQ(r.entries->size(), 65534u);
}

// Archive-level failures: one Error with an empty path and no entries.
TEST(ZipRead, ArchiveErrors) {
    const Bytes good = buildZip({rawEntry("a", "alpha"), rawEntry("b", "beta")});
    // The directory offset is at byte 16 of the 22-byte end record, so without a comment it starts
    // 6 bytes before the end of the archive.
    const std::uint32_t cdOffset = lumo::zip::readU32(good.data() + good.size() - 6);
    Bytes badCentralSignature = good;
    // Clears the last of the four signature bytes of the first central record; the rest of the
    // archive stays good.
    badCentralSignature[cdOffset + 3] = 0x00;
    Bytes trailing = good;
    // The end record declares a comment of length 0, but one byte now follows it. A record whose
    // comment does not end exactly at the end of the data is not accepted as the end record.
    trailing.push_back(0);
    // Each row breaks one thing. The first takes the last 21 bytes of a good archive, one fewer
    // than the smallest end record. The row with 0xFFFF entries is also above the limit of 10000
    // but expects the Zip64 message, so the reader has to look for the Zip64 marker before it
    // applies the count limit.
    const struct {
        const char* what;
        Bytes archive;
        const char* code;
        std::string message;
        // Defaults to empty because these failures belong to the archive as a whole; no row sets
        // it.
        std::string path = "";
    } cases[] = {
        {"21 bytes", Bytes(good.end() - 21, good.end()), "zip-unreadable", "Too short to be a zip archive"},
        {"not a zip", text(std::string(100, 'x')), "zip-unreadable", "No end-of-archive record"},
        {"a byte after the end record", trailing, "zip-unreadable", "No end-of-archive record"},
        {"comment longer than the data", buildZip({}, RawEnd{.commentLength = 1}), "zip-unreadable",
         "No end-of-archive record"},
        {"second disk", buildZip({rawEntry("a", "x")}, RawEnd{.thisDisk = 1}), "zip-unsupported",
         "Archives split over several files are not supported"},
        {"directory on another disk", buildZip({rawEntry("a", "x")}, RawEnd{.cdDisk = 2}), "zip-unsupported",
         "Archives split over several files are not supported"},
        {"entries split", buildZip({rawEntry("a", "x")}, RawEnd{.entriesHere = 1, .entriesTotal = 2}),
         "zip-unsupported", "Archives split over several files are not supported"},
        {"Zip64 entry count", buildZip({}, RawEnd{.entriesHere = 0xFFFF}), "zip-unsupported",
         "Zip64 archives are not supported"},
        {"Zip64 directory size", buildZip({}, RawEnd{.cdSize = 0xFFFFFFFF}), "zip-unsupported",
         "Zip64 archives are not supported"},
        {"Zip64 directory offset", buildZip({}, RawEnd{.cdOffset = 0xFFFFFFFF}), "zip-unsupported",
         "Zip64 archives are not supported"},
        {"10001 entries", buildZip({}, RawEnd{.entriesHere = 10001}), "zip-too-large",
         "More entries than allowed (10000)"},
        {"directory past the end record", buildZip({rawEntry("a", "x")}, RawEnd{.cdSize = 1000}), "zip-unreadable",
         "Central directory out of bounds"},
        // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which would pass the bound.
        {"directory bounds wrapping 32 bits", buildZip({rawEntry("a", "x")}, RawEnd{.cdSize = 0x20, .cdOffset = 0xFFFFFFF0}),
         "zip-unreadable", "Central directory out of bounds"},
        {"fewer records than declared", buildZip({rawEntry("a", "x")}, RawEnd{.entriesHere = 2}), "zip-unreadable",
         "Damaged central directory"},
        {"record signature", badCentralSignature, "zip-unreadable", "Damaged central directory"},
        // The record's 46 bytes fit, its 3-byte name does not.
        {"name past the directory", buildZip({rawEntry("abc", "x")}, RawEnd{.cdSize = 46 + 2}),
         "zip-unreadable", "Damaged central directory"},
    };
    for (const auto& c : cases) {
        const Read r = read(c.archive);
        EXPECT_FALSE(r.entries) << c.what;
        // Asserted and not just expected, since the next lines index the first diagnostic. The
        // list is printed to show what came instead.
        ASSERT_EQ(r.diagnostics.size(), 1u) << c.what << "\n" << describe(r.diagnostics);
        EXPECT_EQ(r.diagnostics[0].severity, Severity::Error) << c.what;
        EXPECT_EQ(r.diagnostics[0].code, c.code) << c.what;
        EXPECT_EQ(r.diagnostics[0].path, c.path) << c.what;
        EXPECT_EQ(r.diagnostics[0].message, c.message) << c.what;
    }
}

TEST(ZipRead, EntryErrorsEndTheRead) {
    // Errors about one record still fail the whole archive; entries read before
    // are discarded.
    RawEntry zip64 = rawEntry("big", "x");
    // All 32 bits set is the marker that the real value is in a Zip64 field, so it must be refused
    // as unsupported and not taken for a size of about 4 GiB.
    zip64.uncompressedSize = 0xFFFFFFFF;
    RawEntry zip64Offset = rawEntry("far", "x");
    zip64Offset.localOffset = 0xFFFFFFFF;
    RawEntry tooBig = rawEntry("huge", "x");
    // Only the declared size is raised; the data is still one byte. The limit is therefore applied
    // to what the record claims, before anything is unpacked.
    tooBig.uncompressedSize = 1073741825; // 1 GiB + 1
    RawEntry justFits = rawEntry("fits", "x");
    // Exactly the limit for one entry, which is still allowed. Two of them make 2147483648,
    // exactly the total limit, and the single byte of "late" goes over it. The second one repeats
    // the first one's name, yet its size has to count too, or the total would stay near 1 GiB.
    justFits.uncompressedSize = 1073741824;
    const struct {
        const char* what;
        std::vector<RawEntry> entries;
        const char* code;
        const char* path;
        const char* message;
    } cases[] = {
        {"Zip64 size", {rawEntry("ok", "1"), zip64}, "zip-unsupported", "/big", "Zip64 entries are not supported"},
        {"Zip64 offset", {rawEntry("ok", "1"), zip64Offset}, "zip-unsupported", "/far", "Zip64 entries are not supported"},
        {"entry above 1 GiB", {rawEntry("ok", "1"), tooBig}, "zip-too-large", "/huge",
         "The archive unpacks to more than allowed"},
        // Each declared 1 GiB passes alone (and is then skipped as damaged),
        // the third pushes the running total past 2 GiB.
        {"total above 2 GiB", {justFits, justFits, rawEntry("late", "1")}, "zip-too-large", "/late",
         "The archive unpacks to more than allowed"},
    };
    for (const auto& c : cases) {
        const Read r = read(buildZip(c.entries));
        EXPECT_FALSE(r.entries) << c.what;
        ASSERT_FALSE(r.diagnostics.empty()) << c.what;
        // The error that ends the read is the last diagnostic. Warnings about skipped entries can
        // come before it, as in the row for the total, so the count is not checked here.
        const Diagnostic& d = r.diagnostics.back();
        EXPECT_EQ(d.severity, Severity::Error) << c.what;
        EXPECT_EQ(d.code, c.code) << c.what;
        EXPECT_EQ(d.path, c.path) << c.what;
        EXPECT_EQ(d.message, c.message) << c.what;
    }
}

// One entry between two good ones: the bad one is skipped with its Warning,
// the others are read.
TEST(ZipRead, SkippedEntries) {
    // For rows where the name alone is at fault; the data is good, so no other check can be the
    // reason for the skip.
    const auto named = [](std::string name) { return rawEntry(std::move(name), "payload"); };
    // Starts from a good entry named "bad" and lets the row alter it. A change may also replace
    // the whole entry, as the rows with deflated data do before they set a wrong size.
    const auto changed = [](std::function<void(RawEntry&)> change) {
        RawEntry e = rawEntry("bad", "payload of the entry");
        change(e);
        return e;
    };
    const std::string skippedSuffix = "; skipped";
    // Some rows depend on exact bytes. 0x07 is binary 111: the final-block bit followed by block
    // type 3, which deflate reserves. Local offset 1 points into the first entry's header, where
    // no signature starts. Flipping 0x20 in stored[3] turns the "l" of "payload" into "L" while
    // the recorded checksum stays. Control bytes in a name are escaped in the path, so a newline
    // shows as \x0a.
    const struct {
        const char* what;
        RawEntry entry;
        const char* code; // empty: skipped without a diagnostic
        std::string path;
        std::string message;
    } cases[] = {
        {"../x", named("../x"), "zip-unsafe-name", "/../x", "The entry name leaves the archive; skipped"},
        {"a/../b", named("a/../b"), "zip-unsafe-name", "/a/../b", "The entry name leaves the archive; skipped"},
        {"/abs", named("/abs"), "zip-unsafe-name", "//abs", "The entry name leaves the archive; skipped"},
        {"c:x", named("c:x"), "zip-unsafe-name", "/c:x", "The entry name leaves the archive; skipped"},
        {"a\\b", named("a\\b"), "zip-unsafe-name", "/a\\b", "The entry name leaves the archive; skipped"},
        {"control byte", named("a\nb"), "zip-unsafe-name", "/a\\x0ab",
         "The entry name holds a control character; skipped"},
        // A NUL would cut the line that prints the diagnostic.
        {"NUL", named(std::string("instance.json\0x", 15)), "zip-unsafe-name", "/instance.json\\x00x",
         "The entry name holds a control character; skipped"},
        {"empty name", named(""), "zip-unsafe-name", "/", "The entry name leaves the archive; skipped"},
        {"folder", named("assets/"), "", "", ""},
        {"encrypted", changed([](RawEntry& e) { e.flags |= 1; }), "zip-encrypted", "/bad",
         "Encrypted entries are not supported; skipped"},
        {"method 12", changed([](RawEntry& e) { e.method = 12; }), "zip-method", "/bad",
         "Entries are stored or deflated; skipped"},
        {"local header beyond the data", changed([](RawEntry& e) { e.localOffset = 100000; }), "zip-damaged-entry",
         "/bad", "The entry's header is damaged; skipped"},
        // 0xFFFFFFF0 + 30 wraps to 14 in 32 bits.
        {"local header offset wrapping 32 bits", changed([](RawEntry& e) { e.localOffset = 0xFFFFFFF0; }),
         "zip-damaged-entry", "/bad", "The entry's header is damaged; skipped"},
        {"local signature", changed([](RawEntry& e) { e.localOffset = 1; }), "zip-damaged-entry", "/bad",
         "The entry's header is damaged; skipped"},
        {"data past the end", changed([](RawEntry& e) { e.compressedSize = 100000; }),
         "zip-damaged-entry", "/bad", "The entry runs past the archive; skipped"},
        {"compressed size wrapping 32 bits", changed([](RawEntry& e) { e.compressedSize = 0xFFFFFFF0, e.method = 8; }),
         "zip-damaged-entry", "/bad", "The entry runs past the archive; skipped"},
        {"stored sizes disagree", changed([](RawEntry& e) { e.uncompressedSize += 1; }), "zip-damaged-entry", "/bad",
         "Stored sizes disagree; skipped"},
        {"stored data is not deflate", changed([](RawEntry& e) { e.method = 8, e.stored = {0x07}, e.compressedSize = 1; }),
         "zip-damaged-entry", "/bad", "Cannot decompress: invalid block type; skipped"},
        {"deflated larger than declared", changed([](RawEntry& e) { e = rawEntry("bad", std::string(500, 'z'), true), e.uncompressedSize = 499; }),
         "zip-damaged-entry", "/bad", "Cannot decompress: more data than declared; skipped"},
        // A declared size the stream does not fill: nothing went wrong inside
        // the stream, so the reader names the size (and reserved little).
        {"deflated smaller than declared", changed([](RawEntry& e) { e = rawEntry("bad", std::string(500, 'z'), true), e.uncompressedSize = 1073741823; }),
         "zip-damaged-entry", "/bad", "Cannot decompress: wrong size; skipped"},
        {"checksum", changed([](RawEntry& e) { e.crc ^= 1; }), "zip-checksum", "/bad", "Checksum mismatch; skipped"},
        {"data changed after writing", changed([](RawEntry& e) { e.stored[3] ^= 0x20; }), "zip-checksum", "/bad",
         "Checksum mismatch; skipped"},
    };
    for (const auto& c : cases) {
        // The bad entry stands in the middle, so finding "last" proves that the reader goes on
        // after the skip.
        const Read r = read(buildZip({rawEntry("first", "1"), c.entry, rawEntry("last", "2")}));
        ASSERT_TRUE(r.entries) << c.what << "\n" << describe(r.diagnostics);
        EXPECT_EQ(namesOf(*r.entries), (std::vector<std::string>{"first", "last"})) << c.what;
        // Folder entries are dropped silently. The row ends here because there is no first
        // diagnostic for the checks below to index.
        if (c.code[0] == '\0') {
            EXPECT_TRUE(r.diagnostics.empty()) << c.what << "\n" << describe(r.diagnostics);
            continue;
        }
        ASSERT_EQ(r.diagnostics.size(), 1u) << c.what << "\n" << describe(r.diagnostics);
        // A skipped entry is a Warning, since the archive is still usable; failures that give no
        // entries at all are Errors.
        EXPECT_EQ(r.diagnostics[0].severity, Severity::Warning) << c.what;
        EXPECT_EQ(r.diagnostics[0].code, c.code) << c.what;
        EXPECT_EQ(r.diagnostics[0].path, c.path) << c.what;
        EXPECT_EQ(r.diagnostics[0].message, c.message) << c.what;
    }
}

TEST(ZipRead, DuplicatesKeepTheFirst) {
    // The name counts as seen even when its first entry is skipped.
    RawEntry badFirst = rawEntry("twice", "one");
    // Flipping one bit of the recorded checksum makes the first "twice" fail while the second one
    // is good.
    badFirst.crc ^= 1;
    const Read r = read(buildZip({rawEntry("a", "1"), rawEntry("a", "2"), badFirst, rawEntry("twice", "two")}));
    ASSERT_TRUE(r.entries);
    ASSERT_EQ(r.entries->size(), 1u);
    EXPECT_EQ((*r.entries)[0].bytes, text("1"));
    // The order follows the directory: the second "a" is a duplicate, the first "twice" fails its
    // checksum, and the second "twice" is a duplicate of an entry that was itself skipped. Its
    // good data is not used as a replacement.
    ASSERT_EQ(r.diagnostics.size(), 3u) << describe(r.diagnostics);
    EXPECT_EQ(r.diagnostics[0].code, "zip-duplicate-name");
    EXPECT_EQ(r.diagnostics[0].path, "/a");
    EXPECT_EQ(r.diagnostics[0].message, "A second entry of the same name; skipped");
    EXPECT_EQ(r.diagnostics[1].code, "zip-checksum");
    EXPECT_EQ(r.diagnostics[2].code, "zip-duplicate-name");
    EXPECT_EQ(r.diagnostics[2].path, "/twice");
}

// Names come back exactly as they were written. "a/./b" and "a//b" are not shortened to "a/b", so
// the two stay different entries and neither counts as a duplicate.
TEST(ZipRead, SafeShapesOfNamesAreRead) {
    const Read r = read(buildZip({rawEntry("a/./b", "1"), rawEntry("a//b", "2"), rawEntry("caf\xC3\xA9", "3")}));
    ASSERT_TRUE(r.entries);
    EXPECT_EQ(namesOf(*r.entries), (std::vector<std::string>{"a/./b", "a//b", "caf\xC3\xA9"}));
    EXPECT_TRUE(r.diagnostics.empty());
}

TEST(ZipRead, CommentsAtTheEnd) {
    // The longest comment, and a comment holding a false end record that its
    // length field does not match.
    const std::string longest(65535, 'c');
    Read r = read(buildZip({rawEntry("a", "x")}, RawEnd{.comment = longest}));
    ASSERT_TRUE(r.entries) << describe(r.diagnostics);
    EXPECT_EQ(namesOf(*r.entries), std::vector<std::string>{"a"});

    // The decoy is a full 22-byte end record: the signature and 18 zero bytes, so its comment
    // length is 0. Four more bytes follow it, which does not match, and the real record before it
    // has to be found. A search backwards from the end meets the decoy first.
    const std::string decoy = std::string("PK\x05\x06", 4) + std::string(18, '\0') + "tail";
    r = read(buildZip({rawEntry("a", "x")}, RawEnd{.comment = decoy}));
    ASSERT_TRUE(r.entries) << describe(r.diagnostics);
    EXPECT_EQ(namesOf(*r.entries), std::vector<std::string>{"a"});
}

TEST(ZipRead, CentralDirectoryDecides) {
    // Local headers no central record points to are ignored; the local
    // header's own name and extra lengths place the data.
    RawEntry orphan = rawEntry("orphan", "never listed");
    RawEntry listed = rawEntry("listed", "data");
    // The local name has 16 bytes and the extra field 9, so the data starts 30 + 16 + 9 = 55 bytes
    // into the local part. The central record's 6-byte name with no extra field would give 36 and
    // the wrong bytes.
    listed.localName = "other-local-name";
    listed.localExtra = std::string(9, '\x7F');
    Bytes z = buildZip({orphan, listed});
    // Rebuild the directory with the second record only: drop the first record.
    const std::uint32_t cdOffset = lumo::zip::readU32(z.data() + z.size() - 6);
    // Fixed part plus name, 46 + 6 = 52 bytes. This holds as long as the builder writes no extra
    // field or comment into central records.
    const std::size_t firstRecord = 46 + orphan.name.size();
    // Keeps everything before the directory, the orphan's local part included, so the offset in
    // the remaining record still points to the right place.
    Bytes trimmed(z.begin(), z.begin() + cdOffset);
    // Adds the second central record alone: it starts after the first one and stops before the
    // 22-byte end record.
    trimmed.insert(trimmed.end(), z.begin() + cdOffset + static_cast<std::ptrdiff_t>(firstRecord), z.end() - 22);
    // The directory still starts at the same offset but is now one record long, so the count and
    // the size must be given anew to match.
    RawEnd end{.entriesHere = 1, .cdSize = static_cast<std::uint32_t>(46 + listed.name.size()), .cdOffset = cdOffset};
    // Builds an empty archive just for its end record, whose fields are overridden above; its last
    // 22 bytes are what is needed.
    const Bytes endRecord = buildZip({}, end);
    trimmed.insert(trimmed.end(), endRecord.end() - 22, endRecord.end());
    const Read r = read(trimmed);
    ASSERT_TRUE(r.entries) << describe(r.diagnostics);
    ASSERT_EQ(r.entries->size(), 1u);
    // The name comes from the central record, not from the differing local header.
    EXPECT_EQ((*r.entries)[0].name, "listed");
    EXPECT_EQ((*r.entries)[0].bytes, text("data"));
}

TEST(ZipRead, NeverReadsPastTheData) {
    // Every prefix of a good archive: the reader checks each offset first, so
    // ASan sees no read beyond the copy of exactly that length.
    Diagnostics d;
    const auto z = lumo::zip::writeArchive({Entry{"instance.json", text(std::string(300, 'q')), true},
                                            Entry{"assets/x", text("xyz"), false}},
                                           d);
    ASSERT_TRUE(z);
    // Stops one short of the full length. Every prefix cuts into or removes the end record, so
    // each one must be refused. At n = 0 the reader gets an empty buffer.
    for (std::size_t n = 0; n < z->size(); ++n) {
        const Bytes prefix(z->begin(), z->begin() + static_cast<std::ptrdiff_t>(n));
        const Read r = read(prefix);
        EXPECT_FALSE(r.entries) << n;
    }
}

// From a source the reader takes the end record's tail, the directory and
// the entries it unpacks, nothing else; what it gives is what it gives from
// memory, warnings included.
TEST(ZipRead, FromASourceItReadsOnlyWhatItTakes) {
    // One MiB at the front makes the archive longer than the tail, so the tail read has its full
    // length and the expected byte counts are exact.
    const RawEntry big = rawEntry("big", Bytes(1u << 20, 'x'));
    RawEntry damaged = rawEntry("damaged", "its checksum is off");
    damaged.crc ^= 1;
    const RawEntry small = rawEntry("small", std::string(500, 's'), true);
    const Bytes zip = buildZip({big, damaged, small, rawEntry("../unsafe", "x")});
    // The directory size is at byte 12 of the end record, 10 bytes before the end of an archive
    // without a comment.
    const std::uint64_t cdSize = lumo::zip::readU32(zip.data() + zip.size() - 10);
    // The end record plus the longest possible comment: the furthest back from the end that the
    // record can start.
    const std::uint64_t tail = 22 + 65535;

    struct Case {
        const char* what;
        lumo::zip::EntrySelection select;
        // Each chosen entry costs its 30-byte fixed header and its data; the local name is not
        // read. Bytes are counted again even where they already came with the tail, as for
        // "small". The damaged entry costs its full size, because its checksum can be compared
        // only after reading, while "../unsafe" is refused by name and costs nothing.
        std::uint64_t bytesRead;  // tail, directory, then each chosen entry's header and data
    };
    // An empty selection, as in the last row, takes every entry. Choosing none still costs the
    // tail and the directory, since the names come from there.
    const Case cases[] = {
        {"the small one", [](std::string_view n) { return n == "small"; },
         tail + cdSize + 30 + small.compressedSize},
        {"none", [](std::string_view) { return false; }, tail + cdSize},
        {"every one", {},
         tail + cdSize + (30 + big.compressedSize) + (30 + damaged.compressedSize) + (30 + small.compressedSize)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Diagnostics fromMemory;
        // The memory overload gives the expected result, so this test needs no list of entries or
        // warnings of its own. Both calls get the same limits and selection.
        const auto expected = lumo::zip::readArchive(zip.data(), zip.size(), fromMemory, kLimits, {}, c.select);
        lumo::doc::MemorySource memory(zip.data(), zip.size());
        CountingSource counted(memory);
        Diagnostics fromSource;
        const auto got = lumo::zip::readArchive(counted, fromSource, kLimits, {}, c.select);
        ASSERT_TRUE(expected && got);
        EXPECT_EQ(namesOf(*got), namesOf(*expected));
        // Bounded by both sizes, because a mismatch in the names above is reported without
        // stopping the test.
        for (std::size_t i = 0; i < got->size() && i < expected->size(); ++i)
            EXPECT_EQ((*got)[i].bytes, (*expected)[i].bytes);
        EXPECT_EQ(describe(fromSource), describe(fromMemory));
        EXPECT_EQ(counted.bytesRead, c.bytesRead);
    }
    // Reads of no bytes (an empty directory, an empty entry) are reads too.
    for (const Bytes& empty : {buildZip({}), buildZip({rawEntry("empty", "")})}) {
        lumo::doc::MemorySource memory(empty.data(), empty.size());
        CountingSource counted(memory);
        Diagnostics d;
        const auto got = lumo::zip::readArchive(counted, d, kLimits);
        ASSERT_TRUE(got) << describe(d);
        EXPECT_EQ(got->size(), empty.size() == 22 ? 0u : 1u);
        EXPECT_TRUE(d.empty()) << describe(d);
    }
}

// A 1.5 GB archive (made on demand, as a sparse file would be) costs its
// last 64 KiB and its directory, whatever it declares.
TEST(ZipRead, AHugeArchiveCostsItsDirectory) {
    constexpr std::uint64_t kSize = 1500000000;
    constexpr std::uint64_t kTail = 22 + 65535;
    // One stored entry of 1.4 GB at offset 0, listed in a directory at the end.
    RawEntry huge;
    huge.name = "assets/huge";
    // Only the sizes claim 1.4 GB; the stored data stays empty, so the builder has nothing large
    // to write.
    huge.compressedSize = huge.uncompressedSize = 1400000000;
    const Bytes directory = [&] {
        Bytes zip = buildZip({huge});
        // Removes the local part, which is just the 30-byte header and the name because there is
        // no data.
        zip.erase(zip.begin(), zip.begin() + 30 + static_cast<std::ptrdiff_t>(huge.name.size()));
        return zip;  // the central record and the end record
    }();
    // The made archive ends with these bytes, so the central record starts at its size less
    // theirs. 1500000000 fits in 32 bits, so the cast loses nothing.
    const std::uint32_t cdOffset = static_cast<std::uint32_t>(kSize - directory.size());
    Bytes listed = directory;
    // Overwrites the directory offset, 6 bytes before the end, lowest byte first. The builder's
    // own value fits its small archive and not the 1.5 GB one.
    for (int i = 0; i < 4; ++i) listed[listed.size() - 6 + i] = static_cast<std::uint8_t>(cdOffset >> (8 * i));
    // 17 << 20 is 17825792, above the limit of 16777216. With offset 1000 the directory still ends
    // well before the end record, so it passes the bounds check and the size limit is what refuses
    // it.
    const Bytes wideDirectory = buildZip({}, RawEnd{.entriesHere = 1, .cdSize = (17u << 20), .cdOffset = 1000});
    const Bytes header = {0x50, 0x4B, 0x03, 0x04};
    struct {
        const char* what;
        MadeSource source;
        const char* code;
        const char* message;
        // The row with the large entry adds the central record without the end record, 46 + 11 =
        // 57 bytes, and nothing of the entry itself. The directory above 16 MiB is refused from
        // its declared size, before any of it is read.
        std::uint64_t bytesRead;
    } cases[] = {
        {"zeros", orvanta::test::zerosEndingIn(kSize, {}, header), "zip-unreadable", "No end-of-archive record", kTail},
        {"an entry above the limit", orvanta::test::zerosEndingIn(kSize, listed, header), "zip-too-large",
         "The archive unpacks to more than allowed", kTail + (directory.size() - 22)},
        {"a directory above 16 MiB", orvanta::test::zerosEndingIn(kSize, wideDirectory, header), "zip-too-large",
         "The central directory holds more than 16777216 bytes, more than an archive of presets needs", kTail},
    };
    // Not const, unlike most case loops here, because each row's own source is handed to the
    // counter and read through it.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingSource counted(c.source);
        Diagnostics d;
        EXPECT_FALSE(lumo::zip::readArchive(counted, d, kLimits));
        ASSERT_EQ(d.size(), 1u) << describe(d);
        EXPECT_EQ(d[0].code, c.code);
        EXPECT_EQ(d[0].message, c.message);
        EXPECT_EQ(counted.bytesRead, c.bytesRead);
    }
}

// A deflated entry's data is read only as far as its size can need, however
// long the record says it is; a source that fails is an Error for the
// directory and a Warning for an entry.
TEST(ZipRead, ReadsFromASourceAreBoundedAndCanFail) {
    // The stream for "hello" ends early and 100000 filler bytes follow it, which the record's
    // compressed size includes. The entry is still good, as the stream gives the declared bytes.
    RawEntry padded = rawEntry("padded", "hello", true);
    padded.stored.resize(padded.stored.size() + 100000, 0xEE);  // never read: the stream ends before
    padded.compressedSize = static_cast<std::uint32_t>(padded.stored.size());
    // "after" comes first, so its data lies before the last 64 KiB that the
    // end record is sought in.
    const Bytes zip = buildZip({rawEntry("after", "world"), padded});
    const std::uint64_t cdSize = lumo::zip::readU32(zip.data() + zip.size() - 10);
    const std::uint64_t tail = 22 + 65535;
    // The bytes made to fail for "after" end at offset 40. They must lie before the tail, or the
    // read for the end record would hit them and give an Error in place of the Warning.
    ASSERT_GT(zip.size(), tail + 40);
    {
        lumo::doc::MemorySource memory(zip.data(), zip.size());
        CountingSource counted(memory);
        Diagnostics d;
        const auto entries = lumo::zip::readArchive(counted, d, kLimits, {}, [](std::string_view n) { return n == "padded"; });
        ASSERT_TRUE(entries) << describe(d);
        ASSERT_EQ(entries->size(), 1u);
        EXPECT_EQ((*entries)[0].bytes, text("hello"));
        // The data read is capped at twice the unpacked size plus 4096, here 4106 bytes, although
        // the record declares more than 100000.
        EXPECT_EQ(counted.bytesRead, tail + cdSize + 30 + (2 * 5 + 4096));
    }
    // Hands out the real archive's bytes, so the failing source differs from a good one just in
    // the range it refuses. It refers to zip, which has to outlive the sources.
    const auto at = [&](std::uint64_t i) { return zip[i]; };
    const struct {
        const char* what;
        // The failing range is half open. The first row covers the last byte, which is part of the
        // end record. The second covers 35 to 39: the 30-byte header and the 5 letters of "after"
        // come before, and the 5 bytes of "world" fill it.
        std::uint64_t failFrom, failUntil;
        Severity severity;
        const char* message;
    } failures[] = {
        {"the end record", zip.size() - 1, zip.size(), Severity::Error, "The archive cannot be read"},
        {"an entry", 35, 40, Severity::Warning, "The entry cannot be read; skipped"},  // "after"'s data
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        MadeSource failing(zip.size(), at, f.failFrom, f.failUntil);
        Diagnostics d;
        // Choosing just "after" keeps the padded entry out of it, so the single diagnostic can
        // come from the failing range alone.
        const auto entries = lumo::zip::readArchive(failing, d, kLimits, {}, [](std::string_view n) { return n == "after"; });
        // Losing the end record leaves nothing to return, while losing an entry still gives a
        // list, even though the only chosen entry was skipped.
        EXPECT_EQ(entries.has_value(), f.severity == Severity::Warning);
        ASSERT_EQ(d.size(), 1u) << describe(d);
        EXPECT_EQ(d[0].severity, f.severity);
        EXPECT_EQ(d[0].message, f.message);
    }
}

} // namespace

} // namespace zip_archive_test
} // namespace
