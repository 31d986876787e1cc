/*
 * Runs the save popup from its opening values to the session's answer. open() fills the name and
 * category from the session and opens the popup; draw() then runs each frame, edits both in place,
 * checks the name and, on Save or Enter, hands them to the session. The rows form one column of
 * explicit rectangles in which y grows from row to row.
 */
#include "editor/topbar/save_preset_dialog.h"

#include <algorithm>

#include <imgui.h>

#include "presets/library/preset_library.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/browser.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/list.h"
#include "ui/widgets/popups.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::ui::Rect;

constexpr const char* kSavePopupId = "savePreset";
constexpr float kSaveWidth = 260.0f;   // the popup, units
constexpr float kSavePadding = 10.0f;  // the toolkit's popup padding on each side
constexpr float kSaveRowHeight = 24.0f;
constexpr float kLabelHeight = 16.0f;
constexpr float kErrorHeight = 16.0f;
constexpr float kSaveRowGap = 8.0f;

bool isSpace(char c) { return c == ' '; }

// Strips spaces only, and only at the ends: "  Warm Pad " becomes "Warm Pad", while a tab stays.
// The result points into the caller's text and must not outlive it.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

void SavePresetDialog::open(const lumo::instrument::PresetSession& session) {
    const auto& categories = lumo::instrument::presetCategories();
    const auto& presets = session.library().presets;
    const std::optional<std::uint64_t> current = session.currentIndex();
    name.clear();
    category = 0;
    // With no current preset, or an index past the end of the library, the name stays empty and
    // the category 0.
    if (current && *current < presets.size()) {
        name = session.currentName();
        const std::string& own = presets[*current].category;
        const auto it = std::find(categories.begin(), categories.end(), own);
        if (it != categories.end()) category = static_cast<std::int32_t>(it - categories.begin());
    }
    lumo::ui::openPopup(kSavePopupId);
}

std::optional<std::string> SavePresetDialog::validate(std::string_view text,
                                                      const lumo::instrument::PresetSession& session) {
    const std::string_view trimmed = trimBlanks(text);
    if (trimmed.empty()) return std::string("Give the preset a name.");
    // The whole library is searched, not only the user's own presets.
    if (lumo::instrument::containsNameNoCase(session.library().presets, trimmed))
        return std::string("A preset with this name exists.");
    return std::nullopt;
}

std::optional<lumo::instrument::PresetSession::SaveResult> SavePresetDialog::draw(
    const Rect& anchor, lumo::instrument::PresetSession& session) {
    const float s = lumo::ui::scale();
    if (!lumo::ui::dropdownPopup(kSavePopupId, anchor, ImVec2(kSaveWidth * s, 0.0f))) return std::nullopt;

    const auto& categories = lumo::instrument::presetCategories();
    // An empty list would make the upper bound -1, below the lower one, which std::clamp does not
    // allow; hence the inner max with 0.
    category = std::clamp(category, 0, std::max(static_cast<std::int32_t>(categories.size()) - 1, 0));
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = std::max((kSaveWidth - 2.0f * kSavePadding) * s, 0.0f);
    float y = p.y;

    const float titleHeight = lumo::ui::measureText("Save preset", 3).y;
    lumo::ui::drawLabel(list, {p.x, y, w, titleHeight}, "Save preset", 3, palette(Col::Text), 0);
    y += titleHeight + kSaveRowGap * s;

    lumo::ui::drawLabel(list, {p.x, y, w, kLabelHeight * s}, "Preset name", 1, palette(Col::TextDim), 0);
    y += kLabelHeight * s;
    // Focus goes to the next item submitted, so this has to stay directly before the text field.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere(0);
    lumo::ui::TextFieldOptions field;
    field.sizing = {2, 0.0f};
    const lumo::ui::TextFieldEvent answer =
        lumo::ui::textField("savePresetName", {p.x, y, w, kSaveRowHeight * s}, name, field);
    y += (kSaveRowHeight + kSaveRowGap) * s;

    lumo::ui::drawLabel(list, {p.x, y, w, kLabelHeight * s}, "Category", 1, palette(Col::TextDim), 0);
    y += kLabelHeight * s;
    lumo::ui::DropdownOptions choose;
    choose.sizing = {2, 0.0f};
    choose.placeholder = "Choose...";
    choose.emptyText = "Nothing to choose";
    choose.tooltip = "The category the browser files it under";
    int chosenCategory = category;
    lumo::ui::dropdown("savePresetCategory", {p.x, y, w, kSaveRowHeight * s}, categories, chosenCategory, choose);
    category = chosenCategory;
    y += kSaveRowHeight * s;

    // Checked after the text field, so that this frame's typing already counts for the message,
    // the button and Enter.
    const std::optional<std::string> error = validate(name, session);
    if (error) lumo::ui::drawLabel(list, {p.x, y, w, kErrorHeight * s}, *error, 1, palette(Col::Warning), 0);
    // The error row takes its height even when empty, so the buttons do not jump.
    y += kErrorHeight * s + kSaveRowGap * s;

    lumo::ui::ButtonOptions saveStyle;
    saveStyle.style = 1;
    saveStyle.disabled = error.has_value();
    lumo::ui::ButtonOptions cancelStyle;
    const float saveWidth = std::min(lumo::ui::buttonSize("Save", saveStyle).x, w);
    const float cancelWidth = std::min(lumo::ui::buttonSize("Cancel", cancelStyle).x, w - saveWidth);
    // With w 240, Save 50 and Cancel 60 at scale 1, the gap is min(8, 130) = 8, which puts Save at
    // p.x + 190 and Cancel at p.x + 122.
    const float buttonGap = std::min(kSaveRowGap * s, std::max(w - saveWidth - cancelWidth, 0.0f));
    const Rect saveRect{p.x + w - saveWidth, y, saveWidth, kSaveRowHeight * s};
    const Rect cancelRect{saveRect.x - buttonGap - cancelWidth, y, cancelWidth, kSaveRowHeight * s};
    const bool saveClicked = lumo::ui::button("savePresetSave", saveRect, "Save", saveStyle);
    const bool cancelClicked = lumo::ui::button("savePresetCancel", cancelRect, "Cancel", cancelStyle);
    y += kSaveRowHeight * s;

    ImGui::SetCursorScreenPos(p);
    // One item over the whole column tells ImGui how much room the rows took.
    ImGui::Dummy(ImVec2(w, y - p.y));

    std::optional<lumo::instrument::PresetSession::SaveResult> result;
    // Enter does not pass through the disabled button, so it tests the error itself; with a bad
    // name the popup just stays open.
    if ((saveClicked && !error) || (answer == lumo::ui::kTextEntered && !error)) {
        result = session.saveUserPresetAs(name, categories[static_cast<std::size_t>(category)]);
        lumo::ui::closePopup();
    } else if (cancelClicked || answer == lumo::ui::kTextCancelled) {
        lumo::ui::closePopup();
    }
    lumo::ui::endPopup();
    return result;
}

} // namespace lumo::editor
