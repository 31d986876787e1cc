#include "ui/window/shell.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "ui/win32/text_convert.h"

namespace lumo::ui {

bool openPath(std::string_view utf8) {
    // Nothing, or a name the system would cut short at a NUL, opens nothing
    // (an empty name would open the current folder).
    if (utf8.empty() || utf8.find('\0') != std::string_view::npos) return false;
    const std::wstring path = win32::utf8ToUtf16(utf8);
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Values above 32 mean success; the rest are error codes.
    return reinterpret_cast<std::intptr_t>(result) > 32;
}

} // namespace lumo::ui
