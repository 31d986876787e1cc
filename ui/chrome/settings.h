#pragma once
// The settings window: a modal with a section list, the built-in "Audio & MIDI"
// section and sections the caller draws itself, and the small form builder its
// rows are laid out with (a label column as wide as the section's widest label,
// at most 40 % of the form; help lines under controls; dimmed disabled rows).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/core/rect.h"

namespace lumo::ui {

struct SettingsModel {
    std::span<const std::string_view> sections; // the caller's own, after the built-in one
    std::span<const std::string> outputs;
    std::span<const std::string> sampleRates;
    std::span<const std::string> bufferSizes;   // empty hides the "Buffer size" row
    std::span<const std::string> midiInputs;
    std::array<std::int32_t, 4> selected{};     // in outputs, sampleRates, bufferSizes, midiInputs
    bool audio = false;                         // list the built-in "Audio & MIDI" section first
};

struct SettingsResult {
    // The window stays open: the caller draws its section (section 0 or more)
    // into `area` and then ends the popup (ImGui::EndPopup).
    bool open = false;
    std::int32_t section = -1; // -1 built-in or closed, else the caller's section index
    Rect area;
    std::optional<std::array<std::int32_t, 4>> selection; // a different device entry chosen this frame
    bool opened = false; // a chooser opened its list this frame
};

struct DeviceChoice {
    bool changed = false;
    bool opened = false;
};

void openSettingsWindow();
// Call every frame; draws the window while it is open.
SettingsResult settingsWindow(const SettingsModel& model);
DeviceChoice audioSettingsSection(const Rect& area, std::span<const std::string> outputs,
                                  std::span<const std::string> sampleRates, std::span<const std::string> bufferSizes,
                                  std::span<const std::string> midiInputs, std::int32_t selected[4]);
// A dropdown, or the one entry as plain text when there is nothing to choose.
DeviceChoice deviceChooser(const char* id, const Rect& area, std::span<const std::string> items,
                           std::int32_t& selected);

struct SettingsRowOptions {
    std::string_view help;            // a line under the control; empty for none
    bool disabled = false;
    std::string_view disabledTooltip; // over the row while disabled; empty for none
};

// Lays out labelled rows inside a child region over an area; ends when it goes
// out of scope. Between row() and the next row, heading or the end, the caller
// draws the row's control in valueRect.
class SettingsForm {
public:
    SettingsForm(const char* id, const Rect& area);
    ~SettingsForm();
    SettingsForm(const SettingsForm&) = delete;
    SettingsForm& operator=(const SettingsForm&) = delete;

    void heading(std::string_view title);
    // True when the row is visible and its control should be drawn.
    bool row(std::string_view label, const SettingsRowOptions& options = {});
    void end();

    bool open = false;
    bool ended = false;
    float left = 0.0f, top = 0.0f;
    float width = 0.0f;
    float y = 0.0f;
    std::int32_t sectionIndex = 0;
    bool sectionHasRows = false;
    float labelColumn = 0.0f;
    float widestLabel = 0.0f;
    Rect valueRect;
    Rect rowRect;
    bool rowOpen = false;
    bool rowDisabled = false;
    std::string_view disabledTooltip;
    std::uint32_t firstVertex = 0;

private:
    void closeRow();
    void closeSection();
    void loadLabelColumn();
};

} // namespace lumo::ui
