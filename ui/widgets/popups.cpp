/*
 * Places ImGui popup windows and turns their input into per-frame results. Both the dropdown and
 * the dialog first check that the popup is open, then queue position and size for the next window,
 * and then begin it. dropdownPopup leaves a begun window for the caller to fill and end, while
 * confirmDialog draws its header and buttons and ends the window itself. No state is kept here:
 * ImGui remembers which popup is open.
 */
#include "ui/widgets/popups.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/layout.h"

namespace lumo::ui {

bool dropdownPopup(const char* id, const Rect& anchor, ImVec2 size) {
    // ImGui applies queued SetNextWindow values to the next window begun, so a closed popup has to
    // leave before queuing any.
    if (!ImGui::IsPopupOpen(id)) return false;
    const float s = scale();
    const float gap = 4.0f * s;
    const float displayHeight = ImGui::GetIO().DisplaySize.y;
    const float below = displayHeight - (anchor.y + anchor.height);
    // A known height must fit below together with the gap; an unknown one takes the roomier side.
    // At scale 1 on a display 800 high, an anchor at y 700 with height 24 leaves 76 below, so a
    // popup 200 high, needing 204, opens above.
    const bool openBelow = size.y > 0.0f ? below >= size.y + gap : below >= anchor.y;
    if (openBelow)
        ImGui::SetNextWindowPos(ImVec2(anchor.x, anchor.y + anchor.height + gap), ImGuiCond_Appearing, ImVec2(0, 0));
    else
        ImGui::SetNextWindowPos(ImVec2(anchor.x, anchor.y - gap), ImGuiCond_Appearing, ImVec2(0, 1));
    if (size.x > 0.0f || size.y > 0.0f) ImGui::SetNextWindowSize(size, ImGuiCond_Appearing);
    bool open = false;
    {
        PopupStyle style(10.0f, 8.0f);
        open = ImGui::BeginPopup(id, ImGuiWindowFlags_None);
    }
    // Escape closes the popup once the caller has drawn this frame's contents.
    if (open && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) ImGui::CloseCurrentPopup();
    return open;
}

void closePopup() { ImGui::CloseCurrentPopup(); }

void endPopup() { ImGui::EndPopup(); }

void placeDialogWindow() {
    const float s = scale();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot centres the dialog at 45% of the display height. On a display 800 high the centre
    // is 360, so the tallest allowed dialog, 640, spans 40 to 680.
    ImGui::SetNextWindowPos(ImVec2(display.x / 2.0f, display.y * 0.45f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(300.0f * s, 0.0f), ImVec2(520.0f * s, display.y * 0.8f));
}

void dialogHeader(std::string_view title, std::string_view message) {
    const float s = scale();
    std::string upper(title);
    // The cast to unsigned char is needed because toupper is undefined for negative char values,
    // which bytes of non-ASCII text can be.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    {
        FontScope font(3);
        ImGui::PushStyleColor(ImGuiCol_Text, toImColour(palette(Col::TextDim)));
        ImGui::TextUnformatted(upper.data(), upper.data() + upper.size());
        ImGui::PopStyleColor();
    }
    if (!message.empty()) {
        FontScope font(2);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f * s);
        ImGui::TextUnformatted(message.data(), message.data() + message.size());
        ImGui::PopTextWrapPos();
    }
}

int dialogButtons(const char* acceptLabel, const char* cancelLabel) {
    const float s = scale();
    const float w = 84.0f * s, h = 24.0f * s, gap = 8.0f * s;
    ImGui::Dummy(ImVec2(0.0f, 4.0f * s));
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    // The row is never narrower than both buttons and their gap, 176 at scale 1, so the cancel
    // button cannot start left of the cursor.
    const float right = cursor.x + std::max(2.0f * w + gap, ImGui::GetContentRegionAvail().x);
    ButtonOptions accept;
    accept.style = 1;
    accept.alignX = 1;
    const bool accepted = button("##accept", {right - w, cursor.y, w, h}, acceptLabel != nullptr ? acceptLabel : "",
                                 accept);
    bool cancelled = false;
    if (cancelLabel != nullptr) {
        ButtonOptions plain;
        plain.alignX = 1;
        cancelled = button("##cancel", {right - 2.0f * w - gap, cursor.y, w, h}, cancelLabel, plain);
    }
    // The buttons sit at explicit rectangles, so the cursor is put back and a dummy of the row's
    // size reserves the space in the window's layout.
    ImGui::SetCursorScreenPos(cursor);
    ImGui::Dummy(ImVec2(right - cursor.x, h));
    return cancelled ? 2 : accepted ? 1 : 0;
}

DialogResult confirmDialog(const char* id, std::string_view title, std::string_view message, const char* acceptLabel,
                           const char* cancelLabel) {
    if (!ImGui::IsPopupOpen(id)) return kConfirmNotOpen;
    placeDialogWindow();
    PopupStyle style(12.0f, 8.0f);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, toImColour(palette(Col::PopupSolid)));
    const bool open = ImGui::BeginPopupModal(id, nullptr,
                                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                                 ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    if (!open) return kConfirmNotOpen;
    dialogHeader(title, message);
    DialogResult result = kConfirmOpen;
    const int clicked = dialogButtons(acceptLabel, cancelLabel);
    if (clicked == 1) result = kConfirmAccepted;
    else if (clicked == 2) result = kConfirmCancelled;
    // Later checks overwrite earlier ones: Enter beats a click, and Escape beats both.
    if (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false))
        result = kConfirmAccepted;
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false))
        result = cancelLabel != nullptr ? kConfirmCancelled : kConfirmAccepted;
    // Closing must come before EndPopup, while this popup is still the current one. The choice is
    // reported in this frame only, so the caller has to act on it at once.
    if (result != kConfirmOpen) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return result;
}

} // namespace lumo::ui
