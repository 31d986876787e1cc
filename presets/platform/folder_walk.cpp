/*
 * Walks a folder tree depth first with a stack of listings instead of recursion, and knows a
 * folder by its volume and file numbers instead of its path. The walk first marks the top's
 * parents and the top itself as entered, then lists the top and keeps taking the next entry of the
 * innermost listing. Files and links go to the entry callback, while a sub-folder must pass the
 * identity check and then the depth check before it is listed.
 */
#include "presets/platform/folder_walk.h"

#include "presets/platform/system_headers.h"

#include <utility>

namespace lumo::instrument {

namespace fs = std::filesystem;

std::optional<FolderIdentity> folderIdentity(const fs::path& folder) {
#if defined(_WIN32)
    // Access 0 asks for metadata only, and FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW
    // open a folder.
    const HANDLE handle = CreateFileW(systemPath(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok) return std::nullopt;
    return FolderIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
#else
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(status.st_dev), 0, static_cast<std::uint64_t>(status.st_ino)};
#endif
}

bool EnteredFolders::enter(const fs::path& folder) {
    const std::optional<FolderIdentity> identity = folderIdentity(folder);
    if (!identity) return true;
    return seen_.insert(*identity).second;
}

void EnteredFolders::enterAbove(const fs::path& top) {
    std::error_code ec;
    fs::path current = fs::absolute(top, ec);
    if (ec) return;
    current = current.lexically_normal();
    // A trailing separator is dropped first: "/a/b/" becomes "/a/b", or the loop would take the
    // top for its own parent.
    if (current.has_filename() == false && current.has_parent_path()) current = current.parent_path();
    for (fs::path parent = current.parent_path(); !parent.empty() && parent != current;
         current = parent, parent = current.parent_path()) {
        if (const std::optional<FolderIdentity> identity = folderIdentity(parent)) seen_.insert(*identity);
    }
}

void walkFolderTree(const fs::path& top, const FolderWalk& walk) {
    struct Level {
        std::vector<FolderEntry> entries;
        std::size_t next = 0;
    };
    EnteredFolders entered;
    entered.enterAbove(top);
    entered.enter(top);
    std::vector<Level> levels;
    const auto read = [&](const fs::path& folder, std::size_t depth) {
        Level level;
        const std::error_code ec = walk.list(folder, level.entries);
        if (ec && walk.problem)
            walk.problem(folder, depth, level.entries.empty() ? WalkProblem::Unreadable : WalkProblem::ReadInPart, ec);
        // Pushed even after an error, so entries listed before it are still walked; an empty level
        // is popped on the next round.
        levels.push_back(std::move(level));
    };
    read(top, 0);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            levels.pop_back();
            continue;
        }
        // The index moves on and the entry is moved out before read() runs, since its push_back
        // may reallocate `levels` and leave `level` dangling.
        FolderEntry found = std::move(level.entries[level.next++]);
        if (found.kind != PathKind::Folder || found.link) {
            if (walk.entry) walk.entry(std::move(found));
            continue;
        }
        // The folder holding `found` is at depth levels.size() - 1.
        const std::size_t depth = levels.size();
        if (!entered.enter(found.path)) continue;  // walked already: a loop or a second name
        // With maxDepth 32, a folder at depth 32 is still read and one at depth 33 is reported.
        if (depth > walk.maxDepth) {
            if (walk.problem) walk.problem(found.path, depth, WalkProblem::TooDeep, {});
            continue;
        }
        read(found.path, depth);
    }
}

} // namespace lumo::instrument
