/*
 * Draws and runs a row list, a dropdown and a value slider, where one call per frame handles
 * input, draws and reports what changed. list is listRows with a text painter, and dropdownParam
 * is dropdown with an index derived from a Param and written back as one edit. dropdown opens a
 * popup inside its own id scope, then runs the browser or the plain list by that same name. slider
 * keeps its drag position and a gesture flag in the window's storage between frames. dropdown and
 * slider call placeItem first and endItem last, since a fit factor stays in force between the two.
 */
#include "ui/widgets/list.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <imgui_internal.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui/paint/dashes.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/browser.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/number_entry.h"

namespace lumo::ui {

namespace {


} // namespace

// The flags make the popup test ignore the id and search the whole popup stack, so a popup opened
// by another widget counts too.
bool keyboardBusy() {
    return ImGui::GetIO().WantTextInput ||
           ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

ListResult listRows(const char* id, const Rect& area, int count, int& selected, float rowHeight,
                    const RowPainter& painter) {
    ListResult result;
    ImGui::SetCursorScreenPos(area.min());
    // Zero spacing keeps the rows touching, so the distance between them is exactly the height
    // given to the clipper.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    if (!ImGui::BeginChild(id, ImVec2(area.width, area.height), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground)) {
        // EndChild is due even when BeginChild returns false, and both style variables must be
        // popped on this path too.
        ImGui::EndChild();
        ImGui::PopStyleVar(2);
        return result;
    }
    const float s = scale();
    // A zero, negative or non-finite rowHeight falls back to 1 px, so the clipper is not handed a
    // meaningless height.
    const float h = std::isfinite(rowHeight) && rowHeight > 0.0f ? rowHeight * s : 1.0f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImGuiListClipper clipper;
    clipper.Begin(std::max(count, 0), h);
    while (clipper.Step()) {
        // Rows outside the clipper's range are not submitted, so painter is not called for them
        // and the cost follows the rows in view, not count.
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const ImVec2 p = ImGui::GetCursorScreenPos();
            const Rect row{p.x, p.y, std::max(ImGui::GetContentRegionAvail().x, 0.0f), h};
            HitTarget target;
            target.shape = 3;
            target.rect = row;
            target.grab = 8.0f;
            target.cursor = ImGuiMouseCursor_Arrow;
            // The index on the id stack gives each row its own interaction state, although they
            // share one name.
            ImGui::PushID(i);
            const Interaction in = interact("row", target);
            ImGui::PopID();
            // A release outside the row does not select it, and clicking the selected row again
            // reports no change.
            if (in.clicked && in.hovered && selected != i) {
                selected = i;
                result.changed = true;
            }
            if (in.doubleClicked) result.activated = i;
            if (in.rightClicked) result.menuRow = i;
            // Taken after the click, so a newly chosen row is already drawn as selected in this
            // frame.
            const bool isSelected = selected == i;
            if (isSelected) rectFilled(list, row, palette(Col::RowSelected), 0.0f);
            if (in.hovered) rectFilled(list, row, palette(Col::RowHovered), 0.0f);
            if (isSelected) rectFilled(list, {row.x, row.y, 3.0f * s, row.height}, palette(Col::Accent), 0.0f);
            if (painter) painter(list, {i, row, isSelected, in.hovered});
            ImGui::Dummy(ImVec2(row.width, row.height));
        }
    }
    clipper.End();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    return result;
}

ListResult list(const char* id, const Rect& area, std::span<const std::string> items, int& selected) {
    const RowPainter painter = [&](ImDrawList* drawList, const ListRow& row) {
        const float s = scale();
        drawLabel(drawList, row.rect.inset(10.0f * s, 0.0f), items[static_cast<std::size_t>(row.index)], 2,
                  row.selected ? palette(Col::Text) : palette(Col::TextHovered), 0);
    };
    return listRows(id, area, static_cast<int>(items.size()), selected, 22.0f, painter);
}

ImVec2 dropdownSize(std::span<const std::string> items, const DropdownOptions& options) {
    const float s = scale();
    const TextKind kind = options.large ? 4 : 2;
    // Measures the placeholder and all items, not the current choice, so the width stays put when
    // the selection changes.
    float w = measureText(options.placeholder != nullptr ? options.placeholder : "", kind).x;
    for (const std::string& item : items) w = std::max(w, measureText(item, kind).x);
    // At scale 1 a widest text of 80 px gives 116 px, and one of 50 px gives 86, raised to the
    // minimum of 100. The extra 36 or 44 leaves room for the insets and the chevron column.
    w = std::max(w + (options.large ? 44.0f : 36.0f) * s, 100.0f * s);
    return {w, (options.large ? 34.0f : 24.0f) * s};
}

