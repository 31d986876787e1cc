/*
 * Owns the editor's view and the embedded Win32 window that draws it, and exposes both to the host
 * through the CLAP GUI table. The table's functions find the plug-in's holder and forward to it,
 * turning exceptions into a false result. Creating makes the view first and then the window;
 * destroying goes the other way, because the window keeps a plain pointer to the view. The size is
 * fixed by the design size and the scale, so a host changes it through the scale and not by
 * choosing its own.
 */
#include "plugin/gui/win32/gui_holder.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "ui/win32/census.h"
#include "ui/win32/embedded_window.h"

namespace lumo::instrument {

namespace {

// Views the holders made and have not deleted yet.
std::atomic<std::int32_t> liveViews{0};

} // namespace

// Rounds to whole pixels: 190 at scale 1.25 is 237.5 and gives 238. The negated test also sends a
// NaN to 0, and the upper limit is applied before the cast, which would be undefined for a value
// out of range.
std::uint32_t scaledSize(float design, double scale) {
    const double v = std::round(static_cast<double>(design) * scale);
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

GuiHolder::GuiHolder(ViewFactory factory) : factory_(std::move(factory)) {}

GuiHolder::~GuiHolder() { destroyGui(); }

bool GuiHolder::isApiSupported(const char* api, bool floating) {
    return !floating && api != nullptr && std::strcmp(api, CLAP_WINDOW_API_WIN32) == 0;
}

bool GuiHolder::create(const char* api, bool floating) {
    // A second create while a window exists is refused and leaves the current editor as it is.
    if (!isApiSupported(api, floating) || window_ != nullptr) return false;
    // An earlier view (the factory gave one but no window was made) goes first.
    dropView();
    if (factory_) view_ = factory_();
    if (view_ == nullptr) return false;
    // Paired with the countDown in dropView; a view that came back null was never counted.
    lumo::ui::win32::countUp(liveViews);
    window_ = std::make_unique<lumo::ui::win32::EmbeddedWindow>(view_.get(), options_);
    attached_ = false;
    windowWidth_ = windowHeight_ = 0;  // a new window has no size yet
    // Only a scale that was set through setScale is passed on; otherwise the window keeps its own
    // starting value.
    if (scaleSet_) window_->setScale(static_cast<float>(scale_));
    std::uint32_t w = 0, h = 0;
    supportedSize(w, h);
    resizeWindow(w, h);
    return true;
}

// The pointer is moved out first, so a call that comes back into the holder during teardown finds
// no window. Calling this with nothing created does nothing, which lets the destructor follow an
// explicit destroy.
void GuiHolder::destroyGui() {
    // The window draws the view: it goes first (its timer stops, its renderer
    // is released), then the view.
    std::unique_ptr<lumo::ui::win32::EmbeddedWindow> window = std::move(window_);
    attached_ = false;
    window.reset();
    dropView();
}

void GuiHolder::dropView() {
    std::unique_ptr<lumo::ui::View> view = std::move(view_);
    if (view == nullptr) return;
    view.reset();
    // Counted down only after the view's destructor has finished, so the count includes views
    // still being torn down.
    lumo::ui::win32::countDown(liveViews);
}

bool GuiHolder::setScale(double scale) {
    // Not a number or infinite is no scale either.
    if (!std::isfinite(scale) || scale <= 0.0) return false;
    // Kept so that a refusal by the host can restore both the value and whether one had been set.
    const double before = scale_;
    const bool setBefore = scaleSet_;
    scale_ = scale;
    scaleSet_ = true;
    // Before create the scale is just remembered; create applies it to the new window.
    if (window_ == nullptr) return true;
    std::uint32_t w = 0, h = 0;
    supportedSize(w, h);
    // An embedded window's size is the host's to change: it is asked first.
    // The new scale already holds while it answers, so a host that calls
    // set_size from inside its answer is given the new size.
    const bool changes = w != windowWidth_ || h != windowHeight_;
    // The host is asked only when the window is attached, the size really changes and the host
    // offers the call; otherwise the window is resized directly. A width of 1000 going from scale
    // 1 to 1.5 asks for 1500, and a refusal leaves the window at 1000.
    if (attached_ && changes && host_ != nullptr && hostGui_ != nullptr && hostGui_->request_resize != nullptr &&
        !hostGui_->request_resize(host_, w, h)) {
        scale_ = before;
        scaleSet_ = setBefore;
        return false;
    }
    // The host may have closed the editor while it answered.
    if (window_ == nullptr) return true;
    window_->setScale(static_cast<float>(scale_));
    // Does nothing when the host already called set_size with this size while answering.
    resizeWindow(w, h);
    return true;
}

void GuiHolder::supportedSize(std::uint32_t& width, std::uint32_t& height) const {
    width = scaledSize(width_, scale_);
    height = scaledSize(height_, scale_);
}

// Reports the size last given to the window, or the one it would get when there is none. While the
// host answers a resize request this is still the old size, whereas supportedSize already gives
// the new one.
void GuiHolder::getSize(std::uint32_t& width, std::uint32_t& height) const {
    if (window_ == nullptr) {
        supportedSize(width, height);
        return;
    }
    width = windowWidth_;
    height = windowHeight_;
}

bool GuiHolder::setSize(std::uint32_t width, std::uint32_t height) {
    if (window_ == nullptr) return false;
    std::uint32_t w = 0, h = 0;
    supportedSize(w, h);
    // Exact match only: with 1500 supported, 1499 is refused and the window stays unchanged.
    if (width != w || height != h) return false;
    resizeWindow(w, h);
    return true;
}

// Needs an existing window as soon as the size differs; the callers check that or have just made
// one.
void GuiHolder::resizeWindow(std::uint32_t width, std::uint32_t height) {
    if (width == windowWidth_ && height == windowHeight_) return;
    windowWidth_ = width;
    windowHeight_ = height;
    window_->setSize(width, height);
}

bool GuiHolder::setParent(const clap_window_t* window) {
    if (window_ == nullptr || window == nullptr) return false;
    // A failed attach also clears an earlier success, after which setScale no longer asks the host
    // before resizing.
    attached_ = window_->attach(static_cast<HWND>(window->win32));
    return attached_;
}

bool GuiHolder::show() {
    if (window_ == nullptr) return false;
    window_->show();
    return true;
}

bool GuiHolder::hide() {
    if (window_ == nullptr) return false;
    window_->hide();
    return true;
}

// --- the extension's table ----------------------------------------------------

namespace {

// Runs a call on the plug-in's holder, giving false when there is none. The catch is needed
// because an exception leaving a noexcept function would end the host's process.
template <class F>
bool withHolder(const clap_plugin_t* plugin, F&& f) noexcept {
    GuiHolder* holder = guiHolder(plugin);
    if (holder == nullptr) return false;
    try {
        return f(*holder);
    } catch (...) {
        return false;
    }
}

} // namespace

// The entries are matched to the struct's members by position, so their order must follow
// clap_plugin_gui. Lambdas without captures convert to the plain function pointers it holds.
const clap_plugin_gui_t kGuiExtension = {
    [](const clap_plugin_t*, const char* api, bool floating) noexcept {
        return GuiHolder::isApiSupported(api, floating);
    },
    [](const clap_plugin_t*, const char** api, bool* floating) noexcept {
        if (api != nullptr) *api = CLAP_WINDOW_API_WIN32;
        if (floating != nullptr) *floating = false;
        return true;
    },
    [](const clap_plugin_t* p, const char* api, bool floating) noexcept {
        return withHolder(p, [&](GuiHolder& h) { return h.create(api, floating); });
    },
    [](const clap_plugin_t* p) noexcept {
        withHolder(p, [](GuiHolder& h) {
            h.destroyGui();
            return true;
        });
    },
    [](const clap_plugin_t* p, double scale) noexcept {
        return withHolder(p, [&](GuiHolder& h) { return h.setScale(scale); });
    },
    [](const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) noexcept {
        return withHolder(p, [&](GuiHolder& h) {
            // Filled through locals so that the host may pass null for either output.
            std::uint32_t w = 0, hh = 0;
            h.getSize(w, hh);
            if (width != nullptr) *width = w;
            if (height != nullptr) *height = hh;
            return true;
        });
    },
    [](const clap_plugin_t*) noexcept { return false; },
    [](const clap_plugin_t*, clap_gui_resize_hints_t*) noexcept { return false; },
    // Whatever size is asked, the one the editor supports.
    [](const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) noexcept {
        if (width == nullptr || height == nullptr) return false;
        return withHolder(p, [&](GuiHolder& h) {
            h.supportedSize(*width, *height);
            return true;
        });
    },
    [](const clap_plugin_t* p, std::uint32_t width, std::uint32_t height) noexcept {
        return withHolder(p, [&](GuiHolder& h) { return h.setSize(width, height); });
    },
    [](const clap_plugin_t* p, const clap_window_t* window) noexcept {
        return withHolder(p, [&](GuiHolder& h) { return h.setParent(window); });
    },
    [](const clap_plugin_t*, const clap_window_t*) noexcept { return false; },
    [](const clap_plugin_t*, const char*) noexcept {},
    [](const clap_plugin_t* p) noexcept { return withHolder(p, [](GuiHolder& h) { return h.show(); }); },
    [](const clap_plugin_t* p) noexcept { return withHolder(p, [](GuiHolder& h) { return h.hide(); }); },
};

bool guiCensusOffered() {
    // With no buffer the call returns the length the value needs, terminator included, and 0 when
    // the variable is not set; its presence counts, not its content.
    return GetEnvironmentVariableW(L"ORVANTA_GUI_CENSUS", nullptr, 0) > 0;
}

const GuiCensusExtension kGuiCensusExtension = {
    [](const clap_plugin_t* p, GuiCensus* out) noexcept {
        // The plug-in must have a holder, yet the view count covers all holders in this module and
        // not just that one.
        if (guiHolder(p) == nullptr || out == nullptr) return false;
        const lumo::ui::win32::Census c = lumo::ui::win32::census();
        *out = GuiCensus{sizeof(GuiCensus), c.windows,     c.frameTimers,
                         c.devices,         c.uiContexts,  c.dropTargets,
                         static_cast<std::uint32_t>(liveViews.load(std::memory_order_relaxed))};
        return true;
    },
};

} // namespace lumo::instrument
