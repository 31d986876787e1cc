// Fuzzes the migration tool's step for one old file: the bytes as a ".lmsz"
// bundle or an ".lmpreset" text (the first byte chooses), read, converted and
// saved into an empty library. Whatever the file, the step reports it once;
// a migrated preset is in the library under its reference with its name, and
// a failure says why.
//
// The folders are made once for the process, in memory where the system has
// a memory file system (each save flushes its file and folder, which on a
// disk takes milliseconds); each input leaves them as it found them.
#include "tools/migrate_presets/migrate.h"

#include "presets/startup/startup_presets.h"
#include "presets/user/user_presets.h"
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

struct Folders {
    fs::path scratch;
    fs::path old;
    fs::path root;
};

// Never destroyed, so the clean-up at exit still finds it.
const Folders& folders() {
    static const Folders* const made = [] {
        std::error_code ec;
        const fs::path shm = "/dev/shm";
        const fs::path base = fs::is_directory(shm, ec) ? shm : fs::temp_directory_path();
        const fs::path scratch = base / ("orvanta-fuzz-migrate-" + std::to_string(::getpid()));
        fs::remove_all(scratch, ec);
        const auto* f = new Folders{scratch, scratch / "old", scratch / "root"};
        fs::create_directories(f->old);
        fs::create_directories(f->root);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(folders().scratch, ignored);
        });
        return f;
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumo;
    if (size == 0) return 0;
    const Folders& f = folders();
    const bool bundle = (data[0] & 1) != 0;
    const fs::path file = f.old / (bundle ? "preset.lmsz" : "preset.lmpreset");
    std::error_code ec;
    fs::remove(f.old / (bundle ? "preset.lmpreset" : "preset.lmsz"), ec);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    const auto results = migrate::migrateLegacyPresets(f.old, f.root, migrate::systemReadFolder(), sink);
    check(results.size() == 1, "one report per file");
    const migrate::MigrationResult& result = results[0];
    check(result.legacyPath == file, "the file reported");
    switch (result.status) {
    case migrate::MigrationStatus::Migrated: {
        const auto listed = instrument::loadUserPresets(f.root, fs::path());
        check(listed.size() == 1, "the migrated preset is listed");
        check(listed[0].name == result.presetName, "under its name");
        check(result.detail == "user:" + listed[0].bank + "/" + listed[0].id, "and its reference");
        break;
    }
    case migrate::MigrationStatus::Failed:
        check(!result.detail.empty(), "a failure says why");
        check(result.replacedAudio.empty(), "only a migrated preset has audio replaced");
        break;
    case migrate::MigrationStatus::KeptSectionPreset:
        break;
    case migrate::MigrationStatus::KeptNameTaken:
        check(false, "no name is taken in an empty library");
        break;
    case migrate::MigrationStatus::MigratedAgain:
        check(false, "an empty library holds no earlier copy to migrate again");
        break;
    case migrate::MigrationStatus::NotTried:
        check(false, "the only file is always tried");
        break;
    }
    // The library is empty again for the next input.
    fs::remove_all(f.root / instrument::kUserPresetPluginFolder, ec);
    return 0;
}
