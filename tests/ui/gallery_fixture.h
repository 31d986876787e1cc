#pragma once
// A gallery of the toolkit's value widgets and plots, each in its own captioned
// cell: knobs (plain, stepped, bipolar with modulation, disabled), faders (bar,
// slider with marks, modulated, disabled), an XY pad, painted steps, a plot with
// grid, curves, band and cursor, a spectrum, a trace, a piano, two wheels, a
// contour, a drag-and-drop pair, switches, toggles, sliders, text fields, a
// list, segmented controls, tabs, dropdowns, panels and a scroll area. A headless test draws
// it in every pointer state; a program with a real window can take a picture.
#include <cstddef>
#include <string>
#include <vector>

#include "ui/core/rect.h"
#include "ui/core/view.h"
#include "ui/param/param.h"
#include "ui/widgets/contour.h"

namespace lumo::ui::test {

class GalleryView : public View {
public:
    // Cells drawn, and rows of six columns they take.
    static constexpr std::size_t kCellCount = 27;
    static constexpr int kRows = 6;

    GalleryView();
    void draw(const FrameInfo& frame) override;

    // Where each cell was drawn in the last frame and which vertices of the root
    // window's draw list it wrote.
    struct Cell {
        std::string caption;
        Rect rect;
        int firstVertex = 0;
        int endVertex = 0;
    };
    const std::vector<Cell>& cells() const { return cells_; }
    // The cell of a caption in the last frame (an empty rectangle when absent).
    Rect cellRect(const std::string& caption) const;

private:
    std::vector<Cell> cells_;
    ParamInfo unitInfo_, stepInfo_, bipolarInfo_, freqInfo_;
    float knobA_ = 0.35f, knobB_ = 3.0f, knobC_ = -0.4f, knobD_ = 0.6f;
    float faderA_ = 0.7f, faderB_ = 0.5f, faderC_ = 0.25f, faderD_ = 0.4f;
    float padX_ = 0.3f, padY_ = 0.65f;
    float freq_ = 1200.0f;
    std::vector<float> steps_;
    float wheelA_ = 0.0f, wheelB_ = 0.35f;
    std::vector<ContourPoint> contourPoints_{
        {0.0f, 0.0f, 0.0f}, {0.15f, 1.0f, 0.6f}, {0.45f, 0.6f, -0.4f}, {0.75f, 0.6f, 0.0f}, {1.0f, 0.0f, 0.5f}};
    ContourMarkers contourMarkers_{2, 2, 3};
    std::uint64_t dropped_ = 0;
    // Switches, selectors, text and lists.
    ParamInfo onOffInfo_, tempoInfo_, voicesInfo_;
    float switchOff_ = 0.0f, chorusOn_ = 1.0f, delayOn_ = 0.0f, tempo_ = 128.0f, voices_ = 8.0f;
    bool power_ = true, sync_ = true, hold_ = false;
    int mode_ = 1, tab_ = 0, waveform_ = 2, noChoice_ = -1, listRow_ = 2;
    std::string name_ = "Glass Pad";
    std::string query_;
    std::vector<std::string> waves_;
};

} // namespace lumo::ui::test
