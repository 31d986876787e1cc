#pragma once
// Small operations that many widgets share: smoothing, tooltips, flash timers,
// the sampled value history of the trace view and the nearest-segment search.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/core/rect.h"

namespace lumo::ui {

// Moves `current` towards `target` with time constant tau: after tau seconds
// 98 % of the way (1 - e^-4). tau <= 0 jumps; a negative dt counts as 0.
float smoothTowards(float current, float target, float dt, float tau);

// A tooltip for the last item while it is hovered (after the theme's delay).
// The tooltip opens under the hovered item (the last one added), or under
// `below` when given (a control whose hit area is only part of it), so that it
// covers neither the control's own value nor its neighbours' beside it; above
// it where the display has no room below. Its text keeps the UI's size where
// the item is drawn fitted smaller.
void itemTooltip(std::string_view text, const Rect* below = nullptr);

// Where the pointer is for a gesture in progress: the mouse position while it
// is known, else the last position the UI library saw (the platform reports
// no position while the pointer is outside an uncaptured window). A drag
// holds still while the pointer is away and follows it again on its return.
ImVec2 pointerPosition();

// A caption of a control (a knob's name, say) that tooltips of other items
// keep clear of: a tooltip that would cover one opens on another side of its
// item. Kept for the frame it is drawn in and the next.
void keepCaptionClear(const Rect& caption);

// Flashes fade quadratically from 1 to 0 over their duration; an entry is
// forgotten the first time it is read after it ended.
void startFlash(ImGuiID id);
float flashLevel(ImGuiID id, float duration);

// A ring of samples taken at a fixed interval; each slot keeps the largest value
// pushed during its time.
struct ValueHistory {
    std::vector<float> values;
    std::uint64_t head = 0;
    std::uint64_t count = 0;
    float interval = 0.0f;
    bool started = false;
    double origin = 0.0;
    std::int64_t steps = 0;
    float pending = 0.0f;
    bool hasPending = false;
    float last = 0.0f;

    static ValueHistory make(float windowSeconds, float intervalSeconds);
    void push(float value, double now);
    // j = 0 is the oldest stored sample, count - 1 the newest.
    float sampleAt(std::int64_t j) const;
    // Fraction of the current slot that has passed (0..1); 0 before any push.
    float phase(double now) const;
};

struct SegmentHit {
    std::int32_t index = -1;
    float distance = 0.0f;
    float t = 0.0f;
};

// The polyline segment nearest to p; ties keep the earlier segment.
SegmentHit nearestSegment(ImVec2 p, std::span<const ImVec2> points);
// Where the projection of p falls on a..b, limited to 0..1.
float segmentParam(ImVec2 p, ImVec2 a, ImVec2 b);

} // namespace lumo::ui
