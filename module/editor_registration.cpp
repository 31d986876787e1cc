// Part of the plug-in module only: hands the instrument editor's view to the
// plug-in core's GUI, which does not link the editor itself. The registration
// is one pointer stored while the module loads, before a host can ask for a GUI.
#include "editor/view/plugin_editor_factory.h"
#include "module/build_stamp.h"
#include "plugin/gui/plugin_view.h"

namespace {

struct EditorRegistration {
    EditorRegistration() {
        lumo::editor::setPluginEditorBuildText(lumo::buildStamp());
        lumo::instrument::setEditorViewFactory(&lumo::editor::makePluginEditorView);
    }
};
const EditorRegistration kEditorRegistration;

} // namespace