namespace {

// A link: the shown text in the accent colour over a dashed line.
void drawDropdownLink(ImDrawList* list, const Rect& b, std::string_view shown, TextKind kind, bool highlight, float s) {
    const std::uint32_t colour = highlight ? mixColour(palette(Col::Accent), palette(Col::White), 0.2f) : palette(Col::Accent);
    drawLabel(list, b, shown, kind, colour, 0);
    const float lineY = b.y + b.height - 1.0f * s;
    dashedSegment(list, ImVec2(b.x, lineY), ImVec2(b.x + b.width, lineY), scaleAlpha(colour, 0.7f), 1.0f, 2.0f, 2.0f);
}

// A button: the shown text on the left, a chevron at the right.
void drawDropdownButton(ImDrawList* list, const Rect& b, std::string_view shown, TextKind kind, bool hasSelection,
                        bool highlight, bool popupOpen, bool large, float s) {
    rectFilled(list, b, highlight ? palette(Col::ButtonHovered) : palette(Col::Button), 6.0f * s);
    rectOutline(list, b, popupOpen ? palette(Col::BorderActive) : palette(Col::Border), 6.0f * s, s);
    const Rect inner = b.inset(8.0f * s, 0.0f);
    // Capped at the inner width, so a very narrow button leaves the text a width of 0, not a
    // negative one. For an inner rectangle from x 8, 100 wide, at scale 1, the column is 12, the
    // chevron is centred at 102 and the text gets 88.
    const float column = std::min((large ? 18.0f : 12.0f) * s, inner.width);
    const float a = (large ? 6.0f : 4.0f) * s;
    const float c = inner.x + inner.width - column / 2.0f;
    const float m = b.y + b.height / 2.0f;
    const ImVec2 chevron[3] = {{c - a, m - 0.45f * a}, {c, m + 0.45f * a}, {c + a, m - 0.45f * a}};
    list->AddPolyline(chevron, 3, toImColour(palette(Col::Text)), ImDrawFlags_None, 1.6f * s);
    drawLabel(list, {inner.x, inner.y, inner.width - column, inner.height}, shown, kind,
              hasSelection ? palette(Col::Text) : palette(Col::TextDim), 0);
}

// The categorised browser for long choice lists.
void dropdownBrowser(const Rect& b, std::span<const std::string> items, int& selected, const DropdownOptions& options,
                     DropdownResult& result) {
    BrowserOptions browse;
    browse.search = true;
    browse.columns = 3;
    browse.width = 620.0f;
    browse.height = 480.0f;
    const BrowserResult chosen = browser("browser", b, items, options.categories, selected, browse);
    if (chosen.chosen && chosen.index != selected) {
        selected = chosen.index;
        result.changed = true;
    }
}

// The rows of the open list, the selected one in the accent colour and scrolled into view on opening.
void dropdownRows(std::span<const std::string> items, int& selected, float s, DropdownResult& result) {
    const bool appearing = ImGui::IsWindowAppearing();
    // Kept for the whole loop, so a click on an earlier row does not take the mark from the
    // selected row still to come in this frame.
    const int before = selected;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        ImGui::PushID(i);
        const bool isSelected = i == before;
        if (isSelected) ImGui::PushStyleColor(ImGuiCol_Text, toImColour(palette(Col::Accent)));
        const std::string& item = items[static_cast<std::size_t>(i)];
        if (ImGui::Selectable("##row", isSelected, ImGuiSelectableFlags_None, ImVec2(0.0f, 20.0f * s))) {
            // Compared before the assignment below, which would hide the change.
            if (i != selected) result.changed = true;
            selected = i;
        }
        // The item's own text (a label would treat "##" in it as an id).
        const ImVec2 rmin = ImGui::GetItemRectMin(), rmax = ImGui::GetItemRectMax();
        ImGui::RenderTextClipped(rmin, rmax, item.data(), item.data() + item.size(), nullptr, ImVec2(0.0f, 0.5f));
        // Done in the opening frame alone, so the user can scroll away afterwards.
        if (isSelected && appearing) ImGui::SetScrollHereY(0.5f);
        if (isSelected) ImGui::PopStyleColor();
        ImGui::PopID();
    }
}

