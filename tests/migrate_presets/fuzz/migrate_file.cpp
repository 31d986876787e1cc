// Fuzzes the migration tool's step for one old file: the bytes as a ".lmsz"
// bundle or an ".lmpreset" text (the first byte chooses), read, converted and
// saved into an empty library. Whatever the file, the step reports it once;
// a migrated preset is in the library under its reference with its name, and
// a failure says why.
#include "tools/migrate_presets/migrate.h"

#include "presets/startup/startup_presets.h"
#include "tests/documents/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using orvanta::fuzz::check;

namespace fs = std::filesystem;

const fs::path& scratch() {
    static const fs::path path = fs::temp_directory_path() / ("orvanta-fuzz-migrate-" + std::to_string(::getpid()));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumo;
    if (size == 0) return 0;
    const fs::path old = scratch() / "old";
    const fs::path root = scratch() / "root";
    fs::remove_all(scratch());
    fs::create_directories(old);
    const fs::path file = old / ((data[0] & 1) != 0 ? "preset.lmsz" : "preset.lmpreset");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    const auto results = migrate::migrateLegacyPresets(old, root, migrate::systemReadFolder(), sink);
    check(results.size() == 1, "one report per file");
    const migrate::MigrationResult& result = results[0];
    check(result.legacyPath == file, "the file reported");
    switch (result.status) {
    case migrate::MigrationStatus::Migrated: {
        const auto listed = instrument::loadUserPresets(root, fs::path());
        check(listed.size() == 1, "the migrated preset is listed");
        check(listed[0].name == result.presetName, "under its name");
        check(result.detail == "user:" + listed[0].bank + "/" + listed[0].id, "and its reference");
        break;
    }
    case migrate::MigrationStatus::Failed:
        check(!result.detail.empty(), "a failure says why");
        break;
    case migrate::MigrationStatus::KeptSectionPreset:
        break;
    case migrate::MigrationStatus::KeptNameTaken:
        check(false, "no name is taken in an empty library");
        break;
    }
    return 0;
}
