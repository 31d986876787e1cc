// The user preset library on a real folder tree: names, listing, scan,
// lookup and saving with its refusals, replacements and failures.
#include "presets/user/user_presets.h"

#include "documents/json_reader.h"
#include "documents/package.h"
#include "presets/patch_state.h"
#include "presets/platform/files.h"
#include "presets/platform/system_files.h"
#include "presets_test_support.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <stdlib.h>
#endif

namespace {
namespace user_presets_test {

namespace {

namespace fs = std::filesystem;
using lumo::doc::Diagnostics;
using lumo::doc::Package;
using namespace lumo::instrument;
using presetstest::ScratchFolder;

fs::path u8path(const std::string& text) { return *utf8ToPath(text); }

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readText(const fs::path& path) {
    const FileBytes read = readWholeFile(path);
    return std::string(read.bytes.begin(), read.bytes.end());
}

std::string documentText(const std::string& id, const std::string& name = "x", const std::string& kind = "instance",
                         const std::string& plugin = "orvanta") {
    return R"({"kind":")" + kind + R"(","plugin":")" + plugin + R"(","id":")" + id + R"(","name":")" + name + "\"}";
}

Package package(const std::string& id, const std::string& name = "x", bool withAsset = false,
                const std::string& plugin = "orvanta", const std::string& kind = "instance") {
    Diagnostics d;
    Package p;
    p.document = *lumo::json::parse(documentText(id, name, kind, plugin), "", d);
    if (withAsset) p.addAsset({1, 2, 3, 4});
    return p;
}

std::vector<std::uint8_t> packageBytes(const Package& p) {
    Diagnostics d;
    return *lumo::doc::writePackage(p, d);
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    presetstest::writeFile(path, bytes);
}

std::vector<std::string> codes(const Diagnostics& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.code + "@" + d.path + ": " + d.message);
    return out;
}

// The files of a folder by name, each with the id its document carries ("?"
// when it reads as no preset).
std::vector<std::string> bankListing(const fs::path& folder) {
    std::vector<std::string> out;
    for (const fs::path& file : listFolder(folder, false)) {
        Diagnostics d;
        std::string error;
        const auto p = loadPresetFile(file, d, error);
        const auto* id = p ? p->document.find("id") : nullptr;
        const auto bytes = lumo::instrument::readWholeFile(file).bytes;
        out.push_back(*pathToUtf8(file.filename()) + "=" + (id ? std::string(id->string()) : std::string("?")) + ":" +
                      (p ? (lumo::doc::isZip(bytes.data(), bytes.size()) ? "zip" : "plain") : "none"));
    }
    return out;
}

TEST(UserPresetNames, IsValidFileName) {
    const std::pair<const char*, bool> cases[] = {
        {"warm-pad", true},   {"Warm Pad", true},     {"\xD0\x9F\xD1\x8D\xD0\xB4", true},  // Пэд
        {"a.b", true},        {"console", true},       {"com10", true},    {"lpt", true},
        {"", false},          {".", false},            {"..", false},      {"a/b", false},
        {"a\\b", false},      {"a:b", false},          {"a*", false},      {"a?", false},
        {"a\"b", false},      {"<a", false},           {"a>", false},      {"a|b", false},
        {"a\tb", false},      {"a\x7f", false},        {"\x01", false},
        {"pads.", false},     {"pads ", false},        {"\xC3", false},    {"\xC0\xAF", false},
        {"CON", false},       {"con", false},          {"Nul.json", false}, {"aux.tar.gz", false},
        {"COM1", false},      {"lpt9.x", false},       {"com\xC2\xB9", false}, {"CONIN$", false},
        {"conout$", false},   {"con .txt", false},     {"prn", false},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(isValidFileName(name), valid) << name;
}

TEST(UserPresetNames, PresetFileKindIsCaseSensitive) {
    const std::pair<const char*, bool> cases[] = {
        {"a.json", true},  {"a.lumo", true},  {"a.zip", true},       {"dir/b.lumo", true}, {"a.JSON", false},
        {"Pad.JSON", false}, {"a.lmpreset", false}, {"a.json.tmp", false}, {"json", false}, {".json", false},
        {"a.", false},     {"a", false},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(presetFileKind(u8path(name)), kind) << name;
}

TEST(UserPresetFolders, ListFolderSortsFilesAndFoldersApart) {
    ScratchFolder scratch;
    const fs::path& root = scratch.path();
    // (No two names differing only in case: Windows takes them as one file.)
    for (const char* name : {"b.json", "C.json", "a.json", "c.txt"}) writeText(root / name, "{}");
    fs::create_directories(root / "zeta");
    fs::create_directories(root / "Alpha");
    std::vector<std::string> files, folders;
    for (const auto& p : listFolder(root, false)) files.push_back(p.filename().string());
    for (const auto& p : listFolder(root, true)) folders.push_back(p.filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"C.json", "a.json", "b.json", "c.txt"}));
    EXPECT_EQ(folders, (std::vector<std::string>{"Alpha", "zeta"}));
    EXPECT_TRUE(listFolder(root / "missing", true).empty());
    EXPECT_TRUE(listFolder(root / "a.json", false).empty());
}

TEST(UserPresetFiles, LoadPresetFileReasons) {
    ScratchFolder scratch;
    const fs::path& root = scratch.path();
    writeText(root / "good.json", documentText("warm"));
    writeText(root / "noid.json", documentText(""));
    writeText(root / "numid.json", R"({"kind":"instance","id":5})");
    writeText(root / "clip.json", documentText("warm", "x", "clip"));
    writeText(root / "array.json", "[]");
    writeText(root / "empty.json", "");
    writeText(root / "garbage.lumo", "PK\x03\x04 this is no zip");
    struct Case {
        const char* file;
        const char* error;  // empty: loads
    };
    const Case cases[] = {
        {"good.json", ""},
        {"noid.json", "has no id"},
        {"numid.json", "has no id"},
        {"clip.json", "is not an instance document"},
        {"missing.json", "cannot be opened"},
    };
    for (const Case& c : cases) {
        Diagnostics d;
        std::string error;
        const auto p = loadPresetFile(root / c.file, d, error);
        EXPECT_EQ(p.has_value(), std::string(c.error).empty()) << c.file;
        EXPECT_EQ(error, c.error) << c.file;
    }
    // Unreadable packages give the reader's first message.
    for (const char* file : {"empty.json", "garbage.lumo", "array.json"}) {
        Diagnostics d;
        std::string error;
        EXPECT_FALSE(loadPresetFile(root / file, d, error).has_value()) << file;
        ASSERT_FALSE(d.empty()) << file;
        EXPECT_EQ(error, d.front().message) << file;
    }
}

TEST(UserPresetFiles, AFileAboveItsLimitIsRefusedBeforeReading) {
    // A plain document passes its limit far below a package's; both are
    // refused from the size alone (the files are sparse, nothing is read).
    struct Case {
        const char* name;
        std::string head;
        std::uint64_t size;
        const char* error;
    };
    const Case cases[] = {
        {"huge.json", "{", kMaxPlainDocumentBytes + 1, "is larger than 16 MiB"},
        {"huge.lumo", std::string("PK\x03\x04", 4), kMaxPackageFileBytes + 1, "is larger than 256 MiB"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        const fs::path huge = scratch.path() / c.name;
        writeText(huge, c.head);
        std::error_code ec;
        fs::resize_file(huge, c.size, ec);  // sparse where it can be
        if (ec) GTEST_SKIP() << "no room for a sparse file: " << ec.message();
        Diagnostics d;
        std::string error;
        orvanta::test::PeakMemory peak;
        EXPECT_FALSE(loadPresetFile(huge, d, error).has_value()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_LT(peak.peakBytes(), 1u << 20) << c.name;
    }
}

// A library with two banks (one named in Cyrillic with an emoji), duplicates,
// files that are not presets, a file named unlike its id and a nested folder.
class UserPresetTree : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = scratch.path() / "orvanta";
        pads = plugin / "pads";
        keys = plugin / u8path("\xD0\x9A\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB8\xD1\x88\xD0\xB8 \xE2\x9C\xA8");  // Клавиши ✨
        writeBytes(pads / "a.lumo", packageBytes(package("warm", "Warm", true)));
        writeText(pads / "b.json", documentText("warm", "Warm again"));
        writeText(pads / "Pad.JSON", documentText("ignored"));
        writeText(pads / "pad.zip", documentText("zipped"));  // plain JSON under .zip reads as well
        writeText(pads / "Old Name.json", documentText("glass"));
        writeText(pads / "noid.json", documentText(""));
        writeText(pads / "clip.json", documentText("c", "x", "clip"));
        writeText(pads / "broken.json", "{\"kind\":");
        writeText(pads / "notes.txt", "not a preset");
        writeText(pads / "nested" / "deep.json", documentText("deep"));
        writeText(keys / "e-piano.json", documentText("warm"));  // the same id in another bank is another preset
        writeText(scratch.path() / "orvanta-elsewhere" / "x" / "y.json", documentText("y"));
    }
    ScratchFolder scratch;
    fs::path plugin, pads, keys;
};

TEST_F(UserPresetTree, ScanListsEachIdOnceAndWarnsAboutTheRest) {
    Diagnostics d;
    const auto found = scanUserPresets(plugin, "user", d);
    std::vector<std::string> listed;
    for (const auto& f : found) listed.push_back(f.bank + "/" + f.presetId + " " + *pathToUtf8(f.path.filename()));
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "pads/glass Old Name.json",
                          "pads/warm a.lumo",
                          "pads/zipped pad.zip",
                          "\xD0\x9A\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB8\xD1\x88\xD0\xB8 \xE2\x9C\xA8/warm e-piano.json",
                      }));
    ASSERT_EQ(d.size(), 4u) << ::testing::PrintToString(codes(d));
    for (const auto& w : d) {
        EXPECT_EQ(w.severity, lumo::doc::Severity::Warning);
        EXPECT_TRUE(w.path.empty());
    }
    const auto at = [&](const char* file) { return *pathToUtf8(pads / file); };
    EXPECT_EQ(codes(d), (std::vector<std::string>{
                            "preset-duplicate@: " + at("b.json") +
                                " repeats preset pads/warm; the first file in name order is the preset",
                            "preset-unreadable@: " + at("broken.json") + " " + d[1].message.substr(at("broken.json").size() + 1),
                            "preset-unreadable@: " + at("clip.json") + " is not an instance document",
                            "preset-unreadable@: " + at("noid.json") + " has no id",
                        }));
    // The reason of a file that does not read is the package reader's own.
    Diagnostics own;
    std::string error;
    loadPresetFile(pads / "broken.json", own, error);
    EXPECT_EQ(d[1].message, at("broken.json") + " " + error);
}

