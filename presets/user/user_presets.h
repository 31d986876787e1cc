#pragma once
// The user preset library: a folder tree of saved presets,
//   <root>/<plug-in id>/<bank>/<preset id>.json   (a plain instance document)
//   <root>/<plug-in id>/<bank>/<preset id>.lumo   (a zip package; ".zip" is read too)
// The document's "id", not the file name, names a preset; a preset's key is
// "user:<bank>/<id>". Nothing is cached: every call reads the disk anew.
// Problems are appended as diagnostics; nothing here throws on its own.
// Main thread (or the migration tool's thread); blocks on file I/O; never the
// audio thread.
#include "documents/diagnostics.h"
#include "documents/package.h"
#include "engine/patch.h"
#include "presets/platform/exclusive_files.h"
#include "presets/platform/file_source.h"
#include "presets/platform/system_files.h"
#include "presets/preset_record.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::instrument {

// The folder of this plug-in's presets inside the root.
inline constexpr std::string_view kUserPresetPluginFolder = "orvanta";

// One preset file found by the scan.
struct UserPresetFile {
    std::string bank;
    std::string presetId;
    std::filesystem::path path;
};

// The root of the library: on Windows the APPDATA folder (read wide) joined
// with "Lumo" and "Presets"; elsewhere the per-user data folder,
// $XDG_DATA_HOME or else $HOME/.local/share (each only when absolute), joined
// the same way. Empty when the system names no such folder: the library is
// then off, never moved to a shared temporary folder.
std::filesystem::path userPresetFolder();

// The environment variable as a path (wide on Windows); empty when unset.
std::filesystem::path envPath(std::string_view name);

// The direct entries of the folder that are folders (following links) or,
// when `folders` is false, regular files, sorted by path comparison (case
// matters). A folder that cannot be opened, or fails part-way, gives what
// was listed so far.
std::vector<std::filesystem::path> listFolder(const std::filesystem::path& folder, bool folders);

// True for the extensions ".json", ".lumo" and ".zip", compared case-sensitively.
bool presetFileKind(const std::filesystem::path& file);

// True when the UTF-8 text can name a file or folder everywhere: not empty,
// not "." or "..", no byte below 32 nor 127, none of / \ : * ? " < > |, no
// dot or space at the end (Windows drops them, so the name would reach
// another file) and not a Windows device name (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9 and their superscript-digit forms, CONIN$, CONOUT$, in any letter
// case and whatever follows a dot), which would send the bytes to a device.
bool isValidFileName(std::string_view name);

// When `isValidFileName` refuses the name, appends the Error
// "preset-unsaveable" at the document path with the message
// `The <label> "<name>" cannot name a file` and gives true.
bool checkFileName(lumo::doc::Diagnostics& diagnostics, std::string_view documentPath, std::string_view label,
                   std::string_view name);

// Reads one preset file (a zip at most 256 MiB, a plain document at most
// 16 MiB, refused before reading) as a package whose document is an instance
// with a non-empty "id"; of a zip only the directory and `parts` are read from
// the file, never the rest. On failure, none and `error` gets the reason
// ("cannot be opened", "is larger than <limit>", "cannot be read", the package
// reader's first message or "is unreadable", "is not an instance document",
// "has no id").
std::optional<lumo::doc::Package> loadPresetFile(
    const std::filesystem::path& file, lumo::doc::Diagnostics& diagnostics, std::string& error,
    lumo::doc::PackageParts parts = lumo::doc::PackageParts::Referenced);

// The same from a file opened already (its size checked): the package, or
// none with the reason in `error`.
std::optional<lumo::doc::Package> readPresetPackage(FileSource& source, lumo::doc::Diagnostics& diagnostics,
                                                    std::string& error,
                                                    lumo::doc::PackageParts parts = lumo::doc::PackageParts::Referenced);

// The preset files of every bank of the plug-in folder, banks and files in
// sorted order. Unreadable files ("preset-unreadable") and later files
// repeating an id of their bank ("preset-duplicate") become Warnings and are
// left out.
std::vector<UserPresetFile> scanUserPresets(const std::filesystem::path& pluginFolder, std::string_view scheme,
                                            lumo::doc::Diagnostics& diagnostics);

