/*
 * Maps values to pixels and back, picks tick positions and draws curves into the window's ImGui
 * draw list. beginPlot copies the two axes, fits their pixel ranges to the inner rectangle and
 * pushes a clip rectangle; the drawing calls turn values into screen points through those axes,
 * and endPlot pops the clip. Curve calls share plot.points, so each one overwrites the points
 * before it. plotGrid records where the x labels begin, which shortens vertical lines drawn after
 * it, so it has to come before plotVLine and plotCursor.
 */
#include "ui/plot/plot.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui/param/param.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"

namespace lumo::ui {

namespace {

// More ticks than any screen can show means a caller's range or step is off.
constexpr double kMaxTicks = 10000.0;

// The "%.6g" text of v, independent of the process locale.
std::string general6(double v) { return formatGeneral(v, 6); }

// Calls f(value) for every multiple of step within min..max.
template <class F> void forEachMultiple(float min, float max, double step, F&& f) {
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(min) || !std::isfinite(max) || !(max > min)) return;
    // The slack of a millionth of a step keeps a multiple that rounding pushed just past an end:
    // 0.3f / 0.1f is about 3.00000007, and ceil alone would start at 4 instead of 3.
    const double first = std::ceil(static_cast<double>(min) / step - 1e-6);
    const double last = std::floor(static_cast<double>(max) / step + 1e-6);
    if (!(last - first < kMaxTicks)) return;
    // + 0.0f: the multiple at zero is +0, never "-0".
    for (double i = first; i <= last; i += 1.0) f(static_cast<float>(step * i) + 0.0f);
}

bool between(float v, float a, float b) { return v >= std::min(a, b) && v <= std::max(a, b); }

} // namespace

float PlotAxis::toUnit(float v) const {
    if (max == min) return 0.0f;
    // Equal ratios take equal distances: on 20..20000 the value 200 gives log(10) / log(1000), a
    // third of the way.
    if (mapping == 1) return std::log(std::max(v, 1e-12f) / min) / std::log(max / min);
    return (v - min) / (max - min);
}

float PlotAxis::fromPixel(float p) const {
    if (pixelTo == pixelFrom) return min;
    float t = (p - pixelFrom) / (pixelTo - pixelFrom);
    // std::clamp would hand NaN back, so a NaN position is sent to the min end first.
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    const float v = mapping == 1 ? min * std::pow(max / min, t) : min + (max - min) * t;
    // Rounding can step past an end of the range; std::clamp needs its limits in order, which a
    // reversed axis does not give.
    return std::clamp(v, std::min(min, max), std::max(min, max));
}

float niceStep(float range, int count) {
    if (!(range > 0.0f) || count < 1 || !std::isfinite(range)) return 1.0f;
    const double r = static_cast<double>(range) / count;
    // The power of ten at or below r leaves m between about 1 and 10, and the cuts below choose
    // the round factor: range 10 with count 4 gives r = 2.5, p = 1, m = 2.5 and a step of 2.
    const double p = std::pow(10.0, std::floor(std::log10(r)));
    const double m = r / p;
    double step = 10.0 * p;
    if (m < 1.5) step = p;
    else if (m < 3.5) step = 2.0 * p;
    else if (m < 7.5) step = 5.0 * p;
    return static_cast<float>(step);
}

std::vector<Tick> niceTicks(float min, float max, int count, const std::string& suffix) {
    std::vector<Tick> ticks;
    forEachMultiple(min, max, niceStep(max - min, count),
                    [&](float v) { ticks.push_back({v, true, general6(v) + suffix}); });
    return ticks;
}

// Ticks count from zero, not from min: -50..6 with step 12 gives -48, -36, -24, -12 and 0.
std::vector<Tick> dbTicks(float min, float max, float step) {
    std::vector<Tick> ticks;
    forEachMultiple(min, max, step, [&](float v) { ticks.push_back({v, true, v == 0.0f ? "0 dB" : general6(v)}); });
    return ticks;
}

std::vector<Tick> timeTicks(float min, float max, int count) {
    std::vector<Tick> ticks;
    const float step = niceStep(max - min, count);
    forEachMultiple(min, max, step, [&](float v) {
        // The unit is chosen per tick: 0..2 with count 4 steps by 0.5 and reads 0s, 500ms, 1s,
        // 1.5s, 2s.
        if (step < 1.0f && std::fabs(v) < 1.0f && v != 0.0f)
            ticks.push_back({v, true, general6(std::round(static_cast<double>(v) * 1000.0)) + "ms"});
        else
            ticks.push_back({v, true, general6(v) + "s"});
    });
    return ticks;
}

