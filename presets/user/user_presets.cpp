#include "presets/user/user_presets.h"

#include "presets/patch_state.h"
#include "presets/platform/files.h"
#include "presets/platform/settings_files.h"
#include "presets/preset_names.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <system_error>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#endif

namespace lumo::instrument {
namespace {

namespace fs = std::filesystem;
using lumo::doc::Diagnostics;

constexpr std::array<std::string_view, 3> kPresetExtensions = {".json", ".lumo", ".zip"};
constexpr std::string_view kInstanceEntry = "instance.json";

// A path as UTF-8 for messages; a name that does not convert still shows.
std::string pathText(const fs::path& path) {
    if (auto text = pathToUtf8(path)) return *text;
    return settingsPathText(path);
}

std::string documentString(const lumo::json::Value& document, std::string_view key) {
    const lumo::json::Value* value = document.find(key);
    return value && value->kind() == lumo::json::Kind::String ? std::string(value->string()) : std::string();
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names Windows opens as devices, whatever extension follows.
bool isDeviceName(std::string_view name) {
    std::string base(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();  // "CON .txt" is CON too
    std::transform(base.begin(), base.end(), base.begin(), lowerAscii);
    static constexpr std::array<std::string_view, 6> kWhole = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    if (std::find(kWhole.begin(), kWhole.end(), base) != kWhole.end()) return true;
    if (base.size() < 4) return false;
    const std::string_view stem = std::string_view(base).substr(0, 3);
    if (stem != "com" && stem != "lpt") return false;
    const std::string_view digit = std::string_view(base).substr(3);
    if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

std::string userPresetKey(std::string_view bank, std::string_view id) {
    return "user:" + std::string(bank) + "/" + std::string(id);
}

// The ids the bank's preset files carry, each with its first file in name order.
struct BankFile {
    fs::path path;
    std::string id;  // empty when the file does not read as a preset
};

std::vector<BankFile> bankFiles(const fs::path& bankFolder) {
    std::vector<BankFile> out;
    for (const fs::path& file : listFolder(bankFolder, false)) {
        if (!presetFileKind(file)) continue;
        Diagnostics ignored;
        std::string error;
        const auto package = loadPresetFile(file, ignored, error, lumo::doc::PackageParts::Document);
        out.push_back({file, package ? documentString(package->document, "id") : std::string()});
    }
    return out;
}

// Two names of one file: equal paths, or (where names ignore letter case, as
// on Windows) two existing names the system resolves to the same file.
bool sameFile(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool entryExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

#if !defined(_WIN32)
std::filesystem::path absoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return fs::path(value);
}
#endif

} // namespace

fs::path envPath(std::string_view name) {
#if defined(_WIN32)
    std::wstring wide;
    for (char c : name) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(0);
        const DWORD got = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (got == 0) return {};
        if (got < value.size()) {
            value.resize(got);
            return fs::path(value);
        }
        value.assign(got, L'\0');
    }
#else
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    return value ? fs::path(value) : fs::path();
#endif
}

fs::path userPresetFolder() {
#if defined(_WIN32)
    const fs::path base = envPath("APPDATA");
#else
    // Presets are the user's data, not settings: the data folder of the base
    // directory rules.
    fs::path base = absoluteFromEnv("XDG_DATA_HOME");
    if (base.empty()) {
        const fs::path home = absoluteFromEnv("HOME");
        if (!home.empty()) base = home / ".local" / "share";
    }
#endif
    if (base.empty()) return {};
    return base / "Lumo" / "Presets";
}

std::vector<fs::path> listFolder(const fs::path& folder, bool folders) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code statusError;
        const fs::file_status status = fs::status(it->path(), statusError);
        if (statusError) continue;
        if (folders ? fs::is_directory(status) : fs::is_regular_file(status)) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool presetFileKind(const fs::path& file) {
    const fs::path extension = file.filename().extension();
    for (std::string_view kind : kPresetExtensions) {
        if (extension == fs::path(kind)) return true;
    }
    return false;
}

bool isValidFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || !isWellFormedUtf8(name)) return false;
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127) return false;
        if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) return false;
    }
    if (name.back() == '.' || name.back() == ' ') return false;
    return !isDeviceName(name);
}

