#include "presets/startup/startup_presets.h"

#include "presets/assets/asset_blobs.h"
#include "presets/assets/asset_refs.h"
#include "presets/legacy/legacy_patch.h"
#include "presets/patch_state.h"
#include "presets/platform/file_source.h"
#include "presets/platform/folder_walk.h"
#include "presets/platform/files.h"
#include "presets/platform/system_files.h"
#include "presets/preset_names.h"
#include "presets/preset_record.h"
#include "presets/user/user_presets.h"

#include "documents/package.h"
#include "documents/zip_archive.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <set>
#include <string>
#include <system_error>
#include <utility>

namespace lumo::instrument {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBundlePresetEntry = "preset.lmpreset";

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string utf8OrReplacement(const fs::path& path) {
    if (auto text = pathToUtf8(path)) return *text;
    return "(a path that is not Unicode)";
}

#if !defined(_WIN32)
fs::path absoluteEnvFolder(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return fs::path(value);
}
#endif

} // namespace

fs::path legacyPresetFolder() {
#if defined(_WIN32)
    fs::path base = envPath("APPDATA");
    if (base.empty()) {
        std::error_code ec;
        base = fs::temp_directory_path(ec);
        if (ec) return {};
    }
#else
    // Earlier versions kept these presets with the application's settings.
    fs::path base = absoluteEnvFolder("XDG_CONFIG_HOME");
    if (base.empty()) {
        const fs::path home = absoluteEnvFolder("HOME");
        if (!home.empty()) base = home / ".config";
    }
#endif
    if (base.empty()) return {};
    return base / "Quorvale" / "Orvanta" / "Presets";
}

std::string lowerExtension(const fs::path& file) {
    const auto text = pathToUtf8(file.extension());
    return text ? lowerAscii(*text) : std::string();
}

bool isInstanceFile(const fs::path& file) {
    const std::string extension = lowerExtension(file);
    return extension == ".json" || extension == ".lumo" || extension == ".zip";
}

