#pragma once
// The Modulation page's envelope panel: a chooser between the amp envelope,
// the two mod envelopes and the two MSEGs. Envelopes are edited on their graph
// (stage handles and bend zones, store gestures); MSEGs on the toolkit's
// contour editor, each change handed to the patch edits as a whole shape.
// Main thread, inside a frame.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/core/rect.h"
#include "ui/widgets/contour.h"

namespace lumo::editor {

struct EditorContext;

// The nine rows of an envelope: delay, attack, hold, decay, sustain, release,
// attack curve, decay curve, release curve.
using EnvelopeRows = std::array<std::uint32_t, 9>;
using EnvelopeNumbers = std::array<float, 9>;

// The rows of the amp envelope (0) and mod envelopes 1 and 2; envelope clamped to 0..2.
const EnvelopeRows& envelopeRows(std::int32_t envelope);

class EnvelopePanel {
public:
    void draw(lumo::ui::Rect area, EditorContext& ctx);
    void drawEnvelope(lumo::ui::Rect body, EditorContext& ctx, std::int32_t envelope);
    void drawMseg(lumo::ui::Rect body, EditorContext& ctx, std::int32_t index);

    // Hover text of stage handle 0..5; empty for any other stage.
    static std::string stageLabel(std::uint32_t stage, const EnvelopeRows& rows, const EnvelopeNumbers& values);
    // "%.2f s, %+.2f" of the point's time and value.
    static std::string pointLabel(std::int32_t index, const lumo::ui::ContourPoint& p);

    std::uint32_t page = 0; // 0 amp, 1 and 2 mod envelopes, 3 and 4 MSEGs
    std::int32_t dragIndex = -1; // 0-5 stage handles, 6-8 bend zones
    EnvelopeNumbers start{0.0f, 0.01f, 0.0f, 0.3f, 0.7f, 0.5f, 0.0f, 0.0f, 0.0f};
    float pressScale = 0.0f;
    std::array<float, 2> viewLength{};
    std::array<bool, 2> editing{};
    std::vector<lumo::ui::ContourPoint> points;

    // What the last frame laid out, for tests and pictures.
    struct Layout {
        lumo::ui::Rect graph;   // the envelope graph, or the MSEG contour area
        std::array<ImVec2, 6> handles{};
        std::array<lumo::ui::Rect, 3> bendZones{}; // zero width: no zone
        bool marker = false;
        ImVec2 markerPoint{};
        std::string hoverText;
    };
    const Layout& lastLayout() const { return layout_; }

private:
    Layout layout_;
};

} // namespace lumo::editor
