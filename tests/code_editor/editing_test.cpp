/*
 * Drives a TextEditor through scripted and random edits and compares its text, cursors, clipboard,
 * colours and markers with expected values. The largest test runs a table of cases: each case sets
 * up a fresh editor, plays its steps one by one, and records the state around each step that added
 * to the undo history. It then walks that history back and forward and expects the recorded states
 * again. Smaller tests cover copying, redo history, change reporting, recolouring and markers. The
 * last one applies thousands of random operations while keeping its own list of texts, indexed by
 * the editor's undo index.
 */
#include "code_editor/text_editor.h"

#include "editor_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {
namespace editing_test {

using namespace code_editor_test;

namespace {

// A selection with a direction: the anchor is where it started, the caret is the end that moves.
// Equality is memberwise, so a backwards selection such as (1,1)-(0,1) differs from the same range
// selected forwards. A plain caret has both ends equal.
struct Sel {
    Coord anchor;
    Coord caret;
    friend bool operator==(const Sel&, const Sel&) = default;
};

Sel at(std::uint64_t line, std::uint64_t index) { return {{line, index}, {line, index}}; }
Sel sel(std::uint64_t al, std::uint64_t ai, std::uint64_t cl, std::uint64_t ci) { return {{al, ai}, {cl, ci}}; }

// Lives in the same namespace as Sel so that GoogleTest finds it by argument-dependent lookup and
// prints readable positions when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Sel& s) {
    return os << "(" << s.anchor.line << "," << s.anchor.index << ")-(" << s.caret.line << "," << s.caret.index
              << ")";
}

// Keeps the editor's own cursor order, so comparing the result with an expected list checks order
// and direction as well as positions.
std::vector<Sel> selections(const TextEditor& e) {
    std::vector<Sel> out;
    for (const TextEditor::Cursor& c : e.cursors().cursors) out.push_back({c.anchor, c.caret});
    return out;
}

// Needs at least one cursor, as the first entry is read without a check. That one goes in through
// setSelection and the others are added to it, in list order.
void placeCursors(TextEditor& e, const std::vector<Sel>& cursors) {
    e.setSelection(cursors[0].anchor, cursors[0].caret);
    for (std::size_t i = 1; i < cursors.size(); ++i) e.addCursor(cursors[i].anchor, cursors[i].caret);
}

// A clipboard held by the test.
struct TestClipboard {
    std::string text;
    // Tells "no text" from "an empty text": when set, the read function returns null, otherwise a
    // pointer to a string that may be empty. The paste cases expect different results: an empty
    // text deletes the selection, while null leaves text and selection as they were.
    bool empty = false;  // no text at all
    // Both functions capture this object by address, so it has to stay alive and in place while
    // the editor may call them. The pointer handed out by the read function is valid until text is
    // next changed.
    TextEditor::Clipboard seam() {
        return {[this](std::string_view t) {
                    text.assign(t);
                    empty = false;
                },
                [this]() -> const char* { return empty ? nullptr : text.c_str(); }};
    }
};

// Starts from the Lua definition and swaps the line comment marker, which is why the comment cases
// expect "# " in front of a line.
TextEditor::Language hashComments() {
    TextEditor::Language l = TextEditor::Language::lua();
    l.singleLineComment = "#";
    return l;
}

// Has to remain an aggregate: the cases use designated initialisers such as {.overwrite = true}
// and leave the other members at these defaults.
struct Options {
    bool tabsToSpaces = false;
    bool overwrite = false;
    bool readOnly = false;
    bool autoClose = true;
};

// A step of an edit script; a typed text is one step per character.
struct Step {
    // Empty for a step made by type(); the test then uses the characters in typed instead.
    std::function<void(TextEditor&, TestClipboard&)> run;
    std::string typed;
    // Deliberately implicit, so that lambdas can stand directly in a step list and op() can return
    // one. Taking a std::function here instead would require two user-defined conversions in a
    // row, which the language does not do implicitly.
    template <typename F>
    Step(F f) : run(std::move(f)) {}
    Step(std::function<void(TextEditor&, TestClipboard&)> f, std::string t) : run(std::move(f)), typed(std::move(t)) {}
};

Step type(std::string_view s) { return Step(nullptr, std::string(s)); }
// The two overloads are told apart by the signature of the member function passed in: this one
// takes commands without arguments, the next one those with a flag. For backspace and
// deleteForward the flag selects deletion by word.
Step op(void (TextEditor::*f)()) {
    return [f](TextEditor& e, TestClipboard&) { (e.*f)(); };
}
Step op(void (TextEditor::*f)(bool), bool flag) {
    return [f, flag](TextEditor& e, TestClipboard&) { (e.*f)(flag); };
}
// Fills the clipboard directly, without a copy in the editor. The text is captured by value
// because the step runs long after this call has returned.
Step clip(std::string text) {
    return [text](TextEditor&, TestClipboard& c) {
        c.text = text;
        c.empty = false;
    };
}

struct EditCase {
    const char* name;
    std::string text;
    // Must not be empty, see placeCursors.
    std::vector<Sel> cursors;
    Options options;
    std::vector<Step> steps;
    std::string expectedText;
    std::vector<Sel> expectedCursors;
    std::size_t transactions;  // undo steps the script leaves
};

// Holds the editor's own Cursors value rather than a list of Sel, so undo and redo are checked
// with that type's equality.
struct Snapshot {
    std::string text;
    TextEditor::Cursors cursors;
};

Snapshot snap(const TextEditor& e) { return {e.text(), e.cursors()}; }

} // namespace

