#pragma once
// The one place where the presets code reaches the file system by name: the
// user preset library, the settings file, preset import and export and the
// migration tool's library side call the system through these functions (or
// through systemPath), never with a path as the user sees it.
//
// On Windows an absolute path longer than the classic limit goes to the
// system in its long form ("\\?\C:\..." or "\\?\UNC\server\share\..."), so a
// preset with a long name saves, lists and loads like any other even where
// the host did not opt in to long paths; paths kept and shown stay as the
// user knows them. Elsewhere paths go to the system as they are.
//
// Main thread (or the migration tool's); never the audio thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lumo::instrument {

// The longest path every classic Windows call takes: MAX_PATH (260) less the
// terminating NUL and the 12 characters folder creation keeps free for a
// short name.
inline constexpr std::size_t kClassicPathLimit = 247;

// The long form of a Windows path, as text on every platform: an absolute
// path ("C:\..." or "\\server\share\...") longer than kClassicPathLimit
// becomes "\\?\" (or "\\?\UNC\") followed by the path with "/" turned into
// "\", repeated separators merged and "." and ".." resolved, which the system
// no longer does for the long form. Shorter paths, relative and
// drive-relative paths and paths already in a long or device form ("\\?\",
// "\\.\", "\??\") come back as they are.
std::wstring windowsLongPath(std::wstring_view path);

// The path as the system's calls take it: on Windows windowsLongPath of it,
// elsewhere the path itself.
std::filesystem::path systemPath(const std::filesystem::path& path);

// The system's text for an error code: errno values elsewhere, Windows error
// codes on Windows.
std::string systemErrorText(int code);
// The text of the error the last failed system call left (errno, or
// GetLastError on Windows).
std::string lastSystemErrorText();

// True when the system's text (systemErrorText) is that of a write that
// found no room: a full disk, a full quota, or a file larger than the
// process may write. Every later write fails the same way.
bool isNoRoomText(std::string_view message);

enum class PathKind : std::uint8_t {
    Missing,  // nothing by that name, or its status cannot be taken
    File,     // a regular file
    Folder,
    Other,    // a device, a named pipe, a socket
};

// What the path names, following links.
PathKind pathKind(const std::filesystem::path& path);
// True when anything has the name, a link to nowhere included.
bool nameExists(const std::filesystem::path& path);

// Creates the folder and every missing parent. Each folder made is flushed
// into its parent (see flushFolder), so it survives a power cut with the
// files saved in it. False with the system's text when a folder could not be
// made; a folder another writer made meanwhile is fine.
bool createFolders(const std::filesystem::path& folder, std::string& message);

// Flushes the folder's names to the disk, so that a file made, renamed or
// removed in it stays so after a power cut: fsync of the folder on POSIX
// systems, as SQLite does for its journal; on Windows the moves are written
// through (MOVEFILE_WRITE_THROUGH) and nothing is left to do. As in SQLite, a
// folder that cannot be opened or flushed (some network file systems refuse)
// is passed over: the file's own bytes were flushed before.
void flushFolder(const std::filesystem::path& folder);

// What a file looked like when it was listed: enough to tell that it was
// written or replaced since. A save puts a new file in place by a rename, so
// its identity changes even when size and time happen to stay.
struct FileStamp {
    bool known = false;          // false: nothing could be taken (a link on Windows)
    std::uint64_t size = 0;
    std::int64_t writeTime = 0;  // the system's own units (ns on POSIX, 100 ns on Windows)
    std::uint64_t device = 0;    // POSIX only; 0 on Windows, whose listing names no file index
    std::uint64_t inode = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct FolderEntry {
    std::filesystem::path path;  // the folder joined with the entry's name
    PathKind kind = PathKind::Missing;  // following links
    // The entry itself is a symbolic link (or, on Windows, a junction): a
    // walk that must not loop or leave its tree enters no such folder.
    bool link = false;
    // Of a regular file: as the listing saw it (following links).
    FileStamp stamp;
};

// The folder's direct entries in the system's order ("." and ".." left out).
// Gives the error that stopped the listing, if any; the entries listed before
// it stay.
std::error_code listFolderEntries(const std::filesystem::path& folder, std::vector<FolderEntry>& entries);

// When the file was last written; none when its status cannot be taken.
std::optional<std::filesystem::file_time_type> lastWriteTime(const std::filesystem::path& file);

// True for a regular file its owner may not write: made read-only by the
// user (no write permission for its owner; on Windows the read-only
// attribute). A save or an export refuses to replace such a file, with the
// reason kReadOnlyReason, as Windows itself does.
bool isReadOnlyFile(const std::filesystem::path& file);
inline constexpr std::string_view kReadOnlyReason = "it is read-only";

// Gives `file` the permissions of `model` (POSIX permission bits; the
// set-id and sticky bits are not copied), so a file that replaces another
// keeps what the user set: a settings file or preset of mode 600 stays 600.
// Nothing happens when `model` is missing, and on Windows, where a moved file
// keeps its own access rights.
void keepFileMode(const std::filesystem::path& model, const std::filesystem::path& file);

// True when both names lead to one existing file (on Windows also names that
// differ in letter case only).
bool sameExistingFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The file a chain of symbolic links at the end of the path leads to (at
// most 40 links, relative ones taken from the link's folder); the path itself
// when it is no link. A link to a file that does not exist gives that file's
// path, so that writing through the link makes it.
std::filesystem::path resolveLinks(const std::filesystem::path& path);

} // namespace lumo::instrument
