// TextEditor: the completion popup and the find and replace bar, drawn by the
// frame after the text.
#include "code_editor/text_editor.h"

#include "code_editor/unicode_tables.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>
#include <misc/cpp/imgui_stdlib.h>

namespace {

// The popup library derives the popup's identity from this string and the current ID stack, so
// OpenPopup in openDueCompletion and BeginPopup in renderAutoComplete must use it from the same
// window and ID level.
constexpr const char* kPopupId = "AutoCompleteContextMenu";
// Limits the height of the popup, not the list: drawSuggestions still submits a row for each
// suggestion, and those past the tenth are reached by scrolling.
constexpr std::uint64_t kMaxRowsShown = 10;

// ASCII is folded without the table lookup: 'A' (65) becomes 97, 'a'. The typed word and the
// suggestion must both pass through here before drawSuggestions compares them.
TextEditor::Char fold(TextEditor::Char c) {
    if (c < 127) return c >= 'A' && c <= 'Z' ? static_cast<TextEditor::Char>(c + 32) : c;
    return lumo::text::foldCase(c);
}

// One UTF-8 character; anything malformed reads as U+FFFD and moves one byte.
TextEditor::Char nextChar(std::string_view s, std::size_t& i) {
    // Reads s[i] unchecked, so the caller must ensure i < s.size(). Each path below advances i by
    // at least one, which is what ends the callers' loops.
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // The sequence length comes from the top bits of the lead byte: 0xC3 >> 5 is 6, so two bytes;
    // 0xE2 >> 4 is 14, so three. A stray continuation byte such as 0x80 fits no case and gives 0.
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead byte; each continuation byte then adds six. For C3 A9:
    // 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
    std::uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) {
        const unsigned char cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        // Moving one byte, not n, lets the byte that broke the sequence be read again as a
        // possible lead byte.
        if ((cb & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    i += static_cast<std::size_t>(n);
    // A well-formed sequence above U+FFFF also becomes U+FFFD, but by now i has passed all of its
    // bytes, so it yields one replacement character and not four.
    return c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF) ? TextEditor::Char(0xFFFD) : static_cast<TextEditor::Char>(c);
}

} // namespace

// ---- Completion -------------------------------------------------------------------

std::int64_t TextEditor::completionClock() {
    // 100-ns ticks of a clock that never jumps: a system clock set back while a
    // request waits would hold the popup off for as long.
    using namespace std::chrono;
    // One millisecond is 10,000 of these ticks. openDueCompletion compares the result directly
    // with acDeadline_, so the deadline must be in the same unit and from the same clock.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

// Walks left over word characters. With "foo.bar" and the caret at index 7 the result is index 4;
// with no word character on the left it is the clamped caret itself, which callers read as an
// empty word.
TextEditor::Coordinate TextEditor::completionWordStart(Coordinate caret) const {
    caret = clamp(caret);
    const auto& glyphs = document_.lines[caret.line].glyphs;
    while (caret.index > 0 && lumo::text::isWordChar(glyphs[caret.index - 1].codepoint)) --caret.index;
    return caret;
}

// Fills the state the callback receives from acWordStart_ and acCaret_, so both must be set first.
// It leaves the suggestions, the selection and the manual and waiting flags as they were.
void TextEditor::buildCompletionState() {
    AutoCompleteState& s = acState_;
    s.start = acWordStart_;
    s.caret = acCaret_;
    s.word = text(acWordStart_, acCaret_);
    s.language = language_;
    s.userData = acConfig_.userData;
    // Cleared up front because the paths below set just some of the flags, and an early return
    // sets none; values from the previous caret position would otherwise remain.
    s.afterIdentifier = s.afterNumber = s.inComment = s.inString = false;
    const Coordinate c = acCaret_;
    if (c.line >= document_.lines.size()) return;
    const Line& line = document_.lines[c.line];
    // At index 0 there is no glyph on the left to take a colour from, so the tokenizer state
    // carried into the line tells whether the caret is inside a string.
    if (c.index == 0) {
        s.inString = line.stateAtStart == kStateSingleQuote || line.stateAtStart == kStateDoubleQuote;
    } else if (c.index <= line.glyphs.size()) {
        // The syntax colour of the glyph just before the caret stands for the context, so these
        // flags are as fresh as the last colouring of the line.
        const auto colour = static_cast<PaletteIndex>(line.glyphs[c.index - 1].colour);
        s.afterIdentifier = colour == PaletteIndex::Identifier || colour == PaletteIndex::KnownIdentifier;
        s.afterNumber = colour == PaletteIndex::Number;
        s.inComment = colour == PaletteIndex::Comment;
        s.inString = colour == PaletteIndex::String;
    }
}

// The callback runs with the previous list still in acState_, since nothing clears it on that
// path. Without a callback the list is emptied here.
void TextEditor::askForSuggestions() {
    if (acConfig_.callback)
        acConfig_.callback(acState_);
    else
        acState_.suggestions.clear();
    // An index into the old list means nothing in the new one, so each request starts again at the
    // first row.
    acState_.selected = 0;
}

// Returns true in the frame a suggestion is accepted, and render then calls applyAutoComplete. A
// due request is opened before the acActive_ test so that it shows in the same frame, and the
// caret is followed before placement because that may change the number of rows.
bool TextEditor::renderAutoComplete() {
    if (!acEnabled_) return false;
    openDueCompletion();
    if (!acActive_) return false;
    followCaretInWord();
    placeCompletionPopup();

    // The popup takes neither focus nor navigation, so typing keeps going to the editor. A false
    // result means the library has closed it, for example after a click elsewhere, and the
    // editor's own flags must follow.
    if (!ImGui::BeginPopup(kPopupId, ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav)) {
        acActive_ = false;
        acCloseRequested_ = false;
        return false;
    }
    // Raising a window normally comes with focusing it; as this one appears without focus, it is
    // brought to the front by hand, once.
    if (acFirstFrame_) {
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        acFirstFrame_ = false;
    }
    bool accepted = false;
    if (acCloseRequested_) {
        ImGui::CloseCurrentPopup();
        acActive_ = false;
        acCloseRequested_ = false;
    } else if (acState_.suggestions.empty()) {
        // The empty text answers an explicit request only; a typing request
        // that waits for its list shows nothing yet.
        if (acState_.manual) ImGui::TextUnformatted(acConfig_.emptyText.c_str());
    } else {
        bool moved = false;
        accepted = completionKeys(moved);
        // drawSuggestions stands first in the expression so that the rows are drawn even when a
        // key has already accepted; the other order would skip them for that frame.
        accepted = drawSuggestions(moved) || accepted;
    }
    // Read at the close test above in the next frame, which comes before the key handling, so the
    // popup closes there without accepting again.
    if (accepted) acCloseRequested_ = true;
    ImGui::EndPopup();
    return accepted;
}

// A request whose delay has passed opens the list, unless the caret is where
// completion is not wanted (a comment, a string).
void TextEditor::openDueCompletion() {
    // The pending flag is dropped before the context is checked, so a request that falls due in a
    // comment or string is discarded and not retried once the caret leaves it.
    if (!acPending_ || completionClock() < acDeadline_) return;
    acPending_ = false;
    acWordStart_ = completionWordStart(acCaret_);
    buildCompletionState();
    const bool forbidden = (acState_.inComment && !acConfig_.inComments) || (acState_.inString && !acConfig_.inStrings);
    if (forbidden) return;
    askForSuggestions();
    ImGui::OpenPopup(kPopupId);
    acActive_ = true;
    acCloseRequested_ = false;
    acFirstFrame_ = true;
}

// The list follows the typing while the caret stays in the word.
void TextEditor::followCaretInWord() {
    const Coordinate caret = clamp(mainCursor().end());
    if (caret == acCaret_) return;
    // With the word starting at index 4, moving from 7 to 8 by a letter still gives start 4 and
    // refreshes the list. Typing a dot instead makes the start 9, and the popup closes later in
    // this same frame.
    if (caret.line != acCaret_.line || completionWordStart(caret) != acWordStart_) {
        acCloseRequested_ = true;
        return;
    }
    acCaret_ = caret;
    // Deleting back to the start leaves no typed letters to complete. A request opened on an empty
    // word is unaffected, because its caret has not moved and the function returned earlier.
    if (caret == acWordStart_) {
        acCloseRequested_ = true;
    } else {
        buildCompletionState();
        askForSuggestions();
    }
}

// Under the word's start, as wide as configured and as tall as the rows shown.
void TextEditor::placeCompletionPopup() {
    const auto& list = acState_.suggestions;
    const RowColumn start = rowColumnOf(acWordStart_);
    // origin_ is where row 0 lies on screen with scrolling included, so the popup moves with the
    // text; row + 1 puts it below the word.
    ImGui::SetNextWindowPos(ImVec2(origin_.x + textStart_ + static_cast<float>(start.column) * advance_,
                                   origin_.y + static_cast<float>(start.row + 1) * lineHeight_));
    // An empty list still gets one row, for the empty text; 25 suggestions get ten rows.
    const std::uint64_t rows = list.empty() ? 1 : std::min<std::uint64_t>(list.size(), kMaxRowsShown);
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(acConfig_.widthColumns) * advance_,
                                    static_cast<float>(rows) * ImGui::GetFrameHeightWithSpacing() +
                                        2.0f * ImGui::GetStyle().WindowPadding.y));
    // An empty list stays open in two cases: results are still awaited, or the user asked
    // explicitly and is shown the empty text.
    if (list.empty() && !acState_.waiting && !acState_.manual) acCloseRequested_ = true;
}

