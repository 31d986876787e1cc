#include "tools/migrate_presets/migrate.h"

#include "documents/diagnostics.h"
#include "documents/json_value.h"
#include "documents/json_writer.h"
#include "documents/package.h"
#include "documents/sha256.h"
#include "presets/patch_state.h"
#include "presets/platform/exclusive_files.h"
#include "presets/platform/files.h"
#include "presets/platform/folder_walk.h"
#include "presets/platform/system_files.h"
#include "presets/preset_names.h"
#include "presets/preset_record.h"
#include "presets/startup/startup_presets.h"
#include "presets/user/user_presets.h"

#include "presets/assets/asset_refs.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace lumo::migrate {

namespace fs = std::filesystem;
using namespace lumo::instrument;

namespace {

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string shown(const fs::path& path) {
    if (auto text = pathToUtf8(path)) return printable(*text);
    return "(a name that is not Unicode)";
}

// A file Windows would open as a device (con.lmpreset is the console): it is
// listed, so that the report names it, and never opened.
bool namedLikeADevice(const fs::path& file) {
#if defined(_WIN32)
    const std::optional<std::string> name = pathToUtf8(file.filename());
    return name && !isValidFileName(*name);
#else
    (void)file;
    return false;
#endif
}

// The path without a trailing separator or "." (so "x/orvanta/" names
// "orvanta").
fs::path withoutTrailing(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (normal.filename().empty() && normal.has_parent_path()) normal = normal.parent_path();
    return normal;
}

// True when the folder's last component is the plug-in's own folder
// ("orvanta"; on Windows, whose names ignore letter case, in any case).
bool namesPluginFolder(const fs::path& root) {
    const std::optional<std::string> last = pathToUtf8(withoutTrailing(root).filename());
    if (!last) return false;
#if defined(_WIN32)
    return lowerAscii(*last) == kUserPresetPluginFolder;
#else
    return *last == kUserPresetPluginFolder;
#endif
}

// The folder that holds this one, "." for a relative name without one.
fs::path folderHolding(const fs::path& folder) {
    const fs::path parent = withoutTrailing(folder).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Takes the library's migration lock, waiting for another run to finish;
// none, with the reason on `err`, when it was not taken.
std::optional<FileLock> lockRun(const fs::path& pluginFolder, std::chrono::milliseconds patience, std::FILE* err) {
    const fs::path lockFile = pluginFolder / fs::path(kMigrationLock);
    std::string message;
    if (!createFolders(pluginFolder, message)) {
        std::fprintf(err, "orvanta-migrate-presets: nothing was migrated: cannot create %s: %s\n",
                     shown(pluginFolder).c_str(), printable(message).c_str());
        return std::nullopt;
    }
    std::optional<FileLock> lock = FileLock::acquire(lockFile, message, patience, [&] {
        std::fprintf(err, "orvanta-migrate-presets: another migration into %s is running; waiting for it to finish\n",
                     shown(pluginFolder).c_str());
        std::fflush(err);
    });
    if (!lock) {
        std::fprintf(err, "orvanta-migrate-presets: nothing was migrated: cannot lock %s: %s\n",
                     shown(lockFile).c_str(), printable(message).c_str());
    }
    return lock;
}

// One wavetable or sample the old preset names but does not hold whole (an
// entry missing from its bundle, or bytes that are no wavetable or sample).
struct LostAudio {
    const SourceSlot* slot = nullptr;
    std::string entry;  // the bundle's entry the sound named
    std::string name;   // the audio's name and source file, as the old preset recorded them
    std::string file;
    bool damaged = false;  // there, but not audio of its kind; else missing
};

// The earlier version played factory audio in place of audio it lost, and so
// will the library's preset: each such slot is pointed at that factory audio
// here, and what it named is kept for the report and the preset's record.
std::vector<LostAudio> replaceLostAudio(PatchBundle& bundle) {
    std::vector<LostAudio> lost;
    for (const SourceSlot& slot : sourceSlots) {
        std::string& reference = bundle.patch.*slot.field;
        bool bundled = false;
        const std::vector<std::uint8_t>* bytes = findBundledAsset(reference, bundle.imports, bundled);
        if (!bundled || (bytes && isValidImportBlob(slot, *bytes))) continue;
        LostAudio audio;
        audio.slot = &slot;
        audio.entry = reference.substr(kBundledPrefix.size());
        audio.damaged = bytes != nullptr;
        const ImportInfo info = importInfoForKey(bundle.patch, audio.entry);
        audio.name = info.name;
        audio.file = info.file;
        lost.push_back(std::move(audio));
        reference = std::string(slot.defaultRef);
    }
    return lost;
}

std::string_view audioKind(const SourceSlot& slot) { return slot.wavetable != 0 ? "wavetable" : "sample"; }

std::string describeLostAudio(const LostAudio& audio) {
    const SourceSlot& slot = *audio.slot;
    std::string named = audio.entry;
    if (!audio.name.empty()) named += ", \"" + audio.name + "\"";
    if (!audio.file.empty()) named += " from " + audio.file;
    const std::string_view factory = std::string_view(slot.defaultRef).substr(slot.prefix.size());
    return "the " + std::string(audioKind(slot)) + " of oscillator " + std::to_string(slot.oscillator + 1) + " (" +
           named + ") is " + (audio.damaged ? "damaged" : "missing") + " and was replaced by the factory " +
           std::string(audioKind(slot)) + " " + std::string(factory);
}

// What the migrated preset records of its making (kMigrationMetaKey), its
// checksum still empty.
lumo::json::Value migrationRecord(const fs::path& oldFile, const std::vector<LostAudio>& lost) {
    using lumo::json::Value;
    Value record = Value::makeObject();
    std::error_code ec;
    const fs::path absolute = fs::absolute(oldFile, ec).lexically_normal();
    record.set("from", Value::makeString(pathToUtf8(ec ? oldFile : absolute).value_or(std::string())));
    if (!lost.empty()) {
        Value replaced = Value::makeArray();
        for (const LostAudio& audio : lost) {
            Value item = Value::makeObject();
            item.set("slot", Value::makeString(audio.slot->key));
            item.set("entry", Value::makeString(audio.entry));
            item.set("name", Value::makeString(audio.name));
            item.set("file", Value::makeString(audio.file));
            item.set("problem", Value::makeString(audio.damaged ? "damaged" : "missing"));
            item.set("replacedBy", Value::makeString(audio.slot->defaultRef));
            replaced.append(std::move(item));
        }
        record.set("replacedAudio", std::move(replaced));
    }
    record.set("sha256", Value::makeString(""));
    return record;
}

lumo::json::Value* migrationRecordOf(lumo::json::Value& document) {
    lumo::json::Value* meta = document.find("meta");
    lumo::json::Value* record = meta ? meta->find(kMigrationMetaKey) : nullptr;
    return record && record->kind() == lumo::json::Kind::Object ? record : nullptr;
}

// The SHA-256 of the document with its record's checksum empty.
std::string documentChecksum(lumo::json::Value document) {
    if (lumo::json::Value* record = migrationRecordOf(document)) record->set("sha256", lumo::json::Value::makeString(""));
    const std::string text = lumo::json::dumpCompact(document);
    return lumo::doc::sha256Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The preset document for the library, with the record of its making sealed
// by the checksum of what is written.
doc::Package writeMigratedPreset(const PatchBundle& bundle, const std::string& id, const lumo::json::Value& record,
                                 doc::Diagnostics& diagnostics) {
    PresetRecord preset;
    preset.document.meta = lumo::json::Value::makeObject();
    preset.document.meta.set(kMigrationMetaKey, record);
    doc::Package package = writePresetDocument(preset, bundle, id, diagnostics);
    const std::string checksum = documentChecksum(package.document);
    if (lumo::json::Value* written = migrationRecordOf(package.document))
        written->set("sha256", lumo::json::Value::makeString(checksum));
    return package;
}

} // namespace

std::string printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) c = '?';
    }
    return out;
}

