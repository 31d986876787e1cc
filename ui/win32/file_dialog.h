#pragma once
// The system's modal file dialog (Windows only).
#include <windows.h>

#include "ui/window/file_dialog.h"

namespace lumo::ui::win32 {

// Shows the dialog for a request, owned by `owner`, and waits for it. Failures
// are reported to the debugger output as "lumo-ui: <step> failed (0x........)"
// and give status failed; cancelling gives status cancelled without a message.
FileDialogResult showFileDialog(HWND owner, const FileDialogRequest& request);

// What the window calls to show a dialog; tests put their own in its place.
using ShowFileDialogFn = FileDialogResult (*)(HWND owner, const FileDialogRequest& request);

} // namespace lumo::ui::win32
