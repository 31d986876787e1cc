// TextEditor: the document (lines of glyphs), UTF-8 in and out, positions,
// cursors and line markers.
#include "code_editor/text_editor.h"

#include "code_editor/unicode_tables.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace {

using Char = TextEditor::Char;

// Continuation bytes have the bit pattern 10xxxxxx. Three- and four-byte leads need a narrower
// range for their second byte, so decodeOne tests that one by its own bounds.
bool isCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Strict UTF-8: overlong forms, surrogates and bytes that start no complete
// sequence each become one U+FFFD and decoding goes on at the next byte, so a
// line feed is never swallowed as a continuation byte. Characters beyond U+FFFF
// are held as U+FFFD. Returns the code point and advances pos.
Char decodeOne(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    const std::size_t left = s.size() - pos;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[pos + k]); };
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    // Leads 0xC0 and 0xC1 could encode nothing above 0x7F, so they are left out and fall through
    // to the replacement at the end. The bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
    if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2 && isCont(at(1))) {
        const Char c = static_cast<Char>(((b0 & 0x1F) << 6) | (at(1) & 0x3F));
        pos += 2;
        return c;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3) {
        const unsigned char b1 = at(1);
        // After 0xE0 a second byte below 0xA0 would spell a value under U+0800, an overlong form;
        // after 0xED one above 0x9F would spell a surrogate. Other leads take the full
        // continuation range.
        const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
        if (b1 >= lo && b1 <= hi && isCont(at(2))) {
            const Char c = static_cast<Char>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (at(2) & 0x3F));
            pos += 3;
            return c;
        }
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && left >= 4) {
        const unsigned char b1 = at(1);
        // After 0xF0 the lower bound shuts out values under U+10000, and after 0xF4 the upper
        // bound shuts out values over U+10FFFF. A well-formed sequence is consumed whole and gives
        // one replacement glyph, not four.
        const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
        if (b1 >= lo && b1 <= hi && isCont(at(2)) && isCont(at(3))) {
            pos += 4;
            return TextEditor::kReplacementChar;
        }
    }
    // A single byte is consumed here, so the count of replacement glyphs follows the count of bad
    // bytes: a text that breaks off after E2 82 gives two of them.
    ++pos;
    return TextEditor::kReplacementChar;
}

// Character classes for word steps: whitespace, word characters, the rest.
int charClass(Char c) {
    if (lumo::text::isWhitespace(c)) return 0;
    if (lumo::text::isWordChar(c)) return 1;
    return 2;
}

} // namespace

// The cursor list must have its one entry before other methods run, since they index it with
// mainIndex and currentIndex without checking for an empty list.
TextEditor::TextEditor() : palette_(defaultPalette()) {
    resetCursors();
    clipboard_ = uiClipboard();
}

// tabSize_ is the divisor in the tab stop arithmetic of this class, so the lower bound must stay
// above zero.
void TextEditor::setTabSize(std::uint64_t size) {
    tabSize_ = std::clamp(size, kMinTabSize, kMaxTabSize);
}

void TextEditor::setPalette(const Palette& palette) {
    palette_ = palette;
    paletteStale_ = true;
}

// ---- Decoding and raw changes ------------------------------------------------