std::vector<Tick> logTicks(float min, float max) {
    std::vector<Tick> ticks;
    if (!(min > 0.0f) || !(min < max) || !std::isfinite(max)) return ticks;
    const float first = std::floor(std::log10(min));
    const float last = std::ceil(std::log10(max));
    for (float d = first; d <= last; d += 1.0f) {
        for (int m = 1; m <= 9; ++m) {
            const float v = static_cast<float>(m) * std::pow(10.0f, d);
            // The float power can land slightly off an end of the range, so 0.01% of slack keeps a
            // tick there. Other multiples of the outer decades are dropped, such as 10 on
            // 20..20000.
            if (!(v >= min * 0.9999f && v <= max * 1.0001f)) continue;
            Tick t{v, m == 1, {}};
            if (t.major && d >= 1.0f) t.label = v >= 1000.0f ? general6(v / 1000.0f) + "k" : general6(v);
            ticks.push_back(std::move(t));
        }
    }
    return ticks;
}

std::string noteName(int note) {
    static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const long long n = note;
    // The % operator keeps the sign of its left side, so 12 is added to bring the remainder to
    // 0..11: note -1 gives 11 and octave (-1 - 11) / 12 - 1 = -2, which reads "B-2".
    const long long semitone = ((n % 12) + 12) % 12;
    const long long octave = (n - semitone) / 12 - 1;
    return std::string(kNames[semitone]) + std::to_string(octave);
}

void Plot::project(std::span<const float> xs, std::span<const float> ys) {
    points.clear();
    const std::size_t n = std::min(xs.size(), ys.size());
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) points.push_back(toScreen(xs[i], ys[i]));
}

Plot beginPlot(const char* id, const Rect& area, const PlotAxis& x, const PlotAxis& y, const PlotStyle& style) {
    const float s = scale();
    Plot plot;
    // Only the pointer is kept, so the id text has to live until endPlot.
    plot.id = id;
    plot.frame = area;
    plot.x = x;
    plot.y = y;
    plot.drawList = ImGui::GetWindowDrawList();
    ImDrawList* list = plot.drawList;
    if (style.framed) {
        rectFilled(list, area, palette(Col::Well), 4.0f);
        rectOutline(list, area, palette(Col::Border), 4.0f, 1.0f);
    }
    const float pad = style.padding * s;
    plot.inner = area.inset(pad);
    plot.x.pixelFrom = plot.inner.x;
    plot.x.pixelTo = plot.inner.x + plot.inner.width;
    // Screen y grows downwards, so the axis' min belongs to the bottom edge.
    plot.y.pixelFrom = plot.inner.y + plot.inner.height;
    plot.y.pixelTo = plot.inner.y;
    // Clips to the whole area, not to the inner rectangle, so curves may run into the padding;
    // endPlot has to pop this on the same draw list.
    list->PushClipRect(area.min(), area.max(), true);
    plot.clipPushed = true;
    if (!style.title.empty())
        drawText(list, ImVec2(area.x + 6.0f * s, area.y + 3.0f * s), style.title, 0, palette(Col::TextDim));
    return plot;
}

PlotPointer plotPointer(Plot& plot) {
    PlotPointer r;
    // Tells endPlot that the item is already submitted, so that it is not added twice in a frame
    // under one id.
    plot.pointerDone = true;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID itemId = window->GetID(plot.id);
    const ImRect box(plot.frame.min(), plot.frame.max());
    ImGui::ItemAdd(box, itemId);
    bool pressed = ImGui::ButtonBehavior(box, itemId, &r.hovered, &r.held,
                                         static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_MouseButtonLeft) | static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_PressedOnClick));
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID heldKey = ImHashStr("held", 0, itemId);
    // Last frame's held state has to be read before it is overwritten; comparing the two gives the
    // one-frame started and ended flags.
    const bool before = storage->GetBool(heldKey, false);
    storage->SetBool(heldKey, r.held);
    // The count belongs to this frame's press: a double click sets clicked on its first press and
    // doubleClicked on its second, and a third quick press sets neither.
    const int clicks = io.MouseClickedCount[ImGuiMouseButton_Left];
    r.clicked = pressed && clicks == 1;
    r.doubleClicked = pressed && clicks == 2;
    r.rightClicked = r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    r.started = r.held && !before;
    r.ended = before && !r.held;
    r.mouse = pointerPosition();
    r.x = plot.x.fromPixel(r.mouse.x);
    r.y = plot.y.fromPixel(r.mouse.y);
    return r;
}

void endPlot(Plot& plot) {
    // Submits the item even when the caller did not ask for the pointer, so a press on the plot is
    // still taken by the plot and the stored held state stays current.
    if (!plot.pointerDone) plotPointer(plot);
    if (plot.clipPushed) {
        plot.drawList->PopClipRect();
        plot.clipPushed = false;
    }
    plot.points.clear();
    plot.points.shrink_to_fit();
}