bool checkFileName(Diagnostics& diagnostics, std::string_view documentPath, std::string_view label,
                   std::string_view name) {
    if (isValidFileName(name)) return false;
    lumo::doc::addError(diagnostics, "preset-unsaveable", std::string(documentPath),
                        "The " + std::string(label) + " \"" + std::string(name) + "\" cannot name a file");
    return true;
}

std::optional<lumo::doc::Package> loadPresetFile(const fs::path& file, Diagnostics& diagnostics,
                                                 std::string& error, lumo::doc::PackageParts parts) {
    // A plain document is refused from its first bytes on when it passes the
    // document limit, a zip package at the package limit.
    FileBytes read = readWholeFile(file, maxPatchFileBytes);
    switch (read.status) {
    case FileReadStatus::Ok: break;
    case FileReadStatus::CannotOpen: error = "cannot be opened"; return std::nullopt;
    case FileReadStatus::TooLarge: error = "is larger than " + byteSizeText(read.limit); return std::nullopt;
    case FileReadStatus::ReadFailed: error = "cannot be read"; return std::nullopt;
    }
    const std::size_t before = diagnostics.size();
    std::optional<lumo::doc::Package> package = lumo::doc::readPackage(
        read.bytes.data(), read.bytes.size(), kInstanceEntry, diagnostics, lumo::doc::PackageLimits{}, parts);
    if (!package) {
        error = diagnostics.size() > before ? diagnostics[before].message : std::string("is unreadable");
        return std::nullopt;
    }
    if (documentString(package->document, "kind") != "instance") {
        error = "is not an instance document";
        return std::nullopt;
    }
    if (documentString(package->document, "id").empty()) {
        error = "has no id";
        return std::nullopt;
    }
    return package;
}

std::vector<UserPresetFile> scanUserPresets(const fs::path& pluginFolder, std::string_view /*scheme*/,
                                            Diagnostics& diagnostics) {
    std::vector<UserPresetFile> out;
    for (const fs::path& bankFolder : listFolder(pluginFolder, true)) {
        const std::optional<std::string> bank = pathToUtf8(bankFolder.filename());
        if (!bank) {
            lumo::doc::addWarning(diagnostics, "preset-unreadable", "",
                                  pathText(bankFolder) + " is not a bank: its name is not Unicode text");
            continue;
        }
        std::set<std::string> seen;
        for (const fs::path& file : listFolder(bankFolder, false)) {
            if (!presetFileKind(file)) continue;
            Diagnostics own;
            std::string error;
            // Listing needs the document alone; assets wait for a load.
            const auto package = loadPresetFile(file, own, error, lumo::doc::PackageParts::Document);
            if (!package) {
                lumo::doc::addWarning(diagnostics, "preset-unreadable", "", pathText(file) + " " + error);
                continue;
            }
            std::string id = documentString(package->document, "id");
            if (!seen.insert(id).second) {
                lumo::doc::addWarning(diagnostics, "preset-duplicate", "",
                                      pathText(file) + " repeats preset " + *bank + "/" + id +
                                          "; the first file in name order is the preset");
                continue;
            }
            out.push_back({*bank, std::move(id), file});
        }
    }
    return out;
}