// Up and down move the selection round the list; Tab and Enter accept it, as
// does an explicit request with a single suggestion where so configured.
bool TextEditor::completionKeys(bool& moved) {
    // Must be at least 1, as the wrap-around below computes count - 1; the caller comes here only
    // with a non-empty list.
    const std::uint64_t count = acState_.suggestions.size();
    if (ImGui::IsKeyPressed(ImGuiKey_UpArrow)) {
        // With five rows, 0 wraps to 4 and 3 goes to 2. An index beyond the list, such as 7, is
        // first brought to 5 and so also lands on 4.
        acState_.selected = (acState_.selected == 0 || acState_.selected > count ? count : acState_.selected) - 1;
        moved = true;
    } else if (ImGui::IsKeyPressed(ImGuiKey_DownArrow)) {
        acState_.selected = acState_.selected + 1 >= count ? 0 : acState_.selected + 1;
        moved = true;
    } else if (ImGui::IsKeyPressed(ImGuiKey_Tab) || ImGui::IsKeyPressed(ImGuiKey_Enter) ||
               ImGui::IsKeyPressed(ImGuiKey_KeypadEnter)) {
        return true;
    } else if (acConfig_.acceptSingle != 0 && acState_.manual && count == 1) {
        return true;
    }
    return false;
}