TEST_F(UserPresetTree, FindTakesTheFirstFileWithTheId) {
    struct Case {
        std::string bank, id;
        std::string file;  // the found file's "name"; empty: not found
    };
    const Case cases[] = {
        {"pads", "warm", "Warm"},
        {"pads", "glass", "x"},
        {"pads", "zipped", "x"},
        {"\xD0\x9A\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB8\xD1\x88\xD0\xB8 \xE2\x9C\xA8", "warm", "x"},
        {"pads", "ignored", ""},
        {"pads", "deep", ""},
        {"leads", "warm", ""},
    };
    for (const Case& c : cases) {
        Diagnostics d;
        const auto p = findUserPreset(plugin, c.bank, c.id, d);
        ASSERT_EQ(p.has_value(), !c.file.empty()) << c.bank << "/" << c.id;
        if (p) {
            EXPECT_EQ(p->document.find("name")->string(), c.file);
            EXPECT_TRUE(d.empty());
        } else {
            ASSERT_EQ(d.size(), 1u);
            EXPECT_EQ(d[0].code, "preset-not-found");
            EXPECT_EQ(d[0].message, "No preset " + c.bank + "/" + c.id + " in " + *pathToUtf8(plugin));
        }
    }
    for (const auto& [bank, id] : std::vector<std::pair<std::string, std::string>>{
             {"a/b", "warm"}, {"pads", ".."}, {"", "warm"}, {"pads", "nul"}}) {
        Diagnostics d;
        EXPECT_FALSE(findUserPreset(plugin, bank, id, d).has_value());
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].message, "\"" + bank + "/" + id + "\" is not a bank and preset id");
    }
}

