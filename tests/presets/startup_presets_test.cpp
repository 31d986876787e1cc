// Preset files read by path, earlier versions' bundles and the start-up list
// that merges the user library with the earlier versions' folder.
#include "presets/startup/startup_presets.h"

#include "documents/package.h"
#include "documents/zip_archive.h"
#include "presets/patch_state.h"
#include "presets/preset_record.h"
#include "presets/user/user_presets.h"
#include "documents/sha256.h"
#include "env_scope.h"
#include "presets_test_support.h"
#include "presets/assets/asset_blobs.h"
#include "presets/platform/exclusive_files.h"
#include "presets/platform/file_source.h"
#include "presets/platform/system_files.h"
#include "tests/documents/zip_builder.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/byte_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#  include <sys/stat.h>
#endif

namespace {
namespace startup_presets_test {


namespace {

using namespace lumo::instrument;
using lumo::doc::Diagnostics;
using presetstest::Bytes;
using presetstest::EnvScope;
using presetstest::ScratchFolder;
namespace fs = std::filesystem;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

void writeText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    presetstest::writeFile(path, bytesOf(text));
}

// `members`: more members of the document, written as they are.
std::string legacyText(std::string_view name, std::string_view category = "Pad", std::string_view scope = "",
                       std::string_view members = "") {
    std::string text = "{\"name\":\"" + std::string(name) + "\",\"tags\":{\"category\":\"" + std::string(category) + "\"}";
    if (!scope.empty()) text += ",\"scope\":\"" + std::string(scope) + "\"";
    if (!members.empty()) text += "," + std::string(members);
    return text + ",\"parameters\":[{\"id\":\"filter_cutoff\",\"value\":0.25}]}";
}

Bytes zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<lumo::zip::Entry> zipEntries;
    for (const auto& [name, text] : entries) zipEntries.push_back({name, bytesOf(text), false});
    Diagnostics d;
    auto bytes = lumo::zip::writeArchive(zipEntries, d);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(Bytes{});
}

// A user preset saved into the library as the plug-in saves it.
void saveUser(const fs::path& root, const std::string& bank, const std::string& id, const std::string& name,
              std::uint32_t scope = 0) {
    PatchBundle bundle;
    bundle.patch.name = name;
    bundle.patch.category = "Pad";
    bundle.patch.scope = static_cast<PatchScope>(scope);
    PresetRecord record;
    Diagnostics d;
    const lumo::doc::Package package = writePresetDocument(record, bundle, id, d);
    ASSERT_TRUE(saveUserPreset(root, bank, package, d).has_value()) << name;
}

std::string firstError(const Diagnostics& d) { return firstErrorMessage(d); }

// Every kind of file by its path: what comes back, or the first error.
TEST(ReadPresetFile, EveryKind) {
    ScratchFolder scratch;
    const fs::path dir = scratch.path();
    writeText(dir / "a.lmpreset", legacyText("Old Pad"));
    writeText(dir / "B.LMPRESET", legacyText("Upper Case"));
    writeText(dir / "c.txt", legacyText("Any Extension"));
    writeText(dir / "empty-array.lmpreset", "[]");
    writeText(dir / "not-json.lmpreset", "name: x");
    writeText(dir / "no-name.lmpreset", "{\"category\":\"Pad\"}");
    // Of the audio only what the sound names is taken.
    const std::string bundled = legacyText(
        "Bundled", "Pad", "", "\"wavetable1\":\"bundled:wavetables/osc1.f32\",\"sample2\":\"bundled:samples/hit.f32\"");
    presetstest::writeFile(dir / "bundle.lmsz", zipOf({{"preset.lmpreset", bundled},
                                                      {"wavetables/osc1.f32", "WAVE"},
                                                      {"samples/hit.f32", "SMPL"},
                                                      {"samples/unused.f32", "SPARE"},
                                                      {"notes.txt", "ignored"}}));
    presetstest::writeFile(dir / "UPPER.LMSZ", zipOf({{"preset.lmpreset", legacyText("Bundle Upper")}}));
    presetstest::writeFile(dir / "plain.lmsz", zipOf({{"preset.lmpreset", legacyText("No Tables")}}));
    presetstest::writeFile(dir / "headless.lmsz", zipOf({{"wavetables/osc1.f32", "WAVE"}}));
    presetstest::writeFile(dir / "broken-preset.lmsz",
                           zipOf({{"preset.lmpreset", "{\"name\":\"Half"}, {"wavetables/osc1.f32", "WAVE"}}));
    presetstest::writeFile(dir / "array-preset.lmsz", zipOf({{"preset.lmpreset", "[1]"}}));
    Bytes damaged = zipOf({{"preset.lmpreset", legacyText("Damaged")}});
    damaged.resize(damaged.size() / 2);
    presetstest::writeFile(dir / "damaged.lmsz", damaged);
    // A stored entry whose bytes no longer match its checksum is skipped by
    // the zip reader, so the bundle has no preset left.
    Bytes flipped = zipOf({{"preset.lmpreset", legacyText("Flipped")}});
    flipped[50] ^= 0x20;
    presetstest::writeFile(dir / "flipped.lmsz", flipped);
    {
        PatchBundle bundle;
        bundle.patch.name = "Current";
        PresetRecord record;
        Diagnostics d;
        const auto package = writePresetDocument(record, bundle, "current", d);
        const auto bytes = lumo::doc::writePackage(package, d);
        ASSERT_TRUE(bytes.has_value());
        presetstest::writeFile(dir / "current.json", *bytes);
        presetstest::writeFile(dir / "current.LUMO", *bytes);
        bundle.patch.scope = PatchScope::Filter;
        PresetRecord sectionRecord;
        const auto section = writePresetDocument(sectionRecord, bundle, "section", d);
        presetstest::writeFile(dir / "section.json", *lumo::doc::writePackage(section, d));
    }
    writeText(dir / "garbage.json", "not a document");

    struct Case {
        const char* file;
        const char* name;  // the patch's name, or nothing
        std::vector<std::string> imports;
        std::string error;  // the first error when nothing comes back
    };
    const std::string root = *pathToUtf8(dir);
    const std::vector<Case> cases = {
        {"a.lmpreset", "Old Pad", {}, ""},
        {"B.LMPRESET", "Upper Case", {}, ""},
        {"c.txt", "Any Extension", {}, ""},
        {"empty-array.lmpreset", nullptr, {}, "empty-array.lmpreset is not an Orvanta preset"},
        {"not-json.lmpreset", nullptr, {}, "not-json.lmpreset is not an Orvanta preset"},
        {"no-name.lmpreset", nullptr, {}, "no-name.lmpreset is not an Orvanta preset"},
        {"bundle.lmsz", "Bundled", {"samples/hit.f32", "wavetables/osc1.f32"}, ""},
        {"UPPER.LMSZ", "Bundle Upper", {}, ""},
        {"plain.lmsz", "No Tables", {}, ""},
        {"headless.lmsz", nullptr, {}, "A .lmsz without its preset.lmpreset"},
        {"broken-preset.lmsz", nullptr, {}, "A .lmsz whose preset.lmpreset is not a preset"},
        {"array-preset.lmsz", nullptr, {}, "A .lmsz whose preset.lmpreset is not a preset"},
        {"flipped.lmsz", nullptr, {}, "A .lmsz without its preset.lmpreset"},
        {"current.json", "Current", {}, ""},
        {"current.LUMO", "Current", {}, ""},
        {"missing.lmpreset", nullptr, {}, "Could not open " + *pathToUtf8(dir / "missing.lmpreset")},
        {"missing.json", nullptr, {}, "Could not open " + *pathToUtf8(dir / "missing.json")},
    };
    for (const Case& c : cases) {
        Diagnostics d;
        const auto bundle = readPresetFile(dir / c.file, d);
        if (c.name) {
            ASSERT_TRUE(bundle.has_value()) << c.file << ": " << firstError(d);
            EXPECT_EQ(bundle->patch.name, c.name) << c.file;
            std::vector<std::string> imports;
            for (const auto& [name, bytes] : bundle->imports) imports.push_back(name);
            EXPECT_EQ(imports, c.imports) << c.file;
        } else {
            EXPECT_FALSE(bundle.has_value()) << c.file;
            EXPECT_EQ(firstError(d), c.error) << c.file;
        }
    }
    // Kept bytes are the entry's own; a bundle's parameters come through.
    Diagnostics d;
    const auto bundle = readPresetFile(dir / "bundle.lmsz", d);
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->imports.at("wavetables/osc1.f32"), bytesOf("WAVE"));
    ASSERT_EQ(bundle->patch.parameters.size(), 1u);
    // Archives that do not read, and documents that are no instance or a
    // section, fail with the reader's own error.
    for (const char* file : {"damaged.lmsz", "garbage.json", "section.json"}) {
        Diagnostics fail;
        EXPECT_FALSE(readPresetFile(dir / file, fail).has_value()) << file;
        EXPECT_NE(firstError(fail), "does not read") << file;
    }
}