// One row per suggestion, the typed letters lit in order; true when a row
// was clicked (it becomes the selection).
bool TextEditor::drawSuggestions(bool moved) {
    const auto& list = acState_.suggestions;
    const std::uint64_t count = list.size();
    bool clicked = false;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const float step = ImGui::CalcTextSize("#").x;
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    std::vector<Char> word;
    // The word is folded once, before the rows. nextChar advances i, which is why the loop has no
    // step of its own.
    for (std::size_t i = 0; i < acState_.word.size();) word.push_back(fold(nextChar(acState_.word, i)));
    for (std::uint64_t i = 0; i < count; ++i) {
        ImGui::PushID(static_cast<int>(i));
        // Scrolls only after a key moved the selection; doing so in each frame would pull the list
        // back whenever the user scrolled it with the mouse.
        if (moved && i == acState_.selected) ImGui::SetScrollHereY(0.5f);
        const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
        if (ImGui::InvisibleButton("suggestion", ImVec2(width, ImGui::GetFrameHeightWithSpacing()))) {
            acState_.selected = i;
            clicked = true;
        }
        const ImVec2 r0 = ImGui::GetItemRectMin();
        const ImVec2 r1 = ImGui::GetItemRectMax();
        if (i == acState_.selected) dl->AddRectFilled(r0, r1, ImGui::GetColorU32(ImGuiCol_Header));
        // The typed letters light up in order inside the suggestion.
        std::size_t matched = 0;
        float x = r0.x + pad.x;
        const std::string& s = list[i];
        // A leading UTF-8 byte order mark is skipped so that it takes up no cell in the row.
        std::size_t k = s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        while (k < s.size()) {
            const Char c = nextChar(s, k);
            // Greedy match from the left: typed "gv" lights the g and the V of "getValue". It
            // affects colour alone; a row whose letters do not match is still shown.
            const bool lit = matched < word.size() && fold(c) == word[matched];
            if (lit) ++matched;
            font->RenderChar(dl, size, ImVec2(x, r0.y + pad.y),
                             ImGui::GetColorU32(lit ? ImGuiCol_TextLink : ImGuiCol_Text), static_cast<ImWchar>(c));
            // Characters advance by the width of "#", not their own, so the rows line up as a
            // fixed-width font does.
            x += step;
        }
        ImGui::PopID();
    }
    return clicked;
}

