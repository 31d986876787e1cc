/*
 * Keeps copies of the provider's device lists and selection, fills the settings window's model
 * from them in draw() and hands the user's choice back to the provider.
 */
#include "editor/topbar/device_settings.h"

#include <imgui.h>

#include "ui/chrome/settings.h"

namespace lumo::editor {

void DeviceSettingsState::reload() {
    if (provider_ == nullptr) return;
    lists_ = provider_->lists();
    selection_ = provider_->selection();
}

void DeviceSettingsState::rescan() {
    if (provider_ == nullptr) return;
    provider_->rescan();
    reload();
}

std::string DeviceSettingsState::draw() {
    std::string message;
    if (provider_ == nullptr) return message;
    if (openRequested_) {
        // The scan comes before the window opens, so its first frame already shows the fresh
        // lists.
        rescan();
        lumo::ui::openSettingsWindow();
        openRequested_ = false;
    }
    lumo::ui::SettingsModel model;
    model.audio = true;
    model.outputs = lists_[0];
    model.sampleRates = lists_[1];
    model.bufferSizes = lists_[2];
    model.midiInputs = lists_[3];
    model.selected = selection_;
    const lumo::ui::SettingsResult result = lumo::ui::settingsWindow(model);
    // The window closes itself (Close, Escape); while open, the caller ends it.
    if (result.open) ImGui::EndPopup();
    if (result.selection) {
        message = provider_->apply(*result.selection);
        // Reads back even after a failed apply, so the window shows what the provider reports.
        reload();
    }
    return message;
}

} // namespace lumo::editor