// Decodes UTF-8 into lines; the first line continues a line whose glyphs before
// the insertion point are firstLineWidth columns wide (for tab expansion).
void TextEditor::decodeInto(std::vector<Line>& out, std::string_view utf8, std::uint64_t firstLineWidth,
                            bool expandTabs) const {
    // One line exists before the first character is read, so out is never empty and insertRaw may
    // use pieces[0] even for empty input. A text with n line feeds gives n + 1 lines: "a\n"
    // becomes "a" and an empty line.
    out.clear();
    out.emplace_back();
    std::uint64_t width = firstLineWidth;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const Char c = decodeOne(utf8, pos);
        if (c == '\n') {
            out.emplace_back();
            width = 0;
        } else if (c == '\r') {
            // Carriage returns are dropped wherever they stand. CR LF thus becomes one line break,
            // while a lone CR makes no break at all: "a\rb" is the single line "ab".
            continue;
        } else if (c == '\t' && tabsToSpaces_ && expandTabs) {
            // A tab fills up to the next stop, not by a fixed amount. With a tab size of 4 it
            // gives 3 spaces at column 5 (4 - 5 % 4) and 4 spaces at column 8.
            const std::uint64_t n = tabSize_ - width % tabSize_;
            out.back().glyphs.insert(out.back().glyphs.end(), n, Glyph{' ', 0, 1});
            width += n;
        } else {
            out.back().glyphs.push_back(Glyph{c, 0, 1});
            // Wide characters count as two columns, so a tab after one in the same line still ends
            // on a stop: with size 4, a wide character at column 0 leaves two spaces for the tab.
            if (c == '\t')
                width += tabSize_ - width % tabSize_;
            else
                width += lumo::text::isWide(c) ? 2 : 1;
        }
    }
}

// The indent is a width in columns, not a count of glyphs: with tab size 4, two spaces and a tab
// give 2, then 4. A line of nothing but blanks has its whole width as its indent.
void TextEditor::recomputeIndent(Line& line) const {
    std::uint64_t w = 0;
    for (const Glyph& g : line.glyphs) {
        if (g.codepoint == ' ')
            w += 1;
        else if (g.codepoint == '\t')
            w += tabSize_ - w % tabSize_;
        else
            break;
    }
    line.indent = w;
}

// Call this after the glyphs have their final form, because the indent is computed from them on
// the spot, while colouring and layout are merely flagged for later.
void TextEditor::touchLine(std::uint64_t index) {
    Line& l = document_.lines.at(index);
    l.needsColouring = true;
    l.needsLayout = true;
    recomputeIndent(l);
}

// The serial rises with each raw change, so one user operation can raise it several times. Compare
// serials for equality and don't count edits with them.
void TextEditor::noteChange() {
    document_.changed = true;
    ++changeSerial_;
}

// Widths come from the code points by the same rules as in decodeInto, so that tab expansion can
// go on from the middle of a line. An index past the end gives the width of the whole line.
std::uint64_t TextEditor::glyphWidthsBefore(const Line& line, std::size_t index) const {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < index && i < line.glyphs.size(); ++i) {
        const Char c = line.glyphs[i].codepoint;
        if (c == '\t')
            w += tabSize_ - w % tabSize_;
        else
            w += lumo::text::isWide(c) ? 2 : 1;
    }
    return w;
}

// Changes the text without recording undo or moving cursors; recordInsert adds both. Returns the
// place just after the new text: "x\ny" put into "ab" at index 1 leaves "ax" and "yb" and returns
// index 1 of the second line.
TextEditor::Coordinate TextEditor::insertRaw(Coordinate at, std::string_view utf8, bool expandTabs) {
    Line& first = document_.lines.at(at.line);
    const std::size_t index = std::min<std::size_t>(at.index, first.glyphs.size());
    std::vector<Line> pieces;
    decodeInto(pieces, utf8, glyphWidthsBefore(first, index), expandTabs);

    // The glyphs after the insertion point are copied out before the resize below destroys them.
    // They end up behind the last inserted piece.
    std::vector<Glyph> tail(first.glyphs.begin() + static_cast<std::ptrdiff_t>(index), first.glyphs.end());
    first.glyphs.resize(index);
    first.glyphs.insert(first.glyphs.end(), pieces[0].glyphs.begin(), pieces[0].glyphs.end());
    Coordinate end{at.line, first.glyphs.size()};
    if (pieces.size() == 1) {
        first.glyphs.insert(first.glyphs.end(), tail.begin(), tail.end());
    } else {
        Line& last = pieces.back();
        // The end is taken before the tail is appended; afterwards the size would count the tail
        // too and the caret would land behind it.
        end = Coordinate{at.line + pieces.size() - 1, last.glyphs.size()};
        last.glyphs.insert(last.glyphs.end(), tail.begin(), tail.end());
        // Indents are computed after the tail has joined the last piece, since a piece made of
        // blanks alone takes over blanks at the front of the tail. Piece 0 went into the existing
        // line, which touchLine handles.
        for (std::size_t i = 1; i < pieces.size(); ++i) recomputeIndent(pieces[i]);
        document_.lines.insert(at.line + 1, pieces.begin() + 1, pieces.end());
    }
    touchLine(at.line);
    noteChange();
    return end;
}

