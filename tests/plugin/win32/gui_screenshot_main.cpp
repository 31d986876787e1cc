// Pictures the plug-in's editor window as a host shows it: loads the built
// orvanta.clap, creates the plug-in through its entry and factory, opens its
// GUI through "clap.gui" inside a host window at the design size, lets the
// window's timer draw, and copies what is on screen into a PNG for people to
// look at. The picture must have the design size and show text and widgets.
//
// Usage: orvanta_plugin_gui_screenshot <orvanta.clap> <output.png>. Exit
// status 0 when the picture passes, 1 when it does not, 2 when it could not be
// made.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "plugin/clap_abi.h"
#include "plugin/gui/clap_gui_abi.h"
#include "ui/win32/renderer.h"
#include "ui/win32/screenshot.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 860;

void pumpFor(DWORD ms) {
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

std::wstring widen(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    out.resize(std::wcslen(out.c_str()));
    return out;
}

// The host window's client area as it is on screen, rows top to bottom.
bool captureClient(HWND window, lumo::ui::win32::Screenshot& shot) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY) != 0;
        SelectObject(memory, old);
        if (ok) {
            shot.width = static_cast<std::uint32_t>(w);
            shot.height = static_cast<std::uint32_t>(h);
            shot.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
            const auto* src = static_cast<const std::uint8_t*>(bits);
            for (std::size_t i = 0; i < shot.rgba.size(); i += 4) {
                shot.rgba[i] = src[i + 2];
                shot.rgba[i + 1] = src[i + 1];
                shot.rgba[i + 2] = src[i];
                shot.rgba[i + 3] = 255;
            }
        }
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

const void* noHostExtension(const clap_host_t*, const char*) { return nullptr; }
void hostRequest(const clap_host_t*) {}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: orvanta_plugin_gui_screenshot <orvanta.clap> <output.png>\n", stderr);
        return 2;
    }
    HMODULE module = LoadLibraryW(widen(argv[1]).c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "could not load %s\n", argv[1]);
        return 2;
    }
    const auto* entry = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(module, "clap_entry"));
    if (entry == nullptr || !entry->init(argv[1])) {
        std::fputs("no usable clap_entry\n", stderr);
        return 2;
    }
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_host_t host{{1, 2, 10}, nullptr, "Screenshot host", "Orvanta tests", "", "1.0",
                           noHostExtension, hostRequest, hostRequest, hostRequest};
    const clap_plugin_t* plugin =
        factory != nullptr ? factory->create_plugin(factory, &host, "com.quorvale.clap.orvanta") : nullptr;
    if (plugin == nullptr || !plugin->init(plugin)) {
        std::fputs("the plug-in could not be created\n", stderr);
        return 2;
    }
    const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    if (gui == nullptr || !gui->create(plugin, CLAP_WINDOW_API_WIN32, false)) {
        std::fputs("the plug-in offers no win32 GUI\n", stderr);
        return 2;
    }
    gui->set_scale(plugin, 1.0);
    std::uint32_t width = 0, height = 0;
    gui->get_size(plugin, &width, &height);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvantaPluginScreenshotHost";
    RegisterClassExW(&wc);
    RECT r{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Orvanta", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                  r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (window == nullptr) {
        std::fputs("no host window\n", stderr);
        return 2;
    }
    ShowWindow(window, SW_SHOW);
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_WIN32;
    parent.win32 = window;
    if (!gui->set_parent(plugin, &parent) || !gui->show(plugin)) {
        std::fputs("the GUI did not attach\n", stderr);
        return 2;
    }
    pumpFor(800);
    lumo::ui::win32::Screenshot shot;
    const bool captured = captureClient(window, shot);
    gui->destroy(plugin);
    plugin->destroy(plugin);
    DestroyWindow(window);
    entry->deinit();
    if (!captured) {
        std::fputs("the window could not be captured\n", stderr);
        return 2;
    }
    if (!lumo::ui::win32::writePng(argv[2], shot)) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 2;
    }
    std::size_t bright = 0;
    for (std::size_t i = 0; i + 3 < shot.rgba.size(); i += 4)
        if (shot.rgba[i] + shot.rgba[i + 1] + shot.rgba[i + 2] > 300) ++bright;
    std::printf("%s: %u x %u (GUI %u x %u), %zu bright pixels\n", argv[2], shot.width, shot.height, width, height,
                bright);
    if (shot.width != kWidth || shot.height != kHeight || width != kWidth || height != kHeight) return 1;
    // Text, knobs and panel frames together make a fair bright area.
    return bright > 5000 ? 0 : 1;
}
