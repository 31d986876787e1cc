/*
 * Draws a grid of captioned cells, each showing one or more toolkit widgets fed from GalleryView
 * members. The constructor sets up the parameter descriptions and step heights once. On each frame
 * draw empties cells_ and passes every cell through one local helper, which places it, draws its
 * caption, runs its body and records the vertices it wrote. Values kept in members last from frame
 * to frame, while locals inside a body start afresh. The gallery test uses the recorded cells to
 * aim the pointer and to check that nothing is drawn outside its cell, so captions and the number
 * of cells are part of the contract.
 */
#include "gallery_fixture.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <functional>

#include <imgui.h>

#include "ui/core/context.h"
#include "ui/plot/plot.h"
#include "ui/plot/views.h"
#include "ui/text/text.h"
#include "ui/paint/paint.h"
#include "ui/widgets/contour.h"
#include "ui/widgets/drag_drop.h"
#include "ui/widgets/browser.h"
#include "ui/widgets/fader.h"
#include "ui/widgets/list.h"
#include "ui/widgets/selectors.h"
#include "ui/widgets/switches.h"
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
    i.unitKind = static_cast<UnitKind>(unit);
    return i;
}

// Sizes before scaling; draw multiplies them by scale(). The test repeats 150 and 12 as plain
// numbers to size its window, and its centre() adds 9, half the caption height, so a change here
// needs one there too.
constexpr float kCellWidth = 150.0f;
constexpr float kCellHeight = 150.0f;
constexpr float kCaption = 18.0f;
constexpr float kGap = 12.0f;

} // namespace

GalleryView::GalleryView()
    : unitInfo_(info("Cutoff", 0, 1, 0.5f, 3)), stepInfo_(info("Shape", 0, 4, 0)),
      bipolarInfo_(info("Pan", -1, 1, 0)), freqInfo_(info("Freq", 20, 20000, 1000, 1)), steps_(16, 0.0f),
      onOffInfo_(info("Enable", 0, 1, 1)), tempoInfo_(info("Tempo", 20, 300, 120)), voicesInfo_(info("Voices", 1, 32, 8)),
      waves_{"Sine", "Triangle", "Saw", "Square", "Pulse", "Noise", "Formant", "Organ"} {
    // Replaces the kind that info() cast from its default of 0, so that the unit text set next
    // goes with a custom kind.
    tempoInfo_.unitKind = UnitKind::Custom;
    tempoInfo_.unit = "BPM";
    tempoInfo_.decimals = 0;
    voicesInfo_.integer = true;
    // One name for each whole number in the range 0 to 4, so the list and the maximum have to
    // change together.
    stepInfo_.choices = {"Sine", "Tri", "Saw", "Square", "Noise"};
    freqInfo_.mapping = 1;
    // A sine around 0.5 keeps every height between 0.05 and 0.95, inside the 0 to 1 axis of the
    // Steps cell and above zero, so no bar vanishes. Step 0 is exactly 0.5.
    for (std::size_t i = 0; i < steps_.size(); ++i)
        steps_[i] = 0.5f + 0.45f * std::sin(static_cast<float>(i) * 0.7f);
}

Rect GalleryView::cellRect(const std::string& caption) const {
    // The first match wins, so captions must be unique. Before the first draw the list is empty
    // and every caption gives the empty rectangle.
    for (const Cell& c : cells_)
        if (c.caption == caption) return c.rect;
    return {};
}