TEST(ReadPresetFile, InstanceExtensionsInAnyCase) {
    for (const char* name : {"a.json", "a.JSON", "a.Lumo", "a.zip", "a.ZIP"}) EXPECT_TRUE(isInstanceFile(name)) << name;
    for (const char* name : {"a.lmpreset", "a.json.bak", "json", ".json", "a.lmsz", "a"})
        EXPECT_FALSE(isInstanceFile(name)) << name;
}

TEST(ReadPresetFile, FileAbove2GiBIsRefusedBeforeReading) {
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "huge.lmpreset";
    writeText(file, "{}");
    std::error_code ec;
    fs::resize_file(file, kMaxWholeFileBytes + 1, ec);
    if (ec) GTEST_SKIP() << "no sparse files here";
    Diagnostics d;
    EXPECT_FALSE(readFileBytes(file, d).has_value());
    EXPECT_EQ(firstError(d), *pathToUtf8(file) + " is larger than 2 GiB");
    fs::remove(file);
}

// A few KB of deflate that unpack to many MB: an old preset padded with
// blanks (still a valid preset text) whose entry declares `declared` bytes.
Bytes bundleBomb(std::uint32_t declared) {
    std::string text = legacyText("Bomb");
    text.append(20u << 20, ' ');
    orvanta::test::RawEntry entry = orvanta::test::rawEntry("preset.lmpreset", text, true);
    entry.uncompressedSize = declared;
    return orvanta::test::buildZip({entry});
}

