#include "ui/chrome/shortcuts.h"

#include <imgui.h>

#include "ui/core/context.h"
#include "ui/widgets/list.h"

namespace lumo::ui {

namespace {

struct Shortcut {
    ImGuiKeyChord chord;
    std::uint32_t command;
};

// Rows are tried in order; chords match their modifiers exactly, so Ctrl+Z
// never fires while Shift is held as well.
constexpr Shortcut kShortcuts[] = {
    {ImGuiMod_Ctrl | ImGuiKey_Z, kShortcutUndo},
    {ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Z, kShortcutRedo},
    {ImGuiMod_Ctrl | ImGuiKey_C, kShortcutCopy},
    {ImGuiMod_Ctrl | ImGuiKey_V, kShortcutPaste},
    {ImGuiMod_Ctrl | ImGuiKey_S, kShortcutSave},
    {ImGuiMod_Ctrl | ImGuiKey_O, kShortcutOpen},
    {ImGuiKey_Delete, kShortcutDelete},
};

// The last consumed command and its frame, under a fixed key of the state store.
struct Consumed {
    std::int32_t frame = -1;
    std::uint32_t command = 0;
};
constexpr ImGuiID kConsumedKey = 0x4B434D44; // "KCMD"

} // namespace

ShortcutHit pollShortcut() {
    if (keyboardBusy()) return {};
    for (const Shortcut& s : kShortcuts) {
        if (!ImGui::IsKeyChordPressed(s.chord)) continue;
        const Consumed& consumed = context()->state<Consumed>(kConsumedKey);
        if (consumed.frame == ImGui::GetFrameCount() && consumed.command == s.command) return {};
        return {s.command, true};
    }
    return {};
}

void consumeCommand(std::uint32_t command) {
    Consumed& consumed = context()->state<Consumed>(kConsumedKey);
    consumed.frame = ImGui::GetFrameCount();
    consumed.command = command;
}

} // namespace lumo::ui
