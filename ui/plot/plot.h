#pragma once
// The plot kit: a framed plotting area with a linear or logarithmic axis on each
// side, tick generators for the usual scales of a synthesizer, a grid with
// labels, curves, fills, bands, reference lines, a play cursor and the pointer
// over the plot. Colours are 0xAARRGGBB; thicknesses and the padding are logical
// px. Immediate mode: beginPlot .. endPlot once per frame on the UI thread.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/paint/paint.h"

namespace lumo::ui {

struct PlotAxis {
    std::uint32_t mapping = 0; // 1 logarithmic; any other value linear
    float min = 0.0f;          // value at pixelFrom
    float max = 1.0f;          // value at pixelTo
    float pixelFrom = 0.0f;
    float pixelTo = 1.0f;

    constexpr PlotAxis() = default;
    // A linear axis over lo..hi.
    constexpr PlotAxis(float lo, float hi) : min(lo), max(hi) {}
    constexpr PlotAxis(std::uint32_t mapping_, float lo, float hi, float from = 0.0f, float to = 1.0f)
        : mapping(mapping_), min(lo), max(hi), pixelFrom(from), pixelTo(to) {}

    // 0 at min, 1 at max, not clamped; 0 when min == max. A logarithmic axis
    // floors values at 1e-12 and needs a positive min and max.
    float toUnit(float v) const;
    // The value under a screen coordinate, clamped to the axis range.
    float fromPixel(float p) const;
    // The screen coordinate of a value.
    float toPixel(float v) const { return pixelFrom + (pixelTo - pixelFrom) * toUnit(v); }
};

struct PlotStyle {
    std::string_view title; // empty for none
    bool framed = false;    // panel background and border
    float padding = 0.0f;   // between the frame and the inner rectangle
};

struct Plot {
    const char* id = "";
    Rect frame;
    Rect inner;
    PlotAxis x;
    PlotAxis y;
    ImDrawList* drawList = nullptr;
    bool pointerDone = false;
    std::vector<ImVec2> points; // scratch for every curve call
    bool clipPushed = false;
    // Screen y where the x axis' labels begin (plotGrid sets it); vertical
    // lines end there, so none crosses a label. Not a number: no labels.
    float xLabelsTop = NAN;

    // The lower end of a vertical line: above the x labels, if any.
    float verticalBottom() const {
        const float bottom = inner.y + inner.height;
        return xLabelsTop < bottom ? xLabelsTop : bottom;
    }

    // Fills `points` with the screen points of the pairs, up to the shorter span.
    void project(std::span<const float> xs, std::span<const float> ys);
    ImVec2 toScreen(float vx, float vy) const { return ImVec2(x.toPixel(vx), y.toPixel(vy)); }
};

struct Tick {
    float value = 0.0f;
    bool major = false;
    std::string label; // empty for none
};

struct PlotPointer {
    bool hovered = false;
    bool clicked = false;
    bool doubleClicked = false;
    bool rightClicked = false;
    bool held = false;
    bool started = false;
    bool ended = false;
    ImVec2 mouse{};
    float x = 0.0f;
    float y = 0.0f;
};

// 1, 2, 5 or 10 times a power of ten near range / count; 1 for a non-positive
// range or count.
float niceStep(float range, int count);
std::vector<Tick> niceTicks(float min, float max, int count, const std::string& suffix);
// Multiples of step; the tick at 0 reads "0 dB".
std::vector<Tick> dbTicks(float min, float max, float step);
// Seconds ("1.5s"), below one second in whole milliseconds ("500ms").
std::vector<Tick> timeTicks(float min, float max, int count);
// 1..9 times each power of ten; labels on the decades from 10 up ("100", "1k").
std::vector<Tick> logTicks(float min, float max);

// "C4" for 60, "C#4" for 61, "C-1" for 0.
std::string noteName(int note);

Plot beginPlot(const char* id, const Rect& area, const PlotAxis& x, const PlotAxis& y, const PlotStyle& style);
// At most once per plot and frame.
PlotPointer plotPointer(Plot& plot);
void endPlot(Plot& plot);

void plotGrid(Plot& plot, const std::vector<Tick>& xTicks, const std::vector<Tick>& yTicks);
void plotLine(Plot& plot, std::span<const float> xs, std::span<const float> ys, std::uint32_t colour, float thickness);
void plotDashedLine(Plot& plot, std::span<const float> xs, std::span<const float> ys, std::uint32_t colour,
                    float thickness);
void plotFill(Plot& plot, std::span<const float> xs, std::span<const float> ys, float baseValue, std::uint32_t colour);
void plotSeries(Plot& plot, std::span<const float> samples, float x0, float dx, std::uint32_t colour, float thickness);
void plotHLine(Plot& plot, float y, std::uint32_t colour, float thickness);
void plotVLine(Plot& plot, float x, std::uint32_t colour, float thickness);
void plotCursor(Plot& plot, float x);
void plotBand(Plot& plot, float x1, float x2, std::uint32_t colour);

} // namespace lumo::ui
