#pragma once
// Two-state controls and framed panels: the animated power switch (plain and
// bound to a parameter), text buttons that stay pressed while their value is
// on, and panels with an optional title row and power switch that dims the
// panel's contents while its parameter is off.
#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/param/param.h"
#include "ui/widgets/buttons.h"

namespace lumo::ui {

// The scope of an open panel, from beginPanel/beginSwitchPanel to endPanel.
struct Panel {
    Rect frame;
    Rect content;                  // where the caller draws the panel's controls
    ImDrawList* drawList = nullptr;
    std::int32_t dimFromVertex = -1; // first vertex dimmed at the end; -1 not dimmed
};

// A two-state parameter is on above the middle of its range.
bool paramIsOn(const Param& param);

// The animated position (0..1) of a switch; the first frame shows the state.
float switchPosition(const char* id, bool on);
void drawSwitch(const Rect& square, float position, const ButtonState& state);
bool switchControl(const char* id, const Rect& rect, bool on, const char* tooltip, bool& clicked);
bool paramSwitch(const char* id, const Rect& rect, Param& param, const char* tooltip = nullptr);

bool toggleButton(const char* id, const Rect& area, std::string_view label, bool& value,
                  const ButtonOptions& options = {});
bool paramToggleButton(const char* id, const Rect& area, std::string_view label, Param& param,
                       const ButtonOptions& options = {});

// Panel style: 0 raised (shadow, gradient, top highlight), anything else flat.
Panel beginPanel(const Rect& frame, std::string_view title, std::uint32_t style = 0);
Panel beginSwitchPanel(const Rect& frame, std::string_view title, Param& enable, std::uint32_t style = 0);
void endPanel(Panel& panel);
// Dims what a switched-off section drew from `firstVertex` on: shapes to
// kOffDim of their alpha, text only as far as it keeps kOffTextContrast
// against the panel (ui/theme/contrast.h).
void dimSwitchedOff(ImDrawList* list, int firstVertex);
// Paints the frame (and title row) and gives the content rectangle.
Rect drawPanelFrame(ImDrawList* list, const Rect& frame, std::string_view title, std::uint32_t style);
Rect panelTitleRect(const Rect& frame);

} // namespace lumo::ui
