#include "ui/win32/embedded_window.h"

#include <climits>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <optional>

#include <imgui.h>

#include "ui/core/context.h"
#include "ui/win32/census.h"
#include "ui/win32/renderer.h"
#include "ui/window/frame_loop.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandlerEx(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                                               ImGuiIO& io);

namespace lumo::ui::win32 {

namespace {

constexpr UINT_PTR kFrameTimerId = 1;
constexpr std::size_t kClassNameChars = 64;
constexpr UINT kClassStyle = CS_OWNDC | CS_DBLCLKS;
static_assert(kClassStyle == 0x28);
constexpr DWORD kWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
static_assert(kWindowStyle == 0x56000000);
constexpr LRESULT kWantsAllKeys = DLGC_WANTALLKEYS | DLGC_WANTCHARS;
static_assert(kWantsAllKeys == 0x84);
#ifndef WM_DPICHANGED_AFTERPARENT
constexpr UINT WM_DPICHANGED_AFTERPARENT = 0x02E3;
#endif

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

HMODULE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&windowProc), &module);
    return module;
}

// The window class is registered by the first window that needs it and
// unregistered when the last one has gone, so a module that is unloaded
// leaves no class behind pointing into its code.
int classUsers = 0;

bool holdWindowClass() {
    if (classUsers == 0) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = kClassStyle;
        wc.lpfnWndProc = windowProc;
        wc.hInstance = ownModule();
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = windowClassName().c_str();
        if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    }
    ++classUsers;
    return true;
}

void releaseWindowClass() {
    if (classUsers > 0 && --classUsers == 0) UnregisterClassW(windowClassName().c_str(), ownModule());
}

// GetDpiForWindow exists only from Windows 10 1607 on: looked up at run time.
UINT dpiForWindow(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto fn = [] {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 != nullptr ? reinterpret_cast<GetDpiForWindowFn>(
                                       reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))
                                 : nullptr;
    }();
    return fn != nullptr ? fn(hwnd) : 0;
}

// The system's double-click time and rectangle, the rectangle for the
// window's DPI where the system can say (Windows 10 1607 on).
void takeSystemDoubleClick(HWND hwnd, ImGuiIO& io) {
    using MetricsForDpiFn = int(WINAPI*)(int, UINT);
    static const auto forDpi = [] {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 != nullptr ? reinterpret_cast<MetricsForDpiFn>(
                                       reinterpret_cast<void*>(GetProcAddress(user32, "GetSystemMetricsForDpi")))
                                 : nullptr;
    }();
    const UINT dpi = dpiForWindow(hwnd);
    const auto metric = [&](int index) { return forDpi != nullptr && dpi > 0 ? forDpi(index, dpi) : GetSystemMetrics(index); };
    useDoubleClickRule(io, GetDoubleClickTime(), metric(SM_CXDOUBLECLK), metric(SM_CYDOUBLECLK));
}

int clampedSize(std::uint32_t v) { return v > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(v); }

} // namespace

const std::wstring& windowClassName() {
    static const std::wstring name = [] {
        wchar_t buffer[kClassNameChars];
        std::swprintf(buffer, kClassNameChars, L"LumoUiEmbedded_%p", static_cast<void*>(ownModule()));
        return std::wstring(buffer);
    }();
    return name;
}

struct EmbeddedWindow::Impl {
    View* view = nullptr;
    ViewOptions options;
    HWND window = nullptr;
    Renderer renderer;
    std::wstring className;
    int width = 0;
    int height = 0;
    bool scaleFixed = false;
    float scale = 1.0f;
    bool classHeld = false;
    bool timerRunning = false;
    bool leaveHeld = false; // the mouse left while the window held it; not yet told

    // Stops the frames and releases the renderer while the window still exists
    // (drop registration is revoked on a live window).
    void release() {
        if (window == nullptr) return;
        if (timerRunning) {
            KillTimer(window, kFrameTimerId);
            timerRunning = false;
            countDown(censusCounters().frameTimers);
        }
        renderer.detach();
    }