ReadFolder systemReadFolder() {
    return [](const fs::path& folder, std::vector<fs::path>& files, std::vector<fs::path>& folders) {
        // Through the system's long form where a path needs it: a deep old
        // tree is walked whole.
        std::vector<FolderEntry> entries;
        const std::error_code ec = listFolderEntries(folder, entries);
        for (FolderEntry& entry : entries) {
            if (entry.kind == PathKind::Folder && !entry.link)
                folders.push_back(std::move(entry.path));
            else if (entry.kind == PathKind::File || (!entry.link && namedLikeADevice(entry.path)))
                files.push_back(std::move(entry.path));
        }
        return ec;
    };
}

std::vector<fs::path> listLegacyPresetFiles(const fs::path& folder, std::vector<UnreadableFolder>* unreadable,
                                            const ReadFolder& read) {
    std::vector<fs::path> list;
    if (folder.empty() || pathKind(folder) != PathKind::Folder) return list;
    FolderWalk walk;
    // The reader's files and folders as entries: its folders are entered
    // (each once, by identity), its files listed.
    walk.list = [&](const fs::path& current, std::vector<FolderEntry>& entries) {
        std::vector<fs::path> files;
        std::vector<fs::path> folders;
        const std::error_code error = read(current, files, folders);
        for (fs::path& file : files) entries.push_back({std::move(file), PathKind::File, false, {}});
        for (fs::path& sub : folders) entries.push_back({std::move(sub), PathKind::Folder, false, {}});
        return error;
    };
    walk.entry = [&](FolderEntry&& found) {
        const std::string extension = lowerExtension(found.path);
        if (extension == ".lmpreset" || extension == ".lmsz") list.push_back(std::move(found.path));
    };
    walk.problem = [&](const fs::path& current, std::size_t, WalkProblem problem, std::error_code error) {
        if (unreadable) unreadable->push_back({current, error, problem == WalkProblem::TooDeep});
    };
    walkFolderTree(folder, walk);
    std::sort(list.begin(), list.end());
    if (unreadable)
        std::sort(unreadable->begin(), unreadable->end(),
                  [](const UnreadableFolder& a, const UnreadableFolder& b) { return a.folder < b.folder; });
    return list;
}