void TextEditor::applyAutoComplete() {
    // A selection outside the list accepts nothing (the word stays as typed).
    if (acState_.selected >= acState_.suggestions.size()) return;
    // A copy, so that the text being inserted does not depend on the list staying intact during
    // the edit.
    const std::string chosen = acState_.suggestions[acState_.selected];
    const Coordinate start = clamp(acWordStart_);
    // The end is searched from the word's start, not from the caret, so letters after the caret
    // are replaced too: accepting "printf" in "pri|nt" leaves "printf", not "printfnt".
    Coordinate end = start;
    const auto& glyphs = document_.lines[start.line].glyphs;
    while (end.index < glyphs.size() && lumo::text::isWordChar(glyphs[end.index].codepoint)) ++end.index;
    // The delete comes first and begins at start, so that coordinate is still valid for the
    // insert. Both belong to one transaction.
    auto t = beginTransaction(false);
    const std::size_t self = cursors_.mainIndex;
    if (start != end) recordDelete(*t, self, start, end);
    const Coordinate after = recordInsert(*t, self, start, chosen);
    // From here the remaining cursor is addressed as index 0; the index in self belonged to the
    // earlier set of cursors. The caret ends after the inserted text with nothing selected.
    removeSecondaryCursors(false);
    Cursor& c = cursors_.cursors[0];
    c.anchor = c.caret = after;
    c.updated = true;
    endTransaction(t);
}

// ---- Find and replace bar ----------------------------------------------------------

void TextEditor::findNextWithBar() {
    if (findText_.empty()) return;
    findNext(findText_, caseSensitive_, wholeWord_);
    // render acts on this at the start of a later frame and gives the keyboard back to the text.
    focusRequest_ = true;
}

void TextEditor::replace() {
    // An empty replacement is turned away, in step with the disabled buttons of the find bar.
    if (findText_.empty() || replaceText_.empty() || readOnly_) return;
    // An existing selection is taken as the current match, so the search runs only when there is
    // none. The search after the insertion selects the next match, ready for another press.
    if (!anySelection()) findNext(findText_, caseSensitive_, wholeWord_);
    // Nothing found: nothing is replaced (the text would otherwise be inserted
    // at the caret).
    if (anySelection()) {
        insertTextAtAllCarets(replaceText_);
        findNext(findText_, caseSensitive_, wholeWord_);
    }
    focusRequest_ = true;
}

void TextEditor::replaceAll() {
    if (findText_.empty() || replaceText_.empty() || readOnly_) return;
    // Matches become selections first, and then a single transaction inserts over all of them, so
    // no search runs on text already replaced.
    selectAllOccurrences(findText_, caseSensitive_, wholeWord_);
    if (anySelection()) {
        auto t = beginTransaction(true);
        insertAtAllCarets(*t, replaceText_);
        endTransaction(t);
    }
    focusRequest_ = true;
}

void TextEditor::setReplaceText(std::string_view utf8) { replaceText_ = utf8; }

