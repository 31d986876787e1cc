/*
 * Draws a row of transport buttons, optional sliders and a position readout, and reports the
 * clicks and edits made on it during the frame. transportSize gives the natural size, which
 * drawTransport hands to placeItem; the row inside the resulting box is then dealt out from left
 * to right through one shared Slots cursor. The measuring and the drawing hold the same widths and
 * gaps separately, so a change to one needs the same change in the other. Nothing is kept between
 * frames: the caller passes the state in and acts on the result.
 */
#include "ui/chrome/transport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ui/chrome/icons.h"
#include "ui/chrome/pill.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/layout.h"

namespace lumo::ui {

namespace {

constexpr float kSliderGroup = 92.0f;   // the wide slider's width
constexpr float kPositionGroup = 104.0f;

// Play is present whatever the options say, hence the 1. The count must agree with the buttons
// that transportButtons makes, or the measured width no longer fits the row.
int buttonCount(const TransportOptions& o) { return 1 + int(o.rewind) + int(o.record) + int(o.loop); }

// Unscaled widths in the order drawTransport lays the groups out: tempo, swing, position. Only
// tempoMode decides on the tempo group, so its width is counted even when the tempo parameter is
// null.
std::vector<float> groups(const TransportOptions& o) {
    std::vector<float> g;
    if (o.tempoMode != 2) g.push_back(kSliderGroup);
    if (o.swing != nullptr) g.push_back(kSliderGroup);
    if (o.position) g.push_back(kPositionGroup);
    return g;
}

// Slots taken from the left of the row, each limited to what remains.
struct Slots {
    Rect row;
    // Left edge of the next slot, in the same scaled pixels as row. It moves only to the right and
    // take and skip stop it at the row's end.
    float x;
    // In a row too narrow for everything the later slots shrink, down to width zero, instead of
    // running past the right edge. With 20 pixels left, a request for 32 gives 20 and the next one
    // gives 0.
    Rect take(float w) {
        const float left = std::max(row.x + row.width - x, 0.0f);
        const Rect r{x, row.y, std::min(std::max(w, 0.0f), left), row.height};
        x += r.width;
        return r;
    }
    void skip(float w) { x = std::min(x + std::max(w, 0.0f), row.x + row.width); }
};

// One button to draw. The out pointer refers to a field of the caller's TransportResult, which
// must stay in place until drawButtons has run.
struct Button {
    const char* id;
    IconPainter icon;
    const char* tooltip;
    std::uint32_t style;
    bool selected;
    bool* out;
};

} // namespace

// Beats are quarter notes, so a beat of the time signature lasts 4 / denominator of them. In 6/8 a
// beat is 0.5 and a bar 3: position 3.75 is one full bar, then 0.75, which is one full beat and
// 0.25, one sixteenth. Each count starts at 1, so the text is "2.2.2". Negative and non-finite
// positions read as "1.1.1".
std::string positionText(double beats, std::int32_t numerator, std::int32_t denominator) {
    const double beatLength = 4.0 / std::max(denominator, 1);
    const double barLength = std::max(numerator, 1) * beatLength;
    // A hair added so that a position a rounding error below a line reads as on it.
    // Capped far beyond any session so the bar count always fits a long long.
    const double b = (std::isfinite(beats) ? std::clamp(beats, 0.0, 1.0e12) : 0.0) + 0.000000001;
    // Each step takes the whole units out and passes the remainder on, so the order bar, beat,
    // sixteenth matters.
    const double bar = std::floor(b / barLength);
    const double r = b - bar * barLength;
    const double beat = std::floor(r / beatLength);
    const double sixteenth = std::floor((r - beat * beatLength) * 4.0);
    // Three 64-bit numbers of at most 20 characters, two dots and the terminator need 63 bytes.
    char text[72];
    std::snprintf(text, sizeof text, "%lld.%lld.%lld", static_cast<long long>(bar) + 1,
                  static_cast<long long>(beat) + 1, static_cast<long long>(sixteenth) + 1);
    return text;
}

// With four buttons, tempo and position at scale 1, the pill is 4 * 36 + (92 + 16) + (104 + 16) +
// 6 = 378 wide. The separate buttons give 3 * 4 + 4 * 32 = 140, then 92 + 16 and 104 + 8, in all
// 360.
ImVec2 transportSize(const TransportOptions& options) {
    const float s = scale();
    const int buttons = buttonCount(options);
    const std::vector<float> g = groups(options);
    if (options.pill) {
        float w = static_cast<float>(buttons) * 36.0f;
        for (float group : g) w += group + 16.0f;
        return {w * s + 2.0f * 3.0f * s, 32.0f * s};
    }
    float w = static_cast<float>(buttons - 1) * 4.0f + static_cast<float>(buttons) * 32.0f;
    // The first group carries the wide gap that drawButtons leaves after the last button; later
    // ones carry the 8 that groupSlot leaves between groups.
    for (std::size_t i = 0; i < g.size(); ++i) w += g[i] + (i == 0 ? 16.0f : 8.0f);
    return {w * s, 36.0f * s};
}

namespace {

// Rewind, play or stop, record and loop, each writing its click into the result.
std::vector<Button> transportButtons(const TransportState& state, const TransportOptions& options,
                                     TransportResult& result) {
    std::vector<Button> buttons;
    if (options.rewind) buttons.push_back({"rewind", rewindIcon, "Back to the start", 0, false, &result.rewind});
    buttons.push_back({"play", state.playing ? IconPainter(stopIcon) : IconPainter(playIcon),
                       state.playing ? "Stop (Space)" : "Play (Space)", 1, state.playing, &result.play});
    if (options.record) {
        // Copied into a local so that the painter captures the value and holds no reference to the
        // state.
        const bool recording = state.recording;
        buttons.push_back({"record",
                           [recording](ImDrawList* l, const Rect& r, ImU32 c) { recordIcon(l, r, c, recording); },
                           recording ? "Stop recording" : "Record", recording ? 2u : 0u, recording, &result.record});
    }
    if (options.loop) buttons.push_back({"loop", loopIcon, "Loop", 0, state.looping, &result.loop});
    return buttons;
}

// Segments of the pill, or separate icon buttons with a wider gap after the last.
void drawButtons(ImDrawList* list, Slots& slots, const std::vector<Button>& buttons, bool pill, float s) {
    // Both forms assign the click to the button's field, false included, so whatever the field
    // held before is overwritten.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const Button& b = buttons[i];
        if (pill) {
            const Rect slot = slots.take(36.0f * s);
            const PillSegmentResult hit = pillSegment(b.id, slot, b.selected, b.tooltip);
            // The icon is a centred square of 0.6 times the slot's shorter side: a slot of 36 by
            // 26 gives 15.6.
            const float side = 0.6f * std::min(slot.width, slot.height);
            b.icon(list, {slot.x + (slot.width - side) / 2.0f, slot.y + (slot.height - side) / 2.0f, side, side},
                   toImColour(pillTextColour(hit, b.selected)));
            *b.out = hit.clicked;
        } else {
            const Rect slot = slots.take(32.0f * s);
            // The gap is skipped before the button is drawn, which is harmless because the slot
            // has already been taken.
            slots.skip(i + 1 < buttons.size() ? 4.0f * s : 16.0f * s);
            const float side = 32.0f * s;
            const Rect square{slot.x + (slot.width - side) / 2.0f, slot.y + (slot.height - side) / 2.0f, side, side};
            ButtonOptions o;
            o.style = b.style;
            *b.out = iconButton(b.id, square, b.icon, b.tooltip, b.selected, o);
        }
    }
}

// The next group's slot; in a pill the groups are parted by a divider.
Rect groupSlot(ImDrawList* list, Slots& slots, const Rect& row, bool pill, float width, float s) {
    if (pill) {
        // The divider stands in the middle of the 16-unit gap and is left out once it would fall
        // beyond the row's end.
        const float x = slots.x + 8.0f * s;
        if (x <= row.x + row.width)
            list->AddLine(ImVec2(x, row.y + 0.2f * row.height), ImVec2(x, row.y + 0.8f * row.height),
                          toImColour(pillBorderColour()), s);
        slots.skip(16.0f * s);
        return slots.take(width * s);
    }
    const Rect r = slots.take(width * s);
    // Here the gap follows the group, since the one before the first group was already left by
    // drawButtons. After the last group it only moves the cursor.
    slots.skip(8.0f * s);
    return r;
}

// Bar, beat and sixteenth: bare in a pill, in a framed box otherwise.
void drawPosition(ImDrawList* list, const Rect& slot, const TransportState& state, bool pill, float s) {
    const std::string t = positionText(state.beats, state.numerator, state.denominator);
    const std::uint32_t colour = state.playing ? palette(Col::Accent) : palette(Col::Text);
    if (pill) {
        drawLabel(list, slot, t, 8, colour, 1);
        return;
    }
    const float w = kPositionGroup * s, h = 36.0f * s;
    const Rect frame{slot.x + (slot.width - w) / 2.0f, slot.y + (slot.height - h) / 2.0f, w, h};
    list->AddRectFilled(frame.min(), frame.max(), toImColour(palette(Col::Frame)), 6.0f * s);
    list->AddRect(frame.min(), frame.max(), toImColour(palette(Col::Border)), 6.0f * s, ImDrawFlags_None, s);
    const float d = 4.0f * s;
    drawLabel(list, {frame.x + d, frame.y + d, std::max(frame.width - 2 * d, 0.0f), std::max(frame.height - 2 * d, 0.0f)},
              t, 8, colour, 1);
    // The readout takes part in hit testing to show its tooltip; the result of interact is not
    // used, so a click on it reports nothing.
    HitTarget target;
    target.shape = 3;
    target.rect = frame;
    target.grab = 0.0f;
    target.cursor = ImGuiMouseCursor_Arrow;
    target.tooltip = "Position: bar, beat, sixteenth";
    interact("position", target);
}

} // namespace

