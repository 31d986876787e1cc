// The preset migration tool: the file list, the walk's decisions, the exact
// report and exit codes, in process and as the built program.
#include "tools/migrate_presets/migrate.h"

#include "documents/diagnostics.h"
#include "documents/json_value.h"
#include "documents/zip_archive.h"
#include "presets/patch_state.h"
#include "presets/assets/asset_blobs.h"
#include "presets/legacy/legacy_patch.h"
#include "presets/platform/exclusive_files.h"
#include "presets/platform/files.h"
#include "presets/platform/folder_walk.h"
#include "presets/platform/system_files.h"
#include "presets/startup/startup_presets.h"
#include "presets/preset_record.h"
#include "presets/user/user_presets.h"
#include "../presets/env_scope.h"
#include "../presets/presets_test_support.h"
#include "tests/documents/zip_builder.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/child_processes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {
namespace migrate_presets_test {

namespace {

using namespace lumo::migrate;
using namespace lumo::instrument;
namespace fs = std::filesystem;
using presetstest::EnvScope;
using Bytes = std::vector<std::uint8_t>;

class Scratch {
public:
    Scratch() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = fs::temp_directory_path() / ("orvanta-migrate-" + std::to_string(stamp) + "-" +
                                             std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void writeBytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path.string();
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
void writeText(const fs::path& path, std::string_view text) { writeBytes(path, bytesOf(text)); }

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string utf8(const fs::path& path) { return pathToUtf8(path).value_or("?"); }

// Every file under the folder with its bytes, for comparing a library before
// and after.
// The library's preset files and their bytes; the lock files that saves and
// runs take turns on are no presets.
std::map<std::string, std::string> libraryBytes(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (name == fs::path(kUserPresetSaveLock) || name == fs::path(kMigrationLock)) continue;
        if (it->is_regular_file()) out[utf8(it->path().lexically_relative(root))] = readText(it->path());
    }
    return out;
}

std::string legacyText(std::string_view name, std::string_view category, std::string_view scope = "") {
    std::string text = "{\"name\":\"" + std::string(name) + "\",\"tags\":{\"category\":\"" + std::string(category) +
                       "\"}";
    if (!scope.empty()) text += ",\"scope\":\"" + std::string(scope) + "\"";
    return text + ",\"parameters\":{\"filt_cutoff\":1250}}";
}

Bytes zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<lumo::zip::Entry> zipEntries;
    for (const auto& [name, text] : entries) zipEntries.push_back({name, bytesOf(text), false});
    lumo::doc::Diagnostics d;
    return lumo::zip::writeArchive(zipEntries, d).value_or(Bytes{});
}

void saveUser(const fs::path& root, const std::string& bank, const std::string& id, const std::string& name) {
    PatchBundle bundle;
    bundle.patch.name = name;
    bundle.patch.category = "Pad";
    PresetRecord record;
    lumo::doc::Diagnostics d;
    const auto package = writePresetDocument(record, bundle, id, d);
    ASSERT_TRUE(saveUserPreset(root, bank, package, d).has_value()) << name;
}

// An old folder and a library covering every outcome.
struct Fixture {
    Scratch scratch;
    fs::path old = scratch.path() / "old";
    fs::path root = scratch.path() / "root";
    fs::path ghost = root / "orvanta" / "pad" / "ghost.json";

