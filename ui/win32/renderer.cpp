/*
 * Draws the view with Direct3D 11 into a window it is given. attach builds the device, the swap
 * chain, the UI context with its ImGui backends and the drop target, in that order; detach takes
 * down whichever of these exist, so it also clears up after an attach that stopped halfway. frame
 * and capture pass the renderer itself to renderFrameOnly, and renderAndPresent draws to the back
 * buffer, copying it out before presenting when a capture is pending. The shared alive_ flag
 * outlives the renderer and tells whether it still exists after a modal dialog.
 */
#include "ui/win32/renderer.h"

#include <dxgi1_2.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>

#include "ui/core/context.h"
#include "ui/win32/census.h"
#include "ui/win32/drop_target.h"

namespace lumo::ui::win32 {

namespace {

// The window's clear colour, RGB (14, 18, 8): the background under the tiles.
constexpr float kClearColour[4] = {0.0549f, 0.0706f, 0.0314f, 1.0f};
constexpr UINT kBufferCount = 2;
// How many times (a millisecond's sleep each) a release waits for the device
// to finish its work: far more than it takes, so only a device that stopped
// answering is given up on.
constexpr int kIdleWaits = 5000;

// Waits until the device has carried out everything asked of it so far,
// releases included. A device may do that work on a thread of its own, with
// the window's drawing surface: done before the window goes, nothing reaches
// the window after it is destroyed.
void waitUntilIdle(const Device& device) {
    D3D11_QUERY_DESC desc{};
    desc.Query = D3D11_QUERY_EVENT;
    ComPtr<ID3D11Query> done;
    if (FAILED(device.device->CreateQuery(&desc, &done))) return;
    // The query signals once the device has got past this point. Flush sends the queued commands
    // off; left in the buffer, they might not be carried out while the loop waits.
    device.deviceContext->End(done.Get());
    device.deviceContext->Flush();
    for (int i = 0; i < kIdleWaits; ++i) {
        // S_FALSE means not there yet. An error ends the wait too, since a lost device will not
        // finish.
        if (device.deviceContext->GetData(done.Get(), nullptr, 0, 0) != S_FALSE) return;
        Sleep(1);
    }
}

} // namespace

// Tries the graphics hardware first and falls back to WARP, the software rasteriser; warpOnly
// skips the hardware. When nothing works the returned Device is empty, which attach detects by its
// null device pointer.
Device createDevice(bool warpOnly) {
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    const D3D_DRIVER_TYPE types[] = {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP};
    for (const D3D_DRIVER_TYPE type : types) {
        if (warpOnly && type != D3D_DRIVER_TYPE_WARP) continue;
        Device d;
        D3D_FEATURE_LEVEL obtained{};
        if (SUCCEEDED(D3D11CreateDevice(nullptr, type, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &d.device,
                                        &obtained, &d.deviceContext)))
            return d;
    }
    return {};
}

bool SwapChain::create(SwapChain& out, const Device& device, HWND window) {
    // The factory is reached through the device's own adapter, because a swap chain has to come
    // from the factory the device belongs to.
    ComPtr<IDXGIDevice> dxgiDevice;
    ComPtr<IDXGIAdapter> adapter;
    ComPtr<IDXGIFactory> factory;
    if (FAILED(device.device.As(&dxgiDevice)) || FAILED(dxgiDevice->GetAdapter(&adapter)) ||
        FAILED(adapter->GetParent(IID_PPV_ARGS(&factory))))
        return false;

    ComPtr<IDXGIFactory2> factory2;
    if (SUCCEEDED(factory.As(&factory2))) {
        DXGI_SWAP_CHAIN_DESC1 desc{};
        desc.Width = 0; // the window's client size
        desc.Height = 0;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.Stereo = FALSE;
        // The flip model takes no multisampled buffers and needs at least two buffers.
        desc.SampleDesc = {1, 0};
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = kBufferCount;
        desc.Scaling = DXGI_SCALING_NONE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
        ComPtr<IDXGISwapChain1> chain1;
        if (SUCCEEDED(factory2->CreateSwapChainForHwnd(device.device.Get(), window, &desc, nullptr, nullptr, &chain1)))
            chain1.As(&out.swapChain);
    }
    // Reached when IDXGIFactory2 is missing or its call failed. The width and height left at 0
    // again mean the window's client size.
    if (!out.swapChain) {
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc = {1, 0};
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = kBufferCount;
        desc.OutputWindow = window;
        desc.Windowed = TRUE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        if (FAILED(factory->CreateSwapChain(device.device.Get(), &desc, &out.swapChain))) {
            // Systems before flip-discard: one buffer, discarded.
            desc.BufferCount = 1;
            desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
            if (FAILED(factory->CreateSwapChain(device.device.Get(), &desc, &out.swapChain))) return false;
        }
    }
    // Keeps DXGI from switching to full screen on Alt+Enter.
    factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);
    return createTarget(out, device);
}

