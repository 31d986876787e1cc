// Part of the plug-in module only: hands the instrument editor's view to the
// plug-in core's GUI, which does not link the editor itself. The registration
// is one pointer stored while the module loads, before a host can ask for a GUI.
#include <memory>

#include "editor/view/editor_view.h"
#include "plugin/gui/plugin_view.h"

namespace {

std::unique_ptr<lumo::ui::View> makeEditorView(const lumo::instrument::EditorViewTargets& t) {
    lumo::editor::EditorHooks hooks;
    hooks.performance = t.performance;
    hooks.snapshot = t.snapshot;
    hooks.phrases = t.phrases;
    return std::make_unique<lumo::editor::EditorView>(*t.store, *t.session, *t.engine, t.settings, hooks);
}

struct EditorRegistration {
    EditorRegistration() { lumo::instrument::setEditorViewFactory(&makeEditorView); }
};
const EditorRegistration kEditorRegistration;

} // namespace
