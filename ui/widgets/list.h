#pragma once
// Small pieces used everywhere: the keyboard-busy test, the selectable list
// with a clipped row loop, the dropdown (a box or a text link that opens a
// plain list or the category browser) and the vertical-drag value slider.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/param/param.h"
#include "ui/widgets/layout.h"

namespace lumo::ui {

// True while a text field has the keyboard or any popup is open: shortcuts and
// the computer-keyboard piano leave keys alone then.
bool keyboardBusy();

struct ListRow {
    std::int32_t index = 0;
    Rect rect;
    bool selected = false;
    bool hovered = false;
};

struct ListResult {
    bool changed = false;         // the selection was changed by a click this frame
    std::int32_t activated = -1;  // row double-clicked this frame
    std::int32_t menuRow = -1;    // row right-clicked this frame
};

using RowPainter = std::function<void(ImDrawList*, const ListRow&)>;

// The row loop: only the visible rows are hit-tested and painted.
ListResult listRows(const char* id, const Rect& area, int count, int& selected, float rowHeight,
                    const RowPainter& painter);
ListResult list(const char* id, const Rect& area, std::span<const std::string> items, int& selected);

struct DropdownOptions {
    std::uint32_t style = 0; // 1 a link (coloured text, dashed underline), else a box
    Sizing sizing;
    std::uint32_t align = 0;
    bool large = false;      // text kind 4 and a larger box
    const char* placeholder = "Choose...";
    const char* emptyText = "Nothing to choose";
    const char* tooltip = nullptr;
    bool disabled = false;
    std::span<const std::string> categories; // when not empty the popup is the category browser
};

struct DropdownResult {
    bool changed = false;
    bool opened = false;
};

ImVec2 dropdownSize(std::span<const std::string> items, const DropdownOptions& options = {});
DropdownResult dropdown(const char* id, const Rect& area, std::span<const std::string> items, int& selected,
                        const DropdownOptions& options = {});
DropdownResult dropdownParam(const char* id, const Rect& area, Param& param, const DropdownOptions& options = {});

struct SliderOptions {
    std::uint32_t align = 0;
    const char* label = nullptr; // caption shown with the value
    bool wide = false;
    bool compact = false;        // lower and borderless in the wide form
    bool disabled = false;
    const char* tooltip = nullptr;
};

struct SliderResult {
    bool changed = false;
    bool hovered = false;
    bool held = false;
};

ImVec2 sliderSize(const SliderOptions& options = {});
SliderResult slider(const char* id, const Rect& area, Param& param, const SliderOptions& options = {});

} // namespace lumo::ui
