// TextEditor: editing operations and undo. Every user-level operation is one
// transaction of low-level insertions and deletions, recorded with the cursors
// before and after, so undo and redo replay it exactly.
#include "code_editor/text_editor.h"

#include "code_editor/unicode_tables.h"

#include <algorithm>

namespace {

using Char = TextEditor::Char;
using Coordinate = TextEditor::Coordinate;

std::string utf8Of(Char c) {
    std::string out;
    lumo::text::appendUtf8(out, c);
    return out;
}

// Zero means that the character opens nothing. Quotes close themselves, so typeChar can tell them
// from brackets by closer == c.
Char closerOf(Char c) {
    switch (c) {
    case '{': return '}';
    case '[': return ']';
    case '(': return ')';
    case '"': return '"';
    case '\'': return '\'';
    default: return 0;
    }
}

// The flag decides what happens to a coordinate exactly at the insertion point: inclusive pushes
// it behind the new text, otherwise it stays in front.
bool follows(const Coordinate& c, const Coordinate& start, bool inclusive) {
    return inclusive ? !(c < start) : start < c;
}

// Where a coordinate at or after an insertion's start goes.
Coordinate shiftedByInsert(Coordinate c, Coordinate start, Coordinate end) {
    // The rest of the start line moves behind the inserted text: for an insertion from {2,3} to
    // {3,1}, {2,5} becomes {3,3}. Coordinates before start must not be passed in, as the unsigned
    // subtraction would wrap.
    if (c.line == start.line) return {end.line, end.index + (c.index - start.index)};
    return {c.line + (end.line - start.line), c.index};
}

// Where a coordinate after a deletion's start goes: inside the range to its start.
Coordinate shiftedByDelete(Coordinate c, Coordinate start, Coordinate end) {
    if (c < end) return start;
    // What followed the range on its last line joins the start line: after deleting {1,4} to
    // {3,2}, {3,5} becomes {1,7}, and {6,0} further down becomes {4,0} by the line count alone.
    if (c.line == end.line) return {start.line, start.index + (c.index - end.index)};
    return {c.line - (end.line - start.line), c.index};
}

} // namespace

// ---- Transactions --------------------------------------------------------------

std::shared_ptr<TextEditor::Transaction> TextEditor::beginTransaction(bool closeCompletion) {
    auto t = std::make_shared<Transaction>();
    // The snapshot is taken before the merge below, so undo brings back the cursors as they stood
    // before the operation.
    t->before = cursors_;
    // Cursors added since the last frame are merged first: an edit walks the
    // text once, so two cursors reaching over the same text would edit it twice.
    normaliseCursors();
    if (closeCompletion && acActive_) closeAutoComplete();
    return t;
}

// Without actions nothing is stored, so moving a caret leaves no undo entry. The cursors are
// merged again first because the edits can have pushed them together. After a stored transaction
// the caller's pointer is empty.
bool TextEditor::endTransaction(std::shared_ptr<Transaction>& t) {
    if (t->actions.empty()) return false;
    normaliseCursors();
    t->after = cursors_;
    addToUndo(std::move(t));
    return true;
}

// undoIndex_ counts the transactions now applied: those before it can be undone, those from it on
// redone. A new edit drops the latter. With five stored and two undone it is 3; the new one takes
// slot 3 and the index becomes 4.
void TextEditor::addToUndo(std::shared_ptr<Transaction> t) {
    transactions_.erase(transactions_.begin() + static_cast<std::ptrdiff_t>(undoIndex_), transactions_.end());
    transactions_.push_back(std::move(t));
    ++undoIndex_;
}

// Works in two ways: outside a pass it moves all cursors at once; in a pass it moves self, the few
// earlier ones in reach, and the frontier that stands for those to come. With kNoCursor only the
// closers move, as moveLines places the cursors itself.
void TextEditor::shiftAfterInsert(std::size_t self, Coordinate start, Coordinate end) {
    shiftClosersAfterInsert(start, end);
    if (self == kNoCursor) return;
    auto shift = [&](Coordinate& c, bool inclusive) {
        if (follows(c, start, inclusive)) c = shiftedByInsert(c, start, end);
    };
    auto& cs = cursors_.cursors;
    if (!pass_.active) {
        for (std::size_t i = 0; i < cs.size(); ++i) {
            // For several carets at the insertion point, the list order decides: those before self
            // stay in front of the new text, self and later ones go behind it.
            const bool inclusive = i >= self;
            shift(cs[i].anchor, inclusive);
            shift(cs[i].caret, inclusive);
        }
        return;
    }
    shift(cs[self].anchor, true);
    shift(cs[self].caret, true);
    // Cursors handled before self lie before the change, but for the last few
    // that reach into it.
    for (std::size_t j = self; j-- > 0;) {
        Cursor& k = cs[j];
        // Cursors are in text order here, so the walk back can stop at the first one that lies
        // entirely at or before the change. This keeps a pass from touching the whole list on each
        // edit.
        if (!(start < k.anchor) && !(start < k.caret)) break;
        shift(k.anchor, false);
        shift(k.caret, false);
    }
    // The cursors still to come lie at or after the frontier.
    if (pass_.current < start) passAdvance(start);
    // Later cursors aren't touched now. The frontier is first brought up to the insertion if it
    // lags behind and then shifted with the text; passMap derives the later positions from it.
    pass_.current = shiftedByInsert(pass_.current, start, end);
}

