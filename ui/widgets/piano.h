#pragma once
// Playing widgets: the on-screen piano, which turns mouse presses and a block of
// computer-keyboard keys into note changes, and the performance wheel, a vertical
// drag control on a parameter. Neither plays anything itself.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/param/param.h"
#include "ui/theme/palette.h"
#include "ui/widgets/help.h"

namespace lumo::ui {

class UiContext;

struct NoteKeyEvent {
    std::int32_t note = 0;
    bool down = false;
    float velocity = 1.0f;
    bool operator==(const NoteKeyEvent&) const = default;
};

struct PianoOptions {
    std::int32_t lowNote = 36;
    std::int32_t highNote = 84;
    std::span<const std::int32_t> highlighted;
    std::uint32_t highlightColour = palette(Col::KeyHighlight);
    bool computerKeys = false;
    bool noteNames = false;
};

inline constexpr int kComputerKeyCount = 34;

struct ComputerKeys {
    std::int32_t base = 48;                         // note of semitone 0 (the Z key)
    std::array<bool, kComputerKeyCount> down{};      // each table key at the last poll
    // The note each table key started, -1 for none: a key's release ends the note
    // it started, whatever the base has become since.
    std::array<std::int32_t, kComputerKeyCount> sounding = [] {
        std::array<std::int32_t, kComputerKeyCount> a{};
        a.fill(-1);
        return a;
    }();
    std::map<std::int32_t, std::int32_t> counts;    // sounding note -> table keys holding it
    std::set<std::int32_t> sustained;               // kept sounding by Shift
};

struct PianoState {
    std::int32_t mouseNote = -1;
    float mouseVelocity = 1.0f;
    ComputerKeys keys;
    bool baseChosen = false;
    int lastFrame = -1; // the UI library's frame count when last drawn
};

struct KeyLayout {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t whiteCount = 0;
    Rect area;
    float whiteWidth = 0.0f;
    float blackWidth = 0.0f;
    float blackHeight = 0.0f;
};

struct WheelOptions {
    bool springBack = false;
    std::uint32_t align = 1;
    std::uint32_t colour = palette(Col::Accent);
    const char* tooltip = nullptr;
    const char* label = nullptr;
};

struct WheelResult {
    bool changed = false;
    bool hovered = false;
    bool held = false;
};

// Draws the keyboard; this frame's note changes in order: mouse, the releases of
// an octave change, the computer keys.
std::vector<NoteKeyEvent> piano(const char* id, const Rect& area, const PianoOptions& options);
// Ends every note any piano of the context holds (mouse and computer keys). A
// view calls it when it goes away, so that no note is left sounding.
std::vector<NoteKeyEvent> releasePianos(UiContext& ui);
HelpSection computerKeyboardHelp();

WheelResult wheel(const char* id, const Rect& area, Param& param, const WheelOptions& options);
// The wheel's design size, 28 x 120 units.
ImVec2 wheelSize();

// The piano's working parts, visible for tests.
bool isBlackKey(std::int32_t note);
KeyLayout keyLayout(const Rect& area, std::int32_t low, std::int32_t high);
Rect keyRect(const KeyLayout& layout, std::int32_t note);
std::int32_t keyAt(const KeyLayout& layout, ImVec2 p);
std::string_view computerKeyLabel(const ComputerKeys& keys, std::int32_t note);
std::vector<NoteKeyEvent> pollComputerKeys(ComputerKeys& keys);
std::vector<NoteKeyEvent> releaseComputerKeys(ComputerKeys& keys);
// The UI library's key of each table row.
ImGuiKey computerKey(int row);

} // namespace lumo::ui