// Hostile sizes of earlier versions' files are refused before their bytes
// are read or unpacked, so memory stays near the file's own size.
TEST(ReadPresetFile, OldFilesBeyondTheDocumentLimitAreRefusedWithLittleMemory) {
    ScratchFolder scratch;
    const Bytes bomb = bundleBomb(static_cast<std::uint32_t>((20u << 20) + legacyText("Bomb").size()));
    ASSERT_LT(bomb.size(), 200u << 10);
    struct Case {
        const char* file;
        Bytes bytes;
        std::uint64_t sparseSize;  // 0: as written
        std::string error;
    };
    const Case cases[] = {
        {"huge.lmpreset", bytesOf("{\"name\":\"Huge\"}"), lumo::doc::kMaxPackageDocumentBytes + 1,
         " is larger than 16 MiB"},
        {"bomb.lmsz", bomb, 0, "The document unpacks to more than 16777216 bytes, more than a document may hold"},
        // A declared size that lies: the unpacking stops there.
        {"liar.lmsz", bundleBomb(1000), 0, "A .lmsz without its preset.lmpreset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = scratch.path() / c.file;
        presetstest::writeFile(file, c.bytes);
        if (c.sparseSize != 0) {
            std::error_code ec;
            fs::resize_file(file, c.sparseSize, ec);
            if (ec) GTEST_SKIP() << "no sparse files here";
        }
        Diagnostics d;
        orvanta::test::PeakMemory peak;
        EXPECT_FALSE(readPresetFile(file, d).has_value());
        const std::string error = firstError(d);
        EXPECT_TRUE(error.ends_with(c.error)) << error;
        EXPECT_LT(peak.peakBytes(), 2u << 20);
    }
}

#if !defined(_WIN32)
// A named pipe never ends (or never starts, without a writer): every reader
// of files refuses it at once instead of waiting.
TEST(ReadPresetFile, ANamedPipeIsRefusedAtOnce) {
    ScratchFolder scratch;
    for (const char* name : {"pipe.lmpreset", "pipe.lmsz", "pipe.json", "pipe.lumo"}) {
        const fs::path pipe = scratch.path() / name;
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << name;
        Diagnostics d;
        EXPECT_FALSE(readPresetFile(pipe, d).has_value()) << name;
        EXPECT_EQ(firstError(d), "Could not open " + *pathToUtf8(pipe)) << name;
    }
}
#endif

// A listing reads what names a preset, never the audio it carries: a package
// or a bundle whose audio unpacks to many MB costs no more than a plain one.
TEST(LoadUserPresets, ListingUnpacksNoAudio) {
    ScratchFolder scratch;
    const fs::path root = scratch.path() / "root";
    const Bytes zeros(8u << 20, 0);
    {
        PatchBundle bundle;
        bundle.patch.name = "Heavy";
        bundle.patch.wavetable1 = "bundled:wavetables/osc1.f32";
        bundle.imports["wavetables/osc1.f32"] = zeros;
        PresetRecord record;
        Diagnostics d;
        lumo::doc::Package package = writePresetDocument(record, bundle, "heavy", d);
        ASSERT_EQ(package.assets.size(), 1u);
        // Deflated, as a hostile package may be: 8 MiB of zeros in a few KB.
        std::vector<lumo::zip::Entry> entries;
        Diagnostics written;
        lumo::doc::Package plain = package;
        plain.assets.clear();
        const auto document = lumo::doc::writePackage(plain, written);
        ASSERT_TRUE(document.has_value());
        entries.push_back({"instance.json", *document, true});
        entries.push_back({"assets/" + package.assets[0].name, zeros, true});
        const auto zip = lumo::zip::writeArchive(entries, written);
        ASSERT_TRUE(zip.has_value());
        ASSERT_LT(zip->size(), 200u << 10);
        fs::create_directories(root / "orvanta" / "pads");
        presetstest::writeFile(root / "orvanta" / "pads" / "heavy.lumo", *zip);
    }
    const fs::path old = scratch.path() / "old";
    {
        const std::string text =
            legacyText("Old Heavy", "Pad", "", "\"wavetable1\":\"bundled:wavetables/osc1.f32\"");
        std::vector<lumo::zip::Entry> entries = {{"preset.lmpreset", bytesOf(text), true},
                                                 {"wavetables/osc1.f32", zeros, true}};
        Diagnostics d;
        const auto zip = lumo::zip::writeArchive(entries, d);
        ASSERT_TRUE(zip.has_value());
        fs::create_directories(old);
        presetstest::writeFile(old / "heavy.lmsz", *zip);
    }

    testing::internal::CaptureStderr();
    orvanta::test::PeakMemory peak;
    const auto listedEntries = loadUserPresets(root, old);
    const std::size_t listingPeak = peak.peakBytes();
    testing::internal::GetCapturedStderr();
    std::vector<std::string> names;
    for (const PresetEntry& e : listedEntries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Heavy", "Old Heavy"}));
    EXPECT_LT(listingPeak, 2u << 20);

    // Loading the sound unpacks what it uses, within the package limits.
    Diagnostics d;
    const auto heavy = readPresetFile(root / "orvanta" / "pads" / "heavy.lumo", d);
    ASSERT_TRUE(heavy.has_value());
    const auto oldHeavy = readPresetFile(old / "heavy.lmsz", d);
    ASSERT_TRUE(oldHeavy.has_value());
    EXPECT_EQ(oldHeavy->imports.at("wavetables/osc1.f32").size(), zeros.size());
}

// A file of `size` bytes, sparse where the system allows it: `head` at its
// start, `tail` at its end, zeros between. False when it cannot be made.
bool writeSparse(const fs::path& path, std::uint64_t size, const Bytes& head, const Bytes& tail) {
    fs::create_directories(path.parent_path());
    presetstest::writeFile(path, head);
    std::error_code ec;
    fs::resize_file(path, size, ec);
    if (ec) return false;
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(size - tail.size()));
    out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    return out.good();
}

// A zip whose first entry, stored and `big.compressedSize` bytes long, fills
// the file between `head` (its local header) and `tail` (the other entries,
// the directory and the end record).
struct SparseZip {
    Bytes head;
    std::uint64_t size = 0;
    Bytes tail;
};

SparseZip sparseZip(const orvanta::test::RawEntry& big, std::vector<orvanta::test::RawEntry> rest) {
    const std::uint64_t bigSize = big.compressedSize;
    const std::uint64_t headSize = 30 + big.name.size();
    std::uint64_t at = headSize + bigSize;
    for (orvanta::test::RawEntry& e : rest) {
        e.localOffset = static_cast<std::uint32_t>(at);
        at += 30 + e.name.size() + e.stored.size();
    }
    std::vector<orvanta::test::RawEntry> all{big};
    all.insert(all.end(), rest.begin(), rest.end());
    const Bytes compact = orvanta::test::buildZip(all, {.cdOffset = static_cast<std::uint32_t>(at)});
    return {Bytes(compact.begin(), compact.begin() + static_cast<std::ptrdiff_t>(headSize)), compact.size() + bigSize,
            Bytes(compact.begin() + static_cast<std::ptrdiff_t>(headSize), compact.end())};
}

std::uint64_t bytesReadBy(const fs::path& file, const std::function<void(lumo::doc::ByteSource&)>& read) {
    RegularFile opened = openRegularFile(file);
    EXPECT_TRUE(opened.file) << file;
    FileSource source(std::move(opened));
    orvanta::test::CountingSource counted(source);
    read(counted);
    return counted.bytesRead;
}

// Files of 200 MB and 1.5 GB in either folder cost a new instance's listing
// what names their presets: a package its directory and document, a bundle
// its directory and preset entry; a file beyond a limit its first bytes or
// its directory. Nothing is read whole, nothing stops the listing.
TEST(LoadUserPresets, LargeFilesCostTheirDirectoryNotTheirSize) {
    ScratchFolder scratch;
    const fs::path root = scratch.path() / "root";
    const fs::path old = scratch.path() / "old";
    const fs::path bank = root / "orvanta" / "pads";
    constexpr std::uint64_t kHuge = 1500000000;
    constexpr std::uint32_t kBig = 200000000;

    // A package whose document names an asset of 200 MB that fills the file.
    const auto [document, assetName] = presetstest::documentNamingATable("Big", "big");
    const SparseZip big = sparseZip(orvanta::test::declaredEntry(assetName, kBig, true), {orvanta::test::rawEntry("instance.json", document, true)});
    const std::string oldText = legacyText("Old Big", "Pad", "", "\"sample1\":\"bundled:samples/osc1.f32\"");
    const SparseZip oldBig =
        sparseZip(orvanta::test::declaredEntry("samples/unused.f32", kBig, true), {orvanta::test::rawEntry("preset.lmpreset", oldText, true)});
    const SparseZip oldHuge = sparseZip(orvanta::test::declaredEntry("samples/osc1.f32", 1400000000, true),
                                        {orvanta::test::rawEntry("preset.lmpreset", oldText, true)});
    const Bytes zipHead = {0x50, 0x4B, 0x03, 0x04};
    if (!writeSparse(bank / "big.lumo", big.size, big.head, big.tail) ||
        !writeSparse(bank / "huge.lumo", kHuge, zipHead, {}) ||
        !writeSparse(old / "big.lmsz", oldBig.size, oldBig.head, oldBig.tail) ||
        !writeSparse(old / "huge.lmsz", oldHuge.size, oldHuge.head, oldHuge.tail) ||
        !writeSparse(old / "zeros.lmsz", kHuge, zipHead, {}))
        GTEST_SKIP() << "no room for sparse files";

    testing::internal::CaptureStderr();
    orvanta::test::PeakMemory peak;
    const auto entries = loadUserPresets(root, old);
    const std::size_t listingPeak = peak.peakBytes();
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<std::string> names;
    for (const PresetEntry& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Big", "Old Big"}));
    EXPECT_LT(listingPeak, 2u << 20);
    const auto reported = [&](const fs::path& file, const std::string& reason) {
        return err.find(*pathToUtf8(file) + " " + reason) != std::string::npos ||
               err.find(*pathToUtf8(file) + " left out: " + reason) != std::string::npos;
    };
    EXPECT_TRUE(reported(bank / "huge.lumo", "is larger than 256 MiB")) << err;
    EXPECT_TRUE(reported(old / "huge.lmsz", "The archive unpacks to more than allowed")) << err;
    EXPECT_TRUE(reported(old / "zeros.lmsz", "No end-of-archive record")) << err;

    // What each read takes from the file: its first bytes, the last 64 KiB
    // (where the end record lies), the directory and the entries it unpacks,
    // which all lie in the file's tail.
    constexpr std::uint64_t kTail = 22 + 65535;
    for (const auto parts : {lumo::doc::PackageParts::Document, lumo::doc::PackageParts::Referenced}) {
        Diagnostics d;
        const std::uint64_t read = bytesReadBy(bank / "big.lumo", [&](lumo::doc::ByteSource& source) {
            PresetRecord r;
            const auto bundle = readPatchSource(r, source, d, parts);
            ASSERT_TRUE(bundle.has_value()) << firstError(d);
            EXPECT_EQ(bundle->patch.name, "Big");
            EXPECT_TRUE(bundle->imports.empty()) << "200 MB is more than any asset may hold";
        });
        EXPECT_LE(read, 8 + kTail + 2 * big.tail.size());
    }
    for (const bool withAudio : {false, true}) {
        Diagnostics d;
        const std::uint64_t read = bytesReadBy(old / "big.lmsz", [&](lumo::doc::ByteSource& source) {
            const auto bundle = readLegacyBundle(source, withAudio, d);
            ASSERT_TRUE(bundle.has_value()) << firstError(d);
            EXPECT_TRUE(bundle->imports.empty());
        });
        EXPECT_LE(read, kTail + 2 * oldBig.tail.size());
        EXPECT_TRUE(d.empty());
    }
    for (const char* file : {"huge.lmsz", "zeros.lmsz"}) {
        Diagnostics d;
        const std::uint64_t read = bytesReadBy(old / file, [&](lumo::doc::ByteSource& source) {
            EXPECT_FALSE(readLegacyBundle(source, true, d).has_value());
        });
        EXPECT_LE(read, kTail + oldHuge.tail.size()) << file;
    }
    // Loading the package names its asset as too large and plays the default.
    Diagnostics d;
    orvanta::test::PeakMemory loadPeak;
    const auto loaded = readPresetFile(bank / "big.lumo", d);
    EXPECT_LT(loadPeak.peakBytes(), 2u << 20);
    ASSERT_TRUE(loaded.has_value()) << firstError(d);
    EXPECT_TRUE(std::any_of(d.begin(), d.end(), [](const auto& x) { return x.code == "asset-too-large"; }));
    EXPECT_EQ(loaded->patch.wavetable1, "factory:analog_stack");
}

// Of an earlier version's bundle only the audio the sound names is unpacked,
// each entry held to what its kind can hold by the size the directory
// declares. Entries declared larger hold no deflate stream here: the bundle is
// refused or loaded without ever inflating them.
TEST(ReadLegacyBundle, OnlyTheAudioTheSoundNamesWithinWhatItsKindHolds) {
    const WavetableBlob table = wavetableBlob({std::vector<float>(2048, 0.5f)});
    const std::string tableText(table.begin(), table.end());
    const auto preset = [](std::string_view members) {
        return orvanta::test::rawEntry("preset.lmpreset", legacyText("Sound", "Pad", "", members), true);
    };
    const std::string wt = "\"wavetable1\":\"bundled:wavetables/osc1.f32\"";
    const std::string smp = "\"sample1\":\"bundled:samples/osc1.f32\"";
    struct Case {
        const char* what;
        std::vector<orvanta::test::RawEntry> entries;
        std::string error;                  // the first Error; empty when it reads
        std::vector<std::string> imports;   // when it reads
        std::vector<std::string> warnings;  // codes, when it reads
    };
    const Case cases[] = {
        {"a 200 MB wavetable of zeros", {preset(wt), orvanta::test::declaredEntry("wavetables/osc1.f32", 200000000)},
         "wavetables/osc1.f32 unpacks to 200000000 bytes, more than a wavetable may hold (32 MiB); not read", {}, {}},
        {"two 1 GiB entries the sound names",
         {preset(wt + "," + smp), orvanta::test::declaredEntry("samples/osc1.f32", 1000000000), orvanta::test::declaredEntry("wavetables/osc1.f32", 1073741824)},
         "samples/osc1.f32 unpacks to 1000000000 bytes, more than a sample may hold (10584020 bytes); not read", {}, {}},
        {"1 GiB of samples the sound never names",
         {preset(wt), orvanta::test::rawEntry("wavetables/osc1.f32", tableText),
          orvanta::test::declaredEntry("samples/osc1.f32", 1073741824), orvanta::test::declaredEntry("samples/other.f32", 1000000000)},
         "", {"wavetables/osc1.f32"}, {}},
        {"a sample one byte beyond its kind", {preset(smp), orvanta::test::declaredEntry("samples/osc1.f32", 10584021)},
         "samples/osc1.f32 unpacks to 10584021 bytes, more than a sample may hold (10584020 bytes); not read", {}, {}},
        // Taken (and found damaged), so the limit passed: a wavetable's.
        {"one entry named by a wavetable and a sample",
         {preset("\"wavetable2\":\"bundled:samples/both.f32\",\"sample3\":\"bundled:samples/both.f32\""),
          orvanta::test::declaredEntry("samples/both.f32", 20000000)},
         "", {}, {"zip-damaged-entry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes zip = orvanta::test::buildZip(c.entries);
        Diagnostics d;
        orvanta::test::PeakMemory peak;
        const auto bundle = readLegacyBundle(zip.data(), zip.size(), d);
        EXPECT_LT(peak.peakBytes(), 2u << 20);  // an inflate's first reservation is 1 MiB
        if (!c.error.empty()) {
            EXPECT_FALSE(bundle.has_value());
            EXPECT_EQ(firstError(d), c.error);
            continue;
        }
        ASSERT_TRUE(bundle.has_value()) << firstError(d);
        std::vector<std::string> imports, warnings;
        for (const auto& [name, bytes] : bundle->imports) imports.push_back(name);
        for (const auto& x : d) warnings.push_back(x.code);
        EXPECT_EQ(imports, c.imports);
        EXPECT_EQ(warnings, c.warnings);
    }
}

struct Listed {
    std::string name;
    std::string key;
    std::string where;  // bank/id for user presets, the file name for old ones
};

std::vector<Listed> listed(const std::vector<PresetEntry>& entries) {
    std::vector<Listed> out;
    for (const PresetEntry& e : entries)
        out.push_back({e.name, presetKey(e), e.id.empty() ? *pathToUtf8(e.file.filename()) : e.bank + "/" + e.id});
    return out;
}

bool operator==(const Listed& a, const Listed& b) { return a.name == b.name && a.key == b.key && a.where == b.where; }
void PrintTo(const Listed& l, std::ostream* os) { *os << "{" << l.name << ", " << l.key << ", " << l.where << "}"; }

// The merged list: user presets first, whole-instrument old presets only under
// names not yet listed, section presets always, keys unique.
TEST(LoadUserPresets, MergesBothFoldersWithoutRepeatingNames) {
    ScratchFolder scratch;
    const fs::path root = scratch.path() / "root";
    saveUser(root, "pad", "warm-pad", "Warm Pad");
    saveUser(root, "keys", "warm-pad", "Warm Pad");  // two banks: both listed
    saveUser(root, "pad", "glass", "Glass");
    const fs::path old = scratch.path() / "old";
    writeText(old / "warm.lmpreset", legacyText("warm pad"));            // name taken by a user preset
    writeText(old / "sub" / "deeper" / "X.LMPRESET", legacyText("Deep"));
    writeText(old / "x.json", legacyText("Not Walked"));
    writeText(old / "filter.lmpreset", legacyText("Glass", "Pad", "filter"));  // a section preset
    writeText(old / "broken.lmpreset", "not json");
    presetstest::writeFile(old / "bundle.lmsz", zipOf({{"preset.lmpreset", legacyText("Bundled")}}));

    testing::internal::CaptureStderr();
    const auto entries = loadUserPresets(root, old);
    const std::string err = testing::internal::GetCapturedStderr();

    std::vector<Listed> got = listed(entries);
    ASSERT_GE(got.size(), 3u);
    const std::vector<Listed> users(got.begin(), got.begin() + 3);
    EXPECT_EQ(users, (std::vector<Listed>{{"Warm Pad", "user:keys/warm-pad", "keys/warm-pad"},
                                          {"Glass", "user:pad/glass", "pad/glass"},
                                          {"Warm Pad", "user:pad/warm-pad", "pad/warm-pad"}}));
    // The walk's order is the file system's: compare the old ones as a set.
    std::vector<Listed> olds(got.begin() + 3, got.end());
    std::sort(olds.begin(), olds.end(), [](const Listed& a, const Listed& b) { return a.where < b.where; });
    EXPECT_EQ(olds, (std::vector<Listed>{{"Deep", "user:pad/deep", "X.LMPRESET"},
                                         {"Bundled", "user:pad/bundled", "bundle.lmsz"},
                                         {"Glass", "user:pad/glass-2", "filter.lmpreset"}}));
    for (const PresetEntry& e : entries) EXPECT_FALSE(e.factory);
    EXPECT_EQ(err, "orvanta: user preset " + *pathToUtf8(old / "broken.lmpreset") +
                       " left out: broken.lmpreset is not an Orvanta preset\n");

    // The library puts the section preset among the section presets.
    const PresetLibrary library = buildPresetLibrary(entries);
    EXPECT_TRUE(findPresetByName(library.sectionPresets, "Glass").has_value());
}

// The list an instance makes beside others: the same list and the same
// lines as the list read afresh, each file read once in the process and again
// only when it changed; a preset saved or added since is seen, one removed is
// gone.
TEST(LoadUserPresets, TheSharedListReadsEachFileOnceAndSeesChanges) {
    ScratchFolder scratch;
    const fs::path root = scratch.path() / "root";
    const fs::path old = scratch.path() / "old";
    for (int i = 0; i < 40; ++i) saveUser(root, i % 2 ? "pad" : "keys", "p" + std::to_string(i), "Preset " + std::to_string(i));
    for (int i = 0; i < 10; ++i) writeText(old / ("o" + std::to_string(i) + ".lmpreset"), legacyText("Old " + std::to_string(i)));
    writeText(old / "broken.lmpreset", "not json");
    writeText(root / "orvanta" / "pad" / "broken.json", "{\"kind\":\"clip\"}");
    const auto readsSince = [](std::uint64_t before) { return presetListFileReads() - before; };
    const auto fresh = [&] {
        testing::internal::CaptureStderr();
        const auto entries = loadUserPresets(root, old);
        return std::make_pair(listed(entries), testing::internal::GetCapturedStderr());
    };
    const auto shared = [&] {
        testing::internal::CaptureStderr();
        const auto entries = loadUserPresetsShared(root, old);
        return std::make_pair(listed(entries), testing::internal::GetCapturedStderr());
    };

    std::uint64_t before = presetListFileReads();
    const auto first = shared();
    EXPECT_EQ(readsSince(before), 52u);
    EXPECT_EQ(first.first.size(), 50u);
    EXPECT_EQ(first, fresh());
    before = presetListFileReads();
    EXPECT_EQ(shared(), first);
    EXPECT_EQ(readsSince(before), 0u);

    // Another instance saves over a preset and adds one; an old file appears.
    saveUser(root, "pad", "p1", "Renamed");
    saveUser(root, "pad", "new", "Brand New");
    writeText(old / "late.lmpreset", legacyText("Late Old"));
    before = presetListFileReads();
    const auto after = shared();
    EXPECT_EQ(readsSince(before), 3u);
    EXPECT_EQ(after, fresh());
    const auto named = [&](const std::string& name) {
        return std::any_of(after.first.begin(), after.first.end(), [&](const Listed& l) { return l.name == name; });
    };
    EXPECT_TRUE(named("Renamed"));
    EXPECT_FALSE(named("Preset 1"));
    EXPECT_TRUE(named("Brand New"));
    EXPECT_TRUE(named("Late Old"));

    // An instance's library, made again only when a file changed.
    const auto library = [&] {
        testing::internal::CaptureStderr();
        PresetLibrary made = sharedPresetLibrary(root, old);
        testing::internal::GetCapturedStderr();
        return made;
    };
    EXPECT_TRUE(findPresetByName(library().presets, "Renamed").has_value());
    EXPECT_TRUE(findPresetByName(library().presets, "Old 3").has_value());

    fs::remove(old / "o3.lmpreset");
    before = presetListFileReads();
    const auto removed = shared();
    EXPECT_EQ(readsSince(before), 0u);
    EXPECT_EQ(removed.first.size(), after.first.size() - 1);
    EXPECT_EQ(removed, fresh());
    EXPECT_FALSE(findPresetByName(library().presets, "Old 3").has_value());
    EXPECT_EQ(library().presets.size(), buildPresetLibrary(loadUserPresets(root, old)).presets.size());
}

// Old whole instruments of one name: the first met is listed. Names that
// differ yet slug alike get keys of their own.
TEST(LoadUserPresets, OldNamesAndKeysNeverRepeat) {
    ScratchFolder scratch;
    const fs::path old = scratch.path() / "old";
    writeText(old / "one.lmpreset", legacyText("Warm Pad"));
    writeText(old / "two.lmpreset", legacyText("WARM PAD"));
    writeText(old / "three.lmpreset", legacyText("Warm-Pad"));
    writeText(old / "four.lmpreset", legacyText("warm pad", "Pad", "effects"));
    testing::internal::CaptureStderr();
    const auto entries = loadUserPresets({}, old);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(entries.size(), 3u);
    std::vector<std::string> keys;
    int warmPads = 0;
    for (const PresetEntry& e : entries) {
        keys.push_back(presetKey(e));
        if (e.name == "Warm Pad" || e.name == "WARM PAD") ++warmPads;
        EXPECT_TRUE(e.bank.empty() && e.id.empty());
    }
    EXPECT_EQ(warmPads, 1);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"user:pad/warm-pad", "user:pad/warm-pad-2", "user:pad/warm-pad-3"}));
}

TEST(LoadUserPresets, MissingOldFolderKeepsUserPresets) {
    ScratchFolder scratch;
    saveUser(scratch.path(), "pad", "glass", "Glass");
    writeText(scratch.path() / "not-a-folder", "x");
    struct Case {
        fs::path old;
        bool stops;
    };
    for (const Case& c : {Case{scratch.path() / "missing", true}, Case{scratch.path() / "not-a-folder", false},
                          Case{fs::path(), false}}) {
        testing::internal::CaptureStderr();
        const auto entries = loadUserPresets(scratch.path(), c.old);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, "Glass");
        EXPECT_EQ(err.rfind("orvanta: reading user presets stopped: ", 0) == 0, c.stops) << err;
        if (c.stops) {
            EXPECT_GT(err.size(), 41u);
        }
    }
}

