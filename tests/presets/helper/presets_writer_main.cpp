// A second instance for the presets tests, as a process of its own: saves a
// preset or settings through the library, starting when the test releases
// it (tests/support/child_processes.h), and prints the outcome.
//
//   orvanta_presets_writer save-preset <root> <bank> <id> <sound> <plain|zip>
//       prints the saved preset's key, or "failed: <message>"
//   orvanta_presets_writer settings <settings file> <key> <saves>
//       sets the key to 1, 2, ... saving each time; prints "saved" or
//       "failed: <message>"
#include "documents/json_reader.h"
#include "documents/package.h"
#include "presets/platform/files.h"
#include "presets/settings/settings.h"
#include "presets/user/user_presets.h"
#include "tests/support/child_processes.h"

#include <cstdio>
#include <string>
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

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string outcome;
    if (args.size() == 6 && args[0] == "save-preset") {
        outcome = savePreset({args.begin() + 1, args.end()});
    } else if (args.size() == 4 && args[0] == "settings") {
        outcome = saveSettings({args.begin() + 1, args.end()});
    } else {
        std::fputs("usage: orvanta_presets_writer save-preset|settings ...\n", stderr);
        return 2;
    }
    std::printf("%s\n", outcome.c_str());
    return 0;
}
