#pragma once
// The per-window UI context: its own Dear ImGui context plus what the toolkit
// keeps per window (fonts, atlas images, display scale, the layout scale stack,
// number-entry state, flash timers and the per-id state store).
//
// GUI thread only. `context()` and `scale()` read the current UI-library
// context, so they are valid only inside a frame or a ContextGuard.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/core/state_store.h"
#include "ui/window/file_dialog.h"
#include "ui/window/file_drop.h"

namespace lumo::ui {

// Fonts of the context by index.
enum FontIndex : std::uint32_t {
    kInterRegular = 0,
    kInterMedium = 1,
    kInterBold = 2,
    kJetBrainsMono = 3,
    kJetBrainsMonoBold = 4,
    kFontCount = 5,
};

// What a context is built from. `embedded()` gives the data compiled into the
// program; tests hand in broken data to see construction fail.
struct UiResources {
    std::array<std::span<const unsigned char>, kFontCount> fonts;
    std::span<const unsigned char> skinPng;
    // Largest atlas texture side in texels; 0 keeps the UI library's limit.
    int atlasLimit = 0;

    static UiResources embedded();
};

class UiContext {
public:
    // Makes the UI-library context, loads the fonts and the theme images and
    // applies the style. Throws std::runtime_error ("lumo-ui: ...") when a font,
    // the skin or the atlas room fails; nothing is left behind then, and the
    // previously current UI-library context is current again.
    UiContext();
    explicit UiContext(const UiResources& resources);
    ~UiContext();
    UiContext(const UiContext&) = delete;
    UiContext& operator=(const UiContext&) = delete;

    // Sets the display scale and rebuilds the style from defaults, so scaling
    // never compounds. Throws std::invalid_argument for 0, negative and
    // non-finite values; other values are clamped to 0.25..8.
    void setDisplayScale(float s);

    template <class T> T& state(ImGuiID id) { return states.get<T>(id); }

    ImGuiContext* imgui = nullptr;
    std::array<ImFont*, kFontCount> fonts{};
    int skinRect = -1;   // atlas custom-rectangle ids of the skin image
    int spriteRect = -1; // and of the shadow sprite
    float displayScale = 1.0f;
    std::vector<float> scaleStack;

    // Typed number entry: the widget whose entry box is open (0: none), where,
    // its text and how many frames it has been open.
    ImGuiID numberEntryId = 0;
    ImVec2 numberEntryPos{};
    char numberEntryText[64] = {};
    std::uint32_t numberEntryFrames = 0;

    // Files dragged over the window, and the window's file-dialog queue.
    FileDrop drop;
    std::optional<PendingFileDialog> pendingDialog;
    bool dialogRunning = false; // the modal dialog of the taken request is open
    std::map<ImGuiID, FileDialogResult> dialogResults; // at most one per owner

    // The renderer's callback that switches to additive blending; null until set.
    ImDrawCallback additiveBlend = nullptr;
    // Start times of flashes (UI-library seconds) by id.
    std::unordered_map<ImGuiID, double> flashes;
    // Captions that tooltips keep clear of: those of this frame so far and
    // those of the last frame (a control later in the frame was drawn there).
    std::vector<Rect> captionsNow, captionsBefore;
    int captionsFrame = -1;
    StateStore states;
};

// Builds a window's context for code that a host calls through C: never throws.
// A failure is written to standard error as "lumo-ui: ..." and gives null.
std::unique_ptr<UiContext> createUiContext(const UiResources& resources = UiResources::embedded()) noexcept;

// The display scale a host or the system may set: null for values that are not
// finite or not positive, otherwise the value limited to 0.25..8.
std::optional<float> usableDisplayScale(float s);
inline constexpr float kMinDisplayScale = 0.25f;
inline constexpr float kMaxDisplayScale = 8.0f;

// The context of the current UI-library context.
UiContext* context();

// Makes a context current for its lifetime and restores the previous one.
class ContextGuard {
public:
    explicit ContextGuard(UiContext& ui);
    ~ContextGuard();
    ContextGuard(const ContextGuard&) = delete;
    ContextGuard& operator=(const ContextGuard&) = delete;

private:
    ImGuiContext* previous_;
};

// Font 1 to 4 of the current context; any other index gives font 0.
ImFont* font(std::uint32_t index);

// Layout scale factors. Pushes and pops are paired by layout code; popping an
// empty stack does nothing. Non-finite or non-positive factors count as 1.
void pushScale(UiContext& ui, float factor);
void popScale(UiContext& ui);
// The display scale of the current context times every factor on its stack.
float scale();

// Rebuilds the current context's style: library defaults, the theme, scaled by
// the display scale.
void applyStyle(UiContext& ui);

} // namespace lumo::ui
