/*
 * Runs one floating text box per UI context for typing a parameter value. Opening it stores the
 * owner's hashed id, position and starting text in the context; the owning widget then calls the
 * entry each frame until it reports a commit or a close. An id of 0 means that nothing is open,
 * and both calls must use the same ID stack because the id is hashed with it.
 */
#include "ui/widgets/number_entry.h"

#include <cstdio>
#include <cmath>
#include <string>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/theme/palette.h"

namespace lumo::ui {

// Opening for another id takes the box over and drops the text typed so far. Text longer than the
// context's buffer is cut.
void openNumberEntry(const char* id, ImVec2 pos, Param& param) {
    UiContext* ui = context();
    if (ui == nullptr) return;
    ui->numberEntryId = ImGui::GetID(id);
    ui->numberEntryPos = pos;
    ui->numberEntryFrames = 0;
    const std::string text = param.format(param.value());
    std::snprintf(ui->numberEntryText, sizeof ui->numberEntryText, "%s", text.c_str());
}

std::int32_t numberEntry(const char* id, Param& param) {
    UiContext* ui = context();
    if (ui == nullptr || ui->numberEntryId == 0 || ui->numberEntryId != ImGui::GetID(id)) return kEntryNotOpen;
    const float s = scale();
    ImGui::SetNextWindowPos(ImVec2(ui->numberEntryPos.x - 48.0f * s, ui->numberEntryPos.y + 8.0f * s));
    ImGui::SetNextWindowSize(ImVec2(96.0f * s, 24.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, s);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4.0f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f * s, (24.0f * s - 12.0f * s) / 2.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, toImColour(palette(Col::Frame)));
    ImGui::PushStyleColor(ImGuiCol_Border, toImColour(palette(Col::BorderActive)));
    bool enter = false;
    bool active = false;
    bool deactivated = false;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNavInputs |
                                   ImGuiWindowFlags_NoNavFocus;
    if (ImGui::Begin("##lumo.numberEntry", nullptr, flags)) {
        ImGui::PushFont(font(3), 12.0f * s / ui->displayScale);
        // Focus is requested once, in the first frame, and must precede the field it applies to.
        if (ui->numberEntryFrames == 0) ImGui::SetKeyboardFocusHere(0);
        ImGui::SetNextItemWidth(-1.0f);
        enter = ImGui::InputText("##value", ui->numberEntryText, sizeof ui->numberEntryText,
                                 ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
        active = ImGui::IsItemActive();
        deactivated = ImGui::IsItemDeactivated();
        ImGui::PopFont();
    }
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);

    std::int32_t result = kEntryOpen;
    if (enter) {
        const std::optional<float> v = param.parse(ui->numberEntryText);
        // Text that does not parse, or whose clamped value is not finite, closes the box and
        // leaves the parameter alone.
        if (v && std::isfinite(clamp(param.info(), *v))) {
            param.beginEdit();
            param.setValue(clamp(param.info(), *v));
            param.endEdit();
            result = kEntryCommitted;
        } else {
            result = kEntryClosed;
        }
    } else if (deactivated || (!active && ui->numberEntryFrames >= 3)) {
        result = kEntryClosed;
    }
    if (result != kEntryOpen) ui->numberEntryId = 0;
    ui->numberEntryFrames += 1;
    return result;
}

} // namespace lumo::ui