// In Direct3D 11 buffer 0 stands for the current back buffer, so one view serves successive frames
// until the next resize. Success is read from the view pointer, which stays null when creation
// fails.
bool SwapChain::createTarget(SwapChain& chain, const Device& device) {
    ComPtr<ID3D11Texture2D> buffer;
    if (!chain.swapChain || FAILED(chain.swapChain->GetBuffer(0, IID_PPV_ARGS(&buffer)))) return false;
    device.device->CreateRenderTargetView(buffer.Get(), nullptr, &chain.targetView);
    return chain.targetView != nullptr;
}

void SwapChain::resize(SwapChain& chain, const Device& device, std::uint32_t width, std::uint32_t height) {
    if (!chain.swapChain || width == 0 || height == 0) return;
    // The view refers to the old buffers, and ResizeBuffers fails while such a reference is held.
    // Its 0 and DXGI_FORMAT_UNKNOWN keep the buffer count and format as they are.
    chain.targetView.Reset();
    chain.swapChain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
    // Without a new target view, frames are refused until a later resize works.
    createTarget(chain, device);
}

void SwapChain::release(SwapChain& chain) {
    chain.targetView.Reset();
    chain.swapChain.Reset();
}

HRESULT SwapChain::present(std::uint32_t syncInterval) const {
    if (!swapChain) return E_FAIL;
    return swapChain->Present(syncInterval, 0);
}

// An ImGui draw callback: the DX11 backend publishes its render state only while it draws, hence
// the null test. The colour becomes source * alpha + destination, so overlapping light adds up:
// 0.5 at alpha 0.5 over 0.2 gives 0.45. The blend state applies to the draw commands that follow
// until another one is set.
void additiveBlendCallback(const ImDrawList*, const ImDrawCmd*) {
    auto* state = static_cast<ImGui_ImplDX11_RenderState*>(ImGui::GetPlatformIO().Renderer_RenderState);
    if (state == nullptr) return;
    D3D11_BLEND_DESC desc{};
    desc.AlphaToCoverageEnable = FALSE;
    desc.IndependentBlendEnable = FALSE;
    D3D11_RENDER_TARGET_BLEND_DESC& rt = desc.RenderTarget[0];
    rt.BlendEnable = TRUE;
    rt.SrcBlend = D3D11_BLEND_SRC_ALPHA;
    rt.DestBlend = D3D11_BLEND_ONE;
    rt.BlendOp = D3D11_BLEND_OP_ADD;
    // Zero times the source plus one times the destination: the target's alpha stays unchanged.
    rt.SrcBlendAlpha = D3D11_BLEND_ZERO;
    rt.DestBlendAlpha = D3D11_BLEND_ONE;
    rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    ComPtr<ID3D11BlendState> blend;
    if (FAILED(state->Device->CreateBlendState(&desc, &blend))) {
        std::fputs("lumo-ui: could not create the additive blend state; light draws blended\n", stderr);
        return;
    }
    const float factor[4] = {0, 0, 0, 0};
    state->DeviceContext->OMSetBlendState(blend.Get(), factor, 0xFFFFFFFF);
}

Renderer::Renderer() = default;

// A frame() further up the stack holds its own share of the flag and reads false from here on.
Renderer::~Renderer() {
    *alive_ = false;
    detach();
}