TransportResult drawTransport(const char* id, const Rect& area, const TransportState& state, Param* tempo,
                              const TransportOptions& options) {
    TransportResult result;
    ItemBox box = placeItem(area, Sizing{}, transportSize(options), static_cast<std::int32_t>(options.align), 1);
    // Puts the fixed ids such as "tempo" and "play" under the caller's id, so that two transports
    // in one window do not share widget state. It must be matched by the PopID below.
    ImGui::PushID(id);
    const float s = scale();
    ImDrawList* list = ImGui::GetWindowDrawList();
    Rect row = box.rect;
    if (options.pill) {
        drawPill(list, box.rect);
        const float p = pillPadding();
        row = row.inset(p);
    }
    Slots slots{row, row.x};
    // The buttons hold pointers into result, but the vector is a temporary that ends with this
    // statement, before result is returned.
    drawButtons(list, slots, transportButtons(state, options, result), options.pill, s);

    SliderOptions sliderOptions;
    sliderOptions.wide = true;
    sliderOptions.compact = options.pill;
    if (options.tempoMode != 2) {
        // The slot is taken even without a tempo parameter, so the groups after it stay where
        // transportSize expects them.
        const Rect slot = groupSlot(list, slots, row, options.pill, kSliderGroup, s);
        if (tempo != nullptr) {
            SliderOptions o = sliderOptions;
            o.label = "BPM";
            o.tooltip = options.tempoTooltip;
            o.disabled = options.tempoMode == 1;
            result.tempo = slider("tempo", slot, *tempo, o);
        }
    }
    if (options.swing != nullptr) {
        const Rect slot = groupSlot(list, slots, row, options.pill, kSliderGroup, s);
        SliderOptions o = sliderOptions;
        o.label = "SWING";
        result.swing = slider("swing", slot, *options.swing, o);
    }
    if (options.position) drawPosition(list, groupSlot(list, slots, row, options.pill, kPositionGroup, s), state, options.pill, s);
    // This has to follow drawButtons, which assigns result.play and would wipe out a key press
    // noted earlier. It only ever sets true, so a click survives. The false argument turns key
    // repeat off: holding Space toggles once.
    if (options.spaceKey && !keyboardBusy() && ImGui::IsKeyPressed(ImGuiKey_Space, false)) result.play = true;
    ImGui::PopID();
    endItem(box);
    return result;
}

TransportResult transport(const char* id, const Rect& area, const TransportState& state, Param* tempo,
                          const TransportOptions& options) {
    return drawTransport(id, area, state, tempo, options);
}

TransportResult transportDisplay(const char* id, const Rect& area, const TransportState& state,
                                 const TransportOptions& options) {
    // Mode 2 goes in through a copy, so the measuring and the drawing both drop the tempo group
    // and the null tempo is never read.
    TransportOptions o = options;
    o.tempoMode = 2;
    return drawTransport(id, area, state, nullptr, o);
}

} // namespace lumo::ui