// Removes the range from start up to, but not including, end. Across lines the first line keeps
// its head and takes over the tail of the last: "abc", "def" from {0,1} to {1,2} leaves "af". The
// range must be in order; recordDelete swaps its ends if needed.
void TextEditor::deleteRaw(Coordinate start, Coordinate end) {
    assert(!(end < start));
    Line& first = document_.lines.at(start.line);
    if (start.line == end.line) {
        const auto b = static_cast<std::ptrdiff_t>(std::min<std::size_t>(start.index, first.glyphs.size()));
        const auto e = static_cast<std::ptrdiff_t>(std::min<std::size_t>(end.index, first.glyphs.size()));
        first.glyphs.erase(first.glyphs.begin() + b, first.glyphs.begin() + e);
    } else {
        const Line& last = document_.lines.at(end.line);
        const auto e = static_cast<std::ptrdiff_t>(std::min<std::size_t>(end.index, last.glyphs.size()));
        first.glyphs.resize(std::min<std::size_t>(start.index, first.glyphs.size()));
        first.glyphs.insert(first.glyphs.end(), last.glyphs.begin() + e, last.glyphs.end());
        // The tail was copied above because last refers to a line that goes here. The second
        // argument is exclusive, so the lines start.line + 1 to end.line are removed.
        document_.lines.erase(start.line + 1, end.line + 1);
        markersNeedCleanUp_ = true;
    }
    Line& l = document_.lines[start.line];
    // A deletion of whatever size takes the marker off the line where it starts. The flag tells
    // cleanUpMarkers that an entry of markers_ may have lost its line.
    if (l.marker != 0) markersNeedCleanUp_ = true;
    l.marker = 0;
    touchLine(start.line);
    noteChange();
}

// ---- Whole text --------------------------------------------------------------

void TextEditor::clear() {
    // The document is never without a line: an empty text is one empty line.
    document_.lines.assign(std::vector<Line>(1));
    noteChange();
    // Transactions hold coordinates into the old text, and replaying them on another one would hit
    // the wrong glyphs. The history therefore goes together with the text, as do the cursors and
    // the remembered closers.
    transactions_.clear();
    undoIndex_ = 0;
    resetCursors();
    markers_.clear();
    markersNeedCleanUp_ = false;
    closers_.clear();
    caretVisibleRequest_ = false;
    lineScrollRequest_ = false;
    scrollResetRequest_ = true;
    blinkClock_ = 0.0f;
}

// Replaces the lines alone and leaves cursors, history and markers as they are, which is why
// setText calls clear first.
void TextEditor::setTextLines(std::string_view utf8) {
    std::vector<Line> lines;
    decodeInto(lines, utf8, 0);
    for (Line& l : lines) recomputeIndent(l);
    document_.lines.assign(std::move(lines));
    noteChange();
}

void TextEditor::setText(std::string_view utf8) {
    clear();
    setTextLines(utf8);
}

// No existing position moves when a line is added at the end, so no cursor has to be shifted.
void TextEditor::appendLine() {
    document_.lines.push_back(Line{});
    noteChange();
}

std::string TextEditor::text() const { return text(Coordinate{}, endOfText()); }

// The end is exclusive, and a line feed goes between lines but not after the last one. Both ends
// are clamped first; a start behind the end gives an empty string, as neither loop then finds
// anything to copy.
std::string TextEditor::text(Coordinate start, Coordinate end) const {
    start = clamp(start);
    end = clamp(end);
    std::string out;
    for (std::uint64_t l = start.line; l <= end.line; ++l) {
        const auto& glyphs = document_.lines[l].glyphs;
        const std::size_t b = l == start.line ? start.index : 0;
        const std::size_t e = l == end.line ? end.index : glyphs.size();
        for (std::size_t i = b; i < e; ++i) lumo::text::appendUtf8(out, glyphs[i].codepoint);
        if (l != end.line) out.push_back('\n');
    }
    return out;
}