    Fixture() {
        saveUser(root, "pad", "warm-pad", "Other");
        saveUser(root, "pad", "warm-pad-2", "Another");
        // Not a preset the scan lists, but a file the save must not overwrite.
        writeText(ghost, "{\"kind\":\"something else\"}");
        writeText(old / "a" / "Warm Pad.lmpreset", legacyText("Warm Pad", "Pad"));
        writeText(old / "b.LMPRESET", legacyText("warm pad", "Pad"));
        std::string bundled = legacyText("Bundled", "");
        bundled.insert(bundled.size() - 1, ",\"wavetable1\":\"bundled:wavetables/osc1.f32\"");
        writeBytes(old / "c.lmsz", zipOf({{"preset.lmpreset", bundled},
                                          {"wavetables/osc1.f32", "WAVE"}}));
        writeBytes(old / "d.lmsz", zipOf({{"wavetables/osc1.f32", "WAVE"}}));
        writeText(old / "e.lmpreset", "not json");
        writeText(old / "f.lmpreset", legacyText("Glass Filter", "Pad", "filter"));
        writeText(old / "g.json", legacyText("Not Listed", "Pad"));
        writeBytes(old / "nested" / "deeper" / "h.Lmsz", zipOf({{"preset.lmpreset", legacyText("Deep Lead", "Lead")}}));
        writeText(old / "i.lmpreset", legacyText("Con", "Keys"));
        writeText(old / "j.lmpreset", legacyText("Ctl\\tName", "Keys"));
        writeText(old / "k.lmpreset", legacyText("Lead: A/B?", "Lead"));
        writeText(old / "l.lmpreset", legacyText("Ghost", "Pad"));
    }
};

std::string header(const Fixture& f) {
    return "From " + utf8(f.old) + "\nTo   " + utf8(f.root / "orvanta") + "\n\n";
}

const char* const kFirstRun =
    "  migrated  Warm Pad  (user:pad/warm-pad-3)\n"
    "  failed    d.lmsz  (A .lmsz without its preset.lmpreset)\n"
    "  failed    e.lmpreset  (e.lmpreset is not an Orvanta preset)\n"
    "  kept      Glass Filter  (section preset, still listed from the old folder)\n"
    "  migrated  Con  (user:keys/con-)\n"
    "  migrated  Ctl?Name  (user:keys/ctl-name)\n"
    "  migrated  Lead: A/B?  (user:lead/lead--a-b-)\n"
    "  migrated  Ghost  (user:pad/ghost-2)\n"
    "  migrated  Deep Lead  (user:lead/deep-lead)\n";

std::string firstRunReport(const Fixture& f) {
    // b.LMPRESET sorts before c.lmsz; both come after a/Warm Pad.lmpreset.
    std::string lines = kFirstRun;
    const std::string warm = "  migrated  Warm Pad  (user:pad/warm-pad-3)\n";
    // The bundle's table is four bytes, no wavetable: the factory's stands in.
    lines.insert(warm.size(), "  skipped   warm pad  (not migrated: your presets already hold 'Warm Pad')\n"
                              "  migrated  Bundled  (user:uncategorized/bundled; the wavetable of oscillator 1 "
                              "(wavetables/osc1.f32) is damaged and was replaced by the factory wavetable "
                              "analog_stack; once its old file holds the audio, run this tool again to bring it in)\n");
    return header(f) + lines + "\n7 migrated (1 with replaced audio), 2 failed, 1 kept, 1 not migrated.\n";
}

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

std::string readAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

ToolRun runInProcess(const std::vector<std::string>& arguments) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ToolRun run;
    run.code = runMigration(arguments, out, err);
    run.out = readAll(out);
    run.err = readAll(err);
    return run;
}

// Runs the built tool with UTF-8 arguments, its output caught in files.
ToolRun runTool(const std::vector<std::string>& arguments, const fs::path& scratch) {
    const fs::path outFile = scratch / "tool.out";
    const fs::path errFile = scratch / "tool.err";
    ToolRun run;
#if defined(_WIN32)
    std::wstring command = L"\"" + utf8ToPath(ORVANTA_MIGRATE_TOOL)->wstring() + L"\"";
    for (const std::string& a : arguments) command += L" \"" + utf8ToPath(a)->wstring() + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileW(errFile.c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.code = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
#else
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(ORVANTA_MIGRATE_TOOL)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ORVANTA_MIGRATE_TOOL, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run.out = readText(outFile);
    run.err = readText(errFile);
#if defined(_WIN32)
    // Text streams end lines with CR LF there.
    for (std::string* text : {&run.out, &run.err}) std::erase(*text, '\r');
#endif
    return run;
}

TEST(MigratePresets, ListsOldFilesInPathOrder) {
    Scratch s;
    const fs::path old = s.path() / "old";
    for (const char* name : {"b.lmsz", "a.LMPRESET", "c.json", "sub/d.lmpreset", "A.lmsz", ".lmpreset", "x.lmpreset.bak"})
        writeText(old / name, "{}");
    // A link to a folder is not entered (the files would be listed twice).
    std::error_code linkError;
    fs::create_directory_symlink(old / "sub", old / "link", linkError);
    std::vector<std::string> got;
    for (const fs::path& p : listLegacyPresetFiles(old)) got.push_back(utf8(p.lexically_relative(old).generic_u8string()));
    EXPECT_EQ(got, (std::vector<std::string>{"A.lmsz", "a.LMPRESET", "b.lmsz", "sub/d.lmpreset"}));
    EXPECT_TRUE(listLegacyPresetFiles(s.path() / "missing").empty());
    EXPECT_TRUE(listLegacyPresetFiles(old / "b.lmsz").empty());
}

// Migrated, kept (same name, section preset), failed (not JSON, bundle
// without preset, an id that names no file), nested folders, upper-case
// extensions, a device name and a file on disk the library did not list.
TEST(MigratePresets, ReportAndExitCodeThenASecondRun) {
    Fixture f;
    const std::string ghostBefore = readText(f.ghost);
    const ToolRun first = runInProcess({"--from", utf8(f.old), "--to", utf8(f.root)});
    EXPECT_EQ(first.out, firstRunReport(f));
    EXPECT_EQ(first.code, 1);
    EXPECT_EQ(readText(f.ghost), ghostBefore);
    EXPECT_TRUE(fs::exists(f.root / "orvanta" / "uncategorized" / "bundled.json"));  // no audio of its own left
    EXPECT_TRUE(fs::exists(f.root / "orvanta" / "keys" / "con-.json"));
    // Old files are never changed.
    EXPECT_EQ(readText(f.old / "b.LMPRESET"), legacyText("warm pad", "Pad"));

    const auto libraryAfterFirst = libraryBytes(f.root);
    const ToolRun second = runInProcess({"--from", utf8(f.old), "--to", utf8(f.root)});
    EXPECT_EQ(libraryBytes(f.root), libraryAfterFirst);
    EXPECT_EQ(second.out, header(f) +
                              "  skipped   Warm Pad  (not migrated: your presets already hold 'Warm Pad')\n"
                              "  skipped   warm pad  (not migrated: your presets already hold 'Warm Pad')\n"
                              "  skipped   Bundled  (not migrated: your presets already hold 'Bundled', migrated "
                              "from this file with replaced audio; the file still lacks that audio)\n"
                              "  failed    d.lmsz  (A .lmsz without its preset.lmpreset)\n"
                              "  failed    e.lmpreset  (e.lmpreset is not an Orvanta preset)\n"
                              "  kept      Glass Filter  (section preset, still listed from the old folder)\n"
                              "  skipped   Con  (not migrated: your presets already hold 'Con')\n"
                              "  skipped   Ctl?Name  (not migrated: your presets already hold 'Ctl?Name')\n"
                              "  skipped   Lead: A/B?  (not migrated: your presets already hold 'Lead: A/B?')\n"
                              "  skipped   Ghost  (not migrated: your presets already hold 'Ghost')\n"
                              "  skipped   Deep Lead  (not migrated: your presets already hold 'Deep Lead')\n"
                              "\n0 migrated, 2 failed, 1 kept, 8 not migrated.\n");
    EXPECT_EQ(second.code, 1);
}

// An empty old folder holds nothing to do. A missing one named with --from
// is a mistyped name, said on the error stream, not an empty folder; the
// default folder may well be missing (no earlier version ever ran).
TEST(MigratePresets, NothingToDo) {
    Scratch s;
    fs::create_directories(s.path() / "empty");
    const fs::path empty = s.path() / "empty";
    const ToolRun run = runInProcess({"--from", utf8(empty), "--to", utf8(s.path() / "root")});
    EXPECT_EQ(run.out, "From " + utf8(empty) + "\nTo   " + utf8(s.path() / "root" / "orvanta") +
                           "\n\nNo old presets found.\n");
    EXPECT_EQ(run.code, 0);

    const fs::path missing = s.path() / "missing";
    std::vector<FolderEntry> none;
    const std::string reason = listFolderEntries(missing, none).message();
    const ToolRun named = runInProcess({"--from", utf8(missing), "--to", utf8(s.path() / "root")});
    EXPECT_EQ(named.err, "orvanta-migrate-presets: there is no folder " + utf8(missing) + " (named by --from): " +
                             reason + "\n");
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(named.code, 2);

#if defined(_WIN32)
    EnvScope appdata("APPDATA", utf8(s.path()).c_str());
#else
    EnvScope config("XDG_CONFIG_HOME", utf8(s.path()).c_str());
#endif
    const ToolRun byDefault = runInProcess({"--to", utf8(s.path() / "root")});
    EXPECT_EQ(byDefault.out, "From " + utf8(legacyPresetFolder()) + "\nTo   " + utf8(s.path() / "root" / "orvanta") +
                                 "\n\nNo old presets found.\n");
    EXPECT_EQ(byDefault.code, 0);
}

// A folder that cannot be read is skipped, reported and counted as failed;
// the walk goes on past it.
TEST(MigratePresets, UnreadableFolderIsSkippedAndFails) {
    Scratch s;
    const fs::path old = s.path() / "old";
    writeText(old / "a" / "one.lmpreset", legacyText("One", "Pad"));
    writeText(old / "b" / "two.lmpreset", legacyText("Two", "Pad"));
    writeText(old / "c" / "three.lmpreset", legacyText("Three", "Pad"));
    const ReadFolder system = systemReadFolder();
    const ReadFolder failing = [&](const fs::path& folder, std::vector<fs::path>& files, std::vector<fs::path>& folders) {
        if (folder.filename() == "b") return std::make_error_code(std::errc::permission_denied);
        return system(folder, files, folders);
    };
    std::FILE* err = std::tmpfile();
    const auto results = migrateLegacyPresets(old, s.path() / "root", failing, err);
    const std::string errText = readAll(err);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].status, MigrationStatus::Migrated);
    EXPECT_EQ(results[1].legacyPath, old / "b");
    EXPECT_EQ(results[1].status, MigrationStatus::Failed);
    const std::string reason = std::make_error_code(std::errc::permission_denied).message();
    EXPECT_EQ(results[1].detail, "Could not read this folder: " + reason);
    EXPECT_EQ(results[2].presetName, "Three");
    EXPECT_EQ(results[2].status, MigrationStatus::Migrated);
    EXPECT_EQ(errText, "orvanta-migrate-presets: skipped the folder " + utf8(old / "b") + ": " + reason + "\n");
}

