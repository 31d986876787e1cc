// A second instance for the presets tests, as a process of its own: saves a
// preset or settings through the library, starting when the test releases
// it (tests/support/child_processes.h), and prints the outcome.
//
//   orvanta_presets_writer save-preset <root> <bank> <id> <sound> <plain|zip>
//       prints the saved preset's key, or "failed: <message>"
//   orvanta_presets_writer settings <settings file> <key> <saves>
//       sets the key to 1, 2, ... saving each time; prints "saved" or
//       "failed: <message>"
//   orvanta_presets_writer hold-lock <lock file> <release file>
//       takes the lock (without waiting) before it says it is ready, holds
//       it until the release file exists, then prints "held" ("failed:
//       <message>" when it was not taken)
//   orvanta_presets_writer try-lock <lock file> <release file>
//       once released, tries the lock without waiting, prints "taken" or
//       "refused: <message>" and makes the release file
//   orvanta_presets_writer lock-and-die <lock file>
//       takes the lock and ends without letting it go, as a crash would;
//       prints "held" first ("failed: <message>" when it was not taken)
//   orvanta_presets_writer read-settings <settings file> <key> <release file>
//       once released, reads the settings file as a new instance does, makes
//       the release file and prints the key's value and the store's last
//       error
#include "documents/json_reader.h"
#include "documents/package.h"
#include "presets/platform/files.h"
#include "presets/platform/exclusive_files.h"
#include "presets/platform/system_files.h"
#include "presets/settings/settings.h"
#include "presets/user/user_presets.h"
#include "tests/support/child_processes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lumo::instrument;

std::string savePreset(const std::vector<std::string>& a) {
    const auto root = utf8ToPath(a[0]);
    if (!root) return "failed: the root is not a path";
    lumo::doc::Diagnostics d;
    lumo::doc::Package package;
    package.document = *lumo::json::parse(
        R"({"kind":"instance","plugin":"orvanta","id":")" + a[2] + R"(","name":")" + a[3] + "\"}", "", d);
    if (a[4] == "zip") package.addAsset({1, 2, 3, 4});
    orvanta::test::waitForRelease();
    const auto key = saveUserPreset(*root, a[1], package, d);
    return key ? *key : "failed: " + (d.empty() ? std::string() : d.back().message);
}

std::string saveSettings(const std::vector<std::string>& a) {
    const auto file = utf8ToPath(a[0]);
    if (!file) return "failed: the file is not a path";
    const int saves = std::stoi(a[2]);
    lumo::Settings store = lumo::Settings::forFile(*file);
    orvanta::test::waitForRelease();
    for (int i = 1; i <= saves; ++i) {
        store.setNumber(a[1], i);
        if (!store.save()) return "failed: " + store.lastError;
    }
    return "saved";
}

std::string holdLock(const std::vector<std::string>& a) {
    const auto lockFile = utf8ToPath(a[0]);
    const auto release = utf8ToPath(a[1]);
    if (!lockFile || !release) return "failed: not a path";
    std::string message;
    const auto lock = FileLock::acquire(*lockFile, message, std::chrono::milliseconds(0));
    if (!lock) return "failed: " + message;
    orvanta::test::waitForRelease();
    // The other process makes the file once it has tried the lock; a helper
    // may poll, a test may not.
    while (pathKind(*release) != PathKind::File)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return "held";
}

std::string tryLock(const std::vector<std::string>& a) {
    const auto lockFile = utf8ToPath(a[0]);
    const auto release = utf8ToPath(a[1]);
    if (!lockFile || !release) return "failed: not a path";
    orvanta::test::waitForRelease();
    std::string message;
    const bool taken = FileLock::acquire(*lockFile, message, std::chrono::milliseconds(0)).has_value();
    std::string ignored;
    replaceFile(*release, "tried", ignored);
    return taken ? "taken" : "refused: " + message;
}

std::string readSettings(const std::vector<std::string>& a) {
    const auto file = utf8ToPath(a[0]);
    const auto release = utf8ToPath(a[2]);
    if (!file || !release) return "failed: not a path";
    orvanta::test::waitForRelease();
    const lumo::Settings store = lumo::Settings::forFile(*file);
    std::string ignored;
    replaceFile(*release, "read", ignored);
    return store.string(a[1], "(none)") + " / " + store.lastError;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string outcome;
    if (args.size() == 6 && args[0] == "save-preset") {
        outcome = savePreset({args.begin() + 1, args.end()});
    } else if (args.size() == 4 && args[0] == "settings") {
        outcome = saveSettings({args.begin() + 1, args.end()});
    } else if (args.size() == 3 && args[0] == "hold-lock") {
        outcome = holdLock({args.begin() + 1, args.end()});
    } else if (args.size() == 3 && args[0] == "try-lock") {
        outcome = tryLock({args.begin() + 1, args.end()});
    } else if (args.size() == 4 && args[0] == "read-settings") {
        outcome = readSettings({args.begin() + 1, args.end()});
    } else if (args.size() == 2 && args[0] == "lock-and-die") {
        const auto lockFile = utf8ToPath(args[1]);
        std::string message = "not a path";
        const std::optional<FileLock> lock =
            lockFile ? FileLock::acquire(*lockFile, message, std::chrono::milliseconds(0)) : std::nullopt;
        const std::string said = lock ? std::string("held") : "failed: " + message;
        std::printf("%s\n", said.c_str());
        std::fflush(stdout);
        // No destructor, no close: the system lets the lock go with the process.
        std::_Exit(0);
    } else {
        std::fputs("usage: orvanta_presets_writer save-preset|settings|hold-lock|try-lock|lock-and-die|read-settings ...\n", stderr);
        return 2;
    }
    std::printf("%s\n", outcome.c_str());
    return 0;
}
