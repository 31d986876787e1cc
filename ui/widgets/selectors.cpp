/*
 * Draws rows or columns of mutually exclusive choices, as segments or as tabs, and reports when a
 * click picks a different one. The caller owns the selected index and passes it in each frame; it
 * is changed in place, and true is returned only in that frame. Both controls compute a design
 * size from their widest label, place an item, then hit-test and draw the parts one by one before
 * ending the item. segmentedParam puts a parameter on top of the segments by converting its value
 * to an index and a new index back to a value.
 */
#include "ui/widgets/selectors.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"

namespace lumo::ui {

namespace {

// The widest label sets the size of every part, which keeps the parts equal. An empty list gives
// 0.
float widest(std::span<const std::string_view> labels, TextKind kind) {
    float w = 0.0f;
    for (std::string_view l : labels) w = std::max(w, measureText(l, kind).x);
    return w;
}

} // namespace

// At scale 1, three normal labels with a widest text of 40 give 68 each, so 204 x 24. Icons add
// 24, the 20 icon side plus the gap of 4 that segmented draws: 276 x 24 in a row, or 68 x 144 in a
// column. The text kind must match the one segmented draws with, or labels would not fit their
// parts.
ImVec2 segmentedSize(std::span<const std::string_view> labels, const SegmentedOptions& options) {
    const float s = scale();
    const TextKind kind = options.compact ? 1 : 2;
    float w = widest(labels, kind) + (options.compact ? 20.0f : 28.0f) * s;
    float h = (options.compact ? 18.0f : 24.0f) * s;
    if (!options.icons.empty()) {
        if (options.vertical)
            h += 24.0f * s;
        else
            w += 24.0f * s;
    }
    const auto n = static_cast<float>(labels.size());
    return options.vertical ? ImVec2(w, h * n) : ImVec2(w * n, h);
}

bool segmented(const char* id, const Rect& area, std::span<const std::string_view> labels, int& selected,
               const SegmentedOptions& options) {
    // Leaving before placeItem keeps it paired with endItem and avoids dividing by zero parts.
    if (labels.empty()) return false;
    const ImVec2 design = segmentedSize(labels, options);
    ItemBox box = placeItem(area, options.sizing, design, options.alignX, 1);
    const float s = scale();
    const TextKind kind = options.compact ? 1 : 2;
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Remembered before the first shape is drawn, so that the fade for a disabled control covers
    // the frame, segments and labels alike.
    const int firstVertex = list->VtxBuffer.Size;
    const Rect& b = box.rect;
    rectFilled(list, b, palette(Col::Frame), 6.0f * s);
    rectOutline(list, b, palette(Col::Border), 6.0f * s, s);

    bool changed = false;
    const int n = static_cast<int>(labels.size());
    ImGui::PushID(id);
    for (int i = 0; i < n; ++i) {
        Rect part = b;
        if (options.vertical) {
            part.height = b.height / static_cast<float>(n);
            part.y = b.y + part.height * static_cast<float>(i);
        } else {
            part.width = b.width / static_cast<float>(n);
            part.x = b.x + part.width * static_cast<float>(i);
        }
        const Rect inner = part.inset(2.0f * s);
        HitTarget target;
        target.shape = 3;
        target.rect = inner;
        target.grab = 8.0f;
        target.cursor = options.disabled ? ImGuiMouseCursor_Arrow : ImGuiMouseCursor_Hand;
        // The tooltip list may be shorter than the labels; segments past its end get none.
        target.tooltip = static_cast<std::size_t>(i) < options.tooltips.size() ? options.tooltips[i] : nullptr;
        // The index goes on the ID stack because all segments use the same name and would
        // otherwise share one ID.
        ImGui::PushID(i);
        Interaction in = interact("segment", target);
        ImGui::PopID();
        // The hit test still runs for a disabled control, but its result is dropped, so no hover
        // tint shows and the selection cannot change.
        if (options.disabled) in = Interaction{};
        // Clicking the current segment is no change. An index outside the list, such as -1,
        // highlights nothing and lets a click on any segment count. Updating before the drawing
        // below highlights the new segment in this same frame.
        if (in.clicked && in.hovered && i != selected) {
            selected = i;
            changed = true;
        }
        std::uint32_t colour = palette(Col::TextDim);
        if (i == selected) {
            rectFilled(list, inner, palette(Col::Raised), 4.0f * s);
            colour = palette(Col::Accent);
        } else if (in.hovered) {
            rectFilled(list, inner, palette(Col::HoverTint), 4.0f * s);
            colour = palette(Col::Text);
        }
        const Rect labelArea = inner.inset(4.0f * s, 0.0f);
        // A missing entry or an empty painter falls back to a text-only segment, so icons can be
        // given for some segments only.
        const IconPainter* icon = static_cast<std::size_t>(i) < options.icons.size() && options.icons[i]
                                      ? &options.icons[i]
                                      : nullptr;
        if (icon == nullptr) {
            drawLabel(list, labelArea, labels[i], kind, colour, 1);
            continue;
        }
        const float side = 20.0f * s, gap = 4.0f * s;
        const ImVec2 size = measureText(labels[i], kind);
        const ImU32 iconColour = toImColour(colour | 0xFF000000u);
        if (options.vertical) {
            const float top = inner.y + (inner.height - (side + gap + size.y)) / 2.0f;
            (*icon)(list, {labelArea.x, top, labelArea.width, side}, iconColour);
            drawLabel(list, {labelArea.x, top + side + gap, labelArea.width, size.y}, labels[i], kind, colour, 1);
        } else {
            // Icon, gap and text are centred as one block: with an inner width of 88 and text 40
            // wide, the block is 64 and starts 12 from the left edge.
            const float left = inner.x + (inner.width - (side + gap + size.x)) / 2.0f;
            (*icon)(list, {left, inner.y + (inner.height - side) / 2.0f, side, side}, iconColour);
            drawLabel(list, {left + side + gap, inner.y, size.x, inner.height}, labels[i], kind, colour, 0);
        }
    }
    ImGui::PopID();
    if (options.disabled) fadeVertices(list, firstVertex, 0.5f);
    endItem(box);
    return changed;
}

bool segmentedParam(const char* id, const Rect& area, Param& param, const SegmentedOptions& options) {
    const ParamInfo& info = param.info();
    std::vector<std::string_view> labels(info.choices.begin(), info.choices.end());
    // Choices lie one apart starting at the minimum, and adding 0.5 before truncation picks the
    // nearest: with minimum 1, a value of 2.6 gives 2.1 and so index 1.
    const float position = param.value() - info.min + 0.5f;
    int index = -1;
    // The range is tested before the cast because converting NaN or an out-of-range float to int
    // is undefined. Such values keep index -1, with no segment highlighted.
    if (std::isfinite(position) && position >= 0.0f && position < static_cast<float>(labels.size()))
        index = static_cast<int>(position);
    if (!segmented(id, area, labels, index, options)) return false;
    const float v = clamp(info, info.min + static_cast<float>(index));
    if (std::isfinite(v)) {
        // The write is bracketed as one complete edit, and a value that is not finite never
        // reaches the parameter.
        param.beginEdit();
        param.setValue(v);
        param.endEdit();
    }
    return true;
}

ImVec2 tabStripSize(std::span<const std::string_view> tabs) {
    const float s = scale();
    return {(widest(tabs, 2) + 48.0f * s) * static_cast<float>(tabs.size()), 32.0f * s};
}

bool tabStrip(const char* id, const Rect& area, std::span<const std::string_view> tabs, int& selected,
              const TabOptions& options) {
    if (tabs.empty()) return false;
    ItemBox box = placeItem(area, options.sizing, tabStripSize(tabs), options.alignX, 1);
    const float s = scale();
    ImDrawList* list = ImGui::GetWindowDrawList();
    bool changed = false;
    const int n = static_cast<int>(tabs.size());
    ImGui::PushID(id);
    for (int i = 0; i < n; ++i) {
        const Rect column = splitRect(box.rect, i, n);
        HitTarget target;
        target.shape = 3;
        target.rect = column;
        target.grab = 8.0f;
        target.cursor = ImGuiMouseCursor_Hand;
        ImGui::PushID(i);
        const Interaction in = interact("tab", target);
        // Taken while the tab's index is still on the ID stack, so each tab has its own flash.
        const ImGuiID flashKey = ImGui::GetID("flash");
        ImGui::PopID();
        // Started before the level is read below, and again in each frame in which the caller
        // still lists this tab.
        if (std::find(options.flash.begin(), options.flash.end(), i) != options.flash.end()) startFlash(flashKey);
        if (in.clicked && in.hovered && i != selected) {
            selected = i;
            changed = true;
        }
        const float level = flashLevel(flashKey, 0.5f);
        if (level > 0.0f) {
            // Full level gives 0.12 * 255 + 0.5 = 31.1, so alpha 31. The clamp keeps the result
            // within 0 to 255 before the unsigned cast.
            const auto alpha = static_cast<std::uint32_t>(std::min(std::max(0.12f * level, 0.0f), 1.0f) * 255.0f + 0.5f);
            rectFilled(list, column, palette(Col::Accent, alpha), 4.0f * s);
        }
        const std::uint32_t colour = i == selected ? palette(Col::Text) : in.hovered ? palette(Col::TextHovered) : palette(Col::TextDim);
        drawLabel(list, column, tabs[i], 2, colour, 1);
        if (i == selected) {
            // The underline is capped at the column's height so it stays inside a very low strip.
            // It covers the middle 90%: in a column 100 wide it starts at 5 and is 90 long.
            const float h = std::min(3.0f * s, column.height);
            rectFilled(list, {column.x + 0.05f * column.width, column.y + column.height - h, 0.9f * column.width, h},
                       palette(Col::Accent), 1.5f * s);
        }
    }
    ImGui::PopID();
    endItem(box);
    return changed;
}

} // namespace lumo::ui