    void destroyWindow() {
        if (window == nullptr) return;
        release();
        const HWND w = window;
        window = nullptr;
        DestroyWindow(w);
    }

    // One frame when the window has a context and is visible. The frame may
    // show a modal dialog whose message loop destroys this object: nothing
    // here touches it afterwards.
    void renderFrame() {
        if (renderer.context() == nullptr || !IsWindowVisible(window)) return;
        renderer.frame(*view, nullptr, options.framed, 0);
    }

    // While a button is down the window holds the mouse (the UI library
    // captures it at the press) and its moves keep arriving from outside, so
    // a drag follows the pointer beyond the window. Leaving is told to the UI
    // library only once the window lets the mouse go, and only when the
    // pointer is still outside; back inside, leaving is watched for again.
    bool holdLeave(HWND hwnd) {
        if (GetCapture() != hwnd) return false;
        leaveHeld = true;
        return true;
    }
    void passHeldLeave(HWND hwnd) {
        if (!leaveHeld) return;
        leaveHeld = false;
        POINT p{};
        RECT client{};
        const bool known = GetCursorPos(&p) && ScreenToClient(hwnd, &p) && GetClientRect(hwnd, &client);
        if (known && PtInRect(&client, p)) {
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
            TrackMouseEvent(&track);
            return;
        }
        handleMessage(hwnd, WM_MOUSELEAVE, 0, 0);
    }