// Mirrors shiftAfterInsert, but needs no inclusive case: a coordinate at the start of the deleted
// range keeps its place anyway.
void TextEditor::shiftAfterDelete(std::size_t self, Coordinate start, Coordinate end) {
    shiftClosersAfterDelete(start, end);
    if (self == kNoCursor) return;
    auto shift = [&](Coordinate& c) {
        if (start < c) c = shiftedByDelete(c, start, end);
    };
    auto& cs = cursors_.cursors;
    if (!pass_.active) {
        for (Cursor& cur : cs) {
            shift(cur.anchor);
            shift(cur.caret);
        }
        return;
    }
    shift(cs[self].anchor);
    shift(cs[self].caret);
    for (std::size_t j = self; j-- > 0;) {
        Cursor& k = cs[j];
        if (!(start < k.anchor) && !(start < k.caret)) break;
        shift(k.anchor);
        shift(k.caret);
    }
    // Cursors still to come that the range swallowed land on its start.
    if (pass_.current < end) passAdvance(end);
    // The frontier was first moved to the end of the range, so original places inside the range
    // map to its start. Deleting 2 to 6 in a line not yet changed leaves original 6 and current 2;
    // a cursor that stood at 9 then maps to 2 + 3 = 5.
    if (start < pass_.current) pass_.current = shiftedByDelete(pass_.current, start, end);
}

TextEditor::Coordinate TextEditor::recordInsert(Transaction& t, std::size_t self, Coordinate at,
                                                std::string_view utf8) {
    // Clamped before the insertion, so the recorded start is the place really used; undo deletes
    // from there to the recorded end.
    at = clamp(at);
    const Coordinate end = insertRaw(at, utf8);
    // The text as it now stands (tabs expanded, line breaks normalised), so a
    // replay inserts exactly the same glyphs whatever the options are by then.
    t.actions.push_back(Action{Action::kInsert, at, end, text(at, end)});
    shiftAfterInsert(self, at, end);
    // During a pass cursors still to come hold outdated coordinates, so the notification waits for
    // endPass.
    if (!pass_.active) caretMoved();
    return end;
}

void TextEditor::recordDelete(Transaction& t, std::size_t self, Coordinate start, Coordinate end) {
    start = clamp(start);
    end = clamp(end);
    if (end < start) std::swap(start, end);
    // The text has to be read before deleteRaw removes it, as undo puts it back from here. An
    // empty range is recorded too and would leave an undo entry without effect; backspace and
    // deleteForward therefore compare both ends first.
    t.actions.push_back(Action{Action::kDelete, start, end, text(start, end)});
    deleteRaw(start, end);
    shiftAfterDelete(self, start, end);
    if (!pass_.active) caretMoved();
}

// ---- Ordered passes ------------------------------------------------------------

void TextEditor::beginPass() {
    auto& cs = cursors_.cursors;
    const auto byStart = [](const Cursor& a, const Cursor& b) { return a.start() < b.start(); };
    if (!std::is_sorted(cs.begin(), cs.end(), byStart)) {
        // Cursors out of text order are taken in text order; ties keep their
        // order.
        std::stable_sort(cs.begin(), cs.end(), byStart);
        for (std::size_t i = 0; i < cs.size(); ++i) {
            // The sort moved the cursors, so the two indexes are set again from the flags that
            // moved along with them.
            if (cs[i].main) cursors_.mainIndex = i;
            if (cs[i].current) cursors_.currentIndex = i;
        }
    }
    // A pass edits the text once from front to back. The frontier pairs a place in the text as it
    // was with the same place as it now stands, and starts at the top of both. Cursors keep their
    // old coordinates until passCursor maps them, so they must be visited in list order.
    pass_ = Pass{true, 0, {}, {}};
}

// Behind the frontier the text is unchanged, so distances from it still hold. With original {4,3}
// and current {6,1}, {4,8} maps to {6,6} and {7,2} to {9,2}. An old place before the frontier
// lands on the frontier itself.
TextEditor::Coordinate TextEditor::passMap(Coordinate c) const {
    if (c < pass_.original) return pass_.current;
    if (c.line == pass_.original.line) return {pass_.current.line, pass_.current.index + (c.index - pass_.original.index)};
    return {c.line - pass_.original.line + pass_.current.line, c.index};
}

// Moves the frontier forward to a place (as the text now stands) at or after it.
void TextEditor::passAdvance(Coordinate to) {
    // The stretch being crossed is unedited, so both sides advance by the same distance. From
    // original {4,3} and current {6,1}, going to {6,5} gives original {4,7}, and going to {8,2}
    // gives {6,2}.
    if (to.line == pass_.current.line)
        pass_.original = {pass_.original.line, pass_.original.index + (to.index - pass_.current.index)};
    else
        pass_.original = {to.line - pass_.current.line + pass_.original.line, to.index};
    pass_.current = to;
}

