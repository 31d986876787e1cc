#pragma once
// The Direct3D 11 back end of one embedded window: device, swap chain, the
// window's UI context with the UI library's Win32 and Direct3D 11 backends,
// the OLE drop target, and the frame with the file-dialog pump after it.
//
// GUI thread only; COM objects are used on the thread that made them.
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <imgui.h>

#include "ui/core/view.h"
#include "ui/window/frame_loop.h"
#include "ui/win32/file_dialog.h"

namespace lumo::ui {
class UiContext;
}

namespace lumo::ui::win32 {

class DropTarget;
using Microsoft::WRL::ComPtr;

struct Device {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> deviceContext;
};

// A hardware device, else WARP (only WARP with warpOnly); empty on failure.
Device createDevice(bool warpOnly);

struct SwapChain {
    ComPtr<IDXGISwapChain> swapChain;
    ComPtr<ID3D11RenderTargetView> targetView; // of back buffer 0

    // A flip-model chain of two buffers sized to the window's client area,
    // falling back to the older call and then to one discard buffer. True when
    // a target view exists.
    static bool create(SwapChain& out, const Device& device, HWND window);
    static bool createTarget(SwapChain& chain, const Device& device);
    static void resize(SwapChain& chain, const Device& device, std::uint32_t width, std::uint32_t height);
    static void release(SwapChain& chain);
    HRESULT present(std::uint32_t syncInterval) const;
};

// A copy of what a frame drew, taken before it was presented.
struct Screenshot {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // rows top to bottom, alpha 255
};

// Draw callback that switches the following draws to additive blending (the
// painters reset the render state after their light draws).
void additiveBlendCallback(const ImDrawList* list, const ImDrawCmd* cmd);

class Renderer final : private FrameBackend, private FileDialogHost {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Makes device, swap chain, context and backends for the window, and
    // registers it for drops when OLE allows. False (and detached) on failure.
    bool attach(HWND window);
    // Releases what attach made; safe to call when detached.
    void detach();
    // Follows the window's size; nothing for a zero width or height.
    void resize(std::uint32_t width, std::uint32_t height);

    // One frame, then the pending file dialog, if any. The dialog's message
    // loop may destroy this renderer: callers must not touch it afterwards
    // unless their copy of aliveFlag() is still set.
    HRESULT frame(View& view, WindowHost* host, bool framed, std::uint32_t syncInterval);
    // One frame without the file-dialog pump, copying the drawn picture into
    // `shot` before it is presented. False when the frame was refused or the
    // copy failed.
    bool capture(View& view, bool framed, Screenshot& shot);

    UiContext* context() const { return ui_.get(); }
    HWND window() const { return window_; }
    bool dropsRegistered() const { return dropTarget_ != nullptr; }
    std::shared_ptr<const bool> aliveFlag() const { return alive_; }
    const FrameState& frameState() const { return state_; }

    // How the pump shows a dialog; tests replace it.
    ShowFileDialogFn showDialogFn = showFileDialog;

private:
    bool hasTarget() const override;
    void newFrame() override;
    std::int32_t renderAndPresent(ImDrawData* data, std::uint32_t syncInterval) override;
    UiContext* dialogContext() override { return ui_.get(); }
    std::uintptr_t dialogWindow() override { return reinterpret_cast<std::uintptr_t>(window_); }
    void startDialogTimer(std::uintptr_t window) override;
    void stopDialogTimer(std::uintptr_t window) override;
    FileDialogResult showDialog(std::uintptr_t window, const FileDialogRequest& request) override;
    bool copyBackBuffer(Screenshot& shot);

    HWND window_ = nullptr;
    Device device_;
    SwapChain chain_;
    std::unique_ptr<UiContext> ui_;
    FrameState state_;
    DropTarget* dropTarget_ = nullptr; // one reference held
    bool oleInitialized_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Screenshot* capture_ = nullptr; // the frame being drawn copies itself here
    bool captured_ = false;
};

} // namespace lumo::ui::win32
