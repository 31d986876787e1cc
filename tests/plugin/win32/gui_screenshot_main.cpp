// Pictures the plug-in's view as the editor window shows it inside a host:
// the view over a live engine and a parameter store in an embedded window at
// the design size, written as a PNG for people to look at. The picture must
// have the design size and show text and widgets.
//
// Usage: orvanta_plugin_gui_screenshot <output.png>. Exit status 0 when the
// picture passes, 1 when it does not, 2 when it could not be made.
#include <windows.h>

#include <cstdio>
#include <cstdint>

#include "engine/param_address.h"
#include "plugin/gui/plugin_view.h"
#include "plugin/live_engine.h"
#include "ui/win32/embedded_window.h"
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: orvanta_plugin_gui_screenshot <output.png>\n", stderr);
        return 2;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvantaPluginScreenshotHost";
    RegisterClassExW(&wc);
    RECT r{0, 0, kWidth, kHeight};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND host = CreateWindowExW(0, wc.lpszClassName, L"Orvanta", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (host == nullptr) {
        std::fputs("no host window\n", stderr);
        return 2;
    }
    ShowWindow(host, SW_SHOW);

    lumo::instrument::ParamStore store;
    auto engine = std::make_unique<lumo::instrument::LiveEngine>(store);
    engine->prepare(48000.0, 512);
    // A few values away from their defaults, as after some editing.
    store.set(lumo::instrument::paramIndexForId("filt_cutoff"), 2400.0f);
    store.set(lumo::instrument::paramIndexForId("osc1_wt_pos"), 0.35f);

    lumo::instrument::PluginViewLinks links;
    links.store = &store;
    links.performance = engine.get();
    links.live = &engine->snapshot();
    links.session.presetName = [] { return std::string("Init"); };
    lumo::instrument::PluginView view(std::move(links));

    lumo::ui::win32::Screenshot shot;
    {
        lumo::ui::win32::EmbeddedWindow window(&view, lumo::ui::ViewOptions{false, 60});
        window.setScale(1.0f);
        window.setSize(kWidth, kHeight);
        if (!window.attach(host)) {
            std::fputs("the embedded window did not attach\n", stderr);
            return 2;
        }
        window.show();
        pumpFor(300);
        if (!window.renderer().capture(view, false, shot)) {
            std::fputs("the frame could not be captured\n", stderr);
            return 2;
        }
    }
    DestroyWindow(host);
    if (!lumo::ui::win32::writePng(argv[1], shot)) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 2;
    }
    std::size_t bright = 0;
    for (std::size_t i = 0; i + 3 < shot.rgba.size(); i += 4)
        if (shot.rgba[i] + shot.rgba[i + 1] + shot.rgba[i + 2] > 300) ++bright;
    std::printf("%s: %u x %u, %zu bright pixels\n", argv[1], shot.width, shot.height, bright);
    if (shot.width != kWidth || shot.height != kHeight) return 1;
    // The keys alone are a large bright area; text and knobs add to it.
    return bright > 20000 ? 0 : 1;
}