// Maps the cursors up to i from old to new coordinates, each of them once: next counts those done,
// and mapping one again would shift it twice. Calling it again for the same i just returns the
// cursor.
TextEditor::Cursor& TextEditor::passCursor(std::size_t i) {
    auto& cs = cursors_.cursors;
    while (pass_.next <= i && pass_.next < cs.size()) {
        Cursor& k = cs[pass_.next++];
        k.anchor = passMap(k.anchor);
        k.caret = passMap(k.caret);
        // Moving the frontier up to the cursor's start makes the edits at this cursor count from
        // there.
        if (pass_.current < k.start()) passAdvance(k.start());
    }
    return cs[i];
}

void TextEditor::endPass() {
    // Cursors that the loop didn't visit still hold old coordinates. Asking for the last one maps
    // them all before the pass ends.
    if (!cursors_.cursors.empty()) passCursor(cursors_.cursors.size() - 1);
    pass_.active = false;
    caretMoved();
}

// ---- Closers inserted while typing ---------------------------------------------

void TextEditor::shiftClosersAfterInsert(Coordinate start, Coordinate end) {
    for (AutoCloser& k : closers_) {
        // Both tests include the insertion point itself. Typing x between a pair at 0 and 1
        // inserts at 1: the opener stays at 0 and the closer moves to 2, where it can still be
        // stepped over.
        if (!(k.opener < start)) k.opener = shiftedByInsert(k.opener, start, end);
        if (!(k.at < start)) k.at = shiftedByInsert(k.at, start, end);
    }
}

void TextEditor::shiftClosersAfterDelete(Coordinate start, Coordinate end) {
    const auto gone = [&](const Coordinate& c) { return !(c < start) && c < end; };
    // Pairs that lost one of their characters must go before the shift below. Shifted first, a
    // deleted place would land on start and pass for a living one.
    std::erase_if(closers_, [&](const AutoCloser& k) { return gone(k.opener) || gone(k.at); });
    for (AutoCloser& k : closers_) {
        if (start < k.opener) k.opener = shiftedByDelete(k.opener, start, end);
        if (start < k.at) k.at = shiftedByDelete(k.at, start, end);
    }
}

void TextEditor::pruneClosers() {
    if (closers_.empty()) return;
    const Coordinate caret = currentCursor().caret;
    // A remembered place proves nothing by itself, so both characters are compared with the pair
    // that was inserted. The test for the line range stands before charAt, which looks the line
    // up. Once the current caret leaves a closer's line, that closer is forgotten.
    std::erase_if(closers_, [&](const AutoCloser& k) {
        return k.at.line != caret.line || k.at.line >= document_.lines.size() || charAt(k.at) != k.closer ||
               charAt(k.opener) != (k.closer == ')' ? '(' : k.closer == ']' ? '[' : k.closer == '}' ? '{' : k.closer);
    });
}

// The innermost remembered closer right after the current caret.
const TextEditor::AutoCloser* TextEditor::closerAtCaret() const {
    const Cursor& cur = currentCursor();
    if (cur.hasSelection()) return nullptr;
    // The result points into closers_ and holds only until that list changes. typeChar uses it up
    // at once to erase the entry, and backspace copies the character out before it edits.
    for (auto it = closers_.rbegin(); it != closers_.rend(); ++it)
        if (it->at == cur.caret) return &*it;
    return nullptr;
}

void TextEditor::undo() {
    if (undoIndex_ == 0) return;
    --undoIndex_;
    const Transaction& t = *transactions_[undoIndex_];
    // Each action's coordinates fit the text as it stood when the action was made, so the last one
    // must be taken back first. Recorded text goes in without tab expansion, or a tab in it could
    // come back as spaces.
    for (auto it = t.actions.rbegin(); it != t.actions.rend(); ++it) {
        if (it->type == Action::kInsert)
            deleteRaw(it->start, it->end);
        else
            insertRaw(it->start, it->text, false);
    }
    // The whole cursor set comes from the snapshot, so the raw calls above needn't shift anything.
    // The transaction stays in the list, where redo finds it.
    cursors_ = t.before;
    // The raw calls don't keep the remembered closers in step, so their places are no longer
    // valid.
    closers_.clear();
    caretMoved();
}

// Runs the actions forwards, each on the text it was recorded against, and then takes the cursors
// from the snapshot made at the end of the transaction.
void TextEditor::redo() {
    if (undoIndex_ >= transactions_.size()) return;
    const Transaction& t = *transactions_[undoIndex_];
    ++undoIndex_;
    for (const Action& a : t.actions) {
        if (a.type == Action::kInsert)
            insertRaw(a.start, a.text, false);
        else
            deleteRaw(a.start, a.end);
    }
    cursors_ = t.after;
    closers_.clear();
    caretMoved();
}

// ---- Helpers -----------------------------------------------------------------

