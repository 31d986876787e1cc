#include "gallery_fixture.h"

#include <cmath>
#include <functional>

#include <imgui.h>

#include "ui/core/context.h"
#include "ui/plot/plot.h"
#include "ui/plot/views.h"
#include "ui/text/text.h"
#include "ui/paint/paint.h"
#include "ui/widgets/contour.h"
#include "ui/widgets/drag_drop.h"
#include "ui/widgets/fader.h"
#include "ui/widgets/knob.h"
#include "ui/widgets/piano.h"
#include "ui/widgets/steps.h"
#include "ui/widgets/xy_pad.h"

namespace lumo::ui::test {

namespace {

ParamInfo info(const char* name, float min, float max, float def, std::uint32_t unit = 0) {
    ParamInfo i;
    i.name = name;
    i.min = min;
    i.max = max;
    i.def = def;
    i.unitKind = unit;
    return i;
}

constexpr float kCellWidth = 150.0f;
constexpr float kCellHeight = 150.0f;
constexpr float kCaption = 18.0f;
constexpr float kGap = 12.0f;

} // namespace

GalleryView::GalleryView()
    : unitInfo_(info("Cutoff", 0, 1, 0.5f, 3)), stepInfo_(info("Shape", 0, 4, 0)),
      bipolarInfo_(info("Pan", -1, 1, 0)), freqInfo_(info("Freq", 20, 20000, 1000, 1)), steps_(16, 0.0f) {
    stepInfo_.choices = {"Sine", "Tri", "Saw", "Square", "Noise"};
    freqInfo_.mapping = 1;
    for (std::size_t i = 0; i < steps_.size(); ++i)
        steps_[i] = 0.5f + 0.45f * std::sin(static_cast<float>(i) * 0.7f);
}

Rect GalleryView::cellRect(const std::string& caption) const {
    for (const Cell& c : cells_)
        if (c.caption == caption) return c.rect;
    return {};
}

void GalleryView::draw(const FrameInfo& frame) {
    cells_.clear();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float s = scale();
    const Rect& content = frame.content;
    const float w = kCellWidth * s, h = kCellHeight * s, gap = kGap * s;
    const int columns = std::max(1, static_cast<int>((content.width + gap) / (w + gap)));
    int index = 0;
    const auto cell = [&](const std::string& caption, const std::function<void(const Rect&)>& body) {
        const int col = index % columns, row = index / columns;
        ++index;
        const Rect r{content.x + static_cast<float>(col) * (w + gap), content.y + static_cast<float>(row) * (h + gap), w,
                     h};
        Cell c{caption, r, list->VtxBuffer.Size, 0};
        drawLabel(list, {r.x, r.y, r.width, kCaption * s}, caption, 1, 0xFF8A8870, 1);
        const Rect body_{r.x, r.y + kCaption * s, r.width, r.height - kCaption * s};
        ImGui::PushID(caption.c_str());
        body(body_);
        ImGui::PopID();
        c.endVertex = list->VtxBuffer.Size;
        cells_.push_back(c);
    };

    FloatParam knobA(&knobA_, unitInfo_), knobB(&knobB_, stepInfo_), knobC(&knobC_, bipolarInfo_),
        knobD(&knobD_, unitInfo_);
    static const ModArc arcs[] = {{0.3f, 0.8f, 0.62f, 0xFF40A0FF}, {0.1f, 0.4f, -1.0f, 0xFFE0A030}};
    cell("Knob", [&](const Rect& r) {
        KnobOptions o;
        o.hoverGlow = true;
        knob("knob", r, knobA, o);
    });
    cell("Knob stepped", [&](const Rect& r) { knob("knob", r, knobB, {}); });
    cell("Knob modulated", [&](const Rect& r) {
        KnobOptions o;
        o.modRing = true;
        o.modArcs = arcs;
        knob("knob", r, knobC, o);
    });
    cell("Knob disabled", [&](const Rect& r) {
        KnobOptions o;
        o.disabled = true;
        knob("knob", r, knobD, o);
    });

    FloatParam faderA(&faderA_, unitInfo_), faderB(&faderB_, unitInfo_), faderC(&faderC_, bipolarInfo_),
        faderD(&faderD_, unitInfo_);
    static const FaderMark marks[] = {{0.0f, "Off"}, {0.5f, "Half"}, {1.0f, "Full"}};
    const auto centred = [&](const Rect& r, float height) {
        return Rect{r.x, r.y + (r.height - height * s) / 2.0f, r.width, height * s};
    };
    cell("Fader", [&](const Rect& r) { fader("fader", centred(r, 18), faderA, {}); });
    cell("Slider marks", [&](const Rect& r) {
        FaderOptions o;
        o.style = 1;
        o.marks = marks;
        fader("fader", centred(r, 36), faderB, o);
    });
    cell("Fader modulated", [&](const Rect& r) {
        FaderOptions o;
        o.modArcs = arcs;
        o.colour = 0xFF40A0FF;
        fader("fader", centred(r, 18), faderC, o);
    });
    cell("Fader disabled", [&](const Rect& r) {
        FaderOptions o;
        o.disabled = true;
        fader("fader", centred(r, 18), faderD, o);
    });

    FloatParam padX(&padX_, unitInfo_), padY(&padY_, bipolarInfo_);
    cell("XY pad", [&](const Rect& r) { xyPad("pad", r, padX, padY, {"Morph", nullptr}); });
    cell("Steps", [&](const Rect& r) {
        Plot plot = beginPlot("steps", r, PlotAxis(0, 1), PlotAxis(0, 1), {"", true, 4});
        const float n = static_cast<float>(steps_.size());
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            const float x0 = static_cast<float>(i) / n;
            const ImVec2 a = plot.toScreen(x0, steps_[i]);
            const ImVec2 b = plot.toScreen(x0 + 1.0f / n, 0.0f);
            rectFilled(plot.drawList, {a.x + 1, a.y, b.x - a.x - 2, b.y - a.y}, 0xB38DC63F, 0);
        }
        endPlot(plot);
    });
    cell("Plot", [&](const Rect& r) {
        // Padding enough for the title above the top grid label; level labels
        // only inside, so none shares the time labels' row.
        Plot plot = beginPlot("plot", r, PlotAxis(0, 2), PlotAxis(-1, 1), {"Envelope", true, 16});
        plotGrid(plot, timeTicks(0, 2, 2), {{-0.5f, false, "-0.5"}, {0.0f, true, "0"}, {0.5f, false, "0.5"}});
        plotBand(plot, 0.5f, 1.0f, 0x1F8DC63F);
        float xs[64], ys[64];
        for (int i = 0; i < 64; ++i) {
            xs[i] = 2.0f * static_cast<float>(i) / 63.0f;
            ys[i] = std::sin(xs[i] * 4.0f) * std::exp(-xs[i]);
        }
        plotFill(plot, xs, ys, 0.0f, 0x338DC63F);
        plotLine(plot, xs, ys, 0xFF8DC63F, 1.5f);
        plotDashedLine(plot, xs, ys, 0xFF40A0FF, 1.0f);
        plotHLine(plot, 0.0f, 0x668A8870, 1.0f);
        plotCursor(plot, 1.25f);
        endPlot(plot);
    });
    cell("Spectrum", [&](const Rect& r) {
        Plot plot = beginPlot("spectrum", r, PlotAxis(1, 20, 20000), PlotAxis(-60, 6), {"", true, 4});
        plotGrid(plot, logTicks(20, 20000), dbTicks(-60, 6, 24));
        float freqs[48], levels[48], reference[48];
        for (int i = 0; i < 48; ++i) {
            freqs[i] = 20.0f * std::pow(1000.0f, static_cast<float>(i) / 47.0f);
            const float octaves = std::log2(freqs[i] / freq_);
            levels[i] = -6.0f - 3.0f * octaves * octaves;
            reference[i] = -30.0f;
        }
        SpectrumOptions o;
        o.peakHold = true;
        o.reference = reference;
        spectrum("spectrum", plot, {freqs, levels}, o);
        endPlot(plot);
    });
    cell("Trace", [&](const Rect& r) {
        TraceSource sources[2];
        sources[0].label = "LFO";
        sources[0].value = 0.5f + 0.45f * static_cast<float>(std::sin(frame.time * 3.0));
        sources[1].label = "Env";
        sources[1].value = 0.3f;
        sources[1].lineColour = 0xFF40A0FF;
        TraceOptions o;
        o.window = 2.0f;
        o.legend = true;
        o.fill = true;
        o.title = "Mod";
        trace("trace", r, sources, o);
    });
    cell("Piano", [&](const Rect& r) {
        static const std::int32_t sounding[] = {64, 67};
        PianoOptions o;
        o.lowNote = 60;
        o.highNote = 72;
        o.highlighted = sounding;
        o.noteNames = true;
        piano("piano", {r.x, r.y + 20.0f * s, r.width, r.height - 40.0f * s}, o);
    });
    cell("Wheel", [&](const Rect& r) {
        FloatParam pitch(&wheelA_, bipolarInfo_), mod(&wheelB_, unitInfo_);
        wheel("pitch", {r.x, r.y, r.width / 2.0f, r.height}, pitch, {true, 1, 0xFF8DC63Fu, nullptr, "Pitch"});
        wheel("mod", {r.x + r.width / 2.0f, r.y, r.width / 2.0f, r.height}, mod, {false, 1, 0xFF40A0FFu, nullptr, "Mod"});
    });
    cell("Contour", [&](const Rect& r) {
        ContourOptions o;
        o.yMin = 0.0f;
        o.markerMenu = true;
        o.playhead = 0.42f;
        contour("contour", r, contourPoints_, contourMarkers_, o);
    });
    cell("Drag and drop", [&](const Rect& r) {
        // A chip to drag and a target that lights up while one is in flight.
        const Rect chip{r.x + 8.0f * s, r.y + 12.0f * s, 70.0f * s, 18.0f * s};
        ImGui::SetCursorScreenPos(chip.min());
        ImGui::InvisibleButton("chip", ImVec2(chip.width, chip.height));
        rectFilled(list, chip, 0xFF202C19u, 9.0f);
        circleFilled(list, ImVec2(chip.x + 11.0f * s, chip.y + 9.0f * s), 3.0f * s, 0xFF40A0FFu);
        drawLabel(list, {chip.x + 18.0f * s, chip.y, chip.width - 20.0f * s, chip.height}, "LFO 1", 1, 0xFFF0EED8u, 0);
        dragSource({"orvanta.modsource", 1, "LFO 1", 0xFF40A0FFu});
        const Rect target{r.x + 8.0f * s, r.y + 50.0f * s, r.width - 16.0f * s, r.height - 60.0f * s};
        drawLabel(list, target, "Drop here", 1, 0xFF5D5F4Au, 1);
        const DropResult drop = dropTarget("target", target, "orvanta.modsource");
        if (drop.dropped) dropped_ = drop.value;
    });
}

} // namespace lumo::ui::test