// ---- Positions ---------------------------------------------------------------

TextEditor::Coordinate TextEditor::endOfText() const {
    // The subtraction relies on the document holding at least one line; with none it would wrap
    // around to a huge index.
    const std::uint64_t last = document_.lines.size() - 1;
    return {last, document_.lines[last].glyphs.size()};
}

TextEditor::Coordinate TextEditor::clamp(Coordinate c) const {
    if (c.line >= document_.lines.size()) return endOfText();
    c.index = std::min<std::uint64_t>(c.index, document_.lines[c.line].glyphs.size());
    return c;
}

// Past the line's end the replacement character stands for "nothing here". It equals no bracket or
// quote, so the comparisons in expandSelection and pruneClosers fail there without a check of
// their own.
TextEditor::Char TextEditor::charAt(Coordinate c) const {
    const auto& glyphs = document_.lines.at(c.line).glyphs;
    return c.index < glyphs.size() ? glyphs[c.index].codepoint : kReplacementChar;
}

// Runs to the end of the characters of the same class and never leaves the line: in "foo(bar"
// index 0 gives 3 and index 3 gives 4. With bigWord set, a start on a non-word character returns
// the position unchanged.
TextEditor::Coordinate TextEditor::wordEnd(Coordinate c, bool bigWord) const {
    const auto& glyphs = document_.lines.at(c.line).glyphs;
    std::uint64_t i = c.index;
    if (i >= glyphs.size()) return c;
    const int k = charClass(glyphs[i].codepoint);
    if (bigWord && k != 1) return c;
    while (i < glyphs.size() && charClass(glyphs[i].codepoint) == k) ++i;
    return {c.line, i};
}

// Start of the run that holds the character at the index (the character before
// it at the line's end).
TextEditor::Coordinate TextEditor::wordStart(Coordinate c, bool bigWord) const {
    const auto& glyphs = document_.lines.at(c.line).glyphs;
    std::uint64_t i = std::min<std::uint64_t>(c.index, glyphs.size());
    if (glyphs.empty() || (i == glyphs.size() && i == 0)) return {c.line, i};
    // At the line's end there is no character at i, so the one before it sets the class: with "ab"
    // and two spaces, index 4 takes the blanks and goes back to 2.
    const int k = charClass(glyphs[i < glyphs.size() ? i : i - 1].codepoint);
    if (bigWord && k != 1) return {c.line, i};
    if (i == glyphs.size()) --i;
    while (i > 0 && charClass(glyphs[i - 1].codepoint) == k) --i;
    return {c.line, i};
}

// A word step never jumps over a one-character word: the run is taken from the
// character next to the caret, not from the one after it.
TextEditor::Coordinate TextEditor::stepRight(Coordinate c, bool word) const {
    c = clamp(c);
    const std::size_t len = document_.lines[c.line].glyphs.size();
    if (!word) {
        if (c.index < len) return {c.line, c.index + 1};
        if (c.line + 1 < document_.lines.size()) return {c.line + 1, 0};
        return c;
    }
    // A word step from the end of a line doesn't stop at the next line's start but goes on from
    // there, so it lands behind that line's first run.
    if (c.index >= len) {
        if (c.line + 1 >= document_.lines.size()) return c;
        c = {c.line + 1, 0};
    }
    // Blanks are skipped first, then the run is taken: in "a  foo(" a caret at 1 moves to 3 and
    // ends at 6. If blanks fill the rest of the line, wordEnd returns the line's end as it got it.
    const auto& glyphs = document_.lines[c.line].glyphs;
    while (c.index < glyphs.size() && lumo::text::isWhitespace(glyphs[c.index].codepoint)) ++c.index;
    return wordEnd(c, false);
}