void TextEditor::deleteSelections(Transaction& t) {
    beginPass();
    for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
        Cursor& c = passCursor(i);
        if (!c.hasSelection()) continue;
        const Coordinate s = c.start();
        const Coordinate e = c.end();
        recordDelete(t, i, s, e);
        Cursor& after = cursors_.cursors[i];
        // The start of a deleted range isn't moved by the deletion, so s is still right and
        // becomes the caret.
        after.anchor = after.caret = s;
        after.updated = true;
    }
    endPass();
}

// Takes two passes: the first leaves carets where selections stood, the second inserts at them.
// Both go into the same transaction, so a single undo restores the replaced text.
void TextEditor::insertAtAllCarets(Transaction& t, std::string_view utf8) {
    deleteSelections(t);
    beginPass();
    for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
        const Coordinate at = passCursor(i).start();
        const Coordinate end = recordInsert(t, i, at, utf8);
        Cursor& c = cursors_.cursors[i];
        c.anchor = c.caret = end;
        c.updated = true;
    }
    endPass();
}

std::pair<std::uint64_t, std::uint64_t> TextEditor::cursorLines(const Cursor& c) const {
    const Coordinate s = c.start();
    const Coordinate e = c.end();
    std::uint64_t last = e.line;
    if (c.hasSelection() && e.index == 0 && e.line > s.line) --last;
    return {s.line, last};
}

// ---- Typing --------------------------------------------------------------------

void TextEditor::typeChar(Char c) {
    // A lone surrogate has no valid UTF-8 form, and decodeOne would refuse its bytes on the way
    // back in, so it is replaced before it gets encoded.
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacementChar;
    auto t = beginTransaction(false);

    // Typing a closer the editor put there itself steps over it, also after
    // other characters were typed inside the pair: all carets move right.
    pruneClosers();
    if (const AutoCloser* k = closerAtCaret(); k != nullptr && k->closer == c) {
        closers_.erase(closers_.begin() + (k - closers_.data()));
        for (Cursor& cur : cursors_.cursors) {
            // At the end of its line a caret stays where it is, so the index can't run past the
            // glyphs.
            if (cur.caret.index < document_.lines[cur.caret.line].glyphs.size()) ++cur.caret.index;
            cur.anchor = cur.caret;
            cur.updated = true;
        }
        caretMoved();
        // No action was recorded, so stepping over a closer makes no undo entry.
        endTransaction(t);
        return;
    }

    const Char closer = closerOf(c);
    bool autoClose = autoClosePairs_ && !overwrite_ && closer != 0;
    // A quote right after a letter is an apostrophe ("don't"), not a string.
    if (autoClose && closer == c && !anySelection()) {
        // The current caret decides for all cursors, so either every one of them gets a pair or
        // none does.
        const Coordinate caret = currentCursor().caret;
        if (caret.index > 0 && lumo::text::isWordChar(charAt({caret.line, caret.index - 1}))) autoClose = false;
    }
    if (autoClose && anySelection()) {
        // Wrap each selection in the pair; the selection keeps covering its text.
        const std::string open = utf8Of(c);
        const std::string close = utf8Of(closer);
        beginPass();
        for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
            // A copy is needed because the insertions below move the cursor in the list, while the
            // old ends and direction are used afterwards.
            const Cursor before = passCursor(i);
            if (!before.hasSelection()) continue;
            const Coordinate s = before.start();
            const Coordinate e = before.end();
            // The closer goes in first, at the later end, so that s still points to the right
            // place for the opener. The other way round, e would be off by one on a single-line
            // selection.
            recordInsert(*t, i, e, close);
            recordInsert(*t, i, s, open);
            const Coordinate ns{s.line, s.index + 1};
            // The opener moves the end only if that lies on the same line: "ab" selected from 0 to
            // 2 becomes "(ab)" with 1 to 3 selected. On a later line the end keeps its index.
            const Coordinate ne = e.line == s.line ? Coordinate{e.line, e.index + 1} : e;
            Cursor& k = cursors_.cursors[i];
            const bool backwards = before.caret < before.anchor;
            k.anchor = backwards ? ne : ns;
            k.caret = backwards ? ns : ne;
            k.updated = true;
        }
        endPass();
    } else if (autoClose) {
        const std::string pair = utf8Of(c) + utf8Of(closer);
        beginPass();
        for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
            const Coordinate at = passCursor(i).caret;
            recordInsert(*t, i, at, pair);
            Cursor& k = cursors_.cursors[i];
            // The shift after the insertion put the caret behind the pair, so it is set back
            // between the two characters.
            k.anchor = k.caret = Coordinate{at.line, at.index + 1};
            k.updated = true;
        }
        endPass();
        const Coordinate caret = currentCursor().caret;
        // The list has a fixed upper size and the oldest entry makes room. Just one pair is
        // remembered, that of the current cursor.
        if (closers_.size() == kMaxClosers) closers_.erase(closers_.begin());
        closers_.push_back(AutoCloser{closer, {caret.line, caret.index - 1}, caret});
    } else {
        // Overwrite replaces the next character, but a line break or a tab
        // never eats the character after the caret.
        if (overwrite_ && c != '\n' && c != '\t') {
            beginPass();
            for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
                const Cursor& k = passCursor(i);
                // A selection is replaced by insertAtAllCarets anyway; deleting a character here
                // too would lose one more.
                if (k.hasSelection()) continue;
                const Coordinate at = k.caret;
                // At the end of a line there is nothing to overwrite; stepping further would
                // delete the line break.
                if (at.index >= document_.lines[at.line].glyphs.size()) continue;
                recordDelete(*t, i, at, {at.line, at.index + 1});
            }
            endPass();
        }
        if (c == '\n' && autoIndent_ && !overwrite_) {
            newLine();  // its own transaction; this one stays empty
            endTransaction(t);
            return;
        }
        insertAtAllCarets(*t, utf8Of(c));
        // Runs inside the same transaction, so one undo takes back both the typed character and
        // the changed indentation.
        if (lumo::text::isWordChar(c)) outdentClosingLines(*t);
    }
    endTransaction(t);

    if (lumo::text::isWordChar(c) && cursors_.cursors.size() == 1 && acEnabled_ && !acActive_ && !acPending_ &&
        acConfig_.triggerWhileTyping)
        requestAutoComplete(false);
}

