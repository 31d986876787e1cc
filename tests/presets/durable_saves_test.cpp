// Saves survive a power cut once they report success, in the order SQLite
// documents for an atomic commit on POSIX systems: the new file's bytes are
// flushed before it is renamed over the old one, and the folder is flushed
// after the rename, so the new name is on the disk too; a folder made for a
// save is flushed into its parent. Checked on Linux by recording the file
// system calls the real code makes (this program's own fsync, rename,
// renameat2 and mkdir note each call, then hand it to the C library). On
// Windows the moves are written through (MOVEFILE_WRITE_THROUGH) after
// FlushFileBuffers, which no test can watch.
#include "presets/platform/exclusive_files.h"
#include "presets/settings/settings.h"
#include "presets/user/user_presets.h"
#include "presets_test_support.h"

#include "documents/json_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#if defined(__linux__)
#  include <dlfcn.h>
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>

namespace {

std::mutex journalMutex;
std::vector<std::string>* journal = nullptr;

void note(const std::string& line) {
    const std::lock_guard<std::mutex> lock(journalMutex);
    if (journal) journal->push_back(line);
}

std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?");
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    note("fsync " + pathOf(fd));
    return next(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    note("rename " + std::string(from) + " " + to);
    return next(from, to);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept {
    static const auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    note("rename " + std::string(from) + " " + to);
    return next(fromFolder, from, toFolder, to, flags);
}

extern "C" int mkdir(const char* path, mode_t mode) noexcept {
    static const auto next = real<int (*)(const char*, mode_t)>("mkdir");
    note("mkdir " + std::string(path));
    return next(path, mode);
}

namespace {

namespace fs = std::filesystem;
using namespace lumo::instrument;

// The calls made while the object lives.
class Journal {
public:
    Journal() {
        const std::lock_guard<std::mutex> lock(journalMutex);
        journal = &lines_;
    }
    ~Journal() {
        const std::lock_guard<std::mutex> lock(journalMutex);
        journal = nullptr;
    }
    std::vector<std::string> lines() const {
        const std::lock_guard<std::mutex> lock(journalMutex);
        return lines_;
    }

private:
    std::vector<std::string> lines_;
};

std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
    const auto at = std::find(lines.begin(), lines.end(), line);
    return at == lines.end() ? -1 : at - lines.begin();
}

// The file `target` was put in place durably: a temporary file beside it was
// flushed, then renamed over it, then the folder was flushed.
void expectDurable(const std::vector<std::string>& lines, const fs::path& target) {
    const std::string folder = target.parent_path().string();
    std::ptrdiff_t renamed = -1;
    std::string temporary;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string suffix = " " + target.string();
        if (lines[i].rfind("rename ", 0) == 0 && lines[i].ends_with(suffix)) {
            renamed = static_cast<std::ptrdiff_t>(i);
            temporary = lines[i].substr(7, lines[i].size() - 7 - suffix.size());
        }
    }
    ASSERT_GE(renamed, 0) << "no rename to " << target << ::testing::PrintToString(lines);
    EXPECT_EQ(fs::path(temporary).parent_path(), target.parent_path());
    const std::ptrdiff_t fileFlushed = indexOf(lines, "fsync " + temporary);
    EXPECT_GE(fileFlushed, 0) << ::testing::PrintToString(lines);
    EXPECT_LT(fileFlushed, renamed) << ::testing::PrintToString(lines);
    const auto folderFlushed = std::find(lines.begin() + renamed, lines.end(), "fsync " + folder);
    EXPECT_NE(folderFlushed, lines.end()) << "the folder is not flushed after the rename "
                                          << ::testing::PrintToString(lines);
}

TEST(DurableSaves, APresetSaveFlushesTheFileThenTheFolder) {
    presetstest::ScratchFolder scratch;
    const fs::path root = fs::canonical(scratch.path()) / "root";
    lumo::doc::Diagnostics d;
    lumo::doc::Package package;
    package.document = *lumo::json::parse(R"({"kind":"instance","plugin":"orvanta","id":"warm","name":"x"})", "", d);
    for (int save = 0; save < 2; ++save) {  // a new preset, then one replaced
        const Journal journal;
        ASSERT_TRUE(saveUserPreset(root, "pads", package, d).has_value());
        expectDurable(journal.lines(), root / "orvanta" / "pads" / "warm.json");
        if (save == 0) {
            // Each folder made is flushed into its parent.
            const std::vector<std::string> lines = journal.lines();
            for (const fs::path& made : {root, root / "orvanta", root / "orvanta" / "pads"}) {
                const std::ptrdiff_t at = indexOf(lines, "mkdir " + made.string());
                ASSERT_GE(at, 0) << made;
                EXPECT_NE(std::find(lines.begin() + at, lines.end(), "fsync " + made.parent_path().string()),
                          lines.end())
                    << made;
            }
        }
    }
}

TEST(DurableSaves, SettingsAndExportsFlushTheFileThenTheFolder) {
    presetstest::ScratchFolder scratch;
    const fs::path folder = fs::canonical(scratch.path());
    {
        const Journal journal;
        lumo::Settings settings = lumo::Settings::forFile(folder / "settings.ini");
        settings.setString("ui.mode", "simple");
        ASSERT_TRUE(settings.save()) << settings.lastError;
        expectDurable(journal.lines(), folder / "settings.ini");
    }
    {
        const Journal journal;
        std::string message;
        ASSERT_TRUE(replaceFile(folder / "exported.lumo", "bytes", message)) << message;
        expectDurable(journal.lines(), folder / "exported.lumo");
    }
}

} // namespace
#endif