namespace {

// What one run has taken so far: preset names (with the name the library
// shows for each), ids per bank, the banks it listed and the bank folders
// whose new files are not flushed yet.
struct MigrationRun {
    std::map<std::string, std::string> takenNames;  // lower-cased -> as held
    std::set<std::pair<std::string, std::string>> takenIds;
    std::map<std::string, UserBankIndex> banks;
    std::set<fs::path> savedInto;
    // The library's presets by lower-cased name, as the run found them.
    std::multimap<std::string, PresetEntry> library;
    const PresetFileOps* fileOps = nullptr;
};

// The bank's listing, read once per run; null when the bank names no folder.
UserBankIndex* bankIndex(const fs::path& presetRoot, const std::string& bank, MigrationRun& run,
                         std::optional<fs::path>& folder) {
    folder = appendUtf8(presetRoot / kUserPresetPluginFolder, bank);
    if (!folder || !isValidFileName(bank)) return nullptr;
    auto [at, fresh] = run.banks.try_emplace(bank);
    if (fresh) at->second = UserBankIndex::read(*folder);
    return &at->second;
}

PresetSaveOptions saveOptions(PresetSaveMode mode, UserBankIndex* index, const MigrationRun& run) {
    PresetSaveOptions options;
    options.mode = mode;
    options.index = index;
    options.ops = run.fileOps;
    options.flushFolder = false;  // once per bank, at the end of the run
    return options;
}

// Saves the sound into `bank` under the first id free from `stem` on; an id
// another writer saved meanwhile moves it on to the next free one. Gives the
// saved preset's key, else nothing; `diagnostics` gets the last attempt's.
std::optional<std::string> saveUnderFreeId(const fs::path& presetRoot, const std::string& bank,
                                           const std::string& stem, UserBankIndex* index, const PatchBundle& bundle,
                                           const lumo::json::Value& record, MigrationRun& run,
                                           doc::Diagnostics& diagnostics, std::string& id) {
    std::optional<std::string> saved;
    id = stem;
    std::uint64_t n = 2;
    for (int attempt = 0; attempt < 16 && !saved; ++attempt) {
        while (run.takenIds.count({bank, id}) != 0 || (index && isValidFileName(id) && index->idTaken(id)))
            id = stem + "-" + std::to_string(n++);
        doc::Diagnostics attemptDiagnostics = diagnostics;
        const doc::Package package = writeMigratedPreset(bundle, id, record, attemptDiagnostics);
        saved = saveUserPreset(presetRoot, bank, package, attemptDiagnostics,
                               saveOptions(PresetSaveMode::CreateOnly, index, run));
        const bool raced = std::any_of(attemptDiagnostics.begin(), attemptDiagnostics.end(),
                                       [](const doc::Diagnostic& d) { return d.code == "preset-id-taken"; });
        // Another writer saved this id meanwhile: the next free one.
        if (!saved && raced && index && attempt + 1 < 16) {
            run.takenIds.emplace(bank, id);
            continue;
        }
        diagnostics = std::move(attemptDiagnostics);
        break;
    }
    return saved;
}

bool foundNoRoom(const doc::Diagnostics& diagnostics) {
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [](const doc::Diagnostic& d) { return d.code == kPresetNoRoomCode; });
}