// A file written through the long form where the path needs it.
void writeDeep(const fs::path& file, std::string_view text) {
    std::string message;
    ASSERT_TRUE(createFolders(file.parent_path(), message)) << message;
    ASSERT_TRUE(replaceFile(file, text, message)) << message;
}

std::vector<std::string> sortedNames(const std::vector<PresetEntry>& entries) {
    std::vector<std::string> names;
    for (const PresetEntry& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Sub-folders whose paths pass the classic Windows limit are walked like any
// other (there through the long form), and the walk goes on after them.
TEST(LoadUserPresets, WalksSubFoldersPastTheClassicLimit) {
    ScratchFolder scratch;
    const fs::path old = scratch.path() / "old";
    writeDeep(old / "top.lmpreset", legacyText("Top"));
    const fs::path deep = old / std::string(100, 'a') / std::string(100, 'b') / std::string(100, 'c');
    ASSERT_GT(pathToUtf8(deep)->size(), 300u);
    writeDeep(deep / "deep.lmpreset", legacyText("Deep"));
    writeDeep(old / std::string(100, 'a') / "beside.lmpreset", legacyText("Beside"));
    writeDeep(old / "zz" / "after.lmpreset", legacyText("After"));
    testing::internal::CaptureStderr();
    const auto entries = loadUserPresets({}, old);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sortedNames(entries), (std::vector<std::string>{"After", "Beside", "Deep", "Top"}));
}

#if !defined(_WIN32)
// A sub-folder that cannot be read is skipped with one line naming it and
// the reason; every preset before and after it is listed.
TEST(LoadUserPresets, AFolderThatCannotBeReadIsSkippedWithOneLine) {
    ScratchFolder scratch;
    const fs::path old = scratch.path() / "old";
    writeText(old / "a.lmpreset", legacyText("First"));
    writeText(old / "b" / "hidden.lmpreset", legacyText("Hidden"));
    writeText(old / "c" / "later.lmpreset", legacyText("Later"));
    writeText(old / "d.lmpreset", legacyText("Last"));
    fs::permissions(old / "b", fs::perms::none);
    presetstest::asOrdinaryUser({}, [&] {
        testing::internal::CaptureStderr();
        const auto entries = loadUserPresets({}, old);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sortedNames(entries), (std::vector<std::string>{"First", "Last", "Later"}));
        EXPECT_EQ(err, "orvanta: reading user presets: skipped the folder " + *pathToUtf8(old / "b") + ": " +
                           std::make_error_code(std::errc::permission_denied).message() + "\n");
    });
    fs::permissions(old / "b", fs::perms::owner_all);
}
#endif

