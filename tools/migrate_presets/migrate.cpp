#include "tools/migrate_presets/migrate.h"

#include "documents/diagnostics.h"
#include "documents/package.h"
#include "presets/patch_state.h"
#include "presets/platform/exclusive_files.h"
#include "presets/platform/files.h"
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

// The audio the old preset names but does not hold whole (an entry missing
// from its bundle, or bytes that are no wavetable or sample): the earlier
// version played factory audio in its place, and so will the library's
// preset. The slot is pointed at that factory audio here, and each
// replacement is described for the report.
std::vector<std::string> replaceLostAudio(PatchBundle& bundle) {
    std::vector<std::string> replaced;
    for (const SourceSlot& slot : sourceSlots) {
        std::string& reference = bundle.patch.*slot.field;
        bool bundled = false;
        const std::vector<std::uint8_t>* bytes = findBundledAsset(reference, bundle.imports, bundled);
        if (!bundled || (bytes && isValidImportBlob(slot, *bytes))) continue;
        const std::string_view kind = slot.wavetable != 0 ? "wavetable" : "sample";
        const std::string_view factory = std::string_view(slot.defaultRef).substr(slot.prefix.size());
        replaced.push_back("the " + std::string(kind) + " of oscillator " + std::to_string(slot.oscillator + 1) +
                           " (" + reference.substr(kBundledPrefix.size()) + ") is " +
                           (bytes ? "damaged" : "missing") + " and was replaced by the factory " +
                           std::string(kind) + " " + std::string(factory));
        reference = std::string(slot.defaultRef);
    }
    return replaced;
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
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        std::vector<fs::path> files;
        std::vector<fs::path> folders;
        if (const std::error_code error = read(current, files, folders)) {
            if (unreadable) unreadable->push_back({current, error});
        }
        for (fs::path& file : files) {
            const std::string extension = lowerExtension(file);
            if (extension == ".lmpreset" || extension == ".lmsz") list.push_back(std::move(file));
        }
        for (fs::path& sub : folders) pending.push_back(std::move(sub));
    }
    std::sort(list.begin(), list.end());
    if (unreadable)
        std::sort(unreadable->begin(), unreadable->end(),
                  [](const UnreadableFolder& a, const UnreadableFolder& b) { return a.folder < b.folder; });
    return list;
}

