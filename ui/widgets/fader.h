#pragma once
// The horizontal fader: a value bar (text inside) or a slider (label row above a
// thin track with a round thumb) on a Param, with labelled marks that a double
// click snaps to and modulation strips. Colours are 0xAARRGGBB.
#include <cstdint>
#include <span>
#include <string>

#include "ui/core/rect.h"
#include "ui/param/param.h"
#include "ui/theme/palette.h"
#include "ui/widgets/knob.h"
#include "ui/widgets/layout.h"

namespace lumo::ui {

struct FaderMark {
    float value = 0.0f;
    std::string label;
};

struct FaderOptions {
    std::uint32_t style = 0; // 0 bar, any other value slider
    Sizing sizing;
    std::int32_t alignX = 0;
    bool bipolar = false;
    bool commitOnRelease = false; // one edit at the release instead of values during the drag
    std::span<const FaderMark> marks;
    std::span<const ModArc> modArcs;
    std::uint32_t colour = palette(Col::Accent);
    const char* tooltip = nullptr; // null: the parameter's tooltip
    const char* label = nullptr;   // null: the parameter's name
    bool disabled = false;
};

struct FaderResult {
    bool changed = false;
    bool hovered = false;
    bool held = false;
};

FaderResult fader(const char* id, const Rect& area, Param& param, const FaderOptions& options = {});

} // namespace lumo::ui
