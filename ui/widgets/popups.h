#pragma once
// Popups next to an anchor (dropdowns, pickers) and the modal confirmation
// dialog with a title, a message and one or two buttons.
#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "ui/core/rect.h"

namespace lumo::ui {

enum DialogResult : std::uint32_t {
    kConfirmNotOpen = 0,
    kConfirmOpen = 1, // nothing chosen in this frame
    kConfirmAccepted = 2,
    kConfirmCancelled = 3,
};

// Begins the popup of the id below its anchor (above when there is no room
// below); when it returns true the caller draws the contents and calls endPopup.
// A size component of 0 leaves that side to the contents.
bool dropdownPopup(const char* id, const Rect& anchor, ImVec2 size);
void closePopup();
void endPopup();

// The modal dialog of the id, opened with openPopup(id). Enter accepts; Escape
// cancels, or accepts a dialog that has only the accept button.
DialogResult confirmDialog(const char* id, std::string_view title, std::string_view message, const char* acceptLabel,
                           const char* cancelLabel);
void placeDialogWindow();
void dialogHeader(std::string_view title, std::string_view message);
// 1 accept clicked, 2 cancel clicked (cancel wins), else 0.
int dialogButtons(const char* acceptLabel, const char* cancelLabel);

} // namespace lumo::ui
