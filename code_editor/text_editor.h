#pragma once
// TextEditor: the multi-cursor code editor widget of the script page.
//
// The text is held as lines of glyphs (16-bit code points; anything beyond
// U+FFFF is stored as U+FFFD) and enters and leaves as UTF-8. Every change goes
// through a transaction of low-level insertions and deletions that undo and redo
// replay exactly. A language definition colours the text line by line, carrying
// the lexical state (inside a string or not) from one line to the next; a bracket
// pass pairs brackets and colours them by depth.
//
// This file holds the whole widget. The document model, colouring, editing and
// undo are plain C++ with no UI dependency; the frame (render), keyboard and
// mouse input, the completion popup and the find bar draw with the UI library
// and live in their own sources. The clipboard is reached through a small seam
// (setClipboard) that the frame connects to the UI library's clipboard.
//
// Threads: UI thread only; nothing is locked.
#include "code_editor/gap_vector.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

class TextEditor {
public:
    using Char = std::uint16_t;  // one 16-bit code unit of the text

    static constexpr Char kReplacementChar = 0xFFFD;
    static constexpr std::uint64_t kDefaultTabSize = 4;
    // A tab's display width is stored per glyph in one byte, and a tab stop of 0
    // columns would divide by zero.
    static constexpr std::uint64_t kMinTabSize = 1;
    static constexpr std::uint64_t kMaxTabSize = 255;

    // ---- Document model ------------------------------------------------------

    struct Glyph {
        Char codepoint = 0;       // never a line break
        std::uint8_t colour = 0;  // PaletteIndex set by the colouriser
        std::uint8_t width = 1;   // display columns, set by the layout
    };

    struct Line {
        std::vector<Glyph> glyphs;
        std::uint64_t indent = 0;  // columns of the leading spaces and tabs
        bool needsColouring = true;
        std::uint8_t stateAtStart = 0;  // colouriser state at the line's start
        bool needsLayout = true;
        std::uint64_t columns = 0;  // display width, set by the layout
        std::uint64_t marker = 0;   // 1-based index into the markers, 0 for none
    };

    struct Document {
        lumo::ui::GapVector<Line> lines{std::size_t{1}};  // never empty
        bool changed = false;             // cleared by the frame after it reacted
    };

    // A position between glyphs: index is a glyph index, not a screen column.
    struct Coordinate {
        std::uint64_t line = 0;
        std::uint64_t index = 0;
        friend bool operator==(const Coordinate&, const Coordinate&) = default;
        friend auto operator<=>(const Coordinate&, const Coordinate&) = default;
    };

    struct Cursor {
        Coordinate anchor;  // where the selection started
        Coordinate caret;   // where the caret is and the selection ends
        bool main = false;
        bool current = false;
        bool updated = false;
        std::uint64_t preferredColumn = 0;

        bool hasSelection() const { return anchor != caret; }
        Coordinate start() const { return anchor < caret ? anchor : caret; }
        Coordinate end() const { return anchor < caret ? caret : anchor; }
        friend bool operator==(const Cursor&, const Cursor&) = default;
    };

    struct Cursors {
        std::vector<Cursor> cursors;  // never empty
        std::size_t mainIndex = 0;
        std::size_t currentIndex = 0;
        friend bool operator==(const Cursors&, const Cursors&) = default;
    };

    // Colours are packed in the UI library's order (red in the lowest byte);
    // a text colour with alpha 0 draws no line background.
    struct Marker {
        std::uint32_t lineNumberColour = 0;
        std::uint32_t textColour = 0;
        std::string lineNumberTooltip;
        std::string textTooltip;
    };

    // ---- Colouring -----------------------------------------------------------

