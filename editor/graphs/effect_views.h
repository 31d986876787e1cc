#pragma once
// The live graphs of the effect cards (echoes, transfer curve, responses,
// bands, reverb tail, stutter plan, the drawable volume-shaper cycle, the tape
// card) and the part loader that sits in a panel's title row and loads one
// section of a preset. Each graph reads the store by row every frame and
// computes its curve with effect_graphs.h; only the swept responses and the
// tape traces are cached. Main thread only.
#include <cstdint>
#include <string>

#include "editor/graphs/effect_graphs.h"
#include "editor/graphs/shape_painter.h"
#include "editor/graphs/tape_card.h"
#include "ui/core/rect.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

struct EditorContext;

// The graph state of the effect card.
struct EffectViews {
    SweptResponseCache swept;
    ShapePainter shaper; // its `steps` is the card's steps choice
    TapeCard tape;
};

// One part loader's choice, reset when a whole preset loads or the list's key
// changes.
struct SectionPresetState {
    std::int32_t selected = -1;
    std::uint64_t generation = 0; // the session's load counter at the choice
    std::string key;              // the effect id the list was made for
};

bool hasEffectView(std::int32_t kind);
// Draws the kind's graph into the area; kinds without one draw nothing.
void drawEffectView(EffectViews& views, std::uint32_t kind, const lumo::ui::Rect& area, EditorContext& context);

void drawDelayEchoes(const lumo::ui::Rect& area, const EditorContext& context);
void drawDistortionCurve(const lumo::ui::Rect& area, const EditorContext& context);
void drawEqResponse(const lumo::ui::Rect& area, const EditorContext& context);
void drawMbsatBands(const lumo::ui::Rect& area, const EditorContext& context);
void drawReverbTail(const lumo::ui::Rect& area, const EditorContext& context);
void drawStutterSteps(const lumo::ui::Rect& area, const EditorContext& context);
void drawSweptResponse(SweptResponseCache& cache, std::uint32_t kind, const lumo::ui::Rect& area,
                       const EditorContext& context);
// Draws the gain cycle and lets the pointer paint it; edits go through the
// context's tracked edits ("Draw volume shape").
void drawVolumeShaper(ShapePainter& painter, const lumo::ui::Rect& area, EditorContext& context);

// The strip of a panel above its content.
lumo::ui::Rect panelTitleRow(const lumo::ui::Panel& panel);

// The part loader: a dropdown of the library's section presets for the scope
// (and, for effects, the effect `key`), right-aligned in `row` leaving
// reserve + 8 units free at its right edge. Draws nothing without a session
// or without presets to offer. A choice loads that section as one undo step.
void drawSectionPresets(SectionPresetState& state, const char* id, const lumo::ui::Rect& row,
                        const EditorContext& context, std::uint32_t scope, const char* placeholder,
                        const std::string& key, float reserve);

} // namespace lumo::editor
