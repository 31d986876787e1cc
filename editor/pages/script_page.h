#pragma once
// The Script sub-page of the Perform page: the patch's script in the code
// editor, checked by the compiler after every change with the problems marked
// in the text, the outline of its handlers, the problem list, the script
// console and a toolbar to apply the text, go back to the applied text, add
// handler templates, insert worked examples and parameter paths. The sound
// changes only through "Apply" (the tracked script edit) and the "Depth" knob.
//
// Two texts matter: what the editor holds and what the engine runs (as the
// page last saw it). A script that another source brings into the engine (a
// preset, the host's state) replaces the editor text, unapplied edits
// included. UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "code_editor/code_editor.h"
#include "ui/core/rect.h"

namespace lumo::instrument {
class SynthView;
}

namespace lumoscript {
struct Program;
}

namespace lumo::editor {

struct EditorContext;

class ScriptPage {
public:
    // Lines the console keeps.
    static constexpr std::size_t kConsoleLines = 500;

    ScriptPage();
    ~ScriptPage();
    ScriptPage(const ScriptPage&) = delete;
    ScriptPage& operator=(const ScriptPage&) = delete;

    void draw(const lumo::ui::Rect& area, EditorContext& ctx);

    // The completion of the script editor: parameter ids inside strings,
    // keywords, event names and built-ins elsewhere, nothing in comments.
    static void complete(const lumo::instrument::SynthView* engine, lumo::ui::CompletionRequest& request);

    // For tests and the owner: the editor, the applied text and the console.
    lumo::ui::CodeEditor& codeEditor() { return editor; }
    const std::string& applied() const { return appliedText; }
    const std::vector<std::string>& console() const { return consoleLines; }
    const std::vector<lumo::ui::ErrorMarker>& problems() const { return markers; }

private:
    void checkScript(EditorContext& ctx);
    void pollConsole(EditorContext& ctx);
    void drawOutline(const lumo::ui::Rect& rect);
    void drawDepth(const lumo::ui::Rect& rect, EditorContext& ctx);
    void drawProblems(const lumo::ui::Rect& rect, EditorContext& ctx);
    void drawToolbar(const lumo::ui::Rect& rect, EditorContext& ctx);

    lumo::ui::CodeEditor editor;
    std::unique_ptr<lumoscript::Program> check;
    std::string appliedText;
    bool synced = false;
    std::int64_t checkedChange = -1;
    std::vector<lumo::ui::ErrorMarker> markers;
    std::vector<std::string> consoleLines;
    std::uint32_t consoleNext = 0;
};

} // namespace lumo::editor
