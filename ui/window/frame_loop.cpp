/*
 * Runs a window's frame and, separately, its modal file dialog. renderFrameOnly ticks the clock,
 * starts the backend's and ImGui's frames, draws the root and presents. runFileDialog may see
 * frames run, or its host destroyed, while the dialog is open, so it checks the host again before
 * using it.
 */
#include "ui/window/frame_loop.h"

#include <algorithm>
#include <chrono>

#include "ui/core/context.h"

namespace lumo::ui {

namespace {

constexpr std::int32_t kDefaultFps = 60;
constexpr float kStandardDpi = 96.0f;

} // namespace

std::uint32_t framePeriodMs(std::int32_t fps) {
    // 60 fps gives 1000 / 60 = 16 ms; rates above 1000 give 0.
    return 1000u / static_cast<std::uint32_t>(fps > 0 ? fps : kDefaultFps);
}

std::optional<float> scaleForDpi(std::uint32_t dpi) {
    if (dpi == 0) return std::nullopt;
    // 144 dpi gives 144 / 96 = 1.5.
    return static_cast<float>(dpi) / kStandardDpi;
}

void useDoubleClickRule(ImGuiIO& io, std::uint32_t timeMs, std::int32_t width, std::int32_t height) {
    if (timeMs > 0) io.MouseDoubleClickTime = static_cast<float>(timeMs) / 1000.0f;
    // The radius is half the shorter side: a 4 x 6 rectangle gives 2 pixels.
    if (width > 0 && height > 0) io.MouseDoubleClickMaxDist = static_cast<float>(std::min(width, height)) / 2.0f;
}

std::int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void FrameClock::tick(std::int64_t nowNs) {
    // The first tick only records the time, since there is no earlier one to subtract.
    if (started) {
        dt = static_cast<float>(static_cast<double>(nowNs - lastNs) / 1e9);
        elapsed += dt;
    }
    started = true;
    lastNs = nowNs;
}

std::int32_t renderFrameOnly(UiContext* ui, FrameState& state, FrameBackend& backend, View& view, WindowHost* host,
                             bool framed, std::uint32_t syncInterval, std::int64_t nowNs) {
    // Refusal comes before the clock ticks, so a refused call leaves the frame timing untouched.
    if (ui == nullptr || !backend.hasTarget() || state.inFrame) return kFrameRefused;
    state.inFrame = true;
    ContextGuard guard(*ui);

    state.clock.tick(nowNs);
    backend.newFrame();
    ImGui::NewFrame();

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    FrameInfo frame;
    frame.time = state.clock.elapsed;
    frame.dt = state.clock.dt;
    frame.bounds = Rect{0.0f, 0.0f, std::max(display.x, 0.0f), std::max(display.y, 0.0f)};
    frame.scale = ui->displayScale;
    frame.host = host;
    drawRoot(view, frame, framed);

    ImGui::Render();
    const std::int32_t result = backend.renderAndPresent(ImGui::GetDrawData(), syncInterval);
    state.inFrame = false;
    return result;
}

void runFileDialog(FileDialogHost& host, const std::shared_ptr<const bool>& alive) {
    UiContext* ui = host.dialogContext();
    if (ui == nullptr) return;
    std::optional<PendingFileDialog> pending = takeFileDialogRequest(*ui);
    if (!pending) return;
    // Our own share of the flag: the host may be gone when the dialog returns.
    const std::shared_ptr<const bool> keep = alive;
    const std::uintptr_t window = host.dialogWindow();
    host.startDialogTimer(window);
    FileDialogResult result = host.showDialog(window, pending->request);
    // This check must come first: once the flag is cleared, host refers to a destroyed object and
    // even dialogWindow() must not be called.
    if (!keep || !*keep) return;
    if (host.dialogWindow() != window) return; // destroyed or re-made: its timer went with it
    host.stopDialogTimer(window);
    // The result belongs to the context that asked; if the host now has another, it is dropped.
    if (host.dialogContext() == ui) deliverFileDialogResult(*ui, pending->owner, std::move(result));
}

} // namespace lumo::ui