    LRESULT handleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        UiContext* ui = renderer.context();
        if (ui != nullptr) {
            ContextGuard guard(*ui);
            if (ImGui_ImplWin32_WndProcHandlerEx(hwnd, msg, wParam, lParam, ImGui::GetIO()) != 0) return 1;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
};

namespace {

// A frame run from a message may end in a modal dialog during which the
// window, or the whole object, goes away: after it, only a window that is
// still ours is touched.
bool stillOurs(const std::shared_ptr<const bool>& alive, const EmbeddedWindow::Impl* impl, HWND hwnd) {
    return *alive && impl->window == hwnd;
}

LRESULT handle(EmbeddedWindow::Impl* impl, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SIZE: {
        impl->renderer.resize(LOWORD(lParam), HIWORD(lParam));
        impl->renderFrame();
        return 0;
    }
    case WM_PAINT: {
        const std::shared_ptr<const bool> alive = impl->renderer.aliveFlag();
        impl->renderFrame();
        if (stillOurs(alive, impl, hwnd)) ValidateRect(hwnd, nullptr);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return kWantsAllKeys;
    case WM_TIMER:
        if (wParam == kFrameTimerId) {
            // A frame that takes longer than the timer's period finds the next
            // tick already due, and a host that empties its message queue
            // before its own work (many do) would never see it empty: the
            // timer then restarts from the frame's end, so a whole period of
            // quiet follows the frame.
            const std::shared_ptr<const bool> alive = impl->renderer.aliveFlag();
            const std::int64_t start = monotonicNs();
            impl->renderFrame();
            if (!stillOurs(alive, impl, hwnd)) return 0;
            const std::uint32_t period = framePeriodMs(impl->options.fps);
            if (monotonicNs() - start >= static_cast<std::int64_t>(period) * 1000000)
                SetTimer(hwnd, kFrameTimerId, period, nullptr);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN) SetFocus(hwnd);
        // The user may have changed them since the last press.
        if (UiContext* ui = impl->renderer.context()) {
            ContextGuard guard(*ui);
            takeSystemDoubleClick(hwnd, ImGui::GetIO());
        }
        break;
    case WM_MOUSELEAVE:
        if (impl->holdLeave(hwnd)) return 0;
        break;
    case WM_CAPTURECHANGED: {
        // After the UI library has let go at the button's release, or when
        // another window took the mouse.
        const LRESULT r = impl->handleMessage(hwnd, msg, wParam, lParam);
        impl->passHeldLeave(hwnd);
        return r;
    }
    case WM_DPICHANGED_AFTERPARENT:
        if (!impl->scaleFixed && impl->renderer.context() != nullptr) {
            // 0 means the system could not tell: keep the scale.
            if (const std::optional<float> s = scaleForDpi(dpiForWindow(hwnd)))
                if (const std::optional<float> usable = usableDisplayScale(*s))
                    impl->renderer.context()->setDisplayScale(*usable);
        }
        return 0;
    case WM_DESTROY:
        // Destroyed by us or with the host's window: stop drawing into it.
        if (impl->window == hwnd) impl->release();
        break;
    case WM_NCDESTROY:
        if (impl->window == hwnd) impl->window = nullptr;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        countDown(censusCounters().windows);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    default: break;
    }
    return impl->handleMessage(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // Counted down at WM_NCDESTROY, which every window that saw this gets.
        countUp(censusCounters().windows);
    }
    auto* impl = reinterpret_cast<EmbeddedWindow::Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (impl == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // No exception may leave into the system's message dispatch.
    try {
        return handle(impl, hwnd, msg, wParam, lParam);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumo-ui: a window message failed: %s\n", e.what());
    } catch (...) {
        std::fputs("lumo-ui: a window message failed\n", stderr);
    }
    return 0;
}

} // namespace

EmbeddedWindow::EmbeddedWindow(View* view, ViewOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->view = view;
    impl_->options = options;
    impl_->className = windowClassName();
}

EmbeddedWindow::~EmbeddedWindow() {
    impl_->destroyWindow();
    if (impl_->classHeld) releaseWindowClass();
}

bool EmbeddedWindow::attach(HWND parent) {
    Impl& d = *impl_;
    d.destroyWindow();
    if (parent == nullptr || d.view == nullptr) return false;
    if (!d.classHeld) {
        if (!holdWindowClass()) return false;
        d.classHeld = true;
    }
    RECT client{};
    GetClientRect(parent, &client);
    if (d.width < 1 || d.height < 1) {
        d.width = client.right - client.left;
        d.height = client.bottom - client.top;
    }
    const HWND w = CreateWindowExW(0, d.className.c_str(), L"", kWindowStyle, 0, 0, d.width, d.height, parent,
                                   nullptr, ownModule(), &d);
    if (w == nullptr) return false;
    d.window = w;
    if (!d.renderer.attach(w)) {
        d.window = nullptr;
        DestroyWindow(w);
        return false;
    }
    if (d.scaleFixed) d.renderer.context()->setDisplayScale(d.scale);
    {
        ContextGuard guard(*d.renderer.context());
        takeSystemDoubleClick(w, ImGui::GetIO());
    }
    if (SetTimer(w, kFrameTimerId, framePeriodMs(d.options.fps), nullptr) != 0) {
        d.timerRunning = true;
        countUp(censusCounters().frameTimers);
    }
    return true;
}

void EmbeddedWindow::show() {
    if (impl_->window != nullptr) ShowWindow(impl_->window, SW_SHOW);
}

void EmbeddedWindow::hide() {
    if (impl_->window != nullptr) ShowWindow(impl_->window, SW_HIDE);
}

void EmbeddedWindow::setSize(std::uint32_t width, std::uint32_t height) {
    impl_->width = clampedSize(width);
    impl_->height = clampedSize(height);
    if (impl_->window != nullptr)
        SetWindowPos(impl_->window, nullptr, 0, 0, impl_->width, impl_->height,
                     SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

void EmbeddedWindow::setScale(float scale) {
    const std::optional<float> usable = usableDisplayScale(scale);
    if (!usable) return;
    impl_->scale = *usable;
    impl_->scaleFixed = true;
    if (UiContext* ui = impl_->renderer.context()) ui->setDisplayScale(*usable);
}

HWND EmbeddedWindow::handle() const { return impl_->window; }
Renderer& EmbeddedWindow::renderer() { return impl_->renderer; }
UiContext* EmbeddedWindow::context() const { return impl_->renderer.context(); }

} // namespace lumo::ui::win32
