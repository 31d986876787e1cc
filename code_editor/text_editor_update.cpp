// TextEditor: the view-independent half of a frame (colouring, brackets,
// cursor merging, layout, marker clean-up), position conversions, scroll and
// caret requests, search, and the completion request.
#include "code_editor/text_editor.h"

#include "code_editor/unicode_tables.h"

#include <algorithm>
#include <chrono>

// Runs its steps in a fixed order and compares changeSerial_ last, so a change counted by a step
// of this same call is reported too.
bool TextEditor::update() {
    colourize();
    matchBrackets();
    normaliseCursors();

    // Layout: glyph widths and line widths.
    const bool allLines = layoutTabSize_ != tabSize_;
    // A new tab size makes the widths of every line stale; otherwise only lines flagged
    // needsLayout are measured. widestLine_ is rebuilt from zero, using the stored columns of the
    // other lines, so it can also shrink.
    if (allLines || document_.changed) {
        layoutTabSize_ = tabSize_;
        widestLine_ = 0;
        for (Line& l : document_.lines) {
            if (allLines || l.needsLayout) {
                std::uint64_t col = 0;
                for (Glyph& g : l.glyphs) {
                    std::uint64_t w = 1;
                    // A tab reaches to the next multiple of the tab size: size 4 at column 5 gives
                    // 4 - 5 % 4 = 3, ending at 8. The size must not be zero, and the width must
                    // fit in eight bits.
                    if (g.codepoint == '\t')
                        w = tabSize_ - col % tabSize_;
                    else if (lumo::text::isWide(g.codepoint))
                        w = 2;
                    g.width = static_cast<std::uint8_t>(w);
                    col += w;
                }
                l.columns = col;
                l.needsLayout = false;
            }
            widestLine_ = std::max(widestLine_, l.columns);
        }
    }

    cleanUpMarkers();
    document_.changed = false;
    const bool changed = changeSerial_ != updatedSerial_;
    updatedSerial_ = changeSerial_;
    return changed;
}

// Makes the same test as update() but against reportedSerial_, so each of the two reports a change
// once without using up the other's.
bool TextEditor::takeFrameChange() {
    const bool changed = changeSerial_ != reportedSerial_;
    reportedSerial_ = changeSerial_;
    return changed;
}

TextEditor::RowColumn TextEditor::rowColumnOf(Coordinate c) const {
    if (layoutTabSize_ == 0) return {};
    c = clamp(c);
    return {c.line, coordinateToColumn(c)};
}

// Finds a caret position from the stored glyph widths, so it relies on the layout done by
// update(). A row past the last line gives a default Coordinate, a column past the line's end the
// position after its last glyph.
TextEditor::Coordinate TextEditor::coordinateAt(std::uint64_t row, std::uint64_t column) const {
    if (row >= document_.lines.size()) return {};
    const auto& glyphs = document_.lines[row].glyphs;
    std::uint64_t left = 0;
    for (std::uint64_t i = 0; i < glyphs.size(); ++i) {
        const std::uint64_t w = glyphs[i].width;
        // Earlier glyphs end before `column`, so column - left cannot wrap below zero. A wide
        // glyph is split at its middle: a tab from 4 to 8 gives its own index for column 6 (2 * 2
        // <= 4) and the next one for 7 (6 > 4).
        if (left + w >= column) {
            if (w > 1 && 2 * (column - left) <= w) return {row, i};
            return {row, column <= left ? i : i + 1};
        }
        left += w;
    }
    return {row, glyphs.size()};
}

void TextEditor::caretMoved() {
    pruneClosers();
    caretVisibleRequest_ = true;
    caretVisibleAt_ = currentCursor().caret;
    // A pending scrollToLine() is dropped here, and scrollToLine() drops the caret request in
    // turn, so the later of the two wins.
    lineScrollRequest_ = false;
    blinkClock_ = -0.3f;
}

void TextEditor::scrollToLine(std::uint64_t lineIndex, std::uint32_t mode, float fraction) {
    lineScrollRequest_ = true;
    lineScrollTarget_ = std::min<std::uint64_t>(lineIndex, document_.lines.size());
    lineScrollMode_ = mode;
    lineScrollFraction_ = fraction;
    caretVisibleRequest_ = false;
}

// ---- Search ------------------------------------------------------------------

