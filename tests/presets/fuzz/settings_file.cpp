// Fuzzes the reader of "settings.ini". Whatever the file holds, loading never
// throws or crashes, every number read is a number or the default, and what
// a save writes loads back to itself after one round (blanks at the ends of
// a value are not kept, so the first round may trim them).
#include "presets/settings/settings.h"
#include "tests/documents/fuzz/fuzz_support.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using orvanta::fuzz::check;

// In memory where the system has a memory file system: every run saves twice,
// and on a disk each save's flush to the disk and rename took a few
// milliseconds, most of a run's time.
const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        std::error_code ec;
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path base = std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
        auto p = base / ("orvanta-fuzz-settings-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = folder() / "settings.ini";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    lumo::Settings first = lumo::Settings::forFile(file);
    for (const auto& [key, value] : first.values) {
        check(!key.empty(), "empty key");
        const double x = first.number(key, 0.25);
        const double back = lumo::parseSettingsNumber(value).value_or(0.25);
        check(std::isnan(x) ? std::isnan(back) : x == back, "number");
        first.wholeNumber(key, 7);
    }
    check(first.save(), "save");
    const lumo::Settings second = lumo::Settings::forFile(file);
    check(second.values.size() == first.values.size(), "keys survive a save");
    lumo::Settings third = second;
    check(third.save(), "second save");
    check(lumo::Settings::forFile(file).values == second.values, "a saved file loads back to itself");
    return 0;
}