// Audio the writer found gone after all is the same loss as audio the old
// file lacked.
void noteReplacedAudio(const std::vector<LostAudio>& lost, const doc::Diagnostics& diagnostics,
                       MigrationResult& result) {
    for (const LostAudio& audio : lost) result.replacedAudio.push_back(describeLostAudio(audio));
    for (const doc::Diagnostic& d : diagnostics)
        if (d.code == "asset-not-saved") result.replacedAudio.push_back(d.message);
}

// The library's copy of a preset that an earlier run made from `oldFile`, as
// its record says: whether it is as that run wrote it, and the slots whose
// audio that run replaced.
struct EarlierCopy {
    const PresetEntry* entry = nullptr;
    bool untouched = false;
    std::set<std::string> replacedSlots;
};

std::optional<EarlierCopy> earlierCopyOf(const fs::path& oldFile, const std::string& lowered, const MigrationRun& run) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(oldFile, ec).lexically_normal();
    const std::optional<std::string> from = pathToUtf8(ec ? oldFile : absolute);
    if (!from || from->empty()) return std::nullopt;
    const auto [first, last] = run.library.equal_range(lowered);
    for (auto it = first; it != last; ++it) {
        doc::Diagnostics ignored;
        std::string error;
        std::optional<doc::Package> package = loadPresetFile(it->second.file, ignored, error, doc::PackageParts::Document);
        if (!package) continue;
        const lumo::json::Value* record = migrationRecordOf(package->document);
        if (!record || record->stringOr("from", "") != *from) continue;
        EarlierCopy copy;
        copy.entry = &it->second;
        copy.untouched = record->stringOr("sha256", "") == documentChecksum(package->document);
        if (const lumo::json::Value* replaced = record->find("replacedAudio");
            replaced && replaced->kind() == lumo::json::Kind::Array) {
            for (const lumo::json::Value& item : replaced->items()) copy.replacedSlots.insert(item.stringOr("slot", ""));
        }
        return copy;
    }
    return std::nullopt;
}

