#pragma once
// Page 0 of the advanced view: one oscillator (or the FM operators) at a time
// behind tabs, with its tuning and mode-dependent shape knobs above the source
// area of the shown oscillator, and a fixed right-hand column with the sub
// oscillator, the noise generator and the voice settings. Knobs write the
// store; table choices and imports go through the session's tracked edits.
// Main thread only, inside a frame.
#include <array>
#include <cstdint>

#include "editor/graphs/effect_views.h"
#include "editor/pages/oscillator_source.h"
#include "engine/param_row.h"
#include "ui/core/rect.h"

namespace lumo::instrument {
class PresetSession;
}

namespace lumo::editor {

struct EditorContext;

// "None" in a row field: the index past the table.
inline constexpr std::uint32_t kNoRow = static_cast<std::uint32_t>(lumo::instrument::kNoParam);

// One oscillator's name and the rows of its controls.
struct OscillatorSlot {
    const char* name;
    std::uint32_t mode, enabled, position;
    std::uint32_t tune, octave, semi, degree; // degree: oscillator 2 only
    std::uint32_t level, pan, width;
    std::uint32_t unison, detune, curve, drift, driftRate, warp, warpAmount, ssMix;
    std::array<std::uint32_t, 5> string; // damp, bright, pick, stretch, direction
    std::array<std::uint32_t, 3> modal;  // damp, inharm, position
    std::array<std::uint32_t, 7> grains; // density, size, position, spray, jitter, reverse, source
};
extern const std::array<OscillatorSlot, 3> oscillatorSlots;
// The row of an index clamped to 0..2.
const OscillatorSlot& oscillatorSlot(std::int32_t index);

// Enabled flags after an Alt-click on oscillator `index`: that one alone, or
// all three when it already plays alone.
std::array<bool, 3> soloOscillators(const std::array<bool, 3>& current, std::int32_t index);

// Whether the Voice panel's Warm and Glide knobs go beside the bloom slider
// rather than above it: where their room (in pixels, under the choice row)
// shows them larger that way. `bloomRow` is the slider's row with its gap.
bool voiceKnobsShareRow(float width, float height, float bloomRow);

// A labelled knob of the tuning rows; row kNoRow leaves the column empty.
struct TuningKnob {
    const char* label;
    std::uint32_t row;
};
// The seven columns of the upper and of the lower tuning row; the lower one
// by mode (0..4), all empty for any other mode.
std::array<TuningKnob, 7> upperTuningRow(const OscillatorSlot& slot);
std::array<TuningKnob, 7> lowerTuningRow(const OscillatorSlot& slot, std::int32_t mode);

class OscillatorsTab {
public:
    void draw(const lumo::ui::Rect& area, EditorContext& context, lumo::instrument::PresetSession* session);
    void drawOscillatorPanel(const lumo::ui::Rect& area, EditorContext& context);
    void drawHeader(const lumo::ui::Rect& row, EditorContext& context);
    void drawTuning(const lumo::ui::Rect& area, EditorContext& context);
    void drawVoice(const lumo::ui::Rect& area, EditorContext& context);
    void drawFm(const lumo::ui::Rect& area, EditorContext& context);
    void drawNoise(const lumo::ui::Rect& area, EditorContext& context);

    std::int32_t selectedTab = 0; // 0..2 oscillators 1..3, 3 FM
    OscillatorSource source;
    std::int32_t noiseDrag = 0; // handle dragged on the noise graph: 0 none, 1 cutoff, 2 level, 3 pick
    SectionPresetState oscPresets; // the header's "Osc preset..." part loader

private:
    void drawSub(const lumo::ui::Rect& area, EditorContext& context);
    void drawNoisePanel(const lumo::ui::Rect& area, EditorContext& context);

    // This frame's layout for a short page: the right column's compact panels,
    // the noise and voice choices in the title rows, one row of tuning knobs.
    bool compactColumn_ = false;
    bool choicesInTitles_ = false;
    bool singleTuningRow_ = false;
};

inline constexpr std::int32_t kFmTab = 3;

} // namespace lumo::editor