TEST(LegacyPresetFolder, FromTheEnvironment) {
#if defined(_WIN32)
    {
        EnvScope appdata("APPDATA", "C:\\Users\\someone\\AppData\\Roaming");
        EXPECT_EQ(legacyPresetFolder(),
                  fs::path(L"C:\\Users\\someone\\AppData\\Roaming") / "Quorvale" / "Orvanta" / "Presets");
    }
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        EnvScope appdata("APPDATA", value);
        EXPECT_EQ(legacyPresetFolder(), fs::temp_directory_path() / "Quorvale" / "Orvanta" / "Presets");
    }
#else
    EnvScope home("HOME", "/home/someone");
    {
        EnvScope config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(legacyPresetFolder(), fs::path("/cfg/Quorvale/Orvanta/Presets"));
    }
    {
        EnvScope config("XDG_CONFIG_HOME", "relative");
        EXPECT_EQ(legacyPresetFolder(), fs::path("/home/someone/.config/Quorvale/Orvanta/Presets"));
    }
    EnvScope config("XDG_CONFIG_HOME", nullptr);
    EnvScope noHome("HOME", nullptr);
    EXPECT_EQ(legacyPresetFolder(), fs::path());
#endif
}

} // namespace

} // namespace startup_presets_test
} // namespace
