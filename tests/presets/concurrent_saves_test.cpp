// Two instances (two processes here, the test's writer program started twice
// and released together) saving into one library or one settings file at the
// same moment, over several rounds: no sound is lost, no file mixes two
// writers, one preset stays one file. Every assertion holds for any
// interleaving; the rounds only give the interleavings a chance to happen.
// The same runs under wine with the Windows programs. (Two new presets of one
// name from two instances: the preset session's own test, in the plug-in's.)
#include "documents/package.h"
#include "presets/platform/files.h"
#include "presets/settings/settings.h"
#include "presets/user/user_presets.h"
#include "presets_test_support.h"
#include "tests/support/child_processes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace concurrent_saves_test {

namespace {

namespace fs = std::filesystem;
using lumo::doc::Diagnostics;
using namespace lumo::instrument;
using orvanta::test::ChildRun;
using presetstest::ScratchFolder;

#if defined(_WIN32)
constexpr int kRounds = 4;  // a process start under wine takes most of a second
#else
constexpr int kRounds = 10;
#endif

std::string utf8(const fs::path& path) { return *pathToUtf8(path); }

std::vector<std::string> entryNames(const fs::path& folder) {
    std::vector<std::string> out;
    for (const fs::path& file : listFolder(folder, false)) out.push_back(utf8(file.filename()));
    return out;
}

// Both instances save over one existing preset, in the same form or one as a
// package and one as a plain document: both are told it is saved, and the
// bank holds one file of the preset, whole: one of the two sounds in its own
// form, never a mix, nothing, or a copy of each.
TEST(ConcurrentSaves, TwoSavesOverOnePresetLeaveOneWholeFile) {
    for (int round = 0; round < kRounds; ++round) {
        ScratchFolder scratch;
        const fs::path root = scratch.path() / "root";
        Diagnostics first;
        lumo::doc::Package old;
        old.document.set("kind", lumo::json::Value::makeString("instance"));
        old.document.set("plugin", lumo::json::Value::makeString("orvanta"));
        old.document.set("id", lumo::json::Value::makeString("warm"));
        ASSERT_TRUE(saveUserPreset(root, "pads", old, first).has_value());
        // Sounds of different sizes, so a mix of the two shows.
        const std::string zero = "zero", many(5000, 'x');
        const bool mixed = round % 2 == 0;
        const std::vector<ChildRun> runs = orvanta::test::runTogether(
            {{ORVANTA_PRESETS_WRITER, "save-preset", utf8(root), "pads", "warm", zero, "plain"},
             {ORVANTA_PRESETS_WRITER, "save-preset", utf8(root), "pads", "warm", many, mixed ? "zip" : "plain"}},
            scratch.path(), true);
        for (const ChildRun& run : runs) {
            EXPECT_EQ(run.code, 0) << round << run.err;
            EXPECT_EQ(run.out, "user:pads/warm\n") << round << run.err;
        }
        const std::vector<std::string> files = entryNames(root / "orvanta" / "pads");
        ASSERT_EQ(files.size(), 1u) << round << ::testing::PrintToString(files);
        Diagnostics d;
        const auto found = findUserPreset(root / "orvanta", "pads", "warm", d);
        ASSERT_TRUE(found.has_value()) << round;
        const std::string name(found->document.find("name")->string());
        if (files[0] == "warm.lumo") {
            EXPECT_EQ(name, many) << round;
            const FileBytes bytes = readWholeFile(root / "orvanta" / "pads" / "warm.lumo");
            EXPECT_TRUE(lumo::doc::isZip(bytes.bytes.data(), bytes.bytes.size())) << round;
        } else {
            EXPECT_EQ(files[0], "warm.json") << round;
            EXPECT_TRUE(name == zero || (!mixed && name == many)) << round;
        }
        Diagnostics scan;
        EXPECT_EQ(scanUserPresets(root / "orvanta", "user", scan).size(), 1u) << round;
        EXPECT_TRUE(scan.empty()) << round;
    }
}

// Two instances with a store each, living on, change keys of their own and
// save again and again: each one's last values are in the file.
TEST(ConcurrentSaves, TwoSettingsStoresKeepEachOthersKeys) {
    constexpr int kSaves = 25;
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "config" / "settings.ini";
    const std::vector<ChildRun> runs = orvanta::test::runTogether(
        {{ORVANTA_PRESETS_WRITER, "settings", utf8(file), "instance0.count", std::to_string(kSaves)},
         {ORVANTA_PRESETS_WRITER, "settings", utf8(file), "instance1.count", std::to_string(kSaves)}},
        scratch.path(), true);
    for (const ChildRun& run : runs) {
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, "saved\n") << run.err;
    }
    const lumo::Settings after = lumo::Settings::forFile(file);
    EXPECT_EQ(after.number("instance0.count", 0), kSaves);
    EXPECT_EQ(after.number("instance1.count", 0), kSaves);
    EXPECT_EQ(entryNames(file.parent_path()), (std::vector<std::string>{"settings.ini", "settings.ini.lock"}));
}

} // namespace

} // namespace concurrent_saves_test
} // namespace