namespace {

bool isIndentBlank(TextEditor::Char c) { return c == ' ' || c == '\t'; }

} // namespace

// The first word of a line (ASCII word characters after its leading blanks)
// and where the blanks end.
std::string TextEditor::firstWord(std::uint64_t line, std::size_t& lead) const {
    // A blank line or one that starts with some other character gives an empty word, but lead is
    // set all the same. A tab followed by "end)" gives lead 1 and the word "end".
    const auto& glyphs = document_.lines[line].glyphs;
    lead = 0;
    while (lead < glyphs.size() && isIndentBlank(glyphs[lead].codepoint)) ++lead;
    std::string word;
    for (std::size_t k = lead; k < glyphs.size(); ++k) {
        const Char c = glyphs[k].codepoint;
        if (c >= 0x80 || !lumo::text::isWordChar(c)) break;
        word += static_cast<char>(c);
    }
    return word;
}

bool TextEditor::blockIndentation(std::uint64_t line, std::string& indentation) const {
    const std::string& closer = language_->blockCloser;
    std::uint64_t depth = 0;
    for (std::uint64_t l = line; l-- > 0;) {
        std::size_t lead = 0;
        const std::string word = firstWord(l, lead);
        if (word == closer) {
            ++depth;
        } else if (language_->blockOpeners.count(word) != 0) {
            if (depth == 0) {
                indentation = text({l, 0}, {l, lead});
                return true;
            }
            --depth;
        }
    }
    return false;
}

void TextEditor::outdentClosingLines(Transaction& t) {
    if (!autoIndent_ || language_ == nullptr || language_->blockCloser.empty()) return;
    const std::string& closer = language_->blockCloser;
    beginPass();
    for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
        const Cursor k = passCursor(i);
        if (k.hasSelection()) continue;
        const std::uint64_t line = k.caret.line;
        std::size_t lead = 0;
        if (firstWord(line, lead) != closer) continue;
        const std::size_t end = lead + closer.size();
        // The line is changed only when it holds nothing but blanks and the closer word, with the
        // caret right behind it. The word in the middle of other text is left alone.
        if (k.caret.index != end || document_.lines[line].glyphs.size() != end) continue;
        std::string indentation;
        // Without a matching opener, or with the indentation already right, nothing is recorded.
        if (!blockIndentation(line, indentation) || text({line, 0}, {line, lead}) == indentation) continue;
        if (lead > 0) recordDelete(t, i, {line, 0}, {line, lead});
        const Coordinate start = recordInsert(t, i, {line, 0}, indentation);
        Cursor& c = cursors_.cursors[i];
        // start.index counts the glyphs really inserted, so the caret ends up right behind the
        // closer word whatever the new indentation is.
        c.anchor = c.caret = Coordinate{line, start.index + closer.size()};
        c.updated = true;
    }
    endPass();
}

void TextEditor::newLine() {
    auto t = beginTransaction(true);
    beginPass();
    for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
        if (passCursor(i).hasSelection()) {
            const Coordinate s = cursors_.cursors[i].start();
            recordDelete(*t, i, s, cursors_.cursors[i].end());
            cursors_.cursors[i].anchor = cursors_.cursors[i].caret = s;
        }
        const Coordinate caret = cursors_.cursors[i].caret;
        const auto& glyphs = document_.lines[caret.line].glyphs;
        // Both neighbours are read before the edits below change the line. Zero stands for the
        // start or the end of the line.
        const Char before = caret.index > 0 ? glyphs[caret.index - 1].codepoint : 0;
        const Char at = caret.index < glyphs.size() ? glyphs[caret.index].codepoint : 0;
        if (at != 0 && lumo::text::isWhitespace(at)) {
            std::uint64_t e = caret.index;
            while (e < glyphs.size() && lumo::text::isWhitespace(glyphs[e].codepoint)) ++e;
            // Blanks right of the caret go, or they would add to the indentation of the new line:
            // with "  foo  bar" and the caret at 5, the result is "  foo" and "  bar".
            recordDelete(*t, i, caret, {caret.line, e});
        }
        std::string indentation;
        {
            // Read from the line after the deletion, so just the leading whitespace that is still
            // there gets copied to the new line.
            const auto& g = document_.lines[caret.line].glyphs;
            for (std::size_t k = 0; k < g.size() && lumo::text::isWhitespace(g[k].codepoint); ++k)
                indentation += utf8Of(g[k].codepoint);
        }
        std::string first = "\n" + indentation;
        const bool opens = before == '{' || before == '[';
        if (opens) first += '\t';
        const Coordinate end = recordInsert(*t, i, caret, first);
        // Between a fresh pair of brackets a second break puts the closing one on a line of its
        // own, at the old indentation. Breaking {} gives three lines: the opener, the indented
        // middle one and the closer.
        if (opens && ((before == '{' && at == '}') || (before == '[' && at == ']')))
            recordInsert(*t, i, end, "\n" + indentation);
        Cursor& k = cursors_.cursors[i];
        // A second insertion at end has pushed this cursor further down, so the caret is set back
        // to the indented line.
        k.anchor = k.caret = end;
        k.updated = true;
    }
    endPass();
    endTransaction(t);
}

