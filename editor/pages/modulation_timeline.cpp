/*
 * Records a fixed set of live engine values while a note plays and draws them as stacked traces.
 * Each drawn frame may take one sample, and record decides from the engine's note count whether it
 * starts a take, extends it or is dropped. The stored values outlive the take, so the traces stay
 * on screen until another note begins. Drawing reads the same arrays, with the scrub position or
 * the newest sample choosing the numbers at the right.
 */
#include "editor/pages/modulation_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include <imgui.h>

#include "editor/view/editor_context.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "ui/core/context.h"
#include "ui/paint/paint.h"
#include "ui/param/param.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::instrument::SynthView;
using lumo::ui::Rect;

// NaN needs its own test because clamp would let it through and it would break the trace;
// infinities end at -1 or 1.
float clampUnit(float v) {
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, -1.0f, 1.0f);
}

void line(ImDrawList* list, ImVec2 a, ImVec2 b, std::uint32_t colour, float thickness) {
    const ImVec2 points[2] = {a, b};
    lumo::ui::polyline(list, points, colour, thickness);
}

} // namespace

// A track's position here is also its index in Timeline::values and its row on screen. Colours are
// looked up once, when the table is initialised, and not per frame.
const std::array<TimelineTrack, kTimelineTracks> timelineTracks = {{
    {"Amp", false, palette(Col::ModEnvelope), [](const SynthView& e) { return e.liveAmpLevel(); }},
    {"Env1", false, palette(Col::ModEnvelope), [](const SynthView& e) { return e.liveModEnvValue(0); }},
    {"Env2", false, palette(Col::ModEnvelope), [](const SynthView& e) { return e.liveModEnvValue(1); }},
    {"LFO1", true, palette(Col::ModLfo), [](const SynthView& e) { return e.liveLfoValue(0); }},
    {"LFO2", true, palette(Col::ModLfo), [](const SynthView& e) { return e.liveLfoValue(1); }},
    {"LFO3", true, palette(Col::ModLfo), [](const SynthView& e) { return e.liveLfoValue(2); }},
    {"LFO4", true, palette(Col::ModLfo), [](const SynthView& e) { return e.liveLfoValue(3); }},
    {"MSEG1", true, palette(Col::ModEnvelope), [](const SynthView& e) { return e.liveMsegValue(0); }},
    {"MSEG2", true, palette(Col::ModEnvelope), [](const SynthView& e) { return e.liveMsegValue(1); }},
    {"Chord", false, palette(Col::Accent), [](const SynthView& e) { return e.liveChordValue(); }},
    {"Bloom", false, palette(Col::Accent), [](const SynthView& e) { return e.liveNoteBloom(); }},
    {"Rep", false, palette(Col::Accent), [](const SynthView& e) { return e.liveRepetitionBloom(); }},
}};

// The first call only remembers the counter. If that was 5, further calls with 5 store nothing; a
// call with 6 clears the take and stores its sample at index 0 at once. A new note during a take
// restarts it in the same way.
void Timeline::record(std::uint32_t counter, const float sample[kTimelineTracks]) {
    if (!primed) {
        // A note already sounding when the page opens is not a take.
        primed = true;
        lastCounter = counter;
        return;
    }
    if (counter != lastCounter) {
        lastCounter = counter;
        count = 0;
        recording = true;
    }
    if (!recording) return;
    // Guards the fixed arrays: the call after the last free slot ends the take and leaves the
    // stored samples untouched.
    if (count >= kTimelineSamples) {
        recording = false;
        return;
    }
    for (std::uint32_t k = 0; k < kTimelineTracks; ++k) values[k][count] = clampUnit(sample[k]);
    ++count;
}

void Timeline::sample(const SynthView& engine, double time) {
    // Frames that arrive before the next sample is due add nothing, so a fast display does not
    // fill the take sooner.
    if (nextSample > time) return;
    // Adding the interval to the due time, not to the current time, avoids drift: due at 10.000
    // and called at 10.005, the next sample is still due at 10.0167.
    nextSample += interval;
    // After a stall take one sample and resume the grid from now.
    if (time >= nextSample) nextSample = time + interval;
    float now[kTimelineTracks];
    for (std::uint32_t k = 0; k < kTimelineTracks; ++k) now[k] = timelineTracks[k].read(engine);
    record(engine.notesStarted(), now);
}

