#pragma once
// The Modulation page's recorder: from the moment a note starts it samples
// twelve live modulation values 60 times a second for eight seconds and draws
// them as stacked traces that the pointer can scrub. Fixed storage, no heap
// memory; main thread.
#include <array>
#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "editor/graphs/timeline_axis.h"
#include "ui/core/rect.h"
#include "ui/core/view.h"

namespace lumo::instrument {
class SynthView;
}

namespace lumo::editor {

struct EditorContext;

inline constexpr std::uint32_t kTimelineTracks = 12;

struct TimelineTrack {
    std::string_view name;
    bool bipolar = false;
    std::uint32_t colour = 0; // 0xAARRGGBB
    float (*read)(const lumo::instrument::SynthView&) = nullptr;
};

// The twelve tracks, top to bottom.
extern const std::array<TimelineTrack, kTimelineTracks> timelineTracks;

// The layout of a drawn timeline, kept for tests and pictures.
struct TimelineLayout {
    lumo::ui::Rect plot;
    std::int32_t scrub = -1;
};

class Timeline {
public:
    Timeline() = default;

    // One sample frame: the engine's notes-started count and the twelve values.
    void record(std::uint32_t counter, const float values[kTimelineTracks]);
    // Samples when due, then draws into area.
    void draw(lumo::ui::Rect area, EditorContext& ctx, const lumo::ui::FrameInfo& frame);

    std::array<std::array<float, kTimelineSamples>, kTimelineTracks> values{};
    std::uint32_t count = 0;
    bool recording = false;
    std::uint32_t lastCounter = 0;
    bool primed = false;
    double interval = 1.0 / 60.0;
    double nextSample = 0.0;

    const TimelineLayout& lastLayout() const { return layout_; }

private:
    void sample(const lumo::instrument::SynthView& engine, double time);

    TimelineLayout layout_;
    std::array<ImVec2, kTimelineSamples> scratch_{}; // trace points of one track
};

} // namespace lumo::editor