void plotGrid(Plot& plot, const std::vector<Tick>& xTicks, const std::vector<Tick>& yTicks) {
    const float s = scale();
    const float m = 4.0f * s;
    ImDrawList* list = plot.drawList;
    const Rect& in = plot.inner;
    const float right = in.x + in.width;
    const float bottom = in.y + in.height;
    // The x labels sit along the bottom, centred on their lines; the lines
    // stop half a margin above them.
    for (const Tick& t : xTicks)
        if (!t.label.empty() && between(t.value, plot.x.min, plot.x.max))
            plot.xLabelsTop = std::max(bottom - measureText(t.label, 0).y - m, in.y);
    // This is a second pass because the lines need the final xLabelsTop before they are drawn.
    for (const Tick& t : xTicks) {
        if (!between(t.value, plot.x.min, plot.x.max)) continue;
        const float p = std::floor(plot.x.toPixel(t.value));
        if (!std::isfinite(p)) continue;
        list->AddLine(ImVec2(p + 0.5f, in.y), ImVec2(p + 0.5f, plot.verticalBottom()),
                      toImColour(t.major ? palette(Col::GridMajor) : palette(Col::GridMinor)), s);
        if (t.label.empty()) continue;
        const ImVec2 size = measureText(t.label, 0);
        // Centred on the line but kept inside: with a right edge of 200, m = 4 and a label 30
        // wide, a tick at 199 starts its label at 166 instead of 184.5. The left limit comes last,
        // so it wins when the label is wider than the plot.
        const float lx = std::max(std::min(p + 0.5f - size.x / 2.0f, right - size.x - m), in.x + m);
        drawText(list, ImVec2(lx, bottom - size.y - m / 2.0f), t.label, 0, palette(Col::GridLabel));
    }
    for (const Tick& t : yTicks) {
        if (!between(t.value, plot.y.min, plot.y.max)) continue;
        const float p = std::floor(plot.y.toPixel(t.value));
        if (!std::isfinite(p)) continue;
        list->AddLine(ImVec2(in.x, p + 0.5f), ImVec2(right, p + 0.5f), toImColour(t.major ? palette(Col::GridMajor) : palette(Col::GridMinor)), s);
        if (t.label.empty()) continue;
        const ImVec2 size = measureText(t.label, 0);
        const float ly = std::max(std::min(p + 0.5f - size.y - s, bottom - size.y), in.y);
        drawText(list, ImVec2(in.x + m, ly), t.label, 0, palette(Col::GridLabel));
    }
}

void plotLine(Plot& plot, std::span<const float> xs, std::span<const float> ys, std::uint32_t colour, float thickness) {
    plot.project(xs, ys);
    polyline(plot.drawList, plot.points, colour, thickness);
}

void plotDashedLine(Plot& plot, std::span<const float> xs, std::span<const float> ys, std::uint32_t colour,
                    float thickness) {
    plot.project(xs, ys);
    dashedPolyline(plot.drawList, plot.points, colour, thickness, 4.0f, 3.0f);
}

void plotFill(Plot& plot, std::span<const float> xs, std::span<const float> ys, float baseValue, std::uint32_t colour) {
    plot.project(xs, ys);
    fillToY(plot.drawList, plot.points, plot.y.toPixel(baseValue), colour);
}

void plotSeries(Plot& plot, std::span<const float> samples, float x0, float dx, std::uint32_t colour, float thickness) {
    plot.points.clear();
    plot.points.reserve(samples.size());
    // Each x is computed from its index, not summed up, so rounding does not build up along the
    // series.
    for (std::size_t i = 0; i < samples.size(); ++i)
        plot.points.push_back(plot.toScreen(x0 + static_cast<float>(i) * dx, samples[i]));
    polyline(plot.drawList, plot.points, colour, thickness);
}

void plotHLine(Plot& plot, float y, std::uint32_t colour, float thickness) {
    const float p = plot.y.toPixel(y);
    if (!std::isfinite(p)) return;
    plot.drawList->AddLine(ImVec2(plot.inner.x, p), ImVec2(plot.inner.x + plot.inner.width, p), toImColour(colour),
                           thickness * scale());
}

void plotVLine(Plot& plot, float x, std::uint32_t colour, float thickness) {
    const float p = plot.x.toPixel(x);
    if (!std::isfinite(p)) return;
    plot.drawList->AddLine(ImVec2(p, plot.inner.y), ImVec2(p, plot.verticalBottom()), toImColour(colour),
                           thickness * scale());
}

void plotCursor(Plot& plot, float x) { plotVLine(plot, x, palette(Col::Playhead), 2.0f); }

void plotBand(Plot& plot, float x1, float x2, std::uint32_t colour) {
    const float left = plot.inner.x;
    const float right = plot.inner.x + plot.inner.width;
    float a = plot.x.toPixel(x1);
    float b = plot.x.toPixel(x2);
    // Only NaN is refused: on a linear axis an infinite end clamps to the edge of the plot, which
    // gives a band open on that side.
    if (std::isnan(a) || std::isnan(b)) return;
    a = std::clamp(a, left, right);
    b = std::clamp(b, left, right);
    // Equal ends mean an empty band or one wholly off one side: in 100..300, pixels 320..400 both
    // clamp to 300, while 50..180 becomes 100..180.
    if (a == b) return;
    plot.drawList->AddRectFilled(ImVec2(std::min(a, b), plot.inner.y),
                                 ImVec2(std::max(a, b), plot.inner.y + plot.inner.height), toImColour(colour));
}

} // namespace lumo::ui
