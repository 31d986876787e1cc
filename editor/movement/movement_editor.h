#pragma once
// The movement editor: the popup that shows, for one parameter row, what moves
// that control and how to make it move. From the top: a title, the control's
// drawn motion (for the rows that can carry one), every routing onto the row
// with its depth, lag, audio-rate switch and remove button, and "Add movement"
// with the ready-made intents. A knob (or any other control) asks for it with
// request(); the view draws it last in every frame, in both modes. Every change
// goes through the parameter store and the tracked patch edits: the popup keeps
// no copy of the sound and redraws from the engine each frame. Main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/dsp/modulation/knob_motion.h"
#include "ui/param/param_info.h"
#include "ui/core/rect.h"
#include "ui/widgets/contour.h"

namespace lumo::editor {

struct EditorContext;

// The popup's own value descriptions.
lumo::ui::ParamInfo amountParamInfo();
lumo::ui::ParamInfo lengthParamInfo();
lumo::ui::ParamInfo depthParamInfo();
lumo::ui::ParamInfo lagParamInfo();

// New drawn motions for a row: 1 s long at amount 1, every curve straight.
// Swell rises to the peak at the middle and falls back; flat stays at 0.
lumo::dsp::KnobMotionTrack makeSwellMotion(std::uint32_t row, float peak);
lumo::dsp::KnobMotionTrack makeFlatMotion(std::uint32_t row);

class MovementEditor {
public:
    struct Request {
        std::uint32_t row = 0;
        lumo::ui::Rect anchor;
    };

    // Opens the popup for a parameter row under the rectangle it was asked
    // from, at the next frame. One request per editor: a later request made
    // before that frame replaces the earlier one.
    void request(std::uint32_t row, const lumo::ui::Rect& anchor) { pending_ = Request{row, anchor}; }
    const std::optional<Request>& pending() const { return pending_; }
    void close() { pending_.reset(); }

    // Once per frame, last: takes up a pending request and draws the popup
    // while it is open (a click outside closes it).
    void draw(EditorContext& context);

    std::uint32_t row() const { return row_; }
    const lumo::ui::Rect& anchor() const { return anchor_; }
    // The popup was drawn in the last frame.
    bool isOpen() const { return open_; }

    // A contour point's label: "25% of Length, +0.60".
    static std::string pointLabel(int index, const lumo::ui::ContourPoint& point);

private:
    // Each takes the height it uses from the top of the area.
    void drawMotion(lumo::ui::Rect& area, EditorContext& context);
    void drawRoutings(lumo::ui::Rect& area, EditorContext& context);
    void drawIntents(const lumo::ui::Rect& buttonRow, EditorContext& context);
    bool shapeButton(lumo::ui::Rect& row, const char* id, const char* label, EditorContext& context);

    std::optional<Request> pending_;
    std::uint32_t row_ = 0;
    lumo::ui::Rect anchor_;
    std::vector<lumo::ui::ContourPoint> points_;
    bool open_ = false;
};

} // namespace lumo::editor