// An old file whose name the library holds: not migrated, unless the
// library's copy is one an earlier run made from this very file with audio
// replaced, untouched since, and the file now holds audio that copy lacks:
// then it is migrated again, over that copy.
void migrateAgainOrSkip(const fs::path& file, const fs::path& presetRoot, const std::string& lowered,
                        PatchBundle& bundle, MigrationRun& run, MigrationResult& result, bool& noRoom) {
    result.status = MigrationStatus::KeptNameTaken;
    result.detail = "not migrated: your presets already hold '" + run.takenNames[lowered] + "'";
    const std::optional<EarlierCopy> copy = earlierCopyOf(file, lowered, run);
    if (!copy || copy->replacedSlots.empty()) return;
    const std::vector<LostAudio> lost = replaceLostAudio(bundle);
    const bool gained = std::any_of(copy->replacedSlots.begin(), copy->replacedSlots.end(), [&](const std::string& slot) {
        return std::none_of(lost.begin(), lost.end(), [&](const LostAudio& a) { return a.slot->key == slot; });
    });
    if (!gained) {
        result.detail += ", migrated from this file with replaced audio; the file still lacks that audio";
        return;
    }
    if (!copy->untouched) {
        result.detail += ", changed since it was migrated from this file: the audio this file now holds was not "
                         "brought in";
        return;
    }
    const PresetEntry& held = *copy->entry;
    std::optional<fs::path> folder;
    UserBankIndex* index = bankIndex(presetRoot, held.bank, run, folder);
    doc::Diagnostics diagnostics;
    const doc::Package package = writeMigratedPreset(bundle, held.id, migrationRecord(file, lost), diagnostics);
    const std::optional<std::string> saved =
        saveUserPreset(presetRoot, held.bank, package, diagnostics,
                       saveOptions(PresetSaveMode::ReplaceOrCreate, index, run));
    if (!saved) {
        result.status = MigrationStatus::Failed;
        result.detail = firstErrorMessage(diagnostics);
        noRoom = foundNoRoom(diagnostics);
        return;
    }
    if (folder) run.savedInto.insert(*folder);
    result.status = MigrationStatus::MigratedAgain;
    result.detail = *saved;
    noteReplacedAudio(lost, diagnostics, result);
}

// One old preset file into the library, its outcome in `result`; true when
// a save found no room on the disk.
bool migrateFile(const fs::path& file, const fs::path& presetRoot, MigrationRun& run, MigrationResult& result) {
    if (namedLikeADevice(file)) {
        result.detail = shown(file.filename()) + " is named like a device of Windows and cannot be opened; rename it "
                        "to migrate it";
        return false;
    }
    doc::Diagnostics diagnostics;
    std::optional<PatchBundle> bundle = readPresetFile(file, diagnostics);
    if (!bundle) {
        result.detail = firstErrorMessage(diagnostics);
        return false;
    }
    result.presetName = bundle->patch.name;
    if (bundle->patch.scope != PatchScope::Complete) {
        result.status = MigrationStatus::KeptSectionPreset;
        return false;
    }
    const std::string lowered = lowerAscii(result.presetName);
    if (!run.takenNames.emplace(lowered, result.presetName).second) {
        bool noRoom = false;
        migrateAgainOrSkip(file, presetRoot, lowered, *bundle, run, result, noRoom);
        return noRoom;
    }
    const std::vector<LostAudio> lost = replaceLostAudio(*bundle);
    std::string bank = categorySlug(bundle->patch.category);
    if (bank.size() > kMaxPresetIdBytes) bank = presetIdStem(bundle->patch.category);  // still a folder name
    const std::string stem = presetIdStem(result.presetName);
    // Each bank is listed once per run: its files, their ids and the
    // names they hold. A file on disk under an id (one the library scan
    // left out included) is never overwritten. Slugs never name a
    // device: "con" comes out as "con-".
    std::optional<fs::path> folder;
    UserBankIndex* index = bankIndex(presetRoot, bank, run, folder);
    std::string id;
    const std::optional<std::string> saved = saveUnderFreeId(presetRoot, bank, stem, index, *bundle,
                                                             migrationRecord(file, lost), run, diagnostics, id);
    if (!saved) {
        run.takenNames.erase(lowered);
        result.detail = firstErrorMessage(diagnostics);
        return foundNoRoom(diagnostics);
    }
    if (folder) run.savedInto.insert(*folder);
    run.takenIds.emplace(bank, id);
    result.status = MigrationStatus::Migrated;
    result.detail = *saved;
    noteReplacedAudio(lost, diagnostics, result);
    return false;
}

} // namespace