TextEditor::Coordinate TextEditor::stepLeft(Coordinate c, bool word) const {
    c = clamp(c);
    if (!word) {
        if (c.index > 0) return {c.line, c.index - 1};
        if (c.line > 0) return {c.line - 1, document_.lines[c.line - 1].glyphs.size()};
        return c;
    }
    // From the start of a line the step goes on at the end of the line above. An empty line above
    // stops it, since there is no character before that caret to start from.
    if (c.index == 0) {
        if (c.line == 0) return c;
        c = {c.line - 1, document_.lines[c.line - 1].glyphs.size()};
        if (c.index == 0) return c;
    }
    const auto& glyphs = document_.lines[c.line].glyphs;
    // The search begins at the character left of the caret: with "foo" and two spaces, a caret at
    // 5 starts at 4, skips back to 2, and wordStart gives 0.
    std::uint64_t i = c.index - 1;
    while (i > 0 && lumo::text::isWhitespace(glyphs[i].codepoint)) --i;
    return wordStart({c.line, i}, false);
}

std::pair<TextEditor::Coordinate, TextEditor::Coordinate> TextEditor::wordRangeAt(Coordinate c, bool bigWord) const {
    c = clamp(c);
    const auto& glyphs = document_.lines[c.line].glyphs;
    const std::size_t len = glyphs.size();
    if (bigWord && c.index < len && !lumo::text::isWordChar(glyphs[c.index].codepoint)) return {c, c};
    auto cls = [&](std::size_t i) { return charClass(glyphs[i].codepoint); };
    // Where two runs meet, the right one wins because atStart is tested first: in "foo(bar"
    // position 3 yields the bracket, 3 to 4. The left run is thus taken only at the line's end. On
    // an empty line both tests fail and the range is empty.
    const bool atStart = c.index < len && (c.index == 0 || cls(c.index - 1) != cls(c.index));
    const bool atEnd = c.index > 0 && (c.index == len || cls(c.index - 1) != cls(c.index));
    if (atStart) return {c, wordEnd(c, bigWord)};
    if (atEnd) {
        const Coordinate s = wordStart({c.line, c.index - 1}, bigWord);
        return {s.index < c.index ? s : c, c};
    }
    return {wordStart(c, bigWord), wordEnd(c, bigWord)};
}

// Adds up the widths stored in the glyphs, while glyphWidthsBefore works them out anew from the
// code points.
std::uint64_t TextEditor::coordinateToColumn(Coordinate c) const {
    const auto& glyphs = document_.lines.at(c.line).glyphs;
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < c.index && i < glyphs.size(); ++i) w += glyphs[i].width;
    return w;
}

// ---- Cursors -----------------------------------------------------------------

void TextEditor::resetCursors() {
    // There is at all times at least one cursor, and a lone cursor is both the main and the
    // current one.
    cursors_.cursors.assign(1, Cursor{});
    cursors_.cursors[0].main = true;
    cursors_.cursors[0].current = true;
    cursors_.mainIndex = 0;
    cursors_.currentIndex = 0;
}

void TextEditor::setSelection(Coordinate anchor, Coordinate caret) {
    resetCursors();
    Cursor& c = cursors_.cursors[0];
    c.anchor = clamp(anchor);
    c.caret = clamp(caret);
    c.updated = true;
    caretMoved();
}

void TextEditor::setCursor(Coordinate at) { setSelection(at, at); }

// The new cursor becomes the current one, while the main one keeps its role. It may overlap
// others: setting updated makes the next normaliseCursors merge them.
void TextEditor::addCursor(Coordinate anchor, Coordinate caret) {
    cursors_.cursors[cursors_.currentIndex].current = false;
    Cursor c;
    c.anchor = clamp(anchor);
    c.caret = clamp(caret);
    c.current = true;
    c.updated = true;
    cursors_.cursors.push_back(c);
    cursors_.currentIndex = cursors_.cursors.size() - 1;
}

void TextEditor::removeSecondaryCursors(bool collapse) {
    Cursor keep = cursors_.cursors[cursors_.mainIndex];
    keep.main = true;
    keep.current = true;
    // The caret goes to the later end of the selection, even if it stood at the earlier one.
    if (collapse) keep.anchor = keep.caret = keep.end();
    cursors_.cursors.assign(1, keep);
    cursors_.mainIndex = 0;
    cursors_.currentIndex = 0;
}