std::optional<lumo::doc::Package> findUserPreset(const fs::path& pluginFolder, std::string_view bank,
                                                 std::string_view presetId, Diagnostics& diagnostics) {
    const std::string name = std::string(bank) + "/" + std::string(presetId);
    if (!isValidFileName(bank) || !isValidFileName(presetId)) {
        lumo::doc::addError(diagnostics, "preset-not-found", "", "\"" + name + "\" is not a bank and preset id");
        return std::nullopt;
    }
    if (const auto bankFolder = appendUtf8(pluginFolder, bank)) {
        for (const fs::path& file : listFolder(*bankFolder, false)) {
            if (!presetFileKind(file)) continue;
            Diagnostics own;
            std::string error;
            const auto named = loadPresetFile(file, own, error, lumo::doc::PackageParts::Document);
            if (!named || documentString(named->document, "id") != presetId) continue;
            // The preset's file: now what its sound uses is unpacked too.
            own.clear();
            auto package = loadPresetFile(file, own, error);
            diagnostics.insert(diagnostics.end(), own.begin(), own.end());
            if (!package) break;
            return package;
        }
    }
    lumo::doc::addError(diagnostics, "preset-not-found", "", "No preset " + name + " in " + pathText(pluginFolder));
    return std::nullopt;
}

std::optional<PatchBundle> loadUserPreset(const fs::path& root, std::string_view bank, std::string_view presetId,
                                          PresetRecord& record, Diagnostics& diagnostics) {
    const auto package = findUserPreset(root / kUserPresetPluginFolder, bank, presetId, diagnostics);
    if (!package) return std::nullopt;
    return readPatchFromPackage(record, *package, diagnostics);
}

namespace {

// The bank's folder of this plug-in; none when a name cannot be one.
std::optional<fs::path> bankFolderOf(const fs::path& root, std::string_view bank) {
    if (root.empty() || !isValidFileName(bank)) return std::nullopt;
    const auto plugin = appendUtf8(root, kUserPresetPluginFolder);
    if (!plugin) return std::nullopt;
    return appendUtf8(*plugin, bank);
}

bool idOnDisk(const fs::path& bankFolder, std::string_view id, const std::vector<BankFile>& files) {
    for (std::string_view extension : kPresetExtensions) {
        const auto file = appendUtf8(bankFolder, std::string(id) + std::string(extension));
        if (file && entryExists(*file)) return true;
    }
    return std::any_of(files.begin(), files.end(), [&](const BankFile& f) { return f.id == id; });
}

} // namespace

bool userPresetIdTaken(const fs::path& root, std::string_view bank, std::string_view presetId) {
    const auto folder = bankFolderOf(root, bank);
    if (!folder) return false;
    return idOnDisk(*folder, presetId, bankFiles(*folder));
}

std::string freeUserPresetId(const fs::path& root, std::string_view bank, std::string_view name,
                             const std::function<bool(std::string_view)>& takenInLibrary) {
    const std::string slug = slugify(name);
    const auto folder = bankFolderOf(root, bank);
    const std::vector<BankFile> files = folder ? bankFiles(*folder) : std::vector<BankFile>();
    std::string candidate = slug;
    for (std::uint64_t n = 2;; ++n) {
        const bool taken =
            (takenInLibrary && takenInLibrary(candidate)) || (folder && idOnDisk(*folder, candidate, files));
        if (!taken) return candidate;
        candidate = slug + "-" + std::to_string(n);
    }
}

PresetFileOps PresetFileOps::system() {
    PresetFileOps ops;
    ops.writeFlushed = [](const fs::path& path, std::string_view bytes) { return writeFileFlushed(path, bytes); };
    ops.moveOver = [](const fs::path& from, const fs::path& to, std::string& message) {
        return moveFileOver(from, to, message);
    };
    return ops;
}

