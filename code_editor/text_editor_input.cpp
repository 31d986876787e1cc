// TextEditor: keyboard and mouse input of a frame, the movement commands and
// shrinking a selection.
#include "code_editor/text_editor.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/core/shared_ops.h"

namespace {

// Turns one frame of ImGui key, character and mouse state into caret moves, selections and calls
// to the editing commands. The keyboard path fills a KeyChords once, offers it to three handlers
// in turn until one reports a match, and then types the characters of the frame. The mouse path
// lets panning take the whole frame, and otherwise applies a running drag before it looks at new
// clicks. Both work on the cursors in cursors_ and report a changed caret through caretMoved().
// Vertical moves set keepColumn_ so that the next one aims at the same column; horizontal moves
// and mouse presses clear it.
bool isOpener(TextEditor::Char c) { return c == '{' || c == '[' || c == '('; }
bool isCloser(TextEditor::Char c) { return c == '}' || c == ']' || c == ')'; }

} // namespace

// ---- Movement commands -----------------------------------------------------------

void TextEditor::moveUp(std::uint64_t rows, bool select) {
    for (Cursor& c : cursors_.cursors) {
        const RowColumn rc = rowColumnOf(c.caret);
        // The column is taken afresh unless the last move was vertical too. Going up from column
        // 10 over a line of 3 columns therefore still aims at column 10 on the line after it.
        if (!keepColumn_) c.preferredColumn = rc.column;
        // Rows are unsigned, so the test comes before the subtraction: from row 3 a page of 10
        // gives row 0 instead of wrapping. The preferred column still applies there, unlike
        // moveDown, which goes to the end of the text when it runs out of rows.
        const std::uint64_t row = rc.row >= rows ? rc.row - rows : 0;
        c.caret = coordinateAt(row, c.preferredColumn);
        if (!select) c.anchor = c.caret;
        c.updated = true;
    }
    caretMoved();
    // Set after the loop, because each cursor of this pass has to see the old value; set inside
    // it, the second cursor would aim at a stale preferred column.
    keepColumn_ = true;
}

void TextEditor::moveDown(std::uint64_t rows, bool select) {
    // Needs a document of at least one line, since the unsigned subtraction would wrap on an empty
    // list. With lastRow 9 and the caret on row 7, a move of 2 reaches row 9 at the preferred
    // column, while a move of 3 exceeds the 2 rows left and goes to the end of the last line.
    const std::uint64_t lastRow = document_.lines.size() - 1;
    for (Cursor& c : cursors_.cursors) {
        const RowColumn rc = rowColumnOf(c.caret);
        if (!keepColumn_) c.preferredColumn = rc.column;
        // Saturating: a page of any size never wraps past the last row.
        if (rows > lastRow - rc.row)
            c.caret = {lastRow, document_.lines[lastRow].glyphs.size()};
        else
            c.caret = coordinateAt(rc.row + rows, c.preferredColumn);
        if (!select) c.anchor = c.caret;
        c.updated = true;
    }
    caretMoved();
    keepColumn_ = true;
}

void TextEditor::moveLeft(bool select, bool word) {
    for (Cursor& c : cursors_.cursors) {
        // A plain arrow on a selection drops it and puts the caret on its left edge without a
        // further step, whichever end the caret was on. A move by words steps from the caret even
        // when there is a selection.
        if (c.hasSelection() && !select && !word) {
            c.anchor = c.caret = c.start();
        } else {
            c.caret = stepLeft(c.caret, word);
            if (!select) c.anchor = c.caret;
        }
        c.updated = true;
    }
    caretMoved();
    // The caret now has a column of its own choosing, so the next vertical move must read it
    // again.
    keepColumn_ = false;
}

void TextEditor::moveRight(bool select, bool word) {
    for (Cursor& c : cursors_.cursors) {
        // Mirrors moveLeft: a plain arrow lands on the right edge of the selection and takes no
        // extra step.
        if (c.hasSelection() && !select && !word) {
            c.anchor = c.caret = c.end();
        } else {
            c.caret = stepRight(c.caret, word);
            if (!select) c.anchor = c.caret;
        }
        c.updated = true;
    }
    caretMoved();
    keepColumn_ = false;
}

namespace {

// Passes the old caret to target and stores what it returns; the anchor follows unless a selection
// is being extended. Calling caretMoved() and clearing keepColumn_ are left to the caller.
template <class F> void moveSingle(TextEditor::Cursor& c, bool select, F&& target) {
    c.caret = target(c.caret);
    if (!select) c.anchor = c.caret;
    c.updated = true;
}

} // namespace

