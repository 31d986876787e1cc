#pragma once
// The button family: text buttons, icon buttons and the frame painter they share.
#include <cstdint>
#include <functional>
#include <string_view>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/widgets/layout.h"

namespace lumo::ui {

struct ButtonOptions {
    std::uint32_t style = 0;   // 0 plain, 1 accent, 2 alert (red-tinted)
    Sizing sizing;
    std::int32_t alignX = 0;   // 0 left, 1 centre, 2 right (vertically always centred)
    bool compact = false;      // 18 instead of 24 px high, 44 instead of 64 px wide at least, text kind 1
    bool disabled = false;     // no interaction, half-alpha colours
    const char* tooltip = nullptr;
    bool everyClick = false;   // the second press of a double click is a click of its own (stepping buttons)
};

struct ButtonState {
    bool clicked = false;
    bool hovered = false;
    bool held = false;
};

// Draws an icon into a square, in a colour of the UI library's packing.
using IconPainter = std::function<void(ImDrawList*, const Rect&, ImU32)>;

ImVec2 buttonSize(std::string_view label, const ButtonOptions& options);
ItemBox buttonBox(const Rect& area, const ButtonOptions& options, std::string_view label, bool square);
// True when released over the button after a press on it; never when disabled.
bool button(const char* id, const Rect& area, std::string_view label, const ButtonOptions& options = {});
// A square button with a painted face; `paint` must not be empty.
bool iconButton(const char* id, const Rect& area, const IconPainter& paint, const char* tooltip, bool selected,
                const ButtonOptions& options = {});
void drawButtonFrame(const Rect& rect, std::string_view label, bool selected, const ButtonState& state,
                     const ButtonOptions& options, const IconPainter* paint);

} // namespace lumo::ui
