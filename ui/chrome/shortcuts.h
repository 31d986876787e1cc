#pragma once
// The keyboard shortcuts of a window with a frame of its own: a fixed table of
// chords, polled once per frame, and a way for the caller that acted on a
// command to keep it from being reported again in the same frame.
#include <cstdint>

namespace lumo::ui {

enum ShortcutCommand : std::uint32_t {
    kShortcutUndo = 0,   // Ctrl+Z
    kShortcutRedo = 1,   // Ctrl+Shift+Z
    kShortcutCopy = 2,   // Ctrl+C
    kShortcutPaste = 3,  // Ctrl+V
    kShortcutSave = 4,   // Ctrl+S
    kShortcutOpen = 5,   // Ctrl+O
    kShortcutDelete = 6, // Delete
};

struct ShortcutHit {
    std::uint32_t command = 0;
    bool fired = false;
};

// The first chord of the table pressed in this frame with exactly its
// modifiers (no key repeat). Nothing while a text field has the keyboard or a
// popup is open, and nothing when that command was consumed in this frame.
ShortcutHit pollShortcut();
void consumeCommand(std::uint32_t command);

} // namespace lumo::ui