TEST(MigratePresets, CommandLine) {
    Scratch s;
    // A wrong command line gets the whole usage on the error stream.
    const std::string usage = usageText();
    const std::string noFolder = "No user preset folder on this system. Name one with --to.\n";
    const std::string root = utf8(s.path() / "root");
    const std::string old = utf8(s.path() / "old");
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string err;
        std::string from;  // the header's first folder when it runs
        std::string to;
    };
    fs::create_directories(s.path() / "old");
    writeText(s.path() / "a-file", "x");
    std::vector<FolderEntry> none;
    const std::string noDashFolder = listFolderEntries("--to", none).message();
    const std::string pluginFolder = utf8(s.path() / "root" / "orvanta");
    const std::string toPluginFolder = "orvanta-migrate-presets: --to names the plug-in's own folder ";
    const std::string holdingIt = "; name the preset root that holds it: --to " + root + "\n";
    const std::vector<Case> cases = {
        {{"--from"}, 2, usage, "", ""},
        {{"-h"}, 2, usage, "", ""},
        {{"--to", root, "--from"}, 2, usage, "", ""},
        {{"--to", root, "extra", "x"}, 2, usage, "", ""},
        {{"--TO", root}, 2, usage, "", ""},
        {{"--to", ""}, 2, noFolder, "", ""},
        {{"--to", "x\xff"}, 2, "The value of --to is not a folder name this system can use.\n", "", ""},
        {{"--from", old, "--to", utf8(s.path() / "first"), "--to", root}, 0, "", old, root},
        // A folder named --to, which is not there.
        {{"--to", root, "--from", "--to"}, 2,
         "orvanta-migrate-presets: there is no folder --to (named by --from): " + noDashFolder + "\n", "", ""},
        {{"--from", utf8(s.path() / "a-file"), "--to", root}, 2,
         "orvanta-migrate-presets: " + utf8(s.path() / "a-file") + " (named by --from) is not a folder\n", "", ""},
        // The plug-in's own folder is no preset root: presets would land in
        // orvanta/orvanta, where the plug-in never looks.
        {{"--from", old, "--to", pluginFolder}, 2, toPluginFolder + pluginFolder + holdingIt, "", ""},
        {{"--from", old, "--to", pluginFolder + "/"}, 2, toPluginFolder + pluginFolder + "/" + holdingIt, "", ""},
#if defined(_WIN32)
        {{"--from", old, "--to", utf8(s.path() / "root" / "Orvanta")}, 2,
         toPluginFolder + utf8(s.path() / "root" / "Orvanta") + holdingIt, "", ""},
#endif
    };
    for (const Case& c : cases) {
        const ToolRun run = runInProcess(c.arguments);
        EXPECT_EQ(run.code, c.code) << c.arguments[0];
        EXPECT_EQ(run.err, c.err) << c.arguments[0];
        if (c.code == 2) {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_EQ(run.out.substr(0, run.out.find('\n', run.out.find('\n') + 1) + 1),
                      "From " + c.from + "\nTo   " + utf8(utf8ToPath(c.to).value() / "orvanta") + "\n");
        }
    }
}

// Default folders: an empty APPDATA is no folder, like an unset one.
TEST(MigratePresets, NoUserPresetFolder) {
#if defined(_WIN32)
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        EnvScope appdata("APPDATA", value);
        const ToolRun run = runInProcess({});
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err, "No user preset folder on this system. Name one with --to.\n");
        EXPECT_EQ(run.out, "");
    }
    Scratch s;
    EnvScope appdata("APPDATA", utf8(s.path()).c_str());
    const ToolRun run = runInProcess({});
    EXPECT_EQ(run.out, "From " + utf8(s.path() / "Quorvale" / "Orvanta" / "Presets") + "\nTo   " +
                           utf8(s.path() / "Lumo" / "Presets" / "orvanta") + "\n\nNo old presets found.\n");
#else
    EnvScope data("XDG_DATA_HOME", nullptr);
    EnvScope home("HOME", nullptr);
    const ToolRun run = runInProcess({});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "No user preset folder on this system. Name one with --to.\n");
#endif
}

// Names compare with ASCII letters folded and every other byte as it is, so
// bytes above 127 never reach a case conversion that takes them as negative.
TEST(MigratePresets, NamesBeyondAsciiCompareByteForByte) {
    Scratch s;
    const fs::path old = s.path() / "old";
    writeText(old / "1.lmpreset", legacyText("Caf\u00e9", "Pad"));
    writeText(old / "2.lmpreset", legacyText("CAF\u00c9", "Pad"));
    writeText(old / "3.lmpreset", legacyText("caf\u00e9", "Pad"));
    std::FILE* err = std::tmpfile();
    const auto results = migrateLegacyPresets(old, s.path() / "root", systemReadFolder(), err);
    std::fclose(err);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].detail, "user:pad/caf\xc3\xa9");
#if defined(_WIN32)
    // There café.json and cafÉ.json are one file, which is never overwritten.
    EXPECT_EQ(results[1].detail, "user:pad/caf\xc3\x89-2");
#else
    EXPECT_EQ(results[1].detail, "user:pad/caf\xc3\x89");
#endif
    EXPECT_EQ(results[2].status, MigrationStatus::KeptNameTaken);
}

