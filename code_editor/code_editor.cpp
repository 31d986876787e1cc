/*
 * Puts a small interface over one TextEditor and draws two companions, a console list and a call
 * tip. The language definition and completion settings live in Impl, whose address the widget and
 * the completion lambda rely on. draw renders the widget and turns its main caret into screen
 * coordinates, which callTip takes to place its box. Text changes reach one counter by two paths:
 * draw counts a frame in which render reports a change, while insertText and setText count at once
 * and then consume the widget's change report.
 */
#include "code_editor/code_editor.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <imgui.h>

#include "code_editor/text_editor.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"

namespace lumo::ui {

namespace {

constexpr TextKind kMonospace = 5;

// The script page's colours by role, packed for the draw list; the bracket
// levels keep the text editor's own.
TextEditor::Palette scriptPalette() {
    using Index = TextEditor::PaletteIndex;
    TextEditor::Palette p = TextEditor::defaultPalette();
    const auto set = [&p](Index index, Col role) { p[static_cast<std::size_t>(index)] = toImColour(palette(role)); };
    set(Index::Default, Col::Text);
    set(Index::Keyword, Col::Accent);
    set(Index::Declaration, Col::CodeDeclaration);
    set(Index::Number, Col::CodeNumber);
    set(Index::String, Col::CodeString);
    set(Index::Punctuation, Col::CodePunctuation);
    set(Index::Preprocessor, Col::Accent);
    set(Index::Identifier, Col::CodeIdentifier);
    set(Index::KnownIdentifier, Col::CodeKnownIdentifier);
    set(Index::Comment, Col::TextDim);
    set(Index::Background, Col::CodeBackground);
    set(Index::Cursor, Col::Accent);
    set(Index::Selection, Col::Raised);
    set(Index::Whitespace, Col::TextDisabled);
    set(Index::MatchingBracketBackground, Col::CodeLine);
    set(Index::ActiveScopeGuide, Col::Text);
    set(Index::UnmatchedBracket, Col::Alert);
    set(Index::LineNumber, Col::TextDisabled);
    set(Index::CurrentLineNumber, Col::TextDim);
    set(Index::CurrentLineFill, Col::CodeLine);
    set(Index::CurrentLineEdge, Col::CodeLine);
    return p;
}

// The marker colour of an error (kind 1) or a warning: each channel of the
// background plus k times the mark's, plus one half, truncated; packed for
// the draw list.
std::uint32_t markerColour(int kind, float k) {
    const std::uint32_t background = palette(Col::CodeBackground);
    const std::uint32_t mark = palette(kind == 1 ? Col::CodeErrorMark : Col::CodeWarningMark);
    std::uint32_t argb = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        // With a background channel of 32, a mark channel of 200 and k = 0.25 the sum is 32.5 + 50
        // = 82.5, stored as 82. The loop stops before bit 24, so alpha stays 0xFF.
        const float base = static_cast<float>((background >> shift) & 0xFFu) + 0.5f;
        argb |= static_cast<std::uint32_t>(base + static_cast<float>((mark >> shift) & 0xFFu) * k) << shift;
    }
    return toImColour(argb);
}

} // namespace

struct CodeEditor::Impl {
    TextEditor editor;
    TextEditor::Language language;
    TextEditor::AutoCompleteConfig completionConfig;
    std::function<void(CompletionRequest&)> userCompletion;
    std::uint64_t changeCount = 0;
};

CodeEditor::CodeEditor() : impl_(std::make_unique<Impl>()) {
    // These settings reach the widget through setCompletion, which first replaces inStrings,
    // delayMs and the callback, so changing those three here has no effect on the popup.
    TextEditor::AutoCompleteConfig& c = impl_->completionConfig;
    c.triggerWhileTyping = true;
    c.triggerByChord = true;
    c.inComments = false;
    c.inStrings = false;
    c.triggerChord = static_cast<std::uint32_t>(ImGuiMod_Ctrl | ImGuiKey_Space);
    c.acceptSingle = 0;
    c.delayMs = 200;
    c.emptyText = "No suggestions";
    c.widthColumns = 30;
    c.callback = nullptr;
    c.userData = 0;

    TextEditor& e = impl_->editor;
    e.setPalette(scriptPalette());
    e.setTabSize(4);
    e.setTabsToSpaces(true);
    e.setAutoIndent(true);
    e.setShowSpaces(false);
    e.setShowTabs(false);
    e.setHighlightCurrentLine(false);
}

CodeEditor::~CodeEditor() = default;

TextEditor& CodeEditor::editor() { return impl_->editor; }
const TextEditor& CodeEditor::editor() const { return impl_->editor; }

