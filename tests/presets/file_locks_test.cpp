// Lock files: a lock is held by a live process or by nobody. A lock file that
// merely exists (left by a run that ended, by another user, made read-only)
// locks like any other; a live holder in another process is waited for; a
// name that can never be a lock (a folder) is refused at once and named. The
// settings store, preset saves and the migration tool all take these locks,
// and a new instance reads its settings without waiting on one. Holders are
// processes of their own (the test's writer program), natively and under
// wine.
#include "presets/platform/exclusive_files.h"
#include "presets/platform/files.h"
#include "presets/platform/system_files.h"
#include "presets/settings/settings.h"
#include "presets/user/user_presets.h"
#include "presets_test_support.h"
#include "tests/support/child_processes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace file_locks_test {

namespace {

namespace fs = std::filesystem;
using lumo::doc::Diagnostics;
using namespace lumo::instrument;
using orvanta::test::ChildRun;
using presetstest::ScratchFolder;

constexpr std::string_view kHeld = "it stays locked by another instance";
constexpr std::string_view kFolder = "it is a folder, not a lock file";

std::string utf8(const fs::path& path) { return *pathToUtf8(path); }

void writeText(const fs::path& file, std::string_view text) {
    presetstest::writeFile(file, presetstest::Bytes(text.begin(), text.end()));
}

lumo::doc::Package preset(const std::string& id) {
    lumo::doc::Package package;
    package.document.set("kind", lumo::json::Value::makeString("instance"));
    package.document.set("plugin", lumo::json::Value::makeString("orvanta"));
    package.document.set("id", lumo::json::Value::makeString(id));
    return package;
}

// What the lock file is before the try, and who holds it.
enum class Before { Nothing, File, ReadOnlyFile, Folder };
enum class Holder { None, LiveProcess, DeadProcess };

struct LockCase {
    const char* name;
    Before before;
    Holder holder;
    bool taken;
    std::string_view refusal;  // the reason when not taken
};

// Makes the lock file as the case says; a holder is a process of its own.
void prepare(const fs::path& lockFile, Before before) {
    switch (before) {
    case Before::Nothing: break;
    case Before::File: writeText(lockFile, ""); break;
    case Before::ReadOnlyFile:
        writeText(lockFile, "");
        presetstest::setReadOnly(lockFile, true);
        break;
    case Before::Folder: fs::create_directories(lockFile); break;
    }
}

// Every case through the writer program, so that holder and taker are two
// processes: the taker tries while the holder holds (the holder is ready
// only once it holds, the taker tries only once released), and a dead
// holder ended without letting go.
TEST(FileLocks, HeldByALiveProcessOrByNobody) {
    const LockCase cases[] = {
        {"no file yet", Before::Nothing, Holder::None, true, ""},
        {"a file left behind", Before::File, Holder::None, true, ""},
        {"a read-only file", Before::ReadOnlyFile, Holder::None, true, ""},
        {"a live holder", Before::File, Holder::LiveProcess, false, kHeld},
        {"a live holder of a read-only file", Before::ReadOnlyFile, Holder::LiveProcess, false, kHeld},
        {"a holder that died", Before::File, Holder::DeadProcess, true, ""},
        {"a holder of a read-only file that died", Before::ReadOnlyFile, Holder::DeadProcess, true, ""},
        {"a folder of the lock's name", Before::Folder, Holder::None, false, kFolder},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const fs::path lockFile = scratch.path() / ".save.lock";
        const fs::path release = scratch.path() / "released";
        prepare(lockFile, c.before);
        std::vector<std::vector<std::string>> commands;
        if (c.holder == Holder::LiveProcess)
            commands.push_back({ORVANTA_PRESETS_WRITER, "hold-lock", utf8(lockFile), utf8(release)});
        if (c.holder == Holder::DeadProcess) {
            const std::vector<ChildRun> died =
                orvanta::test::runTogether({{ORVANTA_PRESETS_WRITER, "lock-and-die", utf8(lockFile)}}, scratch.path());
            ASSERT_EQ(died[0].out, "held\n") << died[0].err;
        }
        commands.push_back({ORVANTA_PRESETS_WRITER, "try-lock", utf8(lockFile), utf8(release)});
        const std::vector<ChildRun> runs = orvanta::test::runTogether(commands, scratch.path(), true);
        const std::string expected = c.taken ? "taken\n" : "refused: " + std::string(c.refusal) + "\n";
        EXPECT_EQ(runs.back().out, expected) << runs.back().err;
        if (c.holder == Holder::LiveProcess) {
            EXPECT_EQ(runs.front().out, "held\n") << runs.front().err;
        }

        // In this process too: a lock that cannot be had is refused at once,
        // with no wait, and a held one is waited for only with patience.
        bool waited = false;
        std::string message;
        const auto patience = std::chrono::milliseconds(c.before == Before::Folder ? 60000 : 0);
        const std::optional<FileLock> lock = FileLock::acquire(lockFile, message, patience, [&] { waited = true; });
        EXPECT_EQ(lock.has_value(), c.before != Before::Folder);
        EXPECT_FALSE(waited);
        if (c.before == Before::Folder) {
            EXPECT_EQ(message, kFolder);
        }
        if (c.before == Before::ReadOnlyFile) presetstest::setReadOnly(lockFile, false);
    }
}

// Two handles of one process exclude each other like two processes, also on
// a lock file that may not be written.
TEST(FileLocks, AReadOnlyFileLocksWithinOneProcessToo) {
    ScratchFolder scratch;
    const fs::path lockFile = scratch.path() / "settings.ini.lock";
    prepare(lockFile, Before::ReadOnlyFile);
    std::string message;
    std::optional<FileLock> first = FileLock::acquire(lockFile, message, std::chrono::milliseconds(0));
    ASSERT_TRUE(first.has_value()) << message;
    EXPECT_FALSE(FileLock::acquire(lockFile, message, std::chrono::milliseconds(0)).has_value());
    EXPECT_EQ(message, kHeld);
    first.reset();
    EXPECT_TRUE(FileLock::acquire(lockFile, message, std::chrono::milliseconds(0)).has_value());
    presetstest::setReadOnly(lockFile, false);
}

#if !defined(_WIN32)
// A lock file this process may not write (another user's, or made
// read-only) locks all the same: flock works on a descriptor opened for
// reading. The saves and the settings store go on as usual.
TEST(FileLocks, AnotherUsersLockFileDoesNotStopSaves) {
    ScratchFolder scratch;
    const fs::path root = scratch.path() / "root";
    const fs::path config = scratch.path() / "config";
    fs::create_directories(root / "orvanta" / "pads");
    fs::create_directories(config);
    for (const fs::path& lockFile : {root / "orvanta" / ".save.lock", config / "settings.ini.lock"}) {
        writeText(lockFile, "");
        presetstest::setReadOnly(lockFile, true);
    }
    writeText(config / "settings.ini", "ui.mode = simple\n");
    writeText(config / "closed.lock", "");
    fs::permissions(config / "closed.lock", fs::perms::none);
    presetstest::asOrdinaryUser({root / "orvanta", root / "orvanta" / "pads", config}, [&] {
        Diagnostics d;
        EXPECT_EQ(saveUserPreset(root, "pads", preset("warm"), d).value_or("failed"), "user:pads/warm")
            << (d.empty() ? "" : d.back().message);
        lumo::Settings settings = lumo::Settings::forFile(config / "settings.ini");
        EXPECT_EQ(settings.string("ui.mode", ""), "simple");
        EXPECT_EQ(settings.lastError, "");
        settings.setString("ui.keys", "1");
        EXPECT_TRUE(settings.save()) << settings.lastError;
        // A lock file that cannot even be read is no lock to be had: that is
        // said at once, with the system's reason, and nothing is waited for.
        bool waited = false;
        std::string message;
        EXPECT_FALSE(FileLock::acquire(config / "closed.lock", message, std::chrono::milliseconds(60000),
                                       [&] { waited = true; })
                         .has_value());
        EXPECT_EQ(message, systemErrorText(EACCES));
        EXPECT_FALSE(waited);
    });
    EXPECT_EQ(lumo::Settings::forFile(config / "settings.ini").string("ui.keys", ""), "1");
}
#endif

// A folder where a lock file should be stops the writes that need that lock
// at once, naming the file and the reason; reading needs no lock.
TEST(FileLocks, AFolderOfTheLocksNameIsNamedAtOnce) {
    ScratchFolder scratch;
    const fs::path root = scratch.path() / "root";
    const fs::path saveLock = root / "orvanta" / ".save.lock";
    fs::create_directories(saveLock);
    Diagnostics d;
    EXPECT_FALSE(saveUserPreset(root, "pads", preset("warm"), d).has_value());
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back().message, "Could not lock " + utf8(saveLock) + ": " + std::string(kFolder));

