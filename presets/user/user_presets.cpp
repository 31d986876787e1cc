#include "presets/user/user_presets.h"

#include "documents/header.h"
#include "documents/instance.h"
#include "presets/patch_state.h"
#include "presets/platform/file_source.h"
#include "presets/platform/files.h"
#include "presets/platform/folder_walk.h"
#include "presets/platform/settings_files.h"
#include "presets/platform/system_files.h"
#include "presets/preset_names.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <system_error>

#if defined(_WIN32)
#  include "presets/platform/windows_headers.h"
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

char lowerAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names Windows opens as devices, whatever extension follows.
bool isDeviceName(std::string_view name) {
    std::string base(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();  // "CON .txt" is CON too
    std::transform(base.begin(), base.end(), base.begin(), lowerAsciiChar);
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

// Two names of one file: equal paths, or (where names ignore letter case, as
// on Windows) two existing names the system resolves to the same file.
bool sameFile(const fs::path& a, const fs::path& b) { return a == b || sameExistingFile(a, b); }

#if !defined(_WIN32)
std::filesystem::path absolutePathFromEnv(const char* name) {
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
    fs::path base = absolutePathFromEnv("XDG_DATA_HOME");
    if (base.empty()) {
        const fs::path home = absolutePathFromEnv("HOME");
        if (!home.empty()) base = home / ".local" / "share";
    }
#endif
    if (base.empty()) return {};
    return base / "Lumo" / "Presets";
}

std::vector<fs::path> listFolder(const fs::path& folder, bool folders) {
    std::vector<FolderEntry> entries;
    listFolderEntries(folder, entries);
    std::vector<fs::path> out;
    for (FolderEntry& entry : entries)
        if (entry.kind == (folders ? PathKind::Folder : PathKind::File)) out.push_back(std::move(entry.path));
    std::sort(out.begin(), out.end());
    return out;
}

bool presetFileKind(const fs::path& file) {
    // Made once: on Windows each would be a conversion to wide text, and a
    // bank may hold thousands of files.
    static const std::array<fs::path, kPresetExtensions.size()> kinds = [] {
        std::array<fs::path, kPresetExtensions.size()> out;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = fs::path(kPresetExtensions[i]);
        return out;
    }();
    const fs::path extension = file.filename().extension();
    for (const fs::path& kind : kinds) {
        if (extension == kind) return true;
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
    // document limit, a zip package at the package limit. Of a zip only the
    // directory and the entries taken are read.
    OpenedFile opened = openFileSource(file, maxPatchFileBytes);
    switch (opened.status) {
    case FileReadStatus::Ok: break;
    case FileReadStatus::CannotOpen: error = "cannot be opened"; return std::nullopt;
    case FileReadStatus::TooLarge: error = "is larger than " + byteSizeText(opened.limit); return std::nullopt;
    case FileReadStatus::ReadFailed: error = "cannot be read"; return std::nullopt;
    }
    return readPresetPackage(*opened.source, diagnostics, error, parts);
}

std::optional<lumo::doc::Package> readPresetPackage(FileSource& source, Diagnostics& diagnostics, std::string& error,
                                                    lumo::doc::PackageParts parts) {
    const std::size_t before = diagnostics.size();
    std::optional<lumo::doc::Package> package =
        lumo::doc::readPackage(source, kInstanceEntry, diagnostics, presetPackageLimits(), parts);
    if (!package && source.failed()) {
        error = "cannot be read";
        return std::nullopt;
    }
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
    return scanUserPresets(pluginFolder, diagnostics, [](const FolderEntry& file) {
        Diagnostics own;
        ScannedPresetFile scanned;
        // Listing needs the document alone; assets wait for a load.
        const auto package = loadPresetFile(file.path, own, scanned.error, lumo::doc::PackageParts::Document);
        if (package) scanned.id = documentString(package->document, "id");
        return scanned;
    });
}

std::vector<UserPresetFile> scanUserPresets(const fs::path& pluginFolder, Diagnostics& diagnostics,
                                            const ScanPresetFile& scan) {
    std::vector<UserPresetFile> out;
    // A bank reached a second time (a link to another bank, or to a folder
    // above) would list its presets twice.
    EnteredFolders entered;
    entered.enterAbove(pluginFolder);
    entered.enter(pluginFolder);
    for (const fs::path& bankFolder : listFolder(pluginFolder, true)) {
        const std::optional<std::string> bank = pathToUtf8(bankFolder.filename());
        if (!bank) {
            lumo::doc::addWarning(diagnostics, "preset-unreadable", "",
                                  pathText(bankFolder) + " is not a bank: its name is not Unicode text");
            continue;
        }
        if (!entered.enter(bankFolder)) {
            lumo::doc::addWarning(diagnostics, "bank-repeated", "",
                                  pathText(bankFolder) + " leads to a folder listed already; its presets are listed once");
            continue;
        }
        std::vector<FolderEntry> entries;
        listFolderEntries(bankFolder, entries);
        removeStaleTemporaries(entries);
        std::erase_if(entries, [](const FolderEntry& entry) { return entry.kind != PathKind::File; });
        // Path order: the entries share their folder, so their texts compare
        // as their names do, without taking the paths apart.
        std::sort(entries.begin(), entries.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return a.path.native() < b.path.native(); });
        std::set<std::string> seen;
        for (FolderEntry& file : entries) {
            if (!presetFileKind(file.path)) continue;
            ScannedPresetFile scanned = scan(file);
            if (!scanned.id) {
                lumo::doc::addWarning(diagnostics, "preset-unreadable", "", pathText(file.path) + " " + scanned.error);
                continue;
            }
            if (!seen.insert(*scanned.id).second) {
                lumo::doc::addWarning(diagnostics, "preset-duplicate", "",
                                      pathText(file.path) + " repeats preset " + *bank + "/" + *scanned.id +
                                          "; the first file in name order is the preset");
                continue;
            }
            out.push_back({*bank, std::move(*scanned.id), std::move(file.path)});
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

std::string firstErrorText(const Diagnostics& diagnostics) {
    for (const lumo::doc::Diagnostic& d : diagnostics)
        if (d.severity == lumo::doc::Severity::Error) return d.message;
    return "is unreadable";
}

// What a version newer than this one wrote into the document's header
// ("format version 2", "spec 2.0"); empty when this version reads the
// document completely. A newer minor spec is read completely, as the
// documents' rules promise; an unreadable version counts as newer.
std::string newerVersionOf(const lumo::json::Value& document) {
    if (const lumo::json::Value* format = document.find("formatVersion")) {
        const bool number = format->kind() == lumo::json::Kind::Number;
        if (!number || !(format->number() <= lumo::doc::InstanceDocument{}.formatVersion))
            return "format version " + (number ? format->numberText() : std::string("unknown"));
    }
    if (const lumo::json::Value* spec = document.find("spec")) {
        const bool text = spec->kind() == lumo::json::Kind::String;
        const auto version = text ? lumo::doc::parseSpecVersion(spec->string()) : std::nullopt;
        if (!version || version->major > lumo::doc::SpecVersion{}.major)
            return "spec " + (text ? std::string(spec->string()) : std::string("unknown"));
    }
    return {};
}

// The id the file's document carries now (empty when it does not read as a
// preset), and what a newer version wrote into it.
struct HeldBy {
    std::string id;
    std::string newer;
};

HeldBy heldBy(const fs::path& file) {
    Diagnostics ignored;
    std::string error;
    const auto package = loadPresetFile(file, ignored, error, lumo::doc::PackageParts::Document);
    if (!package) return {};
    return {documentString(package->document, "id"), newerVersionOf(package->document)};
}

std::optional<fs::path> presetFileName(const fs::path& folder, std::string_view stem, std::string_view extension) {
    return appendUtf8(folder, std::string(stem) + std::string(extension));
}

} // namespace

std::string presetIdStem(std::string_view name) {
    std::string slug = slugify(name);
    if (slug.size() <= kMaxPresetIdBytes) return slug;
    std::size_t cut = kMaxPresetIdBytes;
    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(slug[cut]) & 0xC0) == 0x80) --cut;
    slug.resize(cut);
    while (!slug.empty() && (slug.back() == '.' || slug.back() == ' ')) slug.pop_back();
    return slug;
}

UserBankIndex UserBankIndex::read(const fs::path& bankFolder) {
    UserBankIndex index;
    index.folder_ = bankFolder;
    for (const fs::path& file : listFolder(bankFolder, false)) {
        if (!presetFileKind(file)) continue;
        HeldBy held = heldBy(file);
        index.put(file, std::move(held.id), std::move(held.newer));
    }
    return index;
}

const std::string* UserBankIndex::idOf(const fs::path& file) const {
    const auto it = files_.find(file);
    return it == files_.end() ? nullptr : &it->second.id;
}

std::string UserBankIndex::newerVersionOf(const fs::path& file) const {
    const auto it = files_.find(file);
    return it == files_.end() ? std::string() : it->second.newer;
}

std::vector<fs::path> UserBankIndex::filesWithId(std::string_view id) const {
    const auto it = byId_.find(id);
    if (it == byId_.end()) return {};
    return std::vector<fs::path>(it->second.begin(), it->second.end());
}

bool UserBankIndex::idTaken(std::string_view id) const {
    if (byId_.find(id) != byId_.end()) return true;
    for (std::string_view extension : kPresetExtensions) {
        const auto name = utf8ToPath(std::string(id) + std::string(extension));
        if (!name) continue;
        if (names_.count(name->native()) != 0) return true;
        if (!folder_.empty() && nameExists(folder_ / *name)) return true;
    }
    return false;
}

void UserBankIndex::put(const fs::path& file, std::string id, std::string newer) {
    drop(file);
    names_.insert(file.filename().native());
    if (!id.empty()) byId_[id].insert(file);
    files_.emplace(file, Held{std::move(id), std::move(newer)});
}

void UserBankIndex::drop(const fs::path& file) {
    const auto it = files_.find(file);
    if (it == files_.end()) return;
    if (const auto ids = byId_.find(it->second.id); ids != byId_.end()) {
        ids->second.erase(file);
        if (ids->second.empty()) byId_.erase(ids);
    }
    names_.erase(file.filename().native());
    files_.erase(it);
}

bool userPresetIdTaken(const fs::path& root, std::string_view bank, std::string_view presetId) {
    const auto folder = bankFolderOf(root, bank);
    if (!folder) return false;
    return UserBankIndex::read(*folder).idTaken(presetId);
}

std::string freeUserPresetId(const fs::path& root, std::string_view bank, std::string_view name,
                             const std::function<bool(std::string_view)>& takenInLibrary) {
    const std::string stem = presetIdStem(name);
    const auto folder = bankFolderOf(root, bank);
    const UserBankIndex index = folder ? UserBankIndex::read(*folder) : UserBankIndex();
    std::string candidate = stem;
    for (std::uint64_t n = 2;; ++n) {
        const bool taken = (takenInLibrary && takenInLibrary(candidate)) || index.idTaken(candidate);
        if (!taken) return candidate;
        candidate = stem + "-" + std::to_string(n);
    }
}

PresetFileOps PresetFileOps::system() {
    PresetFileOps ops;
    ops.writeTemporary = [](const fs::path& folder, std::string_view bytes, fs::path& path, std::string& message) {
        return writeTemporaryFile(folder, bytes, path, message);
    };
    ops.moveOver = [](const fs::path& from, const fs::path& to, std::string& message) {
        return moveFileOver(from, to, message);
    };
    ops.moveNew = [](const fs::path& from, const fs::path& to, std::string& message) {
        return moveToNewName(from, to, message);
    };
    ops.remove = [](const fs::path& file, std::string& message) { return removeFileIfPresent(file, message); };
    return ops;
}

namespace {

// A preset as the bytes of its file, with the names that place it.
struct EncodedPreset {
    std::string plugin;
    std::string id;
    std::vector<std::uint8_t> bytes;
    std::string extension;  // ".lumo" for a package, ".json" for a plain document
};

// The package as the bytes of a preset file: an instance document with valid
// names whose bytes read back as a preset, else nothing (with the reason).
std::optional<EncodedPreset> encodePreset(const fs::path& root, std::string_view bank,
                                          const lumo::doc::Package& package, Diagnostics& diagnostics) {
    using lumo::doc::addError;
    if (root.empty()) {
        addError(diagnostics, "user-presets-unavailable", "", "This system names no user preset folder");
        return std::nullopt;
    }
    if (documentString(package.document, "kind") != "instance") {
        addError(diagnostics, "preset-unsaveable", "/kind", "A preset is an instance document");
        return std::nullopt;
    }
    EncodedPreset encoded;
    encoded.plugin = documentString(package.document, "plugin");
    encoded.id = documentString(package.document, "id");
    if (checkFileName(diagnostics, "/plugin", "plugin id", encoded.plugin) ||
        checkFileName(diagnostics, "", "bank", bank) || checkFileName(diagnostics, "/id", "preset id", encoded.id)) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> bytes = lumo::doc::writePackage(package, diagnostics);
    if (!bytes) return std::nullopt;
    {
        // A file the library would leave out (beyond the readers' limits)
        // would be a preset nobody sees, saved again and again.
        Diagnostics readBack;
        PresetRecord record;
        if (!readFactoryPatchBytes(record, bytes->data(), bytes->size(), readBack)) {
            addError(diagnostics, "preset-unsaveable", "",
                     "The preset " + std::string(bank) + "/" + encoded.id +
                         " would not read back: " + firstErrorText(readBack));
            return std::nullopt;
        }
    }
    encoded.extension = lumo::doc::isZip(bytes->data(), bytes->size()) ? ".lumo" : ".json";
    encoded.bytes = std::move(*bytes);
    return encoded;
}

// Whether the save may replace what the bank holds under its id: not in
// create-only mode, not a file a newer version wrote, not a read-only file.
bool mayReplaceHolding(const UserBankIndex& index, const std::vector<fs::path>& holding, std::string_view bank,
                       const std::string& id, PresetSaveMode mode, Diagnostics& diagnostics) {
    using lumo::doc::addError;
    const std::string preset = std::string(bank) + "/" + id;
    const fs::path* current = holding.empty() ? nullptr : &holding.front();
    if (current && mode == PresetSaveMode::CreateOnly) {
        addError(diagnostics, "preset-id-taken", "/id",
                 "The bank " + std::string(bank) + " already holds a preset " + id + " (" + pathText(*current) + ")");
        return false;
    }
    if (current && !index.newerVersionOf(*current).empty()) {
        addError(diagnostics, "preset-newer-version", "/id",
                 pathText(*current) + " holds the preset " + preset + " as a newer version wrote it (" +
                     index.newerVersionOf(*current) + "); it was kept and nothing was saved: save the sound under "
                     "another name");
        return false;
    }
    // A file of this preset that the user made read-only is kept as it is:
    // the save would replace or remove it.
    for (const fs::path& file : holding) {
        if (!isReadOnlyFile(file)) continue;
        addError(diagnostics, "preset-unwritable", "",
                 pathText(file) + ": " + std::string(kReadOnlyReason) + "; the preset " + preset + " was not saved");
        return false;
    }
    return true;
}

// The written temporary file on its way to its name in the bank.
struct Placement {
    const PresetFileOps& ops;
    UserBankIndex& index;
    const fs::path& folder;
    const fs::path& temporary;
    const std::string& id;
    const std::string& preset;     // "<bank>/<id>", for messages
    const std::string& extension;
    bool createOnly;               // and the bank held no file of this id when listed
};

// Puts the temporary file in place: over a file of this preset, else under a
// name no file holds. A name held by another preset's file, by a file that
// does not read or by one a newer version wrote is stepped over to the next
// "<id>-<n>": none of them is ever replaced. Gives the name it took (and the
// unreadable files stepped over), or nothing, the temporary file removed.
std::optional<fs::path> placePreset(const Placement& p, fs::path target, std::vector<fs::path>& stepped,
                                    Diagnostics& diagnostics) {
    std::string message;
    const auto fail = [&](const std::string& error) {
        std::string ignored;
        p.ops.remove(p.temporary, ignored);
        lumo::doc::addError(diagnostics, "preset-unwritable", "", error);
        return std::nullopt;
    };
    for (std::uint64_t n = 2;; ++n) {
        std::string held;
        if (const std::string* known = p.index.idOf(target)) {
            held = *known;
        } else {
            message.clear();
            const MoveResult moved = p.ops.moveNew(p.temporary, target, message);
            if (moved == MoveResult::Moved) return target;
            if (moved == MoveResult::Failed) return fail(pathText(target) + ": " + message);
            // Another writer made this file since the bank was listed.
            HeldBy found = heldBy(target);
            held = found.id;
            p.index.put(target, std::move(found.id), std::move(found.newer));
        }
        if (held == p.id) {
            if (p.createOnly) {
                std::string ignored;
                p.ops.remove(p.temporary, ignored);
                lumo::doc::addError(diagnostics, "preset-id-taken", "/id",
                                    "Another save made the preset " + p.preset + " first (" + pathText(target) +
                                        "); this one was not saved");
                return std::nullopt;
            }
            if (p.index.newerVersionOf(target).empty()) {
                message.clear();
                if (!p.ops.moveOver(p.temporary, target, message)) return fail(pathText(target) + ": " + message);
                return target;
            }
        }
        if (held.empty()) stepped.push_back(target);
        const auto next = presetFileName(p.folder, p.id + "-" + std::to_string(n), p.extension);
        if (!next) return fail("The preset " + p.preset + " cannot name a file");
        target = *next;
    }
}

// Other files of the bank holding this id would shadow the saved preset or be
// shadowed by it: they go, unless a newer version wrote them. Files that do
// not read are never touched. False when one could not be removed.
bool removeShadowedFiles(const PresetFileOps& ops, UserBankIndex& index, const fs::path& saved, const std::string& id,
                         const std::string& preset, const std::string& savedAs, Diagnostics& diagnostics) {
    std::vector<fs::path> replaced;
    for (const fs::path& file : index.filesWithId(id)) {
        if (sameFile(file, saved)) continue;
        const std::string newer = index.newerVersionOf(file);
        if (newer.empty()) {
            replaced.push_back(file);
            continue;
        }
        lumo::doc::addWarning(diagnostics, "preset-file-kept", "",
                              pathText(file) + " holds the preset " + preset + " as a newer version wrote it (" +
                                  newer + ") and was kept; the preset was saved as " + savedAs);
    }
    std::string message;
    for (const fs::path& file : replaced) {
        message.clear();
        if (!ops.remove(file, message)) {
            lumo::doc::addError(diagnostics, "preset-unwritable", "",
                                "Could not remove the replaced " + pathText(file) + ": " + message);
            return false;
        }
        index.drop(file);
    }
    return true;
}

} // namespace

std::optional<std::string> saveUserPreset(const fs::path& root, std::string_view bank,
                                          const lumo::doc::Package& package, Diagnostics& diagnostics,
                                          const PresetSaveOptions& options) {
    using lumo::doc::addError;
    static const PresetFileOps systemOps = PresetFileOps::system();
    const PresetFileOps& ops = options.ops ? *options.ops : systemOps;
    const std::optional<EncodedPreset> encoded = encodePreset(root, bank, package, diagnostics);
    if (!encoded) return std::nullopt;
    const std::string& id = encoded->id;
    const std::string& extension = encoded->extension;

    // Valid file names are well-formed UTF-8, so these conversions hold.
    const auto pluginFolder = appendUtf8(root, encoded->plugin);
    const auto folder = pluginFolder ? appendUtf8(*pluginFolder, bank) : std::nullopt;
    const auto byId = folder ? presetFileName(*folder, id, extension) : std::nullopt;
    if (!byId) {
        addError(diagnostics, "preset-unsaveable", "", "The preset " + std::string(bank) + "/" + id +
                                                           " cannot name a file");
        return std::nullopt;
    }
    std::string message;
    if (!createFolders(*folder, message)) {
        if (isNoRoomText(message)) {
            addError(diagnostics, kPresetNoRoomCode, "",
                     "Could not write the preset " + std::string(bank) + "/" + id + " into " + pathText(*folder) +
                         ": " + message);
        } else {
            addError(diagnostics, "preset-unwritable", "", pathText(*folder) + ": " + message);
        }
        return std::nullopt;
    }
    // One save at a time in the plug-in folder: what the bank holds cannot
    // change between the listing below and the last file step.
    const fs::path lockFile = *pluginFolder / fs::path(kUserPresetSaveLock);
    const std::optional<FileLock> lock = FileLock::acquire(lockFile, message);
    if (!lock) {
        addError(diagnostics, "preset-unwritable", "", "Could not lock " + pathText(lockFile) + ": " + message);
        return std::nullopt;
    }
    UserBankIndex ownIndex;
    if (!options.index) ownIndex = UserBankIndex::read(*folder);
    UserBankIndex& index = options.index ? *options.index : ownIndex;
    if (!index.swept) {
        // Saves into the bank write their temporary files under the lock
        // held here: one of ours that is there now is a dead save's.
        removeStaleTemporaries(*folder, TemporarySweep::UnderLock);
        index.swept = true;
    }
    const std::string preset = std::string(bank) + "/" + id;
    const std::vector<fs::path> holding = index.filesWithId(id);
    const fs::path* current = holding.empty() ? nullptr : &holding.front();
    if (!mayReplaceHolding(index, holding, bank, id, options.mode, diagnostics)) return std::nullopt;
    // The file that holds this id now is the one replaced, whatever its name.
    fs::path target = *byId;
    if (current) {
        target = current->parent_path() / current->filename().stem();
        target += fs::path(extension);
    }

    fs::path temporary;
    const std::string_view text(reinterpret_cast<const char*>(encoded->bytes.data()), encoded->bytes.size());
    if (!ops.writeTemporary(*folder, text, temporary, message)) {
        // The preset and its bank's folder, not the temporary name the bytes
        // had on their way there. A disk (or quota) that is full says so in
        // its code: a caller saving many presets stops there.
        addError(diagnostics, isNoRoomText(message) ? kPresetNoRoomCode : "preset-unwritable", "",
                 "Could not write the preset " + preset + " into " + pathText(*folder) + ": " + message);
        return std::nullopt;
    }
    // The preset keeps the permissions its file had, also when it changes
    // form (a plain document that becomes a package).
    if (current) keepFileMode(*current, temporary);

    const bool createOnly = options.mode == PresetSaveMode::CreateOnly && !current;
    const Placement placement{ops, index, *folder, temporary, id, preset, extension, createOnly};
    std::vector<fs::path> stepped;
    const std::optional<fs::path> placed = placePreset(placement, target, stepped, diagnostics);
    if (!placed) return std::nullopt;
    index.put(*placed, id);
    if (options.savedFile) *options.savedFile = *placed;
    const std::string savedAs = pathText(placed->filename());
    for (const fs::path& kept : stepped) {
        lumo::doc::addWarning(diagnostics, "preset-file-kept", "",
                              pathText(kept) + " does not read as a preset and was kept; the preset was saved as " +
                                  savedAs);
    }
    if (!removeShadowedFiles(ops, index, *placed, id, preset, savedAs, diagnostics)) return std::nullopt;
    // The new name (and the removals) on the disk before the save says so.
    if (options.flushFolder) flushFolder(*folder);
    return userPresetKey(bank, id);
}

} // namespace lumo::instrument