// ---- Deleting ------------------------------------------------------------------

void TextEditor::backspace(bool word) {
    auto t = beginTransaction(false);
    // Right after an opener whose closer the editor inserted and that still
    // follows the caret, the pair goes as a whole.
    pruneClosers();
    const AutoCloser* pair = word ? nullptr : closerAtCaret();
    // The pair must be empty, the closer standing directly behind its opener. Once something was
    // typed between them, backspace deletes one character as usual.
    if (pair != nullptr && !(pair->opener.line == pair->at.line && pair->opener.index + 1 == pair->at.index))
        pair = nullptr;
    // The character is copied now, since the first deletion can change the list that pair points
    // into.
    const Char closer = pair != nullptr ? pair->closer : 0;
    beginPass();
    for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
        const Cursor k = passCursor(i);
        Coordinate from = k.start();
        Coordinate to = k.end();
        if (!k.hasSelection()) {
            from = stepLeft(k.caret, word);
            // Each caret is checked by the characters around it, so carets outside a pair still
            // delete one character. For an empty pair at 0 and 1, from is 0 and to grows from 1 to
            // 2.
            if (closer != 0 && from.line == to.line && from.index + 1 == to.index && charAt(to) == closer &&
                closerOf(charAt(from)) == closer)
                to.index += 1;
        }
        // At the start of the text stepLeft returns the caret itself; both ends are equal then and
        // nothing is recorded.
        if (from != to) recordDelete(*t, i, from, to);
        Cursor& c = cursors_.cursors[i];
        c.anchor = c.caret = from;
        c.updated = true;
    }
    endPass();
    endTransaction(t);
}

void TextEditor::deleteForward(bool word) {
    auto t = beginTransaction(false);
    beginPass();
    for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
        const Cursor k = passCursor(i);
        const Coordinate from = k.start();
        Coordinate to = k.end();
        // At the end of a line the step leads to the start of the next one, so the deletion joins
        // the two lines. At the end of the text the range is empty.
        if (!k.hasSelection()) to = stepRight(k.caret, word);
        if (from != to) recordDelete(*t, i, from, to);
        Cursor& c = cursors_.cursors[i];
        c.anchor = c.caret = from;
        c.updated = true;
    }
    endPass();
    endTransaction(t);
}

// ---- Clipboard -------------------------------------------------------------------

void TextEditor::copy() {
    std::string out;
    const auto lineText = [&](std::uint64_t l) {
        return text({l, 0}, {l, document_.lines[l].glyphs.size()});
    };
    if (!anySelection()) {
        // With nothing selected, each caret gives its whole line with a line break. As soon as one
        // cursor has a selection, the parts are joined by line breaks instead and none follows the
        // last.
        for (const Cursor& c : cursors_.cursors) out += lineText(c.caret.line) + "\n";
    } else {
        for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
            const Cursor& c = cursors_.cursors[i];
            if (i > 0) out += '\n';
            out += c.hasSelection() ? text(c.start(), c.end()) : lineText(c.caret.line);
        }
    }
    if (clipboard_.set) clipboard_.set(out);
}

// Without a selection the whole lines still reach the clipboard through copy, but they stay in the
// text.
void TextEditor::cut() {
    copy();
    // A read-only text is copied and never changed.
    if (readOnly_ || !anySelection()) return;
    auto t = beginTransaction(true);
    deleteSelections(*t);
    endTransaction(t);
}

void TextEditor::paste() {
    const char* clip = clipboard_.get ? clipboard_.get() : nullptr;
    if (!clip) return;
    // The text is copied at once, so the edits don't depend on how long the clipboard keeps its
    // buffer.
    const std::string text(clip);
    auto t = beginTransaction(true);
    insertAtAllCarets(*t, text);
    endTransaction(t);
}