TEST(UserPresetSave, Refusals) {
    ScratchFolder scratch;
    struct Case {
        fs::path root;
        std::string bank;
        Package package;
        const char* code;
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {fs::path(), "pads", package("warm"), "user-presets-unavailable", "", "This system names no user preset folder"},
        {scratch.path(), "pads", package("warm", "x", false, "orvanta", "clip"), "preset-unsaveable", "/kind",
         "A preset is an instance document"},
        {scratch.path(), "pads", package("warm", "x", false, ""), "preset-unsaveable", "/plugin",
         "The plugin id \"\" cannot name a file"},
        {scratch.path(), "pa:ds", package("warm"), "preset-unsaveable", "", "The bank \"pa:ds\" cannot name a file"},
        {scratch.path(), "pads", package(".."), "preset-unsaveable", "/id", "The preset id \"..\" cannot name a file"},
        {scratch.path(), "pads", package("CON"), "preset-unsaveable", "/id", "The preset id \"CON\" cannot name a file"},
        {scratch.path(), "pads.", package("warm"), "preset-unsaveable", "", "The bank \"pads.\" cannot name a file"},
    };
    for (const Case& c : cases) {
        Diagnostics d;
        EXPECT_FALSE(saveUserPreset(c.root, c.bank, c.package, d).has_value()) << c.message;
        ASSERT_EQ(d.size(), 1u) << c.message;
        EXPECT_EQ(d[0].severity, lumo::doc::Severity::Error);
        EXPECT_EQ(d[0].code, c.code);
        EXPECT_EQ(d[0].path, c.path);
        EXPECT_EQ(d[0].message, c.message);
    }
    EXPECT_TRUE(listFolder(scratch.path(), true).empty());  // nothing was created
}

// Each case: the bank's files before, the package saved, the bank's files
// after (name=id:form) and the file the save stepped around because it does
// not read as a preset (damaged, from a newer version): it is never
// overwritten or removed, the save takes the next free name and says so.
TEST(UserPresetSave, WritesReplacesAndRemovesTable) {
    struct Before {
        const char* file;
        const char* id;  // null: the text below, which reads as no preset
        bool zip;
        const char* text = "{not json";
    };
    struct Case {
        const char* what;
        std::vector<Before> before;
        const char* id;
        bool zip;
        std::vector<std::string> after;
        const char* kept = nullptr;   // the unreadable file named in the warning
        const char* savedAs = nullptr;
    };
    const char* trailingComma = R"({"kind":"instance","plugin":"orvanta","id":"warm","name":"hand-edited",})";
    const char* damagedZip = "PK\x03\x04 a package cut short";
    const Case cases[] = {
        {"new plain preset", {}, "warm", false, {"warm.json=warm:plain"}},
        {"new zip preset", {}, "warm", true, {"warm.lumo=warm:zip"}},
        {"plain replaces its zip forms",
         {{"warm.lumo", "warm", true}, {"warm.zip", "warm", true}},
         "warm", false, {"warm.json=warm:plain"}},
        {"zip replaces the plain form", {{"warm.json", "warm", false}}, "warm", true, {"warm.lumo=warm:zip"}},
        {"overwrite in place", {{"warm.json", "warm", false}}, "warm", false, {"warm.json=warm:plain"}},
        {"a file named unlike its id is replaced, not shadowed",
         {{"Old Name.json", "warm", false}},
         "warm", false, {"Old Name.json=warm:plain"}},
        {"the shadowing file is replaced and its shadowed copies removed",
         {{"Old Name.json", "warm", false}, {"warm.json", "warm", false}, {"warm.zip", "warm", true}},
         "warm", true, {"Old Name.lumo=warm:zip"}},
        {"other presets stay",
         {{"cold.json", "cold", false}, {"warm.zip", "cold-zip", true}},
         "warm", false, {"cold.json=cold:plain", "warm.json=warm:plain", "warm.zip=cold-zip:zip"}},
        {"the id's file name held by another preset is not overwritten",
         {{"warm.json", "cold", false}},
         "warm", false, {"warm-2.json=warm:plain", "warm.json=cold:plain"}},
        {"an unreadable file of the id's name is kept",
         {{"warm.json", nullptr, false}},
         "warm", false, {"warm-2.json=warm:plain", "warm.json=?:none"}, "warm.json", "warm-2.json"},
        {"a hand-edited file with a trailing comma is kept",
         {{"warm.json", nullptr, false, trailingComma}},
         "warm", false, {"warm-2.json=warm:plain", "warm.json=?:none"}, "warm.json", "warm-2.json"},
        {"an unreadable zip form beside the preset is not removed",
         {{"warm.json", "warm", false}, {"warm.lumo", nullptr, true, damagedZip}},
         "warm", false, {"warm.json=warm:plain", "warm.lumo=?:none"}},
        {"a zip save steps over an unreadable zip form and removes the plain one",
         {{"warm.json", "warm", false}, {"warm.lumo", nullptr, true, damagedZip}, {"warm-2.lumo", "other", true}},
         "warm", true, {"warm-2.lumo=other:zip", "warm-3.lumo=warm:zip", "warm.lumo=?:none"}, "warm.lumo", "warm-3.lumo"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        const fs::path bank = scratch.path() / "orvanta" / "pads";
        for (const Before& b : c.before) {
            if (!b.id) {
                writeText(bank / b.file, b.text);
            } else {
                writeBytes(bank / b.file, packageBytes(package(b.id, "old", b.zip)));
            }
        }
        const std::string unreadableBefore = c.kept ? readText(bank / c.kept) : std::string();
        Diagnostics d;
        fs::path savedFile;
        PresetSaveOptions options;
        options.savedFile = &savedFile;
        const auto key = saveUserPreset(scratch.path(), "pads", package(c.id, "new", c.zip), d, options);
        EXPECT_EQ(key.value_or("none"), std::string("user:pads/") + c.id) << c.what;
        EXPECT_EQ(bankListing(bank), c.after) << c.what;
        if (c.kept) {
            ASSERT_EQ(d.size(), 1u) << c.what << ::testing::PrintToString(codes(d));
            EXPECT_EQ(d[0].severity, lumo::doc::Severity::Warning);
            EXPECT_EQ(codes(d)[0], "preset-file-kept@: " + *pathToUtf8(bank / c.kept) +
                                       " does not read as a preset and was kept; the preset was saved as " + c.savedAs)
                << c.what;
            EXPECT_EQ(readText(bank / c.kept), unreadableBefore) << c.what;
            EXPECT_EQ(savedFile, bank / c.savedAs) << c.what;
        } else {
            EXPECT_TRUE(d.empty()) << c.what << ::testing::PrintToString(codes(d));
        }
        // The saved preset is what a lookup finds now.
        Diagnostics f;
        const auto found = findUserPreset(scratch.path() / "orvanta", "pads", c.id, f);
        ASSERT_TRUE(found.has_value()) << c.what;
        EXPECT_EQ(found->document.find("name")->string(), "new") << c.what;
    }
}

// This version reads the newer package whole (the reader takes a newer
// format version silently, keeping what it does not know): it is a preset of
// the library like any other, which is why a save must not take it for a
// copy of its own.
TEST(UserPresetFiles, ANewerVersionsPackageReads) {
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "one.lumo";
    const std::vector<std::uint8_t> bytes = presetstest::newerVersionPackage("one", "From the future");
    ASSERT_TRUE(lumo::doc::isZip(bytes.data(), bytes.size()));
    writeBytes(file, bytes);
    Diagnostics d;
    std::string error;
    const auto loaded = loadPresetFile(file, d, error);
    ASSERT_TRUE(loaded.has_value()) << error;
    EXPECT_EQ(loaded->assets.size(), 1u);
    PresetRecord record;
    const auto read = readPatchFromPackage(record, *loaded, d);
    ASSERT_TRUE(read.has_value()) << ::testing::PrintToString(codes(d));
    EXPECT_EQ(read->patch.name, "From the future");
    EXPECT_EQ(read->imports.count("samples/osc1.f32"), 1u);
    EXPECT_EQ(UserBankIndex::read(scratch.path()).newerVersionOf(file), "format version 2");
}

// Which headers a save leaves alone as a newer version's.
TEST(UserPresetFiles, NewerVersionsByTheirHeader) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("formatVersion":1,"spec":"1.0")", ""},
        {"", ""},  // no version at all: this version's rules
        {R"("formatVersion":0)", ""},
        {R"("spec":"1.7")", ""},  // a newer minor spec reads completely
        {R"("formatVersion":2)", "format version 2"},
        {R"("formatVersion":1.5)", "format version 1.5"},
        {R"("formatVersion":"2")", "format version unknown"},
        {R"("spec":"2.0")", "spec 2.0"},
        {R"("spec":"next")", "spec next"},
        {R"("spec":3)", "spec unknown"},
    };
    ScratchFolder scratch;
    int n = 0;
    for (const auto& [header, newer] : cases) {
        const fs::path file = scratch.path() / ("p" + std::to_string(n++) + ".json");
        writeText(file, R"({"kind":"instance","plugin":"orvanta","id":"p",)" + std::string(header) +
                            (*header ? "," : "") + R"("name":"x"})");
        EXPECT_EQ(UserBankIndex::read(scratch.path()).newerVersionOf(file), newer) << header;
        EXPECT_EQ(*UserBankIndex::read(scratch.path()).idOf(file), "p") << header;
    }
}

