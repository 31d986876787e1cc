#pragma once
// The strip across the top of the editor: the header with the product, the
// current preset, undo and redo, the status line, the page tabs and the
// audition transport; in its right-hand area the audition buttons, the mode
// switch and the keys and sources toggles. It carries out what the header
// reports (preset commands, page choice, import and export, UI size, device
// settings), owns the editor's status message and the preset list that the
// browser and the previous and next buttons walk, and draws the preset
// browser and the save dialog that drop down from the preset plate.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/topbar/audition_settings.h"
#include "editor/topbar/device_settings.h"
#include "editor/topbar/save_preset_dialog.h"
#include "plugin/core/preset_session.h"
#include "ui/core/rect.h"
#include "ui/chrome/main_menu.h"
#include "ui/core/view.h"
#include "ui/widgets/help.h"

namespace lumo {
class Settings;
}
namespace lumo::instrument {
class PhrasePlayer;
}
namespace lumo::ui {
struct HeaderResult;
}

namespace lumo::editor {

class EditorView;
struct EditorHooks;

enum StatusKind : std::uint32_t {
    kStatusInformation = 0,
    kStatusNotice = 1,
    kStatusError = 2,
};

// Ids of the header's file entries in the "Preset" menu.
inline constexpr std::uint32_t kImportEntry = 1;
inline constexpr std::uint32_t kExportEntry = 2;

// The "Preset" menu's file entries: "Import preset..." and "Export preset...",
// the export as ".lumo" when the sound carries audio assets, else ".json".
std::vector<lumo::ui::HeaderMenuEntry> presetMenuEntries(bool hasAssets);

class TopBar {
public:
    TopBar() = default;
    TopBar(const TopBar&) = delete;
    TopBar& operator=(const TopBar&) = delete;

    // Binds the bar to its view once the view's context is complete: builds
    // the audition settings when there is a phrase player (reading the stored
    // phrase, octave and tempo) and the preset list.
    void attach(EditorView& view, const EditorHooks& hooks, lumo::Settings* settings);

    // One frame of the bar; the rectangle left below it and its gap.
    lumo::ui::Rect draw(const lumo::ui::FrameInfo& frame);

    // The presets the browser lists: every whole-instrument preset, or in the
    // simple mode only those that carry a simple-mode block.
    void refreshPresetList();
    void setStatus(std::string text, std::uint32_t kind);
    // Loads the previous (-1) or next (+1) listed preset, wrapping around.
    void stepPreset(std::int32_t step);
    void importPreset(const std::filesystem::path& path);
    void reportSave(const lumo::instrument::PresetSession::SaveResult& result);
    // The "S!MPLE"/"PRO" switch at the right end of the area, which shrinks.
    void drawModeSwitch(lumo::ui::Rect& area);
    // Opens the preset browser in the next frame, as a click on the name does.
    void openBrowser() { openBrowser_ = true; }

    const std::string& statusText() const { return statusText_; }
    std::uint32_t statusKind() const { return statusKind_; }
    const std::vector<std::uint64_t>& presetRows() const { return presetRows_; }
    const std::vector<std::string>& presetNames() const { return presetNames_; }
    const std::vector<std::string>& presetCategories() const { return presetCategories_; }
    const std::vector<std::string>& presetSources() const { return presetSources_; }
    AuditionSettings* audition() { return audition_ ? &*audition_ : nullptr; }
    SavePresetDialog& saveDialog() { return saveDialog_; }
    DeviceSettingsState& deviceSettings() { return deviceSettings_; }
    // Where the last frame drew the preset plate.
    const lumo::ui::Rect& presetArea() const { return presetArea_; }
    // The text under the title in the About box: the plug-in's build stamp,
    // which only the plug-in module carries, so its core hands it over.
    void setBuildText(std::string_view text) { buildText_ = text; }
    std::string_view buildText() const { return buildText_; }

private:
    void act(std::uint32_t action);
    void toggleKeys(const lumo::ui::Rect& area);
    void toggleSources(const lumo::ui::Rect& area);
    // The steps of draw(): the controls right of the header, what the header's result asks for, the preset browser.
    void drawControls(lumo::ui::Rect controls);
    void applyHeader(const lumo::ui::FrameInfo& frame, const lumo::ui::HeaderResult& result, bool simple);
    void drawPresetBrowser();
    // Stores a number, saves, and reports a failure after `what`.
    void remember(const char* key, double value, const char* what);
    void rememberText(const char* key, const char* value, const char* what);
    void saveSettings(const char* what);

    EditorView* view_ = nullptr;
    lumo::instrument::PresetSession* session_ = nullptr;
    lumo::Settings* settings_ = nullptr;
    std::optional<AuditionSettings> audition_;
    SavePresetDialog saveDialog_;
    DeviceSettingsState deviceSettings_;

    bool openBrowser_ = false;
    std::string statusText_;
    std::uint32_t statusKind_ = kStatusInformation;
    std::vector<std::uint64_t> presetRows_;
    std::vector<std::string> presetNames_;
    std::vector<std::string> presetCategories_;
    std::vector<std::string> presetSources_;
    std::vector<lumo::ui::HelpSection> help_;
    lumo::ui::Rect presetArea_;
    std::string_view buildText_;
    lumo::instrument::PhrasePlayer* phrases_ = nullptr;
};

} // namespace lumo::editor
