/*
 * Supplies the sample rate for the graphs and records where named areas lie.
 */
#include "editor/view/editor_context.h"

#include "editor/graphs/effect_graphs.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"

namespace lumo::editor {

double EditorContext::sampleRate() const {
    // Without an engine graphSampleRate() gets 0.0 and settles the rate.
    return graphSampleRate(engine != nullptr ? engine->sampleRate() : 0.0);
}

void EditorContext::markArea(std::string_view name, const lumo::ui::Rect& rect) {
    if (areas == nullptr) return;
    const auto found = areas->find(name);
    // A name marked again overwrites its rectangle, so the last call wins.
    if (found != areas->end())
        found->second = rect;
    else
        areas->emplace(std::string(name), rect);
}

} // namespace lumo::editor
