/*
 * Builds the editor's view from the plug-in's targets; the build text reaches a view only at its
 * creation, so it must be set first.
 */
#include "editor/view/plugin_editor_factory.h"

#include "editor/view/editor_view.h"

namespace lumo::editor {
namespace {
// Null leaves the top bar's text alone; otherwise the characters must outlive each later factory
// call.
const char* gBuildText = nullptr;
} // namespace

void setPluginEditorBuildText(const char* text) { gBuildText = text; }

std::unique_ptr<lumo::ui::View> makePluginEditorView(const lumo::instrument::EditorViewTargets& t) {
    if (t.store == nullptr || t.session == nullptr || !t.engine) return nullptr;
    EditorHooks hooks;
    hooks.performance = t.performance;
    hooks.snapshot = t.snapshot;
    hooks.phrases = t.phrases;
    hooks.scope = t.scope;
    auto view = std::make_unique<EditorView>(*t.store, *t.session, *t.engine, t.settings, hooks);
    if (gBuildText != nullptr) view->topBar().setBuildText(gBuildText);
    return view;
}

} // namespace lumo::editor