    enum class PaletteIndex : std::uint8_t {
        Default = 0,
        Keyword,
        Declaration,
        Number,
        String,
        Punctuation,
        Preprocessor,
        Identifier,
        KnownIdentifier,
        Comment,
        Background,
        Cursor,
        Selection,
        Whitespace,
        MatchingBracketBackground,
        ActiveScopeGuide,
        BracketLevel1,
        BracketLevel2,
        BracketLevel3,
        UnmatchedBracket,
        LineNumber,
        CurrentLineNumber,
        CurrentLineFill,
        CurrentLineEdge,
    };
    static constexpr std::size_t kPaletteSize = 24;
    using Palette = std::array<std::uint32_t, kPaletteSize>;  // packed, red in the lowest byte
    static const Palette& defaultPalette();

    // Colouriser states at a line's start.
    static constexpr std::uint8_t kStateNormal = 0;
    static constexpr std::uint8_t kStateSingleQuote = 9;
    static constexpr std::uint8_t kStateDoubleQuote = 10;

    // Walks the glyphs of one line; a hook reads their code points.
    using Iterator = std::vector<Glyph>::const_iterator;
    using TokenHook = std::function<Iterator(Iterator, Iterator)>;

    struct Language {
        std::string name;
        std::string singleLineComment;  // UTF-8; empty for none
        bool hasSingleQuotedStrings = false;
        bool hasDoubleQuotedStrings = false;
        Char stringEscape = 0;  // 0 for none
        std::unordered_set<std::string> keywords;
        std::unordered_set<std::string> declarations;
        std::unordered_set<std::string> identifiers;
        std::function<bool(Char)> isPunctuation;
        TokenHook getIdentifier;  // end of the identifier at the first argument, or the first argument
        TokenHook getNumber;      // the same for numbers
        // Blocks: lines whose first word opens one, and the word that closes
        // one on a line of its own (empty: the language has no such blocks).
        std::unordered_set<std::string> blockOpeners;
        std::string blockCloser;

        // The built-in definition, built on first use and shared; the code editor
        // copies it for its tokenizer hooks.
        static const Language& lua();
    };

    // One bracket pair (or, while the pass runs, an opener waiting for its closer).
    struct Bracket {
        Char open = 0;
        Coordinate start;
        Char close = 0;
        Coordinate end;
        std::int64_t level = 0;
        std::uint8_t matched = 0;
        friend bool operator==(const Bracket&, const Bracket&) = default;
    };

    // ---- Undo ----------------------------------------------------------------

    struct Action {
        static constexpr std::uint8_t kInsert = 0;
        static constexpr std::uint8_t kDelete = 1;
        std::uint8_t type = kInsert;
        Coordinate start;
        Coordinate end;  // after the inserted text, or the end of the removed range
        std::string text;
    };

    struct Transaction {
        std::vector<Action> actions;
        Cursors before;
        Cursors after;
    };

    // ---- Completion (filled by the completion popup) --------------------------

    struct AutoCompleteState;
    struct AutoCompleteConfig {
        bool triggerWhileTyping = true;
        bool triggerByChord = true;
        bool inComments = false;
        bool inStrings = false;
        std::uint32_t triggerChord = 0;  // the UI library's key chord; set by the owner
        std::uint32_t acceptSingle = 0;
        std::uint64_t delayMs = 200;
        std::string emptyText = "No suggestions";
        std::uint64_t widthColumns = 30;
        std::function<void(AutoCompleteState&)> callback;
        std::uint64_t userData = 0;
    };

    struct AutoCompleteState {
        std::string word;
        Coordinate start;
        Coordinate caret;
        bool afterIdentifier = false;
        bool afterNumber = false;
        bool inComment = false;
        bool inString = false;
        const Language* language = nullptr;
        std::uint64_t userData = 0;
        std::vector<std::string> suggestions;
        bool waiting = false;
        bool manual = false;
        std::uint64_t selected = 0;
    };

    // ---- Seams to the UI library ---------------------------------------------

    // The system clipboard: set takes UTF-8; get returns null when the clipboard
    // holds no text at all.
    struct Clipboard {
        std::function<void(std::string_view)> set;
        std::function<const char*()> get;
    };