// A readable file that a newer version wrote is never replaced or removed by
// a save: the save goes beside it and says so, or, when that file is the
// preset the bank shows for the id, the save is refused and nothing changes.
TEST(UserPresetSave, NewerVersionFilesAreKept) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, bool>> before;  // file (id "one"), written by a newer version
        bool zip;
        std::vector<std::string> after;  // with the file the saved preset went to
        std::vector<const char*> kept;   // newer files the save names; none when it is refused
        const char* savedAs;             // null: refused
    };
    const Case cases[] = {
        {"beside the preset's plain file", {{"one.json", false}, {"one.lumo", true}}, false,
         {"one.json=one:plain", "one.lumo=one:zip"}, {"one.lumo"}, "one.json"},
        {"a package save steps over the newer package", {{"one.json", false}, {"one.lumo", true}}, true,
         {"one-2.lumo=one:zip", "one.lumo=one:zip"}, {"one.lumo"}, "one-2.lumo"},
        {"a newer copy after the preset's file", {{"one.lumo", false}, {"one.zip", true}}, false,
         {"one.json=one:plain", "one.zip=one:zip"}, {"one.zip"}, "one.json"},
        {"the preset itself is the newer file", {{"one.lumo", true}}, false, {"one.lumo=one:zip"}, {}, nullptr},
        {"the newer file comes first", {{"a.lumo", true}, {"one.json", false}}, true,
         {"a.lumo=one:zip", "one.json=one:plain"}, {}, nullptr},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        const fs::path bank = scratch.path() / "orvanta" / "pads";
        std::map<std::string, std::vector<std::uint8_t>> newerBytes;
        for (const auto& [file, newer] : c.before) {
            if (newer) {
                newerBytes[file] = presetstest::newerVersionPackage("one", "newer");
                writeBytes(bank / file, newerBytes[file]);
            } else {
                writeBytes(bank / file, packageBytes(package("one", "old")));
            }
        }
        Diagnostics d;
        fs::path savedFile;
        PresetSaveOptions options;
        options.savedFile = &savedFile;
        const auto key = saveUserPreset(scratch.path(), "pads", package("one", "new", c.zip), d, options);
        EXPECT_EQ(bankListing(bank), c.after) << c.what;
        for (const auto& [file, bytes] : newerBytes) {
            const auto now = readWholeFile(bank / file).bytes;
            EXPECT_TRUE(now == bytes) << c.what << ": " << file;
        }
        if (!c.savedAs) {
            EXPECT_FALSE(key.has_value()) << c.what;
            ASSERT_EQ(d.size(), 1u) << c.what;
            EXPECT_EQ(d[0].code, "preset-newer-version");
            EXPECT_EQ(d[0].message, *pathToUtf8(bank / c.before.front().first) +
                                        " holds the preset pads/one as a newer version wrote it (format version 2); "
                                        "it was kept and nothing was saved: save the sound under another name")
                << c.what;
            continue;
        }
        EXPECT_EQ(key.value_or("none"), "user:pads/one") << c.what;
        EXPECT_EQ(savedFile, bank / c.savedAs) << c.what;
        std::vector<std::string> expected;
        for (const char* file : c.kept)
            expected.push_back("preset-file-kept@: " + *pathToUtf8(bank / file) +
                               " holds the preset pads/one as a newer version wrote it (format version 2) and was "
                               "kept; the preset was saved as " +
                               c.savedAs);
        EXPECT_EQ(codes(d), expected) << c.what;
        // The bank shows the saved preset: it is the first file of its id.
        Diagnostics scan;
        const auto listed = scanUserPresets(scratch.path() / "orvanta", "user", scan);
        ASSERT_EQ(listed.size(), 1u) << c.what;
        EXPECT_EQ(listed[0].path, bank / c.savedAs) << c.what;
        Diagnostics f;
        const auto found = findUserPreset(scratch.path() / "orvanta", "pads", "one", f);
        ASSERT_TRUE(found.has_value()) << c.what;
        EXPECT_EQ(found->document.find("name")->string(), "new") << c.what;
    }
}

