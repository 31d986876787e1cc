#include "tools/migrate_presets/migrate.h"

#include "documents/diagnostics.h"
#include "documents/package.h"
#include "presets/patch_state.h"
#include "presets/platform/files.h"
#include "presets/preset_names.h"
#include "presets/preset_record.h"
#include "presets/startup/startup_presets.h"
#include "presets/user/user_presets.h"

#include <algorithm>
#include <set>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#endif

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

bool isLinkOrJunction(const fs::directory_entry& entry) {
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesW(entry.path().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
#endif
    std::error_code ec;
    return entry.is_symlink(ec);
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
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return ec;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return ec;
            std::error_code typeError;
            if (isLinkOrJunction(*it)) {
                if (it->is_regular_file(typeError)) files.push_back(it->path());
                continue;
            }
            if (it->is_directory(typeError))
                folders.push_back(it->path());
            else if (it->is_regular_file(typeError))
                files.push_back(it->path());
        }
        return ec;
    };
}

std::vector<fs::path> listLegacyPresetFiles(const fs::path& folder, std::vector<UnreadableFolder>* unreadable,
                                            const ReadFolder& read) {
    std::vector<fs::path> list;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(fs::status(folder, ec)) || ec) return list;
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

std::vector<MigrationResult> migrateLegacyPresets(const fs::path& legacyFolder, const fs::path& presetRoot,
                                                  const ReadFolder& read, std::FILE* err) {
    std::set<std::string> takenNames;
    std::set<std::pair<std::string, std::string>> takenIds;
    for (const PresetEntry& entry : loadUserPresets(presetRoot, fs::path())) {
        takenNames.insert(lowerAscii(entry.name));
        takenIds.emplace(entry.bank, entry.id);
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
            results.push_back({nextFolder->folder, MigrationStatus::Failed, "", "Could not read this folder: " + reason});
        }
    };

    for (const fs::path& file : files) {
        reportFolders(&file);
        results.push_back({file, MigrationStatus::Failed, "", ""});
        MigrationResult& result = results.back();
        doc::Diagnostics diagnostics;
        std::optional<PatchBundle> bundle = readPresetFile(file, diagnostics);
        if (!bundle) {
            result.detail = firstErrorMessage(diagnostics);
            continue;
        }
        result.presetName = bundle->patch.name;
        if (bundle->patch.scope != PatchScope::Complete) {
            result.status = MigrationStatus::KeptSectionPreset;
            continue;
        }
        const std::string lowered = lowerAscii(result.presetName);
        if (!takenNames.insert(lowered).second) {
            result.status = MigrationStatus::KeptNameTaken;
            continue;
        }
        const std::string bank = categorySlug(bundle->patch.category);
        const std::string stem = slugify(result.presetName);
        // A file already on disk under an id (one the library scan left out
        // included) is never overwritten. Slugs never name a device: "con"
        // comes out as "con-".
        std::string id = stem;
        for (std::uint64_t n = 2; takenIds.count({bank, id}) != 0 ||
                                  (isValidFileName(bank) && isValidFileName(id) && userPresetIdTaken(presetRoot, bank, id));
             ++n)
            id = stem + "-" + std::to_string(n);

        PresetRecord record;
        const doc::Package package = writePresetDocument(record, *bundle, id, diagnostics);
        const std::optional<std::string> saved = saveUserPreset(presetRoot, bank, package, diagnostics);
        if (saved) {
            takenIds.emplace(bank, id);
            result.status = MigrationStatus::Migrated;
            result.detail = *saved;
        } else {
            takenNames.erase(lowered);
            result.detail = firstErrorMessage(diagnostics);
        }
    }
    reportFolders(nullptr);
    return results;
}

int runMigration(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    fs::path legacyFolder = legacyPresetFolder();
    fs::path presetRoot = userPresetFolder();
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& option = arguments[i];
        if ((option != "--from" && option != "--to") || i + 1 >= arguments.size()) {
            std::fputs("usage: orvanta-migrate-presets [--from <folder>] [--to <preset root>]\n", err);
            return 2;
        }
        const std::optional<fs::path> value = utf8ToPath(arguments[i + 1]);
        if (!value) {
            std::fprintf(err, "The value of %s is not a folder name this system can use.\n", option.c_str());
            return 2;
        }
        (option == "--from" ? legacyFolder : presetRoot) = *value;
    }
    if (presetRoot.empty()) {
        std::fputs("No user preset folder on this system. Name one with --to.\n", err);
        return 2;
    }
    const std::optional<fs::path> target = appendUtf8(presetRoot, kUserPresetPluginFolder);
    std::fprintf(out, "From %s\nTo   %s\n\n", shown(legacyFolder).c_str(), shown(target.value_or(presetRoot)).c_str());
    std::fflush(out);

    const std::vector<MigrationResult> results = migrateLegacyPresets(legacyFolder, presetRoot, systemReadFolder(), err);
    int migrated = 0;
    int failed = 0;
    for (const MigrationResult& r : results) {
        const std::string name = printable(r.presetName);
        const std::string detail = printable(r.detail);
        switch (r.status) {
        case MigrationStatus::Migrated:
            ++migrated;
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
    if (results.empty())
        std::fputs("No old presets found.\n", out);
    else
        std::fprintf(out, "\n%d migrated, %d failed, %d kept.\n", migrated, failed,
                     static_cast<int>(results.size()) - migrated - failed);
    std::fflush(out);
    return failed > 0 ? 1 : 0;
}

} // namespace lumo::migrate
