#pragma once
// Runs this thread's window messages for a while, as a host's message loop
// would, so that timers fire and windows paint.
#include <windows.h>

namespace lumo::ui::test {

inline void pumpFor(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    MSG msg;
    while (GetTickCount64() < end) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(1);
    }
}

} // namespace lumo::ui::test