    struct Vec2 {
        float x = 0.0f;
        float y = 0.0f;
    };

    struct RowColumn {
        std::uint64_t row = 0;
        std::uint64_t column = 0;
        friend bool operator==(const RowColumn&, const RowColumn&) = default;
    };

    TextEditor();
    TextEditor(const TextEditor&) = delete;
    TextEditor& operator=(const TextEditor&) = delete;

    // ---- Options ---------------------------------------------------------------

    void setTabSize(std::uint64_t size);  // clamped to kMinTabSize..kMaxTabSize
    std::uint64_t tabSize() const { return tabSize_; }
    void setTabsToSpaces(bool on) { tabsToSpaces_ = on; }
    bool tabsToSpaces() const { return tabsToSpaces_; }
    void setAutoIndent(bool on) { autoIndent_ = on; }
    bool autoIndent() const { return autoIndent_; }
    void setAutoClosePairs(bool on) { autoClosePairs_ = on; }
    bool autoClosePairs() const { return autoClosePairs_; }
    void setOverwrite(bool on) { overwrite_ = on; }
    bool overwrite() const { return overwrite_; }
    void setReadOnly(bool on) { readOnly_ = on; }
    bool readOnly() const { return readOnly_; }

    // View options (drawn by render).
    void setShowSpaces(bool on) { showSpaces_ = on; }
    void setShowTabs(bool on) { showTabs_ = on; }
    void setHighlightCurrentLine(bool on) { highlightCurrentLine_ = on; }
    void setShowMatchingBrackets(bool on) { showMatchingBrackets_ = on; }
    bool showMatchingBrackets() const { return showMatchingBrackets_; }
    void setPalette(const Palette& palette);
    const Palette& palette() const { return palette_; }

    void setClipboard(Clipboard clipboard) { clipboard_ = std::move(clipboard); }

    // ---- Document and positions ----------------------------------------------

    const Document& document() const { return document_; }
    std::size_t lineCount() const { return document_.lines.size(); }
    const Line& line(std::uint64_t index) const { return document_.lines.at(index); }

    // Empties the text (to one empty line), the undo history, cursors and markers.
    void clear();
    // Replaces the lines by the decoded UTF-8 text (not undoable).
    void setTextLines(std::string_view utf8);
    void setText(std::string_view utf8);  // clear, then set text lines
    std::string text() const;             // lines joined by single line feeds
    std::string text(Coordinate start, Coordinate end) const;
    void appendLine();

    Coordinate clamp(Coordinate c) const;
    Coordinate endOfText() const;
    Char charAt(Coordinate c) const;  // U+FFFD at or past the line's end
    Coordinate stepRight(Coordinate c, bool word) const;
    Coordinate stepLeft(Coordinate c, bool word) const;
    Coordinate wordEnd(Coordinate c, bool bigWord) const;
    Coordinate wordStart(Coordinate c, bool bigWord) const;
    std::pair<Coordinate, Coordinate> wordRangeAt(Coordinate c, bool bigWord) const;
    // Sum of the display widths of the glyphs before the index (as laid out).
    std::uint64_t coordinateToColumn(Coordinate c) const;

    // Cursors.
    const Cursors& cursors() const { return cursors_; }
    const Cursor& mainCursor() const { return cursors_.cursors[cursors_.mainIndex]; }
    const Cursor& currentCursor() const { return cursors_.cursors[cursors_.currentIndex]; }
    void setCursor(Coordinate c);
    void setSelection(Coordinate anchor, Coordinate caret);  // one cursor selecting anchor..caret
    void addCursor(Coordinate anchor, Coordinate caret);
    void removeSecondaryCursors(bool collapse);
    void resetCursors();
    void extendCurrentSelectionTo(Coordinate c);
    bool anySelection() const;
    bool currentHasSelection() const;
    void addNextOccurrence(bool wholeWord);
    void expandSelection();
    void normaliseCursors();