// Checks each case three ways: the result of the script, the states met while undoing it, and the
// states met while redoing it.
TEST(TextEditorEditing, ScriptsUndoAndRedoEveryStateExactly) {
    const TextEditor::Language comments = hashComments();
    // The last number of a case counts undo steps, not keystrokes. Typing a closer that the editor
    // had already inserted just moves the caret past it and records nothing: "f(g(x), [1, 2])" has
    // 15 characters, three of them stepped-over closers, which leaves 12 steps. Commands that
    // change nothing, such as unindenting a line without indentation, count 0. Comments are
    // toggled line by line: in "# a\nb\n\n  #c" the first and last lines lose their marker, "b"
    // gains one and the blank line is left alone.
    const std::vector<EditCase> cases = {
        {"type", "", {at(0, 0)}, {}, {type("abc")}, "abc", {at(0, 3)}, 3},
        {"type over a selection", "hello world", {sel(0, 0, 0, 5)}, {}, {type("J")}, "J world", {at(0, 1)}, 1},
        {"pair and step over", "", {at(0, 0)}, {}, {type("(")}, "()", {at(0, 1)}, 1},
        {"closer stepped over", "", {at(0, 0)}, {}, {type("()")}, "()", {at(0, 2)}, 1},
        // Every closer the editor inserted is stepped over while the caret sits
        // right before it, also after typing inside the pair.
        {"typing inside keeps the closer", "", {at(0, 0)}, {}, {type("(a)")}, "(a)", {at(0, 3)}, 2},
        {"nested pairs typed by hand", "", {at(0, 0)}, {}, {type("f(g(x), [1, 2])")}, "f(g(x), [1, 2])",
         {at(0, 15)}, 12},
        {"quotes inside brackets", "", {at(0, 0)}, {}, {type("ramp(\"filt_cutoff\", 4000, 80)")},
         "ramp(\"filt_cutoff\", 4000, 80)", {at(0, 29)}, 27},
        {"a closer the editor did not insert is typed", "x)", {at(0, 1)}, {}, {type(")")}, "x))", {at(0, 2)}, 1},
        {"an apostrophe opens no pair", "", {at(0, 0)}, {}, {type("# it's")}, "# it's", {at(0, 6)}, 6},
        {"leaving the line forgets the closer", "\nx", {at(0, 0)}, {},
         {type("("), [](TextEditor& e, TestClipboard&) { e.setCursor({1, 0}); },
          [](TextEditor& e, TestClipboard&) { e.setCursor({0, 1}); }, type(")")},
         "())\nx", {at(0, 2)}, 2},
        {"a deleted opener forgets its closer", "", {at(0, 0)}, {},
         {type("(a"), [](TextEditor& e, TestClipboard&) { e.setCursor({0, 1}); }, op(&TextEditor::backspace, false),
          [](TextEditor& e, TestClipboard&) { e.setCursor({0, 1}); }, type(")")},
         "a))", {at(0, 2)}, 4},
        {"backspace after an opener takes its closer", "", {at(0, 0)}, {}, {type("(a"),
         op(&TextEditor::backspace, false), op(&TextEditor::backspace, false)}, "", {at(0, 0)}, 4},
        {"backspace inside keeps the closer for typing", "", {at(0, 0)}, {}, {type("[ab"),
         op(&TextEditor::backspace, false), type("]")}, "[a]", {at(0, 3)}, 4},
        {"backspace by word leaves the closer", "", {at(0, 0)}, {}, {type("("), op(&TextEditor::backspace, true)},
         ")", {at(0, 0)}, 2},
        {"backspace before a closer typed by hand deletes one", "()", {at(0, 1)}, {},
         {op(&TextEditor::backspace, false)}, ")", {at(0, 0)}, 1},
        {"two carets step over together", "\n", {at(0, 0), at(1, 0)}, {}, {type("(a)")}, "(a)\n(a)",
         {at(0, 3), at(1, 3)}, 2},
        {"two carets delete their pairs", "\n", {at(0, 0), at(1, 0)}, {}, {type("\""),
         op(&TextEditor::backspace, false)}, "\n", {at(0, 0), at(1, 0)}, 2},
        // The pending closer was deleted: typing it inserts it again instead of
        // stepping over whatever follows.
        {"closer deleted, then typed", "x", {at(0, 0)}, {}, {type("("), op(&TextEditor::deleteForward, false),
                                                           type(")")}, "()x", {at(0, 2)}, 3},
        {"closer deleted at line end", "", {at(0, 0)}, {}, {type("["), op(&TextEditor::deleteForward, false),
                                                          type("]")}, "[]", {at(0, 2)}, 3},
        {"quote wraps a selection", "say word now", {sel(0, 4, 0, 8)}, {}, {type("\"")}, "say \"word\" now",
         {sel(0, 5, 0, 9)}, 1},
        {"bracket wraps a backwards selection over lines", "ab\ncd", {sel(1, 1, 0, 1)}, {}, {type("{")},
         "a{b\nc}d", {sel(1, 1, 0, 2)}, 1},
        {"no pairs when switched off", "", {at(0, 0)}, {.autoClose = false}, {type("(\"")}, "(\"", {at(0, 2)}, 2},
        {"overwrite replaces", "abc", {at(0, 1)}, {.overwrite = true}, {type("xy(")}, "axy(", {at(0, 4)}, 3},
        {"overwrite appends at the end", "ab", {at(0, 2)}, {.overwrite = true}, {type("c")}, "abc", {at(0, 3)}, 1},
        {"overwrite keeps the character after Enter", "abc", {at(0, 1)}, {.overwrite = true}, {type("\n")},
         "a\nbc", {at(1, 0)}, 1},
        {"overwrite keeps the character after Tab", "abc", {at(0, 1)}, {.overwrite = true}, {type("\t")}, "a\tbc",
         {at(0, 2)}, 1},
        {"enter between braces", "{}", {at(0, 1)}, {.tabsToSpaces = true}, {type("\n")}, "{\n    \n}",
         {at(1, 4)}, 1},
        {"enter after an opener keeps the indentation", "  f[", {at(0, 4)}, {.tabsToSpaces = true}, {type("\n")},
         "  f[\n    ", {at(1, 4)}, 1},
        {"enter removes the blanks after the caret", "a   b", {at(0, 1)}, {}, {type("\n")}, "a\nb", {at(1, 0)}, 1},
        {"enter keeps the indentation", "  x", {at(0, 3)}, {}, {type("\n")}, "  x\n  ", {at(1, 2)}, 1},
        {"enter replaces a selection", "abcd", {sel(0, 1, 0, 3)}, {}, {type("\n")}, "a\nd", {at(1, 0)}, 1},
        {"backspace at two carets", "abc\ndef", {at(0, 2), at(1, 2)}, {}, {op(&TextEditor::backspace, false)},
         "ac\ndf", {at(0, 1), at(1, 1)}, 1},
        {"backspace merges carets", "abcd", {at(0, 1), at(0, 2)}, {}, {op(&TextEditor::backspace, false)}, "cd",
         {at(0, 0)}, 1},
        {"backspace joins lines", "ab\ncd", {at(1, 0)}, {}, {op(&TextEditor::backspace, false)}, "abcd",
         {at(0, 2)}, 1},
        {"backspace at the start does nothing", "ab", {at(0, 0)}, {}, {op(&TextEditor::backspace, false)}, "ab",
         {at(0, 0)}, 0},
        {"backspace by word", "foo bar", {at(0, 7)}, {}, {op(&TextEditor::backspace, true)}, "foo ", {at(0, 4)}, 1},
        {"delete joins lines", "ab\ncd", {at(0, 2)}, {}, {op(&TextEditor::deleteForward, false)}, "abcd",
         {at(0, 2)}, 1},
        {"delete by word", "foo bar", {at(0, 3)}, {}, {op(&TextEditor::deleteForward, true)}, "foo", {at(0, 3)}, 1},
        {"delete a selection", "abcdef", {sel(0, 4, 0, 1)}, {}, {op(&TextEditor::deleteForward, false)}, "aef",
         {at(0, 1)}, 1},
        {"type at three carets", "a\nb\nc", {at(0, 1), at(1, 1), at(2, 0)}, {}, {type("xy")}, "axy\nbxy\nxyc",
         {at(0, 3), at(1, 3), at(2, 2)}, 2},
        {"two carets on one line", "ab", {at(0, 0), at(0, 1)}, {}, {type("-")}, "-a-b", {at(0, 1), at(0, 3)}, 1},
        {"indent a block", "a\nb\n\nc", {sel(0, 0, 3, 0)}, {}, {op(&TextEditor::indent)}, "\ta\n\tb\n\nc",
         {sel(0, 1, 3, 0)}, 1},
        {"indent with spaces", "x", {at(0, 1)}, {.tabsToSpaces = true}, {op(&TextEditor::indent)}, "    x",
         {at(0, 5)}, 1},
        {"unindent two spaces", "  x", {at(0, 1)}, {}, {op(&TextEditor::unindent)}, "x", {at(0, 0)}, 1},
        {"unindent stops at a tab stop", "\t  y\n      z", {sel(0, 0, 1, 7)}, {}, {op(&TextEditor::unindent)},
         "  y\n  z", {sel(0, 0, 1, 3)}, 1},
        {"unindent of an unindented line records nothing", "x", {at(0, 0)}, {}, {op(&TextEditor::unindent)}, "x",
         {at(0, 0)}, 0},
        // A line is indented, unindented or commented once, however many
        // cursors stand on it.
        {"two carets on one line indent it once", "ab", {at(0, 0), at(0, 1)}, {}, {op(&TextEditor::indent)}, "\tab",
         {at(0, 1), at(0, 2)}, 1},
        {"two carets on one line unindent it once", "\t\tab", {at(0, 2), at(0, 3)}, {},
         {op(&TextEditor::unindent)}, "\tab", {at(0, 1), at(0, 2)}, 1},
        {"two carets on one line comment it once", "x\ny", {at(0, 0), at(0, 1)}, {}, {op(&TextEditor::toggleComment)},
         "# x\ny", {at(0, 2), at(0, 3)}, 1},
        {"a selection and a caret sharing a line", "a\nb\nc", {at(0, 1), sel(0, 1, 2, 1)}, {},
         {op(&TextEditor::unindent), op(&TextEditor::indent)}, "\ta\n\tb\n\tc", {at(0, 2), sel(0, 2, 2, 2)}, 1},
        // Cursors added since the last frame may lie inside a selection: the
        // edit merges them first instead of editing the same text twice.
        {"cursors added inside a selection", "ab\ncd\nef", {sel(0, 1, 2, 1)}, {},
         {[](TextEditor& e, TestClipboard&) {
              // A bare caret strictly inside the selection from (0,1) to (2,1).
              e.addCursor({1, 1}, {1, 1});
              e.addCursor({2, 1}, {1, 0});
          },
          op(&TextEditor::indent), op(&TextEditor::unindent)},
         "ab\ncd\nef", {sel(0, 1, 2, 1)}, 2},
        {"insert line above", "a\nb", {at(1, 1)}, {}, {op(&TextEditor::insertLineAbove)}, "a\n\nb", {at(1, 0)}, 1},
        {"insert line below", "a\nb", {at(0, 0)}, {}, {op(&TextEditor::insertLineBelow)}, "a\n\nb", {at(1, 0)}, 1},
        {"insert line below a selection ending at a line start", "a\nb\nc", {sel(0, 0, 1, 0)}, {},
         {op(&TextEditor::insertLineBelow)}, "a\n\nb\nc", {at(1, 0)}, 1},
        {"insert line below the last", "a\nb", {at(1, 0)}, {}, {op(&TextEditor::insertLineBelow)}, "a\nb\n",
         {at(2, 0)}, 1},
        {"delete a middle line", "a\nb\nc", {at(1, 0)}, {}, {op(&TextEditor::deleteLines)}, "a\nc", {at(1, 0)}, 1},
        {"delete lines keeps the line a selection ends at", "a\nb\nc\nd", {sel(1, 0, 3, 0)}, {},
         {op(&TextEditor::deleteLines)}, "a\nd", {at(1, 0)}, 1},
        {"delete the last line", "a\nb", {at(1, 1)}, {}, {op(&TextEditor::deleteLines)}, "a\n", {at(1, 0)}, 1},
        {"two carets on one line delete it once", "a\nb\nc", {at(0, 0), at(0, 1)}, {}, {op(&TextEditor::deleteLines)},
         "b\nc", {at(0, 0)}, 1},
        {"a caret on a line a selection deletes", "a\nbb\nc\nd", {sel(0, 0, 1, 1), at(1, 2), at(2, 1)}, {},
         {op(&TextEditor::deleteLines)}, "d", {at(0, 0)}, 1},
        {"move a line down", "a\nb\nc", {at(1, 0)}, {}, {op(&TextEditor::moveLinesDown)}, "a\nc\nb", {at(2, 0)}, 1},
        {"move the last line up", "a\nb\nc", {at(2, 1)}, {}, {op(&TextEditor::moveLinesUp)}, "a\nc\nb",
         {at(1, 1)}, 1},
        {"move down at the end does nothing", "a\nb\nc", {sel(1, 0, 2, 1)}, {}, {op(&TextEditor::moveLinesDown)},
         "a\nb\nc", {sel(1, 0, 2, 1)}, 0},
        {"move up at the top does nothing", "a\nb", {at(0, 0), at(1, 0)}, {}, {op(&TextEditor::moveLinesUp)},
         "a\nb", {at(0, 0), at(1, 0)}, 0},
        // Carets on neighbouring lines move their lines together.
        {"move adjacent carets down", "a\nb\nc\nd", {at(0, 0), at(1, 1)}, {}, {op(&TextEditor::moveLinesDown)},
         "c\na\nb\nd", {at(1, 0), at(2, 1)}, 1},
        {"move adjacent carets up", "a\nb\nc\nd", {at(2, 0), at(3, 0)}, {}, {op(&TextEditor::moveLinesUp)},
         "a\nc\nd\nb", {at(1, 0), at(2, 0)}, 1},
        {"move separate blocks down", "a\nb\nc\nd\ne", {at(0, 0), at(2, 0)}, {}, {op(&TextEditor::moveLinesDown)},
         "b\na\nd\nc\ne", {at(1, 0), at(3, 0)}, 1},
        {"move a selected block up twice", "a\nb\nc\nd", {sel(2, 0, 3, 1)}, {},
         {op(&TextEditor::moveLinesUp), op(&TextEditor::moveLinesUp)}, "c\nd\na\nb", {sel(0, 0, 1, 1)}, 2},
        {"toggle a comment on", "  x", {at(0, 3)}, {}, {op(&TextEditor::toggleComment)}, "  # x", {at(0, 5)}, 1},
        {"toggle a comment on and off", "  x", {at(0, 3)}, {},
         {op(&TextEditor::toggleComment), op(&TextEditor::toggleComment)}, "  x", {at(0, 3)}, 2},
        {"the space after a marker at the line end stays", "# ", {at(0, 2)}, {}, {op(&TextEditor::toggleComment)},
         " ", {at(0, 1)}, 1},
        {"toggle comments on lines", "# a\nb\n\n  #c", {sel(0, 0, 3, 4)}, {}, {op(&TextEditor::toggleComment)},
         "a\n# b\n\n  c", {sel(0, 0, 3, 3)}, 1},
        {"copy and paste at two carets", "ab\ncd", {sel(0, 0, 0, 2)}, {},
         {op(&TextEditor::copy), [](TextEditor& e, TestClipboard&) {
              // Two carets in "cd", each receiving the copied "ab". The first insertion pushes the
              // second caret from 2 to 4, and its own insertion takes it to 6, hence the expected
              // carets 3 and 6.
              e.setCursor({1, 1});
              e.addCursor({1, 2}, {1, 2});
          },
          op(&TextEditor::paste)},
         "ab\ncabdab", {at(1, 3), at(1, 6)}, 1},
        {"paste lines", "x", {at(0, 1)}, {}, {clip("1\n2"), op(&TextEditor::paste)}, "x1\n2", {at(1, 1)}, 1},
        {"paste an empty text deletes the selection", "abc", {sel(0, 1, 0, 2)}, {},
         {clip(""), op(&TextEditor::paste)}, "ac", {at(0, 1)}, 1},
        {"paste with no clipboard text", "abc", {sel(0, 1, 0, 2)}, {},
         {[](TextEditor&, TestClipboard& c) { c.empty = true; }, op(&TextEditor::paste)}, "abc",
         {sel(0, 1, 0, 2)}, 0},
        {"cut a selection", "abcd", {sel(0, 3, 0, 1)}, {}, {op(&TextEditor::cut)}, "ad", {at(0, 1)}, 1},
        {"cut without a selection only copies", "ab\ncd", {at(1, 1)}, {}, {op(&TextEditor::cut)}, "ab\ncd",
         {at(1, 1)}, 0},
        {"cut in a read-only text only copies", "abcd", {sel(0, 1, 0, 3)}, {.readOnly = true},
         {op(&TextEditor::cut)}, "abcd", {sel(0, 1, 0, 3)}, 0},
        {"insert text at the current cursor", "abc", {at(0, 0), sel(0, 1, 0, 2)}, {},
         {[](TextEditor& e, TestClipboard&) { e.insertTextAtCursor("XY\nZ"); }}, "aXY\nZc", {at(0, 0), at(1, 1)},
         1},
        {"insert text at all carets", "ab", {at(0, 0), at(0, 2)}, {},
         {[](TextEditor& e, TestClipboard&) { e.insertTextAtAllCarets("\t"); }}, "\tab\t", {at(0, 1), at(0, 4)}, 1},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextEditor e;
        TestClipboard clipboard;
        e.setClipboard(clipboard.seam());
        e.setLanguage(&comments);
        e.setTabsToSpaces(c.options.tabsToSpaces);
        e.setText(c.text);
        e.setOverwrite(c.options.overwrite);
        e.setReadOnly(c.options.readOnly);
        e.setAutoClosePairs(c.options.autoClose);
        placeCursors(e, c.cursors);
        // Runs before the script, so the first snapshot is taken from normalised cursors.
        e.normaliseCursors();

        // Before and after every step that left an undo step.
        std::vector<std::pair<Snapshot, Snapshot>> steps;
        // The steps flattened to one function per action, with typed text split into characters.
        // This lets the loop below take a snapshot around each keystroke.
        std::vector<std::function<void(TextEditor&, TestClipboard&)>> script;
        for (const Step& s : c.steps) {
            if (s.run) script.push_back(s.run);
            // The character is captured by value because the loop variable is gone when the
            // function runs. Going through unsigned char keeps bytes above 127 from turning
            // negative where char is signed.
            for (const char ch : s.typed)
                script.push_back([ch](TextEditor& ed, TestClipboard&) { ed.typeChar(static_cast<unsigned char>(ch)); });
        }
        for (const auto& s : script) {
            const Snapshot before = snap(e);
            const std::size_t undoBefore = e.undoIndex();
            s(e, clipboard);
            // Holds for edits at several carets too: typing "xy" at three carets makes two undo
            // steps, not six.
            ASSERT_LE(e.undoIndex(), undoBefore + 1) << "one step, one transaction";
            // Steps that merely move a cursor, step over a closer or change the clipboard leave
            // the index alone and are not stored. One pair's "after" may therefore have other
            // cursors than the next pair's "before".
            if (e.undoIndex() == undoBefore + 1) steps.push_back({before, snap(e)});
        }
        EXPECT_EQ(e.text(), c.expectedText);
        EXPECT_EQ(selections(e), c.expectedCursors);
        EXPECT_EQ(e.undoIndex(), c.transactions);
        EXPECT_EQ(steps.size(), c.transactions);

        // The decrement happens inside the condition, so k runs from the last index down to 0 and
        // the loop is skipped when nothing was recorded.
        for (std::size_t k = steps.size(); k-- > 0;) {
            SCOPED_TRACE(testing::Message() << "undo " << k);
            e.undo();
            // Undo has to bring back the cursors as they were right before the edit, including
            // moves made since the previous edit, so both halves of the snapshot are compared.
            EXPECT_EQ(e.text(), steps[k].first.text);
            EXPECT_EQ(e.cursors(), steps[k].first.cursors);
        }
        // Also shows that loading the text, setting the options and placing the cursors left no
        // undo steps of their own.
        EXPECT_FALSE(e.canUndo());
        EXPECT_EQ(e.text(), c.text);
        for (std::size_t k = 0; k < steps.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "redo " << k);
            e.redo();
            EXPECT_EQ(e.text(), steps[k].second.text);
            EXPECT_EQ(e.cursors(), steps[k].second.cursors);
        }
        EXPECT_FALSE(e.canRedo());
        // Compares just the text with the expected result. The final cursors can differ, because
        // moves after the last edit are not replayed: after "(a)" the script ends with the caret
        // at 3, but redo stops behind the "a" at 2.
        EXPECT_EQ(e.text(), c.expectedText);
    }
}