// Old presets with a whole sound: parameters (a tape tone of version 5,
// converted once), routings, macros with names, a script, and a bundle with
// its wavetable. What the library holds afterwards is the sound the old file
// described.
TEST(MigratePresets, MigratedPresetsHoldTheirSound) {
    Scratch s;
    const fs::path old = s.path() / "old";
    const fs::path root = s.path() / "root";
    const std::string rich = R"({"name":"Rich Lead","version":5,"tags":{"category":"Lead"},)"
                             R"("parameters":{"filt_cutoff":1250,"filt_reso":0.625,"tape_tone":0.3},)"
                             R"("modRoutings":[{"source":"lfo1","target":"filt_cutoff","depth":0.5,)"
                             R"("scope":"per_voice","audioRate":true,"slewMs":12},)"
                             R"({"source":"macro2","target":"filt_reso","depth":-0.25}],)"
                             R"("macros":[0.125,0.25,0.5,1],"macroNames":["Bite","Air","Drift","Space"],)"
                             R"("script":"on note(n) { play(n) }"})";
    writeText(old / "rich.lmpreset", rich);
    std::vector<float> frame(kWavetableFrameSamples);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(i) / 2048.0f - 0.5f;
    const WavetableBlob table = wavetableBlob({frame, frame});
    writeBytes(old / "wave.lmsz",
               zipOf({{"preset.lmpreset", R"({"name":"Wave Pad","version":6,"tags":{"category":"Pad"},)"
                                          R"("wavetable1":"bundled:wavetables/osc1.f32",)"
                                          R"("parameters":{"osc1_level":0.75}})"},
                      {"wavetables/osc1.f32", std::string(table.begin(), table.end())}}));

    std::FILE* err = std::tmpfile();
    const auto results = migrateLegacyPresets(old, root, systemReadFolder(), err);
    std::fclose(err);
    ASSERT_EQ(results.size(), 2u);
    for (const MigrationResult& r : results) {
        ASSERT_EQ(r.status, MigrationStatus::Migrated) << r.detail;
        lumo::doc::Diagnostics d;
        const auto expected = readPresetFile(r.legacyPath, d);
        ASSERT_TRUE(expected.has_value());
        const std::string key = r.detail.substr(5);  // "user:" bank "/" id
        PresetRecord record;
        const auto held = loadUserPreset(root, key.substr(0, key.find('/')), key.substr(key.find('/') + 1), record, d);
        ASSERT_TRUE(held.has_value()) << r.detail;
        const Patch& want = expected->patch;
        const Patch& got = held->patch;
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.category, want.category);
        const auto params = [](const Patch& p) {
            std::map<std::string, float> out;
            for (const PatchParam& x : p.parameters) out[x.id] = x.value;
            return out;
        };
        // The library's document holds every row; those the old file set keep their values.
        const auto gotParams = params(got);
        for (const auto& [id, value] : params(want)) {
            ASSERT_TRUE(gotParams.count(id)) << id;
            EXPECT_EQ(gotParams.at(id), value) << id;
        }
        ASSERT_EQ(got.modRoutings.size(), want.modRoutings.size());
        for (std::size_t i = 0; i < want.modRoutings.size(); ++i) {
            EXPECT_EQ(got.modRoutings[i].source, want.modRoutings[i].source);
            EXPECT_EQ(got.modRoutings[i].target, want.modRoutings[i].target);
            EXPECT_EQ(got.modRoutings[i].depth, want.modRoutings[i].depth);
            EXPECT_EQ(got.modRoutings[i].scope, want.modRoutings[i].scope);
            EXPECT_EQ(got.modRoutings[i].audioRate, want.modRoutings[i].audioRate);
            EXPECT_EQ(got.modRoutings[i].slewMs, want.modRoutings[i].slewMs);
        }
        EXPECT_EQ(got.macros, want.macros);
        EXPECT_EQ(got.macroNames, want.macroNames);
        EXPECT_EQ(got.script, want.script);
        if (want.name == "Rich Lead") {
            EXPECT_EQ(gotParams.at("tape_tone"), legacyTapeTone(0.3f));  // converted once, not again
            EXPECT_EQ(got.modRoutings.size(), 2u);
            EXPECT_EQ(got.script, "on note(n) { play(n) }");
        } else {
            EXPECT_EQ(got.wavetable1.rfind("bundled:", 0), 0u) << got.wavetable1;
            ASSERT_EQ(held->imports.size(), 1u);
            EXPECT_EQ(held->imports.begin()->second, table);
        }
    }
}

// Audio an old preset names that its file does not hold whole: the earlier
// version played factory audio in its place, the library's preset names that
// audio, and the report says what was replaced on the preset's line and
// counts such presets apart. Nothing failed: the exit code is 0.
TEST(MigratePresets, LostAudioIsReplacedAndTold) {
    Scratch s;
    const fs::path old = s.path() / "old";
    const fs::path root = s.path() / "root";
    std::string missing = legacyText("No Table", "Pad");
    missing.insert(missing.size() - 1, ",\"wavetable1\":\"bundled:wavetables/osc1.f32\"");
    writeText(old / "a.lmpreset", missing);
    std::string damaged = legacyText("Bad Sample", "Pad");
    damaged.insert(damaged.size() - 1, ",\"wavetable2\":\"bundled:wavetables/osc2.f32\","
                                       "\"sample3\":\"bundled:samples/osc3.f32\"");
    const WavetableBlob table = wavetableBlob({std::vector<float>(kWavetableFrameSamples, 0.5f)});
    writeBytes(old / "b.lmsz", zipOf({{"preset.lmpreset", damaged},
                                      {"wavetables/osc2.f32", std::string(table.begin(), table.end())},
                                      {"samples/osc3.f32", "OVB1 but nothing after it"}}));
    writeText(old / "c.lmpreset", legacyText("Whole", "Pad"));
    const ToolRun run = runInProcess({"--from", utf8(old), "--to", utf8(root)});
    EXPECT_EQ(run.out, "From " + utf8(old) + "\nTo   " + utf8(root / "orvanta") +
                           "\n\n"
                           "  migrated  No Table  (user:pad/no-table; the wavetable of oscillator 1 "
                           "(wavetables/osc1.f32) is missing and was replaced by the factory wavetable analog_stack; once its old file holds the audio, run this tool again to bring it in)\n"
                           "  migrated  Bad Sample  (user:pad/bad-sample; the sample of oscillator 3 "
                           "(samples/osc3.f32) is damaged and was replaced by the factory sample bowed_metal; once its old file holds the audio, run this tool again to bring it in)\n"
                           "  migrated  Whole  (user:pad/whole)\n"
                           "\n3 migrated (2 with replaced audio), 0 failed, 0 kept, 0 not migrated.\n");
    EXPECT_EQ(run.code, 0);
    // The library's presets name the factory audio that stands in, and keep
    // the audio that was whole.
    PresetRecord record;
    lumo::doc::Diagnostics d;
    const auto noTable = loadUserPreset(root, "pad", "no-table", record, d);
    ASSERT_TRUE(noTable.has_value());
    EXPECT_EQ(noTable->patch.wavetable1, "factory:analog_stack");
    const auto badSample = loadUserPreset(root, "pad", "bad-sample", record, d);
    ASSERT_TRUE(badSample.has_value());
    EXPECT_EQ(badSample->patch.sample3, "factory_sample:bowed_metal");
    EXPECT_EQ(badSample->patch.wavetable2.rfind("bundled:", 0), 0u) << badSample->patch.wavetable2;
    ASSERT_EQ(badSample->imports.size(), 1u);
    EXPECT_EQ(badSample->imports.begin()->second, table);
    EXPECT_TRUE(d.empty()) << d.front().message;  // nothing the library would warn about at a load
}

