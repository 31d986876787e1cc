/*
 * Ties each UiContext to a Dear ImGui context of its own through the io.UserData pointer. Free
 * functions such as scale() and font() start from whichever ImGui context is current and follow
 * that pointer back, so the right context must be current before they are called. ContextGuard
 * does that for code outside a frame.
 */
#include "ui/core/context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "ui/theme/fonts.h"
#include "ui/theme/skin.h"
#include "ui/theme/theme.h"

namespace lumo::ui {

namespace {

// Enough for any layout's nesting; reserved so pushes never allocate in a frame.
constexpr std::size_t kScaleStackReserve = 32;

// Switches ImGui's assertion on recoverable errors off for a scope. The destructor puts the saved
// setting back even when font loading throws.
class RecoverableErrorsQuiet {
public:
    explicit RecoverableErrorsQuiet(ImGuiIO& io) : io_(io), saved_(io.ConfigErrorRecoveryEnableAssert) {
        io.ConfigErrorRecoveryEnableAssert = false;
    }
    ~RecoverableErrorsQuiet() { io_.ConfigErrorRecoveryEnableAssert = saved_; }
    RecoverableErrorsQuiet(const RecoverableErrorsQuiet&) = delete;
    RecoverableErrorsQuiet& operator=(const RecoverableErrorsQuiet&) = delete;

private:
    ImGuiIO& io_;
    bool saved_;
};

} // namespace

UiContext::UiContext() : UiContext(UiResources::embedded()) {}

UiContext::UiContext(const UiResources& resources) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui);
    try {
        ImGuiIO& io = ImGui::GetIO();
        // context() finds this object through the pointer, which is why the class cannot be
        // copied.
        io.UserData = this;
        // Null names keep ImGui from reading or writing its settings and log files.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        if (resources.atlasLimit > 0) {
            ImFontAtlas& atlas = *io.Fonts;
            atlas.TexMaxWidth = atlas.TexMaxHeight = resources.atlasLimit;
            // The minimum is lowered too, so that it never exceeds the new maximum.
            atlas.TexMinWidth = std::min(atlas.TexMinWidth, resources.atlasLimit);
            atlas.TexMinHeight = std::min(atlas.TexMinHeight, resources.atlasLimit);
        }
        {
            // A font the library cannot read is reported through our exception,
            // not the library's assertion.
            RecoverableErrorsQuiet quiet(io);
            fonts = loadFonts(*io.Fonts, resources.fonts);
        }
        const SkinRects rects = loadSkin(*io.Fonts, resources.skinPng);
        skinRect = rects.skin;
        spriteRect = rects.sprite;
        scaleStack.reserve(kScaleStackReserve);
        applyStyle(*this);
    } catch (...) {
        // The constructor does not finish, so the destructor will not run: undo
        // here and leave the caller's context current.
        ImGui::DestroyContext(imgui);
        imgui = nullptr;
        ImGui::SetCurrentContext(previous);
        throw;
    }
    // Without a previous context the new one stays current.
    if (previous != nullptr) ImGui::SetCurrentContext(previous);
}

UiContext::~UiContext() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(imgui);
    // DestroyContext clears the current context when it was this one.
    if (previous != nullptr && previous != imgui) ImGui::SetCurrentContext(previous);
}

// A scale of 0.1 gives 0.25 and 20 gives 8, while 0, -1 and NaN give no value.
std::optional<float> usableDisplayScale(float s) {
    if (!std::isfinite(s) || !(s > 0.0f)) return std::nullopt;
    return std::clamp(s, kMinDisplayScale, kMaxDisplayScale);
}

void UiContext::setDisplayScale(float s) {
    // Tested separately only for a more exact message. Both checks come before any change, so a
    // rejected value leaves the old scale and style.
    if (!std::isfinite(s)) throw std::invalid_argument("lumo-ui: display scale must be finite");
    const std::optional<float> usable = usableDisplayScale(s);
    if (!usable) throw std::invalid_argument("lumo-ui: display scale must be positive");
    // applyStyle writes to the current context's style, which may belong to another window.
    ContextGuard guard(*this);
    displayScale = *usable;
    applyStyle(*this);
}

std::unique_ptr<UiContext> createUiContext(const UiResources& resources) noexcept {
    try {
        return std::make_unique<UiContext>(resources);
    } catch (const std::exception& e) {
        const char* what = e.what();
        // Messages that already carry the prefix are not given it twice.
        const bool prefixed = std::string_view(what).starts_with("lumo-ui: ");
        std::fprintf(stderr, "%s%s\n", prefixed ? "" : "lumo-ui: ", what);
    } catch (...) {
        std::fputs("lumo-ui: the UI context could not be made\n", stderr);
    }
    return nullptr;
}

UiContext* context() {
    // GetIO needs a current context, so this test must come first.
    if (ImGui::GetCurrentContext() == nullptr) return nullptr;
    return static_cast<UiContext*>(ImGui::GetIO().UserData);
}

// Nested guards must end in reverse order, as scoped objects do, for the right context to return.
ContextGuard::ContextGuard(UiContext& ui) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(ui.imgui);
}

ContextGuard::~ContextGuard() { ImGui::SetCurrentContext(previous_); }

ImFont* font(std::uint32_t index) {
    UiContext* ui = context();
    if (ui == nullptr) return nullptr;
    return ui->fonts[index < kFontCount ? index : 0];
}

void pushScale(UiContext& ui, float factor) {
    // A bad factor is pushed as 1, not skipped, so that its paired pop does not remove an outer
    // factor.
    if (!std::isfinite(factor) || !(factor > 0.0f)) factor = 1.0f;
    ui.scaleStack.push_back(factor);
}

void popScale(UiContext& ui) {
    if (!ui.scaleStack.empty()) ui.scaleStack.pop_back();
}

float scale() {
    const UiContext* ui = context();
    if (ui == nullptr) return 1.0f;
    float s = ui->displayScale;
    // A display scale of 2 with 0.5 and 0.8 on the stack gives 0.8.
    for (float f : ui->scaleStack) s *= f;
    return s;
}

void applyStyle(UiContext& ui) {
    ImGuiStyle& style = ImGui::GetStyle();
    // ScaleAllSizes multiplies the sizes in place, so they must start from the defaults each time.
    style = ImGuiStyle();
    applyThemeColours(style);
    style.ScaleAllSizes(ui.displayScale);
    style.FontScaleDpi = ui.displayScale;
    // The base size stays unscaled because FontScaleDpi multiplies it: at display scale 2 text is
    // 24 pixels high.
    style.FontSizeBase = 12.0f;
}

} // namespace lumo::ui
