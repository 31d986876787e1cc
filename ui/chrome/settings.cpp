/*
 * Runs the modal settings window and the form builder that lays out labelled rows in a scrolling
 * child region. Each frame the window draws a title, a section list and a Close button; then it
 * either fills the body with the audio and MIDI form or hands the body's area back for the caller
 * to draw in. The form places everything by its own running y and measures label widths in one
 * frame for use in the next. A popup left open must be ended by the caller, while a closing one is
 * ended here.
 */
#include "ui/chrome/settings.h"

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/list.h"

namespace lumo::ui {

namespace {

constexpr const char* kPopup = "Settings##lumoSettings";
// Must equal the number of PushStyleVar calls in settingsWindow, as both of its exits past those
// calls pop this many.
constexpr int kStyleVars = 7;
constexpr float kLabelShare = 0.4f; // of the form's width, at most

// An invisible item over a rectangle that shows a tooltip while hovered.
void tooltipOver(const Rect& r, std::string_view text) {
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(r.min());
    // The dummy is the item that itemTooltip then refers to. The cursor is put back afterwards so
    // the overlay does not move what the caller places next.
    ImGui::Dummy(ImVec2(std::max(r.width, 1.0f), std::max(r.height, 1.0f)));
    itemTooltip(text);
    ImGui::SetCursorScreenPos(cursor);
}

} // namespace

// ImGui derives a popup's id from the current ID stack, so this must be called at the same stack
// level as settingsWindow, or the window never sees the popup as open.
void openSettingsWindow() { ImGui::OpenPopup(kPopup); }

DeviceChoice deviceChooser(const char* id, const Rect& area, std::span<const std::string> items,
                           std::int32_t& selected) {
    // With a single entry the index is left as it is, even if it does not point at that entry, and
    // no change is reported. An empty list still goes to the dropdown.
    if (items.size() == 1) {
        drawLabel(ImGui::GetWindowDrawList(), area, items[0], 2, palette(Col::Text), 0);
        return {};
    }
    int index = selected;
    const DropdownResult r = dropdown(id, area, items, index);
    selected = index;
    return {r.changed, r.opened};
}

DeviceChoice audioSettingsSection(const Rect& area, std::span<const std::string> outputs,
                                  std::span<const std::string> sampleRates, std::span<const std::string> bufferSizes,
                                  std::span<const std::string> midiInputs, std::int32_t selected[4]) {
    DeviceChoice result;
    // Merges the choosers into one result, so a change or an opened list in one row is not
    // overwritten by the rows after it.
    const auto take = [&](const DeviceChoice& c) {
        result.changed |= c.changed;
        result.opened |= c.opened;
    };
    SettingsForm form("audio", area);
    form.heading("Audio");
    if (form.row("Output")) take(deviceChooser("output", form.valueRect, outputs, selected[0]));
    if (form.row("Sample rate")) take(deviceChooser("rate", form.valueRect, sampleRates, selected[1]));
    // A hidden row leaves selected[2] untouched, so the four indices keep their meaning.
    if (!bufferSizes.empty() && form.row("Buffer size"))
        take(deviceChooser("bufferSize", form.valueRect, bufferSizes, selected[2]));
    form.heading("MIDI");
    if (form.row("Input")) take(deviceChooser("midiInput", form.valueRect, midiInputs, selected[3]));
    form.end();
    return result;
}

SettingsResult settingsWindow(const SettingsModel& model) {
    SettingsResult closed;
    if (!ImGui::IsPopupOpen(kPopup)) return closed;
    const float s = scale();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // 20 px on each side. A 1280 x 720 display gives 720 x 480 at scale 1, but at scale 2 the
    // display is the limit: 1200 x 640.
    const float margin = 2.0f * 20.0f * s;
    ImGui::SetNextWindowSize(ImVec2(std::min(720.0f * s, display.x - margin), std::min(480.0f * s, display.y - margin)),
                             ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(display.x / 2.0f, display.y / 2.0f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f * s, 12.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 8.0f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, s);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f * s, 4.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f * s, 4.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, toImColour(palette(Col::PopupSolid)));
    const bool open = ImGui::BeginPopupModal(
        kPopup, nullptr,
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings);
    // The background colour is used up by the Begin call, so it can go at once; the style
    // variables stay for the contents drawn here.
    ImGui::PopStyleColor();
    if (!open) {
        ImGui::PopStyleVar(kStyleVars);
        return closed;
    }

    std::vector<std::string> names;
    if (model.audio) names.emplace_back("Audio & MIDI");
    for (std::string_view name : model.sections) names.emplace_back(name);
    const int builtIn = model.audio ? 1 : 0;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID sectionKey = ImGui::GetID("section");
    int selected = storage->GetInt(sectionKey, 0);
    // The stored index can outlive a longer section list, so one that is out of range falls back
    // to the first section.
    if (selected < 0 || selected >= static_cast<int>(names.size())) selected = 0;

    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    Rect content{cursor.x, cursor.y, std::max(avail.x, 0.0f), std::max(avail.y, 0.0f)};
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const Rect title = content.cutTop(measureText("Settings", 3).y);
    drawLabel(draw, title, "Settings", 3, palette(Col::TextDim), 0);
    content.cutTop(12.0f * s);
    // The footer is cut before the sidebar so that it spans the full width. At scale 1 a 720 px
    // window has 696 px inside its padding, and the body keeps 696 - 160 - 12 = 524 px.
    const Rect footer = content.cutBottom(24.0f * s);
    content.cutBottom(12.0f * s);
    ButtonOptions closeOptions;
    closeOptions.sizing = {1, 84.0f};
    closeOptions.alignX = 1;
    const bool closeClicked =
        button("##close", {footer.x + footer.width - 84.0f * s, footer.y, 84.0f * s, footer.height}, "Close",
               closeOptions);
    const Rect sidebar = content.cutLeft(160.0f * s);
    content.cutLeft(12.0f * s);
    const Rect body = content;
    list("##sections", sidebar, names, selected);
    // The list has already updated the index, so a newly picked section is drawn in this same
    // frame.
    storage->SetInt(sectionKey, selected);

    SettingsResult result;
    if (selected < builtIn) {
        std::int32_t indices[4] = {model.selected[0], model.selected[1], model.selected[2], model.selected[3]};
        const DeviceChoice choice = audioSettingsSection(body, model.outputs, model.sampleRates, model.bufferSizes,
                                                         model.midiInputs, indices);
        // Works on a copy of the model's indices and reports it only if some index differs, so
        // picking the current entry again yields no selection.
        if (choice.changed && !std::equal(indices, indices + 4, model.selected.begin()))
            result.selection = std::array<std::int32_t, 4>{indices[0], indices[1], indices[2], indices[3]};
        result.opened = choice.opened;
        result.section = -1;
    } else {
        result.section = selected - builtIn;
        result.area = body;
    }

    const bool escape = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                        ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    // On closing, EndPopup is called here and the caller must not call it again. Section and area
    // may still be filled in, so callers have to test open, not section. A device picked in the
    // same frame is still returned.
    if (closeClicked || escape) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        result.open = false;
    } else {
        result.open = true;
    }
    ImGui::PopStyleVar(kStyleVars);
    return result;
}