// An old folder, and sub-folders, far past the classic Windows limit (there
// walked and read through the long form): every preset is migrated.
TEST(MigratePresets, LongOldFoldersAreWalkedWhole) {
    Scratch s;
    const fs::path old = s.path() / std::string(120, 'o') / std::string(150, 'l');
    ASSERT_GE(utf8(old).size(), 270u);
    const fs::path root = s.path() / "root";
    std::string message;
    for (const fs::path& folder : {old, old / std::string(120, 's'), old / "short"}) {
        ASSERT_TRUE(createFolders(folder, message)) << message;
        const std::string name = "Preset " + std::to_string(folder.native().size());
        ASSERT_TRUE(replaceFile(folder / "p.lmpreset", legacyText(name, "Pad"), message)) << message;
    }
    const ToolRun run = runInProcess({"--from", utf8(old), "--to", utf8(root)});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\n3 migrated, 0 failed, 0 kept, 0 not migrated.\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(listFolder(root / "orvanta" / "pad", false).size(), 3u);
}

// A preset the library could not read back (a document beyond its limit) is
// refused with a report line and never written, so a second run changes
// nothing in the library.
TEST(MigratePresets, OversizedPresetIsRefusedOnceAndForAll) {
    Scratch s;
    const fs::path old = s.path() / "old";
    const fs::path root = s.path() / "root";
    writeText(old / "a.lmpreset", legacyText("Small", "Pad"));
    const std::string script(lumo::doc::kMaxPackageDocumentBytes, 'x');
    writeText(old / "huge.lmpreset", R"({"name":"Huge","tags":{"category":"Pad"},"script":")" + script + "\"}");
    std::map<std::string, std::string> before;
    for (int run = 0; run < 2; ++run) {
        const ToolRun report = runInProcess({"--from", utf8(old), "--to", utf8(root)});
        EXPECT_EQ(report.code, 1);
        const std::string failed = "  failed    huge.lmpreset  (";
        EXPECT_NE(report.out.find(failed), std::string::npos) << report.out;
        EXPECT_NE(report.out.find("\n" + std::string(run == 0 ? "1 migrated" : "0 migrated") + ", 1 failed"),
                  std::string::npos)
            << report.out;
        EXPECT_FALSE(fs::exists(root / "orvanta" / "pad" / "huge.json"));
        if (run == 0) before = libraryBytes(root);
        else EXPECT_EQ(libraryBytes(root), before);
    }
    // The small preset alone.
    ASSERT_EQ(before.size(), 1u);
    EXPECT_TRUE(before.begin()->first.ends_with(".json")) << before.begin()->first;
}

// Of an old bundle only the audio its sound names is unpacked, each entry
// within what its kind can hold: a bundle naming a wavetable of 200 MB fails
// with the reason and writes nothing; one carrying 1 GiB it never names is
// migrated with the one table it uses. The large entries hold no deflate
// stream, so unpacking one would fail the table's own check instead.
TEST(MigratePresets, BundlesGiveOnlyTheAudioTheirSoundNames) {
    Scratch s;
    const fs::path old = s.path() / "old";
    const fs::path root = s.path() / "root";
    using orvanta::test::declaredEntry;
    std::string named = legacyText("Wide Table", "Pad");
    named.insert(named.size() - 1, ",\"wavetable1\":\"bundled:wavetables/osc1.f32\"");
    std::string other = legacyText("Spare Samples", "Pad");
    other.insert(other.size() - 1, ",\"wavetable1\":\"bundled:wavetables/osc1.f32\"");
    const WavetableBlob table = wavetableBlob({std::vector<float>(kWavetableFrameSamples, 0.25f)});
    writeBytes(old / "wide.lmsz", orvanta::test::buildZip({orvanta::test::rawEntry("preset.lmpreset", named, true),
                                                           declaredEntry("wavetables/osc1.f32", 200000000)}));
    writeBytes(old / "spare.lmsz",
               orvanta::test::buildZip({orvanta::test::rawEntry("preset.lmpreset", other, true),
                                        orvanta::test::rawEntry("wavetables/osc1.f32", table),
                                        declaredEntry("samples/osc1.f32", 1073741824)}));
    std::FILE* err = std::tmpfile();
    orvanta::test::PeakMemory peak;
    const auto results = migrateLegacyPresets(old, root, systemReadFolder(), err);
    EXPECT_LT(peak.peakBytes(), 8u << 20);
    std::fclose(err);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].legacyPath.filename(), "spare.lmsz");
    EXPECT_EQ(results[0].status, MigrationStatus::Migrated) << results[0].detail;
    EXPECT_EQ(results[1].status, MigrationStatus::Failed);
    EXPECT_EQ(results[1].detail,
              "wavetables/osc1.f32 unpacks to 200000000 bytes, more than a wavetable may hold (32 MiB); not read");
    const auto files = libraryBytes(root);
    ASSERT_EQ(files.size(), 1u);
    PresetRecord record;
    lumo::doc::Diagnostics d;
    const auto held = loadUserPreset(root, "pad", "spare-samples", record, d);
    ASSERT_TRUE(held.has_value());
    ASSERT_EQ(held->imports.size(), 1u);
    EXPECT_EQ(held->imports.begin()->second, table);
}

