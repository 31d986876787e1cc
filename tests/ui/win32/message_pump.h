#pragma once
// Runs this thread's window messages as a host's message loop would, so that
// timers fire, windows paint and posted input arrives, and waits for what a
// test needs: a condition, frames drawn by a window's timer, input handled.
// Every wait pumps before it looks at its condition or at the clock, so a
// thread that wakes late still does its work; the clock only bounds a
// failure, never decides a pass.
#include <windows.h>

#include <cstdint>
#include <map>

namespace lumo::ui::test {

// How long a wait may take before it counts as failed: far beyond what any
// loaded machine needs (a software renderer on one busy core may draw a large
// page at one frame a second).
inline constexpr DWORD kWaitCapMs = 180000;

// The embedded window's frame timer: each of its ticks draws a frame of a
// visible window.
inline constexpr UINT_PTR kFrameTimerId = 1;

// Frame-timer ticks these pumps dispatched, per window.
inline std::map<HWND, std::uint64_t>& frameTicks() {
    static std::map<HWND, std::uint64_t> ticks;
    return ticks;
}
inline std::uint64_t frameTicksOf(HWND window) {
    const auto it = frameTicks().find(window);
    return it != frameTicks().end() ? it->second : 0;
}

// Ticks of timers without a window (a plug-in's service timer, say) these
// pumps dispatched.
inline std::uint64_t& threadTimerTicks() {
    static std::uint64_t ticks = 0;
    return ticks;
}

// Dispatches every message queued for this thread now (and those the
// dispatching queues meanwhile, such as the characters of a key).
inline void pumpPending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        const bool frameTick = msg.message == WM_TIMER && msg.wParam == kFrameTimerId && msg.hwnd != nullptr;
        const bool threadTick = msg.message == WM_TIMER && msg.hwnd == nullptr;
        const HWND window = msg.hwnd;
        DispatchMessageW(&msg);
        if (frameTick) ++frameTicks()[window];
        if (threadTick) ++threadTimerTicks();
    }
}

inline void nothingBetween() {}

// Pumps until done() holds: true then, false once capMs have passed without
// it. `between` runs after each round of messages (a host's audio block, say).
template <class Done, class Between = void (*)()>
bool pumpUntil(Done&& done, DWORD capMs = kWaitCapMs, Between&& between = nothingBetween) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        pumpPending();
        between();
        if (done()) return true;
        if (GetTickCount64() - start > capMs) return false;
        // Until a message arrives, at most a few milliseconds.
        MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

// Pumps until the window's timer has drawn `count` more frames.
template <class Between = void (*)()>
bool pumpFrames(HWND window, std::uint64_t count, Between&& between = nothingBetween) {
    const std::uint64_t target = frameTicksOf(window) + count;
    return pumpUntil([&] { return frameTicksOf(window) >= target; }, kWaitCapMs, between);
}

// Pumps until timers without a window have ticked `count` more times.
template <class Between = void (*)()>
bool pumpThreadTimerTicks(std::uint64_t count, Between&& between = nothingBetween) {
    const std::uint64_t target = threadTimerTicks() + count;
    return pumpUntil([&] { return threadTimerTicks() >= target; }, kWaitCapMs, between);
}

// True while key, character or mouse messages for the window wait in the queue.
inline bool inputQueued(HWND window) {
    MSG msg;
    return PeekMessageW(&msg, window, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE | PM_NOYIELD) ||
           PeekMessageW(&msg, window, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE | PM_NOYIELD);
}

// Input posted to the window handled: no key or mouse message for it left in
// the queue, and then `frames` frames drawn, in which the UI library takes the
// events (it may spread those of one frame over the next few).
template <class Between = void (*)()>
bool deliver(HWND window, std::uint64_t frames = 3, Between&& between = nothingBetween) {
    return pumpUntil([&] { return !inputQueued(window); }, kWaitCapMs, between) &&
           pumpFrames(window, frames, between);
}

} // namespace lumo::ui::test