void TextEditor::extendCurrentSelectionTo(Coordinate c) {
    c = clamp(c);
    Cursor& cur = cursors_.cursors[cursors_.currentIndex];
    const Coordinate s = cur.start();
    const Coordinate e = cur.end();
    // A target inside the selection or on its edge leaves it alone, so this method never shrinks
    // one. Otherwise the far edge becomes the anchor: for 3 to 6, a target of 1 gives anchor 6, a
    // target of 9 gives anchor 3.
    if (!(c < s) && !(e < c)) return;
    cur.anchor = c < s ? e : s;
    cur.caret = c;
    cur.updated = true;
}

bool TextEditor::anySelection() const {
    return std::any_of(cursors_.cursors.begin(), cursors_.cursors.end(),
                       [](const Cursor& c) { return c.hasSelection(); });
}

bool TextEditor::currentHasSelection() const { return currentCursor().hasSelection(); }

void TextEditor::addNextOccurrence(bool wholeWord) {
    const Cursor& cur = currentCursor();
    if (!cur.hasSelection()) return;
    const std::string needle = text(cur.start(), cur.end());
    const SearchResult r = search(cur.end(), needle, true, wholeWord);
    if (!r.found) return;
    // The match becomes the current cursor, so a repeated call searches on from it. The reference
    // cur must not be used from here on, since adding a cursor can move the list in memory.
    addCursor(r.start, r.end);
    caretMoved();
}

void TextEditor::expandSelection() {
    auto isOpener = [](Char c) { return c == '{' || c == '[' || c == '('; };
    auto partner = [](Char c) -> Char { return c == '{' ? '}' : c == '[' ? ']' : c == '(' ? ')' : 0; };
    for (Cursor& cur : cursors_.cursors) {
        const Coordinate s = cur.start();
        const Coordinate e = cur.end();
        if (!cur.hasSelection()) {
            // The run left of the caret is joined with the run right of it. Inside a word both are
            // the same word: in "foo(bar" a caret at 5 selects 4 to 7.
            const Coordinate from = s.index > 0 ? wordStart({s.line, s.index - 1}, false) : s;
            cur.anchor = from;
            cur.caret = wordEnd(e, false);
        } else if (s.index > 0 && isOpener(charAt({s.line, s.index - 1})) &&
                   charAt(e) == partner(charAt({s.line, s.index - 1}))) {
            // The selection fills a bracket pair exactly, so it grows over the brackets: 4 to 7 in
            // "foo(bar)" becomes 3 to 8.
            cur.anchor = {s.line, s.index - 1};
            cur.caret = {e.line, e.index + 1};
        } else {
            // The last pair that encloses the selection wins, which is the innermost one as long
            // as brackets_ is ordered by opening position. The contents are selected first; a
            // further call then takes in the brackets.
            const Bracket* best = nullptr;
            for (const Bracket& b : brackets_)
                if (b.matched && b.start < s && !(b.end < e)) best = &b;
            if (!best) {
                cur.updated = true;
                continue;
            }
            cur.anchor = {best->start.line, best->start.index + 1};
            cur.caret = best->end;
        }
        cur.updated = true;
    }
}