// A report that does not reach its reader is a failed run.
TEST(MigratePresets, AReportThatCannotBeWrittenFails) {
#if defined(_WIN32)
    GTEST_SKIP() << "no full device to write to";
#else
    Scratch s;
    writeText(s.path() / "old" / "a.lmpreset", legacyText("One", "Pad"));
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    const int code = runMigration({"--from", utf8(s.path() / "old"), "--to", utf8(s.path() / "root")}, full, err);
    std::fclose(full);
    EXPECT_NE(code, 0);
    EXPECT_EQ(readAll(err), "orvanta-migrate-presets: the report could not be written\n");
    // The same through the built program.
    const pid_t child = fork();
    if (child == 0) {
        const int out = open("/dev/full", O_WRONLY);
        const int nul = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        dup2(nul, 2);
        execl(ORVANTA_MIGRATE_TOOL, ORVANTA_MIGRATE_TOOL, "--from", utf8(s.path() / "old").c_str(), "--to",
              utf8(s.path() / "root2").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
#endif
}

#if defined(_WIN32)
// Windows opens con.lmpreset as the console: the file is never opened, but
// it is reported and counted.
TEST(MigratePresets, DeviceNamedOldFileIsReported) {
    Scratch s;
    const fs::path old = s.path() / "old";
    writeText(old / "a.lmpreset", legacyText("One", "Pad"));
    // Only the long-path form makes a file of that name.
    const std::wstring raw = L"\\\\?\\" + fs::absolute(old / "con.lmpreset").wstring();
    HANDLE file = CreateFileW(raw.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this system makes no file named like a device";
    DWORD written = 0;
    const std::string text = legacyText("Console", "Pad");
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    const ToolRun run = runInProcess({"--from", utf8(old), "--to", utf8(s.path() / "root")});
    EXPECT_NE(run.out.find("  failed    con.lmpreset  (con.lmpreset is named like a device of Windows and cannot be "
                           "opened; rename it to migrate it)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("1 migrated, 1 failed, 0 kept, 0 not migrated."), std::string::npos) << run.out;
    EXPECT_EQ(run.code, 1);
    DeleteFileW(raw.c_str());
}
#endif

// Two runs into one library at the same moment (two processes of the built
// tool): the later waits for the earlier and then finds its presets there, so
// every old preset is one file in the library, migrated by one run and kept
// by the other, whichever comes first.
TEST(MigratePresets, TwoRunsAtOnceLeaveOneFilePerPreset) {
    constexpr int kPresets = 40;
    Scratch s;
    const fs::path old = s.path() / "old";
    const fs::path root = s.path() / "root";
    for (int i = 0; i < kPresets; ++i) {
        const std::string name = "Preset " + std::to_string(i);
        writeText(old / (name + ".lmpreset"), legacyText(name, i % 2 ? "Pad" : "Lead"));
    }
    const std::vector<std::string> command = {ORVANTA_MIGRATE_TOOL, "--from", utf8(old), "--to", utf8(root)};
    const std::vector<orvanta::test::ChildRun> runs = orvanta::test::runTogether({command, command}, s.path());
    for (const auto& run : runs) {
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        // Nothing but the wait may show on the error stream.
        const std::string waiting = "orvanta-migrate-presets: another migration into " + utf8(root / "orvanta") +
                                    " is running; waiting for it to finish\n";
        EXPECT_TRUE(run.err.empty() || run.err == waiting) << run.err;
    }
    for (int i = 0; i < kPresets; ++i) {
        const std::string name = "Preset " + std::to_string(i);
        const std::string migrated = "  migrated  " + name + "  (";
        const std::string kept = "  skipped   " + name + "  (not migrated: your presets already hold '" + name + "')\n";
        const int migratedBy = static_cast<int>(runs[0].out.find(migrated) != std::string::npos) +
                                static_cast<int>(runs[1].out.find(migrated) != std::string::npos);
        const int keptBy = static_cast<int>(runs[0].out.find(kept) != std::string::npos) +
                           static_cast<int>(runs[1].out.find(kept) != std::string::npos);
        EXPECT_EQ(migratedBy, 1) << name;
        EXPECT_EQ(keptBy, 1) << name;
    }
    lumo::doc::Diagnostics scan;
    const auto listed = scanUserPresets(root / "orvanta", "user", scan);
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(kPresets));
    EXPECT_TRUE(scan.empty());
    std::size_t files = 0;
    for (const char* bank : {"pad", "lead"}) files += listFolder(root / "orvanta" / bank, false).size();
    EXPECT_EQ(files, static_cast<std::size_t>(kPresets));
}

// While another run holds the library's migration lock, a run says that it
// waits; when the other does not finish in time it stops, names the lock
// file and writes nothing. Once the lock is free, it migrates.
TEST(MigratePresets, ARunWaitsForTheOtherOrStops) {
    Scratch s;
    const fs::path old = s.path() / "old";
    const fs::path root = s.path() / "root";
    writeText(old / "one.lmpreset", legacyText("One", "Pad"));
    const fs::path lockFile = root / "orvanta" / ".migrate.lock";
    fs::create_directories(lockFile.parent_path());
    std::string message;
    std::optional<FileLock> other = FileLock::acquire(lockFile, message);
    ASSERT_TRUE(other.has_value()) << message;

    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code =
        runMigration({"--from", utf8(old), "--to", utf8(root)}, out, err, std::chrono::milliseconds(100));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(readAll(err), "orvanta-migrate-presets: another migration into " + utf8(root / "orvanta") +
                                " is running; waiting for it to finish\n"
                                "orvanta-migrate-presets: nothing was migrated: cannot lock " +
                                utf8(lockFile) + ": it stays locked by another instance\n");
    readAll(out);
    EXPECT_EQ(listFolder(root / "orvanta", true), std::vector<fs::path>{});

    other.reset();
    const ToolRun after = runInProcess({"--from", utf8(old), "--to", utf8(root)});
    EXPECT_EQ(after.code, 0);
    EXPECT_NE(after.out.find("  migrated  One  (user:pad/one)\n"), std::string::npos) << after.out;
}

// A lock file left read-only (by another user's run, say) locks all the
// same and the run migrates; a folder of the lock's name can never be a lock:
// the run stops at once, naming it, instead of waiting for a run that is not
// there. The patience is an hour, so a wait would show as a hung test.
TEST(MigratePresets, ALockFileNobodyHoldsIsNoOtherRun) {
    for (const bool folder : {false, true}) {
        Scratch s;
        const fs::path old = s.path() / "old";
        const fs::path root = s.path() / "root";
        writeText(old / "one.lmpreset", legacyText("One", "Pad"));
        const fs::path lockFile = root / "orvanta" / ".migrate.lock";
        if (folder) {
            fs::create_directories(lockFile);
        } else {
            writeText(lockFile, "");
            presetstest::setReadOnly(lockFile, true);
        }
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int code =
            runMigration({"--from", utf8(old), "--to", utf8(root)}, out, err, std::chrono::hours(1));
        const std::string report = readAll(out);
        const std::string errText = readAll(err);
        if (folder) {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(errText, "orvanta-migrate-presets: nothing was migrated: cannot lock " + utf8(lockFile) +
                                   ": it is a folder, not a lock file\n");
            EXPECT_EQ(report.find("migrated  One"), std::string::npos) << report;
        } else {
            EXPECT_EQ(code, 0) << errText;
            EXPECT_EQ(errText, "");
            EXPECT_NE(report.find("  migrated  One  (user:pad/one)\n"), std::string::npos) << report;
            presetstest::setReadOnly(lockFile, false);
        }
    }
}

TEST(MigratePresets, ControlBytesArePrintedAsQuestionMarks) {
    EXPECT_EQ(printable("a\x01" "b\x1f\x7f\n\xc3\xa9"), "a?b???\xc3\xa9");
}

// The built program: the same report and exit code, folder names outside
// any code page passed intact.
TEST(MigratePresets, TheProgramItself) {
    Fixture f;
    const fs::path unicode = f.scratch.path() / *utf8ToPath("Пресеты ✨");
    fs::rename(f.old, unicode);
    f.old = unicode;
    const ToolRun run = runTool({"--from", utf8(f.old), "--to", utf8(f.root)}, f.scratch.path());
    EXPECT_EQ(run.out, firstRunReport(f));
    EXPECT_EQ(run.code, 1);
    const ToolRun help = runTool({"--help"}, f.scratch.path());
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, usageText());
    EXPECT_EQ(help.err, "");
    const ToolRun wrong = runTool({"--frm", utf8(f.old)}, f.scratch.path());
    EXPECT_EQ(wrong.code, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, usageText());
}

// "--help" prints the whole usage on standard output and succeeds, whatever
// else the command line holds; it tells what the tool does, the folders it
// reads and writes (this system's defaults), both options and the exit codes.
TEST(MigratePresets, HelpPrintsTheWholeUsage) {
    Scratch s;
#if defined(_WIN32)
    EnvScope appdata("APPDATA", utf8(s.path()).c_str());
#else
    EnvScope data("XDG_DATA_HOME", utf8(s.path() / "data").c_str());
    EnvScope config("XDG_CONFIG_HOME", utf8(s.path() / "config").c_str());
#endif
    const std::string text = usageText();
    EXPECT_EQ(text.rfind("usage: orvanta-migrate-presets [--from <folder>] [--to <preset root>]\n", 0), 0u) << text;
    for (const std::string& part :
         {std::string("--from <folder>"), std::string("--to <preset root>"), std::string("--help"),
          utf8(legacyPresetFolder()), utf8(userPresetFolder()), utf8(userPresetFolder() / "orvanta"),
          std::string("Exit codes: 0"), std::string("1 a preset failed"), std::string("2 a wrong command line")})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"--to", utf8(s.path()), "--help"}}) {
        const ToolRun run = runInProcess(arguments);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, text);
        EXPECT_EQ(run.err, "");
    }
    // Nothing was read or made.
    EXPECT_FALSE(fs::exists(userPresetFolder()));
}

