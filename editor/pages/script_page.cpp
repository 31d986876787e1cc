#include "editor/pages/script_page.h"

#include <imgui.h>

#include "ui/widgets/switches.h"

namespace lumo::editor {

void ScriptPage::draw(lumo::ui::Rect area, EditorContext&) {
    if (area.width <= 0.0f || area.height <= 0.0f) return;
    lumo::ui::drawPanelFrame(ImGui::GetWindowDrawList(), area, "Script", 1);
}

} // namespace lumo::editor