TEST(UserPresetSave, CreatesFoldersAndNamesNonAsciiBanks) {
    ScratchFolder scratch;
    const std::string bank = "\xC3\x9C" "bung \xF0\x9F\x8E\xB9";  // Übung 🎹
    Diagnostics d;
    EXPECT_EQ(saveUserPreset(scratch.path() / "deeper" / "root", bank, package("warm"), d).value_or("none"),
              "user:" + bank + "/warm");
    EXPECT_TRUE(fs::is_regular_file(scratch.path() / "deeper" / "root" / "orvanta" / u8path(bank) / "warm.json"));
    Diagnostics s;
    const auto found = scanUserPresets(scratch.path() / "deeper" / "root" / "orvanta", "user", s);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].bank, bank);
}

// The names of the folder's entries, sorted.
std::vector<std::string> entryNames(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(*pathToUtf8(entry.path().filename()));
    std::sort(out.begin(), out.end());
    return out;
}

// A save that fails part-way leaves the old preset whole and no temporary
// file behind; one whose replaced file cannot be removed says so, with the new
// file in place.
TEST(UserPresetSave, FailedStepsKeepTheOldFile) {
    enum class Failing { Write, WriteNoRoom, Move, MoveNew, Remove };
    struct Case {
        Failing step;
        bool zip;                 // saving over warm.json as a zip takes a new name
        // The expected message: prefix, the full path of the bank's file
        // named (the bank's folder when empty), suffix.
        const char* prefix;
        const char* file;
        const char* suffix;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {Failing::Write, false, "Could not write the preset pads/warm into ", "", ": disk full", {"warm.json"}},
        {Failing::WriteNoRoom, false, "Could not write the preset pads/warm into ", "", "", {"warm.json"}},
        {Failing::Move, false, "", "warm.json", ": disk unplugged", {"warm.json"}},
        {Failing::MoveNew, true, "", "warm.lumo", ": disk unplugged", {"warm.json"}},
        {Failing::Remove, true, "Could not remove the replaced ", "warm.json", ": in use", {"warm.json", "warm.lumo"}},
    };
#if defined(_WIN32)
    const std::string noRoom = systemErrorText(ERROR_DISK_FULL);
#else
    const std::string noRoom = systemErrorText(ENOSPC);
#endif
    for (const Case& c : cases) {
        ScratchFolder scratch;
        const fs::path bank = scratch.path() / "orvanta" / "pads";
        const std::vector<std::uint8_t> old = packageBytes(package("warm", "old"));
        writeBytes(bank / "warm.json", old);
        PresetFileOps ops = PresetFileOps::system();
        fs::path temporary;
        const PresetFileOps real = ops;
        ops.writeTemporary = [&](const fs::path& folder, std::string_view bytes, fs::path& path, std::string& message) {
            if (!real.writeTemporary(folder, bytes, path, message)) return false;
            temporary = path;
            if (c.step != Failing::Write && c.step != Failing::WriteNoRoom) return true;
            // The disk filled up half-way: the partial file is removed.
            std::filesystem::remove(path);
            message = c.step == Failing::Write ? "disk full" : noRoom;
            return false;
        };
        if (c.step == Failing::Move) {
            ops.moveOver = [](const fs::path&, const fs::path&, std::string& message) {
                message = "disk unplugged";
                return false;
            };
        }
        if (c.step == Failing::MoveNew) {
            ops.moveNew = [](const fs::path&, const fs::path&, std::string& message) {
                message = "disk unplugged";
                return MoveResult::Failed;
            };
        }
        if (c.step == Failing::Remove) {
            ops.remove = [&](const fs::path& file, std::string& message) {
                if (file == temporary) return real.remove(file, message);
                message = "in use";
                return false;
            };
        }
        Diagnostics d;
        PresetSaveOptions options;
        options.ops = &ops;
        EXPECT_FALSE(saveUserPreset(scratch.path(), "pads", package("warm", "new", c.zip), d, options).has_value());
        ASSERT_EQ(d.size(), 1u);
        // A full disk says so in its code: a caller saving many stops there.
        EXPECT_EQ(d[0].code, c.step == Failing::WriteNoRoom ? kPresetNoRoomCode : "preset-unwritable");
        const fs::path named = std::string_view(c.file).empty() ? bank : bank / c.file;
        const std::string suffix = c.step == Failing::WriteNoRoom ? ": " + noRoom : c.suffix;
        EXPECT_EQ(d[0].message, c.prefix + *pathToUtf8(named) + suffix);
        EXPECT_EQ(readText(bank / "warm.json"), std::string(old.begin(), old.end()));
        EXPECT_EQ(entryNames(bank), c.after);
    }
}

