#pragma once
// The Modulation page: everything that moves a sound over time on one screen.
// The LFO section fills the left column, the envelope panel and the breath
// panel the right one, and the timeline recorder runs across the bottom.
// Main thread, inside a frame; nothing of it is saved.
#include <array>
#include <cstdint>

#include "editor/graphs/effect_views.h"
#include "editor/graphs/shape_painter.h"
#include "editor/pages/modulation_envelopes.h"
#include "editor/pages/modulation_timeline.h"
#include "ui/core/rect.h"
#include "ui/core/view.h"

namespace lumo::editor {

struct EditorContext;

// The strip heights the page gives its timeline, breath panel and envelope
// panel for a page area height, in logical units (before scaling). On a page
// too short for the envelope panel below those two, the breath panel stands
// beside it instead, `breathWidth` wide and as tall as both (`breath`).
struct ModulationHeights {
    float timeline = 0.0f;
    float breath = 0.0f;
    float breathWidth = 0.0f; // above 0: beside the envelope panel
};
ModulationHeights modulationHeights(float areaHeight);

// The parameter rows of LFO n (0..3).
struct LfoRows {
    std::uint32_t rate, division, depth, shape, delay, fade, mode, sync, unipolar, oneShot, phase;
};
LfoRows lfoRows(std::int32_t lfo);

inline constexpr std::int32_t kCustomLfoShape = 6;

class ModulationTab {
public:
    ModulationTab();

    void draw(lumo::ui::Rect area, EditorContext& ctx, const lumo::ui::FrameInfo& frame);
    void drawBreath(lumo::ui::Rect area, EditorContext& ctx);
    void drawLfos(lumo::ui::Rect area, EditorContext& ctx);
    void drawLfoPanel(lumo::ui::Rect content, EditorContext& ctx);
    void drawLfoControls(lumo::ui::Rect area, EditorContext& ctx);
    void drawLfoShape(lumo::ui::Rect area, EditorContext& ctx);

    std::int32_t selectedLfo = 0;
    std::array<std::int32_t, 4> lfoSteps{};
    ShapePainter shapePainter;
    SectionPresetState partLoader; // the title row's "Mod preset..." part loader
    EnvelopePanel envelopes;
    Timeline timeline;

    // Where the last frame put the shape plot and its phase strip.
    struct LfoLayout {
        lumo::ui::Rect plot;
        lumo::ui::Rect phaseStrip;
        lumo::ui::Rect steps; // zero unless the shape is Custom
        std::array<lumo::ui::Rect, 4> toggles{};
    };
    const LfoLayout& lastLfoLayout() const { return lfoLayout_; }

private:
    LfoLayout lfoLayout_;
    bool compactBreath_ = false; // this frame: one row of breath knobs on a short page
};

} // namespace lumo::editor
