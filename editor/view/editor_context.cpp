#include "editor/view/editor_context.h"

namespace lumo::editor {

void EditorContext::markArea(std::string_view name, const lumo::ui::Rect& rect) {
    if (areas == nullptr) return;
    const auto found = areas->find(name);
    if (found != areas->end())
        found->second = rect;
    else
        areas->emplace(std::string(name), rect);
}

} // namespace lumo::editor