std::vector<MigrationResult> migrateLegacyPresets(const fs::path& legacyFolder, const fs::path& presetRoot,
                                                  const ReadFolder& read, std::FILE* err,
                                                  const PresetFileOps* fileOps) {
    MigrationRun run;
    run.fileOps = fileOps;
    for (PresetEntry& entry : loadUserPresets(presetRoot, fs::path())) {
        const std::string lowered = lowerAscii(entry.name);
        run.takenNames.emplace(lowered, entry.name);
        run.takenIds.emplace(entry.bank, entry.id);
        run.library.emplace(lowered, std::move(entry));
    }

    std::vector<UnreadableFolder> unreadable;
    const std::vector<fs::path> files = listLegacyPresetFiles(legacyFolder, &unreadable, read);

    std::vector<MigrationResult> results;
    auto nextFolder = unreadable.begin();
    auto reportFolders = [&](const fs::path* before) {
        for (; nextFolder != unreadable.end() && (!before || nextFolder->folder < *before); ++nextFolder) {
            const std::string reason = nextFolder->tooDeep
                                           ? "it lies more than " + std::to_string(kMaxFolderDepth) +
                                                 " folders below the old folder"
                                           : nextFolder->error.message();
            std::fprintf(err, "orvanta-migrate-presets: skipped the folder %s: %s\n",
                         shown(nextFolder->folder).c_str(), printable(reason).c_str());
            results.push_back(
                {nextFolder->folder, MigrationStatus::Failed, "", "Could not read this folder: " + reason, {}});
        }
    };
    bool noRoom = false;
    for (const fs::path& file : files) {
        reportFolders(&file);
        results.push_back({file, noRoom ? MigrationStatus::NotTried : MigrationStatus::Failed, "", "", {}});
        // A full disk fails every save after it the same way: the run stops
        // at the first, and the rest are not tried.
        if (!noRoom) noRoom = migrateFile(file, presetRoot, run, results.back());
    }
    reportFolders(nullptr);
    // The old files stay as they were, so a power cut during the run loses
    // nothing: the banks' new names go to the disk once each, before the
    // run reports them migrated.
    for (const fs::path& bankFolder : run.savedInto) flushFolder(bankFolder);
    return results;
}

