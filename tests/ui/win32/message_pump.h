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

// Runs the messages for at least `ms` and until `done()` holds, at most
// `limitMs`: a loaded machine draws fewer frames in the same time, so what a
// test waits for is counted, not timed.
template <class Done>
bool pumpUntil(DWORD ms, Done&& done, DWORD limitMs = 60000) {
    const ULONGLONG start = GetTickCount64();
    pumpFor(ms);
    while (!done()) {
        if (GetTickCount64() - start > limitMs) return false;
        pumpFor(10);
    }
    return true;
}

} // namespace lumo::ui::test
