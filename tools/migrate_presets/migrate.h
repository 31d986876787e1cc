#pragma once
// Moves the presets that earlier versions saved (".lmpreset" files and ".lmsz"
// bundles in their folder, at any depth) into the user preset library as
// instance documents, one report line per old file. Old files are only read.
// One thread; blocks on file I/O.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lumo::migrate {

enum class MigrationStatus : std::int32_t {
    Migrated = 0,           // converted and saved into the library
    KeptNameTaken = 1,      // a preset of that name is already there
    KeptSectionPreset = 2,  // a section preset, still listed from the old folder
    Failed = 3,             // did not read, or was not saved
};

struct MigrationResult {
    std::filesystem::path legacyPath;  // the old file (or a folder that could not be read)
    MigrationStatus status = MigrationStatus::Failed;
    std::string presetName;  // empty when the file did not read
    std::string detail;      // the saved preset's reference, or why it failed
    // For a migrated preset: each wavetable or sample its old file named but
    // did not hold whole (missing or damaged), with the factory audio that
    // now stands in for it, as the report line tells.
    std::vector<std::string> replacedAudio;
};

// Reads the entries of one folder: its files (regular files, links to files
// included) and its sub-folders (never links or junctions). Gives the error
// that stopped the listing, if any; what was listed before it stays. The
// system's reader goes through the long form of a path where Windows needs
// it (presets/platform/system_files.h).
using ReadFolder = std::function<std::error_code(const std::filesystem::path& folder,
                                                 std::vector<std::filesystem::path>& files,
                                                 std::vector<std::filesystem::path>& folders)>;
ReadFolder systemReadFolder();

struct UnreadableFolder {
    std::filesystem::path folder;
    std::error_code error;
};

// The ".lmpreset" and ".lmsz" files (extension in any letter case) in the
// folder and its sub-folders, sorted by path. A missing folder, or a path
// that is no folder, gives none. A folder that cannot be read is skipped
// and added to `unreadable`; the walk goes on with the others.
std::vector<std::filesystem::path> listLegacyPresetFiles(const std::filesystem::path& folder,
                                                         std::vector<UnreadableFolder>* unreadable = nullptr,
                                                         const ReadFolder& read = systemReadFolder());

// Migrates every old file into the library under `presetRoot` (the folder
// holding "orvanta"), in path order. Each bank is listed once per run and
// kept in memory; a preset the library could not read back is refused (the
// save's reason is the report's), so a second run changes nothing. Audio the
// old preset names but does not hold whole becomes the factory audio that
// the earlier version played in its place (replacedAudio). On
// Windows a file named like a device (con.lmpreset) is reported, never opened. A folder of the old tree that cannot be
// read is reported on `err` and gives a Failed result of its own, in path
// order among the files.
std::vector<MigrationResult> migrateLegacyPresets(const std::filesystem::path& legacyFolder,
                                                  const std::filesystem::path& presetRoot,
                                                  const ReadFolder& read = systemReadFolder(),
                                                  std::FILE* err = stderr);

// The lock file a run holds, in the plug-in's folder of the library.
inline constexpr std::string_view kMigrationLock = ".migrate.lock";

// How long a run waits for another run into the same library to finish.
inline constexpr std::chrono::milliseconds kMigrationLockPatience = std::chrono::minutes(10);

// The command line after the program's name, as UTF-8 texts: reads the
// folders, migrates, prints the header, one line per result and the summary
// on `out` (usage and refusals on `err`), and gives the exit code: 0 when
// nothing failed, 1 when a file failed, the report could not be written (a
// full disk, a closed pipe) or the run could not take the library's
// migration lock, 2 for a bad command line or when no user preset folder is
// known. Refused as a bad command line, with the reason on `err`: a `--to`
// whose last folder is the plug-in's own ("orvanta"; the preset root is the
// folder that holds it, which the message names), and a `--from` that names
// no folder (a missing default old folder is simply empty). A migrated
// preset whose audio was replaced says so on its line, and the summary
// counts such presets among the migrated. A run holds a lock file in the
// library's plug-in folder (".migrate.lock") while it migrates; a second run
// into the same library says so on `err` and waits up to `lockPatience` for
// the first to finish.
int runMigration(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
                 std::chrono::milliseconds lockPatience = kMigrationLockPatience);

// The text with every byte below 32 and 127 shown as "?", for the report.
std::string printable(std::string_view text);

} // namespace lumo::migrate
