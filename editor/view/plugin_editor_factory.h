#pragma once
// The instrument editor's view as the plug-in's GUI makes it: the factory that
// the plug-in module registers with the core's GUI (which does not link the
// editor), over the instance's objects.
#include <memory>

#include "plugin/gui/plugin_view.h"
#include "ui/core/view.h"

namespace lumo::editor {

// An EditorView over the targets, with their performance, snapshot and
// phrases as its hooks; null when the store, session or engine is missing.
std::unique_ptr<lumo::ui::View> makePluginEditorView(const lumo::instrument::EditorViewTargets& targets);

// The build stamp the views' About box shows: the plug-in module, which alone
// carries it, hands it over when it registers the factory. Kept, not copied.
void setPluginEditorBuildText(const char* text);

} // namespace lumo::editor