// Sorted by start; a cursor that lies within an earlier one is dropped, one that
// overlaps it is merged; cursors that only touch stay apart.
void TextEditor::normaliseCursors() {
    auto& cs = cursors_.cursors;
    if (std::none_of(cs.begin(), cs.end(), [](const Cursor& c) { return c.updated; })) return;
    for (Cursor& c : cs) c.updated = false;
    if (cs.size() >= 2) {
        std::stable_sort(cs.begin(), cs.end(), [](const Cursor& a, const Cursor& b) { return a.start() < b.start(); });
        // Each cursor is held against everything kept so far: a wide selection
        // swallows every later cursor it reaches, not only its neighbour.
        std::vector<Cursor> kept;
        kept.reserve(cs.size());
        for (const Cursor& later : cs) {
            // After sorting, a comparison with the last kept cursor is enough. 0 to 3 and 3 to 5
            // stay apart, 0 to 3 and 2 to 5 become 0 to 5, and a caret at 3 is dropped next to 0
            // to 3, because it doesn't reach beyond it.
            if (kept.empty() || (!(later.start() < kept.back().end()) && kept.back().end() < later.end())) {
                kept.push_back(later);
                continue;
            }
            Cursor& earlier = kept.back();
            if (earlier.end() < later.end()) {
                const Coordinate from = earlier.start();
                const Coordinate to = later.end();
                // The merged selection takes its direction from the later cursor, so its caret
                // stays on the side where that one had it.
                const bool backwards = later.caret < later.anchor;
                earlier.anchor = backwards ? to : from;
                earlier.caret = backwards ? from : to;
                earlier.updated = true;
            }
            // A cursor that is dropped hands its flags to the one that absorbs it, otherwise the
            // main or current cursor could vanish in a merge.
            earlier.main = earlier.main || later.main;
            earlier.current = earlier.current || later.current;
        }
        cs = std::move(kept);
    }
    // Sorting and merging changed the positions in the list, so both indexes are found again from
    // the flags. If no cursor carries the main flag, the first one becomes main.
    std::size_t mainIndex = 0;
    for (std::size_t i = 0; i < cs.size(); ++i)
        if (cs[i].main) {
            mainIndex = i;
            break;
        }
    // The most recently added cursor other than the main one keeps being current.
    std::size_t currentIndex = mainIndex;
    bool found = false;
    for (std::size_t i = 0; i < cs.size(); ++i)
        if (cs[i].current && i != mainIndex) {
            currentIndex = i;
            found = true;
        }
    if (!found && !cs[mainIndex].current)
        for (std::size_t i = 0; i < cs.size(); ++i)
            if (cs[i].current) currentIndex = i;
    cursors_.mainIndex = mainIndex;
    cursors_.currentIndex = currentIndex;
    // Exactly one main and one current flag remain.
    for (std::size_t i = 0; i < cs.size(); ++i) {
        cs[i].main = i == cursors_.mainIndex;
        cs[i].current = i == cursors_.currentIndex;
    }
}

// ---- Markers -----------------------------------------------------------------

void TextEditor::clearMarkers() {
    for (Line& l : document_.lines) l.marker = 0;
    markers_.clear();
    markersNeedCleanUp_ = false;
}

void TextEditor::addMarker(std::uint64_t lineIndex, std::uint32_t lineNumberColour, std::uint32_t textColour,
                           std::string lineNumberTooltip, std::string textTooltip) {
    if (lineIndex >= document_.lines.size()) return;
    markers_.push_back(Marker{lineNumberColour, textColour, std::move(lineNumberTooltip), std::move(textTooltip)});
    // A line's marker is a number counted from 1 into markers_, and 0 means none. The size after
    // the push is therefore the number of the new entry.
    document_.lines[lineIndex].marker = markers_.size();
}

void TextEditor::cleanUpMarkers() {
    if (!markersNeedCleanUp_) return;
    markersNeedCleanUp_ = false;
    // The table first notes which numbers are in use, then holds their new values. With three
    // markers of which 1 and 3 are used, it ends as 0, 1, 0, 2, so lines with marker 3 get 2. Slot
    // 0 is unused.
    std::vector<std::uint64_t> newIndex(markers_.size() + 1, 0);
    for (const Line& l : document_.lines)
        if (l.marker != 0 && l.marker <= markers_.size()) newIndex[l.marker] = 1;
    std::vector<Marker> kept;
    for (std::size_t i = 1; i <= markers_.size(); ++i) {
        if (newIndex[i] == 0) continue;
        kept.push_back(std::move(markers_[i - 1]));
        newIndex[i] = kept.size();
    }
    // markers_ still has its old size here, and the range check needs that one. The shortened list
    // must not replace it before this loop is done.
    for (Line& l : document_.lines)
        if (l.marker != 0) l.marker = l.marker <= markers_.size() ? newIndex[l.marker] : 0;
    markers_ = std::move(kept);
}
