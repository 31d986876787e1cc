#pragma once
// What the plug-in's window tests do as a host's window does (Windows): the
// host's frame as a CLAP window, a window's client size, and mouse input as
// the system delivers it.
#if defined(_WIN32)
#include <windows.h>

#include "plugin/gui/clap_gui_abi.h"
#include "tests/ui/win32/host_window.h"

namespace orvanta::test {

// The host's frame as a CLAP window.
inline clap_window_t clapWindowOf(const lumo::ui::test::HostWindow& frame) {
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_WIN32;
    w.win32 = frame.hwnd;
    return w;
}

inline SIZE clientSize(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// Mouse input as the system delivers it to the child window, with the
// cursor placed there too (the UI library may also read the cursor).
inline void mouse(HWND child, UINT message, int x, int y) {
    POINT screen{x, y};
    ClientToScreen(child, &screen);
    SetCursorPos(screen.x, screen.y);
    PostMessageW(child, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(x, y));
}

} // namespace orvanta::test
#endif