void TextEditor::renderFindBar() {
    if (!findOpen_) return;
    // The bar moves the layout cursor to the corner of the window; it is put back at the end so
    // that the editor's own layout is not disturbed.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    // render has set item spacing to zero for the text, so the bar needs its own. The sizes below
    // read it back from the style and must come after this push.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 4.0f));
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 s = style.ItemSpacing;
    const ImVec2 p = style.WindowPadding;
    const float b = style.ChildBorderSize;
    const float field = style.FontScaleDpi * 250.0f;
    auto buttonWidth = [&](const char* label) { return ImGui::CalcTextSize(label).x + 2.0f * s.x; };
    // Each column takes the wider label of its two rows, so that Replace lines up under Find and
    // Replace All under Find All.
    float column1 = buttonWidth("Find");
    float column2 = buttonWidth("Find All");
    if (!readOnly_) {
        column1 = std::max(column1, buttonWidth("Replace"));
        column2 = std::max(column2, buttonWidth("Replace All"));
    }
    const float small = buttonWidth("Aa");
    float height = ImGui::GetFrameHeight() + 2.0f * p.y + 2.0f * b;
    if (!readOnly_) height += ImGui::GetFrameHeight() + s.y;
    // Six items stand in the first row (field, two buttons, three small ones), hence five gaps.
    const float width = 2.0f * p.x + 2.0f * b + field + column1 + column2 + 3.0f * small + 5.0f * s.x;
    ImGuiWindow* editor = ImGui::GetCurrentWindow();
    const float scrollbar = editor->ScrollbarY ? style.ScrollbarSize : 0.0f;
    // Placed from the window's own rectangle and not from the layout cursor, so the bar stays in
    // the top right corner while the text scrolls.
    ImGui::SetCursorScreenPos(ImVec2(editor->Pos.x + editor->Size.x - scrollbar - width - s.x, editor->Pos.y + 2.0f * s.y));
    ImGui::SetNextWindowBgAlpha(0.75f);
    if (ImGui::BeginChild("find-replace", ImVec2(width, height), ImGuiChildFlags_Borders)) {
        // The focus call applies to the next item submitted, so it must come directly before the
        // field.
        if (findFocusRequest_) {
            ImGui::SetKeyboardFocusHere(0);
            findFocusRequest_ = false;
        }
        ImGui::SetNextItemWidth(field);
        // Escape in the field puts back the text it held when it took the
        // keyboard and reports that as an edit; the bar closes on Escape and
        // keeps what was typed and the match it selected.
        const bool cancelled = ImGui::GetActiveID() == ImGui::GetID("###find") && ImGui::IsKeyPressed(ImGuiKey_Escape, false);
        const std::string typed = cancelled ? findText_ : std::string();
        const bool edited =
            ImGui::InputText("###find", &findText_, ImGuiInputTextFlags_NoUndoRedo | ImGuiInputTextFlags_AutoSelectAll);
        if (cancelled) {
            findText_ = typed;
        } else if (edited) {
            // Searches again with each edit, from the first match on; an emptied field drops the
            // match by setting a default cursor.
            if (!findText_.empty())
                findFirst(findText_, caseSensitive_, wholeWord_);
            else
                setCursor({});
        }
        // Refers to the last item submitted, so it must stay before the next button. Enter hands
        // the keyboard to the text and leaves the bar open, while Escape also closes it.
        if (ImGui::IsItemDeactivated()) {
            if (ImGui::IsKeyPressed(ImGuiKey_Escape)) {
                findOpen_ = false;
                focusRequest_ = true;
            } else if (ImGui::IsKeyPressed(ImGuiKey_Enter) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter)) {
                focusRequest_ = true;
            }
        }
        ImGui::SameLine();
        ImGui::BeginDisabled(findText_.empty());
        if (ImGui::Button("Find", ImVec2(column1, 0.0f))) findNextWithBar();
        ImGui::SameLine();
        if (ImGui::Button("Find All", ImVec2(column2, 0.0f)) && !findText_.empty())
            selectAllOccurrences(findText_, caseSensitive_, wholeWord_);
        ImGui::EndDisabled();
        // The colours are chosen before the click is handled, so a flipped flag shows from the
        // next frame. Pressing swaps the two colours, and flipping searches again at once under
        // the new option.
        auto toggle = [&](const char* label, bool& flag) {
            ImGui::SameLine();
            const ImVec4 on = style.Colors[ImGuiCol_ButtonActive];
            const ImVec4 off = style.Colors[ImGuiCol_TableBorderLight];
            ImGui::PushStyleColor(ImGuiCol_Button, flag ? on : off);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, flag ? on : off);
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, flag ? off : on);
            ImGui::Button(label, ImVec2(small, 0.0f));
            ImGui::PopStyleColor(3);
            if (ImGui::IsItemClicked()) {
                flag = !flag;
                findNextWithBar();
            }
        };
        toggle("Aa", caseSensitive_);
        toggle("[]", wholeWord_);
        ImGui::SameLine();
        if (ImGui::Button("x", ImVec2(small, 0.0f))) {
            findOpen_ = false;
            focusRequest_ = true;
        }
        if (!readOnly_) {
            ImGui::SetNextItemWidth(field);
            ImGui::InputText("###replace", &replaceText_, ImGuiInputTextFlags_NoUndoRedo);
            ImGui::SameLine();
            ImGui::BeginDisabled(findText_.empty() || replaceText_.empty());
            if (ImGui::Button("Replace", ImVec2(column1, 0.0f))) replace();
            ImGui::SameLine();
            if (ImGui::Button("Replace All", ImVec2(column2, 0.0f))) replaceAll();
            ImGui::EndDisabled();
        }
        // Ctrl+G repeats the search from inside the bar; the field's keyboard focus is dropped
        // first.
        if (ImGui::IsWindowFocused() && !findText_.empty() && ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_G)) {
            ImGui::SetWindowFocus(nullptr);
            findNext(findText_, caseSensitive_, wholeWord_);
        }
    }
    // The library requires EndChild even when BeginChild returned false, so it stands outside the
    // condition.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::SetCursorScreenPos(saved);
}