namespace {

// What one run has taken so far: preset names, ids per bank, the banks it
// listed and the bank folders whose new files are not flushed yet.
struct MigrationRun {
    std::set<std::string> takenNames;
    std::set<std::pair<std::string, std::string>> takenIds;
    std::map<std::string, UserBankIndex> banks;
    std::set<fs::path> savedInto;
};

// Saves the sound into `bank` under the first id free from `stem` on; an id
// another writer saved meanwhile moves it on to the next free one. Gives the
// saved preset's key, else nothing; `diagnostics` gets the last attempt's.
std::optional<std::string> saveUnderFreeId(const fs::path& presetRoot, const std::string& bank,
                                           const std::string& stem, UserBankIndex* index, const PatchBundle& bundle,
                                           MigrationRun& run, doc::Diagnostics& diagnostics, std::string& id) {
    std::optional<std::string> saved;
    id = stem;
    std::uint64_t n = 2;
    for (int attempt = 0; attempt < 16 && !saved; ++attempt) {
        while (run.takenIds.count({bank, id}) != 0 || (index && isValidFileName(id) && index->idTaken(id)))
            id = stem + "-" + std::to_string(n++);
        doc::Diagnostics attemptDiagnostics = diagnostics;
        PresetRecord record;
        const doc::Package package = writePresetDocument(record, bundle, id, attemptDiagnostics);
        PresetSaveOptions options;
        options.mode = PresetSaveMode::CreateOnly;
        options.index = index;
        options.flushFolder = false;  // once per bank, at the end of the run
        saved = saveUserPreset(presetRoot, bank, package, attemptDiagnostics, options);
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

// One old preset file into the library, its outcome in `result`.
void migrateFile(const fs::path& file, const fs::path& presetRoot, MigrationRun& run, MigrationResult& result) {
    if (namedLikeADevice(file)) {
        result.detail = shown(file.filename()) + " is named like a device of Windows and cannot be opened; rename it "
                        "to migrate it";
        return;
    }
    doc::Diagnostics diagnostics;
    std::optional<PatchBundle> bundle = readPresetFile(file, diagnostics);
    if (!bundle) {
        result.detail = firstErrorMessage(diagnostics);
        return;
    }
    result.presetName = bundle->patch.name;
    if (bundle->patch.scope != PatchScope::Complete) {
        result.status = MigrationStatus::KeptSectionPreset;
        return;
    }
    const std::string lowered = lowerAscii(result.presetName);
    if (!run.takenNames.insert(lowered).second) {
        result.status = MigrationStatus::KeptNameTaken;
        return;
    }
    const std::vector<std::string> replaced = replaceLostAudio(*bundle);
    std::string bank = categorySlug(bundle->patch.category);
    if (bank.size() > kMaxPresetIdBytes) bank = presetIdStem(bundle->patch.category);  // still a folder name
    const std::string stem = presetIdStem(result.presetName);
    // Each bank is listed once per run: its files, their ids and the
    // names they hold. A file on disk under an id (one the library scan
    // left out included) is never overwritten. Slugs never name a
    // device: "con" comes out as "con-".
    UserBankIndex* index = nullptr;
    const auto folder = appendUtf8(presetRoot / kUserPresetPluginFolder, bank);
    if (folder && isValidFileName(bank)) {
        auto [at, fresh] = run.banks.try_emplace(bank);
        if (fresh) at->second = UserBankIndex::read(*folder);
        index = &at->second;
    }
    std::string id;
    const std::optional<std::string> saved =
        saveUnderFreeId(presetRoot, bank, stem, index, *bundle, run, diagnostics, id);
    if (!saved) {
        run.takenNames.erase(lowered);
        result.detail = firstErrorMessage(diagnostics);
        return;
    }
    if (folder) run.savedInto.insert(*folder);
    run.takenIds.emplace(bank, id);
    result.status = MigrationStatus::Migrated;
    result.detail = *saved;
    result.replacedAudio = replaced;
    // Audio the writer found gone after all is the same loss.
    for (const doc::Diagnostic& d : diagnostics)
        if (d.code == "asset-not-saved") result.replacedAudio.push_back(d.message);
}

} // namespace

std::vector<MigrationResult> migrateLegacyPresets(const fs::path& legacyFolder, const fs::path& presetRoot,
                                                  const ReadFolder& read, std::FILE* err) {
    MigrationRun run;
    for (const PresetEntry& entry : loadUserPresets(presetRoot, fs::path())) {
        run.takenNames.insert(lowerAscii(entry.name));
        run.takenIds.emplace(entry.bank, entry.id);
    }

    std::vector<UnreadableFolder> unreadable;
    const std::vector<fs::path> files = listLegacyPresetFiles(legacyFolder, &unreadable, read);

    std::vector<MigrationResult> results;
    auto nextFolder = unreadable.begin();
    auto reportFolders = [&](const fs::path* before) {
        for (; nextFolder != unreadable.end() && (!before || nextFolder->folder < *before); ++nextFolder) {
            const std::string reason = nextFolder->error.message();
            std::fprintf(err, "orvanta-migrate-presets: skipped the folder %s: %s\n",
                         shown(nextFolder->folder).c_str(), printable(reason).c_str());
            results.push_back(
                {nextFolder->folder, MigrationStatus::Failed, "", "Could not read this folder: " + reason, {}});
        }
    };
    for (const fs::path& file : files) {
        reportFolders(&file);
        results.push_back({file, MigrationStatus::Failed, "", "", {}});
        migrateFile(file, presetRoot, run, results.back());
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

// The command line's folders; false (with the reason on `err`) when they
// cannot be used.
bool readArguments(const std::vector<std::string>& arguments, MigrationFolders& folders, std::FILE* err) {
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& option = arguments[i];
        if ((option != "--from" && option != "--to") || i + 1 >= arguments.size()) {
            std::fputs("usage: orvanta-migrate-presets [--from <folder>] [--to <preset root>]\n", err);
            return false;
        }
        const std::optional<fs::path> value = utf8ToPath(arguments[i + 1]);
        if (!value) {
            std::fprintf(err, "The value of %s is not a folder name this system can use.\n", option.c_str());
            return false;
        }
        (option == "--from" ? folders.legacyFolder : folders.presetRoot) = *value;
        if (option == "--from") folders.fromNamed = true;
    }
    if (folders.presetRoot.empty()) {
        std::fputs("No user preset folder on this system. Name one with --to.\n", err);
        return false;
    }
    // Presets saved into <plug-in folder>/orvanta would be in a folder the
    // plug-in never reads.
    if (namesPluginFolder(folders.presetRoot)) {
        std::fprintf(err,
                     "orvanta-migrate-presets: --to names the plug-in's own folder %s; name the preset root that "
                     "holds it: --to %s\n",
                     shown(folders.presetRoot).c_str(), shown(folderHolding(folders.presetRoot)).c_str());
        return false;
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
            return false;
        }
        if (kind != PathKind::Folder) {
            std::fprintf(err, "orvanta-migrate-presets: %s (named by --from) is not a folder\n",
                         shown(folders.legacyFolder).c_str());
            return false;
        }
    }
    return true;
}

// A line per preset and the totals; gives the number that failed.
int reportResults(const std::vector<MigrationResult>& results, std::FILE* out) {
    int migrated = 0;
    int replacedAudio = 0;
    int failed = 0;
    for (const MigrationResult& r : results) {
        const std::string name = printable(r.presetName);
        std::string detail = printable(r.detail);
        switch (r.status) {
        case MigrationStatus::Migrated:
            ++migrated;
            if (!r.replacedAudio.empty()) ++replacedAudio;
            for (const std::string& replaced : r.replacedAudio) detail += "; " + printable(replaced);
            std::fprintf(out, "  migrated  %s  (%s)\n", name.c_str(), detail.c_str());
            break;
        case MigrationStatus::KeptNameTaken:
            std::fprintf(out, "  kept      %s  (a preset of that name is already there)\n", name.c_str());
            break;
        case MigrationStatus::KeptSectionPreset:
            std::fprintf(out, "  kept      %s  (section preset, still listed from the old folder)\n", name.c_str());
            break;
        case MigrationStatus::Failed:
            ++failed;
            std::fprintf(out, "  failed    %s  (%s)\n", shown(r.legacyPath.filename()).c_str(), detail.c_str());
            break;
        }
    }
    const int kept = static_cast<int>(results.size()) - migrated - failed;
    if (results.empty())
        std::fputs("No old presets found.\n", out);
    else if (replacedAudio == 0)
        std::fprintf(out, "\n%d migrated, %d failed, %d kept.\n", migrated, failed, kept);
    else
        std::fprintf(out, "\n%d migrated (%d with replaced audio), %d failed, %d kept.\n", migrated, replacedAudio,
                     failed, kept);
    return failed;
}

} // namespace

int runMigration(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
                 std::chrono::milliseconds lockPatience) {
    MigrationFolders folders;
    if (!readArguments(arguments, folders, err)) return 2;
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
    const int failed = reportResults(results, out);
    // A report that did not reach its reader (a full disk, a closed pipe)
    // leaves the user without the outcome: that is a failure too.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fputs("orvanta-migrate-presets: the report could not be written\n", err);
        return 1;
    }
    return failed > 0 ? 1 : 0;
}

} // namespace lumo::migrate
