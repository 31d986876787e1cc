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
#include "tests/documents/zip_builder.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#if !defined(_WIN32)
#  include <sys/stat.h>
#endif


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

std::string legacyText(std::string_view name, std::string_view category = "Pad", std::string_view scope = "") {
    std::string text = "{\"name\":\"" + std::string(name) + "\",\"tags\":{\"category\":\"" + std::string(category) + "\"}";
    if (!scope.empty()) text += ",\"scope\":\"" + std::string(scope) + "\"";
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
    presetstest::writeFile(dir / "bundle.lmsz", zipOf({{"preset.lmpreset", legacyText("Bundled")},
                                                      {"wavetables/osc1.f32", "WAVE"},
                                                      {"samples/hit.f32", "SMPL"},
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
        std::vector<lumo::zip::Entry> entries = {{"preset.lmpreset", bytesOf(legacyText("Old Heavy")), true},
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