// Drawing is required, dropped files are not: a failure up to the ImGui backends undoes everything
// and returns false, while an OLE failure is reported and the view works without drops.
bool Renderer::attach(HWND window) {
    window_ = window;
    device_ = createDevice(false);
    if (device_.device) countUp(censusCounters().devices);
    if (!device_.device || !SwapChain::create(chain_, device_, window)) {
        detach();
        return false;
    }
    ui_ = createUiContext();
    if (!ui_) {
        detach();
        return false;
    }
    countUp(censusCounters().uiContexts);
    {
        ContextGuard guard(*ui_);
        if (!ImGui_ImplWin32_Init(window) || !ImGui_ImplDX11_Init(device_.device.Get(), device_.deviceContext.Get())) {
            detach();
            return false;
        }
    }
    if (const std::optional<float> s = usableDisplayScale(ImGui_ImplWin32_GetDpiScaleForHwnd(window)))
        ui_->setDisplayScale(*s);
    ui_->additiveBlend = additiveBlendCallback;

    // RegisterDragDrop needs OleInitialize; plain COM initialisation is not enough. The flag
    // records that detach owes an OleUninitialize.
    oleInitialized_ = SUCCEEDED(OleInitialize(nullptr));
    if (!oleInitialized_) {
        OutputDebugStringA("lumo-ui: OleInitialize failed; the view takes no dropped files\n");
        return true;
    }
    if (dropTarget_ != nullptr) dropTarget_->Release();
    // Starts with one reference, ours; OLE takes its own when registering succeeds.
    dropTarget_ = new DropTarget(ui_.get(), window);
    if (FAILED(RegisterDragDrop(window, dropTarget_))) {
        OutputDebugStringA("lumo-ui: RegisterDragDrop failed; the view takes no dropped files\n");
        dropTarget_->detach();
        dropTarget_->Release();
        dropTarget_ = nullptr;
    }
    return true;
}

// Call it while the window still exists, because revoking the drop target and draining the device
// both concern a live window. Each step tests for and clears what it undoes, so a second call
// finds nothing left to do.
void Renderer::detach() {
    if (dropTarget_ != nullptr) {
        RevokeDragDrop(window_);
        // OLE may keep the target a while longer; it must not reach the
        // context destroyed below.
        dropTarget_->detach();
        dropTarget_->Release();
        dropTarget_ = nullptr;
    }
    if (oleInitialized_) {
        OleUninitialize();
        oleInitialized_ = false;
    }
    if (ui_) {
        {
            ContextGuard guard(*ui_);
            ImGuiIO& io = ImGui::GetIO();
            // Each backend sets its pointer when it is initialised, so if the DX11 one failed in
            // attach, just the Win32 one is shut down. Both need the context current, and both
            // must go before it is destroyed.
            if (io.BackendRendererUserData != nullptr) ImGui_ImplDX11_Shutdown();
            if (io.BackendPlatformUserData != nullptr) ImGui_ImplWin32_Shutdown();
        }
        ui_.reset();
        countDown(censusCounters().uiContexts);
    }
    // Objects the device still keeps for the pipeline go with the swap chain,
    // not at some later flush; the device finishes releasing them while the
    // window is still there. Then its last reference frees it.
    if (device_.deviceContext) device_.deviceContext->ClearState();
    SwapChain::release(chain_);
    if (device_.device && device_.deviceContext) waitUntilIdle(device_);
    // Our reference to the immediate context keeps the device alive, so it goes first; Reset on
    // the device then returns the number of references left, and 0 means it was freed.
    device_.deviceContext.Reset();
    // Anything else still holding the device keeps it counted: a leak.
    if (device_.device && device_.device.Reset() == 0) countDown(censusCounters().devices);
    window_ = nullptr;
}

// Size messages may come before attach has finished or after detach. Nothing is lost by skipping
// the early ones, as a new swap chain takes the window's size itself.
void Renderer::resize(std::uint32_t width, std::uint32_t height) {
    if (!ui_) return;
    SwapChain::resize(chain_, device_, width, height);
}

bool Renderer::hasTarget() const { return chain_.targetView != nullptr; }

// Both backends have to begin their frame before ImGui::NewFrame, which uses the display size and
// input they supply.
void Renderer::newFrame() {
    ImGui_ImplDX11_NewFrame();
    ImGui_ImplWin32_NewFrame();
}

