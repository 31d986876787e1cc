// Two instances (two processes here) saving into one library or one settings
// file at the same moment, over many rounds: no sound is lost, no file mixes
// two writers, and a writer that loses says so. Every assertion holds for any
// interleaving; the rounds only give the interleavings a chance to happen.
#include "presets/patch_state.h"
#include "presets/settings/settings.h"
#include "presets/user/user_presets.h"
#include "presets_test_support.h"

#include "documents/json_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#if !defined(_WIN32)
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using lumo::doc::Diagnostics;
using lumo::doc::Package;
using namespace lumo::instrument;
using presetstest::ScratchFolder;

constexpr int kRounds = 40;

#if !defined(_WIN32)
Package soundPackage(const std::string& id, const std::string& sound) {
    Diagnostics d;
    Package p;
    p.document = *lumo::json::parse(R"({"kind":"instance","plugin":"orvanta","id":")" + id + R"(","name":")" + sound +
                                        "\"}",
                                    "", d);
    return p;
}

// A new preset the way the editor's "save as" makes one: the first free id,
// created only; when another instance took that id meanwhile, the next one.
std::string saveNewPreset(const fs::path& root, const std::string& name, const std::string& sound) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string id = freeUserPresetId(root, "pads", name, nullptr);
        Diagnostics d;
        PresetSaveOptions options;
        options.mode = PresetSaveMode::CreateOnly;
        if (const auto key = saveUserPreset(root, "pads", soundPackage(id, sound), d, options)) return *key;
        if (d.empty() || d.back().code != "preset-id-taken") return "failed: " + (d.empty() ? "" : d.back().message);
    }
    return "failed: no free id";
}

void writeLine(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readLine(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs body(0) and body(1) in two child processes released together; each
// child's text result lands in results[k]. Gives false when a child did not
// end normally.
template <typename Body>
bool inTwoProcesses(const fs::path& scratch, Body body, std::array<std::string, 2>& results) {
    int gate[2];
    if (pipe(gate) != 0) return false;
    std::array<pid_t, 2> children{};
    for (int k = 0; k < 2; ++k) {
        children[static_cast<std::size_t>(k)] = fork();
        if (children[static_cast<std::size_t>(k)] == 0) {
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) > 0) {
            }  // released when the parent closes its end
            writeLine(scratch / ("child" + std::to_string(k)), body(k));
            _exit(0);
        }
    }
    close(gate[0]);
    close(gate[1]);
    bool normal = true;
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        normal = normal && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    for (int k = 0; k < 2; ++k) results[static_cast<std::size_t>(k)] = readLine(scratch / ("child" + std::to_string(k)));
    return normal;
}

std::vector<std::string> entryNames(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}
#endif

// Both instances save a new preset of one name: both sounds are in the
// library under two ids, each where its instance was told it went.
TEST(ConcurrentSaves, TwoNewPresetsOfOneNameKeepBothSounds) {
#if defined(_WIN32)
    GTEST_SKIP() << "two processes are forked on POSIX systems only";
#else
    for (int round = 0; round < kRounds; ++round) {
        ScratchFolder scratch;
        const fs::path root = scratch.path() / "root";
        std::array<std::string, 2> keys;
        ASSERT_TRUE(inTwoProcesses(
            scratch.path(), [&](int k) { return saveNewPreset(root, "Warm Pad", "sound" + std::to_string(k)); }, keys));
        ASSERT_NE(keys[0], keys[1]) << round;
        for (int k = 0; k < 2; ++k) {
            const std::string& key = keys[static_cast<std::size_t>(k)];
            ASSERT_EQ(key.rfind("user:pads/warm-pad", 0), 0u) << round << ": " << key;
            Diagnostics d;
            const auto found = findUserPreset(root / "orvanta", "pads", key.substr(10), d);
            ASSERT_TRUE(found.has_value()) << round << ": " << key;
            EXPECT_EQ(found->document.find("name")->string(), "sound" + std::to_string(k)) << round;
        }
        Diagnostics scan;
        EXPECT_EQ(scanUserPresets(root / "orvanta", "user", scan).size(), 2u) << round;
        EXPECT_TRUE(scan.empty()) << round;
        EXPECT_EQ(entryNames(root / "orvanta" / "pads").size(), 2u) << round;  // no temporary file left
    }
#endif
}

// Both instances save over one existing preset: both are told it is saved,
// and the file is whole: one of the two sounds, never a mix or nothing.
TEST(ConcurrentSaves, TwoSavesOverOnePresetLeaveOneWholeFile) {
#if defined(_WIN32)
    GTEST_SKIP() << "two processes are forked on POSIX systems only";
#else
    for (int round = 0; round < kRounds; ++round) {
        ScratchFolder scratch;
        const fs::path root = scratch.path() / "root";
        Diagnostics first;
        ASSERT_TRUE(saveUserPreset(root, "pads", soundPackage("warm", "old"), first).has_value());
        std::array<std::string, 2> keys;
        ASSERT_TRUE(inTwoProcesses(
            scratch.path(),
            [&](int k) {
                Diagnostics d;
                // Sounds of different sizes, so a mix of the two shows.
                const std::string sound = k == 0 ? "zero" : std::string(5000, 'x');
                const auto key = saveUserPreset(root, "pads", soundPackage("warm", sound), d);
                return key ? *key : "failed: " + d.back().message;
            },
            keys));
        EXPECT_EQ(keys[0], "user:pads/warm") << round;
        EXPECT_EQ(keys[1], "user:pads/warm") << round;
        EXPECT_EQ(entryNames(root / "orvanta" / "pads"), std::vector<std::string>{"warm.json"}) << round;
        Diagnostics d;
        const auto found = findUserPreset(root / "orvanta", "pads", "warm", d);
        ASSERT_TRUE(found.has_value()) << round;
        const std::string name(found->document.find("name")->string());
        EXPECT_TRUE(name == "zero" || name == std::string(5000, 'x')) << round;
    }
#endif
}

// Two instances with a store each, living on, change keys of their own and
// save again and again: each one's last values are in the file.
TEST(ConcurrentSaves, TwoSettingsStoresKeepEachOthersKeys) {
#if defined(_WIN32)
    GTEST_SKIP() << "two processes are forked on POSIX systems only";
#else
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "settings.ini";
    std::array<std::string, 2> outcomes;
    ASSERT_TRUE(inTwoProcesses(
        scratch.path(),
        [&](int k) {
            lumo::Settings store = lumo::Settings::forFile(file);
            const std::string key = "instance" + std::to_string(k);
            for (int i = 1; i <= kRounds; ++i) {
                store.setNumber(key + ".count", i);
                if (!store.save()) return "failed: " + store.lastError;
            }
            return std::string("saved");
        },
        outcomes));
    EXPECT_EQ(outcomes[0], "saved");
    EXPECT_EQ(outcomes[1], "saved");
    const lumo::Settings after = lumo::Settings::forFile(file);
    EXPECT_EQ(after.number("instance0.count", 0), kRounds);
    EXPECT_EQ(after.number("instance1.count", 0), kRounds);
    EXPECT_EQ(entryNames(scratch.path()),
              (std::vector<std::string>{"child0", "child1", "settings.ini", "settings.ini.lock"}));
#endif
}

} // namespace