namespace {

// The folders a run reads and writes, from its command line.
struct MigrationFolders {
    fs::path legacyFolder = legacyPresetFolder();
    fs::path presetRoot = userPresetFolder();
    bool fromNamed = false;
};

constexpr std::string_view kUsageLine = "usage: orvanta-migrate-presets [--from <folder>] [--to <preset root>]";

enum class Arguments : std::uint8_t { Run, Help, Refused };

// The command line's folders; Refused (with the reason on `err`) when they
// cannot be used, Help when it asks for the usage.
Arguments readArguments(const std::vector<std::string>& arguments, MigrationFolders& folders, std::FILE* err) {
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& option = arguments[i];
        if (option == "--help") return Arguments::Help;
        if ((option != "--from" && option != "--to") || i + 1 >= arguments.size()) {
            std::fputs(usageText().c_str(), err);
            return Arguments::Refused;
        }
        const std::optional<fs::path> value = utf8ToPath(arguments[i + 1]);
        if (!value) {
            std::fprintf(err, "The value of %s is not a folder name this system can use.\n", option.c_str());
            return Arguments::Refused;
        }
        (option == "--from" ? folders.legacyFolder : folders.presetRoot) = *value;
        if (option == "--from") folders.fromNamed = true;
    }
    if (folders.presetRoot.empty()) {
        std::fputs("No user preset folder on this system. Name one with --to.\n", err);
        return Arguments::Refused;
    }
    // Presets saved into <plug-in folder>/orvanta would be in a folder the
    // plug-in never reads.
    if (namesPluginFolder(folders.presetRoot)) {
        std::fprintf(err,
                     "orvanta-migrate-presets: --to names the plug-in's own folder %s; name the preset root that "
                     "holds it: --to %s\n",
                     shown(folders.presetRoot).c_str(), shown(folderHolding(folders.presetRoot)).c_str());
        return Arguments::Refused;
    }
    // An old folder named on the command line that is not there is a
    // mistyped name, not an empty folder; the default one may well be missing.
    if (folders.fromNamed && !folders.legacyFolder.empty()) {
        std::vector<FolderEntry> entries;
        const PathKind kind = pathKind(folders.legacyFolder);
        if (kind == PathKind::Missing) {
            const std::string reason = listFolderEntries(folders.legacyFolder, entries).message();
            std::fprintf(err, "orvanta-migrate-presets: there is no folder %s (named by --from): %s\n",
                         shown(folders.legacyFolder).c_str(), printable(reason).c_str());
            return Arguments::Refused;
        }
        if (kind != PathKind::Folder) {
            std::fprintf(err, "orvanta-migrate-presets: %s (named by --from) is not a folder\n",
                         shown(folders.legacyFolder).c_str());
            return Arguments::Refused;
        }
    }
    return Arguments::Run;
}

} // namespace

int reportMigration(const std::vector<MigrationResult>& results, std::FILE* out) {
    int migrated = 0;
    int replacedAudio = 0;
    int failed = 0;
    int kept = 0;
    int notMigrated = 0;
    int notTried = 0;
    for (const MigrationResult& r : results) {
        const std::string name = printable(r.presetName);
        std::string detail = printable(r.detail);
        for (const std::string& replaced : r.replacedAudio) detail += "; " + printable(replaced);
        // A preset whose audio was replaced can come again: the record of
        // its making lets a later run bring the audio in.
        if (!r.replacedAudio.empty()) detail += "; once its old file holds the audio, run this tool again to bring it in";
        switch (r.status) {
        case MigrationStatus::Migrated:
        case MigrationStatus::MigratedAgain:
            ++migrated;
            if (!r.replacedAudio.empty()) ++replacedAudio;
            if (r.status == MigrationStatus::MigratedAgain)
                detail.insert(printable(r.detail).size(), ", again: its old file now holds audio the copy lacked");
            std::fprintf(out, "  migrated  %s  (%s)\n", name.c_str(), detail.c_str());
            break;
        case MigrationStatus::KeptNameTaken:
            ++notMigrated;
            std::fprintf(out, "  skipped   %s  (%s)\n", name.c_str(), detail.c_str());
            break;
        case MigrationStatus::KeptSectionPreset:
            ++kept;
            std::fprintf(out, "  kept      %s  (section preset, still listed from the old folder)\n", name.c_str());
            break;
        case MigrationStatus::Failed:
            ++failed;
            std::fprintf(out, "  failed    %s  (%s)\n", shown(r.legacyPath.filename()).c_str(), detail.c_str());
            break;
        case MigrationStatus::NotTried:
            ++notTried;
            break;
        }
    }
    if (results.empty()) {
        std::fputs("No old presets found.\n", out);
        return failed;
    }
    std::string summary = "\n" + std::to_string(migrated) + " migrated";
    if (replacedAudio > 0) summary += " (" + std::to_string(replacedAudio) + " with replaced audio)";
    summary += ", " + std::to_string(failed) + " failed, " + std::to_string(kept) + " kept, " +
               std::to_string(notMigrated) + " not migrated";
    if (notTried > 0) summary += ", " + std::to_string(notTried) + " not tried: the disk had no room for more";
    summary += ".\n";
    std::fputs(summary.c_str(), out);
    return failed;
}