// The plain list popup below the dropdown.
void dropdownList(const Rect& b, std::span<const std::string> items, int& selected, const DropdownOptions& options,
                  float s, DropdownResult& result) {
    ImGui::SetNextWindowPos(ImVec2(b.x, b.y + b.height + 2.0f * s), ImGuiCond_Appearing);
    // Both limits rise to the button's width, so the minimum cannot exceed the maximum: a 600 px
    // button at scale 1 gets 600 for both.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(120.0f * s, b.width), 0.0f),
                                        ImVec2(std::max(480.0f * s, b.width), 360.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4.0f * s, 4.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 6.0f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, s);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f * s, 4.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f * s, 4.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
    // Unlike EndChild, EndPopup is due just when the begin call returned true, while the seven
    // style variables are popped either way.
    if (ImGui::BeginPopup("list")) {
        FontScope font(2);
        if (items.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, toImColour(palette(Col::TextDim)));
            ImGui::TextUnformatted(options.emptyText != nullptr ? options.emptyText : "");
            ImGui::PopStyleColor();
        } else {
            dropdownRows(items, selected, s, result);
        }
        // Escape closes the list, as it does every other dropdown.
        if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(7);
}

} // namespace

DropdownResult dropdown(const char* id, const Rect& area, std::span<const std::string> items, int& selected,
                        const DropdownOptions& options) {
    DropdownResult result;
    const TextKind kind = options.large ? 4 : 2;
    const bool hasSelection = selected >= 0 && static_cast<std::size_t>(selected) < items.size();
    // This view points to the item selected on entry, and the popup runs after the button is
    // drawn, so a new choice shows in the next frame.
    const std::string_view shown = hasSelection ? std::string_view(items[static_cast<std::size_t>(selected)])
                                   : options.placeholder != nullptr ? std::string_view(options.placeholder)
                                                                    : std::string_view();
    const bool link = options.style == 1;
    float s = scale();
    ItemBox box;
    ImVec2 textSize;
    if (link) {
        textSize = measureText(shown, kind);
        // sizeAlong multiplies a fixed value by scale(), so the measured pixels are divided by it
        // first: 90 px at scale 1.5 becomes 60 and comes back as 90. A scale of zero gives 0
        // instead of a division.
        const Sizing fixed{1, s > 0.0f ? textSize.x / s : 0.0f};
        box = placeItem(area, fixed, ImVec2(textSize.x, textSize.y + 4.0f * s), static_cast<std::int32_t>(options.align),
                        1);
    } else {
        box = placeItem(area, options.sizing, dropdownSize(items, options), static_cast<std::int32_t>(options.align), 1);
    }
    // Natural sizing may have pushed a fit factor, so the drawing needs the scale as it is now.
    s = scale();
    const Rect& b = box.rect;
    if (link) textSize = measureText(shown, kind);

    HitTarget target;
    target.shape = 3;
    target.rect = link ? Rect{b.x, b.y + (b.height - textSize.y) / 2.0f, b.width, textSize.y} : b;
    target.grab = 8.0f;
    target.cursor = options.disabled ? ImGuiMouseCursor_Arrow : ImGuiMouseCursor_Hand;
    target.tooltip = options.tooltip;
    Interaction in = interact(id, target);
    if (options.disabled) in = Interaction{};

    ImGui::PushID(id);
    const bool useBrowser = !options.categories.empty();
    // Has to be the name that dropdownBrowser or dropdownList uses, within this same PushID scope.
    const char* popupId = useBrowser ? "browser" : "list";
    if (in.clicked && in.hovered && !ImGui::IsPopupOpen(popupId)) {
        ImGui::OpenPopup(popupId);
        result.opened = true;
    }
    // Asked after OpenPopup, so the button already looks open in the frame of the click.
    const bool popupOpen = ImGui::IsPopupOpen(popupId);
    const bool highlight = in.hovered || popupOpen;

    ImDrawList* list = ImGui::GetWindowDrawList();
    const int firstVertex = list->VtxBuffer.Size;
    if (link) drawDropdownLink(list, b, shown, kind, highlight, s);
    else drawDropdownButton(list, b, shown, kind, hasSelection, highlight, popupOpen, options.large, s);
    if (options.disabled) fadeVertices(list, firstVertex, 0.5f);

    if (useBrowser) dropdownBrowser(b, items, selected, options, result);
    else dropdownList(b, items, selected, options, s, result);
    ImGui::PopID();
    endItem(box);
    return result;
}

