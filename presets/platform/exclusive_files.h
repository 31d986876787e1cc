#pragma once
// File steps that two writers (two plug-in instances, the migration tool) can
// take at the same moment without mixing their files: temporary files created
// exclusively under names of their own, moves that never replace a file that
// appeared meanwhile, and a lock file for read-change-write updates.
// Main thread (or the migration tool's thread); never the audio thread.
#include "presets/platform/system_files.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::instrument {

// Temporary files are named ".orvanta-" + 16 hexadecimal digits + ".tmp";
// the name never depends on the target's, so it always fits a folder entry.
bool isOwnTemporaryName(std::string_view fileName);

// A temporary file that has not been written to for this long was left by a
// save that died: a live save writes its bytes and moves the file within one
// call, touching it all along, so no live writer's file is ever this old.
inline constexpr std::chrono::minutes kStaleTemporaryAge{15};

// True for a left-behind temporary file: a name of our pattern, or of the
// fixed "<name>.json.tmp", "<name>.lumo.tmp", "<name>.zip.tmp" and
// "settings.ini.tmp" that earlier versions used, last written more than
// kStaleTemporaryAge before `now`.
bool isStaleTemporary(const std::filesystem::path& file, std::filesystem::file_time_type now);

// Which left-behind temporary files a sweep of a folder removes.
enum class TemporarySweep : std::uint8_t {
    // A folder anyone may be writing into: the stale ones (isStaleTemporary).
    Stale,
    // A folder that every writer of ours writes into under the lock the
    // caller holds: no save of ours is under way there, so every file of our
    // pattern is a dead save's, whatever its age. The fixed names earlier
    // versions wrote without the lock still go by their age.
    UnderLock,
    // A folder of the user's (an export's): only files of our own pattern
    // that are stale; "notes.json.tmp" there may be another program's.
    OwnOnly,
};

// Removes the folder's left-behind temporary files (not recursive); errors
// are ignored, the next call tries again.
void removeStaleTemporaries(const std::filesystem::path& folder, TemporarySweep sweep = TemporarySweep::Stale);
// The same over a listing of the folder the caller made already.
void removeStaleTemporaries(const std::vector<FolderEntry>& entries, TemporarySweep sweep = TemporarySweep::Stale);

// Writes the bytes to a new temporary file in the folder, created
// exclusively (a name nobody holds, never opening another writer's file),
// flushes them to the disk and closes it. On failure the partial file is
// removed and `message` holds the system's text; `path` is the name tried.
bool writeTemporaryFile(const std::filesystem::path& folder, std::string_view bytes, std::filesystem::path& path,
                        std::string& message);

// Puts the bytes in the file's place in one step, as the library's saves do:
// a temporary file of its own beside the file, flushed, moved over it (or to
// its name when there is no file yet), the folder flushed. A file that is a
// symbolic link stays one: the file it leads to is replaced beside itself.
// The replaced file's permissions stay, and a read-only file is not replaced
// (moveFileOver, settings_files.h). Stale temporary files of our own pattern
// that an earlier write left in the folder (OwnOnly) go. On failure the file
// is as it was, no temporary file stays and `message` holds the system's text.
bool replaceFile(const std::filesystem::path& file, std::string_view bytes, std::string& message);

enum class MoveResult : std::uint8_t { Moved, TargetExists, Failed };

// Renames `from` to `to` only when `to` does not exist, in one step that a
// second writer cannot slip between (no-replace rename, or a hard link and
// the unlink of `from`). TargetExists leaves both files as they were. On
// Windows the move is written through; elsewhere the new name is durable once
// the caller has flushed the folder (flushFolder, system_files.h).
MoveResult moveToNewName(const std::filesystem::path& from, const std::filesystem::path& to, std::string& message);

// Removes a file; a missing file is no error.
bool removeFileIfPresent(const std::filesystem::path& file, std::string& message);

// An exclusive lock on a lock file beside the data it guards, held for the
// object's life. The lock belongs to the open file handle, so it excludes
// other instances in the same process as well as other processes, and the
// system lets it go when its process dies: a crash leaves no lock behind.
//
// A lock is held by a live process or by nobody: the file merely being there
// means nothing. A lock file that may not be written (read-only, another
// user's, on a read-only disk) is opened for reading and locks all the same
// (flock; on Windows a handle that shares nothing still shows a live holder
// as a sharing violation, which an access denial is not). On Windows a lock
// file is hidden, since a leading dot hides nothing there.
class FileLock {
public:
    // Waits at most `patience` for a lock that a live holder has; none with
    // "it stays locked by another instance" when it stayed held. A lock that
    // cannot be had at all (a folder of that name, "it is a folder, not a
    // lock file"; a file that does not open, the system's text) gives none at
    // once, never after a wait. `waiting`, when given, is called once when
    // the lock is found held, before the wait; a patience of 0 never waits.
    static std::optional<FileLock> acquire(const std::filesystem::path& lockFile, std::string& message,
                                           std::chrono::milliseconds patience = std::chrono::milliseconds(5000),
                                           const std::function<void()>& waiting = {});
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    ~FileLock();

private:
    FileLock() = default;
    std::intptr_t handle_ = -1;
};

} // namespace lumo::instrument