void CodeEditor::setLanguage(const CodeLanguage& language) {
    impl_->language = buildLanguage(language);
    impl_->editor.setLanguage(&impl_->language);
}

void CodeEditor::setCompletion(std::function<void(CompletionRequest&)> callback) {
    if (&callback != &impl_->userCompletion) {
        impl_->userCompletion = nullptr;
        impl_->userCompletion = std::move(callback);
    }
    if (!impl_->userCompletion) {
        // No callback: completion is off (the editor must not call an empty one).
        impl_->editor.setAutoCompleteConfig(nullptr);
        return;
    }
    TextEditor::AutoCompleteConfig& c = impl_->completionConfig;
    c.inStrings = true;
    c.delayMs = 0;
    Impl* impl = impl_.get();
    // The lambda holds the heap address of Impl, which stays fixed for this object's life, and
    // looks up userCompletion each time it runs, so it needs no copy of the callable.
    c.callback = [impl](TextEditor::AutoCompleteState& state) {
        state.suggestions.clear();
        CompletionRequest request;
        request.word = state.word.data();
        request.wordLength = state.word.size();
        request.inComment = state.inComment;
        request.inString = state.inString;
        request.suggestions = &state.suggestions;
        impl->userCompletion(request);
    };
    impl_->editor.setAutoCompleteConfig(&c);
}

CodeEditor::DrawResult CodeEditor::draw(const char* id, const Rect& rect) {
    DrawResult result;
    ImGui::SetCursorScreenPos(ImVec2(rect.x, rect.y));
    FontScope font(kMonospace);
    ImGuiIO& io = ImGui::GetIO();
    // Clearing the flag before render isolates the editor's own request. If another widget had set
    // it and the editor does not, typing becomes false and the flag is then put back to true.
    const bool wantedText = io.WantTextInput;
    io.WantTextInput = false;
    TextEditor& e = impl_->editor;
    const bool changed = e.render(id, {rect.width, rect.height}, 0,
                                  ImGuiWindowFlags_NoMove | ImGuiWindowFlags_HorizontalScrollbar);
    if (changed) {
        ++impl_->changeCount;
        result.changed = true;
    }
    result.typing = io.WantTextInput;
    io.WantTextInput = io.WantTextInput || wantedText;

    const TextEditor::Coordinate caret = e.clamp(e.mainCursor().caret);
    const std::uint64_t column = e.coordinateToColumn(caret);
    const TextEditor::ViewMetrics m = e.viewMetrics();
    // The column sums display widths, not glyphs: after one glyph 4 columns wide and two of 1 the
    // index is 3 but the column 6, so with an advance of 8 the caret is 48 pixels right of
    // textStart.
    result.caretX = m.origin.x + m.textStart + static_cast<float>(column) * m.advance;
    result.caretY = m.origin.y + static_cast<float>(caret.line) * m.lineHeight;
    result.charAdvance = std::max(0.0f, m.advance);
    result.lineHeight = std::max(0.0f, m.lineHeight);
    return result;
}

CursorPosition CodeEditor::cursorPosition() const {
    const TextEditor& e = impl_->editor;
    const TextEditor::Coordinate c = e.mainCursor().caret;
    return {static_cast<int>(std::min<std::uint64_t>(c.line + 1, INT32_MAX)),
            static_cast<int>(std::min<std::uint64_t>(c.index + 1, INT32_MAX))};
}

void CodeEditor::focus() { impl_->editor.requestFocus(); }

void CodeEditor::goToLine(int line) {
    TextEditor& e = impl_->editor;
    // Raising the line to 1 before subtracting keeps the unsigned target from wrapping: 0 and
    // negative lines go to the first line. clamp then handles lines past the end, which is why the
    // scroll uses at.line and not target.
    const std::uint64_t target = static_cast<std::uint64_t>(std::max(line, 1) - 1);
    const TextEditor::Coordinate at = e.clamp({target, 0});
    e.setCursor(at);
    e.scrollToLine(at.line, 1, 0.0f);
}

void CodeEditor::insertText(std::string_view text) {
    TextEditor& e = impl_->editor;
    // A refused insert leaves the counter alone, while an accepted one counts even when text is
    // empty. Since the change report is consumed, the next DrawResult::changed does not show this
    // insert; changeCount does.
    if (e.readOnly()) return;
    e.insertTextAtCursor(text);
    ++impl_->changeCount;
    e.takeFrameChange();  // counted here, not again by the next frame
}

void CodeEditor::setText(std::string_view text) {
    TextEditor& e = impl_->editor;
    // There is no read-only check here, unlike in insertText, and no way to undo: the history,
    // cursors and markers are cleared with the old text, so error markers have to be set again
    // afterwards.
    e.setText(text);
    ++impl_->changeCount;
    e.takeFrameChange();
}