void TextEditor::moveTop(bool select) {
    // The other cursors go first, as the jump is made by a single cursor; the one at index 0
    // afterwards is the one that moves. The three commands below work in the same order.
    removeSecondaryCursors(false);
    moveSingle(cursors_.cursors[0], select, [](Coordinate) { return Coordinate{}; });
    caretMoved();
    keepColumn_ = false;
}

void TextEditor::moveBottom(bool select) {
    removeSecondaryCursors(false);
    moveSingle(cursors_.cursors[0], select, [this](Coordinate) { return endOfText(); });
    caretMoved();
    keepColumn_ = false;
}

void TextEditor::moveHome(bool select) {
    removeSecondaryCursors(false);
    // The caret goes through clamp() before its line is used, and moveEnd relies on the same step
    // to index document_.lines.
    moveSingle(cursors_.cursors[0], select, [this](Coordinate c) { return Coordinate{clamp(c).line, 0}; });
    caretMoved();
    keepColumn_ = false;
}

void TextEditor::moveEnd(bool select) {
    removeSecondaryCursors(false);
    moveSingle(cursors_.cursors[0], select, [this](Coordinate c) {
        const std::uint64_t l = clamp(c).line;
        return Coordinate{l, document_.lines[l].glyphs.size()};
    });
    caretMoved();
    keepColumn_ = false;
}

void TextEditor::selectAll() { setSelection({}, endOfText()); }

void TextEditor::shrinkSelection() {
    // Each selection shrinks by one step on its own. In "(a, (b))", with the whole text selected
    // as 0 to 8, the steps give 1 to 7 (the brackets dropped), 4 to 7 (the inner pair) and 5 to 6
    // (its content). After that no deeper pair is left and the selection stays as it is.
    for (Cursor& cur : cursors_.cursors) {
        if (!cur.hasSelection()) continue;
        Coordinate s = cur.start();
        Coordinate e = cur.end();
        const Char first = charAt(s);
        // A selection ending at the start of a line has no glyph before its end on that line; 0
        // stands in for it and cannot equal a partner, which the test below requires to be
        // nonzero.
        const Char beforeEnd = e.index > 0 ? charAt({e.line, e.index - 1}) : 0;
        const Char partner = first == '{' ? '}' : first == '[' ? ']' : first == '(' ? ')' : 0;
        // An empty pair such as "()" passes as well: both ends meet between the brackets and the
        // selection becomes a bare caret.
        if (partner != 0 && beforeEnd == partner && stepRight(s, false) < e) {
            s = stepRight(s, false);
            e = stepLeft(e, false);
        } else {
            // The enclosing pair, then the first pair one level deeper that
            // lies inside the selection.
            std::size_t enclosing = brackets_.size();
            // The last match wins, which gives the innermost pair as long as brackets_ lists an
            // outer pair before those nested in it. The end e is exclusive while b.end is the
            // closing bracket itself, so a closer standing exactly at e counts as outside the
            // selection.
            for (std::size_t i = 0; i < brackets_.size(); ++i) {
                const Bracket& b = brackets_[i];
                if (b.matched == 1 && b.start < s && !(b.end < e)) enclosing = i;
            }
            if (enclosing == brackets_.size()) continue;
            const std::int64_t level = brackets_[enclosing].level;
            const Bracket* inner = nullptr;
            for (std::size_t i = enclosing + 1; i < brackets_.size(); ++i) {
                const Bracket& b = brackets_[i];
                // A level no deeper than the enclosing one means the scan has left that pair, so
                // later entries cannot be inside it. Deeper levels and entries without a partner
                // are passed over instead.
                if (b.level <= level) break;
                if (b.level != level + 1 || b.matched != 1) continue;
                if (s < b.start && b.end < e) {
                    inner = &b;
                    break;
                }
            }
            if (inner == nullptr) continue;
            s = inner->start;
            // One past the closing bracket, so that the selection includes it and the next shrink
            // finds a bracket at both ends.
            e = {inner->end.line, inner->end.index + 1};
        }
        cur.anchor = s;
        cur.caret = e;
        cur.updated = true;
    }
    caretMoved();
}

