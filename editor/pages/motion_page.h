#pragma once
// The Motion page: how one note of the current sound moves. For each sound
// source (OSC1, OSC2, OSC3, Sub, Noise) a band over time whose height is the
// frequency it sounds at, whose thickness is its spread and whose opacity is
// its level, optionally with its overtones; below, up to six lanes with the
// value of every control that moves during the note.
//
// The page never listens to the live instrument: it owns a private preview
// engine, copies the current sound into it when a fingerprint of the sound
// changes, and renders one note offline on the engine's trace voice. The copy
// is taken through the patch-edit interface (which takes the engine's lock
// for the capture); everything runs on the main thread, and the preview is
// touched by nobody else. While a host automates a parameter the fingerprint
// changes every frame: the preview then renders at most every
// kMotionRenderInterval seconds, and once more when the sound settles.
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/dsp/synth/synth_engine.h"
#include "engine/dsp/views/note_trace.h"
#include "ui/core/rect.h"
#include "ui/plot/plot.h"

namespace lumo::instrument {
class PresetSession;
}

namespace lumo::editor {

struct EditorContext;

inline constexpr std::size_t kMotionSources = 5;
inline constexpr std::array<const char*, kMotionSources> kMotionSourceNames = {"OSC1", "OSC2", "OSC3", "Sub", "Noise"};
// Shortest time between two renders of the preview, in seconds.
inline constexpr double kMotionRenderInterval = 0.25;

// Row k mod 7 of the editor's source palette: base, light, dark, base at
// alpha 0x33, base at alpha 0x1F (0xAARRGGBB).
struct SourcePaletteRow {
    std::uint32_t base, light, dark, fill, faint;
};
SourcePaletteRow sourcePaletteRow(std::uint32_t k);

// What one source does in one traced block.
struct MotionSourceFrame {
    float frequency = 0.0f; // Hz; 0 or less is silent
    float width = 0.0f;     // cents
    float level = 0.0f;     // 0..1
};
MotionSourceFrame motionSourceFrame(const lumo::dsp::NoteTrace::Frame& frame, std::size_t source);

// The bands' frequency range (lo, hi) in Hz over the shown, audible sources.
std::pair<float, float> motionFrequencyRange(const lumo::dsp::NoteTrace& trace,
                                             const std::array<bool, kMotionSources>& show, bool overtones);
// The frequency lines of the plot: the log ticks of lo..hi, whose decades
// carry labels. A range within one decade has no decade line: then every line
// carries its frequency, so that the axis still reads.
std::vector<lumo::ui::Tick> motionFrequencyTicks(float lo, float hi);

class MotionTab {
public:
    MotionTab();

    void draw(lumo::ui::Rect area, const EditorContext& ctx, lumo::instrument::PresetSession& session);
    void drawBands(lumo::ui::Rect area, const lumo::dsp::NoteTrace& trace);
    void drawLanes(lumo::ui::Rect area, const lumo::dsp::NoteTrace& trace, const EditorContext& ctx);

    lumo::dsp::SynthEngine preview;
    double preparedRate = 0.0;
    std::array<std::string, 2> wavetableRefs;
    std::array<std::string, 3> sampleRefs;
    std::uint64_t assetGeneration = 0;
    std::uint64_t fingerprint = 0;
    bool rendered = false;
    lumo::dsp::NoteTrace trace;
    std::array<bool, kMotionSources> show{true, true, true, true, true};
    bool overtones = false;
    std::int32_t hoverFrame = -1;

    // When the last render ran (the UI clock, seconds) and how many ran.
    double lastRenderTime = -std::numeric_limits<double>::infinity();
    std::uint64_t renderCount = 0;
};

} // namespace lumo::editor

namespace lumo::instrument {

// FNV-1a 64 over everything that shapes the sound: the store's values,
// the live engine's routings, knob motions, drawn LFO tables and MSEG points,
// the session's wavetable and sample references and its asset generation.
std::uint64_t patchFingerprint(const lumo::editor::EditorContext& ctx, const PresetSession& session);

// Brings the preview up to date when the fingerprint changed and at least
// kMotionRenderInterval seconds passed since the last render (`now` on the
// UI clock); true when it rendered. The first render runs at once.
bool renderPatchPreview(lumo::editor::MotionTab& tab, const lumo::editor::EditorContext& ctx, PresetSession& session,
                        double now);

} // namespace lumo::instrument