// Pins down what copy writes. With carets alone, each caret's whole line is copied with a line
// break after it, so a caret in "cd" gives "cd\n". Once a selection is present, the pieces are
// separated by line breaks and none follows the last: "a", the caret's line "cd" and "f" become
// "a\ncd\nf". The last piece comes from a backwards selection, which copies the same text as a
// forward one.
TEST(TextEditorEditing, CopyFormats) {
    struct Case {
        const char* text;
        std::vector<Sel> cursors;
        std::string clipboard;
    };
    const std::vector<Case> cases = {
        {"ab\ncd", {at(1, 1)}, "cd\n"},
        {"ab\ncd", {at(0, 0), at(1, 2)}, "ab\ncd\n"},
        {"ab\ncd", {sel(0, 1, 1, 1)}, "b\nc"},
        {"ab\ncd\nef", {sel(0, 0, 0, 1), at(1, 0), sel(2, 2, 2, 1)}, "a\ncd\nf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextEditor e;
        TestClipboard clipboard;
        e.setClipboard(clipboard.seam());
        e.setText(c.text);
        placeCursors(e, c.cursors);
        e.copy();
        EXPECT_EQ(clipboard.text, c.clipboard);
    }
}

TEST(TextEditorEditing, UndoStepsAndRedoHistory) {
    TextEditor e;
    e.setText("");
    // Makes three undo steps, one per character, so a single undo below takes back just the "c".
    for (const char c : std::string("abc")) e.typeChar(static_cast<unsigned char>(c));
    e.undo();
    EXPECT_EQ(e.text(), "ab");
    e.undo();
    e.undo();
    EXPECT_EQ(e.text(), "");
    EXPECT_FALSE(e.canUndo());
    e.undo();  // nothing left: no change
    EXPECT_EQ(e.text(), "");
    e.redo();
    EXPECT_EQ(e.text(), "a");
    e.typeChar('z');  // discards the redo history
    EXPECT_EQ(e.text(), "az");
    EXPECT_FALSE(e.canRedo());
    // The typed "a" and "z". The undone "b" and "c" were dropped when "z" was typed; had they been
    // kept, the count would be higher.
    EXPECT_EQ(e.transactionCount(), 2u);
    e.setText("new");  // clears the history
    EXPECT_FALSE(e.canUndo());
}

// Undo and redo must restore recorded text literally instead of running it through the current
// typing options again.
TEST(TextEditorEditing, ReplaysIgnoreOptionsChangedSinceTheEdit) {
    TextEditor e;
    e.setText("x");
    e.setCursor({0, 1});
    e.insertTextAtCursor("\ty");  // a real tab
    e.backspace(false);
    e.backspace(false);
    e.setTabsToSpaces(true);  // replays must not expand the recorded tab
    // Puts back the "y" first, then the next undo the tab's neighbour state "x\ty" is reached in
    // turn.
    e.undo();
    EXPECT_EQ(e.text(), "x\t");
    e.undo();
    EXPECT_EQ(e.text(), "x\ty");
    // The insertion was never undone, so these two redos repeat the two deletions and end at "x"
    // again.
    e.redo();
    e.redo();
    EXPECT_EQ(e.text(), "x");
}

// Covers two ways to learn of a change: update() reports whether the text changed since the
// previous update(), while takeFrameChange() gathers this over several updates and resets when
// read.
TEST(TextEditorEditing, TextChangesAreNeverMissed) {
    TextEditor e;
    e.setText("abc");
    // Loading a text counts as a change.
    EXPECT_TRUE(e.update());
    EXPECT_TRUE(e.takeFrameChange());
    EXPECT_FALSE(e.update());
    EXPECT_FALSE(e.takeFrameChange());

    // A frame: two updates, then an edit after the second one (an accepted
    // completion). The next frame reports it even though its first update ran.
    e.update();
    e.update();
    EXPECT_FALSE(e.takeFrameChange());
    e.setCursor({0, 3});
    e.insertTextAtCursor("d");
    e.update();  // next frame, first update
    // Has nothing new to report, as the first update already picked up the insertion. A frame
    // change taken from the latest update alone would be lost here.
    e.update();
    EXPECT_TRUE(e.takeFrameChange());

    // Every kind of change moves the serial on.
    const std::uint64_t s0 = e.changeSerial();
    e.typeChar('e');
    const std::uint64_t s1 = e.changeSerial();
    // The text returns to an earlier state, yet the serial must still grow. Equal texts can thus
    // have different serials, and a changed serial means that something happened, not that the
    // content differs.
    e.undo();
    const std::uint64_t s2 = e.changeSerial();
    e.redo();
    const std::uint64_t s3 = e.changeSerial();
    EXPECT_LT(s0, s1);
    EXPECT_LT(s1, s2);
    EXPECT_LT(s2, s3);
}

TEST(TextEditorEditing, TypingRecoloursFollowingLines) {
    // Declared before the editor, which receives its address, so it is destroyed after the editor.
    TextEditor::Language lang = TextEditor::Language::lua();
    TextEditor e;
    e.setLanguage(&lang);
    e.setText("x = \"abc\ny\nz");
    e.update();
    EXPECT_EQ(colours(e, 2), std::vector<PI>{PI::String});
    // Makes the quote go in alone; a second quote inserted beside it could open a new string.
    e.setAutoClosePairs(false);
    // Index 8 is the end of the first line: x = "abc has eight characters.
    e.setCursor({0, 8});
    e.typeChar('"');
    e.update();
    EXPECT_EQ(colours(e, 1), std::vector<PI>{PI::Identifier});
    EXPECT_EQ(colours(e, 2), std::vector<PI>{PI::Identifier});
}

// A line's marker field is a position in markers() counted from 1, with 0 for no marker. Removing
// a marker therefore means renumbering the lines that refer to later ones.
TEST(TextEditorEditing, EditedMarkedLinesLoseTheirMarkers) {
    TextEditor e;
    e.setText("a\nb\nc\nd");
    e.addMarker(1, 1, 1, "one", "one");
    e.addMarker(2, 2, 2, "two", "two");
    e.addMarker(3, 3, 3, "three", "three");
    e.setCursor({2, 1});
    // Deletes the "c" but leaves its line in place, now empty; changing the content is enough to
    // lose the marker.
    e.backspace(false);  // edits line 2
    e.update();
    ASSERT_EQ(e.markers().size(), 2u);
    EXPECT_EQ(e.line(1).marker, 1u);
    EXPECT_EQ(e.line(2).marker, 0u);
    // Was 3 before. With "two" removed, "three" moved up to the second place, which is index 1 in
    // the vector checked below.
    EXPECT_EQ(e.line(3).marker, 2u);
    EXPECT_EQ(e.markers()[1].textTooltip, "three");
    e.setCursor({3, 0});
    e.backspace(false);  // joins line 3 onto line 2: its marker goes
    e.update();
    ASSERT_EQ(e.markers().size(), 1u);
    EXPECT_EQ(e.markers()[0].textTooltip, "one");
}

TEST(TextEditorEditing, RandomEditsUndoToTheOriginal) {
    // A fixed seed, so that a failing step can be met again by running the test once more.
    std::mt19937 rng(20241212);
    // Includes indentation, brackets, an empty line, a tab and multi-byte UTF-8 characters, so
    // that random positions and edits land near all of these.
    const std::string original = "on key\n  play(pitch, velocity, 100)\nend\n\n\t# x {y} [z]\n\xC3\xA9\xE4\xB8\x80\n";
    const TextEditor::Language comments = hashComments();
    TextEditor e;
    TestClipboard clipboard;
    e.setClipboard(clipboard.seam());
    e.setLanguage(&comments);
    e.setText(original);
    // Order matters: the first nine entries are single ASCII characters, and the typing branch
    // below draws from those alone. Pasting and inserting draw from the whole list, which also has
    // multi-byte characters, text with line breaks and a byte that is not valid UTF-8.
    const std::vector<std::string> pieces = {"a", "(", ")", "\"", "{", "}", "[", "\n", "\t", " ", "#",
                                             "\xC3\xA9", "\xE4\xB8\x80", "xyz\nw", "\r\n", "\xFF"};
    // Reaches past the text on purpose, up to one line beyond the last and up to index 11 on short
    // lines, and relies on clamp to bring the position back inside.
    auto randomCoord = [&]() {
        const std::uint64_t l = rng() % (e.lineCount() + 1);
        return e.clamp({l, rng() % 12});
    };
    std::vector<std::string> texts = {e.text()};  // the text at each undo index
    for (int step = 0; step < 10000; ++step) {
        const std::size_t undoBefore = e.undoIndex();
        const unsigned kind = rng() % 24;
        // Redo raises the undo index by one just as a new edit does, so the index alone cannot
        // tell the two apart.
        const bool isUndoRedo = kind == 19 || kind == 20;
        switch (kind) {
        case 0: e.setCursor(randomCoord()); break;
        case 1: e.addCursor(randomCoord(), randomCoord()); break;
        case 2: e.setSelection(randomCoord(), randomCoord()); break;
        case 3: e.setOverwrite(!e.overwrite()); break;
        case 4: e.setTabsToSpaces(!e.tabsToSpaces()); break;
        case 5: e.setAutoClosePairs(!e.autoClosePairs()); break;
        case 6: e.backspace(rng() % 4 == 0); break;
        case 7: e.deleteForward(rng() % 4 == 0); break;
        case 8: e.indent(); break;
        case 9: e.unindent(); break;
        case 10: e.insertLineAbove(); break;
        case 11: e.insertLineBelow(); break;
        case 12: e.deleteLines(); break;
        case 13: e.moveLinesUp(); break;
        case 14: e.moveLinesDown(); break;
        case 15: e.toggleComment(); break;
        case 16: e.cut(); break;
        case 17:
            clipboard.text = pieces[rng() % pieces.size()];
            e.paste();
            break;
        case 18: e.insertTextAtCursor(pieces[rng() % pieces.size()]); break;
        case 19: e.undo(); break;
        case 20: e.redo(); break;
        case 21: e.update(); break;
        // Kinds 22 and 23 type a character, which may open a pair, step over a closer, break the
        // line or insert a tab, depending on the options toggled so far.
        default: {
            const std::string& p = pieces[rng() % 9];
            e.typeChar(static_cast<unsigned char>(p[0]));
            break;
        }
        }
        // Cursors always stand inside the text.
        for (const TextEditor::Cursor& c : e.cursors().cursors) {
            // A position inside the text is one that clamp returns unchanged.
            ASSERT_EQ(e.clamp(c.caret), c.caret) << "step " << step << " kind " << kind;
            ASSERT_EQ(e.clamp(c.anchor), c.anchor) << "step " << step;
        }
        // The text always is the one its undo index stood for: a new undo step
        // replaces the redo history, undo and redo walk back and forth.
        if (!isUndoRedo && e.undoIndex() == undoBefore + 1) {
            // Drops the texts of the discarded redo steps before adding the new one. If an edit
            // takes the index from 5 to 6, entries 0 to 5 are kept and the new text becomes entry
            // 6. Doing this after a redo would cut off texts that can still be reached.
            texts.resize(e.undoIndex());
            texts.push_back(e.text());
        }
        // Runs after steps that recorded nothing as well, so an operation that changed the text
        // without adding an undo step fails here.
        ASSERT_EQ(e.text(), texts[e.undoIndex()]) << "step " << step;
    }
    const std::string last = e.text();
    // The random run may end in the middle of the history, after some undos, so this position is
    // kept for the comparison below.
    const std::size_t applied = e.undoIndex();
    while (e.canUndo()) e.undo();
    EXPECT_EQ(e.text(), original);
    while (e.canRedo()) e.redo();
    EXPECT_EQ(e.undoIndex(), e.transactionCount());
    // Redoing everything leads back to the last text only if no redo steps were pending when the
    // run ended.
    if (applied == e.transactionCount()) {
        EXPECT_EQ(e.text(), last);
    }
    // Holds in either case, because the list was cut together with the redo history and its last
    // entry belongs to the newest undo step.
    EXPECT_EQ(e.text(), texts.back());
}

} // namespace editing_test
} // namespace