namespace {

std::string folderText(const fs::path& folder) { return folder.empty() ? "(none on this system)" : shown(folder); }

} // namespace

std::string usageText() {
    const fs::path root = userPresetFolder();
    const std::optional<fs::path> plugin = root.empty() ? std::nullopt : appendUtf8(root, kUserPresetPluginFolder);
    std::string text(kUsageLine);
    text += "\n\n"
            "Moves the presets that earlier versions of Orvanta saved (.lmpreset files and\n"
            ".lmsz bundles, in a folder and its sub-folders) into your presets, where the\n"
            "plug-in lists them. The old files are only read, never changed.\n"
            "\n"
            "  --from <folder>       the earlier versions' folder to read; by default\n"
            "                        " + folderText(legacyPresetFolder()) + "\n"
            "  --to <preset root>    the folder that holds your presets folder \"orvanta\"\n"
            "                        (never \"orvanta\" itself); by default\n"
            "                        " + folderText(root) + "\n"
            "                        Presets land in " + folderText(plugin.value_or(fs::path())) + ",\n"
            "                        one folder per category.\n"
            "  --help                this text\n"
            "\n"
            "It prints one line per old preset: migrated, skipped (your presets already hold\n"
            "one of that name), kept (a section preset, still listed from the old folder)\n"
            "or failed. A wavetable or sample missing from an old file is replaced by\n"
            "factory audio and named on the preset's line; once the old file holds it\n"
            "again, running the tool again migrates that preset again, unless you changed\n"
            "the migrated copy since.\n"
            "\n"
            "Exit codes: 0 nothing failed; 1 a preset failed, the disk was full or the\n"
            "report could not be written; 2 a wrong command line, or no preset root known.\n";
    return text;
}

int runMigration(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
                 std::chrono::milliseconds lockPatience) {
    MigrationFolders folders;
    switch (readArguments(arguments, folders, err)) {
    case Arguments::Run: break;
    case Arguments::Help:
        std::fputs(usageText().c_str(), out);
        return std::fflush(out) != 0 || std::ferror(out) ? 1 : 0;
    case Arguments::Refused: return 2;
    }
    const fs::path& legacyFolder = folders.legacyFolder;
    const fs::path& presetRoot = folders.presetRoot;
    const std::optional<fs::path> target = appendUtf8(presetRoot, kUserPresetPluginFolder);
    std::fprintf(out, "From %s\nTo   %s\n\n", shown(legacyFolder).c_str(), shown(target.value_or(presetRoot)).c_str());
    std::fflush(out);

    // One run at a time into a library: each run decides from the presets
    // the library holds when it starts, so a second run waits for the first
    // and then finds its presets there. Without an old folder there is
    // nothing to write, and nothing is locked or made.
    const bool writes = target && pathKind(legacyFolder) == PathKind::Folder;
    const std::optional<FileLock> runLock = writes ? lockRun(*target, lockPatience, err) : std::nullopt;
    if (writes && !runLock) return 1;

    const std::vector<MigrationResult> results = migrateLegacyPresets(legacyFolder, presetRoot, systemReadFolder(), err);
    const int failed = reportMigration(results, out);
    // A report that did not reach its reader (a full disk, a closed pipe)
    // leaves the user without the outcome: that is a failure too.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fputs("orvanta-migrate-presets: the report could not be written\n", err);
        return 1;
    }
    return failed > 0 ? 1 : 0;
}

} // namespace lumo::migrate
