#pragma once
// File dialogs as widgets see them: a widget queues a request under its own id
// during a frame, the window shows the system's modal dialog after the frame,
// and the result waits in the context until the widget takes it in a later
// frame. Only one request exists per window at a time. Paths are UTF-8.
//
// GUI thread only; the widget functions work on the current context and make
// their ids with ImGui::GetID inside the current id scope.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

namespace lumo::ui {

class UiContext;

enum FileDialogKind : std::uint32_t {
    kOpenFiles = 0,  // one or more existing files
    kSaveFile = 1,
    kPickFolder = 2,
};

struct FileFilter {
    std::string name;                  // shown in the type list
    std::vector<std::string> patterns; // extensions without "*."; the first is a save dialog's default
};

struct FileDialogRequest {
    FileDialogKind kind = kOpenFiles;
    std::string title;    // empty keeps the system's title
    std::vector<FileFilter> filters;
    std::string folder;   // initial folder; empty for the system's choice
    std::string fileName; // suggested name, save dialogs only
    bool multiSelect = false; // open dialogs only
};

enum FileDialogStatus : std::uint32_t {
    kDialogChosen = 0,
    kDialogCancelled = 1,
    kDialogFailed = 2,
};

struct FileDialogResult {
    FileDialogStatus status = kDialogFailed;
    std::vector<std::string> paths; // at least one when chosen, none otherwise
};

// A queued request with the id of the widget that asked.
struct PendingFileDialog {
    ImGuiID owner = 0;
    FileDialogRequest request;
};

// For widgets, on the current context. True when queued; false while another
// request is pending or its dialog is open (ask again in a later frame).
bool requestFileDialog(const char* id, const FileDialogRequest& request);
// The result for the id, removed from the context; nothing until delivered.
std::optional<FileDialogResult> takeFileDialogResult(const char* id);
// A request is pending or its dialog is open.
bool fileDialogBusy();

// For the window: takes the pending request and marks its dialog as running.
std::optional<PendingFileDialog> takeFileDialogRequest(UiContext& ui);
// Ends the running dialog and stores its result for the owner, replacing one
// that was never taken.
void deliverFileDialogResult(UiContext& ui, ImGuiID owner, FileDialogResult result);

// What the system dialog is set up with for a request: the platform code
// turns this into calls on its dialog object.
struct FileDialogPlan {
    bool saveDialog = false;       // the save dialog object, else the open one
    // Options added to the dialog's own; every dialog also forces file-system
    // items and requires the path to exist.
    bool fileMustExist = false;
    bool allowMultiSelect = false;
    bool overwritePrompt = false;
    bool pickFolders = false;
    std::string title;             // empty: not set
    // The type list as (name, spec) pairs, the first one selected; empty: no
    // type list is set.
    std::vector<std::pair<std::string, std::string>> types;
    std::string defaultExtension;  // empty: not set
    std::string fileName;          // empty: not set
    std::string folder;            // empty: not set
};

// "*.json;*.lumo" for patterns {json, lumo}; "*.*" for none.
std::string filterSpec(const FileFilter& filter);
FileDialogPlan planFileDialog(const FileDialogRequest& request);

} // namespace lumo::ui