void TextEditor::openFind() {
    const Cursor& c = mainCursor();
    // The search text is replaced by a selection within one line or by the word at the caret. A
    // selection over several lines, or a caret with no word, leaves the previous search text in
    // place.
    if (c.hasSelection()) {
        if (c.start().line == c.end().line) findText_ = text(c.start(), c.end());
    } else {
        const auto [s, e] = wordRangeAt(c.caret, true);
        if (s != e) findText_ = text(s, e);
    }
    findOpen_ = true;
    findFocusRequest_ = true;
}

// ---- Keyboard -------------------------------------------------------------------

struct TextEditor::KeyChords {
    bool editable;
    ImGuiKeyChord ctrl, shift, alt;
    ImGuiKeyChord wordMod;    // moves by words: Ctrl, or Alt on macOS
    ImGuiKeyChord shrinkMod;  // with Shift, grows or shrinks the selection
    std::uint64_t page;       // rows a page key moves
    // Whether the current cursor had a selection before any key of the frame was handled.
    bool selection;
    // ImGui matches a chord against the exact set of held modifiers, so Left does not fire while
    // Shift is down. The handlers can therefore test the plain key before its modified forms.
    static bool repeat(ImGuiKeyChord chord) { return ImGui::Shortcut(chord, ImGuiInputFlags_Repeat); }
    static bool once(ImGuiKeyChord chord) { return ImGui::Shortcut(chord, ImGuiInputFlags_None); }
};

void TextEditor::handleKeyboardInputs() {
    // Without focus nothing is read, and the queued characters stay for whichever widget has it.
    if (!ImGui::IsWindowFocused()) return;
    ImGuiIO& io = ImGui::GetIO();
    io.WantCaptureKeyboard = true;
    io.WantTextInput = true;

    // While completion is active, Tab, Enter and the vertical arrows belong to its popup, and
    // returning here also holds back the characters of this frame. If there are no suggestions and
    // none are awaited, the popup closes and the key acts on the text as usual.
    if (acActive_) {
        const bool popupKey = ImGui::IsKeyPressed(ImGuiKey_Tab) || ImGui::IsKeyPressed(ImGuiKey_Enter) ||
                              ImGui::IsKeyPressed(ImGuiKey_KeypadEnter) || ImGui::IsKeyPressed(ImGuiKey_UpArrow) ||
                              ImGui::IsKeyPressed(ImGuiKey_DownArrow);
        if (popupKey) {
            if (!acState_.suggestions.empty() || acPending_ || acState_.waiting) return;
            closeAutoComplete();
        }
    }

    const bool mac = io.ConfigMacOSXBehaviors;
    // Rows of a page move; never below one, so a short text cannot wrap it.
    const std::int64_t span = static_cast<std::int64_t>(lastVisibleRow_) - static_cast<std::int64_t>(firstVisibleRow_) - 2;
    KeyChords k{};
    k.editable = !readOnly_;
    k.ctrl = ImGuiMod_Ctrl;
    k.shift = ImGuiMod_Shift;
    k.alt = ImGuiMod_Alt;
    k.wordMod = mac ? k.alt : k.ctrl;
    k.shrinkMod = mac ? ImGuiMod_Super : k.alt;
    // The span is signed because the last visible row can be less than two past the first: rows 10
    // to 40 give a page of 28, while equal rows give -2, which becomes 1.
    k.page = static_cast<std::uint64_t>(std::max<std::int64_t>(1, span));
    k.selection = currentHasSelection();
    // Short-circuiting lets at most one chord act per frame. Typed characters follow whether or
    // not a chord matched, so they go in at the place where the chord left the caret.
    if (!handleCaretKeys(k) && !handleEditKeys(k)) handleCommandKeys(k);
    typeQueuedCharacters();

    if (k.editable) {
        // The request for platform text input and an input method is written into the ImGui
        // context directly, and only for text that can be edited.
        ImGuiContext& g = *ImGui::GetCurrentContext();
        g.PlatformImeData.WantVisible = true;
        g.PlatformImeData.WantTextInput = true;
        g.PlatformImeData.InputPos = ImVec2(origin_.x - 1.0f, origin_.y - fontSize_);
        g.PlatformImeData.InputLineHeight = fontSize_;
        g.PlatformImeData.ViewportId = ImGui::GetCurrentWindow()->Viewport->ID;
    }
}

