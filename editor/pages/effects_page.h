#pragma once
// The Effects page: on the left the rack of every effect of the sound (the two
// per-voice effects around the voice filters, then the twelve chain slots in
// playing order, reordered by dragging), on the right the selected effect's
// card with its power switch, part loader, live graph and controls.
// Main thread, inside a frame.
#include <cstdint>

#include "editor/graphs/effect_views.h"
#include "editor/pages/effects_model.h"
#include "ui/core/rect.h"

namespace lumo::editor {

struct EditorContext;

class EffectsTab {
public:
    // True when the "Filter & Amp >" box was clicked this frame.
    bool draw(const lumo::ui::Rect& area, EditorContext& context);
    bool drawRack(const lumo::ui::Rect& area, EditorContext& context);
    // One rack row; slot is the row's index in the chain, or -1 for a voice effect.
    void drawRackRow(const lumo::ui::Rect& row, std::int32_t kind, EditorContext& context, std::int32_t slot);
    void drawCard(const lumo::ui::Rect& area, EditorContext& context);
    // The controls of the selected effect.
    void drawControls(const lumo::ui::Rect& area, EditorContext& context);

    std::int32_t selectedEffect = effectKind(lumo::dsp::EffectKind::Reverb);
    EffectViews views;
    SectionPresetState effectPresets;
    std::int32_t dragFrom = -1;      // chain index of the row being dragged
    lumo::ui::Rect chainArea;        // content of the "Master" panel, from the last frame
    std::int32_t rackColumns = 1;    // the chain's rows in one column, or two on a short page
};

// A compact segmented control over the row's choices at its natural width at
// the left of `row`, which then loses that width and 16 more.
void segmentedRow(const char* id, lumo::ui::Rect& row, EditorContext& context, std::uint32_t paramRow);
// A compact toggle button with the label at its natural width, its tooltip
// the parameter's help; `row` then loses that width and 8 more.
void toggleRow(const char* id, lumo::ui::Rect& row, const char* label, EditorContext& context,
               std::uint32_t paramRow);

} // namespace lumo::editor
