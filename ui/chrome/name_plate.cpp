/*
 * Draws a preset's name as a clickable plate with optional Save, Next and Previous buttons, and
 * reports the clicks of this frame. The buttons are cut off the right end of one row first; what
 * remains becomes the name's hit area, its text and the dot for unsaved changes. The width
 * functions let a caller size the area beforehand. They rely on the same paddings, gaps and button
 * sizes as the drawing, so both must change together.
 */
#include "ui/chrome/name_plate.h"

#include <algorithm>

#include "ui/chrome/icons.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/interact.h"

namespace lumo::ui {

namespace {

constexpr std::string_view kUntitledPlate = "Untitled";
constexpr float kNameLimit = 260.0f; // logical px of name before the plate stops growing

std::string_view shownName(const PresetPlate& plate) { return plate.name.empty() ? kUntitledPlate : plate.name; }

} // namespace

namespace {

float plateButtonsWidth(const PresetPlate& plate) {
    const float s = scale();
    const int buttons = (plate.canStep ? 2 : 0) + (plate.canSave ? 1 : 0);
    // 28 is the name's 8 px padding on both sides plus 12 px for the dot, which is reserved even
    // while nothing is unsaved, so the width does not depend on dirty. With all three buttons at
    // scale 1 the sum is 28 + 3 * 28 = 112.
    return 28.0f * s + (24.0f * s + 4.0f * s) * static_cast<float>(buttons);
}

} // namespace

float presetPlateWidth(const PresetPlate& plate) {
    return std::min(kNameLimit * scale(), measureText(shownName(plate), 2).x) + plateButtonsWidth(plate);
}

float presetPlateRoomWidth(const PresetPlate& plate) { return kNameLimit * scale() + plateButtonsWidth(plate); }

PlateResult presetNamePlate(const char* id, const Rect& area, const PresetPlate& plate) {
    PlateResult result;
    const float s = scale();
    const float h = std::max(std::min(24.0f * s, area.height), 0.0f);
    Rect row{area.x, area.y + (area.height - h) / 2.0f, std::max(area.width, 0.0f), h};
    const float button = 24.0f * s, gap = 4.0f * s;
    // A button from the right end of the row, and the gap left of it.
    const auto takeButton = [&] {
        const Rect b = row.cutRight(button);
        row.cutRight(gap);
        return b;
    };
    ImGui::PushID(id);
    // The order of the cuts is the layout: Save takes the far right, then Next, then Previous, and
    // the name gets the rest.
    if (plate.canSave) {
        const Rect r = takeButton();
        result.save = iconButton("save", r, saveIcon, plate.dirty ? "Save changes" : "Save", false);
    }
    if (plate.canStep) {
        const Rect next = takeButton();
        // Stepping quickly through presets: every click steps.
        ButtonOptions stepping;
        stepping.everyClick = true;
        result.next = iconButton("next", next, nextIcon, "Next", false, stepping);
        const Rect previous = takeButton();
        result.previous = iconButton("previous", previous, previousIcon, "Previous", false, stepping);
    }

    ImDrawList* list = ImGui::GetWindowDrawList();
    HitTarget target;
    target.shape = 3;
    target.rect = row;
    target.grab = 0.0f;
    target.cursor = ImGuiMouseCursor_Hand;
    target.tooltip = plate.tooltip;
    const Interaction in = interact("name", target);
    if (in.hovered || in.held)
        list->AddRectFilled(row.min(), row.max(), toImColour(in.held ? palette(Col::Raised) : palette(Col::ButtonHovered)), 6.0f * s);
    result.nameClicked = in.clicked && in.hovered;

    const float pad = 8.0f * s, dotRoom = 12.0f * s;
    const Rect text{row.x + pad, row.y, std::max(row.width - 2.0f * pad - dotRoom, 0.0f), row.height};
    const std::string_view name = shownName(plate);
    drawLabel(list, text, name, 2, plate.name.empty() ? palette(Col::TextDim) : palette(Col::Text), 0);
    if (plate.dirty) {
        const TextFit fit = fitText(name, 2, text.width);
        // A cut name fills the whole text width, so the dot follows that instead of the measured
        // name. Centred 6 px on with a radius of 3 px, it covers 3 to 9 px past the text and stays
        // inside dotRoom.
        const float drawn = fit.cut ? text.width : std::min(measureText(name, 2).x, text.width);
        list->AddCircleFilled(ImVec2(text.x + drawn + 6.0f * s, row.y + row.height / 2.0f), 3.0f * s,
                              toImColour(palette(Col::Accent)));
    }
    ImGui::PopID();
    return result;
}

} // namespace lumo::ui