    const fs::path config = scratch.path() / "config";
    fs::create_directories(config / "settings.ini.lock");
    writeText(config / "settings.ini", "ui.mode = simple\n");
    lumo::Settings settings = lumo::Settings::forFile(config / "settings.ini");
    EXPECT_EQ(settings.string("ui.mode", ""), "simple");
    EXPECT_EQ(settings.lastError, "");
    settings.setString("ui.mode", "pro");
    EXPECT_FALSE(settings.save());
    EXPECT_EQ(settings.lastError,
              "Cannot lock " + utf8(config / "settings.ini.lock") + ": " + std::string(kFolder));
    EXPECT_EQ(lumo::Settings::forFile(config / "settings.ini").string("ui.mode", ""), "simple");
}

// A new instance reads its settings while another instance holds the
// settings lock (a save under way, or a host that hangs in the middle of
// one): it takes the file as it is, which a save only ever replaces whole.
TEST(FileLocks, ReadingSettingsNeverWaitsForTheLock) {
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "settings.ini";
    writeText(file, "ui.mode = simple\n");
    const fs::path lockFile = scratch.path() / "settings.ini.lock";
    const fs::path release = scratch.path() / "released";
    // The holder is ready once it holds the lock, the reader reads once
    // released and makes the release file only after it has read: the lock
    // is held all through the read.
    const std::vector<ChildRun> runs = orvanta::test::runTogether(
        {{ORVANTA_PRESETS_WRITER, "hold-lock", utf8(lockFile), utf8(release)},
         {ORVANTA_PRESETS_WRITER, "read-settings", utf8(file), "ui.mode", utf8(release)}},
        scratch.path(), true);
    EXPECT_EQ(runs[1].out, "simple / \n") << runs[1].err;
    EXPECT_EQ(runs[0].out, "held\n") << runs[0].err;
}

#if defined(_WIN32)
// A leading dot hides nothing on Windows: the lock files are hidden, so a
// user browsing the preset folder sees presets only. One an earlier version
// left visible is hidden at its next use.
TEST(FileLocks, LockFilesAreHiddenOnWindows) {
    ScratchFolder scratch;
    const fs::path old = scratch.path() / "settings.ini.lock";
    writeText(old, "");
    std::string message;
    for (const fs::path& lockFile : {scratch.path() / ".save.lock", old}) {
        ASSERT_TRUE(FileLock::acquire(lockFile, message, std::chrono::milliseconds(0)).has_value()) << message;
        const DWORD attributes = GetFileAttributesW(lockFile.c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << utf8(lockFile);
    }
}
#endif

} // namespace

} // namespace file_locks_test
} // namespace
