// The plug-in's editor window, in two steps. First the built orvanta.clap is
// loaded as a host would: the plug-in is created through its entry and
// factory, its GUI opened through "clap.gui" inside a host window at the
// design size, shown while the window's timer draws, and closed again. Then the
// picture: the plug-in's view made exactly as the module makes it (the editor
// view factory the module registers, over a live engine, a store and a preset
// session), drawn in an embedded window and captured offscreen into a PNG for
// people to look at. (Under wine the module's own Direct3D child window cannot
// be read back through GDI, so the picture is drawn in this process.) The
// picture must have the design size and show text and widgets, among them
// the strips' and the filter page's words.
//
// Usage: orvanta_plugin_gui_screenshot <orvanta.clap> <output.png>. Exit
// status 0 when both steps pass, 1 when one does not, 2 when something could
// not be made.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "editor/view/plugin_editor_factory.h"
#include "engine/param_address.h"
#include "plugin/core/audition/phrase_player.h"
#include "plugin/clap/clap_abi.h"
#include "plugin/clap/plugin_id.h"
#include "plugin/gui/clap_gui_abi.h"
#include "plugin/gui/plugin_view.h"
#include "plugin/core/live_engine.h"
#include "plugin/core/preset_session.h"
#include "presets/library/preset_library.h"
#include "ui/win32/embedded_window.h"
#include "ui/win32/renderer.h"
#include "ui/win32/screenshot.h"
#include "../../ui/win32/message_pump.h"
#include "../../ui/win32/picture_words.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 860;

using lumo::ui::test::pumpFrames;

std::wstring widen(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    out.resize(std::wcslen(out.c_str()));
    return out;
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
        factory != nullptr ? factory->create_plugin(factory, &host, lumo::instrument::kPluginId) : nullptr;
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
    // The editor draws on its timer in the host's window.
    const HWND editorWindow = GetWindow(window, GW_CHILD);
    if (editorWindow == nullptr || !pumpFrames(editorWindow, 24)) {
        std::fputs("the GUI drew no frames\n", stderr);
        return 2;
    }
    gui->destroy(plugin);
    plugin->destroy(plugin);
    DestroyWindow(window);
    entry->deinit();
    FreeLibrary(module);
    std::printf("%s: GUI opened at %u x %u\n", argv[1], width, height);
    if (width != kWidth || height != kHeight) return 1;

    // The picture, through the factory the module registers.
    lumo::instrument::setEditorViewFactory(&lumo::editor::makePluginEditorView);
    lumo::instrument::ParamStore store;
    auto engine = std::make_unique<lumo::instrument::LiveEngine>(store);
    engine->prepare(48000.0, 512);
    lumo::instrument::PresetSession session(lumo::instrument::PresetLibrary::fromEntries({}), store,
                                            engine->edits(),
                                            std::filesystem::temp_directory_path() / "orvanta-gui-screenshot");
    lumo::instrument::PhrasePlayer phrases(*engine);
    // A few values away from their defaults, as after some editing.
    store.set(lumo::instrument::paramIndexForId("filt_cutoff"), 2400.0f);
    store.set(lumo::instrument::paramIndexForId("macro1"), 0.35f);
    lumo::instrument::PluginViewLinks links;
    links.store = &store;
    links.performance = engine.get();
    links.live = &engine->snapshot();
    links.editor = {&store, &session, engine->view(), nullptr, engine.get(), &engine->snapshot(), &phrases};
    lumo::instrument::PluginView view(std::move(links));
    if (view.editor() == nullptr) {
        std::fputs("the plug-in's view is not the editor\n", stderr);
        return 1;
    }
    HWND pictureWindow = CreateWindowExW(0, wc.lpszClassName, L"Orvanta", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0,
                                         0, r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance,
                                         nullptr);
    if (pictureWindow == nullptr) {
        std::fputs("no host window\n", stderr);
        return 2;
    }
    ShowWindow(pictureWindow, SW_SHOW);
    lumo::ui::win32::Screenshot shot;
    std::vector<lumo::ui::test::DrawnWord> words;
    {
        lumo::ui::win32::EmbeddedWindow embedded(&view, lumo::ui::ViewOptions{false, 60});
        embedded.setScale(1.0f);
        embedded.setSize(kWidth, kHeight);
        if (!embedded.attach(pictureWindow)) {
            std::fputs("the embedded window did not attach\n", stderr);
            return 2;
        }
        embedded.show();
        if (!pumpFrames(embedded.handle(), 18)) {
            std::fputs("the embedded window drew no frames\n", stderr);
            return 2;
        }
        if (!embedded.renderer().capture(view, false, shot)) {
            std::fputs("the frame could not be captured\n", stderr);
            return 2;
        }
        words = lumo::ui::test::findDrawnWords(*embedded.renderer().context(),
                                               {"Morph", "Macros", "Series", "Filter 2", "Routing"});
    }
    DestroyWindow(pictureWindow);
    if (!lumo::ui::win32::writePng(argv[2], shot)) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 2;
    }
    std::size_t bright = 0;
    for (std::size_t i = 0; i + 3 < shot.rgba.size(); i += 4)
        if (shot.rgba[i] + shot.rgba[i + 1] + shot.rgba[i + 2] > 300) ++bright;
    std::printf("%s: %u x %u, %zu bright pixels\n", argv[2], shot.width, shot.height, bright);
    if (shot.width != kWidth || shot.height != kHeight) return 1;
    // The header, the page tabs, the strips' text and knobs.
    const bool shows = lumo::ui::test::wordsShow(words, shot.rgba.data(), static_cast<int>(shot.width),
                                                 static_cast<int>(shot.height), 4, argv[2]);
    return bright > 1500 && shows ? 0 : 1;
}