namespace {

// The Error for a file that was not read; false when it was.
bool reportFileStatus(FileReadStatus status, std::uint64_t limit, const fs::path& file,
                      doc::Diagnostics& diagnostics) {
    switch (status) {
    case FileReadStatus::Ok:
        return false;
    case FileReadStatus::CannotOpen:
        doc::addError(diagnostics, "unreadable", "", "Could not open " + utf8OrReplacement(file));
        break;
    case FileReadStatus::TooLarge:
        doc::addError(diagnostics, "too-large", "", utf8OrReplacement(file) + " is larger than " + byteSizeText(limit));
        break;
    case FileReadStatus::ReadFailed:
        doc::addError(diagnostics, "unreadable", "", "Could not read " + utf8OrReplacement(file));
        break;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> takeFileBytes(FileBytes read, const fs::path& file,
                                                       doc::Diagnostics& diagnostics) {
    if (reportFileStatus(read.status, read.limit, file, diagnostics)) return std::nullopt;
    return std::move(read.bytes);
}

// An earlier version's preset text is a document like ours and is held to
// the same limit.
std::uint64_t legacyPresetLimit(const std::uint8_t*, std::size_t) { return doc::kMaxPackageDocumentBytes; }
std::uint64_t bundleFileLimit(const std::uint8_t*, std::size_t) { return kMaxBundleBytes; }

bool isBundleAudio(std::string_view name) {
    return (name.size() >= 11 && name.starts_with("wavetables/")) || (name.size() >= 8 && name.starts_with("samples/"));
}

// The most bytes an audio entry the sound names may hold, by the kind of the
// slots that name it, with that kind's name for messages.
struct AudioCap {
    std::uint64_t bytes = 0;
    std::string_view kind;
};

std::map<std::string, AudioCap, std::less<>> audioTheSoundUses(const Patch& patch) {
    std::map<std::string, AudioCap, std::less<>> used;
    for (const SourceSlot& slot : sourceSlots) {
        const std::string_view reference = patch.*slot.field;
        if (!reference.starts_with(kBundledPrefix)) continue;
        const std::string_view name = reference.substr(kBundledPrefix.size());
        if (!isBundleAudio(name)) continue;
        const AudioCap cap = slot.wavetable != 0 ? AudioCap{kMaxWavetableBlobBytes, "a wavetable"}
                                                 : AudioCap{kMaxSampleBlobBytes, "a sample"};
        AudioCap& held = used[std::string(name)];
        if (cap.bytes > held.bytes) held = cap;
    }
    return used;
}

// An earlier version's bundle: its preset entry is a document; of its audio
// only the entries the sound names are unpacked, each held to what its kind
// can be from the sizes the directory declares.
std::optional<PatchBundle> readBundleOf(doc::ByteSource& source, bool withAudio, doc::Diagnostics& diagnostics) {
    const zip::ArchiveLimits limits{kMaxBundleEntries, kMaxBundleEntryBytes, kMaxBundleBytes};
    const zip::EntryCap presetCap{kBundlePresetEntry, doc::kMaxPackageDocumentBytes};
    const std::optional<zip::Archive> archive = zip::Archive::open(source, diagnostics, limits, presetCap);
    if (!archive) return std::nullopt;
    // The zip reader takes the first entry of a name and skips the others.
    std::vector<zip::Entry> presets = archive->unpack(
        [](const zip::EntryInfo& entry) { return entry.name == kBundlePresetEntry; }, diagnostics);
    if (presets.empty()) {
        doc::addError(diagnostics, "not-a-preset", "", "A .lmsz without its " + std::string(kBundlePresetEntry));
        return std::nullopt;
    }
    const zip::Entry& preset = presets.front();
    std::optional<Patch> patch =
        readLegacyDocument(std::string_view(reinterpret_cast<const char*>(preset.bytes.data()), preset.bytes.size()));
    if (!patch) {
        // The wavetables alone would load as a half-read sound.
        doc::addError(diagnostics, "not-a-preset", "",
                      "A .lmsz whose " + std::string(kBundlePresetEntry) + " is not a preset");
        return std::nullopt;
    }
    PatchBundle bundle;
    bundle.patch = std::move(*patch);

    // Audio larger than its kind can be refuses the bundle, listed or loaded,
    // before anything is unpacked: half of the sound would be the wrong sound.
    const auto used = audioTheSoundUses(bundle.patch);
    std::set<std::string_view, std::less<>> checked;
    for (const zip::EntryInfo& entry : archive->entries()) {
        const auto cap = used.find(entry.name);
        if (cap == used.end() || !checked.insert(entry.name).second || entry.size <= cap->second.bytes) continue;
        doc::addError(diagnostics, "audio-too-large", std::string("/").append(entry.name),
                      std::string(entry.name).append(" unpacks to ") + std::to_string(entry.size) + " bytes, more than " +
                          std::string(cap->second.kind) + " may hold (" + byteSizeText(cap->second.bytes) +
                          "); not read");
        return std::nullopt;
    }
    if (withAudio && !used.empty()) {
        std::vector<zip::Entry> audio = archive->unpack(
            [&](const zip::EntryInfo& entry) { return used.find(entry.name) != used.end(); }, diagnostics);
        for (zip::Entry& entry : audio) bundle.imports[entry.name] = std::move(entry.bytes);
    }
    return PatchBundle::intoOptional(std::move(bundle));
}

std::optional<PatchBundle> readBundle(doc::ByteSource& source, bool withAudio, doc::Diagnostics& diagnostics) {
    return doc::readOrRefuse(diagnostics, "", [&] { return readBundleOf(source, withAudio, diagnostics); });
}

std::optional<PatchBundle> readInstance(const fs::path& file, doc::PackageParts parts, doc::Diagnostics& diagnostics) {
    // A plain document is refused from its first bytes on when it passes the
    // document limit, a zip package at the package limit; of a zip only the
    // directory and what `parts` asks are read.
    OpenedFile opened = openFileSource(file, maxPatchFileBytes);
    if (reportFileStatus(opened.status, opened.limit, file, diagnostics)) return std::nullopt;
    PresetRecord record;
    return readPatchSource(record, *opened.source, diagnostics, parts);
}

std::optional<PatchBundle> readFile(const fs::path& file, bool withAudio, doc::Diagnostics& diagnostics) {
    if (isInstanceFile(file))
        return readInstance(file, withAudio ? doc::PackageParts::Referenced : doc::PackageParts::Document, diagnostics);
    if (lowerExtension(file) == ".lmsz") {
        OpenedFile opened = openFileSource(file, bundleFileLimit);
        if (reportFileStatus(opened.status, opened.limit, file, diagnostics)) return std::nullopt;
        return readBundle(*opened.source, withAudio, diagnostics);
    }
    auto bytes = readFileBytes(file, diagnostics, legacyPresetLimit);
    if (!bytes) return std::nullopt;

    PatchBundle read;
    read.patch = readLegacyPatch(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (read.patch.name.empty()) {
        doc::addError(diagnostics, "not-a-preset", "",
                      utf8OrReplacement(file.filename()) + " is not an Orvanta preset");
        return std::nullopt;
    }
    return PatchBundle::intoOptional(std::move(read));
}

} // namespace

std::optional<std::vector<std::uint8_t>> readFileBytes(const fs::path& file, doc::Diagnostics& diagnostics,
                                                       std::uint64_t maxBytes) {
    return takeFileBytes(readWholeFile(file, maxBytes), file, diagnostics);
}

std::optional<std::vector<std::uint8_t>> readFileBytes(const fs::path& file, doc::Diagnostics& diagnostics,
                                                       SizeLimit limitOf) {
    return takeFileBytes(readWholeFile(file, limitOf), file, diagnostics);
}

std::optional<PatchBundle> readInstanceFile(const fs::path& file, doc::Diagnostics& diagnostics) {
    return readInstance(file, doc::PackageParts::Referenced, diagnostics);
}

std::optional<PatchBundle> readLegacyBundle(const std::uint8_t* bytes, std::size_t size,
                                            doc::Diagnostics& diagnostics) {
    doc::MemorySource source(bytes, size);
    return readBundle(source, true, diagnostics);
}

std::optional<PatchBundle> readLegacyBundle(doc::ByteSource& source, bool withAudio, doc::Diagnostics& diagnostics) {
    return readBundle(source, withAudio, diagnostics);
}

std::optional<PatchBundle> readPresetFile(const fs::path& file, doc::Diagnostics& diagnostics) {
    return readFile(file, true, diagnostics);
}

std::optional<PatchBundle> readPresetSound(const fs::path& file, doc::Diagnostics& diagnostics) {
    return readFile(file, false, diagnostics);
}

std::string firstErrorMessage(const doc::Diagnostics& diagnostics) {
    for (const doc::Diagnostic& d : diagnostics)
        if (d.severity == doc::Severity::Error) return d.message;
    return "does not read";
}

void reportSkippedPreset(const fs::path& file, const doc::Diagnostics& diagnostics) {
    std::fprintf(stderr, "orvanta: user preset %s left out: %s\n", utf8OrReplacement(file).c_str(),
                 firstErrorMessage(diagnostics).c_str());
}

namespace {

std::atomic<std::uint64_t> gListReads{0};

// What reading one preset file for the list gave: its entry (name,
// category, sound, file), or why it was left out; of a user preset also the
// id its document carries, or why the scan left it out.
struct ListedFile {
    FileStamp stamp;
    std::optional<std::string> id;  // user files: the document's id
    std::string scanError;          // user files without an id: the scan's reason
    std::optional<PresetEntry> entry;
    std::string skipReason;         // no entry: reportSkippedPreset's reason
};

// What the list read of each file, by path (its text: a lookup per file of a
// large library must be cheap), shared between lists: the user library's
// files and the earlier versions' apart (one file could be in both).
struct HeldFile {
    std::shared_ptr<const ListedFile> file;
    std::uint64_t listing = 0;  // the last listing that met the file
};
using ListedFiles = std::unordered_map<fs::path::string_type, HeldFile>;
struct ListMemory {
    ListedFiles user;
    ListedFiles legacy;
    std::uint64_t listing = 0;  // the listing under way
    std::uint64_t reads = 0;    // files read by the listing under way

    // What the last listing met, and what was made of it: when a listing
    // meets the same files in the same order, none changed and none gone,
    // it comes to the same list and the same lines.
    std::uint64_t lastMet = 0;
    std::optional<std::vector<PresetEntry>> lastList;
    std::optional<PresetLibrary> lastLibrary;
    std::string lastLines;

    // Forgets the files the listing under way did not meet (gone since);
    // gives how many.
    std::size_t forgetUnmet() {
        std::size_t gone = 0;
        for (ListedFiles* files : {&user, &legacy})
            gone += std::erase_if(*files, [&](const auto& held) { return held.second.listing != listing; });
        return gone;
    }
};

// FNV-1a over what a listing met, in order.
void addMet(std::uint64_t& met, std::string_view bytes) {
    for (const char c : bytes) met = (met ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    met = (met ^ 0xFFu) * 0x100000001B3ull;  // an end mark, so "ab","c" differs from "a","bc"
}
void addMetPath(std::uint64_t& met, const fs::path& path) {
    const auto& text = path.native();
    addMet(met, std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(text[0])));
}

PresetEntry userEntry(PatchBundle&& bundle, const fs::path& file) {
    PresetEntry entry;
    entry.name = bundle.patch.name;
    entry.category = bundle.patch.category;
    entry.setPatch(std::move(bundle.patch));
    entry.file = file;
    entry.factory = false;
    return entry;
}

// The file as it is listed now: what was read of it before when it has not
// changed since (same size, write time and identity), else read anew.
template <class Read>
const ListedFile& listedFile(const FolderEntry& file, ListedFiles& files, std::uint64_t listing, std::uint64_t& reads,
                             Read&& read) {
    const fs::path::string_type& key = file.path.native();
    auto it = files.find(key);
    if (it != files.end() && (it->second.listing == listing || (file.stamp.known && it->second.file->stamp == file.stamp))) {
        it->second.listing = listing;
        return *it->second.file;
    }
    auto listed = std::make_shared<ListedFile>();
    listed->stamp = file.stamp;
    gListReads.fetch_add(1, std::memory_order_relaxed);
    ++reads;
    read(*listed);
    if (it == files.end()) it = files.emplace(key, HeldFile{}).first;
    it->second = HeldFile{std::move(listed), listing};
    return *it->second.file;
}

// One user preset file read once: the document for its id, then its sound
// (without its audio: the session reads the file again when the preset is
// loaded).
void readUserFile(const fs::path& file, ListedFile& listed) {
    OpenedFile opened = openFileSource(file, maxPatchFileBytes);
    doc::Diagnostics own;
    std::optional<doc::Package> package;
    if (opened.status == FileReadStatus::Ok) {
        package = readPresetPackage(*opened.source, own, listed.scanError, doc::PackageParts::Document);
    } else {
        listed.scanError = opened.status == FileReadStatus::TooLarge ? "is larger than " + byteSizeText(opened.limit)
                                                                     : std::string("cannot be opened");
    }
    if (!package) return;
    listed.id = package->document.stringOr("id", "");
    doc::Diagnostics diagnostics;
    PresetRecord record;
    auto bundle = readPatchFromPackage(record, *package, diagnostics);
    if (!bundle) {
        listed.skipReason = firstErrorMessage(diagnostics);
        return;
    }
    listed.entry = userEntry(std::move(*bundle), file);
}

void readLegacyFile(const fs::path& file, ListedFile& listed) {
    doc::Diagnostics diagnostics;
    auto bundle = readPresetSound(file, diagnostics);
    if (!bundle) {
        listed.skipReason = firstErrorMessage(diagnostics);
        return;
    }
    listed.entry = userEntry(std::move(*bundle), file);
}

// One line on the standard error stream, as the list writes it.
template <class... Args>
void addLine(std::string& lines, const char* format, Args... args) {
    const int size = std::snprintf(nullptr, 0, format, args...);
    if (size <= 0) return;
    const std::size_t at = lines.size();
    lines.resize(at + static_cast<std::size_t>(size) + 1);
    std::snprintf(lines.data() + at, static_cast<std::size_t>(size) + 1, format, args...);
    lines.resize(at + static_cast<std::size_t>(size));
}

void addSkippedLine(std::string& lines, const fs::path& file, const std::string& reason) {
    addLine(lines, "orvanta: user preset %s left out: %s\n", utf8OrReplacement(file).c_str(), reason.c_str());
}

// What one listing met, in order: the user library's preset files with the
// scan's warnings, and in the earlier versions' folder each file met (its
// path and what was read of it) or line to write.
struct Listing {
    std::vector<UserPresetFile> userFiles;
    doc::Diagnostics warnings;
    struct Met {
        fs::path file;
        const ListedFile* listed = nullptr;  // null: `line` is written here
        std::string line;
    };
    std::vector<Met> legacy;
    std::uint64_t met = 0xCBF29CE484222325ull;
};

// Every file under `top`, depth first in the order the system lists each
// folder, entering a sub-folder where it is met: never a link, never a folder
// entered before and never deeper than kMaxFolderDepth (folder_walk.h). A
// folder that cannot be read is skipped with one line naming it and the walk
// goes on: one unreadable folder must not hide the presets after it. Nothing
// when `top` is not a folder.
template <class Visit, class Line>
void walkLegacyFolder(const fs::path& top, Visit&& visit, Line&& line) {
    const PathKind kind = pathKind(top);
    if (kind != PathKind::Folder && kind != PathKind::Missing) return;  // a file: nothing to say
    FolderWalk walk;
    walk.entry = [&](FolderEntry&& found) {
        if (found.kind == PathKind::File) visit(found);
    };
    walk.problem = [&](const fs::path& folder, std::size_t depth, WalkProblem problem, std::error_code ec) {
        std::string text;
        if (problem == WalkProblem::TooDeep) {
            addLine(text, "orvanta: reading user presets: skipped the folder %s: it lies more than %zu folders deep\n",
                    utf8OrReplacement(folder).c_str(), kMaxFolderDepth);
        } else if (problem == WalkProblem::Unreadable && depth == 0) {
            addLine(text, "orvanta: reading user presets stopped: %s\n", ec.message().c_str());
        } else if (problem == WalkProblem::Unreadable) {
            addLine(text, "orvanta: reading user presets: skipped the folder %s: %s\n",
                    utf8OrReplacement(folder).c_str(), ec.message().c_str());
        } else {
            addLine(text, "orvanta: reading user presets: read the folder %s only in part: %s\n",
                    utf8OrReplacement(folder).c_str(), ec.message().c_str());
        }
        line(std::move(text));
    };
    walkFolderTree(top, walk);
}

// Lists both folders, reading the files that are new or changed.
Listing listFolders(const fs::path& root, const fs::path& legacyFolder, ListMemory& memory) {
    Listing listing;
    if (!root.empty()) {
        listing.userFiles = scanUserPresets(
            root / std::string(kUserPresetPluginFolder), listing.warnings, [&](const FolderEntry& file) {
                addMetPath(listing.met, file.path);
                const ListedFile& listed = listedFile(file, memory.user, memory.listing, memory.reads,
                                                      [&](ListedFile& l) { readUserFile(file.path, l); });
                return ScannedPresetFile{listed.id, listed.scanError};
            });
        for (const doc::Diagnostic& warning : listing.warnings) addMet(listing.met, warning.message);
    }
    if (legacyFolder.empty()) return listing;
    const auto line = [&](std::string text) {
        addMet(listing.met, text);
        listing.legacy.push_back({fs::path(), nullptr, std::move(text)});
    };
    walkLegacyFolder(
        legacyFolder,
        [&](const FolderEntry& file) {
            if (!pathToUtf8(file.path)) {
                line("orvanta: a user preset whose file name is not Unicode left out\n");
                return;
            }
            const std::string extension = lowerExtension(file.path);
            if (extension != ".lmpreset" && extension != ".lmsz") return;
            addMetPath(listing.met, file.path);
            const ListedFile& listed = listedFile(file, memory.legacy, memory.listing, memory.reads,
                                                  [&](ListedFile& l) { readLegacyFile(file.path, l); });
            listing.legacy.push_back({file.path, &listed, {}});
        },
        line);
    return listing;
}

// The user's presets as the list has them so far, with the names and keys
// they took.
struct UserPresetList {
    std::vector<PresetEntry> list;
    std::unordered_set<std::string> takenNames;
    std::unordered_set<std::string> takenKeys;
};

// The list made of what a listing met, and its lines.
std::vector<PresetEntry> makeList(const Listing& listing, const ListMemory& memory, std::string& lines) {
    UserPresetList out;
    out.list.reserve(listing.userFiles.size() + listing.legacy.size());
    out.takenNames.reserve(2 * (listing.userFiles.size() + listing.legacy.size()));
    out.takenKeys.reserve(2 * (listing.userFiles.size() + listing.legacy.size()));
    for (const UserPresetFile& found : listing.userFiles) {
        const ListedFile& listed = *memory.user.at(found.path.native()).file;
        if (!listed.entry) {
            addSkippedLine(lines, found.path, listed.skipReason);
            continue;
        }
        PresetEntry entry = *listed.entry;
        out.takenNames.insert(lowerAscii(entry.name));
        entry.bank = found.bank;
        entry.id = found.presetId;
        out.takenKeys.insert(presetKey(entry));
        out.list.push_back(std::move(entry));
    }
    for (const doc::Diagnostic& warning : listing.warnings)
        addLine(lines, "orvanta: user presets: %s\n", warning.message.c_str());
    for (const Listing::Met& met : listing.legacy) {
        if (!met.listed) {
            lines += met.line;
            continue;
        }
        const ListedFile& listed = *met.listed;
        if (!listed.entry) {
            addSkippedLine(lines, met.file, listed.skipReason);
            continue;
        }
        const Patch& patch = listed.entry->patch();
        if (patch.scope == PatchScope::Complete && !out.takenNames.insert(lowerAscii(patch.name)).second) continue;
        PresetEntry entry = *listed.entry;
        // Two names may slug alike ("Warm Pad" and "Warm-Pad"), a section
        // preset may repeat a name, and a user bank may hold the same slug:
        // a key that a host stores must still name one preset.
        const std::string base = presetKey(entry);
        std::string key = base;
        for (std::uint64_t n = 2; out.takenKeys.count(key) != 0; ++n) key = base + "-" + std::to_string(n);
        out.takenKeys.insert(key);
        entry.legacyKey = std::move(key);
        out.list.push_back(std::move(entry));
    }
    return std::move(out.list);
}

// Lists the folders and says whether the list made last time still holds:
// the same files met in the same order, none read again, none gone.
bool listUnchanged(const fs::path& root, const fs::path& legacyFolder, ListMemory& memory, Listing& listing) {
    ++memory.listing;
    memory.reads = 0;
    listing = listFolders(root, legacyFolder, memory);
    const std::size_t gone = memory.forgetUnmet();
    const bool same = memory.lastList && memory.reads == 0 && gone == 0 && listing.met == memory.lastMet;
    memory.lastMet = listing.met;
    return same;
}

// Brings the memory's list up to date with the folders and writes its lines.
void refreshList(const fs::path& root, const fs::path& legacyFolder, ListMemory& memory) {
    Listing listing;
    if (!listUnchanged(root, legacyFolder, memory, listing)) {
        memory.lastLines.clear();
        memory.lastList = makeList(listing, memory, memory.lastLines);
        memory.lastLibrary.reset();
    }
    std::fputs(memory.lastLines.c_str(), stderr);
}

std::vector<PresetEntry> listUserPresets(const fs::path& root, const fs::path& legacyFolder, ListMemory& memory) {
    refreshList(root, legacyFolder, memory);
    return *memory.lastList;
}

struct SharedLists {
    std::mutex lock;
    std::map<std::pair<fs::path, fs::path>, ListMemory> byFolders;
};

SharedLists& sharedLists() {
    static SharedLists* const shared = new SharedLists();  // never destroyed: instances may be made while the process exits
    return *shared;
}

} // namespace

std::vector<PresetEntry> loadUserPresets(const fs::path& root, const fs::path& legacyFolder) {
    ListMemory memory;
    return listUserPresets(root, legacyFolder, memory);
}

std::vector<PresetEntry> loadUserPresetsShared(const fs::path& root, const fs::path& legacyFolder) {
    // What the lists of these two folders read, kept up to date by each
    // list: files that are gone are forgotten.
    SharedLists& shared = sharedLists();
    const std::lock_guard<std::mutex> hold(shared.lock);
    return listUserPresets(root, legacyFolder, shared.byFolders[{root, legacyFolder}]);
}

PresetLibrary sharedPresetLibrary(const fs::path& root, const fs::path& legacyFolder) {
    SharedLists& shared = sharedLists();
    const std::lock_guard<std::mutex> hold(shared.lock);
    ListMemory& memory = shared.byFolders[{root, legacyFolder}];
    refreshList(root, legacyFolder, memory);
    if (!memory.lastLibrary) memory.lastLibrary = buildPresetLibrary(*memory.lastList);
    return *memory.lastLibrary;
}

std::uint64_t presetListFileReads() { return gListReads.load(std::memory_order_relaxed); }

} // namespace lumo::instrument
