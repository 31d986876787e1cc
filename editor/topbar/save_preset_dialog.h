#pragma once
// The save dialog: a popup under the header's preset plate that asks for a
// name and a category and saves the current sound as a new user preset.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plugin/core/preset_session.h"
#include "ui/core/rect.h"

namespace lumo::editor {

class SavePresetDialog {
public:
    // Starts from the current preset's name and category (the first category
    // when its own is not in the list) and opens the popup.
    void open(const lumo::instrument::PresetSession& session);
    // Every frame; the session's answer in the frame the user saved.
    std::optional<lumo::instrument::PresetSession::SaveResult> draw(const lumo::ui::Rect& anchor,
                                                                    lumo::instrument::PresetSession& session);
    // Why the name cannot be saved, or nothing when it can.
    static std::optional<std::string> validate(std::string_view name,
                                               const lumo::instrument::PresetSession& session);

    std::string name;          // as typed, blanks and all
    std::int32_t category = 0; // into lumo::instrument::presetCategories()
};

} // namespace lumo::editor
