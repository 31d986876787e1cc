#pragma once
// A top-level window standing in for a host's editor frame, shown, with a
// client area of the given size; destroyed with the object.
#include <windows.h>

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
        hwnd = CreateWindowExW(0, L"OrvantaTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                               r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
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
