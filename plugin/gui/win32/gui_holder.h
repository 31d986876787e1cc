#pragma once
// The plug-in's "clap.gui" extension on Windows: the GUI holder that owns the
// view and its embedded child window, and the extension's table. The editor
// has a fixed design size of 1200 x 860, scaled by the host's scale; the host
// embeds it ("win32", never floating) and cannot resize it: the window takes
// no other size, get_size answers the size it has, adjust_size the one it
// supports, and a scale change that alters it asks the host to resize.
//
// Host main thread only; the window's frames run on the same thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "plugin/gui/clap_gui_abi.h"
#include "ui/core/view.h"

namespace lumo::ui::win32 {
class EmbeddedWindow;
}

namespace lumo::instrument {

// width x scale rounded to the nearest whole number (halves away from zero),
// limited to the u32 range.
std::uint32_t scaledSize(float design, double scale);

class GuiHolder {
public:
    using ViewFactory = std::function<std::unique_ptr<lumo::ui::View>()>;

    explicit GuiHolder(ViewFactory factory);
    // Tears the GUI down (window, then view) before the factory goes.
    ~GuiHolder();
    GuiHolder(const GuiHolder&) = delete;
    GuiHolder& operator=(const GuiHolder&) = delete;

    // The host's own GUI extension, asked for by the plug-in's init (null:
    // the host offers none, and the window resizes itself on a scale change).
    void setHost(const clap_host_t* host, const clap_host_gui_t* hostGui) {
        host_ = host;
        hostGui_ = hostGui;
    }

    static bool isApiSupported(const char* api, bool floating);
    bool create(const char* api, bool floating);
    // The window, then the view, deleted; the factory stays.
    void destroyGui();
    // A window that the host has embedded asks it for the size at the new
    // scale first; a host that refuses keeps window and scale as they were
    // (false).
    bool setScale(double scale);
    // The window's size while there is one, else the design size at the scale.
    void getSize(std::uint32_t& width, std::uint32_t& height) const;
    // The one size the editor takes: the design size at the scale.
    void supportedSize(std::uint32_t& width, std::uint32_t& height) const;
    // Only the supported size is taken; any other leaves the window as it is (false).
    bool setSize(std::uint32_t width, std::uint32_t height);
    bool setParent(const clap_window_t* window);
    bool show();
    bool hide();

    lumo::ui::View* view() const { return view_.get(); }
    lumo::ui::win32::EmbeddedWindow* window() const { return window_.get(); }

private:
    void dropView();
    void resizeWindow(std::uint32_t width, std::uint32_t height);

    ViewFactory factory_;
    const float width_ = 1200.0f;
    const float height_ = 860.0f;
    lumo::ui::ViewOptions options_{false, 60};
    std::unique_ptr<lumo::ui::View> view_;
    std::unique_ptr<lumo::ui::win32::EmbeddedWindow> window_;
    double scale_ = 1.0;
    bool scaleSet_ = false;
    // The size the window has, and whether the host has embedded it.
    std::uint32_t windowWidth_ = 0;
    std::uint32_t windowHeight_ = 0;
    bool attached_ = false;
    const clap_host_t* host_ = nullptr;
    const clap_host_gui_t* hostGui_ = nullptr;
};

// Defined by the plug-in: the holder behind a plugin record, null when the
// record carries no instance.
GuiHolder* guiHolder(const clap_plugin_t* plugin);

extern const clap_plugin_gui_t kGuiExtension;

// The maker's own extension that tells what the GUI layer of the loaded
// module holds right now, over all its instances: windows, their frame
// timers, Direct3D devices not yet freed, UI contexts, drop targets not yet
// freed, and the views the instances made. All return to zero once every
// editor is closed; a leak stays counted. A diagnostic, not part of what hosts
// are offered: the plug-in answers it only while the process's environment
// holds ORVANTA_GUI_CENSUS (the leak tests set it).
inline constexpr char kGuiCensusExtensionId[] = "com.quorvale.gui-census/1";

struct GuiCensus {
    std::uint32_t size;  // the plug-in writes 28
    std::uint32_t windows;
    std::uint32_t frameTimers;
    std::uint32_t devices;
    std::uint32_t uiContexts;
    std::uint32_t dropTargets;
    std::uint32_t views;
};
static_assert(sizeof(GuiCensus) == 28 && offsetof(GuiCensus, views) == 24);

extern "C" {
struct GuiCensusExtension {
    bool (*get)(const clap_plugin_t* plugin, GuiCensus* out);  // [main-thread]
};
}

extern const GuiCensusExtension kGuiCensusExtension;

// Whether ORVANTA_GUI_CENSUS is set in the process's environment now (the
// Win32 block, which every module of the process shares).
bool guiCensusOffered();

} // namespace lumo::instrument