// Arrows, pages, home and end, with Shift extending the selection.
bool TextEditor::handleCaretKeys(const KeyChords& k) {
    const auto repeat = KeyChords::repeat;
    const auto once = KeyChords::once;
    const ImGuiKeyChord ctrl = k.ctrl, shift = k.shift, wordMod = k.wordMod, shrinkMod = k.shrinkMod;
    // Steps and pages repeat while the key is held. Jumps to a fixed place fire once, as do
    // growing and shrinking, so holding those keys does not run through several bracket levels.
    if (repeat(ImGuiKey_UpArrow)) moveUp(1, false);
    else if (repeat(shift | ImGuiKey_UpArrow)) moveUp(1, true);
    else if (repeat(ImGuiKey_DownArrow)) moveDown(1, false);
    else if (repeat(shift | ImGuiKey_DownArrow)) moveDown(1, true);
    else if (once(shrinkMod | shift | ImGuiKey_LeftArrow)) shrinkSelection();
    else if (once(shrinkMod | shift | ImGuiKey_RightArrow)) {
        expandSelection();
        // The other branches call commands that end in caretMoved() themselves; here it is called
        // explicitly after expandSelection().
        caretMoved();
    }
    else if (repeat(ImGuiKey_LeftArrow)) moveLeft(false, false);
    else if (repeat(shift | ImGuiKey_LeftArrow)) moveLeft(true, false);
    else if (repeat(wordMod | ImGuiKey_LeftArrow)) moveLeft(false, true);
    else if (repeat(wordMod | shift | ImGuiKey_LeftArrow)) moveLeft(true, true);
    else if (repeat(ImGuiKey_RightArrow)) moveRight(false, false);
    else if (repeat(shift | ImGuiKey_RightArrow)) moveRight(true, false);
    else if (repeat(wordMod | ImGuiKey_RightArrow)) moveRight(false, true);
    else if (repeat(wordMod | shift | ImGuiKey_RightArrow)) moveRight(true, true);
    else if (repeat(ImGuiKey_PageUp)) moveUp(k.page, false);
    else if (repeat(shift | ImGuiKey_PageUp)) moveUp(k.page, true);
    else if (repeat(ImGuiKey_PageDown)) moveDown(k.page, false);
    else if (repeat(shift | ImGuiKey_PageDown)) moveDown(k.page, true);
    else if (once(ctrl | ImGuiKey_UpArrow) || once(ctrl | ImGuiKey_Home)) moveTop(false);
    else if (once(ctrl | shift | ImGuiKey_UpArrow) || once(ctrl | shift | ImGuiKey_Home)) moveTop(true);
    else if (once(ctrl | ImGuiKey_DownArrow) || once(ctrl | ImGuiKey_End)) moveBottom(false);
    else if (once(ctrl | shift | ImGuiKey_DownArrow) || once(ctrl | shift | ImGuiKey_End)) moveBottom(true);
    else if (once(ImGuiKey_Home)) moveHome(false);
    else if (once(shift | ImGuiKey_Home)) moveHome(true);
    else if (once(ImGuiKey_End)) moveEnd(false);
    else if (once(shift | ImGuiKey_End)) moveEnd(true);
    else return false;
    return true;
}