std::int32_t Renderer::renderAndPresent(ImDrawData* data, std::uint32_t syncInterval) {
    ID3D11RenderTargetView* target = chain_.targetView.Get();
    // Bound anew for each frame, because presenting with the flip model unbinds the back buffer.
    device_.deviceContext->OMSetRenderTargets(1, &target, nullptr);
    device_.deviceContext->ClearRenderTargetView(target, kClearColour);
    ImGui_ImplDX11_RenderDrawData(data);
    // Copied before presenting: with a discarding swap effect the buffer's contents are undefined
    // afterwards.
    if (capture_ != nullptr) captured_ = copyBackBuffer(*capture_);
    // A removed or reset device is not recovered here: the view stays as it
    // was until the window is attached again.
    return chain_.present(syncInterval);
}

HRESULT Renderer::frame(View& view, WindowHost* host, bool framed, std::uint32_t syncInterval) {
    // Our own share: the dialog may destroy this renderer.
    const std::shared_ptr<const bool> alive = alive_;
    const HRESULT result = renderFrameOnly(ui_.get(), state_, *this, view, host, framed, syncInterval, monotonicNs());
    // The dialog waits until the frame is done. Afterwards this function touches nothing but its
    // locals, as the object may be gone.
    runFileDialog(*this, alive);
    return result;
}

bool Renderer::capture(View& view, bool framed, Screenshot& shot) {
    // Set for this one frame, it makes renderAndPresent copy the picture. Clearing captured_ keeps
    // an earlier success from counting when the frame is refused. No file dialog is run from here.
    capture_ = &shot;
    captured_ = false;
    const HRESULT result = renderFrameOnly(ui_.get(), state_, *this, view, nullptr, framed, 0, monotonicNs());
    capture_ = nullptr;
    // A failed present does not matter, since the copy was made before it.
    return result != kFrameRefused && captured_;
}

bool Renderer::copyBackBuffer(Screenshot& shot) {
    ComPtr<ID3D11Texture2D> buffer;
    if (FAILED(chain_.swapChain->GetBuffer(0, IID_PPV_ARGS(&buffer)))) return false;
    D3D11_TEXTURE2D_DESC desc{};
    buffer->GetDesc(&desc);
    // The copy below assumes four bytes per pixel in RGBA order and one sample.
    if (desc.Format != DXGI_FORMAT_R8G8B8A8_UNORM || desc.SampleDesc.Count != 1) return false;
    // The CPU cannot read the back buffer directly, so it is copied to a staging texture of the
    // same size and format, as CopyResource requires. Staging textures allow no bind flags.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    ComPtr<ID3D11Texture2D> staging;
    if (FAILED(device_.device->CreateTexture2D(&desc, nullptr, &staging))) return false;
    device_.deviceContext->CopyResource(staging.Get(), buffer.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without a do-not-wait flag, Map blocks until the copy has finished.
    if (FAILED(device_.deviceContext->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return false;
    shot.width = desc.Width;
    shot.height = desc.Height;
    shot.rgba.resize(static_cast<std::size_t>(desc.Width) * desc.Height * 4);
    // Mapped rows may be padded, so they are copied one by one. At width 100 a row has 400 bytes;
    // with a pitch of 512, row 2 is read at 1024 and written at 800.
    for (UINT y = 0; y < desc.Height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(y) * mapped.RowPitch;
        std::uint8_t* out = shot.rgba.data() + static_cast<std::size_t>(y) * desc.Width * 4;
        std::memcpy(out, row, static_cast<std::size_t>(desc.Width) * 4);
        // Blending may leave other alpha values in the buffer; the picture is made opaque, as the
        // window shows it.
        for (UINT x = 0; x < desc.Width; ++x) out[4 * x + 3] = 255;
    }
    device_.deviceContext->Unmap(staging.Get(), 0);
    return true;
}

// With no callback given, the ticks reach the window as WM_TIMER messages, which a modal dialog's
// message loop still dispatches.
void Renderer::startDialogTimer(std::uintptr_t window) {
    SetTimer(reinterpret_cast<HWND>(window), kDialogTimerId, kDialogTimerMs, nullptr);
}

void Renderer::stopDialogTimer(std::uintptr_t window) { KillTimer(reinterpret_cast<HWND>(window), kDialogTimerId); }

FileDialogResult Renderer::showDialog(std::uintptr_t window, const FileDialogRequest& request) {
    // A modal dialog disables its owner, so the owner is the top-level window around the view; a
    // child window would leave the rest of the host open to input.
    const HWND owner = GetAncestor(reinterpret_cast<HWND>(window), GA_ROOT);
    return showDialogFn(owner, request);
}

} // namespace lumo::ui::win32