    // Line markers.
    void clearMarkers();
    void addMarker(std::uint64_t line, std::uint32_t lineNumberColour, std::uint32_t textColour,
                   std::string lineNumberTooltip, std::string textTooltip);
    const std::vector<Marker>& markers() const { return markers_; }
    // Drops markers no line refers to and renumbers the rest (run at frame start).
    void cleanUpMarkers();

    // ---- Language and colouring ------------------------------------------------

    void setLanguage(const Language* language) { language_ = language; }
    const Language* language() const { return language_; }
    // Colours the lines that need it; true when the language changed.
    bool colourize();
    // Pairs brackets (when matching is on); true when the bracket list changed.
    bool matchBrackets();
    const std::vector<Bracket>& brackets() const { return brackets_; }

    // ---- Editing (each change is one undoable transaction) -------------------

    void typeChar(Char c);
    void newLine();  // a typed line feed with automatic indentation
    void backspace(bool word);
    void deleteForward(bool word);
    void copy();
    void cut();
    void paste();
    void insertTextAtCursor(std::string_view utf8);
    void insertTextAtAllCarets(std::string_view utf8);
    void indent();
    void unindent();
    void insertLineAbove();
    void insertLineBelow();
    void deleteLines();
    void moveLinesUp();
    void moveLinesDown();
    void toggleComment();

    bool canUndo() const { return undoIndex_ > 0; }
    bool canRedo() const { return undoIndex_ < transactions_.size(); }
    void undo();
    void redo();
    std::size_t undoIndex() const { return undoIndex_; }
    std::size_t transactionCount() const { return transactions_.size(); }

    // Grows with every change of the text (edits, undo, redo, set text) and
    // never goes back.
    std::uint64_t changeSerial() const { return changeSerial_; }
    // Whether the text changed since the last call: the frame's answer to "did
    // the text change". Edits made after a frame's last update (an accepted
    // completion, the find bar's replace) are reported by the next frame
    // instead of being lost between two updates.
    bool takeFrameChange();

    // Per-frame update without the view: colouring, brackets, cursor merging,
    // layout and marker clean-up. True when the text changed since the previous
    // update, including edits made after that update in the same frame.
    bool update();
    // Between coordinates and display rows and columns, as laid out by update.
    RowColumn rowColumnOf(Coordinate c) const;
    Coordinate coordinateAt(std::uint64_t row, std::uint64_t column) const;

    // ---- Search --------------------------------------------------------------

    struct SearchResult {
        bool found = false;
        Coordinate start;
        Coordinate end;
    };
    SearchResult search(Coordinate from, std::string_view utf8, bool caseSensitive, bool wholeWord) const;
    void findFirst(std::string_view utf8, bool caseSensitive, bool wholeWord);
    void findNext(std::string_view utf8, bool caseSensitive, bool wholeWord);
    void selectFound(const SearchResult& r);
    void selectAllOccurrences(std::string_view utf8, bool caseSensitive, bool wholeWord);

    // ---- Completion ----------------------------------------------------------

    void setAutoCompleteConfig(const AutoCompleteConfig* config);
    void requestAutoComplete(bool manual);
    void closeAutoComplete() { acCloseRequested_ = true; }
    bool autoCompleteActive() const { return acActive_; }
    const AutoCompleteState& autoCompleteState() const { return acState_; }
    // Moves the popup's highlight (tests and callers that drive it directly).
    void setAutoCompleteSelection(std::uint64_t index) { acState_.selected = index; }

    // ---- View ------------------------------------------------------------------
    // render, the movement commands, openFind and the private handlers below are
    // defined with the frame, in the sources that use the UI library.