std::optional<std::string> saveUserPreset(const fs::path& root, std::string_view bank,
                                          const lumo::doc::Package& package, Diagnostics& diagnostics,
                                          const PresetFileOps& ops) {
    using lumo::doc::addError;
    if (root.empty()) {
        addError(diagnostics, "user-presets-unavailable", "", "This system names no user preset folder");
        return std::nullopt;
    }
    if (documentString(package.document, "kind") != "instance") {
        addError(diagnostics, "preset-unsaveable", "/kind", "A preset is an instance document");
        return std::nullopt;
    }
    const std::string plugin = documentString(package.document, "plugin");
    const std::string id = documentString(package.document, "id");
    if (checkFileName(diagnostics, "/plugin", "plugin id", plugin) || checkFileName(diagnostics, "", "bank", bank) ||
        checkFileName(diagnostics, "/id", "preset id", id)) {
        return std::nullopt;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = lumo::doc::writePackage(package, diagnostics);
    if (!bytes) return std::nullopt;
    const std::string extension = lumo::doc::isZip(bytes->data(), bytes->size()) ? ".lumo" : ".json";

    // Valid file names are well-formed UTF-8, so these conversions hold.
    const auto pluginFolder = appendUtf8(root, plugin);
    const auto folder = pluginFolder ? appendUtf8(*pluginFolder, bank) : std::nullopt;
    const auto byId = folder ? appendUtf8(*folder, id + extension) : std::nullopt;
    if (!byId) {
        addError(diagnostics, "preset-unsaveable", "", "The preset " + std::string(bank) + "/" + id +
                                                           " cannot name a file");
        return std::nullopt;
    }
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) {
        addError(diagnostics, "preset-unwritable", "", pathText(*folder) + ": " + ec.message());
        return std::nullopt;
    }

    // The file that holds this id now is the one replaced, whatever its name.
    // Without one the file is named by the id, unless that name holds another
    // preset: then the first free "<id>-<n>" takes the bytes, so no save
    // overwrites a preset it does not replace.
    const std::vector<BankFile> files = bankFiles(*folder);
    const auto idOf = [&](const fs::path& path) -> const std::string* {
        const auto it = std::find_if(files.begin(), files.end(), [&](const BankFile& f) { return sameFile(f.path, path); });
        return it == files.end() ? nullptr : &it->id;
    };
    const auto holdsAnotherPreset = [&](const fs::path& path) {
        const std::string* held = idOf(path);
        return held && !held->empty() && *held != id;
    };
    fs::path target = *byId;
    const auto current = std::find_if(files.begin(), files.end(), [&](const BankFile& f) { return f.id == id; });
    if (current != files.end()) {
        target = current->path.parent_path() / current->path.filename().stem();
        target += fs::path(extension);
    }
    for (std::uint64_t n = 2; holdsAnotherPreset(target) || (current == files.end() && n > 2 && entryExists(target)); ++n) {
        const auto next = appendUtf8(*folder, id + "-" + std::to_string(n) + extension);
        if (!next) break;
        target = *next;
    }

    fs::path temporary = target;
    temporary += ".tmp";
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!ops.writeFlushed(temporary, text)) {
        fs::remove(temporary, ec);
        addError(diagnostics, "preset-unwritable", "", "Could not write " + pathText(temporary));
        return std::nullopt;
    }
    std::string message;
    if (!ops.moveOver(temporary, target, message)) {
        fs::remove(temporary, ec);
        addError(diagnostics, "preset-unwritable", "", pathText(target) + ": " + message);
        return std::nullopt;
    }

    // What would shadow the saved preset, or be shadowed by it, goes: every
    // other file of the bank with this id, and <id> under the other
    // extensions unless it is another preset's file.
    std::vector<fs::path> replaced;
    for (const BankFile& file : files) {
        if (file.id == id && !sameFile(file.path, target)) replaced.push_back(file.path);
    }
    for (std::string_view other : kPresetExtensions) {
        const auto file = appendUtf8(*folder, id + std::string(other));
        if (!file || !entryExists(*file) || sameFile(*file, target)) continue;
        const bool listed = std::any_of(replaced.begin(), replaced.end(), [&](const fs::path& r) { return sameFile(r, *file); });
        if (!holdsAnotherPreset(*file) && !listed) {
            replaced.push_back(*file);
        }
    }
    for (const fs::path& file : replaced) {
        std::error_code removeError;
        if (!fs::remove(file, removeError) && removeError && removeError != std::errc::no_such_file_or_directory) {
            addError(diagnostics, "preset-unwritable", "",
                     "Could not remove the replaced " + pathText(file) + ": " + removeError.message());
            return std::nullopt;
        }
    }
    return userPresetKey(bank, id);
}

} // namespace lumo::instrument