void GalleryView::draw(const FrameInfo& frame) {
    // Without this, cells of earlier frames would pile up and cellRect would go on returning their
    // old places.
    cells_.clear();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float s = scale();
    const Rect& content = frame.content;
    const float w = kCellWidth * s, h = kCellHeight * s, gap = kGap * s;
    // The added gap makes up for the last column having none after it: 960 px gives (960 + 12) /
    // 162 = 6 columns, where 960 / 162 would give 5. The minimum of 1 keeps the remainder and
    // division by columns below from dividing by zero in a narrow window.
    const int columns = std::max(1, static_cast<int>((content.width + gap) / (w + gap)));
    int index = 0;
    // Runs the body at once, which is why bodies may capture locals of draw by reference. index
    // counts grid slots rather than cells, so a cell of span 2 moves it on by two.
    const auto cell = [&](const std::string& caption, const std::function<void(const Rect&)>& body, int span = 1) {
        // With a single column a double cell shrinks to one slot instead of running past the
        // content.
        span = std::min(span, columns);
        // With six columns, index 5 and span 2, 5 + 2 exceeds 6, so index skips to 6 and the cell
        // starts the next row, leaving slot 5 empty.
        if (index % columns + span > columns) index += columns - index % columns; // wrap a wide cell
        const int col = index % columns, row = index / columns;
        index += span;
        // A wide cell also takes in the gaps it covers: span 2 is 2 * 150 + 12 = 312 px at scale
        // 1.
        const float cw = w * static_cast<float>(span) + gap * static_cast<float>(span - 1);
        const Rect r{content.x + static_cast<float>(col) * (w + gap), content.y + static_cast<float>(row) * (h + gap),
                     cw, h};
        // The range opens before the caption is drawn, so the caption counts as part of the cell.
        // Both ends are positions in the root window's vertex buffer; vertices written to another
        // window's list are not covered.
        Cell c{caption, r, list->VtxBuffer.Size, 0};
        drawLabel(list, {r.x, r.y, r.width, kCaption * s}, caption, 1, 0xFF8A8870, 1);
        const Rect body_{r.x, r.y + kCaption * s, r.width, r.height - kCaption * s};
        // Bodies reuse ids such as "knob" and "fader"; the caption on the id stack keeps ImGui ids
        // formed from them distinct from cell to cell.
        ImGui::PushID(caption.c_str());
        body(body_);
        ImGui::PopID();
        c.endVertex = list->VtxBuffer.Size;
        cells_.push_back(c);
    };

    // The parameters are rebuilt each frame but point at member floats, where the values live.
    // knobA and knobD are used again in the Panels cell, so those knobs show the same values as
    // the ones here.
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
    // Takes an unscaled height and centres it in a body that is already scaled. At scale 1 the
    // body is 132 px high, so an 18 px fader starts 57 px down.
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
            // Step i covers i/16 to (i+1)/16 of the axis. Its bar runs from the step's height down
            // to 0 and is drawn 1 px narrower on each side, which leaves 2 px between neighbours.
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
            // Dividing by 63, not 64, puts the last of the 64 points exactly on the axis end at 2.
            // The decaying sine stays within the -1 to 1 axis.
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
            // Equal ratios give even spacing on a logarithmic axis: i = 0 is 20 and i = 47 is 20 *
            // 1000 = 20000.
            freqs[i] = 20.0f * std::pow(1000.0f, static_cast<float>(i) / 47.0f);
            const float octaves = std::log2(freqs[i] / freq_);
            // A peak of -6 at freq_ that falls with the square of the distance in octaves: with
            // freq_ at 1200, 2400 gives -9 and 4800 gives -18. Near 20 it drops to about -111, far
            // below the axis minimum of -60.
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
        // Swings between 0.05 and 0.95 with the frame time. Each frame hands over just the current
        // value of a source, and the second source stays flat.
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
        // ImGui places the next item at the cursor. The invisible button paints nothing itself, so
        // the chip is painted over the same rectangle to match the area that takes the press.
        ImGui::SetCursorScreenPos(chip.min());
        ImGui::InvisibleButton("chip", ImVec2(chip.width, chip.height));
        rectFilled(list, chip, 0xFF202C19u, 9.0f);
        circleFilled(list, ImVec2(chip.x + 11.0f * s, chip.y + 9.0f * s), 3.0f * s, 0xFF40A0FFu);
        drawLabel(list, {chip.x + 18.0f * s, chip.y, chip.width - 20.0f * s, chip.height}, "LFO 1", 1, 0xFFF0EED8u, 0);
        // The type string has to equal the one given to dropTarget below.
        dragSource({"orvanta.modsource", 1, "LFO 1", 0xFF40A0FFu});
        // At scale 1 this spans 8 to 142 across and 50 to 122 down the body. The test presses the
        // chip at 30, 21 and releases at 50, 81, inside it, so moving either rectangle changes
        // what that drag covers.
        const Rect target{r.x + 8.0f * s, r.y + 50.0f * s, r.width - 16.0f * s, r.height - 60.0f * s};
        drawLabel(list, target, "Drop here", 1, 0xFF5D5F4Au, 1);
        const DropResult drop = dropTarget("target", target, "orvanta.modsource");
        if (drop.dropped) dropped_ = drop.value;
    });

    // Two-state controls, selectors, text and lists.
    FloatParam switchOff(&switchOff_, onOffInfo_), chorusOn(&chorusOn_, onOffInfo_), delayOn(&delayOn_, onOffInfo_),
        tempo(&tempo_, tempoInfo_), voices(&voices_, voicesInfo_);
    // Splits the body into n equal bands and centres a control of unscaled height in band i, 8 px
    // in from each side. With 132 px and three bands of 44, controls 24 px high start at 10, 54
    // and 98.
    const auto row = [&](const Rect& r, int i, int n, float height) {
        const float pitch = r.height / static_cast<float>(n);
        return Rect{r.x + 8 * s, r.y + pitch * static_cast<float>(i) + (pitch - height * s) / 2.0f, r.width - 16 * s,
                    height * s};
    };
    cell("Switches", [&](const Rect& r) {
        bool clicked = false;
        const float side = 40 * s;
        const float y = r.y + (r.height - side) / 2.0f;
        switchControl("on", {r.x + r.width / 2.0f - side - 8 * s, y, side, side}, power_, "Power", clicked);
        // switchControl reports the click and the caller flips the state, whereas paramSwitch
        // below is given the parameter itself.
        if (clicked) power_ = !power_;
        paramSwitch("off", {r.x + r.width / 2.0f + 8 * s, y, side, side}, switchOff);
    });
    cell("Toggles", [&](const Rect& r) {
        ButtonOptions o;
        o.sizing = {2, 0};
        toggleButton("sync", row(r, 0, 3, 24), "Sync", sync_, o);
        toggleButton("hold", row(r, 1, 3, 24), "Hold", hold_, o);
        o.disabled = true;
        // A local set to true on every frame, so this toggle looks the same each time and touches
        // no member.
        bool off = true;
        toggleButton("disabled", row(r, 2, 3, 24), "Disabled", off, o);
    });
    cell("Sliders", [&](const Rect& r) {
        SliderOptions narrow;
        narrow.label = "BPM";
        narrow.align = 1;
        slider("tempo", row(r, 0, 2, 40), tempo, narrow);
        SliderOptions wide;
        wide.wide = true;
        wide.label = "voices";
        wide.align = 1;
        slider("voices", row(r, 1, 2, 36), voices, wide);
    });
    cell("Text field", [&](const Rect& r) {
        TextFieldOptions o;
        o.sizing = {2, 0};
        textField("name", row(r, 0, 3, 24), name_, o);
        o.hint = "Search";
        // This field and the compact one share query_, so both show the same text.
        textField("search", row(r, 1, 3, 24), query_, o);
        o.hint = "Compact";
        o.compact = true;
        textField("compact", row(r, 2, 3, 18), query_, o);
    });
    cell("List", [&](const Rect& r) {
        // The full name is needed because the local draw list variable, also called list, hides
        // the function.
        lumo::ui::list("list", {r.x + 4 * s, r.y + 4 * s, r.width - 8 * s, r.height - 8 * s}, waves_, listRow_);
    });
    static const std::string_view modes[] = {"Off", "Mono", "Poly", "Legato"};
    static const char* const modeTips[] = {"No voices", "One voice", "Many voices", "Glide between notes"};
    cell("Segmented", [&](const Rect& r) {
        SegmentedOptions o;
        o.alignX = 1;
        o.tooltips = modeTips;
        // Both enabled rows use mode_, so a choice made in one shows in the other. The disabled
        // row takes the first three modes and a local index.
        segmented("modes", row(r, 0, 3, 24), modes, mode_, o);
        o.compact = true;
        segmented("compact", row(r, 1, 3, 18), modes, mode_, o);
        o.compact = false;
        o.disabled = true;
        int none = 0;
        segmented("disabled", row(r, 2, 3, 24), std::span(modes, 3), none, o);
    }, 2);
    static const std::string_view tabs[] = {"Voice", "Filter", "Effects"};
    static const std::int32_t flash[] = {2};
    cell("Tabs", [&](const Rect& r) {
        TabOptions o;
        o.alignX = 1;
        o.flash = flash;
        tabStrip("tabs", row(r, 0, 2, 32), tabs, tab_, o);
        TabOptions plain;
        plain.alignX = 1;
        // Starts at 1 on every frame, so a choice made in this strip is not kept, unlike tab_
        // above.
        int second = 1;
        tabStrip("second", row(r, 1, 2, 32), std::span(tabs, 2), second, plain);
    }, 2);
    cell("Dropdowns", [&](const Rect& r) {
        DropdownOptions box;
        box.align = 1;
        dropdown("wave", row(r, 0, 3, 24), waves_, waveform_, box);
        // noChoice_ starts at -1, which matches no entry, to show the box with nothing chosen. The
        // other two dropdowns share waveform_.
        dropdown("none", row(r, 1, 3, 24), waves_, noChoice_, box);
        DropdownOptions link;
        link.style = 1;
        link.align = 1;
        dropdown("link", row(r, 2, 3, 24), waves_, waveform_, link);
    }, 2);
    cell("Panels", [&](const Rect& r) {
        // The raised panel's shadow reaches 12 px past its frame (2 px lower).
        const float margin = 14 * s;
        // For a 312 px cell this gives (312 - 28 - 12) / 2 = 136 px per panel. Moving the panels
        // up 2 px leaves 12 px above and 16 px below, which fits a shadow that sits lower than its
        // frame.
        const float half = (r.width - 2 * margin - 12 * s) / 2.0f;
        const float height = r.height - 2 * margin;
        Panel a = beginSwitchPanel({r.x + margin, r.y + margin - 2 * s, half, height}, "Chorus", chorusOn, 0);
        knob("rate", a.content, knobA, {});
        endPanel(a);
        Panel b = beginSwitchPanel({r.x + margin + half + 12 * s, r.y + margin - 2 * s, half, height}, "Delay", delayOn, 1);
        knob("time", b.content, knobD, {});
        endPanel(b);
    }, 2);
    cell("Scroll area", [&](const Rect& r) {
        const Rect area{r.x + 4 * s, r.y + 4 * s, r.width - 8 * s, r.height - 8 * s};
        // Twelve lines of 20 px make 240 px of content in an area of 124 px, so there is something
        // to scroll.
        const ScrollArea scroll = beginScrollArea("scroll", area, 12 * 20 * s);
        if (scroll.open) {
            // Fetched again after beginScrollArea so that the lines go to the window that is
            // current inside the area, which may differ from the one behind list.
            ImDrawList* inner = ImGui::GetWindowDrawList();
            for (int i = 0; i < 12; ++i) {
                const std::string line = "Line " + std::to_string(i + 1);
                drawLabel(inner, {scroll.content.x + 6 * s, scroll.content.y + static_cast<float>(i) * 20 * s,
                                  scroll.content.width - 12 * s, 20 * s},
                          line, 2, 0xFFF0EED8, 0);
            }
        }
        // Called whether or not the area is open, so every begin has its end.
        endScrollArea(scroll);
    });
}

} // namespace lumo::ui::test
