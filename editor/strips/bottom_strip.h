#pragma once
// The strip at the bottom of the advanced view, left to right: the morph
// (hold the whole sound in A and in B, then blend between them), the four
// macros with their draggable source chips, and the master section (volume,
// master tune, voice count and CPU load). Main thread, inside a frame.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/rect.h"
#include "ui/theme/palette.h"

namespace lumo::instrument {
class ParamStore;
}

namespace lumo::editor {

struct EditorContext;

struct MacroSlot {
    std::uint32_t source; // the macro's modulation source, dragged from its chip
    std::uint32_t row;    // the macro's parameter row, under its knob
};
inline constexpr std::array<MacroSlot, 4> kMacroSlots = {{{6, 75}, {7, 76}, {24, 253}, {25, 254}}};

inline constexpr float kMasterWidth = 250.0f;
inline constexpr float kMacrosWidth = 360.0f;
inline constexpr float kBottomStripGap = 10.0f;

// Colours of the CPU readout: at least 0.9 load, at least 0.7, below.
inline constexpr std::uint32_t kLoadHighColour = lumo::ui::palette(lumo::ui::Col::Alert);
inline constexpr std::uint32_t kLoadRaisedColour = lumo::ui::palette(lumo::ui::Col::Warning);

// Whether the engine renders, as the editor's frames see the live snapshot's
// block count: a count that moved within the last kQuietSeconds of frame
// time. A host that stops processing leaves the snapshot's last load behind;
// half a second is several of the longest blocks hosts use (8,192 frames at
// 44.1 kHz take 0.19 s) and short enough that the meter follows a stop.
class RenderActivity {
public:
    static constexpr double kQuietSeconds = 0.5;
    // Each frame: the snapshot's block count and the frame's time in seconds.
    // A count never seen moving (the first frame's, or one that stood still
    // since) is no sign of rendering.
    bool update(std::uint64_t blocks, double now);

private:
    bool seen_ = false;
    bool moved_ = false;
    std::uint64_t blocks_ = 0;
    double movedAt_ = 0.0;
};

class BottomStrip {
public:
    void draw(const lumo::ui::Rect& rect, EditorContext& context);
    void drawMorph(const lumo::ui::Rect& rect, EditorContext& context);
    void drawMacros(const lumo::ui::Rect& rect, EditorContext& context);
    void drawMaster(const lumo::ui::Rect& rect, EditorContext& context);

    // Captures every parameter value into side 0 (A) or 1 (B), replacing it.
    void hold(std::uint32_t side, const lumo::instrument::ParamStore& store);
    bool isHeld(std::uint32_t side) const;
    // Sets every row that differs between A and B to A + (B - A) x amount,
    // amount limited to 0..1; other rows are not touched.
    void setMorphAmount(lumo::instrument::ParamStore& store, float amount);
    float morphAmount() const { return amount_; }
    // One store gesture per differing row, in row order.
    void beginMorphGesture(lumo::instrument::ParamStore& store);
    void endMorphGesture(lumo::instrument::ParamStore& store);
    // Between the fader's begin and end: the view ends it if it goes first.
    bool morphGestureOpen() const { return morphGestureOpen_; }
    // A row takes part when both sides are held and its values are not equal
    // (a NaN on either side counts as not equal).
    bool differs(std::size_t row) const;

    // The panels of the last frame, for tests.
    struct Layout {
        lumo::ui::Rect morph;
        lumo::ui::Rect macros;
        lumo::ui::Rect master;
    };
    const Layout& lastLayout() const { return layout_; }

private:
    std::optional<std::vector<float>> snapshotA_;
    std::optional<std::vector<float>> snapshotB_;
    float amount_ = 0.0f;
    bool morphGestureOpen_ = false;
    Layout layout_;
    RenderActivity rendering_;
};

// The CPU readout: the rounded percentage followed by "%", and its colour.
struct LoadReadout {
    std::string text;
    std::uint32_t colour;
};
LoadReadout loadReadout(float load);
// What the readout shows while no blocks come: no figure.
LoadReadout idleLoadReadout();


} // namespace lumo::editor