// Selecting, the clipboard, undo and the edits of lines.
bool TextEditor::handleEditKeys(const KeyChords& k) {
    const auto repeat = KeyChords::repeat;
    const auto once = KeyChords::once;
    const ImGuiKeyChord ctrl = k.ctrl, shift = k.shift, alt = k.alt;
    const bool editable = k.editable, selection = k.selection;
    // Tests on editable and selection come before the chord, so a chord that does not apply is not
    // claimed and the search goes on to the next handler. The last two arguments of
    // selectAllOccurrences() are case and whole word, as in the find commands: adding Alt asks for
    // whole words.
    if (once(ctrl | ImGuiKey_A)) selectAll();
    else if (selection && once(ctrl | ImGuiKey_D)) addNextOccurrence(false);
    else if (selection && (once(ctrl | alt | ImGuiKey_D) || once(ctrl | alt | ImGuiKey_L))) addNextOccurrence(true);
    else if (selection && once(ctrl | shift | ImGuiKey_D))
        selectAllOccurrences(text(currentCursor().start(), currentCursor().end()), true, false);
    else if (selection && once(ctrl | shift | alt | ImGuiKey_D))
        selectAllOccurrences(text(currentCursor().start(), currentCursor().end()), true, true);
    else if (once(ctrl | ImGuiKey_X) || once(ctrl | ImGuiKey_Delete)) cut();
    else if (once(ctrl | ImGuiKey_C) || once(ctrl | ImGuiKey_Insert)) copy();
    else if (editable && repeat(ctrl | ImGuiKey_V)) paste();
    else if (editable && repeat(ctrl | ImGuiKey_Z)) undo();
    else if (editable && (repeat(ctrl | shift | ImGuiKey_Z) || repeat(ctrl | ImGuiKey_Y))) redo();
    else if (editable && repeat(ImGuiKey_Delete)) deleteForward(false);
    else if (editable && repeat(alt | ImGuiKey_Delete)) deleteForward(true);
    else if (editable && repeat(ImGuiKey_Backspace)) backspace(false);
    else if (editable && repeat(alt | ImGuiKey_Backspace)) backspace(true);
    else if (editable && once(ctrl | shift | ImGuiKey_K)) deleteLines();
    else if (editable && repeat(ctrl | ImGuiKey_LeftBracket)) unindent();
    else if (editable && repeat(ctrl | ImGuiKey_RightBracket)) indent();
    else if (editable && once(alt | ImGuiKey_UpArrow)) moveLinesUp();
    else if (editable && once(alt | ImGuiKey_DownArrow)) moveLinesDown();
    else if (editable && language_ != nullptr && (once(ctrl | ImGuiKey_Slash) || once(ctrl | ImGuiKey_L)))
        toggleComment();
    else return false;
    return true;
}

// Find, completion, overwrite, new lines, Tab and Escape.
bool TextEditor::handleCommandKeys(const KeyChords& k) {
    const auto repeat = KeyChords::repeat;
    const auto once = KeyChords::once;
    const ImGuiKeyChord ctrl = k.ctrl, shift = k.shift;
    const bool editable = k.editable;
    if (once(ctrl | ImGuiKey_F)) {
        // Completion is closed before the find panel opens, so the two do not compete for Tab,
        // Enter and Escape.
        if (acActive_) closeAutoComplete();
        openFind();
    } else if (once(ctrl | shift | ImGuiKey_F)) {
        if (!findText_.empty()) selectAllOccurrences(findText_, caseSensitive_, wholeWord_);
    } else if (repeat(ctrl | ImGuiKey_G)) {
        if (!findText_.empty()) findNext(findText_, caseSensitive_, wholeWord_);
    } else if (editable && acConfig_.triggerChord != 0 && once(static_cast<ImGuiKeyChord>(acConfig_.triggerChord))) {
        // With several cursors the chord still counts as handled, but no completion is requested.
        if (cursors_.cursors.size() <= 1) requestAutoComplete(true);
    } else if (once(ImGuiKey_Insert)) overwrite_ = !overwrite_;
    else if (editable && (repeat(ImGuiKey_Enter) || repeat(ImGuiKey_KeypadEnter))) typeChar('\n');
    else if (editable && (repeat(ctrl | ImGuiKey_Enter) || repeat(ctrl | ImGuiKey_KeypadEnter))) insertLineBelow();
    else if (editable && (repeat(shift | ImGuiKey_Enter) || repeat(shift | ImGuiKey_KeypadEnter))) insertLineAbove();
    else if (editable && repeat(ImGuiKey_Tab)) {
        // Tab indents as soon as any cursor has a selection, because typing a tab character would
        // go to typeChar() with that text still selected.
        if (anySelection())
            indent();
        else
            typeChar('\t');
    } else if (editable && repeat(shift | ImGuiKey_Tab)) unindent();
    else if ((acActive_ || findOpen_ || cursors_.cursors.size() > 1) && once(ImGuiKey_Escape)) {
        // Each press of Escape takes away one layer: first completion, then the find panel, then
        // the extra cursors. With none of them present the key is not asked for at all.
        if (acActive_)
            closeAutoComplete();
        else if (findOpen_) {
            findOpen_ = false;
            focusRequest_ = true;
        } else
            removeSecondaryCursors(false);
    } else return false;
    return true;
}