// A save lists the bank and changes it under the library's save lock, so no
// other instance's save comes between: the lock is held while the new file
// is written and while the copy it replaces is removed.
TEST(UserPresetSave, FileStepsRunUnderTheLibrarysLock) {
    ScratchFolder scratch;
    const fs::path bank = scratch.path() / "orvanta" / "pads";
    writeBytes(bank / "warm.json", packageBytes(package("warm", "old")));
    const fs::path lockFile = scratch.path() / "orvanta" / std::string(kUserPresetSaveLock);
    const auto heldByTheSave = [&] {
        std::string message;
        return !FileLock::acquire(lockFile, message, std::chrono::milliseconds(0)).has_value();
    };
    PresetFileOps ops = PresetFileOps::system();
    const PresetFileOps real = ops;
    std::vector<std::string> steps;
    ops.writeTemporary = [&](const fs::path& folder, std::string_view bytes, fs::path& path, std::string& message) {
        steps.push_back(std::string("write ") + (heldByTheSave() ? "locked" : "unlocked"));
        return real.writeTemporary(folder, bytes, path, message);
    };
    ops.remove = [&](const fs::path& file, std::string& message) {
        steps.push_back(std::string("remove ") + (heldByTheSave() ? "locked" : "unlocked"));
        return real.remove(file, message);
    };
    Diagnostics d;
    PresetSaveOptions options;
    options.ops = &ops;
    ASSERT_TRUE(saveUserPreset(scratch.path(), "pads", package("warm", "new", true), d, options).has_value());
    EXPECT_EQ(steps, (std::vector<std::string>{"write locked", "remove locked"}));
    EXPECT_FALSE(heldByTheSave());
    EXPECT_EQ(bankListing(bank), std::vector<std::string>{"warm.lumo=warm:zip"});
}

// A save that died left temporary files: those of our patterns that nobody
// wrote to for a long time go at the next save or scan. A fresh one of ours
// goes at the next save too, which holds the lock every save writes under, so
// no save of ours is under way there; a scan holds no lock and leaves it (it
// may be a save under way). A user's own files stay.
TEST(UserPresetSave, StaleTemporaryFilesAreRemoved) {
    for (const bool byScan : {false, true}) {
        ScratchFolder scratch;
        const fs::path bank = scratch.path() / "orvanta" / "pads";
        const auto old = fs::file_time_type::clock::now() - kStaleTemporaryAge - std::chrono::minutes(1);
        const std::pair<const char*, bool> files[] = {
            {".orvanta-0123456789abcdef.tmp", true},   // ours, left behind
            {"warm.json.tmp", true},                   // the fixed name earlier versions used
            {".orvanta-fedcba9876543210.tmp", false},  // ours, fresh: a save under way
            {"notes.tmp", false},                      // not ours
            {".orvanta-xyz.tmp", false},               // not our pattern
        };
        for (const auto& [name, stale] : files) {
            writeText(bank / name, "partial");
            if (stale || std::string_view(name) == "notes.tmp" || std::string_view(name) == ".orvanta-xyz.tmp")
                fs::last_write_time(bank / name, old);
        }
        Diagnostics d;
        if (byScan) {
            scanUserPresets(scratch.path() / "orvanta", "user", d);
        } else {
            ASSERT_TRUE(saveUserPreset(scratch.path(), "pads", package("warm"), d).has_value());
        }
        std::vector<std::string> expected = {".orvanta-xyz.tmp", "notes.tmp"};
        if (byScan) expected.insert(expected.begin(), ".orvanta-fedcba9876543210.tmp");
        if (!byScan) expected.push_back("warm.json");
        EXPECT_EQ(entryNames(bank), expected) << byScan;
    }
}

// A save keeps what the user set on the preset's file: its permissions stay,
// also when the preset changes form; a file of the preset made read-only is
// neither replaced nor removed, and the save says why.
TEST(UserPresetSave, KeepsModesAndLeavesReadOnlyPresets) {
    ScratchFolder scratch;
    const fs::path bank = scratch.path() / "orvanta" / "pads";
    const std::vector<std::uint8_t> old = packageBytes(package("warm", "old"));
    writeBytes(bank / "warm.json", old);
#if !defined(_WIN32)
    fs::permissions(bank / "warm.json", fs::perms::owner_read | fs::perms::owner_write);
    Diagnostics d;
    ASSERT_TRUE(saveUserPreset(scratch.path(), "pads", package("warm", "plain"), d).has_value());
    EXPECT_EQ(presetstest::fileMode(bank / "warm.json"), 0600u);
    ASSERT_TRUE(saveUserPreset(scratch.path(), "pads", package("warm", "zipped", true), d).has_value());
    EXPECT_EQ(entryNames(bank), std::vector<std::string>{"warm.lumo"});
    EXPECT_EQ(presetstest::fileMode(bank / "warm.lumo"), 0600u);
    fs::remove(bank / "warm.lumo");
    writeBytes(bank / "warm.json", old);
#endif
    for (const bool zip : {false, true}) {
        presetstest::setReadOnly(bank / "warm.json", true);
        Diagnostics refused;
        EXPECT_FALSE(saveUserPreset(scratch.path(), "pads", package("warm", "new", zip), refused).has_value());
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].code, "preset-unwritable");
        EXPECT_EQ(refused[0].message,
                  *pathToUtf8(bank / "warm.json") + ": it is read-only; the preset pads/warm was not saved");
        presetstest::setReadOnly(bank / "warm.json", false);
        EXPECT_EQ(readText(bank / "warm.json"), std::string(old.begin(), old.end()));
        EXPECT_EQ(entryNames(bank), std::vector<std::string>{"warm.json"});
    }
}