DropdownResult dropdownParam(const char* id, const Rect& area, Param& param, const DropdownOptions& options) {
    const ParamInfo& info = param.info();
    // Half a step is added so that the cast below rounds to the nearest choice: with a minimum of
    // 1, a value of 2.9 gives 2.4 and index 2. The range test comes before the cast because
    // converting NaN or an out-of-range float to int is undefined.
    const float position = param.value() - info.min + 0.5f;
    int index = -1;
    if (std::isfinite(position) && position >= 0.0f && position < static_cast<float>(info.choices.size()))
        index = static_cast<int>(position);
    const DropdownResult result = dropdown(id, area, info.choices, index, options);
    if (result.changed) {
        const float v = clamp(info, static_cast<float>(index) + info.min);
        if (std::isfinite(v)) {
            // Wrapped as an edit of its own, since a choice has no drag to span.
            param.beginEdit();
            param.setValue(v);
            param.endEdit();
        }
    }
    return result;
}

ImVec2 sliderSize(const SliderOptions& options) {
    const float s = scale();
    if (options.wide) return {92.0f * s, (options.compact ? 26.0f : 36.0f) * s};
    return {64.0f * s, (options.label != nullptr ? 40.0f : 24.0f) * s};
}

namespace {

// Marks an empty drag cell. NaN serves because finite numbers can be real positions; it must be
// tested with isfinite, as NaN equals nothing, itself included.
constexpr float kNothing = std::numeric_limits<float>::quiet_NaN();

// A drag from the press to the release: whole steps for discrete values, a fraction of the range otherwise.
void sliderDrag(const Interaction& in, ImGuiID dragKey, ImGuiID gestureKey, Param& param, float s,
                SliderResult& result) {
    const ParamInfo& info = param.info();
    ImGuiStorage* cells = ImGui::GetStateStorage();
    const bool discrete = info.integer || !info.choices.empty();
    // Sorted because std::clamp needs its lower limit first and a range may be given in reverse.
    const float lo = std::min(info.min, info.max), hi = std::max(info.min, info.max);
    if (in.pressed) {
        param.beginEdit();
        // The cell holds the parameter's own units when discrete and a 0..1 position otherwise, so
        // the branches below must keep to the same split.
        cells->SetFloat(dragKey, discrete ? param.value() : toNormalized(info, param.value()));
    }
    // A gesture runs from the press to the release (not the held second press of a double click).
    const bool gesture = in.pressed || cells->GetBool(gestureKey, false);
    if (gesture && (in.held || in.released) && in.dy != 0.0f) {
        const float fine = ImGui::GetIO().KeyShift ? 0.1f : 1.0f;
        float stored = cells->GetFloat(dragKey, kNothing);
        float v = 0.0f;
        if (discrete) {
            if (!std::isfinite(stored)) stored = param.value();
            // Six logical px make one unit: 12 px up at scale 1 adds 2, or 0.2 with shift. The
            // cell keeps the position as it was before clamp(info, position), so fractions add up
            // over several frames.
            const float position = std::clamp(stored - in.dy / (6.0f * s) * fine, lo, hi);
            cells->SetFloat(dragKey, position);
            v = clamp(info, position);
        } else {
            if (!std::isfinite(stored)) stored = toNormalized(info, param.value());
            // 200 logical px cover the whole range, so 50 px up at scale 1 adds 0.25.
            const float position = std::clamp(stored - in.dy / (200.0f * s) * fine, 0.0f, 1.0f);
            cells->SetFloat(dragKey, position);
            v = fromNormalized(info, position);
        }
        if (std::isfinite(v) && v != param.value()) {
            param.setValue(v);
            result.changed = true;
        }
    }
    if (gesture && in.released) {
        param.endEdit();
        cells->SetFloat(dragKey, kNothing);
    }
    cells->SetBool(gestureKey, gesture && in.held);
}

// The value and its label: side by side on a wide slider, the label under the value otherwise.
void drawSliderText(ImDrawList* list, const Rect& b, const Param& param, const SliderOptions& options, bool held,
                    float s) {
    const ParamInfo& info = param.info();
    std::string text = param.format(param.value());
    // Drops the unit and one separator when a label is shown: 440 Hz with the unit Hz is 6
    // characters, cut by 3 to 440. The size test keeps at least one character and stops the
    // unsigned subtraction from wrapping.
    if (options.label != nullptr && !info.unit.empty() && text.size() > info.unit.size() + 1)
        text.resize(text.size() - (info.unit.size() + 1));
    const std::uint32_t colour = options.disabled ? palette(Col::TextDisabled) : held ? palette(Col::Accent) : palette(Col::Text);
    const Rect inner = b.inset(4.0f * s);
    if (options.wide) {
        const float valueWidth = measureText(text, 4).x;
        const bool labelled = options.label != nullptr;
        const float gap = labelled ? 4.0f * s : 0.0f;
        const float labelWidth = labelled ? measureText(options.label, 0).x : 0.0f;
        // Centres value, gap and label as one group: with 84 px inside, a 40 px value, a 4 px gap
        // and a 20 px label it starts 10 px in. A group that is too wide starts at the left edge,
        // and the label gets what remains, down to 0.
        const float left = inner.x + std::max((inner.width - valueWidth - gap - labelWidth) / 2.0f, 0.0f);
        drawLabel(list, {left, inner.y, std::min(valueWidth, inner.width), inner.height}, text, 4, colour, 0);
        if (labelled) {
            const float labelLeft = left + valueWidth + gap;
            drawLabel(list, {labelLeft, inner.y, std::max(inner.x + inner.width - labelLeft, 0.0f), inner.height},
                      options.label, 0, palette(Col::TextDim), 0);
        }
    } else if (options.label != nullptr) {
        // The label takes its strip first, so a low box squeezes the value before the label.
        const float labelH = std::min(12.0f * s, inner.height);
        drawLabel(list, {inner.x, inner.y + inner.height - labelH, inner.width, labelH}, options.label, 0, palette(Col::TextDim), 1);
        drawLabel(list, {inner.x, inner.y, inner.width, inner.height - labelH}, text, 6, colour, 1);
    } else {
        drawLabel(list, inner, text, 6, colour, 1);
    }
}

} // namespace