void TextEditor::insertTextAtCursor(std::string_view utf8) {
    auto t = beginTransaction(true);
    // The index is read after beginTransaction, because merging cursors there can change it. No
    // pass is open, so each change shifts all cursors right away.
    const std::size_t i = cursors_.currentIndex;
    const Coordinate s = cursors_.cursors[i].start();
    recordDelete(*t, i, s, cursors_.cursors[i].end());
    const Coordinate end = recordInsert(*t, i, s, utf8);
    Cursor& c = cursors_.cursors[i];
    c.anchor = c.caret = end;
    c.updated = true;
    endTransaction(t);
}

void TextEditor::insertTextAtAllCarets(std::string_view utf8) {
    auto t = beginTransaction(true);
    insertAtAllCarets(*t, utf8);
    endTransaction(t);
}

// ---- Line operations -------------------------------------------------------------

void TextEditor::indent() {
    auto t = beginTransaction(true);
    beginPass();
    std::uint64_t nextLine = 0;  // lines of an earlier cursor are done
    for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
        passCursor(i);
        const auto [first, last] = cursorLines(cursors_.cursors[i]);
        for (std::uint64_t l = std::max(first, nextLine); l <= last; ++l) {
            // Empty lines are left empty, so indenting a block adds no trailing blanks to them.
            if (document_.lines[l].glyphs.empty()) continue;
            recordInsert(*t, i, {l, 0}, "\t");
        }
        // Two cursors on one line would otherwise indent it twice. Line numbers can be compared
        // across cursors because indenting adds and removes no lines.
        nextLine = std::max(nextLine, last + 1);
        cursors_.cursors[i].updated = true;
    }
    endPass();
    endTransaction(t);
}

void TextEditor::unindent() {
    auto t = beginTransaction(true);
    beginPass();
    std::uint64_t nextLine = 0;  // lines of an earlier cursor are done
    for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
        passCursor(i);
        const auto [first, last] = cursorLines(cursors_.cursors[i]);
        for (std::uint64_t l = std::max(first, nextLine); l <= last; ++l) {
            const auto& glyphs = document_.lines[l].glyphs;
            std::uint64_t width = 0;
            std::uint64_t n = 0;
            // Takes leading blanks until one tab stop is reached. With tab size 4, six spaces lose
            // four of them, and two spaces and a tab go together, since the tab fills the width up
            // to 4.
            while (n < glyphs.size() && width < tabSize_) {
                const Char c = glyphs[n].codepoint;
                if (c == ' ')
                    width += 1;
                else if (c == '\t')
                    width += tabSize_ - width % tabSize_;
                else
                    break;
                ++n;
            }
            if (n > 0) recordDelete(*t, i, {l, 0}, {l, n});
        }
        nextLine = std::max(nextLine, last + 1);
        cursors_.cursors[i].updated = true;
    }
    endPass();
    endTransaction(t);
}

void TextEditor::insertLineAbove() {
    auto t = beginTransaction(true);
    beginPass();
    for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
        passCursor(i);
        // The break goes in at column 0, which pushes the whole line down and leaves the empty
        // line under the old number; that is where the caret is put.
        const Coordinate at{cursors_.cursors[i].start().line, 0};
        recordInsert(*t, i, at, "\n");
        Cursor& c = cursors_.cursors[i];
        c.anchor = c.caret = at;
        c.updated = true;
    }
    endPass();
    endTransaction(t);
}

void TextEditor::insertLineBelow() {
    auto t = beginTransaction(true);
    beginPass();
    for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
        passCursor(i);
        const Cursor& k = cursors_.cursors[i];
        const Coordinate e = k.end();
        Coordinate at;
        // A selection that ends at column 0 doesn't take in that line, so the new one goes in
        // front of it rather than below it.
        if (k.hasSelection() && e.index == 0)
            at = {e.line, 0};
        else if (e.line + 1 < document_.lines.size())
            at = {e.line + 1, 0};
        else
            at = endOfText();
        const Coordinate end = recordInsert(*t, i, at, "\n");
        Cursor& c = cursors_.cursors[i];
        // Put in before an existing line, the break makes at itself the empty line. Added behind
        // the text of the last line, the empty line starts after the break, at end.
        c.anchor = c.caret = at.index == 0 ? at : end;
        c.updated = true;
    }
    endPass();
    endTransaction(t);
}

void TextEditor::deleteLines() {
    auto t = beginTransaction(true);
    beginPass();
    std::uint64_t nextLine = 0;  // in the text as it was: lines before it are gone
    for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
        // Not yet moved by the pass: where the cursor stood before the edit.
        const auto [firstLine, lastLine] = cursorLines(cursors_.cursors[i]);
        passCursor(i);
        // The comparison uses line numbers from before the edit on both sides. A cursor that
        // shares just some lines with an earlier one goes on below and deletes the rest.
        if (i > 0 && lastLine < nextLine) {
            // Its lines went with an earlier cursor's.
            Cursor& c = cursors_.cursors[i];
            c.anchor = c.caret = clamp({c.start().line, 0});
            c.updated = true;
            continue;
        }
        nextLine = lastLine + 1;
        const Cursor& k = cursors_.cursors[i];
        const Coordinate s = k.start();
        const Coordinate e = k.end();
        Coordinate to;
        if (k.hasSelection() && e.index == 0 && e.line > s.line)
            to = {e.line, 0};
        else if (e.line + 1 < document_.lines.size())
            to = {e.line + 1, 0};
        else
            to = endOfText();
        // Reaching to the start of the next line takes the line break along. The last line has
        // none, so an empty line stays in its place.
        recordDelete(*t, i, {s.line, 0}, to);
        Cursor& c = cursors_.cursors[i];
        c.anchor = c.caret = clamp({s.line, 0});
        c.updated = true;
    }
    endPass();
    endTransaction(t);
}