// A new preset (a "save as", a migration) never replaces a preset another
// instance saved under the same id meanwhile: the bank holding the id refuses
// it, and the caller takes the next free id.
TEST(UserPresetSave, CreateOnlyRefusesAnIdTheBankHolds) {
    ScratchFolder scratch;
    const fs::path bank = scratch.path() / "orvanta" / "pads";
    writeBytes(bank / "Renamed.json", packageBytes(package("warm", "theirs")));
    PresetSaveOptions options;
    options.mode = PresetSaveMode::CreateOnly;
    Diagnostics d;
    EXPECT_FALSE(saveUserPreset(scratch.path(), "pads", package("warm", "mine"), d, options).has_value());
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].code, "preset-id-taken");
    EXPECT_EQ(d[0].message, "The bank pads already holds a preset warm (" + *pathToUtf8(bank / "Renamed.json") + ")");
    EXPECT_EQ(entryNames(bank), (std::vector<std::string>{"Renamed.json"}));

    // An index made before the other instance saved does not know the file:
    // the rename that never replaces finds it.
    UserBankIndex stale;
    options.index = &stale;
    writeBytes(bank / "cold.json", packageBytes(package("cold", "theirs")));
    Diagnostics e;
    EXPECT_FALSE(saveUserPreset(scratch.path(), "pads", package("cold", "mine"), e, options).has_value());
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].code, "preset-id-taken");
    EXPECT_EQ(readText(bank / "cold.json"), [] { auto b = packageBytes(package("cold", "theirs")); return std::string(b.begin(), b.end()); }());
    EXPECT_TRUE(stale.idTaken("cold"));
    EXPECT_EQ(entryNames(bank), (std::vector<std::string>{"Renamed.json", "cold.json"}));
}

// A preset whose file would not read back (a document beyond the readers'
// limits) is refused before anything is written.
TEST(UserPresetSave, RefusesWhatWouldNotReadBack) {
    ScratchFolder scratch;
    Package huge = package("huge");
    huge.document.set("padding", lumo::json::Value::makeString(std::string(lumo::doc::kMaxPackageDocumentBytes, 'x')));
    Diagnostics d;
    EXPECT_FALSE(saveUserPreset(scratch.path(), "pads", huge, d).has_value());
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back().code, "preset-unsaveable");
    EXPECT_EQ(d.back().message.rfind("The preset pads/huge would not read back: ", 0), 0u) << d.back().message;
    EXPECT_FALSE(fs::exists(scratch.path() / "orvanta" / "pads" / "huge.json"));
}

// Long names: the id (and file name) is cut at a character boundary so that
// "-<n>" and the extension still fit 255 bytes; the preset's name stays whole.
TEST(UserPresetIds, LongNamesGiveIdsThatNameAFile) {
    const std::string cjk = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\xE9\x9F\xB3";  // 音, three bytes
        return s;
    }();
    struct Case {
        std::string name;
        std::string stem;
    };
    const Case cases[] = {
        {"Warm Pad", "warm-pad"},
        {std::string(kMaxPresetIdBytes, 'a'), std::string(kMaxPresetIdBytes, 'a')},
        {std::string(300, 'B'), std::string(kMaxPresetIdBytes, 'b')},
        // 229 bytes hold 76 whole characters; the 77th would be cut in two.
        {cjk, cjk.substr(0, 76 * 3)},
        // A cut that ends in dots drops them (Windows would).
        {std::string(kMaxPresetIdBytes - 2, 'c') + "...." + "tail", std::string(kMaxPresetIdBytes - 2, 'c')},
    };
    for (const Case& c : cases) EXPECT_EQ(presetIdStem(c.name), c.stem) << c.name.size();

    ScratchFolder scratch;
    for (const std::string& name : {std::string(300, 'B'), std::string(300, 'B'), cjk}) {
        const std::string id = freeUserPresetId(scratch.path(), "pads", name, nullptr);
        PatchBundle bundle;
        bundle.patch.name = name;
        PresetRecord record;
        Diagnostics d;
        const Package p = writePresetDocument(record, bundle, id, d);
        fs::path file;
        PresetSaveOptions options;
        options.savedFile = &file;
        ASSERT_EQ(saveUserPreset(scratch.path(), "pads", p, d, options).value_or("none"), "user:pads/" + id)
            << ::testing::PrintToString(codes(d));
        EXPECT_LE(file.filename().native().size(), 255u);
        PresetRecord loaded;
        Diagnostics l;
        const auto back = loadUserPreset(scratch.path(), "pads", id, loaded, l);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->patch.name, name);
    }
    EXPECT_EQ(listFolder(scratch.path() / "orvanta" / "pads", false).size(), 3u);
}

TEST(UserPresetIds, TakenOnDiskUnderAnyFormOrName) {
    ScratchFolder scratch;
    const fs::path bank = scratch.path() / "orvanta" / "pads";
    writeText(bank / "warm.json", documentText("warm"));
    writeText(bank / "glass.zip", "not even a zip");
    writeText(bank / "Renamed.json", documentText("cold"));
    const std::pair<const char*, bool> cases[] = {
        {"warm", true}, {"glass", true}, {"cold", true}, {"Renamed", true}, {"fresh", false},
    };
    for (const auto& [id, taken] : cases) EXPECT_EQ(userPresetIdTaken(scratch.path(), "pads", id), taken) << id;
    EXPECT_FALSE(userPresetIdTaken(scratch.path(), "leads", "warm"));
    EXPECT_FALSE(userPresetIdTaken(fs::path(), "pads", "warm"));

    const auto none = [](std::string_view) { return false; };
    EXPECT_EQ(freeUserPresetId(scratch.path(), "pads", "Warm", none), "warm-2");
    EXPECT_EQ(freeUserPresetId(scratch.path(), "pads", "Cold", none), "cold-2");
    EXPECT_EQ(freeUserPresetId(scratch.path(), "leads", "Warm", none), "warm");
    EXPECT_EQ(freeUserPresetId(scratch.path(), "pads", "Fresh",
                               [](std::string_view id) { return id == "fresh" || id == "fresh-2"; }),
              "fresh-3");
    EXPECT_EQ(freeUserPresetId(fs::path(), "pads", "Warm", none), "warm");
}

