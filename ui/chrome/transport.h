#pragma once
// The transport: back to the start, play or stop, record, loop, a tempo and a
// swing slider and the play position as bar.beat.sixteenth. The caller starts
// and stops playback and owns the position; this only draws and reports.
#include <cstdint>
#include <string>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/param/param.h"
#include "ui/widgets/list.h"

namespace lumo::ui {

struct TransportState {
    bool playing = false;
    bool recording = false;
    bool looping = false;
    double beats = 0.0;          // play position in quarter notes from the start
    std::int32_t numerator = 4;   // values below 1 count as 1
    std::int32_t denominator = 4; // values below 1 count as 1
};

struct TransportOptions {
    bool rewind = false;
    bool record = false;
    bool loop = false;
    bool position = false;
    std::uint32_t tempoMode = 0;        // 0 tempo slider, 1 read-only, 2 none
    const char* tempoTooltip = nullptr;
    Param* swing = nullptr;             // null hides the swing slider
    bool spaceKey = false;              // Space toggles playback
    bool pill = false;                  // one capsule with segments
    std::uint32_t align = 0;            // 0 left, 1 centre, 2 right
};

struct TransportResult {
    bool play = false; // toggle playback
    bool rewind = false;
    bool record = false;
    bool loop = false;
    SliderResult tempo;
    SliderResult swing;
};

TransportResult drawTransport(const char* id, const Rect& area, const TransportState& state, Param* tempo,
                              const TransportOptions& options);
TransportResult transport(const char* id, const Rect& area, const TransportState& state, Param* tempo,
                          const TransportOptions& options);
// Without a tempo slider.
TransportResult transportDisplay(const char* id, const Rect& area, const TransportState& state,
                                 const TransportOptions& options);
// The design size the transport is fitted from.
ImVec2 transportSize(const TransportOptions& options);
// "bar.beat.sixteenth", each counted from 1; sixteenths of a quarter note.
std::string positionText(double beats, std::int32_t numerator, std::int32_t denominator);

} // namespace lumo::ui
