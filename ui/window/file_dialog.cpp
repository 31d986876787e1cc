/*
 * Carries a file-dialog request from a widget to the window, and the result back, through three
 * fields of the UI context. requestFileDialog fills pendingDialog; takeFileDialogRequest empties
 * it and raises dialogRunning; deliverFileDialogResult lowers that and stores the result by owner
 * id for takeFileDialogResult. Separately, planFileDialog turns a request into plain dialog
 * settings.
 */
#include "ui/window/file_dialog.h"

#include "ui/core/context.h"

namespace lumo::ui {

bool requestFileDialog(const char* id, const FileDialogRequest& request) {
    UiContext* ui = context();
    if (ui == nullptr) return false;
    if (ui->pendingDialog || ui->dialogRunning) return false;
    ui->pendingDialog = PendingFileDialog{ImGui::GetID(id), request};
    return true;
}

std::optional<FileDialogResult> takeFileDialogResult(const char* id) {
    UiContext* ui = context();
    if (ui == nullptr) return std::nullopt;
    auto& results = ui->dialogResults;
    // The lookup hashes id in the current id scope, so it must run in the same scope as the
    // request did.
    const auto it = results.find(ImGui::GetID(id));
    if (it == results.end()) return std::nullopt;
    FileDialogResult result = std::move(it->second);
    results.erase(it);
    return result;
}

bool fileDialogBusy() {
    const UiContext* ui = context();
    return ui != nullptr && (ui->pendingDialog.has_value() || ui->dialogRunning);
}

std::optional<PendingFileDialog> takeFileDialogRequest(UiContext& ui) {
    if (!ui.pendingDialog) return std::nullopt;
    std::optional<PendingFileDialog> taken = std::move(ui.pendingDialog);
    // Moving from an optional leaves it engaged; without the reset the same request would be taken
    // again.
    ui.pendingDialog.reset();
    ui.dialogRunning = true;
    return taken;
}

void deliverFileDialogResult(UiContext& ui, ImGuiID owner, FileDialogResult result) {
    ui.dialogRunning = false;
    ui.dialogResults.insert_or_assign(owner, std::move(result));
}

std::string filterSpec(const FileFilter& filter) {
    if (filter.patterns.empty()) return "*.*";
    std::string spec;
    for (const std::string& p : filter.patterns) {
        spec += spec.empty() ? "*." : ";*.";
        spec += p;
    }
    return spec;
}

FileDialogPlan planFileDialog(const FileDialogRequest& request) {
    FileDialogPlan plan;
    plan.saveDialog = request.kind == kSaveFile;
    plan.fileMustExist = request.kind == kOpenFiles;
    plan.allowMultiSelect = request.kind == kOpenFiles && request.multiSelect;
    plan.overwritePrompt = request.kind == kSaveFile;
    plan.pickFolders = request.kind == kPickFolder;
    plan.title = request.title;
    if (request.kind != kPickFolder) {
        for (const FileFilter& f : request.filters) plan.types.emplace_back(f.name, filterSpec(f));
    }
    if (request.kind == kSaveFile) {
        // Only the first filter counts: {json, lumo} gives json, and a first filter without
        // patterns leaves the extension unset even when later ones have some.
        if (!request.filters.empty() && !request.filters.front().patterns.empty())
            plan.defaultExtension = request.filters.front().patterns.front();
        plan.fileName = request.fileName;
    }
    plan.folder = request.folder;
    return plan;
}

} // namespace lumo::ui
