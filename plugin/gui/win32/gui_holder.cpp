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
    if (!isApiSupported(api, floating) || window_ != nullptr) return false;
    // An earlier view (the factory gave one but no window was made) goes first.
    dropView();
    if (factory_) view_ = factory_();
    if (view_ == nullptr) return false;
    lumo::ui::win32::countUp(liveViews);
    window_ = std::make_unique<lumo::ui::win32::EmbeddedWindow>(view_.get(), options_);
    if (scaleSet_) window_->setScale(static_cast<float>(scale_));
    window_->setSize(scaledSize(width_, scale_), scaledSize(height_, scale_));
    return true;
}

void GuiHolder::destroyGui() {
    // The window draws the view: it goes first (its timer stops, its renderer
    // is released), then the view.
    std::unique_ptr<lumo::ui::win32::EmbeddedWindow> window = std::move(window_);
    window.reset();
    dropView();
}

void GuiHolder::dropView() {
    std::unique_ptr<lumo::ui::View> view = std::move(view_);
    if (view == nullptr) return;
    view.reset();
    lumo::ui::win32::countDown(liveViews);
}

bool GuiHolder::setScale(double scale) {
    // Not a number or infinite is no scale either.
    if (!std::isfinite(scale) || scale <= 0.0) return false;
    scale_ = scale;
    scaleSet_ = true;
    if (window_ != nullptr) {
        window_->setScale(static_cast<float>(scale_));
        window_->setSize(scaledSize(width_, scale_), scaledSize(height_, scale_));
    }
    return true;
}

void GuiHolder::getSize(std::uint32_t& width, std::uint32_t& height) const {
    width = scaledSize(width_, scale_);
    height = scaledSize(height_, scale_);
}

bool GuiHolder::setSize(std::uint32_t width, std::uint32_t height) {
    if (window_ == nullptr) return false;
    window_->setSize(width, height);
    return true;
}

bool GuiHolder::setParent(const clap_window_t* window) {
    if (window_ == nullptr || window == nullptr) return false;
    return window_->attach(static_cast<HWND>(window->win32));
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
            std::uint32_t w = 0, hh = 0;
            h.getSize(w, hh);
            if (width != nullptr) *width = w;
            if (height != nullptr) *height = hh;
            return true;
        });
    },
    [](const clap_plugin_t*) noexcept { return false; },
    [](const clap_plugin_t*, clap_gui_resize_hints_t*) noexcept { return false; },
    [](const clap_plugin_t*, std::uint32_t*, std::uint32_t*) noexcept { return false; },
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
    return GetEnvironmentVariableW(L"ORVANTA_GUI_CENSUS", nullptr, 0) > 0;
}

const GuiCensusExtension kGuiCensusExtension = {
    [](const clap_plugin_t* p, GuiCensus* out) noexcept {
        if (guiHolder(p) == nullptr || out == nullptr) return false;
        const lumo::ui::win32::Census c = lumo::ui::win32::census();
        *out = GuiCensus{sizeof(GuiCensus), c.windows,     c.frameTimers,
                         c.devices,         c.uiContexts,  c.dropTargets,
                         static_cast<std::uint32_t>(liveViews.load(std::memory_order_relaxed))};
        return true;
    },
};

} // namespace lumo::instrument
