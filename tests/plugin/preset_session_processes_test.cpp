// Two plug-in instances as two processes, each a real PresetSession over one
// user preset library (the test's session writer program, started twice and
// released together), saving at the same moment, over several rounds. The
// assertions are about the outcome (every sound kept, one file per preset),
// never the order, so they hold for any interleaving. The same runs under
// wine with the Windows programs.
#include "presets/platform/files.h"
#include "presets/patch_state.h"
#include "presets/startup/startup_presets.h"
#include "presets/user/user_presets.h"
#include "../presets/presets_test_support.h"
#include "tests/support/child_processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {
namespace preset_session_processes_test {

namespace {

namespace fs = std::filesystem;
using namespace lumo::instrument;
using orvanta::test::ChildRun;
using presetstest::ScratchFolder;

#if defined(_WIN32)
constexpr int kRounds = 3;  // a process start under wine takes most of a second
#else
constexpr int kRounds = 6;
#endif

std::string utf8(const fs::path& path) { return *pathToUtf8(path); }

// The cutoff the preset <bank>/<id> holds on disk; -1 when it does not load.
float savedCutoff(const fs::path& root, const std::string& bank, const std::string& id) {
    PresetRecord record;
    lumo::doc::Diagnostics d;
    const auto loaded = loadUserPreset(root, bank, id, record, d);
    if (!loaded) return -1.0f;
    for (const PatchParam& p : loaded->patch.parameters)
        if (p.id == "filt_cutoff") return p.value;
    return -1.0f;
}

// Both instances save a new preset of one name ("save as"): both are told
// it is saved, each under an id of its own, and both sounds are in the
// library, one file each.
TEST(PresetSessionProcesses, TwoNewPresetsOfOneNameKeepBothSounds) {
    for (int round = 0; round < kRounds; ++round) {
        ScratchFolder scratch;
        const fs::path root = scratch.path() / "root";
        const std::vector<ChildRun> runs = orvanta::test::runTogether(
            {{ORVANTA_SESSION_WRITER, "save-as", utf8(root), "Warm Pad", "500"},
             {ORVANTA_SESSION_WRITER, "save-as", utf8(root), "Warm Pad", "700"}},
            scratch.path(), true);
        std::set<std::string> keys;
        for (const ChildRun& run : runs) {
            ASSERT_EQ(run.code, 0) << round << run.err;
            ASSERT_EQ(run.out.rfind("status 0: \n", 0), 0u) << round << run.out << run.err;
            keys.insert(run.out.substr(run.out.find('\n') + 1));
        }
        EXPECT_EQ(keys, (std::set<std::string>{"user:pad/warm-pad\n", "user:pad/warm-pad-2\n"})) << round;
        std::multiset<float> cutoffs{savedCutoff(root, "pad", "warm-pad"), savedCutoff(root, "pad", "warm-pad-2")};
        EXPECT_EQ(cutoffs, (std::multiset<float>{500.0f, 700.0f})) << round;
        EXPECT_EQ(listFolder(root / "orvanta" / "pad", false).size(), 2u) << round;  // no temporary file left
        lumo::doc::Diagnostics scan;
        EXPECT_EQ(scanUserPresets(root / "orvanta", "user", scan).size(), 2u) << round;
        EXPECT_TRUE(scan.empty()) << round;
    }
}

// Both instances have one user preset open and save over it, one as a plain
// document and one as a package (it imported a sample): both are told it is
// saved, and the bank keeps one file of the preset, whole, with the sound of
// the instance whose form it has.
TEST(PresetSessionProcesses, APlainAndAPackageSaveOfOnePresetLeaveOneFile) {
    for (int round = 0; round < kRounds; ++round) {
        ScratchFolder scratch;
        const fs::path root = scratch.path() / "root";
        PatchBundle bundle;
        bundle.patch.name = "One";
        bundle.patch.category = "Pad";
        bundle.patch.parameters.push_back({"filt_cutoff", 100.0f});
        PresetRecord record;
        lumo::doc::Diagnostics d;
        ASSERT_TRUE(saveUserPreset(root, "pad", writePresetDocument(record, bundle, "one", d), d).has_value());

        const std::vector<ChildRun> runs = orvanta::test::runTogether(
            {{ORVANTA_SESSION_WRITER, "save-current", utf8(root), "pad", "one", "500", "plain"},
             {ORVANTA_SESSION_WRITER, "save-current", utf8(root), "pad", "one", "700", "sample"}},
            scratch.path(), true);
        for (const ChildRun& run : runs) {
            ASSERT_EQ(run.code, 0) << round << run.err;
            EXPECT_EQ(run.out, "status 0: \nuser:pad/one\n") << round << run.err;
        }
        const std::vector<fs::path> files = listFolder(root / "orvanta" / "pad", false);
        ASSERT_EQ(files.size(), 1u) << round << ::testing::PrintToString(files);
        const float cutoff = savedCutoff(root, "pad", "one");
        if (files[0].filename() == "one.lumo") {
            EXPECT_EQ(cutoff, 700.0f) << round;
        } else {
            EXPECT_EQ(files[0].filename(), "one.json") << round;
            EXPECT_EQ(cutoff, 500.0f) << round;
        }
        lumo::doc::Diagnostics scan;
        EXPECT_EQ(scanUserPresets(root / "orvanta", "user", scan).size(), 1u) << round;
        EXPECT_TRUE(scan.empty()) << round;
    }
}

} // namespace

} // namespace preset_session_processes_test
} // namespace