std::string CodeEditor::text() const { return impl_->editor.text(); }

std::uint64_t CodeEditor::changeCount() const { return impl_->changeCount; }

void CodeEditor::setErrorMarkers(const std::vector<ErrorMarker>& markers) {
    TextEditor& e = impl_->editor;
    e.clearMarkers();
    for (const ErrorMarker& m : markers) {
        if (m.line < 1) continue;
        const std::uint64_t line = std::min<std::uint64_t>(static_cast<std::uint64_t>(m.line) - 1, e.lineCount() - 1);
        e.addMarker(line, markerColour(m.kind, 0.35f), markerColour(m.kind, 0.25f), m.message, m.message);
    }
}

bool consoleView(const char* id, const Rect& rect, std::span<const std::string> lines) {
    ImGui::SetCursorScreenPos(rect.min());
    ImGui::PushStyleColor(ImGuiCol_ChildBg, toImColour(palette(Col::CodeBackground)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f * scale(), 4.0f * scale()));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    if (!ImGui::BeginChild(id, ImVec2(rect.width, rect.height), 0, 0)) {
        // EndChild is required even when BeginChild returns false, and the pushes must be undone
        // on this path too. Returning true reports a hidden console as following.
        ImGui::EndChild();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
        return true;
    }
    // Read before this frame's rows are laid out, so lines that have just arrived do not count as
    // scrolled away. With a maximum of 300, 299.5 counts as the bottom and 298 does not.
    const bool atBottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
    const float rowHeight = measureText("M", kMonospace).y;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<std::size_t>(lines.size(), INT32_MAX)), rowHeight);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            drawText(dl, ImGui::GetCursorScreenPos(), lines[static_cast<std::size_t>(i)], kMonospace, palette(Col::Text));
            ImGui::Dummy(ImVec2(1.0f, rowHeight));
        }
    }
    // The clipper has left the cursor after the last row, so aligning this point with the bottom
    // edge shows the newest line.
    if (atBottom) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    return atBottom;
}

void callTip(const CodeEditor::DrawResult& at, std::string_view head, std::span<const std::string_view> arguments,
             unsigned currentArgument) {
    // Piece colours go through drawText (0xAARRGGBB).
    struct Piece {
        std::string_view text;
        std::uint32_t colour;
    };
    constexpr std::uint32_t kHead = palette(Col::CodeKnownIdentifier);
    constexpr std::uint32_t kPunctuation = palette(Col::CodePunctuation);
    constexpr std::uint32_t kCurrent = palette(Col::Accent);
    constexpr std::uint32_t kArgument = palette(Col::Text);
    std::vector<Piece> pieces;
    pieces.push_back({head, kHead});
    pieces.push_back({"(", kPunctuation});
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) pieces.push_back({", ", kPunctuation});
        pieces.push_back({arguments[i], i == currentArgument ? kCurrent : kArgument});
    }
    pieces.push_back({")", kPunctuation});
    float w = 0.0f;
    float h = 0.0f;
    std::vector<float> widths;
    for (const Piece& p : pieces) {
        const ImVec2 size = measureText(p.text, kMonospace);
        widths.push_back(size.x);
        w += size.x;
        h = std::max(h, size.y);
    }
    const float s = scale();
    const float padX = 8.0f * s;
    const float padY = 4.0f * s;
    const float boxW = 2.0f * padX + w;
    const float boxH = 2.0f * padY + h;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    float left = at.caretX - padX;
    float top = at.caretY - 4.0f * s - boxH;
    // At scale 1 with text and row heights of 16, boxH is 24. A caret at y 20 gives top 20 - 4 -
    // 24 = -8, above a viewport that starts at 0, so the box moves to 20 + 16 + 4 = 40.
    if (top < vp->Pos.y) top = at.caretY + at.lineHeight + 4.0f * s;
    left = std::min(left, vp->Pos.x + vp->Size.x - boxW);
    // The left edge is applied last, so a tip wider than the viewport keeps its start visible and
    // overflows on the right.
    left = std::max(left, vp->Pos.x);
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    dl->AddRectFilled(ImVec2(left, top), ImVec2(left + boxW, top + boxH), toImColour(palette(Col::PopupBg)), 4.0f * s);
    dl->AddRect(ImVec2(left, top), ImVec2(left + boxW, top + boxH), toImColour(palette(Col::Border)), 4.0f * s, 0,
                1.0f * s);
    float x = left + padX;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        drawText(dl, ImVec2(x, top + padY), pieces[i].text, kMonospace, pieces[i].colour);
        x += widths[i];
    }
}

} // namespace lumo::ui
