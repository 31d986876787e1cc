// Walks of folder trees that always end: folders known by their identity, so
// loops of links and second names of a folder are walked once, and a depth
// limit. Where the system flags a link (POSIX, NTFS) it is never entered; a
// share whose server follows links, or a compatibility layer, shows links as
// plain folders, which the lister below stands in for by adding folder
// entries that lead back up the tree.
#include "presets/platform/folder_walk.h"

#include "presets/platform/files.h"
#include "presets/platform/system_files.h"
#include "presets/startup/startup_presets.h"
#include "presets_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#if !defined(_WIN32)
#  include <sys/stat.h>
#endif

namespace {
namespace folder_walk_test {

namespace {

using namespace lumo::instrument;
using presetstest::ScratchFolder;
namespace fs = std::filesystem;

void writeText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    presetstest::writeFile(path, presetstest::Bytes(text.begin(), text.end()));
}

std::string relativeText(const fs::path& path, const fs::path& top) {
    return pathToUtf8(path.lexically_relative(top).generic_u8string()).value_or("?");
}

// A walk's files (relative to the top, sorted) and the folders it reported.
struct Walked {
    std::vector<std::string> files;
    std::vector<std::pair<std::string, WalkProblem>> problems;
};

Walked walk(const fs::path& top, const ListFolderEntries& list, std::size_t maxDepth = kMaxFolderDepth) {
    Walked out;
    FolderWalk w;
    w.list = list;
    w.maxDepth = maxDepth;
    w.entry = [&](FolderEntry&& e) {
        if (e.kind == PathKind::File) out.files.push_back(relativeText(e.path, top));
    };
    w.problem = [&](const fs::path& folder, std::size_t, WalkProblem problem, std::error_code) {
        out.problems.emplace_back(relativeText(folder, top), problem);
    };
    walkFolderTree(top, w);
    std::sort(out.files.begin(), out.files.end());
    return out;
}

// The system's listing with folder entries added that lead elsewhere, as
// links do where nothing flags them: in the folder named (relative to the
// top), an entry named `name` whose path leads to `to` ("..", "../..").
struct Alias {
    std::string in;
    std::string name;
    std::string to;
};

ListFolderEntries withAliases(const fs::path& top, std::vector<Alias> aliases) {
    return [top, aliases](const fs::path& folder, std::vector<FolderEntry>& entries) {
        const std::error_code ec = listFolderEntries(folder, entries);
        for (const Alias& a : aliases) {
            if (relativeText(folder, top) != a.in) continue;
            FolderEntry e;
            // "<folder>/<name>/../<to>": the path leads where a link would.
            fs::create_directories(folder / (a.name + "-real"));
            e.path = folder / (a.name + "-real") / ".." / a.to;
            e.kind = PathKind::Folder;
            entries.push_back(std::move(e));
        }
        return ec;
    };
}

TEST(FolderWalk, LoopsAndSecondNamesAreWalkedOnce) {
    struct Case {
        const char* what;
        std::vector<Alias> aliases;
    };
    const Case cases[] = {
        {"no loop", {}},
        {"a link to its own folder", {{".", "self", "."}}},
        {"a loop of two links", {{"sub", "up", ".."}, {"sub/deeper", "back", ".."}}},
        {"a link to a folder above the top", {{"sub", "out", "../.."}}},
        {"a link to the root of the disk", {{"sub", "root", "/"}}},
        {"a second name of a sub-folder", {{".", "alias", "sub/deeper"}}},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        const fs::path top = scratch.path() / "old";
        writeText(top / "a.lmpreset", "a");
        writeText(top / "sub" / "b.lmpreset", "b");
        writeText(top / "sub" / "deeper" / "c.lmpreset", "c");
        // Beside the top: a link out of the tree must not reach it.
        writeText(scratch.path() / "outside.lmpreset", "x");
        const Walked got = walk(top, withAliases(top, c.aliases));
        EXPECT_EQ(got.files, (std::vector<std::string>{"a.lmpreset", "sub/b.lmpreset", "sub/deeper/c.lmpreset"}))
            << c.what;
        EXPECT_TRUE(got.problems.empty()) << c.what;
    }
}

// Folders below the limit are walked; the first one past it is reported and
// not read, and nothing below it is reached.
TEST(FolderWalk, DepthIsLimited) {
    ScratchFolder scratch;
    const fs::path top = scratch.path() / "old";
    fs::path folder = top;
    std::vector<std::string> expected;
    for (std::size_t depth = 0; depth <= 5; ++depth) {
        writeText(folder / "p.lmpreset", "p");
        if (depth <= 3) expected.push_back(relativeText(folder / "p.lmpreset", top));
        folder /= "d";
    }
    std::sort(expected.begin(), expected.end());
    const Walked got = walk(top, listFolderEntries, 3);
    EXPECT_EQ(got.files, expected);
    ASSERT_EQ(got.problems.size(), 1u);
    EXPECT_EQ(got.problems[0].first, "d/d/d/d");
    EXPECT_EQ(got.problems[0].second, WalkProblem::TooDeep);
}

// One folder by two names has one identity; two folders have two.
TEST(FolderWalk, IdentitiesOfFolders) {
    ScratchFolder scratch;
    fs::create_directories(scratch.path() / "a" / "b");
    fs::create_directories(scratch.path() / "c");
    const auto a = folderIdentity(scratch.path() / "a");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(folderIdentity(scratch.path() / "a" / "b" / ".."), a);
    EXPECT_NE(folderIdentity(scratch.path() / "c"), a);
    EXPECT_FALSE(folderIdentity(scratch.path() / "missing").has_value());
    EnteredFolders entered;
    EXPECT_TRUE(entered.enter(scratch.path() / "a"));
    EXPECT_FALSE(entered.enter(scratch.path() / "c" / ".." / "a"));
    entered.enterAbove(scratch.path() / "c");
    EXPECT_FALSE(entered.enter(scratch.path()));
    EXPECT_TRUE(entered.enter(scratch.path() / "c"));
}

#if !defined(_WIN32)
// The start-up list over an earlier versions' folder with real links that
// loop (to itself, to a folder above, two links to each other) and a named
// pipe with a preset's extension: it ends, each preset listed once, and the
// pipe is never waited on.
TEST(FolderWalk, StartupListEndsWithEachPresetOnce) {
    ScratchFolder scratch;
    const fs::path old = scratch.path() / "old";
    writeText(old / "a.lmpreset", "{\"name\":\"A\"}");
    writeText(old / "x" / "b.lmpreset", "{\"name\":\"B\"}");
    fs::create_directories(old / "y");
    fs::create_directory_symlink("..", old / "x" / "up");
    fs::create_directory_symlink("../x", old / "y" / "to-x");
    fs::create_directory_symlink("../y", old / "x" / "to-y");
    fs::create_directory_symlink("../..", old / "y" / "out");
    ASSERT_EQ(::mkfifo((old / "pipe.lmpreset").c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    const auto list = loadUserPresets({}, old);
    testing::internal::GetCapturedStderr();
    std::vector<std::string> names;
    for (const PresetEntry& e : list) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
}
#endif

} // namespace

} // namespace folder_walk_test
} // namespace
