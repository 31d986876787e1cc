#pragma once
// Two live views on the plot kit: a magnitude spectrum (levels in dB over
// frequencies) with an optional reference, tilt and falling peak hold, drawn
// into a plot the caller opened; and a scrolling trace of live 0..1 values over
// the last seconds, a complete plot of its own. Colours are 0xAARRGGBB.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/core/shared_ops.h"
#include "ui/plot/plot.h"
#include "ui/theme/palette.h"

namespace lumo::ui {

struct SpectrumCurve {
    std::span<const float> frequencies; // Hz
    std::span<const float> levels;      // dB; the shorter span counts
};

struct SpectrumOptions {
    float slope = 0.0f;               // tilt in dB per octave about 1 kHz
    std::span<const float> reference; // levels of a grey reference curve; empty for none
    bool peakHold = false;
    std::uint32_t colour = palette(Col::Accent);
};

struct SpectrumState {
    std::vector<float> peaks;
    std::vector<ImVec2> points;
};

struct TraceSource {
    std::string_view label;
    float value = 0.0f; // clamped to 0..1 where used
    std::uint32_t lineColour = palette(Col::Accent);
    std::uint32_t highlightColour = 0;
    std::uint32_t dimColour = 0;
    std::uint32_t fillColour = palette(Col::AccentFill);
    std::uint32_t faintColour = 0;
};

struct TraceOptions {
    float window = 4.0f; // seconds shown; at least 0.1
    float rate = 30.0f;  // samples per second; at least 1
    bool legend = false;
    bool fill = false;
    std::string_view title;
};

struct TraceState {
    std::vector<ValueHistory> histories;
    float window = 0.0f;
    float rate = 0.0f;
};

void spectrum(const char* id, Plot& plot, const SpectrumCurve& curve, const SpectrumOptions& options = {});
void trace(const char* id, const Rect& area, std::span<const TraceSource> sources, const TraceOptions& options = {});
// Legend rows (dot, name, value in percent); consumes the area from the top.
void traceLegend(ImDrawList* list, Rect& area, std::span<const TraceSource> rows);

} // namespace lumo::ui
