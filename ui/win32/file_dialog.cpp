/*
 * Shows the system's file dialog for a request and returns the chosen paths in UTF-8.
 * showFileDialog brackets the work with COM initialisation on the calling thread; inside it,
 * runDialog turns the request into a plan, sets the dialog up from it, shows it and reads the
 * choice back. The COM objects sit in Ref holders local to runDialog, so they are released before
 * COM is shut down, on early returns and exceptions too.
 */
#include "ui/win32/file_dialog.h"

#include <objbase.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/win32/text_convert.h"

namespace lumo::ui::win32 {

namespace {

constexpr std::size_t kMessageBytes = 160;

// HRESULT is signed, so it goes through an unsigned 32-bit value to print as eight hex digits:
// E_FAIL gives 0x80004005. A message longer than the buffer is cut short.
FileDialogResult failed(const char* step, HRESULT hr) {
    char message[kMessageBytes];
    std::snprintf(message, sizeof message, "lumo-ui: %s failed (0x%08lx)\n", step,
                  static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
    OutputDebugStringA(message);
    return FileDialogResult{kDialogFailed, {}};
}

// Releases a COM pointer when it leaves scope.
template <class T> struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p != nullptr) p->Release();
    }
    // For calls that return a pointer through an argument. A pointer already held is not released
    // first, so a Ref is filled once.
    T** out() { return &p; }
    T* operator->() const { return p; }
};

void appendItem(IShellItem* item, std::vector<std::string>& paths) {
    PWSTR name = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name != nullptr) {
        paths.push_back(utf16ToUtf8(name));
    }
    if (name != nullptr) CoTaskMemFree(name);
}

FileDialogResult runDialog(HWND owner, const FileDialogRequest& request) {
    const FileDialogPlan plan = planFileDialog(request);
    Ref<IFileDialog> dialog;
    HRESULT hr = CoCreateInstance(plan.saveDialog ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                                  CLSCTX_INPROC_SERVER, IID_IFileDialog, reinterpret_cast<void**>(dialog.out()));
    if (FAILED(hr)) return failed("creating the file dialog", hr);

    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(hr = dialog->GetOptions(&options))) return failed("reading the dialog options", hr);
    // Added to the options the dialog already has. FOS_FORCEFILESYSTEM limits the choice to items
    // with the file-system path that appendItem asks for.
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
    if (plan.fileMustExist) options |= FOS_FILEMUSTEXIST;
    if (plan.allowMultiSelect) options |= FOS_ALLOWMULTISELECT;
    if (plan.overwritePrompt) options |= FOS_OVERWRITEPROMPT;
    if (plan.pickFolders) options |= FOS_PICKFOLDERS;
    if (FAILED(hr = dialog->SetOptions(options))) return failed("setting the dialog options", hr);

    if (!plan.title.empty()) dialog->SetTitle(utf8ToUtf16(plan.title).c_str());

    if (!plan.types.empty()) {
        std::vector<std::wstring> texts;
        texts.reserve(plan.types.size() * 2);
        for (const auto& [name, spec] : plan.types) {
            texts.push_back(utf8ToUtf16(name));
            texts.push_back(utf8ToUtf16(spec));
        }
        // The specs hold pointers into texts, so they are built once texts has stopped growing.
        // Type i has its name at 2 * i and its pattern at 2 * i + 1: with two types, the second
        // uses entries 2 and 3.
        std::vector<COMDLG_FILTERSPEC> specs;
        for (std::size_t i = 0; i < plan.types.size(); ++i)
            specs.push_back(COMDLG_FILTERSPEC{texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
        dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
        // File type indexes count from 1, so this preselects the first.
        dialog->SetFileTypeIndex(1);
    }
    if (!plan.defaultExtension.empty()) dialog->SetDefaultExtension(utf8ToUtf16(plan.defaultExtension).c_str());
    if (!plan.fileName.empty()) dialog->SetFileName(utf8ToUtf16(plan.fileName).c_str());
    if (!plan.folder.empty()) {
        // A folder that cannot be parsed is left to the system's choice.
        Ref<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(utf8ToUtf16(plan.folder).c_str(), nullptr, IID_IShellItem,
                                                  reinterpret_cast<void**>(folder.out()))))
            dialog->SetFolder(folder.p);
    }

    hr = dialog->Show(owner);
    // Cancelling arrives as a failure code, so it is told apart before the FAILED test.
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return FileDialogResult{kDialogCancelled, {}};
    if (FAILED(hr)) return failed("showing the file dialog", hr);

    std::vector<std::string> paths;
    Ref<IFileOpenDialog> open;
    if (request.kind == kOpenFiles &&
        SUCCEEDED(dialog->QueryInterface(IID_IFileOpenDialog, reinterpret_cast<void**>(open.out())))) {
        Ref<IShellItemArray> items;
        if (SUCCEEDED(open->GetResults(items.out()))) {
            DWORD count = 0;
            items->GetCount(&count);
            for (DWORD i = 0; i < count; ++i) {
                Ref<IShellItem> item;
                if (SUCCEEDED(items->GetItemAt(i, item.out()))) appendItem(item.p, paths);
            }
        }
    } else {
        Ref<IShellItem> item;
        if (SUCCEEDED(dialog->GetResult(item.out()))) appendItem(item.p, paths);
    }
    // Items without a file-system path were skipped; a choice that leaves none counts as a
    // failure, so a chosen result has at least one path.
    if (paths.empty()) return failed("reading the chosen path", E_FAIL);
    return FileDialogResult{kDialogChosen, std::move(paths)};
}

} // namespace

FileDialogResult showFileDialog(HWND owner, const FileDialogRequest& request) {
    // RPC_E_CHANGED_MODE means the thread already runs COM in another mode: the dialog is tried
    // there, and the call is not balanced below. S_FALSE, already initialised in this mode, is a
    // success and needs its CoUninitialize.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE) return failed("CoInitializeEx", init);
    FileDialogResult result;
    try {
        result = runDialog(owner, request);
    } catch (...) {
        // Exceptions stop here, so the balancing CoUninitialize still runs.
        result = failed("keeping the chosen paths", E_OUTOFMEMORY);
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return result;
}

} // namespace lumo::ui::win32