// A name with a control byte (a tab) migrates: the id has a hyphen in its
// place, the preset keeps its name as it was.
TEST(MigratePresets, ANameWithATabMigrates) {
    Scratch s;
    const fs::path old = s.path() / "old";
    const fs::path root = s.path() / "root";
    writeText(old / "tab.lmpreset", legacyText("Warm\\tPad\\u0001", "Pad"));
    const ToolRun run = runInProcess({"--from", utf8(old), "--to", utf8(root)});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("  migrated  Warm?Pad?  (user:pad/warm-pad-)\n"), std::string::npos) << run.out;
    PresetRecord record;
    lumo::doc::Diagnostics d;
    const auto held = loadUserPreset(root, "pad", "warm-pad-", record, d);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->patch.name, "Warm\tPad\x01");
}

// A bundle whose wavetable is damaged migrates with the factory table in its
// place; the library's preset records the table's name and source file and
// what it was made from, and the report says how to bring the table in. Run
// again while the bundle is still damaged, nothing changes; once it is
// repaired, the preset is migrated again with its table, unless the user
// changed the library's copy since, which is never replaced.
TEST(MigratePresets, ReplacedAudioIsRecordedAndComesInOnceTheOldFileIsWhole) {
    Scratch s;
    const fs::path old = s.path() / "old";
    const fs::path root = s.path() / "root";
    const auto bundleWith = [&](const std::string& name, const std::string& table) {
        std::string text = legacyText(name, "Pad");
        text.insert(text.size() - 1, ",\"wavetable1\":\"bundled:wavetables/osc1.f32\",\"bundledWavetables\":"
                                     "[{\"path\":\"wavetables/osc1.f32\",\"name\":\"Glass\",\"sourceFile\":"
                                     "\"glass.wav\"}]");
        return zipOf({{"preset.lmpreset", text}, {"wavetables/osc1.f32", table}});
    };
    writeBytes(old / "glass.lmsz", bundleWith("Glass Pad", "WAVE"));
    writeBytes(old / "edited.lmsz", bundleWith("Edited Pad", "WAVE"));
    const std::string lost = "the wavetable of oscillator 1 (wavetables/osc1.f32, \"Glass\" from glass.wav) is "
                             "damaged and was replaced by the factory wavetable analog_stack; once its old file holds "
                             "the audio, run this tool again to bring it in";
    const ToolRun first = runInProcess({"--from", utf8(old), "--to", utf8(root)});
    EXPECT_EQ(first.out, "From " + utf8(old) + "\nTo   " + utf8(root / "orvanta") + "\n\n"
                         "  migrated  Edited Pad  (user:pad/edited-pad; " + lost + ")\n"
                         "  migrated  Glass Pad  (user:pad/glass-pad; " + lost + ")\n"
                         "\n2 migrated (2 with replaced audio), 0 failed, 0 kept, 0 not migrated.\n");
    EXPECT_EQ(first.code, 0);

    // The record, beside the preset's name and category.
    lumo::doc::Diagnostics d;
    std::string error;
    const auto written = loadPresetFile(root / "orvanta" / "pad" / "glass-pad.json", d, error);
    ASSERT_TRUE(written.has_value()) << error;
    const lumo::json::Value* meta = written->document.find("meta");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->stringOr("name", ""), "Glass Pad");
    const lumo::json::Value* record = meta->find(kMigrationMetaKey);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->stringOr("from", ""), utf8(fs::absolute(old / "glass.lmsz").lexically_normal()));
    EXPECT_EQ(record->stringOr("sha256", "").size(), 64u);
    const lumo::json::Value* replaced = record->find("replacedAudio");
    ASSERT_TRUE(replaced != nullptr && replaced->items().size() == 1u);
    const lumo::json::Value& audio = replaced->items()[0];
    EXPECT_EQ(audio.stringOr("slot", ""), "osc1.table");
    EXPECT_EQ(audio.stringOr("entry", ""), "wavetables/osc1.f32");
    EXPECT_EQ(audio.stringOr("name", ""), "Glass");
    EXPECT_EQ(audio.stringOr("file", ""), "glass.wav");
    EXPECT_EQ(audio.stringOr("problem", ""), "damaged");
    EXPECT_EQ(audio.stringOr("replacedBy", ""), "factory:analog_stack");

    // Still damaged: nothing to bring in.
    const auto afterFirst = libraryBytes(root);
    const ToolRun second = runInProcess({"--from", utf8(old), "--to", utf8(root)});
    const std::string stillLacks = "migrated from this file with replaced audio; the file still lacks that audio)\n";
    EXPECT_NE(second.out.find("  skipped   Glass Pad  (not migrated: your presets already hold 'Glass Pad', " +
                              stillLacks),
              std::string::npos)
        << second.out;
    EXPECT_EQ(libraryBytes(root), afterFirst);

    // The user changes one copy and saves it as the plug-in does.
    {
        PresetRecord held;
        lumo::doc::Diagnostics loaded;
        auto bundle = loadUserPreset(root, "pad", "edited-pad", held, loaded);
        ASSERT_TRUE(bundle.has_value());
        bundle->patch.macros[0] = 0.75f;
        const auto package = writePresetDocument(held, *bundle, "edited-pad", loaded);
        ASSERT_TRUE(saveUserPreset(root, "pad", package, loaded).has_value());
    }
    const std::string edited = readText(root / "orvanta" / "pad" / "edited-pad.json");

    // Both bundles repaired.
    const WavetableBlob table = wavetableBlob({std::vector<float>(kWavetableFrameSamples, 0.25f)});
    writeBytes(old / "glass.lmsz", bundleWith("Glass Pad", std::string(table.begin(), table.end())));
    writeBytes(old / "edited.lmsz", bundleWith("Edited Pad", std::string(table.begin(), table.end())));
    const ToolRun third = runInProcess({"--from", utf8(old), "--to", utf8(root)});
    EXPECT_EQ(third.out, "From " + utf8(old) + "\nTo   " + utf8(root / "orvanta") + "\n\n"
                         "  skipped   Edited Pad  (not migrated: your presets already hold 'Edited Pad', changed since "
                         "it was migrated from this file: the audio this file now holds was not brought in)\n"
                         "  migrated  Glass Pad  (user:pad/glass-pad, again: its old file now holds audio the copy "
                         "lacked)\n"
                         "\n1 migrated, 0 failed, 0 kept, 1 not migrated.\n");
    EXPECT_EQ(third.code, 0);
    EXPECT_EQ(readText(root / "orvanta" / "pad" / "edited-pad.json"), edited);
    PresetRecord record2;
    const auto whole = loadUserPreset(root, "pad", "glass-pad", record2, d);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->patch.wavetable1.rfind("bundled:", 0), 0u) << whole->patch.wavetable1;
    ASSERT_EQ(whole->imports.size(), 1u);
    EXPECT_EQ(whole->imports.begin()->second, table);
    // One preset of that name, the old .json gone for the .lumo.
    EXPECT_FALSE(fs::exists(root / "orvanta" / "pad" / "glass-pad.json"));

    // Whole now: later runs leave it.
    const auto afterThird = libraryBytes(root);
    const ToolRun fourth = runInProcess({"--from", utf8(old), "--to", utf8(root)});
    EXPECT_NE(fourth.out.find("  skipped   Glass Pad  (not migrated: your presets already hold 'Glass Pad')\n"),
              std::string::npos)
        << fourth.out;
    EXPECT_EQ(libraryBytes(root), afterThird);
}