    // Draws one frame into a child window; true when the text changed in it.
    // Flags are the UI library's child and window flags.
    bool render(const char* title, Vec2 size, int childFlags, int windowFlags);
    // The caret moved: keep it in view and show it at once.
    void caretMoved();
    void scrollToLine(std::uint64_t line, std::uint32_t mode, float fraction);
    bool findOpen() const { return findOpen_; }
    const std::string& findText() const { return findText_; }
    void setFindText(std::string_view utf8) { findText_ = utf8; }
    void setReplaceText(std::string_view utf8);
    void setCaseSensitive(bool on) { caseSensitive_ = on; }
    void setWholeWord(bool on) { wholeWord_ = on; }
    // The bar's commands: replace the selections (or the next match when
    // nothing is selected) and find on; replace every match in one undo step.
    // Neither changes anything when the find text has no match.
    void replace();
    void replaceAll();

    // What the last frame laid out and showed (screen pixels, rows, columns).
    struct ViewMetrics {
        Vec2 origin;      // screen position of row 0 at the gutter's left edge
        Vec2 innerSize;   // the child window's inner size
        float advance = 0.0f;
        float lineHeight = 0.0f;
        float textStart = 0.0f;  // x of column 0, from the origin
        std::uint64_t firstVisibleRow = 0;
        std::uint64_t lastVisibleRow = 0;
        std::uint64_t firstVisibleColumn = 0;
        std::uint64_t lastVisibleColumn = 0;
    };
    ViewMetrics viewMetrics() const;
    void requestFocus() { focusRequest_ = true; }
    void openFind();
    void moveUp(std::uint64_t rows, bool select);
    void moveDown(std::uint64_t rows, bool select);
    void moveLeft(bool select, bool word);
    void moveRight(bool select, bool word);
    void moveTop(bool select);
    void moveBottom(bool select);
    void moveHome(bool select);
    void moveEnd(bool select);
    void selectAll();

private:
    // A closer the editor inserted itself while typing, with its opener.
    struct AutoCloser {
        Char closer = 0;
        Coordinate opener;
        Coordinate at;
    };

    // Frame steps that use the UI library.
    static Clipboard uiClipboard();  // the UI library's clipboard
    void readFrameMetrics();
    bool frameUpdate();  // update, the scroll anchor, the content size
    void computeVisibleRange();
    void drawText();
    // drawText's layers, back to front (text_editor_render.cpp).
    void drawBracketCells(const Bracket* active);
    void drawSelections();
    void drawMarkerBackgrounds();
    void drawScopeGuides(const Bracket* active);
    void drawGlyphs();
    void drawCarets();
    float columnX(std::uint64_t column) const;
    float rowY(std::uint64_t row) const;
    void drawGutter();
    void drawOverlays();
    struct MousePosition {
        Coordinate under;    // the glyph under the mouse
        Coordinate nearest;  // the glyph boundary nearest to it
    };
    MousePosition mousePosition(float x, float y) const;
    const Bracket* activeBracketPair() const;
    void handleKeyboardInputs();
    // The key chords of one frame's keyboard handling (text_editor_input.cpp).
    struct KeyChords;
    // The key handlers in the order they are tried: the first whose chord
    // was pressed acts and the rest are not asked.
    bool handleCaretKeys(const KeyChords& k);
    bool handleEditKeys(const KeyChords& k);
    bool handleCommandKeys(const KeyChords& k);
    void typeQueuedCharacters();
    void handleMouseInputs();
    // Scrolls with the middle button held; true while panning.
    bool panWithMiddleButton(float windowX, float windowY, float scrollX, float scrollY);
    void dragWithLeftButton(const MousePosition& at, bool inLineNumbers);
    void clickWithLeftButton(const MousePosition& at, bool inText, bool inLineNumbers);
    void selectPairOrWordAt(Coordinate p, bool shift);
    void applyScrollRequests();
    bool renderAutoComplete();
    // renderAutoComplete's steps (text_editor_popups.cpp).
    void openDueCompletion();
    void followCaretInWord();
    void placeCompletionPopup();
    bool completionKeys(bool& moved);
    bool drawSuggestions(bool moved);
    void applyAutoComplete();
    void renderFindBar();
    void findNextWithBar();
    void shrinkSelection();
    static std::int64_t completionClock();
    Coordinate completionWordStart(Coordinate caret) const;
    void buildCompletionState();
    void askForSuggestions();