SettingsForm::SettingsForm(const char* id, const Rect& area) {
    ImGui::SetCursorScreenPos(area.min());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    // BeginChild reads a negative size as a distance from the far edge, hence the clamps. Its
    // result may be false for a clipped region, yet EndChild is still due, which end() takes care
    // of.
    open = ImGui::BeginChild(id, ImVec2(std::max(area.width, 0.0f), std::max(area.height, 0.0f)),
                             ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar(2);
    if (open) {
        const ImVec2 cursor = ImGui::GetCursorScreenPos();
        left = cursor.x;
        top = y = cursor.y;
        width = ImGui::GetContentRegionAvail().x;
        loadLabelColumn();
    }
}

SettingsForm::~SettingsForm() { end(); }

// Uses the widest label stored for this section in the previous frame, since this frame's widest
// is known only after its last row. With a 500 px form the cap is 200: a stored 120 gives 120, a
// stored 260 gives 200, and nothing stored gives 200.
void SettingsForm::loadLabelColumn() {
    const float cap = width * kLabelShare;
    ImGui::PushID(sectionIndex);
    const float stored = ImGui::GetStateStorage()->GetFloat(ImGui::GetID("labelWidth"), -1.0f);
    ImGui::PopID();
    labelColumn = stored < 0.0f ? cap : std::min(cap, stored);
}

// Has to run before sectionIndex moves on, because the width is stored under that index. A section
// without rows stores nothing.
void SettingsForm::closeSection() {
    if (sectionHasRows) {
        ImGui::PushID(sectionIndex);
        ImGui::GetStateStorage()->SetFloat(ImGui::GetID("labelWidth"), widestLabel);
        ImGui::PopID();
    }
    sectionHasRows = false;
    widestLabel = 0.0f;
}

void SettingsForm::closeRow() {
    if (!rowOpen) return;
    rowOpen = false;
    if (!rowDisabled) return;
    // Undone in the reverse order of row(). The fade then covers every vertex added to this draw
    // list since the row began: label, help line and control. The tooltip item comes after
    // EndDisabled so that it is not disabled itself.
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    fadeVertices(ImGui::GetWindowDrawList(), static_cast<int>(firstVertex), 0.5f);
    if (!disabledTooltip.empty()) tooltipOver(rowRect, disabledTooltip);
}

void SettingsForm::heading(std::string_view title) {
    closeRow();
    if (!open) return;
    // Nothing has been laid out yet while y is still at the top, so the first heading gets no gap
    // above it.
    const bool first = top >= y;
    closeSection();
    sectionIndex += 1;
    loadLabelColumn();
    const float s = scale();
    if (!first) y += 16.0f * s;
    drawText(ImGui::GetWindowDrawList(), ImVec2(left, y), title, 3, palette(Col::TextDim));
    y += measureText(title, 3).y + 8.0f * s;
}

bool SettingsForm::row(std::string_view label, const SettingsRowOptions& options) {
    closeRow();
    if (!open) return false;
    const float s = scale();
    const float lw = measureText(label, 2).x;
    // Measured before the visibility test, so rows scrolled out of view still count and the column
    // does not change width while scrolling.
    widestLabel = std::max(widestLabel, lw);
    sectionHasRows = true;
    const float h = 24.0f * s;
    const float helpH = options.help.empty() ? 0.0f : 4.0f * s + measureText(options.help, 0).y;
    rowRect = {left, y, std::max(width, 0.0f), std::max(h + helpH, 0.0f)};
    // Also advanced for rows out of view, which keeps later rows and the scroll height in place. A
    // row without help is 24 px high, so the next one starts 32 px further down at scale 1.
    y += rowRect.height + 8.0f * s;
    const float vx = left + labelColumn + 12.0f * s;
    valueRect = {vx, rowRect.y, std::max(left + width - vx, 0.0f), std::max(h, 0.0f)};
    if (!ImGui::IsRectVisible(rowRect.min(), rowRect.max())) return false;

    ImDrawList* list = ImGui::GetWindowDrawList();
    firstVertex = static_cast<std::uint32_t>(list->VtxBuffer.Size);
    const Rect labelRect{left, rowRect.y, std::max(labelColumn, 0.0f), std::max(h, 0.0f)};
    drawLabel(list, labelRect, label, 2, palette(Col::Text), 0);
    if (!options.help.empty())
        drawLabel(list, {vx, rowRect.y + h + 4.0f * s, valueRect.width, std::max(helpH - 4.0f * s, 0.0f)},
                  options.help, 0, palette(Col::TextDim), 0);
    rowDisabled = options.disabled;
    // Only a view is kept until closeRow, so the caller's text must live until the next row,
    // heading or end.
    disabledTooltip = options.disabledTooltip;
    if (!rowDisabled && lw > labelColumn) tooltipOver(labelRect, label);
    if (rowDisabled) {
        // ImGui's own dimming is switched off here because closeRow fades the whole row; with
        // both, the control would be dimmer than its label.
        ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
        ImGui::BeginDisabled(true);
    }
    rowOpen = true;
    return true;
}

void SettingsForm::end() {
    // The destructor calls this too, so the flag keeps an explicit end() from leading to a second
    // EndChild.
    if (ended) return;
    ended = true;
    closeRow();
    if (open) {
        closeSection();
        ImGui::SetCursorScreenPos(ImVec2(left, top));
        // Rows are placed by absolute position, so one item as tall as all of them tells the child
        // its content height and thus its scroll range.
        ImGui::Dummy(ImVec2(std::max(width, 0.0f), std::max(y - top, 0.0f)));
    }
    ImGui::EndChild();
}

} // namespace lumo::ui
