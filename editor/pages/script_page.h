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
#include <array>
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

// Widths in pixels, at the current UI size, of the Handlers column on the left
// and of the column on the right of a script page `width` pixels wide: 170 and
// 280 units while the code between them keeps at least half the page; on a
// narrower page they give up width, in that proportion, to the code.
struct ScriptColumns {
    float handlers = 0.0f;
    float right = 0.0f;
};
ScriptColumns scriptColumns(float width);

// Where the toolbar's five buttons go, each at its own width, in a toolbar
// whose first row is `firstRow`: left to right, and on into rows below (4
// units apart) when a row has no room for the next; the status fills the rest
// of the last row, or a row of its own below where that rest is narrower than
// scriptStatusWidth().
struct ScriptToolbarLayout {
    std::array<lumo::ui::Rect, 5> buttons{};
    lumo::ui::Rect status;
    int rows = 1;
};
ScriptToolbarLayout scriptToolbarLayout(const lumo::ui::Rect& firstRow);
// The width in pixels the toolbar's status needs for its longest text.
float scriptStatusWidth();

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
    void drawToolbarStatus(const lumo::ui::Rect& rest, const std::string& text, bool same, std::size_t problems);
    void handlerMenu();
    void samplesMenu();
    void paramBrowser(const lumo::ui::Rect& anchor, EditorContext& ctx);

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