// What the scan takes of one preset file: the id its document carries, or
// (none) the reason it does not read, as loadPresetFile gives it.
struct ScannedPresetFile {
    std::optional<std::string> id;
    std::string error;
};
using ScanPresetFile = std::function<ScannedPresetFile(const FolderEntry& file)>;
// The same scan with the reading of each file left to `scan` (the start-up
// list reads a file once for its id and its sound). A bank that is a folder
// listed already (a link to another bank or to a folder above) is left out
// with the Warning "bank-repeated".
std::vector<UserPresetFile> scanUserPresets(const std::filesystem::path& pluginFolder,
                                            lumo::doc::Diagnostics& diagnostics, const ScanPresetFile& scan);

// The first file (in name order) of the bank whose document has the id;
// its reader diagnostics are copied to the list. Error "preset-not-found"
// when bank or id cannot name a file (without touching the disk) or no file
// matches.
std::optional<lumo::doc::Package> findUserPreset(const std::filesystem::path& pluginFolder, std::string_view bank,
                                                 std::string_view presetId, lumo::doc::Diagnostics& diagnostics);

// The preset <bank>/<id> of this plug-in ("orvanta" inside the root) read
// into a patch with its imported audio; the record gets the document.
std::optional<PatchBundle> loadUserPreset(const std::filesystem::path& root, std::string_view bank,
                                          std::string_view presetId, PresetRecord& record,
                                          lumo::doc::Diagnostics& diagnostics);

// The longest preset id (and bank) a name is turned into, in bytes: with "-"
// and a 20-digit number for the "-2" rule and ".lumo" it still names a file
// within the 255 bytes (and so 255 UTF-16 units) file systems allow.
inline constexpr std::size_t kMaxPresetIdBytes = 229;

// slugify(name) cut to kMaxPresetIdBytes at a UTF-8 character boundary;
// dots and blanks a cut leaves at the end go too, so it still names a file.
std::string presetIdStem(std::string_view name);

// What one bank holds on disk: every preset file with the id its document
// carries (empty when it does not read as a preset). A caller that saves many
// presets (the migration tool) lists each bank once and keeps it here; the
// save keeps it up to date with what it wrote and removed.
class UserBankIndex {
public:
    // Reads the bank's preset files (every one of them, once).
    static UserBankIndex read(const std::filesystem::path& bankFolder);

    // The id the file carries: empty when it does not read as a preset (such
    // a file is never replaced or removed by a save); null when the index
    // knows no such file.
    const std::string* idOf(const std::filesystem::path& file) const;
    // What a version newer than this one wrote into the file's header
    // ("format version 2", "spec 2.0"): such a file is never replaced or
    // removed by a save either. Empty when this version reads it completely
    // (or the index knows no such file).
    std::string newerVersionOf(const std::filesystem::path& file) const;
    // The files whose documents have the id, in name order.
    std::vector<std::filesystem::path> filesWithId(std::string_view id) const;
    // A file holds the id, or a file is named <id>.json, <id>.lumo or <id>.zip
    // (asked of the disk too, which knows files made since and, on Windows,
    // names that differ only in letter case).
    bool idTaken(std::string_view id) const;

    void put(const std::filesystem::path& file, std::string id, std::string newer = {});
    void drop(const std::filesystem::path& file);

    // Whether a save has already removed the bank's stale temporary files.
    bool swept = false;

private:
    struct Held {
        std::string id;
        std::string newer;
    };
    std::filesystem::path folder_;
    std::map<std::filesystem::path, Held> files_;                          // path -> what it holds
    std::map<std::string, std::set<std::filesystem::path>, std::less<>> byId_;  // readable files only
    std::set<std::filesystem::path::string_type> names_;                   // file names
};

// True when the bank already holds the id on disk: a file <id>.json,
// <id>.lumo or <id>.zip exists there, or a preset file of the bank carries
// the id in its document (another instance may have saved it since this one
// listed the library). False for a root that is empty.
bool userPresetIdTaken(const std::filesystem::path& root, std::string_view bank, std::string_view presetId);

// The first of presetIdStem(name), -2, -3, ... that neither
// `takenInLibrary` (the caller's list) nor the disk (userPresetIdTaken) holds.
std::string freeUserPresetId(const std::filesystem::path& root, std::string_view bank, std::string_view name,
                             const std::function<bool(std::string_view)>& takenInLibrary);