namespace {

// A key whose presses only type (letters, digits, punctuation, the space bar,
// Shift): passing over its events leaves what the keys do in their order.
bool typingKey(const ImGuiContext& g, ImGuiKey key) {
    if (key == ImGuiMod_Shift || key == ImGuiKey_LeftShift || key == ImGuiKey_RightShift) return true;
    // Modifier values such as ImGuiMod_Ctrl lie outside the range of named keys, so the first test
    // keeps the bit lookup within its array. Such keys count as not typing and end the scan in
    // takeQueuedText().
    return ImGui::IsNamedKey(key) && g.KeysMayBeCharInput.TestBit(key);
}

// The UI library hands on one change of each key per frame, so characters
// typed quickly between two frames reach the text one frame after another.
// Those still queued are taken now, in order, up to the first event that is
// not typing (Enter, Backspace, an arrow, Ctrl, the mouse), which keeps its
// place after them.
void takeQueuedText(ImVector<ImWchar>& into) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The index advances only past events that stay, since erasing moves the next one into the
    // same slot. From the queue A down, "a", A up, "b", Enter, both characters are taken, the two
    // key events remain and the scan stops at Enter.
    for (int i = 0; i < g.InputEventsQueue.Size;) {
        const ImGuiInputEvent& e = g.InputEventsQueue[i];
        if (e.Type == ImGuiInputEventType_Text) {
            // Read before the erase, which shifts the events that e refers to. A code point too
            // large for ImWchar becomes the replacement character; with 16-bit characters that
            // applies to anything above 0xFFFF.
            const unsigned int c = e.Text.Char;
            into.push_back(c <= IM_UNICODE_CODEPOINT_MAX ? static_cast<ImWchar>(c) : IM_UNICODE_CODEPOINT_INVALID);
            g.InputEventsQueue.erase(g.InputEventsQueue.Data + i);
        } else if (e.Type == ImGuiInputEventType_Key && typingKey(g, e.Key.Key)) {
            ++i;
        } else {
            break;
        }
    }
}

} // namespace

// Typed characters; those typed with Ctrl (without Alt, so AltGr still
// types) are dropped.
void TextEditor::typeQueuedCharacters() {
    ImGuiIO& io = ImGui::GetIO();
    // AltGr is reported as Ctrl plus Alt on Windows, hence the test for Ctrl alone.
    const bool ctrlOnly = io.KeyCtrl && !io.KeyAlt;
    if (!ctrlOnly && !readOnly_) takeQueuedText(io.InputQueueCharacters);
    if (io.InputQueueCharacters.empty()) return;
    // Control characters other than a newline are skipped, so a queued tab is not typed here; the
    // Tab key goes through handleCommandKeys() instead.
    if (!ctrlOnly && !readOnly_)
        for (const ImWchar c : io.InputQueueCharacters)
            if (c >= 0x20 || c == '\n') typeChar(static_cast<Char>(c));
    // Emptied even when the characters were dropped, so they are not read again later in the
    // frame.
    io.InputQueueCharacters.resize(0);
}

// ---- Mouse ------------------------------------------------------------------------

TextEditor::MousePosition TextEditor::mousePosition(float x, float y) const {
    const float row = y / lineHeight_;
    // The range tests come before the conversion, because turning a negative or too large float
    // into an unsigned integer is undefined. Written as negations, they also catch NaN. Above the
    // first line the result is the start of the text, below the last its end.
    if (!(row > 0.0f)) return {};
    if (!(row < static_cast<float>(document_.lines.size()))) return {endOfText(), endOfText()};
    const std::uint64_t line = static_cast<std::uint64_t>(row);
    const auto& glyphs = document_.lines[line].glyphs;
    const float column = (x - textStart_) / advance_;
    if (!(column > 0.0f)) return {{line, 0}, {line, 0}};
    float left = 0.0f;
    // Walks the line adding up glyph widths in columns. For a leading tab 4 columns wide, column
    // 1.5 gives glyph 0 and boundary 0, column 2 ties and stays at 0, and column 2.5 gives glyph 0
    // but boundary 1.
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const float right = left + static_cast<float>(glyphs[i].width);
        if (column < right) {
            // Ties go to the left boundary.
            const std::uint64_t nearest = column - left <= right - column ? i : i + 1;
            return {{line, i}, {line, nearest}};
        }
        left = right;
    }
    // Past the last glyph, under holds an index equal to the line's length, so whoever reads a
    // glyph there must check it first, as selectPairOrWordAt() does.
    const Coordinate end{line, glyphs.size()};
    return {end, end};
}