    // Low-level document changes (record nothing).
    // expandTabs: typed and pasted text (tabs may become spaces); replays of
    // recorded text insert it as it was.
    Coordinate insertRaw(Coordinate at, std::string_view utf8, bool expandTabs = true);
    void deleteRaw(Coordinate start, Coordinate end);
    void decodeInto(std::vector<Line>& out, std::string_view utf8, std::uint64_t firstLineWidth,
                    bool expandTabs = true) const;
    void recomputeIndent(Line& line) const;
    void touchLine(std::uint64_t line);
    void noteChange();
    std::uint64_t glyphWidthsBefore(const Line& line, std::size_t index) const;

    // Transactions.
    std::shared_ptr<Transaction> beginTransaction(bool closeCompletion);
    bool endTransaction(std::shared_ptr<Transaction>& t);
    void addToUndo(std::shared_ptr<Transaction> t);
    // A low-level edit made while handling cursor self: every cursor's anchor
    // and caret follow the change (cursors handled before self only when they
    // lie strictly after the change's start). kNoCursor: no cursor follows
    // (the caller puts the cursors back itself).
    static constexpr std::size_t kNoCursor = ~std::size_t{0};
    Coordinate recordInsert(Transaction& t, std::size_t self, Coordinate at, std::string_view utf8);
    void recordDelete(Transaction& t, std::size_t self, Coordinate start, Coordinate end);
    void shiftAfterInsert(std::size_t self, Coordinate start, Coordinate end);
    void shiftAfterDelete(std::size_t self, Coordinate start, Coordinate end);
    // One ordered pass over the cursors: cursors are handled in text order and
    // the ones not handled yet follow the edits lazily, through one frontier
    // (everything at or after it moved rigidly), so a pass over n cursors costs
    // O(n) instead of shifting every cursor after every edit. passCursor(i)
    // brings cursors up to i to their current positions and returns cursor i.
    void beginPass();
    Cursor& passCursor(std::size_t i);
    void endPass();
    Coordinate passMap(Coordinate original) const;
    void passAdvance(Coordinate current);
    void shiftClosersAfterInsert(Coordinate start, Coordinate end);
    void shiftClosersAfterDelete(Coordinate start, Coordinate end);
    // Closers the editor inserted itself that the caret no longer sits on the
    // line of, or that are no longer there, are forgotten.
    void pruneClosers();
    const AutoCloser* closerAtCaret() const;
    void deleteSelections(Transaction& t);
    void insertAtAllCarets(Transaction& t, std::string_view utf8);
    // The closing word just typed alone on its line takes the line back to the
    // indentation of the line that opened its block.
    void outdentClosingLines(Transaction& t);
    // The leading blanks of the line that opened the block `line` closes; false
    // when no line above opens it.
    bool blockIndentation(std::uint64_t line, std::string& indentation) const;
    std::string firstWord(std::uint64_t line, std::size_t& lead) const;
    // The whole lines a cursor covers: a selection that ends at index 0 of a
    // later line leaves that line out.
    std::pair<std::uint64_t, std::uint64_t> cursorLines(const Cursor& c) const;
    void moveLines(bool down);
    void colourLine(std::uint64_t line);

    Document document_;
    Cursors cursors_;
    std::vector<Marker> markers_;
    bool markersNeedCleanUp_ = false;
    std::uint64_t changeSerial_ = 0;
    std::uint64_t updatedSerial_ = 0;
    std::uint64_t reportedSerial_ = 0;

