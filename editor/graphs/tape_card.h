#pragma once
// The tape effect's card: four small graphs side by side (saturation curve,
// tone response, ten seconds of wow, one second of flutter), each with a
// handle that edits its tape parameter on the curve. The wow and flutter
// traces run the engine's own wobble generator from the engine's tape seed,
// so the card shows the drift the instance plays. Main thread only.
#include <cstdint>
#include <vector>

#include "ui/core/rect.h"
#include "ui/plot/plot.h"
#include "ui/widgets/interact.h"

namespace lumo::editor {

struct EditorContext;

// The handle being dragged: its row, and the row's value at the press.
struct TapeHandleState {
    std::int32_t row = -1;
    bool active = false;
    float startValue = 0.0f;
};

struct TapeCard {
    TapeHandleState handle;
    // Wow trace (cents, 200 bins), kept until tape_wow or the seed changes.
    float wowKey = -1.0f;
    std::int32_t wowSeed = 0;
    std::vector<float> wowTrace;
    // Flutter trace, kept until tape_flutter, the seed or the rate changes.
    float flutterKey = -1.0f;
    std::int32_t flutterSeed = 0;
    double flutterRate = 0.0;
    std::vector<float> flutterTrace;

    void draw(const lumo::ui::Rect& area, const EditorContext& context);
};

inline constexpr std::int32_t kTapeTraceBins = 200;
// The wow trace's simulation rate: slow drift needs no more.
inline constexpr double kWowTraceRate = 8000.0;

// The saturation's transfer curve at drive and bias (each 0..1): the curve
// always passes through 0; with bias 0 the input 0.7 maps to 0.7.
float tapeSaturationCurve(float drive, float bias, float x);
// The tone control's response in dB at a frequency: a one-pole low-pass below
// 0.5, flat at 0.5, a 4 kHz high shelf above; clamped to -24..12 dB.
float tapeToneResponseDb(float tone, double sampleRate, float frequency);
// The pitch deviation in cents that the wobbling delay causes, averaged into
// `count` bins over `seconds`, simulated at `rate` from the seed.
void tapeWobbleTrace(float wow, float flutter, std::uint32_t seed, double rate, double seconds, float* out,
                     std::int32_t count);
// Wow and flutter depth lines in cents for an amount 0..1.
float tapeWowDepthCents(float wow);
float tapeFlutterDepthCents(float flutter);

void drawTapeSaturation(TapeCard& card, const lumo::ui::Rect& column, const EditorContext& context);
void drawTapeTone(TapeCard& card, const lumo::ui::Rect& column, const EditorContext& context);
void drawTapeWow(TapeCard& card, const lumo::ui::Rect& column, const EditorContext& context);
void drawTapeFlutter(TapeCard& card, const lumo::ui::Rect& column, const EditorContext& context);
// The body of the wow and flutter plots: grid, zero line, the depth as dashed
// lines, and the trace.
void drawWobblePlot(lumo::ui::Plot& plot, const std::vector<float>& trace, double seconds, float depthCents);
// A handle on a tape graph that drags one row of the store (0..1) vertically,
// `pixelsPerUnit` pixels for the whole range, ten times finer with Shift held
// at the press; a right click types the value.
void tapeHandle(TapeCard& card, const EditorContext& context, const char* id, std::uint32_t row,
                const lumo::ui::HitTarget& target, float pixelsPerUnit, bool upIncreases);

} // namespace lumo::editor