void TextEditor::handleMouseInputs() {
    // A selection dragged out of the window waits where the pointer was last seen.
    const ImVec2 pointer = lumo::ui::pointerPosition();
    const ImVec2 winPos = ImGui::GetWindowPos();
    const float scrollX = ImGui::GetScrollX();
    const float scrollY = ImGui::GetScrollY();
    const ImVec2 m(pointer.x - origin_.x, pointer.y - origin_.y);
    const ImVec2 w(pointer.x - winPos.x, pointer.y - winPos.y);
    // The line numbers are tested relative to the window and stay put when the text scrolls
    // sideways. For the text, m is relative to origin_, and taking off the scroll gives the place
    // within the visible area.
    const bool inLineNumbers = showLineNumbers_ && lineNumberStart_ < w.x && w.x < lineNumberEnd_;
    const bool inText = textStart_ < m.x - scrollX && m.x - scrollX < innerSize_.x && 0.0f <= m.y - scrollY &&
                        m.y - scrollY < innerSize_.y;

    if (panWithMiddleButton(w.x, w.y, scrollX, scrollY)) return;

    const MousePosition at = mousePosition(m.x, m.y);
    // Runs before the clicks, so dragStarted_ still tells of a press in an earlier frame, and
    // outside the hover test, so a drag goes on when the pointer leaves the window.
    dragWithLeftButton(at, inLineNumbers);
    if (ImGui::IsWindowHovered()) {
        if (ImGui::IsWindowFocused() && inText) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) panning_ = true;
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) clickWithLeftButton(at, inText, inLineNumbers);
    }

    if (ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseDown(ImGuiMouseButton_Right)) {
        // Cursors may come to overlap while a button is held, so they are normalised in each such
        // frame, and the next vertical move reads its column anew.
        normaliseCursors();
        keepColumn_ = false;
    }
}

// Panning with the middle button; near an edge of the window it scrolls on
// at a speed that grows with the distance past the margin.
bool TextEditor::panWithMiddleButton(float windowX, float windowY, float scrollX, float scrollY) {
    const ImVec2 w(windowX, windowY);
    if (panning_ && !ImGui::IsMouseDown(ImGuiMouseButton_Middle)) panning_ = false;
    if (!panning_) return false;
    if (ImGui::IsMouseDragging(ImGuiMouseButton_Middle)) {
        const ImGuiIO& io = ImGui::GetIO();
        const float a = advance_;
        const ImVec2 d = ImGui::GetMouseDragDelta(ImGuiMouseButton_Middle);
        // The view moves against the pointer, as if the text were pulled along. The drag delta is
        // reset below after each use, so it covers just the movement since the last reset.
        float dx = -d.x;
        float dy = -d.y;
        const float width = ImGui::GetWindowWidth();
        const float height = ImGui::GetWindowHeight();
        if (w.x < textStart_ + 4.0f * a)
            dx = (w.x - (textStart_ + 4.0f * a)) * 15.0f * io.DeltaTime;
        else if (w.x > width - 4.0f * a)
            dx = (w.x - (width - 4.0f * a)) * 15.0f * io.DeltaTime;
        // Inside a margin the edge speed replaces the drag movement. With a line height of 20 and
        // a window 600 high the lower margin starts at 560; a pointer at 580 scrolls 20 * 15 = 300
        // pixels a second, or 5 in a frame of 1/60 s. DeltaTime keeps that speed independent of
        // the frame rate.
        if (w.y < 2.0f * lineHeight_)
            dy = (w.y - 2.0f * lineHeight_) * 15.0f * io.DeltaTime;
        else if (w.y > height - 2.0f * lineHeight_)
            dy = (w.y - (height - 2.0f * lineHeight_)) * 15.0f * io.DeltaTime;
        ImGui::SetScrollX(scrollX + dx);
        ImGui::SetScrollY(scrollY + dy);
        ImGui::ResetMouseDragDelta(ImGuiMouseButton_Middle);
    }
    // Also true while the button is held without dragging, so a left click is not handled in the
    // middle of a pan.
    return true;
}

// Dragging with the left button: over the text the caret follows the mouse,
// over the line numbers whole lines are taken.
void TextEditor::dragWithLeftButton(const MousePosition& at, bool inLineNumbers) {
    if (dragStarted_ && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        Cursor& cur = cursors_.cursors[cursors_.currentIndex];
        if (inLineNumbers) {
            const std::uint64_t line = at.nearest.line;
            cur.caret = cur.caret < cur.anchor ? Coordinate{line, 0} : clamp({line + 1, 0});
        } else {
            cur.caret = at.nearest;
        }
        cur.updated = true;
        caretMoved();
    }
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) dragStarted_ = false;
}