// File names that differ from an id only in letter case are one file on
// Windows and two elsewhere; either way a save neither overwrites another
// preset's file nor deletes its own.
TEST(UserPresetSave, NamesDifferingInCaseOnly) {
    for (const std::string heldBy : {"cold", "warm"}) {
        ScratchFolder scratch;
        const fs::path plugin = scratch.path() / "orvanta";
        writeBytes(plugin / "pads" / "Warm.json", packageBytes(package(heldBy, "old")));
        Diagnostics d;
        EXPECT_EQ(saveUserPreset(scratch.path(), "pads", package("warm", "new"), d).value_or("none"), "user:pads/warm");
        const auto nameOf = [&](const std::string& id) {
            Diagnostics f;
            const auto found = findUserPreset(plugin, "pads", id, f);
            return found ? std::string(found->document.find("name")->string()) : std::string("missing");
        };
        EXPECT_EQ(nameOf("warm"), "new") << heldBy;
        if (heldBy == "cold") {
            EXPECT_EQ(nameOf("cold"), "old");
        }
        EXPECT_EQ(listFolder(plugin / "pads", false).size(), heldBy == "cold" ? 2u : 1u) << heldBy;
    }
}

// Two libraries (plug-in instances) over one folder, each knowing only what
// it listed itself, save a preset of the same name: both presets survive.
TEST(UserPresetIds, TwoLibrariesSavingOneNameKeepBoth) {
    ScratchFolder scratch;
    std::set<std::string> firstLibrary, secondLibrary;
    const auto save = [&](std::set<std::string>& library, const char* sound) {
        const std::string id = freeUserPresetId(scratch.path(), "pads", "Warm Pad",
                                                [&](std::string_view c) { return library.count(std::string(c)) > 0; });
        Diagnostics d;
        const auto key = saveUserPreset(scratch.path(), "pads", package(id, sound), d);
        EXPECT_TRUE(key.has_value()) << ::testing::PrintToString(codes(d));
        library.insert(id);
        return id;
    };
    EXPECT_EQ(save(firstLibrary, "first"), "warm-pad");
    EXPECT_EQ(save(secondLibrary, "second"), "warm-pad-2");
    EXPECT_EQ(save(firstLibrary, "third"), "warm-pad-3");
    EXPECT_EQ(bankListing(scratch.path() / "orvanta" / "pads"),
              (std::vector<std::string>{"warm-pad-2.json=warm-pad-2:plain", "warm-pad-3.json=warm-pad-3:plain",
                                        "warm-pad.json=warm-pad:plain"}));
}

// A patch written as a preset document, saved and loaded again by bank and id.
TEST(UserPresetLoad, SavedPatchLoadsBackByBankAndId) {
    ScratchFolder scratch;
    PatchBundle bundle;
    bundle.patch.name = "Glass Keys";
    bundle.patch.category = "Keys";
    bundle.patch.parameters.push_back({"filter_cutoff", 0.25f});
    PresetRecord writing;
    Diagnostics d;
    const Package saved = writePresetDocument(writing, bundle, "glass-keys", d);
    EXPECT_EQ(saveUserPreset(scratch.path(), "keys", saved, d).value_or("none"), "user:keys/glass-keys");
    ASSERT_TRUE(d.empty()) << ::testing::PrintToString(codes(d));

    PresetRecord record;
    const auto loaded = loadUserPreset(scratch.path(), "keys", "glass-keys", record, d);
    ASSERT_TRUE(loaded.has_value()) << ::testing::PrintToString(codes(d));
    EXPECT_EQ(loaded->patch.name, "Glass Keys");
    EXPECT_EQ(loaded->patch.category, "Keys");
    EXPECT_EQ(record.presetName, "Glass Keys");

    Diagnostics missing;
    EXPECT_FALSE(loadUserPreset(scratch.path(), "keys", "glass", record, missing).has_value());
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].code, "preset-not-found");
    EXPECT_EQ(record.presetName, "Glass Keys");  // untouched by the failed load
}

#if defined(_WIN32)
TEST(UserPresetFolders, RootIsAppDataWide) {
    const std::wstring appData = L"C:\\users\\\u00dcbung\u4e2d";
    ASSERT_EQ(_wputenv_s(L"APPDATA", appData.c_str()), 0);
    EXPECT_EQ(envPath("APPDATA"), fs::path(appData));
    EXPECT_EQ(userPresetFolder(), fs::path(appData) / "Lumo" / "Presets");
    ASSERT_EQ(_wputenv_s(L"APPDATA", L""), 0);
    EXPECT_TRUE(userPresetFolder().empty());
}
#else
TEST(UserPresetFolders, RootIsTheUsersDataFolderOrNothing) {
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string keepData = oldData ? oldData : "", keepHome = oldHome ? oldHome : "";
    struct Case {
        const char* data;  // null: unset
        const char* home;
        const char* root;
    };
    const Case cases[] = {
        {"/data", "/home/u", "/data/Lumo/Presets"},
        {nullptr, "/home/u", "/home/u/.local/share/Lumo/Presets"},
        {"relative", "/home/u", "/home/u/.local/share/Lumo/Presets"},
        {nullptr, nullptr, ""},
        {"", "relative/home", ""},
    };
    for (const Case& c : cases) {
        c.data ? setenv("XDG_DATA_HOME", c.data, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(userPresetFolder().string(), c.root);
    }
    EXPECT_EQ(envPath("HOME"), fs::path("relative/home"));
    oldData ? setenv("XDG_DATA_HOME", keepData.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    oldHome ? setenv("HOME", keepHome.c_str(), 1) : unsetenv("HOME");
    unsetenv("ORVANTA_NO_SUCH_VARIABLE");
    EXPECT_TRUE(envPath("ORVANTA_NO_SUCH_VARIABLE").empty());
}
#endif

} // namespace

} // namespace user_presets_test
} // namespace
