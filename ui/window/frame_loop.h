#pragma once
// The frame loop of a window, apart from the platform: frame timing, the frame
// itself with its re-entry guard, and the file-dialog pump that runs after it.
// The platform supplies a FrameBackend (device, swap chain, UI-library
// backends) and a FileDialogHost (its window, timers and modal dialog).
//
// GUI thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include <imgui.h>

#include "ui/core/view.h"
#include "ui/window/file_dialog.h"

namespace lumo::ui {

class UiContext;

// The result of a refused frame (E_FAIL): no context, no render target, or a
// frame already running.
inline constexpr std::int32_t kFrameRefused = static_cast<std::int32_t>(0x80004005u);

// Milliseconds between the window's timer ticks: 1000 / fps in integer
// division, fps 60 when not positive.
std::uint32_t framePeriodMs(std::int32_t fps);

// The display scale for a window's dots per inch; nothing for 0, which the
// system reports when it cannot tell.
std::optional<float> scaleForDpi(std::uint32_t dpi);

// The system's double-click rule for the UI library: a second press within
// `timeMs` of the first, inside the `width` x `height` pixel rectangle
// centred on it (as the platform reports them, for the window's DPI). The
// library measures a round distance: the circle that fits the rectangle.
// Values the system cannot give (0 or less) keep the library's own.
void useDoubleClickRule(ImGuiIO& io, std::uint32_t timeMs, std::int32_t width, std::int32_t height);

// A monotonic clock in nanoseconds.
std::int64_t monotonicNs();

// Frame timing of one window. The first frame has dt 0 and time 0; re-attaching
// a window does not restart the clock.
struct FrameClock {
    bool started = false;
    std::int64_t lastNs = 0;
    double elapsed = 0.0; // seconds, the running sum of the steps
    float dt = 0.0f;      // seconds since the previous frame

    void tick(std::int64_t nowNs);
};

struct FrameState {
    FrameClock clock;
    bool inFrame = false; // a frame is running: another one is refused
};

class FrameBackend {
public:
    // A render target exists to draw into.
    virtual bool hasTarget() const = 0;
    // The renderer's and the platform's frame start, before ImGui::NewFrame.
    virtual void newFrame() = 0;
    // Binds and clears the target, draws the data and presents it. Returns the
    // present's result (negative on failure).
    virtual std::int32_t renderAndPresent(ImDrawData* data, std::uint32_t syncInterval) = 0;

protected:
    ~FrameBackend() = default;
};

// One frame: refused with kFrameRefused without a context or render target and
// while another frame runs; otherwise ticks the clock, starts the frame, builds
// the FrameInfo (bounds from the display size), runs the root pass and renders.
// The previously current UI-library context is current again afterwards.
std::int32_t renderFrameOnly(UiContext* ui, FrameState& state, FrameBackend& backend, View& view, WindowHost* host,
                             bool framed, std::uint32_t syncInterval, std::int64_t nowNs);

// What the file-dialog pump needs of a window. Window handles are opaque here.
class FileDialogHost {
public:
    // The window's UI context and handle; null and 0 while detached.
    virtual UiContext* dialogContext() = 0;
    virtual std::uintptr_t dialogWindow() = 0;
    // The timer that keeps ticking through the modal dialog's message loop.
    virtual void startDialogTimer(std::uintptr_t window) = 0;
    virtual void stopDialogTimer(std::uintptr_t window) = 0;
    // Shows the modal dialog; the nested message loop may draw frames, detach
    // the window or destroy this host.
    virtual FileDialogResult showDialog(std::uintptr_t window, const FileDialogRequest& request) = 0;

protected:
    ~FileDialogHost() = default;
};

inline constexpr std::uint32_t kDialogTimerId = 19268; // 0x4B44
inline constexpr std::uint32_t kDialogTimerMs = 16;

// After every frame: shows the context's pending request, if any, and delivers
// the result. `alive` is the host's own flag, cleared when the host is
// destroyed; after the dialog the host is touched only while the flag is set
// and the host still has the same window and context, so a window destroyed or
// re-made during the dialog gets nothing and nothing of it is used.
void runFileDialog(FileDialogHost& host, const std::shared_ptr<const bool>& alive);

} // namespace lumo::ui
