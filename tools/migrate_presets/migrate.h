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

#include "presets/user/user_presets.h"

namespace lumo::migrate {

enum class MigrationStatus : std::int32_t {
    Migrated = 0,           // converted and saved into the library
    KeptNameTaken = 1,      // not migrated: a preset of that name is already there
    KeptSectionPreset = 2,  // a section preset, still listed from the old folder
    Failed = 3,             // did not read, or was not saved
    // Migrated again over the library's copy an earlier run made of this
    // file with replaced audio, untouched since: the old file now holds
    // audio that copy lacks.
    MigratedAgain = 4,
    // Not tried: the run stopped before it, as the disk had no room left.
    NotTried = 5,
};

struct MigrationResult {
    std::filesystem::path legacyPath;  // the old file (or a folder that could not be read)
    MigrationStatus status = MigrationStatus::Failed;
    std::string presetName;  // empty when the file did not read
    // The saved preset's reference, or why it failed; for KeptNameTaken what
    // the library holds and, for a copy migrated from this file with replaced
    // audio, why it was not migrated again.
    std::string detail;
    // For a migrated preset: each wavetable or sample its old file named but
    // did not hold whole (missing or damaged), with the factory audio that
    // now stands in for it, as the report line tells.
    std::vector<std::string> replacedAudio;
};

// What a migrated preset records of its making, in its document's "meta"
// (beside its name, category and tags) under this key: the old file it was
// made from ("from"), each wavetable or sample that file named but did not
// hold whole ("replacedAudio": the slot, the bundle's entry, the audio's
// name and source file, "missing" or "damaged", and the factory audio put in
// its place) and the SHA-256 of the document as written ("sha256", taken with
// this member empty). A later run that finds the copy as written and the old
// file whole migrates it again; a copy changed since is never replaced.
inline constexpr std::string_view kMigrationMetaKey = "migration";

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
    bool tooDeep = false;  // deeper than the walk goes: not read at all
};

// The ".lmpreset" and ".lmsz" files (extension in any letter case) in the
// folder and its sub-folders, sorted by path. A missing folder, or a path
// that is no folder, gives none. A folder that cannot be read is skipped
// and added to `unreadable`; the walk goes on with the others. Each folder is
// entered once however many names lead to it (a loop of links, a link up
// the tree), and none deeper than kMaxFolderDepth below `folder`: a deeper
// one is added to `unreadable` too (presets/platform/folder_walk.h).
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
//
// A library preset of the same name that an earlier run made from this very
// file with replaced audio, and that nobody changed since, is migrated again
// (MigratedAgain) when the old file now holds audio it lacked. When a save
// finds no room on the disk, the run stops there: that file fails with the
// preset and the folder named, and the files after it are NotTried. `fileOps`
// replaces the library's file steps (a test's full disk).
std::vector<MigrationResult> migrateLegacyPresets(const std::filesystem::path& legacyFolder,
                                                  const std::filesystem::path& presetRoot,
                                                  const ReadFolder& read = systemReadFolder(),
                                                  std::FILE* err = stderr,
                                                  const lumo::instrument::PresetFileOps* fileOps = nullptr);

// The report: one line per result on `out` ("migrated", "skipped" for a
// name the library holds, "kept" for a section preset, "failed"; nothing for
// a file not tried) and the totals; gives the number that failed.
int reportMigration(const std::vector<MigrationResult>& results, std::FILE* out);

// The lock file a run holds, in the plug-in's folder of the library.
inline constexpr std::string_view kMigrationLock = ".migrate.lock";

// How long a run waits for another run into the same library to finish.
inline constexpr std::chrono::milliseconds kMigrationLockPatience = std::chrono::minutes(10);

// The whole usage: what the tool does, the folders it reads and writes
// (with the defaults of this system), --from, --to and the exit codes. Its
// first line is "usage: orvanta-migrate-presets [--from <folder>] [--to
// <preset root>]".
std::string usageText();

// The command line after the program's name, as UTF-8 texts: "--help" prints
// usageText on `out` and gives 0; otherwise reads the
// folders, migrates, prints the header, one line per result and the summary
// on `out` (usage and refusals on `err`), and gives the exit code: 0 when
// nothing failed, 1 when a file failed, the report could not be written (a
// full disk, a closed pipe) or the run could not take the library's
// migration lock, 2 for a bad command line (usageText on `err`) or when no
// user preset folder is known. Refused as a bad command line, with the reason on `err`: a `--to`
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