// Cursors whose line blocks overlap or touch move as one block, so two carets
// on neighbouring lines carry both lines along instead of swapping them.
void TextEditor::moveLines(bool down) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;
    for (const Cursor& c : cursors_.cursors) blocks.push_back(cursorLines(c));
    std::sort(blocks.begin(), blocks.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& b : blocks) {
        if (!merged.empty() && b.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, b.second);
        else
            merged.push_back(b);
    }
    const std::uint64_t lastLine = document_.lines.size() - 1;
    // If the outermost block already touches the edge of the text, nothing moves, so the distances
    // between blocks are kept. Returning before the transaction starts leaves the cursors as they
    // are.
    if (down ? merged.back().second >= lastLine : merged.front().first == 0) return;

    auto t = beginTransaction(true);
    const Cursors keep = cursors_;
    auto lineEnd = [&](std::uint64_t l) { return Coordinate{l, document_.lines[l].glyphs.size()}; };
    if (down) {
        for (auto it = merged.rbegin(); it != merged.rend(); ++it) {
            const auto [a, b] = *it;
            const std::string block = text({a, 0}, lineEnd(b));
            // For A, B, C with A moving down, the deletion leaves B, C and the insertion after the
            // end of B gives B, A, C. The number of lines is the same again, so the line numbers
            // of the other blocks still hold.
            recordDelete(*t, kNoCursor, {a, 0}, {b + 1, 0});
            recordInsert(*t, kNoCursor, lineEnd(a), "\n" + block);
        }
    } else {
        for (const auto& [a, b] : merged) {
            const std::string block = text({a, 0}, lineEnd(b));
            // The break before the block is deleted, not the one after it, so this works for the
            // last line as well. For A, B with B moving up, A is left and "B\n" goes in front of
            // it.
            recordDelete(*t, kNoCursor, lineEnd(a - 1), lineEnd(b));
            recordInsert(*t, kNoCursor, {a - 1, 0}, block + "\n");
        }
    }
    cursors_ = keep;
    for (Cursor& c : cursors_.cursors) {
        if (down) {
            // Both ends move by one line with unchanged indexes, because the block moved as a
            // whole. The copy is used since the edits above ran with kNoCursor and moved no
            // cursor.
            ++c.anchor.line;
            ++c.caret.line;
        } else {
            --c.anchor.line;
            --c.caret.line;
        }
        // A selection that ended at the start of the line below a block moved to
        // the end of the text ends at the end of the text.
        c.anchor = clamp(c.anchor);
        c.caret = clamp(c.caret);
        c.updated = true;
    }
    caretMoved();
    endTransaction(t);
}

void TextEditor::moveLinesUp() { moveLines(false); }
void TextEditor::moveLinesDown() { moveLines(true); }

void TextEditor::toggleComment() {
    if (!language_ || language_->singleLineComment.empty()) return;
    const std::string& marker = language_->singleLineComment;
    auto t = beginTransaction(true);
    beginPass();
    std::uint64_t nextLine = 0;  // lines of an earlier cursor are done
    for (std::size_t i = 0; i < cursors_.cursors.size(); ++i) {
        passCursor(i);
        const auto [first, last] = cursorLines(cursors_.cursors[i]);
        for (std::uint64_t l = std::max(first, nextLine); l <= last; ++l) {
            const auto& glyphs = document_.lines[l].glyphs;
            if (glyphs.empty()) continue;
            std::uint64_t f = 0;
            while (f < glyphs.size() && lumo::text::isWhitespace(glyphs[f].codepoint)) ++f;
            // The length test comes first, so f + k can't run past the glyphs. Each line is judged
            // by itself: in a mixed selection, commented lines lose the marker and the others gain
            // it.
            bool commented = f + marker.size() <= glyphs.size();
            for (std::size_t k = 0; commented && k < marker.size(); ++k)
                commented = glyphs[f + k].codepoint == static_cast<unsigned char>(marker[k]);
            if (commented) {
                std::uint64_t e = f + marker.size();
                // One space behind the marker goes too if more text follows, which undoes what the
                // insertion adds: with the marker //, "  x" becomes "  // x" and then "  x" again.
                if (e + 1 < glyphs.size() && glyphs[e].codepoint == ' ') ++e;
                recordDelete(*t, i, {l, f}, {l, e});
            } else {
                recordInsert(*t, i, {l, f}, marker + " ");
            }
        }
        nextLine = std::max(nextLine, last + 1);
        cursors_.cursors[i].updated = true;
    }
    endPass();
    endTransaction(t);
}
