#pragma once
// A top-level window standing in for a host's editor frame, shown, with a
// client area of the given size as far as the screen leaves room for it;
// destroyed with the object.
//
// The frame never covers the whole screen. A foreground window that does is
// a full-screen window to wine's X11 driver, which then confines the cursor
// to the monitor: it grabs the pointer to the desktop process's clip window,
// and unmaps that window again when the frame is hidden or destroyed. That
// window belongs to the prefix's desktop process, which serves one X display;
// a program under another display (test programs started side by side, each
// under its own X server, in one prefix) unmaps an id that means nothing
// there, or one of its own windows: the X error ends the program. Even on one
// display the grab carries the pointer's events to that window instead of
// the frame.
#include <windows.h>

#include <algorithm>

namespace lumo::ui::test {

class HostWindow {
public:
    HostWindow(int width, int height) {
        static const ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"OrvantaTestHost";
            return RegisterClassExW(&wc);
        }();
        (void)atom;
        RECT r{0, 0, width, height};
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        // A frame short of the screen by a margin in both directions, placed
        // at the screen's corner.
        constexpr int kMargin = 16;
        const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
        const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
        int frameWidth = r.right - r.left;
        int frameHeight = r.bottom - r.top;
        if (screenWidth > kMargin) frameWidth = std::min(frameWidth, screenWidth - kMargin);
        if (screenHeight > kMargin) frameHeight = std::min(frameHeight, screenHeight - kMargin);
        hwnd = CreateWindowExW(0, L"OrvantaTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                               frameWidth, frameHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (hwnd != nullptr) ShowWindow(hwnd, SW_SHOW);
    }
    ~HostWindow() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // The window an editor opened inside the frame, or null.
    HWND child() const { return GetWindow(hwnd, GW_CHILD); }

    HWND hwnd = nullptr;
};

} // namespace lumo::ui::test
