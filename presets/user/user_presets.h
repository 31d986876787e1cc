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
#include "presets/preset_record.h"

#include <filesystem>
#include <functional>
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

// Reads one preset file (a zip at most 2 GiB, a plain document at most
// 16 MiB, refused before reading) as a package whose document is an instance
// with a non-empty "id"; of a zip only `parts` are unpacked. On failure, none
// and `error` gets the reason ("cannot be opened", "is larger than <limit>",
// the package reader's first message or "is unreadable", "is not an instance
// document", "has no id").
std::optional<lumo::doc::Package> loadPresetFile(
    const std::filesystem::path& file, lumo::doc::Diagnostics& diagnostics, std::string& error,
    lumo::doc::PackageParts parts = lumo::doc::PackageParts::Referenced);

// The preset files of every bank of the plug-in folder, banks and files in
// sorted order. Unreadable files ("preset-unreadable") and later files
// repeating an id of their bank ("preset-duplicate") become Warnings and are
// left out.
std::vector<UserPresetFile> scanUserPresets(const std::filesystem::path& pluginFolder, std::string_view scheme,
                                            lumo::doc::Diagnostics& diagnostics);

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

// True when the bank already holds the id on disk: a file <id>.json,
// <id>.lumo or <id>.zip exists there, or a preset file of the bank carries
// the id in its document (another instance may have saved it since this one
// listed the library). False for a root that is empty.
bool userPresetIdTaken(const std::filesystem::path& root, std::string_view bank, std::string_view presetId);

// The first of slugify(name), slugify(name)-2, -3, ... that neither
// `takenInLibrary` (the caller's list) nor the disk (userPresetIdTaken) holds.
std::string freeUserPresetId(const std::filesystem::path& root, std::string_view bank, std::string_view name,
                             const std::function<bool(std::string_view)>& takenInLibrary);

// The file system steps of a save that a test can make fail; the default
// writes and moves for real.
struct PresetFileOps {
    // Creates or truncates, writes, flushes to the disk and closes; false on failure.
    std::function<bool(const std::filesystem::path&, std::string_view)> writeFlushed;
    // Moves `from` over `to` in one step; false with the system's text on failure.
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to, std::string& message)>
        moveOver;

    static PresetFileOps system();
};

// Saves the package as the preset <bank>/<document id> of the plug-in named
// by the document's "plugin", and gives its key "user:<bank>/<id>".
//
// The bytes go to the target's name with ".tmp" appended, are flushed, and
// are moved over the target, so a crash or a full disk never leaves a
// half-written preset; a failed save deletes the ".tmp" file and leaves the
// old preset as it was. The target is the file that already holds this id in
// the bank when there is one (whatever its name, so it is replaced instead of
// shadowing or being shadowed by a new file), else <id> with ".json" or
// ".lumo" (a zip). Afterwards the other files of the bank holding the same id
// (under any name or extension) are removed, as is <id> under another
// extension unless it holds another preset's id.
std::optional<std::string> saveUserPreset(const std::filesystem::path& root, std::string_view bank,
                                          const lumo::doc::Package& package, lumo::doc::Diagnostics& diagnostics,
                                          const PresetFileOps& ops = PresetFileOps::system());

} // namespace lumo::instrument
