// The one place the presets code reaches the file system by name: the long
// form of Windows paths (a pure text function, checked on every platform),
// folders made and listed, links followed, and a file replaced in one step;
// and the library, settings and export working on a path far beyond the
// classic Windows limit.
#include "presets/platform/system_files.h"

#include "presets/platform/exclusive_files.h"
#include "presets/platform/files.h"
#include "presets/settings/settings.h"
#include "presets/user/user_presets.h"
#include "presets_test_support.h"

#include "documents/json_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cerrno>
#  include <cstring>
#endif

namespace {
namespace system_files_test {

namespace {

namespace fs = std::filesystem;
using namespace lumo::instrument;
using presetstest::ScratchFolder;

std::string readText(const fs::path& path) {
    const FileBytes read = readWholeFile(path);
    return std::string(read.bytes.begin(), read.bytes.end());
}

std::vector<std::string> entryNames(const fs::path& folder) {
    std::vector<std::string> out;
    std::vector<FolderEntry> entries;
    EXPECT_FALSE(listFolderEntries(folder, entries));
    for (const FolderEntry& entry : entries) out.push_back(*pathToUtf8(entry.path.filename()));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(WindowsLongPath, Table) {
    const std::wstring a100(100, L'a'), b100(100, L'b'), c60(60, L'c');
    // 3 + 100 + 1 + 100 + 1 + 60 = 265 characters: past the classic limit.
    const std::wstring longDrive = L"C:\\" + a100 + L"\\" + b100 + L"\\" + c60;
    const std::wstring longTail = a100 + L"\\" + b100 + L"\\" + c60;
    const std::wstring atLimit = L"C:\\" + std::wstring(kClassicPathLimit - 3, L'x');
    struct Case {
        std::wstring in;
        std::wstring out;
    };
    const Case cases[] = {
        // Short paths stay as they are, also at the limit itself.
        {L"C:\\Users\\u\\AppData\\Roaming\\Lumo\\Presets\\orvanta\\pads\\warm.json",
         L"C:\\Users\\u\\AppData\\Roaming\\Lumo\\Presets\\orvanta\\pads\\warm.json"},
        {atLimit, atLimit},
        {atLimit + L"y", L"\\\\?\\" + atLimit + L"y"},
        // A drive path: the prefix, and the text unchanged where it is plain.
        {longDrive, L"\\\\?\\" + longDrive},
        // Forward slashes and merged separators, which the long form takes
        // literally.
        {L"C:/" + a100 + L"//" + b100 + L"/" + c60, L"\\\\?\\" + longDrive},
        {L"c:\\\\" + a100 + L"\\\\\\" + b100 + L"\\" + c60 + L"\\", L"\\\\?\\c:\\" + longTail},
        // "." and "..": resolved, never above the drive's root.
        {L"C:\\" + a100 + L"\\.\\" + b100 + L"\\skip\\..\\" + c60, L"\\\\?\\" + longDrive},
        {L"C:\\..\\..\\" + a100 + L"\\" + b100 + L"\\" + c60, L"\\\\?\\" + longDrive},
        // A share: "\\?\UNC\", and ".." stops at the share.
        {L"\\\\server\\share\\" + longTail, L"\\\\?\\UNC\\server\\share\\" + longTail},
        {L"//server/share/../" + a100 + L"/" + b100 + L"/" + c60, L"\\\\?\\UNC\\server\\share\\" + longTail},
        // Already long, a device, the NT form: as they are.
        {L"\\\\?\\" + longDrive, L"\\\\?\\" + longDrive},
        {L"\\\\.\\" + longTail, L"\\\\.\\" + longTail},
        {L"\\??\\" + longDrive, L"\\??\\" + longDrive},
        // Relative paths and a drive's current folder cannot take the form.
        {longTail + L"\\x", longTail + L"\\x"},
        {L"C:" + longTail, L"C:" + longTail},
        {L"\\" + longTail, L"\\" + longTail},
        {L"\\\\" + std::wstring(260, L's'), L"\\\\" + std::wstring(260, L's')},  // a server, no share
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowsLongPath(c.in), c.out) << std::string(c.in.begin(), c.in.end());
    }
}

TEST(SystemFiles, CreateFoldersAndTheirReasons) {
    ScratchFolder scratch;
    const fs::path deep = scratch.path() / "a" / "b" / "c";
    std::string message;
    ASSERT_TRUE(createFolders(deep, message)) << message;
    EXPECT_EQ(pathKind(deep), PathKind::Folder);
    EXPECT_TRUE(createFolders(deep, message)) << "a folder that is there is fine";

    presetstest::writeFile(scratch.path() / "file", {1});
    EXPECT_FALSE(createFolders(scratch.path() / "file" / "below", message));
    EXPECT_EQ(message, systemErrorText(
#if defined(_WIN32)
                           ERROR_PATH_NOT_FOUND
#else
                           ENOTDIR
#endif
                           ));
    EXPECT_FALSE(createFolders(scratch.path() / "file", message));
    EXPECT_FALSE(message.empty());
}

TEST(SystemFiles, ListsEntriesByKind) {
    ScratchFolder scratch;
    presetstest::writeFile(scratch.path() / "a.json", {1});
    fs::create_directories(scratch.path() / "bank");
    std::vector<FolderEntry> entries;
    EXPECT_FALSE(listFolderEntries(scratch.path(), entries));
    std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.path < y.path; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, scratch.path() / "a.json");
    EXPECT_EQ(entries[0].kind, PathKind::File);
    EXPECT_EQ(entries[1].path, scratch.path() / "bank");
    EXPECT_EQ(entries[1].kind, PathKind::Folder);
    std::vector<FolderEntry> none;
    EXPECT_TRUE(listFolderEntries(scratch.path() / "missing", none));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(pathKind(scratch.path() / "missing"), PathKind::Missing);
    EXPECT_FALSE(nameExists(scratch.path() / "missing"));
}

// A link (or a chain of them, relative or absolute) is followed to the file it
// leads to, and replaceFile writes there, keeping the link.
TEST(SystemFiles, LinksAreFollowedAndKept) {
    ScratchFolder scratch;
    const fs::path real = scratch.path() / "dotfiles" / "real.ini";
    fs::create_directories(real.parent_path());
    presetstest::writeFile(real, {'o', 'l', 'd'});
    std::error_code ec;
    fs::create_symlink("dotfiles/real.ini", scratch.path() / "first", ec);
    if (ec) GTEST_SKIP() << "this system makes no symbolic links here: " << ec.message();
    fs::create_symlink(scratch.path() / "first", scratch.path() / "second");
    EXPECT_TRUE(sameExistingFile(resolveLinks(scratch.path() / "second"), real));
    EXPECT_EQ(resolveLinks(real), real);
    EXPECT_EQ(pathKind(scratch.path() / "second"), PathKind::File);

    std::string message;
    ASSERT_TRUE(replaceFile(scratch.path() / "second", "new", message)) << message;
    EXPECT_TRUE(fs::is_symlink(scratch.path() / "second"));
    EXPECT_TRUE(fs::is_symlink(scratch.path() / "first"));
    EXPECT_EQ(readText(real), "new");
    EXPECT_EQ(entryNames(real.parent_path()), std::vector<std::string>{"real.ini"});
}

TEST(SystemFiles, ReplaceFileMakesOrReplacesWhole) {
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "export.lumo";
    std::string message;
    ASSERT_TRUE(replaceFile(file, "first", message)) << message;
    ASSERT_TRUE(replaceFile(file, "second, longer", message)) << message;
    EXPECT_EQ(readText(file), "second, longer");
    EXPECT_EQ(entryNames(scratch.path()), std::vector<std::string>{"export.lumo"});

    // A folder of that name cannot be replaced; nothing stays behind.
    fs::create_directories(scratch.path() / "taken" / "inside");
    EXPECT_FALSE(replaceFile(scratch.path() / "taken", "x", message));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(entryNames(scratch.path()), (std::vector<std::string>{"export.lumo", "taken"}));
    // Nor a file in a folder that does not exist.
    EXPECT_FALSE(replaceFile(scratch.path() / "missing" / "x.lumo", "x", message));
    EXPECT_EQ(message, systemErrorText(
#if defined(_WIN32)
                           ERROR_PATH_NOT_FOUND
#else
                           ENOENT
#endif
                           ));
}

// An export over a file keeps what the user set on it: its permissions stay,
// and a file made read-only is refused ("it is read-only") and left as it
// was, on every platform. A killed export's temporary file in that folder
// goes at the next export there once it is stale; a fresh one may be an
// export under way, and files of other programs stay whatever their age.
TEST(SystemFiles, ReplaceFileKeepsModesReadOnlyFilesAndSweepsItsLeftovers) {
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "export.lumo";
    std::string message;
    ASSERT_TRUE(replaceFile(file, "first", message)) << message;
#if !defined(_WIN32)
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(replaceFile(file, "second", message)) << message;
    EXPECT_EQ(presetstest::fileMode(file), 0600u);
#endif
    presetstest::setReadOnly(file, true);
    EXPECT_FALSE(replaceFile(file, "third", message));
    EXPECT_EQ(message, "it is read-only");
    presetstest::setReadOnly(file, false);
    EXPECT_EQ(readText(file), std::string(
#if defined(_WIN32)
                                  "first"
#else
                                  "second"
#endif
                                  ));

    const auto old = fs::file_time_type::clock::now() - kStaleTemporaryAge - std::chrono::minutes(1);
    const std::pair<const char*, bool> leftovers[] = {
        {".orvanta-0123456789abcdef.tmp", true},   // a killed export's
        {".orvanta-fedcba9876543210.tmp", false},  // fresh: perhaps an export under way
        {"notes.json.tmp", false},                 // another program's, however old
    };
    for (const auto& [name, stale] : leftovers) {
        presetstest::writeFile(scratch.path() / name, {1, 2, 3});
        if (stale || std::string_view(name) == "notes.json.tmp") fs::last_write_time(scratch.path() / name, old);
    }
    ASSERT_TRUE(replaceFile(file, "fourth", message)) << message;
    EXPECT_EQ(entryNames(scratch.path()),
              (std::vector<std::string>{".orvanta-fedcba9876543210.tmp", "export.lumo", "notes.json.tmp"}));
}

#if !defined(_WIN32)
// The disk fills up half-way: the file that was there keeps its bytes, the
// reason is the system's, no temporary file stays.
TEST(SystemFiles, ReplaceFileOnAFullDiskKeepsTheOldFile) {
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "export.lumo";
    std::string message;
    ASSERT_TRUE(replaceFile(file, "the old preset", message));
    bool replaced = true;
    {
        const presetstest::FullDisk full(100);
        replaced = replaceFile(file, std::string(1000, 'n'), message);
    }
    EXPECT_FALSE(replaced);
    EXPECT_EQ(message, std::strerror(EFBIG));
    EXPECT_EQ(readText(file), "the old preset");
    EXPECT_EQ(entryNames(scratch.path()), std::vector<std::string>{"export.lumo"});
}
#endif

// Far past the classic Windows limit (about 400 characters, every folder and
// file name valid): the library saves, lists, finds and loads a preset,
// removes the copy it replaces, the settings store saves and reads, and a
// file is replaced whole. On Windows every call goes through the long form;
// elsewhere the same calls show nothing depends on it.
TEST(SystemFiles, EverythingWorksOnLongPaths) {
    ScratchFolder scratch;
    const fs::path root = scratch.path() / std::string(80, 'r') / std::string(80, 's');
    const std::string bank(60, 'b');
    const std::string id(kMaxPresetIdBytes, 'i');
    ASSERT_GT(pathToUtf8(root / "orvanta" / bank / (id + ".lumo"))->size(), 400u);

    lumo::doc::Diagnostics d;
    const auto document = [&](const std::string& name) {
        lumo::doc::Package p;
        p.document = *lumo::json::parse(R"({"kind":"instance","plugin":"orvanta","id":")" + id + R"(","name":")" +
                                            name + "\"}",
                                        "", d);
        return p;
    };
    ASSERT_EQ(saveUserPreset(root, bank, document("plain"), d).value_or("none"), "user:" + bank + "/" + id)
        << (d.empty() ? "" : d.back().message);
    lumo::doc::Package zipped = document("zipped");
    zipped.addAsset({1, 2, 3});
    fs::path saved;
    PresetSaveOptions options;
    options.savedFile = &saved;
    ASSERT_TRUE(saveUserPreset(root, bank, zipped, d, options).has_value()) << (d.empty() ? "" : d.back().message);
    EXPECT_EQ(saved, root / "orvanta" / bank / (id + ".lumo"));
    EXPECT_EQ(listFolder(root / "orvanta" / bank, false), std::vector<fs::path>{saved});  // the plain copy went
    lumo::doc::Diagnostics scan;
    const auto listed = scanUserPresets(root / "orvanta", "user", scan);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].presetId, id);
    const auto found = findUserPreset(root / "orvanta", bank, id, d);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->document.find("name")->string(), "zipped");

    const fs::path settingsFile = root / std::string(200, 'c') / "settings.ini";
    lumo::Settings settings = lumo::Settings::forFile(settingsFile);
    settings.setString("ui.mode", "simple");
    ASSERT_TRUE(settings.save()) << settings.lastError;
    EXPECT_EQ(lumo::Settings::forFile(settingsFile).string("ui.mode", ""), "simple");

    const fs::path exported = root / (std::string(200, 'e') + ".lumo");
    std::string message;
    ASSERT_TRUE(replaceFile(exported, "one", message)) << message;
    ASSERT_TRUE(replaceFile(exported, "two", message)) << message;
    EXPECT_EQ(readText(exported), "two");
}

} // namespace

} // namespace system_files_test
} // namespace
