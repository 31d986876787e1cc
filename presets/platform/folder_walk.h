#pragma once
// Walks of a folder tree that always end. A folder is known by its identity
// (device and inode; on Windows volume serial number and file index), not by
// its name, so a loop of links, a link to a folder above the walk's top, two
// names of one folder, or a share whose server follows links (where a link
// shows as a plain folder, as it does under Windows compatibility layers) is
// entered once; and no walk goes deeper than kMaxFolderDepth below its top.
// Every walk of presets and of the earlier versions' folder goes through here.
//
// Main thread (or the migration tool's thread); blocks on file I/O; never the
// audio thread.
#include "presets/platform/system_files.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace lumo::instrument {

// How many folders below its top a walk enters at most; a folder deeper than
// that is reported and not read.
inline constexpr std::size_t kMaxFolderDepth = 32;

// What names one folder however it is reached.
struct FolderIdentity {
    std::uint64_t volume = 0;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    friend auto operator<=>(const FolderIdentity&, const FolderIdentity&) = default;
};

// The identity of what the path leads to (links followed); none when it
// cannot be taken.
std::optional<FolderIdentity> folderIdentity(const std::filesystem::path& folder);

// The folders a walk has entered, by identity.
class EnteredFolders {
public:
    // True the first time a folder is entered; false when it was entered
    // before (or is one of the folders above the top, see enterAbove). A
    // folder whose identity cannot be taken is entered: the depth limit still
    // ends the walk.
    bool enter(const std::filesystem::path& folder);
    // Marks the folders that hold `top` (its parents up to the root) as
    // entered, so a link that leads up and out of the tree is not followed.
    void enterAbove(const std::filesystem::path& top);

private:
    std::set<FolderIdentity> seen_;
};

enum class WalkProblem : std::uint8_t {
    Unreadable,  // the folder could not be listed at all
    ReadInPart,  // listing stopped part-way; the entries before the error were walked
    TooDeep,     // deeper than kMaxFolderDepth below the top: not read
};

// Lists one folder's direct entries (listFolderEntries is the system's; a
// test may put another in its place).
using ListFolderEntries =
    std::function<std::error_code(const std::filesystem::path& folder, std::vector<FolderEntry>& entries)>;

struct FolderWalk {
    // Each entry of an entered folder that is not a folder walked into: files,
    // other kinds, links to folders (never entered) and missing targets.
    std::function<void(FolderEntry&&)> entry;
    // A folder that was not read whole; depth 0 is the top.
    std::function<void(const std::filesystem::path& folder, std::size_t depth, WalkProblem problem,
                       std::error_code error)>
        problem;
    ListFolderEntries list = listFolderEntries;
    std::size_t maxDepth = kMaxFolderDepth;
};

// Walks `top` depth first, each folder's entries in the order the lister
// gives them, entering a sub-folder where it is met: never a link or
// junction, never a folder entered before (by identity), never one of the
// folders above the top, and never deeper than `maxDepth`. A folder that
// cannot be read is reported and the walk goes on.
void walkFolderTree(const std::filesystem::path& top, const FolderWalk& walk);

} // namespace lumo::instrument