// A left click: a third quick click takes the line, a double click the
// bracket pair or word, a click on the line numbers a line; Shift extends
// the selection and Ctrl (Alt on macOS) adds a cursor.
void TextEditor::clickWithLeftButton(const MousePosition& at, bool inText, bool inLineNumbers) {
    const ImGuiIO& io = ImGui::GetIO();
    dragStarted_ = inText || inLineNumbers;
    const bool shift = io.KeyShift;
    const bool addCursor = io.ConfigMacOSXBehaviors ? io.KeyAlt : io.KeyCtrl;
    const bool doubleClick = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    const float now = static_cast<float>(ImGui::GetTime());
    // ImGui reports a double click for the second press only, so the third is recognised by its
    // time since the second. With a limit of 0.3 s, presses at 1.0, 1.2 and 1.4 s give a click, a
    // double and a triple. The value -1 means there is no press to count from, which keeps a
    // fourth from being another triple.
    const bool tripleClick = !doubleClick && lastClickTime_ != -1.0f && now - lastClickTime_ < io.MouseDoubleClickTime;
    if (tripleClick) {
        lastClickTime_ = -1.0f;
        if (inText) {
            Cursor& cur = cursors_.cursors[cursors_.currentIndex];
            const std::uint64_t line = at.under.line;
            cur.anchor = {line, 0};
            cur.caret = clamp({line + 1, 0});
            cur.updated = true;
            caretMoved();
        }
        return;
    }
    lastClickTime_ = now;
    if (doubleClick && inText) {
        selectPairOrWordAt(at.under, shift);
    } else if (!doubleClick && inLineNumbers) {
        const std::uint64_t line = at.nearest.line;
        const Coordinate next = clamp({line + 1, 0});
        if (shift) {
            Cursor& cur = cursors_.cursors[cursors_.currentIndex];
            cur.caret = cur.caret < cur.anchor ? Coordinate{line, 0} : next;
            cur.updated = true;
        } else if (addCursor) {
            // The local flag addCursor hides the method of the same name, so the call needs
            // this->.
            this->addCursor({line, 0}, next);
        } else {
            setSelection({line, 0}, next);
        }
        caretMoved();
    } else if (!doubleClick && inText) {
        if (shift)
            extendCurrentSelectionTo(at.nearest);
        else if (addCursor)
            this->addCursor(at.nearest, at.nearest);
        else
            setCursor(at.nearest);
        caretMoved();
    }
    if ((shift || addCursor) && acActive_) closeAutoComplete();
}

// A double click on an opening bracket selects what the pair holds (with
// Shift, the brackets too), on a closing one the pair; elsewhere the word.
void TextEditor::selectPairOrWordAt(Coordinate p, bool shift) {
    const Char c = charAt(p);
    const Coordinate after{p.line, p.index + 1};
    const Bracket* pair = nullptr;
    if (p.index < document_.lines[p.line].glyphs.size() && isOpener(c)) {
        // Keeps the last matched pair that starts at or before p and reaches past it. If the
        // bracket at p has no partner, that can be a surrounding pair, so the check after the loop
        // accepts only one starting at p.
        for (const Bracket& b : brackets_)
            if (b.matched == 1 && b.start < after && !(b.end < after)) pair = &b;
        if (pair != nullptr && pair->start != p) pair = nullptr;
        if (pair != nullptr) {
            if (shift)
                setSelection(pair->start, {pair->end.line, pair->end.index + 1});
            else
                setSelection({pair->start.line, pair->start.index + 1}, pair->end);
        }
    } else if (p.index < document_.lines[p.line].glyphs.size() && isCloser(c)) {
        for (const Bracket& b : brackets_)
            if (b.matched == 1 && b.end == p) pair = &b;
        if (pair != nullptr) setSelection(pair->start, {pair->end.line, pair->end.index + 1});
    }
    // Also reached from a bracket without a partner, which is then treated like other text. An
    // empty word range leaves the cursor alone; otherwise the current cursor takes the word, with
    // the caret at its end.
    if (pair == nullptr && p.index < document_.lines[p.line].glyphs.size()) {
        const auto [s, e] = wordRangeAt(p, false);
        if (s != e) {
            Cursor& cur = cursors_.cursors[cursors_.currentIndex];
            cur.anchor = s;
            cur.caret = e;
            cur.updated = true;
            caretMoved();
        }
    }
}
