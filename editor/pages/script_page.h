#pragma once
// The Script sub-page of the Perform page: the patch script editor with its
// checks and "Apply". SEAM: the script editor's own work replaces this class
// (same name, same draw signature); until then the sub-page shows its titled
// frame and nothing in it.
#include "ui/core/rect.h"

namespace lumo::editor {

struct EditorContext;

class ScriptPage {
public:
    void draw(lumo::ui::Rect area, EditorContext& ctx);
};

} // namespace lumo::editor
