#pragma once
// CodeEditor: the code editor of the script page. It owns one TextEditor set up
// for the patch script language (colours, language, completion settings),
// counts text changes and offers whole-text and caret operations. Next to it:
// the console list and the call tip the script page draws beside the editor.
//
// Threads: UI thread only, inside a frame of the UI library.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "code_editor/code_language.h"
#include "ui/core/rect.h"

class TextEditor;

namespace lumo::ui {

// What the completion callback receives.
struct CompletionRequest {
    const char* word = nullptr;  // UTF-8 of the word that ends at the caret (not zero-terminated)
    std::size_t wordLength = 0;
    bool inComment = false;
    bool inString = false;
    std::vector<std::string>* suggestions = nullptr;  // empty when the callback runs
};

// One problem to show in the text.
struct ErrorMarker {
    int line = 0;  // 1-based
    int kind = 0;  // 1 = error; anything else is drawn as a warning
    std::string message;
};

struct CursorPosition {
    int line = 1;    // 1-based
    int column = 1;  // 1-based character index (a tab counts as one)
};

class CodeEditor {
public:
    struct DrawResult {
        bool changed = false;  // the text changed during this frame
        bool typing = false;   // the editor asked the UI library for text input
        float caretX = 0.0f;   // screen x of the main caret
        float caretY = 0.0f;   // screen y of the top of its row
        float charAdvance = 0.0f;
        float lineHeight = 0.0f;
    };

    CodeEditor();
    ~CodeEditor();
    CodeEditor(const CodeEditor&) = delete;
    CodeEditor& operator=(const CodeEditor&) = delete;

    void setLanguage(const CodeLanguage& language);
    // An empty callback turns completion off.
    void setCompletion(std::function<void(CompletionRequest&)> callback);
    DrawResult draw(const char* id, const Rect& rect);

    CursorPosition cursorPosition() const;
    void focus();
    void goToLine(int line);
    void insertText(std::string_view text);
    void setText(std::string_view text);
    std::string text() const;
    std::uint64_t changeCount() const;
    void setErrorMarkers(const std::vector<ErrorMarker>& markers);

    // The widget itself, for what the interface above does not cover.
    TextEditor& editor();
    const TextEditor& editor() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A scrolling list of console lines; true when it was scrolled to the bottom
// as the frame began (it then follows new lines).
bool consoleView(const char* id, const Rect& rect, std::span<const std::string> lines);

// A one-line call tip above the caret that `at` reports (below it near the top).
void callTip(const CodeEditor::DrawResult& at, std::string_view head, std::span<const std::string_view> arguments,
             unsigned currentArgument);

} // namespace lumo::ui