SliderResult slider(const char* id, const Rect& area, Param& param, const SliderOptions& options) {
    SliderResult result;
    const ParamInfo& info = param.info();
    // sliderSize runs before placeItem pushes a factor, so the design is in outer-scale pixels; s
    // below is the fitted scale, used for drawing and drag distances alike.
    ItemBox box = placeItem(area, Sizing{}, sliderSize(options), static_cast<std::int32_t>(options.align), 1);
    const float s = scale();
    const Rect& b = box.rect;

    HitTarget target;
    target.shape = 3;
    target.rect = b;
    target.grab = 8.0f;
    target.dragAxis = 2;
    target.cursor = options.disabled ? ImGuiMouseCursor_Arrow : ImGuiMouseCursor_ResizeNS;
    target.tooltip = options.tooltip != nullptr ? options.tooltip
                     : info.tooltip.empty()     ? nullptr
                                                : info.tooltip.c_str();
    Interaction in = interact(id, target);
    if (options.disabled) in = Interaction{};
    result.hovered = in.hovered;
    result.held = in.held;

    const ImGuiID sliderId = ImGui::GetID(id);
    ImGui::PushID(id);
    const ImGuiID dragKey = ImGui::GetID("drag");
    const ImGuiID gestureKey = ImGui::GetID("gesture");
    ImGui::PopID();
    // Runs before the text is drawn, so the number shown is the one just set.
    sliderDrag(in, dragKey, gestureKey, param, s, result);

    if (in.doubleClicked)
        openNumberEntry(id, ImVec2(b.x + b.width / 2.0f, b.y + b.height / 2.0f - 24.0f * s), param);
    // Polled on each pass, as the commit comes later than the double click that opened the entry.
    if (numberEntry(id, param) == kEntryCommitted) result.changed = true;

    ImDrawList* list = ImGui::GetWindowDrawList();
    const bool active = in.hovered || in.held;
    // This form has no background at rest; hovering or holding adds a pill, rounded by half its
    // height.
    if (options.wide && options.compact) {
        if (active) rectFilled(list, b, palette(Col::HoverTint), b.height / 2.0f);
    } else {
        rectFilled(list, b, active ? palette(Col::ButtonHovered) : palette(Col::Button), 6.0f * s);
        const std::uint32_t outline = in.held ? palette(Col::BorderActive) : mixColour(palette(Col::Border), palette(Col::Accent), flashLevel(sliderId, 0.5f));
        rectOutline(list, b, outline, 6.0f * s, s);
    }
    drawSliderText(list, b, param, options, in.held, s);
    endItem(box);
    return result;
}

} // namespace lumo::ui
