// Two instances in one process (two plug-in instances in one host) saving
// settings and presets from two threads: the lock and the exclusive file steps
// work between handles of one process too. Runs under ThreadSanitizer.
#include "presets/settings/settings.h"
#include "presets/user/user_presets.h"
#include "presets_test_support.h"

#include "documents/json_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

namespace {
namespace concurrent_saves_threads_test {

namespace {

namespace fs = std::filesystem;
using lumo::doc::Diagnostics;
using namespace lumo::instrument;

// Used twice: as the number of stores each thread makes in the first test, and as the number of
// ids both threads compete for in the second.
constexpr int kSaves = 30;

// Each thread opens its own store on the same file and writes a key the other never sets. If a
// save wrote back only what its own store knew, the thread that saved last would wipe or roll back
// the other's count, so both must read 30 at the end.
TEST(ConcurrentSavesThreads, SettingsStoresInTwoThreadsKeepEachOthersKeys) {
    presetstest::ScratchFolder scratch;
    const fs::path file = scratch.path() / "settings.ini";
    // One slot per thread, read only after the join, so the slots need no lock of their own.
    std::array<std::string, 2> errors;
    std::array<std::thread, 2> threads;
    for (int k = 0; k < 2; ++k) {
        // `k` is captured by value because the loop changes it while the thread runs; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads[static_cast<std::size_t>(k)] = std::thread([&, k] {
            lumo::Settings store = lumo::Settings::forFile(file);
            for (int i = 1; i <= kSaves; ++i) {
                store.setNumber("instance" + std::to_string(k) + ".count", i);
                if (!store.save()) errors[static_cast<std::size_t>(k)] = store.lastError;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    // A fresh store, so the counts come from the file and not from what a writer held in memory.
    const lumo::Settings after = lumo::Settings::forFile(file);
    EXPECT_EQ(after.number("instance0.count", 0), kSaves);
    EXPECT_EQ(after.number("instance1.count", 0), kSaves);
}

TEST(ConcurrentSavesThreads, NewPresetsOfOneIdFromTwoThreads) {
    presetstest::ScratchFolder scratch;
    std::array<std::array<bool, kSaves>, 2> saved{};
    std::array<std::thread, 2> threads;
    for (int k = 0; k < 2; ++k) {
        threads[static_cast<std::size_t>(k)] = std::thread([&, k] {
            for (int i = 0; i < kSaves; ++i) {
                Diagnostics d;
                lumo::doc::Package p;
                // For k = 1 and i = 4 the id is "warm-4" and the name "thread1": both threads use
                // the same ids, and only the name tells whose preset was kept.
                p.document = *lumo::json::parse(R"({"kind":"instance","plugin":"orvanta","id":"warm-)" +
                                                    std::to_string(i) + R"(","name":"thread)" + std::to_string(k) +
                                                    "\"}",
                                                "", d);
                PresetSaveOptions options;
                options.mode = PresetSaveMode::CreateOnly;
                const bool ok = saveUserPreset(scratch.path(), "pads", p, d, options).has_value();
                // The loser is refused as such, never told it saved.
                if (!ok && (d.empty() || d.back().code != "preset-id-taken")) return;
                saved[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = ok;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kSaves; ++i) {
        // Exactly one thread made each preset, and the file holds its sound.
        ASSERT_NE(saved[0][static_cast<std::size_t>(i)], saved[1][static_cast<std::size_t>(i)]) << i;
        Diagnostics d;
        // The save was given the scratch folder itself; the lookup starts one level down, in the
        // folder named after the plugin.
        const auto found = findUserPreset(scratch.path() / "orvanta", "pads", "warm-" + std::to_string(i), d);
        ASSERT_TRUE(found.has_value()) << i;
        EXPECT_EQ(found->document.find("name")->string(), saved[0][static_cast<std::size_t>(i)] ? "thread0" : "thread1");
    }
    Diagnostics scan;
    // Thirty entries for sixty attempts, with nothing reported: no refused save left behind a file
    // that the scan counts or complains about.
    EXPECT_EQ(scanUserPresets(scratch.path() / "orvanta", "user", scan).size(), static_cast<std::size_t>(kSaves));
    EXPECT_TRUE(scan.empty());
}

} // namespace

} // namespace concurrent_saves_threads_test
} // namespace