    // Options.
    std::uint64_t tabSize_ = kDefaultTabSize;
    bool tabsToSpaces_ = false;
    bool autoIndent_ = true;
    bool autoClosePairs_ = true;
    bool overwrite_ = false;
    bool readOnly_ = false;
    float lineSpacing_ = 1.0f;
    bool showCarets_ = true;
    bool showSpaces_ = true;
    bool showTabs_ = true;
    bool showLineNumbers_ = true;
    bool showScrollbarMarkers_ = true;
    bool highlightCurrentLine_ = true;
    bool showMatchingBrackets_ = true;
    bool showPanIndicator_ = true;
    std::uint64_t lineNumberLeftMargin_ = 1;
    std::uint64_t textMargin_ = 2;
    Palette palette_{};
    bool paletteStale_ = true;

    // Colouring.
    const Language* language_ = nullptr;
    const Language* colouredWith_ = nullptr;
    std::vector<Bracket> brackets_;
    std::vector<Bracket> bracketScratch_;
    std::vector<std::size_t> bracketStack_;
    bool bracketsShown_ = false;
    const Language* bracketsLanguage_ = nullptr;
    std::uint64_t bracketsSerial_ = ~std::uint64_t{0};

    // Undo.
    std::vector<std::shared_ptr<Transaction>> transactions_;
    std::size_t undoIndex_ = 0;

    // Typing: the closers the editor inserted itself, innermost last, each
    // with its opener; positions follow every edit.
    static constexpr std::size_t kMaxClosers = 32;
    std::vector<AutoCloser> closers_;

    // The ordered pass in progress (see beginPass).
    struct Pass {
        bool active = false;
        std::size_t next = 0;       // first cursor not brought up to date
        Coordinate original;        // the frontier in the text before the pass
        Coordinate current;         // the same place now
    };
    Pass pass_;

    Clipboard clipboard_;

    // Layout.
    std::uint64_t layoutTabSize_ = 0;
    std::uint64_t widestLine_ = 0;

    // Completion.
    bool acEnabled_ = false;
    bool acActive_ = false;
    bool acPending_ = false;
    bool acCloseRequested_ = false;
    AutoCompleteConfig acConfig_;
    AutoCompleteState acState_;
    Coordinate acCaret_;
    Coordinate acWordStart_;
    std::int64_t acDeadline_ = 0;  // 100-ns ticks of the steady clock
    bool acFirstFrame_ = false;

    // Find and replace.
    std::string findText_;
    std::string replaceText_;
    bool caseSensitive_ = false;
    bool wholeWord_ = false;
    bool findOpen_ = false;
    bool findFocusRequest_ = false;

    // Input.
    bool keepColumn_ = false;
    bool dragStarted_ = false;
    float lastClickTime_ = -1.0f;
    bool panning_ = false;

    // View: frame metrics and requests.
    Vec2 origin_;
    Vec2 innerSize_;
    float fontSize_ = 0.0f;
    float dpiFactor_ = 1.0f;
    float advance_ = 0.0f;
    float lineHeight_ = 0.0f;
    float caretWidth_ = 1.0f;
    float lineNumberStart_ = 0.0f;
    float lineNumberEnd_ = 0.0f;
    float textStart_ = 0.0f;
    float textWidth_ = 0.0f;
    Vec2 contentSize_;
    std::uint64_t firstVisibleRow_ = 0;
    std::uint64_t lastVisibleRow_ = 0;
    std::uint64_t firstVisibleColumn_ = 0;
    std::uint64_t lastVisibleColumn_ = 0;
    bool caretVisibleRequest_ = false;
    Coordinate caretVisibleAt_;
    bool lineScrollRequest_ = false;
    bool lineScrollKeepsColumn_ = false;  // the anchor after a text change keeps the horizontal scroll
    std::uint64_t lineScrollTarget_ = 0;
    std::uint32_t lineScrollMode_ = 0;
    float lineScrollFraction_ = 0.0f;
    bool scrollResetRequest_ = false;
    bool focusRequest_ = false;
    bool firstFrame_ = true;
    float blinkClock_ = 0.0f;
    std::array<std::uint32_t, kPaletteSize> drawPalette_{};  // the palette with the style's alpha
};