TextEditor::SearchResult TextEditor::search(Coordinate from, std::string_view utf8, bool caseSensitive,
                                            bool wholeWord) const {
    std::vector<Char> needle;
    {
        std::vector<Line> decoded;
        decodeInto(decoded, utf8, 0);
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            if (i > 0) needle.push_back('\n');
            for (const Glyph& g : decoded[i].glyphs)
                needle.push_back(caseSensitive ? g.codepoint : lumo::text::foldCase(g.codepoint));
        }
    }
    const bool multiLine = std::find(needle.begin(), needle.end(), Char('\n')) != needle.end();
    if (wholeWord && (needle.empty() || multiLine)) return {};
    // The loop below ends only when pos comes back to exactly `from`, so `from` has to be a
    // position the walk visits.
    from = clamp(from);
    const auto& lines = document_.lines;
    auto classAt = [&](const std::vector<Glyph>& g, std::size_t i) {
        const Char c = g[i].codepoint;
        return lumo::text::isWhitespace(c) ? 0 : lumo::text::isWordChar(c) ? 1 : 2;
    };
    // Tries each position once, line ends included because a needle may begin with a line break,
    // and wraps from the last line to the first. A match itself never wraps. An empty needle
    // matches at once, with start equal to end.
    Coordinate pos = from;
    do {
        Coordinate at = pos;
        bool ok = true;
        for (const Char ch : needle) {
            const auto& g = lines[at.line].glyphs;
            if (ch == '\n') {
                if (at.index != g.size() || at.line + 1 >= lines.size()) {
                    ok = false;
                    break;
                }
                at = {at.line + 1, 0};
            } else {
                if (at.index >= g.size()) {
                    ok = false;
                    break;
                }
                const Char c = g[at.index].codepoint;
                if ((caseSensitive ? c : lumo::text::foldCase(c)) != ch) {
                    ok = false;
                    break;
                }
                ++at.index;
            }
        }
        if (ok && wholeWord) {
            const auto& g = lines[pos.line].glyphs;
            // A boundary is a change of class between neighbours: "foo" is refused in "foo_bar",
            // as 'o' and '_' are both word characters, but accepted in "foo+1". The indices are
            // valid because the needle is neither empty nor multi-line.
            const bool startOk = pos.index == 0 || classAt(g, pos.index - 1) != classAt(g, pos.index);
            const bool endOk = at.index == g.size() || classAt(g, at.index - 1) != classAt(g, at.index);
            ok = startOk && endOk;
        }
        if (ok) return {true, pos, at};
        if (pos.index < lines[pos.line].glyphs.size())
            ++pos.index;
        else
            pos = {pos.line + 1 < lines.size() ? pos.line + 1 : 0, 0};
    } while (pos != from);
    return {};
}

void TextEditor::findFirst(std::string_view utf8, bool caseSensitive, bool wholeWord) {
    selectFound(search({}, utf8, caseSensitive, wholeWord));
}

void TextEditor::findNext(std::string_view utf8, bool caseSensitive, bool wholeWord) {
    selectFound(search(currentCursor().end(), utf8, caseSensitive, wholeWord));
}

// Selects a match; without one, keeps only the main cursor with its selection.
void TextEditor::selectFound(const SearchResult& r) {
    if (r.found) {
        setSelection(r.start, r.end);
    } else {
        removeSecondaryCursors(false);
        Cursor& c = cursors_.cursors[0];
        const Coordinate s = c.start();
        const Coordinate e = c.end();
        c.anchor = s;
        c.caret = e;
    }
}

void TextEditor::selectAllOccurrences(std::string_view utf8, bool caseSensitive, bool wholeWord) {
    SearchResult r = search({}, utf8, caseSensitive, wholeWord);
    if (!r.found) {
        removeSecondaryCursors(true);
        return;
    }
    setSelection(r.start, r.end);
    const Coordinate first = r.start;
    for (;;) {
        // Needs addCursor() to make the new cursor the current one. Matches do not overlap: "aa"
        // in "aaaa" is taken at 0 and 2, then the search wraps to 0 and the loop stops.
        r = search(currentCursor().end(), utf8, caseSensitive, wholeWord);
        if (!r.found || r.start == first) break;
        addCursor(r.start, r.end);
    }
    caretMoved();
}

// ---- Completion request --------------------------------------------------------

void TextEditor::setAutoCompleteConfig(const AutoCompleteConfig* config) {
    if (config) {
        acConfig_ = *config;
        acEnabled_ = true;
    } else {
        acEnabled_ = false;
    }
}

void TextEditor::requestAutoComplete(bool manual) {
    // A request that is already pending keeps its caret and deadline, so further calls do not push
    // the deadline back.
    if (!acEnabled_ || acActive_ || acPending_) return;
    if (manual ? !acConfig_.triggerByChord : (!acConfig_.triggerWhileTyping || cursors_.cursors.size() != 1)) return;
    acPending_ = true;
    acState_.manual = manual;
    acCaret_ = mainCursor().end();
    const std::uint64_t delay = std::min<std::uint64_t>(acConfig_.delayMs, 24ull * 3600 * 1000);
    // The clock counts 10,000 units per millisecond, so a delay of 250 adds 2,500,000. The cap of
    // one day keeps the product far from overflow.
    acDeadline_ = completionClock() + static_cast<std::int64_t>(delay) * 10000;
    if (manual) caretMoved();
}
