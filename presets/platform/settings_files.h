#pragma once
// The few file-system calls the settings store needs, the same on every
// platform: the per-user settings folder, whole small files read through
// native (on Windows wide, long where needed) paths, and moving a file over
// another.
// Main thread only; nothing here is for the audio thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::instrument {

// The user's own folder for the maker's product: on Windows the roaming
// application-data folder (Known Folder API), elsewhere $XDG_CONFIG_HOME or
// else $HOME/.config (each only when set to an absolute path), joined with
// "Quorvale" and the product folder name (UTF-8). Empty when the system names
// no such folder or the name does not convert: never a shared temporary
// folder, where another user could plant or read the file. Not created here.
std::filesystem::path userSettingsFolder(std::string_view product);

// The path as UTF-8 text for messages; on Windows an unpaired surrogate shows
// as U+FFFD instead of failing.
std::string settingsPathText(const std::filesystem::path& path);

// The largest settings file read; a bigger file is not a settings file.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 1048576;

enum class SmallFileStatus : std::uint8_t { Ok, Missing, CannotRead };

struct SmallFile {
    SmallFileStatus status = SmallFileStatus::Missing;
    std::string bytes;
    std::string reason;  // why, when CannotRead
};

// Missing when the file does not exist or its status cannot be determined;
// CannotRead when it exists but is no regular file, does not open or read
// whole, or is larger than the limit (checked before anything is allocated).
SmallFile readSmallFile(const std::filesystem::path& path, std::uint64_t maxBytes = kMaxSettingsFileBytes);

// Renames `from` over `to`, replacing an existing file in one step; on
// failure `systemMessage` gets the system's text for the error. On Windows
// the move is written through; elsewhere the new name is durable once the
// caller has flushed the folder (flushFolder, system_files.h). A read-only
// `to` is not replaced ("it is read-only", isReadOnlyFile), and `from` takes
// the permissions of the `to` it replaces (keepFileMode).
bool moveFileOver(const std::filesystem::path& from, const std::filesystem::path& to, std::string& systemMessage);

} // namespace lumo::instrument
