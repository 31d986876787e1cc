#include "editor/movement/movement_editor.h"

namespace lumo::editor {

void MovementEditor::draw(EditorContext&) {
    // The popup over the page: shapes, lanes and their preview are not drawn
    // yet; the request stays pending for them.
}

} // namespace lumo::editor
