#include "presets/settings/settings.h"

#include "presets/platform/exclusive_files.h"
#include "presets/platform/settings_files.h"

#include "env_scope.h"
#include "tests/support/comma_locale.h"
#include "presets_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#if !defined(_WIN32)
#  include <cerrno>
#  include <cstring>
#  include <sys/stat.h>
#endif

namespace {
namespace settings_test {

namespace fs = std::filesystem;
using lumo::Settings;

namespace {

// A fresh folder of this test's own, removed with everything in it.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        std::random_device random;
        path = fs::temp_directory_path() / ("orvanta-settings-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path file() const { return path / "settings.ini"; }
};

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string describe(const Settings& s) {
    std::string out;
    for (const auto& [key, value] : s.values) out += "[" + key + "]=[" + value + "]";
    return out;
}

} // namespace

TEST(SettingsFile, LoadTable) {
    const struct { std::string text; std::string values; const char* error; } cases[] = {
        // Comments, blanks around a line and around "=".
        {"# a comment\n  ui.size = 1.25  \nui.mode=simple\n", "[ui.mode]=[simple][ui.size]=[1.25]", ""},
        {"; also a comment\n\n\t\n   # indented comment\nk = v", "[k]=[v]", ""},
        // The first "=" splits; the value may hold more.
        {"a = b = c\n", "[a]=[b = c]", ""},
        // Bad lines are skipped; only the first is named.
        {"ok = 1\n= x\nno equals here\nlast = 2\n", "[last]=[2][ok]=[1]", ": line 2 is not key = value; skipped"},
        {"no equals\n = y\n", "", ": line 1 is not key = value; skipped"},
        // CR LF line ends; the last line may lack its LF.
        {"a = 1\r\nb = 2\r\n", "[a]=[1][b]=[2]", ""},
        {"a = 1\r\nb = two", "[a]=[1][b]=[two]", ""},
        // The last of two lines with one key wins.
        {"k = first\nk = second\n", "[k]=[second]", ""},
        // Escapes: \n, \r, any other byte as itself, a lone backslash at the end stays.
        {"k = a\\nb\\rc\\\\d\\x\\", "[k]=[a\nb\rc\\dx\\]", ""},
        {"k = tab\there\n", "[k]=[tab\there]", ""},
        {"empty =\n", "[empty]=[]", ""},
        // A byte-order mark before the first line is no part of its key.
        {"\xEF\xBB\xBFui.mode = pro\n", "[ui.mode]=[pro]", ""},
        {"\xEF\xBB\xBF", "", ""},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        writeBytes(folder.file(), c.text);
        const Settings s = Settings::forFile(folder.file());
        EXPECT_EQ(describe(s), c.values) << c.text;
        const std::string expected = *c.error ? lumo::instrument::settingsPathText(folder.file()) + c.error : "";
        EXPECT_EQ(s.lastError, expected) << c.text;
    }
}

TEST(SettingsFile, MissingFileIsNoError) {
    ScratchFolder folder;
    const Settings s = Settings::forFile(folder.path / "sub" / "settings.ini");
    EXPECT_TRUE(s.values.empty());
    EXPECT_EQ(s.lastError, "");
}

TEST(SettingsFile, UnreadableFileIsReportedWithItsReason) {
    ScratchFolder folder;
    fs::create_directories(folder.file());  // a folder where the file should be
    const Settings s = Settings::forFile(folder.file());
    EXPECT_EQ(s.lastError, "Cannot read " + lumo::instrument::settingsPathText(folder.file()) + ": it is a folder");

    // So is a file far larger than any settings file.
    ScratchFolder big;
    writeBytes(big.file(), std::string(lumo::instrument::kMaxSettingsFileBytes + 1, '#'));
    EXPECT_EQ(Settings::forFile(big.file()).lastError,
              "Cannot read " + lumo::instrument::settingsPathText(big.file()) + ": it is larger than 1 MiB");
}

#if !defined(_WIN32)
// A named pipe where the file should be is refused at once, not waited on.
TEST(SettingsFile, ANamedPipeIsRefusedAtOnce) {
    ScratchFolder folder;
    fs::create_directories(folder.file().parent_path());
    ASSERT_EQ(mkfifo(folder.file().c_str(), 0600), 0);
    const Settings s = Settings::forFile(folder.file());
    EXPECT_TRUE(s.values.empty());
    EXPECT_EQ(s.lastError,
              "Cannot read " + lumo::instrument::settingsPathText(folder.file()) + ": it is not a regular file");
}
#endif

TEST(SettingsValues, NumberParsingTable) {
    const double fallback = 7.0;
    const double inf = std::numeric_limits<double>::infinity();
    const struct { const char* text; double value; } cases[] = {
        {"-0.5", -0.5}, {".5", 0.5}, {"5.", 5.0}, {"1e3", 1000.0}, {"1E-2", 0.01}, {"2.5e+1", 25.0},
        {"1.5x", fallback}, {"+3", fallback}, {"0x10", fallback}, {" 1", fallback}, {"1 ", fallback},
        {"", fallback}, {".", fallback}, {"-", fallback}, {"1e", fallback}, {"e5", fallback},
        {"inf", inf}, {"-Infinity", -inf}, {"INF", inf}, {"1e999", fallback},
    };
    for (const auto& c : cases) {
        Settings s = Settings::forFile({});
        s.setString("k", c.text);
        EXPECT_EQ(s.number("k", fallback), c.value) << "[" << c.text << "]";
    }
    for (const char* nanText : {"nan", "NaN", "-nan", "nan(ind)", "nan(snan)", "NAN(abc_1)"}) {
        Settings s = Settings::forFile({});
        s.setString("k", nanText);
        EXPECT_TRUE(std::isnan(s.number("k", fallback))) << nanText;
    }
    Settings s = Settings::forFile({});
    EXPECT_EQ(s.number("absent", fallback), fallback);
    EXPECT_EQ(s.string("absent", "dflt"), "dflt");
}

TEST(SettingsValues, WholeNumbersSaturate) {
    const struct { const char* text; std::int32_t value; } cases[] = {
        {"2.9", 2}, {"-2.9", -2}, {"1e300", 2147483647}, {"-1e300", -2147483647 - 1}, {"inf", 2147483647},
        {"-inf", -2147483647 - 1}, {"nan", 5}, {"junk", 5}, {"2147483647.5", 2147483647},
    };
    for (const auto& c : cases) {
        Settings s = Settings::forFile({});
        s.setString("audition.octave", c.text);
        EXPECT_EQ(s.wholeNumber("audition.octave", 5), c.value) << c.text;
    }
}

TEST(SettingsValues, NumberTextTable) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct { double value; const char* text; } cases[] = {
        {2.0, "2"}, {0.25, "0.25"}, {static_cast<double>(1.1f), "1.100000023841858"}, {-0.0, "-0"},
        {1e22, "1e+22"}, {123456.0, "123456"}, {1e-7, "1e-07"}, {inf, "inf"}, {-inf, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(lumo::settingsNumberText(c.value), c.text) << c.value;

    // NaNs by their bits: quiet, signalling, and the processor's default (negative, quiet bit only).
    const struct { std::uint64_t bits; const char* text; } nans[] = {
        {0x7FF8000000000000ull, "nan"},       {0xFFF8000000000000ull, "-nan(ind)"},
        {0x7FF0000000000001ull, "nan(snan)"}, {0xFFF0000000000001ull, "-nan(snan)"},
        {0xFFF8000000000001ull, "-nan"},      {0x7FF8000000000001ull, "nan"},
    };
    for (const auto& n : nans) EXPECT_EQ(lumo::settingsNumberText(std::bit_cast<double>(n.bits)), n.text) << n.text;

    // Every finite text reads back as the same double.
    for (double v : {0.1, 1.0 / 3.0, -123.456e-10, 5e-324, 1.7976931348623157e308}) {
        EXPECT_EQ(lumo::parseSettingsNumber(lumo::settingsNumberText(v)), v);
    }
}

TEST(SettingsSave, WritesSortedEscapedLinesAndNoTemporaryFile) {
    ScratchFolder folder;
    const fs::path file = folder.path / "deeper" / "still" / "settings.ini";
    Settings s = Settings::forFile(file);
    s.setString("ui.mode", "simple");
    s.setNumber("audition.motif", 3);
    s.setString("note", "line one\nback\\slash\rend");
    s.setString("padded", "  blanks  ");
    ASSERT_TRUE(s.save()) << s.lastError;
    EXPECT_EQ(s.lastError, "");
    EXPECT_EQ(readBytes(file), "audition.motif = 3\nnote = line one\\nback\\\\slash\\rend\npadded = \\  blanks \\ \n"
                               "ui.mode = simple\n");
    // No temporary file stays; the lock file does, for the next save.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"settings.ini", "settings.ini.lock"}));

    // Loading again: escapes undone, blanks at the ends of a value kept.
    const Settings again = Settings::forFile(file);
    EXPECT_EQ(again.string("note", ""), "line one\nback\\slash\rend");
    EXPECT_EQ(again.string("padded", ""), "  blanks  ");
    EXPECT_EQ(again.number("audition.motif", 0), 3.0);
    EXPECT_EQ(again.string("ui.mode", ""), "simple");
}

// A host that set a decimal-comma locale: the file keeps points, and a file
// written either way reads back the same.
TEST(SettingsSave, NumbersKeepTheirPointUnderACommaLocale) {
    const orvanta::test::CommaLocale comma;
    ORVANTA_REQUIRE_COMMA_LOCALE(comma);
    ScratchFolder folder;
    Settings s = Settings::forFile(folder.file());
    s.setNumber("ui.size", 1.25);
    ASSERT_TRUE(s.save()) << s.lastError;
    EXPECT_EQ(readBytes(folder.file()), "ui.size = 1.25\n");
    EXPECT_EQ(Settings::forFile(folder.file()).number("ui.size", 0), 1.25);
}

// Every value comes back exactly as it was set, whatever blanks, escapes or
// signs it holds at either end; the text written for each is pinned.
TEST(SettingsSave, ValuesRoundTripExactly) {
    const struct { const char* value; const char* line; } cases[] = {
        {"plain", "k = plain"},
        {" lead", "k = \\ lead"},
        {"trail ", "k = trail\\ "},
        {"  both  ", "k = \\  both \\ "},
        {"\tlead tab", "k = \\\tlead tab"},
        {"trail tab\t", "k = trail tab\\\t"},
        {" \t ", "k = \\ \t\\ "},
        {" ", "k = \\ "},
        {"\t", "k = \\\t"},
        {"", "k = "},
        {"inner  \t  blanks", "k = inner  \t  blanks"},
        {"\\", "k = \\\\"},
        {"\\ ", "k = \\\\\\ "},  // a backslash, then a blank at the end
        {" \\", "k = \\ \\\\"},
        {"ends in \\n text", "k = ends in \\\\n text"},
        {"\r\n", "k = \\r\\n"},
        {"= # ; [x]", "k = = # ; [x]"},
        {"# not a comment", "k = # not a comment"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        Settings s = Settings::forFile(folder.file());
        s.setString("k", c.value);
        ASSERT_TRUE(s.save()) << s.lastError;
        EXPECT_EQ(readBytes(folder.file()), std::string(c.line) + "\n") << "[" << c.value << "]";
        EXPECT_EQ(s.string("k", "?"), c.value) << "[" << c.value << "]";
        EXPECT_EQ(Settings::forFile(folder.file()).string("k", "?"), c.value) << "[" << c.value << "]";
    }
}

// A key whose text begins with the byte-order mark's bytes, written first
// into a new file, keeps them: the file gets a mark of its own before it, so
// the reader does not take the key's bytes for the file's mark.
TEST(SettingsSave, AKeyBeginningWithTheMarksBytesKeepsThem) {
    const std::string key = "\xEF\xBB\xBF\t\xF1";
    ScratchFolder folder;
    Settings s = Settings::forFile(folder.file());
    s.setString(key, "v");
    ASSERT_TRUE(s.save()) << s.lastError;
    EXPECT_EQ(Settings::forFile(folder.file()).string(key, "?"), "v");
    // And again after a second save, now that the file has its mark.
    Settings again = Settings::forFile(folder.file());
    again.setString("other", "w");
    ASSERT_TRUE(again.save()) << again.lastError;
    EXPECT_EQ(Settings::forFile(folder.file()).string(key, "?"), "v");
    EXPECT_EQ(Settings::forFile(folder.file()).string("other", "?"), "w");
}

// Lines the store wrote before blanks were escaped read as they always did:
// blanks around the value are the line's, and every escape means what it
// meant.
TEST(SettingsFile, OlderFilesReadTheSame) {
    const struct { const char* line; const char* value; } cases[] = {
        {"k =   blanks  ", "blanks"},
        {"k = \ttabbed\t", "tabbed"},
        {"k = back\\\\slash\\\\", "back\\slash\\"},
        {"k = line\\nfeed\\r", "line\nfeed\r"},
        {"k = a\\\\ ", "a\\"},  // an escaped backslash, then the line's blank
        {"k = lone\\", "lone\\"},
        {"k = lone\\\r", "lone\\"},  // the same with a CR LF line end
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        writeBytes(folder.file(), std::string(c.line) + "\n");
        EXPECT_EQ(Settings::forFile(folder.file()).string("k", "?"), c.value) << c.line;
    }
}

// A file edited by hand keeps what the store does not own: comments, blank
// lines, lines it cannot read, an earlier line of a key written twice, CR LF
// line ends and a byte-order mark; only the changed key's line is rewritten,
// and a new key follows at the end in the file's line ends.
TEST(SettingsSave, KeepsTheFileAsWritten) {
    struct Case {
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"# written by hand\nfuture.key = keep me\nui.size = 1.5\n",
         "# written by hand\nfuture.key = keep me\nui.size = 2\nui.mode = simple\n"},
        {"\xEF\xBB\xBF; settings\n\n  # indented\nno equals here\n= no key\nui.size=1\n\nui.size = 1.5   # late\n[section]\n"
         "tail = end",
         "\xEF\xBB\xBF; settings\n\n  # indented\nno equals here\n= no key\nui.size=1\n\nui.size = 2\n[section]\n"
         "tail = end\nui.mode = simple\n"},
        {"# crlf\r\nui.size = 1\r\nother = x\r\n", "# crlf\r\nui.size = 2\r\nother = x\r\nui.mode = simple\r\n"},
        // A byte-order mark stays, and the key on its line is changed there,
        // not written again below.
        {"\xEF\xBB\xBFui.size = 1.5\n", "\xEF\xBB\xBFui.size = 2\nui.mode = simple\n"},
        {"\xEF\xBB\xBF", "\xEF\xBB\xBFui.mode = simple\nui.size = 2\n"},
        {"", "ui.mode = simple\nui.size = 2\n"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        writeBytes(folder.file(), c.before);
        Settings s = Settings::forFile(folder.file());
        s.setNumber("ui.size", 2.0);
        s.setString("ui.mode", "simple");
        ASSERT_TRUE(s.save()) << s.lastError;
        EXPECT_EQ(readBytes(folder.file()), c.after) << c.before;
        // A save that changes nothing leaves every byte.
        ASSERT_TRUE(s.save());
        EXPECT_EQ(readBytes(folder.file()), c.after) << c.before;
        EXPECT_EQ(Settings::forFile(folder.file()).number("ui.size", 0), 2.0) << c.before;
    }
}

#if !defined(_WIN32)
// A settings file that is a link into another folder (a folder of dotfiles)
// stays that link: the file it leads to is replaced beside itself, and no
// temporary file stays in either folder. A link to a file not made yet makes
// it.
TEST(SettingsSave, WritesThroughALinkToItsTarget) {
    for (const bool targetExists : {true, false}) {
        ScratchFolder folder;
        const fs::path dotfiles = folder.path / "dotfiles";
        const fs::path settingsFolder = folder.path / "config";
        fs::create_directories(dotfiles);
        fs::create_directories(settingsFolder);
        if (targetExists) writeBytes(dotfiles / "orvanta.ini", "# mine\nui.size = 1\n");
        fs::create_symlink("../dotfiles/orvanta.ini", settingsFolder / "settings.ini");
        Settings s = Settings::forFile(settingsFolder / "settings.ini");
        s.setString("ui.mode", "simple");
        ASSERT_TRUE(s.save()) << s.lastError;
        EXPECT_TRUE(fs::is_symlink(settingsFolder / "settings.ini"));
        EXPECT_EQ(fs::read_symlink(settingsFolder / "settings.ini"), fs::path("../dotfiles/orvanta.ini"));
        EXPECT_EQ(readBytes(dotfiles / "orvanta.ini"),
                  targetExists ? "# mine\nui.size = 1\nui.mode = simple\n" : "ui.mode = simple\n");
        std::vector<std::string> names;
        for (const fs::path& f : {dotfiles, settingsFolder})
            for (const auto& entry : fs::directory_iterator(f)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"orvanta.ini", "settings.ini", "settings.ini.lock"}));
    }
}

// A write that fails part-way (the disk fills up) names the settings file
// (not the temporary one beside it) and the system's reason, and leaves the
// old file.
TEST(SettingsSave, AFullDiskIsReportedWithItsReason) {
    ScratchFolder folder;
    writeBytes(folder.file(), "ui.mode = pro\n");
    Settings s = Settings::forFile(folder.file());
    s.setString("ui.mode", std::string(4096, 's'));
    bool saved = true;
    {
        const presetstest::FullDisk full(1024);
        saved = s.save();
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(s.lastError, "Cannot write " + lumo::instrument::settingsPathText(folder.file()) + ": " +
                               std::strerror(EFBIG));
    EXPECT_EQ(readBytes(folder.file()), "ui.mode = pro\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"settings.ini", "settings.ini.lock"}));
}
#endif

TEST(SettingsSave, FailuresLeaveTheOldFile) {
    const std::string old = "ui.mode = pro\n";
    {
        // The lock cannot be taken: a folder holds the lock file's name.
        ScratchFolder folder;
        writeBytes(folder.file(), old);
        Settings s = Settings::forFile(folder.file());
        s.setString("ui.mode", "simple");
        fs::path lock = folder.file();
        lock += ".lock";
        fs::remove(lock);  // the load's lock file
        fs::create_directories(lock / "inside");
        EXPECT_FALSE(s.save());
        const std::string prefix = "Cannot lock " + lumo::instrument::settingsPathText(lock) + ": ";
        EXPECT_EQ(s.lastError.substr(0, prefix.size()), prefix) << s.lastError;
        EXPECT_EQ(readBytes(folder.file()), old);
        EXPECT_EQ(s.string("ui.mode", ""), "simple");  // the map is kept for a later save
        fs::remove_all(lock);
        ASSERT_TRUE(s.save()) << s.lastError;
        EXPECT_EQ(readBytes(folder.file()), "ui.mode = simple\n");
    }
    {
        // The file cannot be read again before the changed keys go in (a
        // folder holds its name): writing would erase what it holds.
        ScratchFolder folder;
        fs::create_directories(folder.file() / "inside");
        Settings s = Settings::forFile(folder.file());
        s.lastError.clear();
        s.setString("ui.mode", "simple");
        EXPECT_FALSE(s.save());
        EXPECT_EQ(s.lastError, "Cannot read " + lumo::instrument::settingsPathText(folder.file()) + ": it is a folder");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"settings.ini", "settings.ini.lock"}));  // no temporary file
        EXPECT_TRUE(fs::is_directory(folder.file() / "inside"));
    }
    {
        // The folder cannot be made: a file stands where a parent folder should be.
        ScratchFolder folder;
        writeBytes(folder.path / "blocked", "x");
        Settings s = Settings::forFile(folder.path / "blocked" / "settings.ini");
        s.setString("k", "v");
        EXPECT_FALSE(s.save());
        const std::string prefix =
            "Cannot create " + lumo::instrument::settingsPathText(folder.path / "blocked") + ": ";
        EXPECT_EQ(s.lastError.substr(0, prefix.size()), prefix) << s.lastError;
        EXPECT_EQ(readBytes(folder.path / "blocked"), "x");
    }
    {
        // No folder at all.
        Settings s = Settings::forFile({});
        EXPECT_EQ(s.lastError, "Cannot find the user's settings folder");
        s.setString("k", "v");
        EXPECT_FALSE(s.save());
        EXPECT_EQ(s.lastError, "Cannot find the user's settings folder");
    }
}

// Two stores over one file (two plug-in instances): each save writes only
// the keys its store changed, over what the file holds then, and the store
// learns the other's keys.
TEST(SettingsSave, TwoStoresKeepEachOthersChanges) {
    ScratchFolder folder;
    writeBytes(folder.file(), "shared = old\n");
    Settings first = Settings::forFile(folder.file());
    Settings second = Settings::forFile(folder.file());
    first.setString("ui.mode", "simple");
    second.setNumber("ui.keys", 1);
    second.setString("shared", "second");
    ASSERT_TRUE(first.save()) << first.lastError;
    ASSERT_TRUE(second.save()) << second.lastError;
    EXPECT_EQ(readBytes(folder.file()), "shared = second\nui.mode = simple\nui.keys = 1\n");
    EXPECT_EQ(second.string("ui.mode", ""), "simple");
    // A key the first store did not change since is not written back.
    first.setNumber("ui.sources", 0);
    ASSERT_TRUE(first.save());
    EXPECT_EQ(readBytes(folder.file()), "shared = second\nui.mode = simple\nui.keys = 1\nui.sources = 0\n");
    EXPECT_EQ(first.string("shared", ""), "second");
}

// A save killed half-way left a temporary file. Every save writes its own
// under the settings lock, which the next save holds: any of ours goes then,
// however fresh (a killed save leaves no live writer behind). The fixed name
// of earlier versions, written without the lock, goes when it is old.
TEST(SettingsSave, StaleTemporaryFilesAreRemoved) {
    for (const char* fresh : {"settings.ini.tmp", ".orvanta-00000000000000bb.tmp"}) {
        ScratchFolder folder;
        const auto old =
            fs::file_time_type::clock::now() - lumo::instrument::kStaleTemporaryAge - std::chrono::minutes(1);
        for (const char* name : {"settings.ini.tmp", ".orvanta-00000000000000aa.tmp", ".orvanta-00000000000000bb.tmp",
                                 "notes.tmp"}) {
            writeBytes(folder.path / name, "half");
            if (std::string_view(name) != fresh) fs::last_write_time(folder.path / name, old);
        }
        Settings s = Settings::forFile(folder.file());
        s.setString("k", "v");
        ASSERT_TRUE(s.save());
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {"notes.tmp", "settings.ini", "settings.ini.lock"};
        if (std::string_view(fresh) == "settings.ini.tmp") expected.push_back("settings.ini.tmp");
        EXPECT_EQ(names, expected) << fresh;
    }
}

// A save keeps what the user set on the file: its permissions stay, and a
// file made read-only is not replaced (as Windows refuses it too); the old
// text stays and the reason is told.
TEST(SettingsSave, KeepsTheFilesModeAndLeavesAReadOnlyFile) {
    ScratchFolder folder;
    writeBytes(folder.file(), "ui.mode = simple\n");
#if !defined(_WIN32)
    fs::permissions(folder.file(), fs::perms::owner_read | fs::perms::owner_write);
#endif
    Settings s = Settings::forFile(folder.file());
    s.setString("ui.keys", "1");
    ASSERT_TRUE(s.save()) << s.lastError;
#if !defined(_WIN32)
    EXPECT_EQ(presetstest::fileMode(folder.file()), 0600u);
#endif
    presetstest::setReadOnly(folder.file(), true);
    s.setString("ui.keys", "0");
    EXPECT_FALSE(s.save());
    EXPECT_EQ(s.lastError, "Cannot replace " + lumo::instrument::settingsPathText(folder.file()) + ": it is read-only");
    presetstest::setReadOnly(folder.file(), false);
    EXPECT_EQ(readBytes(folder.file()), "ui.mode = simple\nui.keys = 1\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"settings.ini", "settings.ini.lock"}));  // no temporary file
}

TEST(SettingsFolder, RefusesProductNamesThatLeaveTheFolder) {
    for (const char* product : {"", ".", "..", "a/b", "a\\b", "c:", "\xC3\x28"}) {
        EXPECT_TRUE(lumo::instrument::userSettingsFolder(product).empty()) << product;
    }
}

#if defined(_WIN32)
TEST(SettingsFolder, RoamingApplicationData) {
    const fs::path folder = lumo::instrument::userSettingsFolder("Orvanta");
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.is_absolute());
    EXPECT_EQ(folder.filename(), fs::path(L"Orvanta"));
    EXPECT_EQ(folder.parent_path().filename(), fs::path(L"Quorvale"));
    // A product name beyond ASCII reaches the wide path intact.
    EXPECT_EQ(lumo::instrument::userSettingsFolder("Orvanta \xC3\x89").filename(), fs::path(L"Orvanta \u00C9"));
}
#else
using presetstest::EnvScope;

TEST(SettingsFolder, ConfigHomeThenHomeThenNothing) {
    const struct { const char* xdg; const char* home; const char* folder; } cases[] = {
        {"/cfg", "/home/u", "/cfg/Quorvale/Orvanta"},
        {nullptr, "/home/u", "/home/u/.config/Quorvale/Orvanta"},
        {"", "/home/u", "/home/u/.config/Quorvale/Orvanta"},
        {"relative/cfg", "/home/u", "/home/u/.config/Quorvale/Orvanta"},
        // Never a temporary folder in place of a missing home.
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
        {"relative", "also/relative", ""},
    };
    for (const auto& c : cases) {
        const EnvScope xdg("XDG_CONFIG_HOME", c.xdg);
        const EnvScope home("HOME", c.home);
        EXPECT_EQ(lumo::instrument::userSettingsFolder("Orvanta").string(), c.folder)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

TEST(SettingsFolder, StoreOverTheUsersFolder) {
    ScratchFolder folder;
    {
        const EnvScope xdg("XDG_CONFIG_HOME", folder.path.c_str());
        Settings s("Orvanta");
        EXPECT_EQ(s.file, folder.path / "Quorvale" / "Orvanta" / "settings.ini");
        EXPECT_EQ(s.lastError, "");
        s.setNumber("ui.keys", 1);
        ASSERT_TRUE(s.save()) << s.lastError;
        EXPECT_EQ(Settings("Orvanta").number("ui.keys", 0), 1.0);
    }
    const EnvScope xdg("XDG_CONFIG_HOME", nullptr);
    const EnvScope home("HOME", nullptr);
    Settings none("Orvanta");
    EXPECT_TRUE(none.file.empty());
    EXPECT_EQ(none.lastError, "Cannot find the user's settings folder");
}
#endif

} // namespace settings_test
} // namespace