// The file system steps of a save that a test can make fail; the default
// writes, moves and removes for real (presets/platform/exclusive_files.h).
struct PresetFileOps {
    // Writes the bytes to a new temporary file of its own in the folder,
    // flushed and closed; false (the partial file removed) with the system's
    // text on failure. `path` is the file's name.
    std::function<bool(const std::filesystem::path& folder, std::string_view bytes, std::filesystem::path& path,
                       std::string& message)>
        writeTemporary;
    // Moves `from` over `to` in one step; false with the system's text on failure.
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to, std::string& message)>
        moveOver;
    // Moves `from` to `to` only when no file has that name (one step).
    std::function<MoveResult(const std::filesystem::path& from, const std::filesystem::path& to, std::string& message)>
        moveNew;
    // Removes a file (a missing one is fine); false with the system's text.
    std::function<bool(const std::filesystem::path& file, std::string& message)> remove;

    static PresetFileOps system();
};

// A save either replaces the preset of its id (or creates it), or only
// creates a preset that is new to the bank.
enum class PresetSaveMode : std::uint8_t {
    ReplaceOrCreate,
    // A bank that already holds the id (another instance saved it meanwhile)
    // refuses the save with the Error "preset-id-taken"; nothing is written.
    CreateOnly,
};

struct PresetSaveOptions {
    PresetSaveMode mode = PresetSaveMode::ReplaceOrCreate;
    // The caller's listing of the bank, used instead of reading the bank
    // again and kept up to date; null: the bank is read from disk.
    UserBankIndex* index = nullptr;
    // The file steps; null: the system's.
    const PresetFileOps* ops = nullptr;
    // When not null, gets the path of the file written.
    std::filesystem::path* savedFile = nullptr;
    // False: the save leaves the flush of the bank folder (flushFolder,
    // presets/platform/system_files.h) to the caller, who does it once for
    // many saves before telling anyone they were saved (the migration tool).
    bool flushFolder = true;
};

// The lock file in a plug-in folder that saves into it hold, one save at a
// time (presets/platform/exclusive_files.h, FileLock).
inline constexpr std::string_view kUserPresetSaveLock = ".save.lock";

// The code of a save's Error when the disk (or the user's quota, or the
// largest file the process may write) leaves no room for the preset
// (isNoRoomText, system_files.h); other write failures are
// "preset-unwritable".
inline constexpr const char* kPresetNoRoomCode = "preset-no-room";

// Saves the package as the preset <bank>/<document id> of the plug-in named
// by the document's "plugin", and gives its key "user:<bank>/<id>".
//
// The bytes must read back as the preset (within the readers' limits), else
// the save is refused ("preset-unsaveable"): a file the library would leave
// out is never written. They go to a temporary file of the save's own
// (created exclusively, so two saves at one moment never share one), are
// flushed, and are put in place in one step: over the file that holds this id
// in the bank (whatever its name), or under a new name that no file holds
// (<id> with ".json" or ".lumo", else the first free "<id>-<n>"), taken by a
// rename that never replaces a file another writer made meanwhile; then the
// folder is flushed, so a save that reported success survives a power cut. A
// crash or a full disk never leaves a half-written preset; a failed save
// removes its temporary file and leaves the old preset as it was. Temporary
// files of saves that died are removed from the bank folder (under the lock,
// any of ours; earlier versions' fixed names once stale). The saved file
// keeps the permissions of the file it replaces, and a file of the preset
// that the user made read-only refuses the save ("preset-unwritable", "<file>:
// it is read-only; ...") before anything is written. A write that fails is
// reported as "Could not write the preset <bank>/<id> into <bank folder>:
// <reason>", with the code kPresetNoRoomCode when the disk is full.
//
// Saves into one plug-in folder take turns under its lock file
// (kUserPresetSaveLock; a lock file that cannot be had at all, such as a
// folder of that name, refuses the save at once, naming it), and a save that
// does not bring its own index reads the bank under it: two instances saving one preset at once, one as a
// package and one as a plain document, leave one file, the later one's.
//
// Only a file this version reads completely is ever replaced or removed. A
// file the library cannot read (damaged) counts as another preset's: the save
// takes the next free name and appends the Warning "preset-file-kept" naming
// it. A file a newer version wrote (a newer format version or spec in its
// header) is kept as well, with the same Warning; when it is the preset the
// bank shows for the id (the first of its files in name order), the save is
// refused with the Error "preset-newer-version" instead, since the saved file
// would hide behind it. Afterwards the other files of the bank holding the
// same id are removed.
std::optional<std::string> saveUserPreset(const std::filesystem::path& root, std::string_view bank,
                                          const lumo::doc::Package& package, lumo::doc::Diagnostics& diagnostics,
                                          const PresetSaveOptions& options = {});

} // namespace lumo::instrument