// A disk that fills up: the run stops at the first save that finds no room,
// with one line naming the preset and the folder, and counts the rest as not
// tried; the presets saved before it stay.
TEST(MigratePresets, AFullDiskStopsTheRunWithOneLine) {
    Scratch s;
    const fs::path old = s.path() / "old";
    const fs::path root = s.path() / "root";
    for (int i = 0; i < 6; ++i) writeText(old / ("p" + std::to_string(i) + ".lmpreset"), legacyText("P" + std::to_string(i), "Pad"));
#if defined(_WIN32)
    const std::string noRoom = systemErrorText(ERROR_DISK_FULL);
#else
    const std::string noRoom = systemErrorText(ENOSPC);
#endif
    PresetFileOps ops = PresetFileOps::system();
    const PresetFileOps real = ops;
    int writes = 0;
    ops.writeTemporary = [&](const fs::path& folder, std::string_view bytes, fs::path& path, std::string& message) {
        if (++writes <= 2) return real.writeTemporary(folder, bytes, path, message);
        message = noRoom;
        return false;
    };
    std::FILE* err = std::tmpfile();
    const auto results = migrateLegacyPresets(old, root, systemReadFolder(), err, &ops);
    EXPECT_EQ(readAll(err), "");
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(results[0].status, MigrationStatus::Migrated);
    EXPECT_EQ(results[1].status, MigrationStatus::Migrated);
    EXPECT_EQ(results[2].status, MigrationStatus::Failed);
    EXPECT_EQ(results[2].detail,
              "Could not write the preset pad/p2 into " + utf8(root / "orvanta" / "pad") + ": " + noRoom);
    for (std::size_t i = 3; i < results.size(); ++i) EXPECT_EQ(results[i].status, MigrationStatus::NotTried) << i;
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(reportMigration(results, out), 1);
    EXPECT_EQ(readAll(out), "  migrated  P0  (user:pad/p0)\n"
                            "  migrated  P1  (user:pad/p1)\n"
                            "  failed    p2.lmpreset  (Could not write the preset pad/p2 into " +
                                utf8(root / "orvanta" / "pad") + ": " + noRoom +
                                ")\n"
                                "\n2 migrated, 1 failed, 0 kept, 0 not migrated, 3 not tried: the disk had no room "
                                "for more.\n");
    EXPECT_EQ(listFolder(root / "orvanta" / "pad", false).size(), 2u);
}

// Folders that lead back up the tree (links where nothing flags them, as on
// a share whose server follows links) are walked once: each old file is
// listed once. A folder deeper than the walk goes is a failed line of its own.
TEST(MigratePresets, LoopsListEachFileOnceAndDepthIsLimited) {
    Scratch s;
    const fs::path old = s.path() / "old";
    writeText(old / "a.lmpreset", legacyText("A", "Pad"));
    writeText(old / "sub" / "b.lmpreset", legacyText("B", "Pad"));
    fs::path deep = old;
    for (std::size_t i = 0; i <= kMaxFolderDepth; ++i) deep /= "d";
    writeText(deep / "deep.lmpreset", legacyText("Deep", "Pad"));
    const ReadFolder system = systemReadFolder();
    const ReadFolder looping = [&](const fs::path& folder, std::vector<fs::path>& files, std::vector<fs::path>& folders) {
        const std::error_code ec = system(folder, files, folders);
        // Two links in every folder: one to itself, one to the top.
        folders.push_back(folder / ".");
        folders.push_back(old / "sub" / "..");
        return ec;
    };
    std::vector<UnreadableFolder> unreadable;
    std::vector<std::string> got;
    for (const fs::path& p : listLegacyPresetFiles(old, &unreadable, looping))
        got.push_back(utf8(p.lexically_relative(old).generic_u8string()));
    EXPECT_EQ(got, (std::vector<std::string>{"a.lmpreset", "sub/b.lmpreset"}));
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_TRUE(unreadable[0].tooDeep);
    EXPECT_EQ(unreadable[0].folder, deep);

    std::FILE* err = std::tmpfile();
    const auto results = migrateLegacyPresets(old, s.path() / "root", looping, err);
    const std::string reason = "it lies more than " + std::to_string(kMaxFolderDepth) + " folders below the old folder";
    EXPECT_EQ(readAll(err), "orvanta-migrate-presets: skipped the folder " + utf8(deep) + ": " + reason + "\n");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].legacyPath, deep);
    EXPECT_EQ(results[1].detail, "Could not read this folder: " + reason);
}

} // namespace

} // namespace migrate_presets_test
} // namespace