void Timeline::draw(Rect area, EditorContext& ctx, const lumo::ui::FrameInfo& frame) {
    // Sampling comes first so that the newest value is drawn in this frame. Without an engine the
    // traces already stored are still drawn.
    if (ctx.engine != nullptr) sample(*ctx.engine, frame.time);

    const float k = lumo::ui::scale();
    ImDrawList* list = ImGui::GetWindowDrawList();
    Rect c = lumo::ui::drawPanelFrame(list, area, "", 1);
    const Rect ticks = c.cutTop(18.0f * k);
    Rect names = c.cutLeft(48.0f * k);
    Rect readouts = c.cutRight(48.0f * k);
    const Rect p = c;
    const float w = p.width;
    layout_.plot = p;

    // Time ticks at 0, 1, 2, 4 and 8 seconds.
    constexpr int kTickSeconds[] = {0, 1, 2, 4, 8};
    const float labelWidth = 48.0f * k;
    for (int t : kTickSeconds) {
        // Eight seconds span the plot, so in a 400 wide plot the 2 s tick lies at 100. The first
        // label starts at its tick and the last ends there, which keeps both within the plot's
        // width.
        const float x = p.x + static_cast<float>(t) * w / 8.0f;
        if (t != 0 && t != 8) line(list, {x, p.y}, {x, p.y + p.height}, palette(Col::GridMinor), 1.0f);
        char text[16];
        std::snprintf(text, sizeof text, "%ds", t);
        if (t == 0)
            lumo::ui::drawLabel(list, {x, ticks.y, labelWidth, ticks.height}, text, 0, palette(Col::GridLabel), 0);
        else if (t == 8)
            lumo::ui::drawLabel(list, {x - labelWidth, ticks.y, labelWidth, ticks.height}, text, 0, palette(Col::GridLabel), 2);
        else
            lumo::ui::drawLabel(list, {x - labelWidth / 2.0f, ticks.y, labelWidth, ticks.height}, text, 0,
                                palette(Col::GridLabel), 1);
    }

    // Scrubbing over the plot.
    lumo::ui::HitTarget target;
    target.shape = 3;
    target.rect = p;
    const lumo::ui::Interaction in = lumo::ui::interact("timelineScrub", target);
    std::int32_t scrub = -1;
    // Testing held as well lets a scrub go on after the pointer leaves the plot. Without samples
    // the index stays -1, meaning no scrub.
    if ((in.hovered || in.held) && count > 0)
        scrub = timelineScrubIndex(in.pointer.x, p.x, w, count);
    layout_.scrub = scrub;

    const float h = p.height / static_cast<float>(kTimelineTracks);
    names.width = std::max(names.width - 8.0f * k, 0.0f);
    readouts.x += 4.0f * k;
    readouts.width = std::max(readouts.width - 4.0f * k, 0.0f);
    const float a = h - 4.0f * k;
    // Names and values show wherever a row is as tall as their text: the
    // timeline's usual height gives rows of about 11 units.
    const bool labelled = h >= lumo::ui::measureText("Amp", 0).y;
    for (std::uint32_t i = 0; i < kTimelineTracks; ++i) {
        const TimelineTrack& track = timelineTracks[i];
        const float y0 = p.y + static_cast<float>(i) * h;
        const float y1 = y0 + h;
        const float base = track.bipolar ? (y0 + y1) / 2.0f : y1 - 2.0f * k;
        line(list, {p.x, base}, {p.x + w, base}, palette(Col::GridMinor), 1.0f);
        // In a row 12 high at scale 1, a is 8: a bipolar trace swings 4 either side of the middle,
        // and a unipolar one rises 8 from a base 2 above the bottom. Both keep 2 units free at the
        // top and bottom.
        const float amplitude = track.bipolar ? a * 0.5f : a;
        // scratch_ is refilled for each track, so a trace has to be drawn before the next one is
        // built.
        for (std::uint32_t j = 0; j < count; ++j)
            scratch_[j] = ImVec2(timelineSampleX(p.x, w, j), base - values[i][j] * amplitude);
        if (count >= 2) lumo::ui::polyline(list, std::span<const ImVec2>(scratch_.data(), count), track.colour, 1.5f);
        if (!labelled) continue;
        lumo::ui::drawLabel(list, {names.x, y0, names.width, h}, track.name, 0, palette(Col::TextDim), 2);
        if (count == 0) continue;
        const std::uint32_t at = scrub >= 0 ? static_cast<std::uint32_t>(scrub) : count - 1;
        lumo::ui::drawLabel(list, {readouts.x, y0, readouts.width, h}, lumo::ui::formatFixed(values[i][at], 2), 0,
                            track.colour, 0);
    }

    if (recording && count > 0) {
        const float x = timelineSampleX(p.x, w, count - 1);
        line(list, {x, p.y}, {x, p.y + p.height}, palette(Col::Playhead), 2.0f);
    }
    if (scrub >= 0) {
        const float x = timelineSampleX(p.x, w, static_cast<std::uint32_t>(scrub));
        line(list, {x, p.y}, {x, p.y + p.height}, palette(Col::Accent), 1.0f);
        // Sample 90 reads "1.50s". The 60 here has to agree with Timeline::interval.
        const std::string text = lumo::ui::formatFixed(static_cast<float>(scrub) / 60.0f, 2) + "s";
        lumo::ui::drawLabel(list, {x + 4.0f * k, ticks.y, labelWidth, ticks.height}, text, 0, palette(Col::Text), 0);
    }
}

} // namespace lumo::editor
