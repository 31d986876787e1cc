// Keyboard and mouse input of the editor, driven through frames of the
// headless harness.
#include <gtest/gtest.h>

#include <cfloat>

#include "editor_frame_fixture.h"
#include "editor_test_util.h"

namespace {
namespace input_test {

namespace {

using namespace code_editor_test;
using Coord = TextEditor::Coordinate;

// Modifiers are bits of a chord, so they combine with a key by |. EditorFrame::press takes them
// apart again and sends modifiers and key separately.
constexpr ImGuiKeyChord kCtrl = ImGuiMod_Ctrl;
constexpr ImGuiKeyChord kShift = ImGuiMod_Shift;
constexpr ImGuiKeyChord kAlt = ImGuiMod_Alt;

// The caret is the end that moves and the anchor the end that stays. Equal ends mean a plain
// cursor, and the anchor may lie after the caret, as in the case that starts at {0, 6} and ends at
// {0, 2}.
struct Selection {
    Coord anchor;
    Coord caret;
};

void place(TextEditor& e, Selection s) { e.setSelection(s.anchor, s.caret); }

// ---- Movement keys ------------------------------------------------------------------

struct MoveCase {
    const char* name;
    const char* text;
    Selection before;
    ImGuiKeyChord chord;
    // Both ends are compared, so a case also fails if the caret is right but the anchor moved
    // along with it or stayed behind.
    Selection after;
};

// Runs one chord per case in a new EditorFrame, so no selection, remembered column or scroll
// position carries over from the case before.
TEST(TextEditorInput, MovementKeysWithAndWithoutShift) {
    // Words of several scripts: Latin with an accent, Cyrillic, CJK (two columns
    // each), separated by punctuation and blanks.
    const char* mixed = "h\xC3\xA9llo, \xD0\xBC\xD0\xB8\xD1\x80+\xE4\xB8\x96\xE7\x95\x8C x";
    // The lines are 10, 10 and 4 glyphs long, which gives the line ends {0, 10}, {1, 10} and {2,
    // 4} expected below.
    const char* lines = "first line\n  indented\nlast";
    // Coordinates are glyph indices, not bytes or columns. In the mixed text the comma is 5, the
    // blank 6, the Cyrillic word 7 to 9, the plus 10, the CJK pair 11 and 12. A word step right
    // from 6 skips the blank and the word and stops at 10, while a step left from 10 stops at 7,
    // before reaching the blank. In the last case index 1 after one wide glyph is column 2, so
    // Down lands on index 2 of the narrow line.
    const MoveCase cases[] = {
        {"left", lines, {{0, 3}, {0, 3}}, ImGuiKey_LeftArrow, {{0, 2}, {0, 2}}},
        {"shift left extends by one", lines, {{0, 3}, {0, 3}}, kShift | ImGuiKey_LeftArrow, {{0, 3}, {0, 2}}},
        {"left collapses a selection to its start", lines, {{0, 2}, {0, 6}}, ImGuiKey_LeftArrow, {{0, 2}, {0, 2}}},
        {"right collapses a selection to its end", lines, {{0, 6}, {0, 2}}, ImGuiKey_RightArrow, {{0, 6}, {0, 6}}},
        {"left at a line start goes to the line above", lines, {{1, 0}, {1, 0}}, ImGuiKey_LeftArrow, {{0, 10}, {0, 10}}},
        {"right at a line end goes to the line below", lines, {{0, 10}, {0, 10}}, ImGuiKey_RightArrow, {{1, 0}, {1, 0}}},
        {"shift right", lines, {{0, 0}, {0, 0}}, kShift | ImGuiKey_RightArrow, {{0, 0}, {0, 1}}},
        {"ctrl right over a word", lines, {{0, 0}, {0, 0}}, kCtrl | ImGuiKey_RightArrow, {{0, 5}, {0, 5}}},
        {"ctrl shift right", lines, {{0, 0}, {0, 0}}, kCtrl | kShift | ImGuiKey_RightArrow, {{0, 0}, {0, 5}}},
        {"ctrl left", lines, {{0, 10}, {0, 10}}, kCtrl | ImGuiKey_LeftArrow, {{0, 6}, {0, 6}}},
        {"ctrl shift left", lines, {{0, 10}, {0, 10}}, kCtrl | kShift | ImGuiKey_LeftArrow, {{0, 10}, {0, 6}}},
        {"up", lines, {{1, 5}, {1, 5}}, ImGuiKey_UpArrow, {{0, 5}, {0, 5}}},
        {"shift up", lines, {{1, 5}, {1, 5}}, kShift | ImGuiKey_UpArrow, {{1, 5}, {0, 5}}},
        {"up on the first row stays in the row", lines, {{0, 4}, {0, 4}}, ImGuiKey_UpArrow, {{0, 4}, {0, 4}}},
        {"down to a shorter line goes to its end", lines, {{1, 9}, {1, 9}}, ImGuiKey_DownArrow, {{2, 4}, {2, 4}}},
        {"shift down", lines, {{0, 2}, {0, 2}}, kShift | ImGuiKey_DownArrow, {{0, 2}, {1, 2}}},
        {"down past the last row goes to its end", lines, {{2, 1}, {2, 1}}, ImGuiKey_DownArrow, {{2, 4}, {2, 4}}},
        {"home goes to index 0 of an indented line", lines, {{1, 6}, {1, 6}}, ImGuiKey_Home, {{1, 0}, {1, 0}}},
        {"shift home", lines, {{1, 6}, {1, 6}}, kShift | ImGuiKey_Home, {{1, 6}, {1, 0}}},
        {"end", lines, {{1, 1}, {1, 1}}, ImGuiKey_End, {{1, 10}, {1, 10}}},
        {"shift end", lines, {{1, 1}, {1, 1}}, kShift | ImGuiKey_End, {{1, 1}, {1, 10}}},
        {"ctrl home", lines, {{1, 3}, {1, 3}}, kCtrl | ImGuiKey_Home, {{0, 0}, {0, 0}}},
        {"ctrl up", lines, {{1, 3}, {1, 3}}, kCtrl | ImGuiKey_UpArrow, {{0, 0}, {0, 0}}},
        {"ctrl shift home", lines, {{1, 3}, {1, 3}}, kCtrl | kShift | ImGuiKey_Home, {{1, 3}, {0, 0}}},
        {"ctrl end", lines, {{0, 3}, {0, 3}}, kCtrl | ImGuiKey_End, {{2, 4}, {2, 4}}},
        {"ctrl down", lines, {{0, 3}, {0, 3}}, kCtrl | ImGuiKey_DownArrow, {{2, 4}, {2, 4}}},
        {"ctrl shift end", lines, {{0, 3}, {0, 3}}, kCtrl | kShift | ImGuiKey_End, {{0, 3}, {2, 4}}},
        {"ctrl a", lines, {{1, 3}, {1, 3}}, kCtrl | ImGuiKey_A, {{0, 0}, {2, 4}}},
        {"page down on a short text moves one row", lines, {{0, 2}, {0, 2}}, ImGuiKey_PageDown, {{1, 2}, {1, 2}}},
        {"page up on a short text", lines, {{1, 2}, {1, 2}}, ImGuiKey_PageUp, {{0, 2}, {0, 2}}},
        {"page down on one empty line", "", {{0, 0}, {0, 0}}, ImGuiKey_PageDown, {{0, 0}, {0, 0}}},
        {"page up on one empty line", "", {{0, 0}, {0, 0}}, ImGuiKey_PageUp, {{0, 0}, {0, 0}}},
        {"shift page down on one line", "abc", {{0, 1}, {0, 1}}, kShift | ImGuiKey_PageDown, {{0, 1}, {0, 3}}},
        // Word steps over mixed scripts: h\u00e9llo | , | \u043c\u0438\u0440 | + | \u4e16\u754c | x
        {"word right over a Latin word", mixed, {{0, 0}, {0, 0}}, kCtrl | ImGuiKey_RightArrow, {{0, 5}, {0, 5}}},
        {"word right over punctuation", mixed, {{0, 5}, {0, 5}}, kCtrl | ImGuiKey_RightArrow, {{0, 6}, {0, 6}}},
        {"word right over a blank and Cyrillic", mixed, {{0, 6}, {0, 6}}, kCtrl | ImGuiKey_RightArrow, {{0, 10}, {0, 10}}},
        {"word right over a plus", mixed, {{0, 10}, {0, 10}}, kCtrl | ImGuiKey_RightArrow, {{0, 11}, {0, 11}}},
        {"word right over CJK", mixed, {{0, 11}, {0, 11}}, kCtrl | ImGuiKey_RightArrow, {{0, 13}, {0, 13}}},
        {"word left over CJK", mixed, {{0, 13}, {0, 13}}, kCtrl | ImGuiKey_LeftArrow, {{0, 11}, {0, 11}}},
        {"word left over Cyrillic", mixed, {{0, 10}, {0, 10}}, kCtrl | ImGuiKey_LeftArrow, {{0, 7}, {0, 7}}},
        {"word left over punctuation", mixed, {{0, 6}, {0, 6}}, kCtrl | ImGuiKey_LeftArrow, {{0, 5}, {0, 5}}},
        {"shift word left over CJK", mixed, {{0, 15}, {0, 15}}, kCtrl | kShift | ImGuiKey_LeftArrow, {{0, 15}, {0, 14}}},
        {"down keeps the column across wide glyphs", "\xE4\xB8\x96\xE7\x95\x8C\nabcdef", {{0, 1}, {0, 1}}, ImGuiKey_DownArrow, {{1, 2}, {1, 2}}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFrame f;
        f.e.setText(c.text);
        f.frame();
        place(f.e, c.before);
        f.frame();
        f.press(c.chord);
        // A failed ASSERT returns from the whole test and skips the remaining cases, whereas the
        // EXPECTs below let the loop go on.
        ASSERT_EQ(f.e.cursors().cursors.size(), 1u);
        EXPECT_EQ(f.e.currentCursor().anchor, c.after.anchor);
        EXPECT_EQ(f.e.currentCursor().caret, c.after.caret);
    }
}

// Down through a short line clips the caret but not the column it aims for: from index 10 it stops
// at the end of "ab", index 2, and returns to 10 on the next long line.
TEST(TextEditorInput, VerticalMovesComeBackToTheStartingColumn) {
    EditorFrame f;
    f.e.setText("a long line here\nab\nanother long line");
    f.frame();
    place(f.e, {{0, 10}, {0, 10}});
    f.press(ImGuiKey_DownArrow);
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{1, 2}));
    f.press(ImGuiKey_DownArrow);
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{2, 10}));
    // Any other move forgets the remembered column.
    f.press(ImGuiKey_LeftArrow);
    f.press(ImGuiKey_UpArrow);
    f.press(ImGuiKey_UpArrow);
    // Left moved the caret from 10 to 9 and made that the new column. Passing "ab" on the way up
    // clips to 2 again without replacing it, so the first line is reached at 9.
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{0, 9}));
}

// Derives the expected page from the view's own metrics instead of a fixed number, so the test
// does not depend on the font's line height.
TEST(TextEditorInput, PageKeysMoveTheVisibleRowsLessTwo) {
    EditorFrame f;
    std::string text;
    // Each line ends in a break, so the text has 201 lines and the last one is empty.
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
    f.e.setText(text);
    f.frame();
    f.frame();
    const auto m = f.metrics();
    const std::uint64_t page = m.lastVisibleRow - m.firstVisibleRow - 2;
    // A page of more than ten rows keeps a real page step distinct from the single-row step that
    // short texts get.
    ASSERT_GT(page, 10u);
    f.press(ImGuiKey_PageDown);
    EXPECT_EQ(f.e.currentCursor().caret.line, page);
    const auto after = f.metrics();
    // Measured again because the view may have scrolled, and a different number of partly visible
    // rows changes the page size.
    const std::uint64_t back = after.lastVisibleRow - after.firstVisibleRow - 2;
    f.press(kShift | ImGuiKey_PageUp);
    // The smaller of the two is subtracted because the line numbers are unsigned: a page larger
    // than the current line has to stop at row 0 rather than wrap around.
    EXPECT_EQ(f.e.currentCursor().caret.line, page - std::min(page, back));
    // Shift starts the selection where the first PageDown ended, so the anchor stays on that row.
    EXPECT_EQ(f.e.currentCursor().anchor.line, page);
    // At the last row PageDown stays and goes to the row's end.
    f.press(kCtrl | ImGuiKey_End);
    f.press(ImGuiKey_PageDown);
    EXPECT_EQ(f.e.currentCursor().caret, f.e.endOfText());
}

// ---- Editing keys -----------------------------------------------------------------

struct EditCase {
    const char* name;
    const char* text;
    Selection before;
    // Pressed in order on the same editor, so a case can undo, paste or extend what its earlier
    // chords did.
    std::vector<ImGuiKeyChord> chords;
    const char* expected;
    // Caret of the current cursor after the last chord. The anchor and any further cursors are not
    // compared; they show only through the text.
    Coord caret;
};

// Runs a short script of chords per case and compares the whole text and the current caret, which
// catches an edit that is right but leaves the caret in the wrong place.
TEST(TextEditorInput, EditingKeys) {
    const EditCase cases[] = {
        {"backspace", "abc", {{0, 2}, {0, 2}}, {ImGuiKey_Backspace}, "ac", {0, 1}},
        {"delete", "abc", {{0, 1}, {0, 1}}, {ImGuiKey_Delete}, "ac", {0, 1}},
        {"alt backspace deletes a word", "one two", {{0, 7}, {0, 7}}, {kAlt | ImGuiKey_Backspace}, "one ", {0, 4}},
        {"alt delete deletes a word", "one two", {{0, 0}, {0, 0}}, {kAlt | ImGuiKey_Delete}, " two", {0, 0}},
        {"enter keeps the indentation", "  ab", {{0, 3}, {0, 3}}, {ImGuiKey_Enter}, "  a\n  b", {1, 2}},
        {"keypad enter", "ab", {{0, 1}, {0, 1}}, {ImGuiKey_KeypadEnter}, "a\nb", {1, 0}},
        {"ctrl enter inserts a line below", "ab\ncd", {{0, 1}, {0, 1}}, {kCtrl | ImGuiKey_Enter}, "ab\n\ncd", {1, 0}},
        {"shift enter inserts a line above", "ab\ncd", {{1, 1}, {1, 1}}, {kShift | ImGuiKey_Enter}, "ab\n\ncd", {1, 0}},
        {"tab without a selection types a tab", "ab", {{0, 1}, {0, 1}}, {ImGuiKey_Tab}, "a\tb", {0, 2}},
        {"tab with a selection indents", "ab\ncd", {{0, 0}, {1, 1}}, {ImGuiKey_Tab}, "\tab\n\tcd", {1, 2}},
        {"shift tab unindents", "\tab", {{0, 2}, {0, 2}}, {kShift | ImGuiKey_Tab}, "ab", {0, 1}},
        {"ctrl ] indents, ctrl [ unindents", "ab", {{0, 1}, {0, 1}},
         {kCtrl | ImGuiKey_RightBracket, kCtrl | ImGuiKey_RightBracket, kCtrl | ImGuiKey_LeftBracket}, "\tab", {0, 2}},
        {"ctrl shift k deletes the line", "ab\ncd\nef", {{1, 1}, {1, 1}}, {kCtrl | kShift | ImGuiKey_K}, "ab\nef", {1, 0}},
        {"alt up moves the line up", "ab\ncd", {{1, 1}, {1, 1}}, {kAlt | ImGuiKey_UpArrow}, "cd\nab", {0, 1}},
        {"alt down moves the line down", "ab\ncd", {{0, 1}, {0, 1}}, {kAlt | ImGuiKey_DownArrow}, "cd\nab", {1, 1}},
        {"ctrl z undoes", "ab", {{0, 2}, {0, 2}}, {ImGuiKey_Backspace, kCtrl | ImGuiKey_Z}, "ab", {0, 2}},
        {"ctrl shift z redoes", "ab", {{0, 2}, {0, 2}},
         {ImGuiKey_Backspace, kCtrl | ImGuiKey_Z, kCtrl | kShift | ImGuiKey_Z}, "a", {0, 1}},
        {"ctrl y redoes", "ab", {{0, 2}, {0, 2}}, {ImGuiKey_Backspace, kCtrl | ImGuiKey_Z, kCtrl | ImGuiKey_Y}, "a", {0, 1}},
        {"ctrl shift z without an undo does not undo", "ab", {{0, 2}, {0, 2}},
         {ImGuiKey_Backspace, kCtrl | kShift | ImGuiKey_Z}, "a", {0, 1}},
        {"ctrl x cuts, ctrl v pastes", "abc", {{0, 0}, {0, 1}}, {kCtrl | ImGuiKey_X, ImGuiKey_End, kCtrl | ImGuiKey_V},
         "bca", {0, 3}},
        {"ctrl delete cuts, ctrl c copies the line", "ab\ncd", {{0, 0}, {0, 1}},
         {kCtrl | ImGuiKey_Delete, ImGuiKey_DownArrow, kCtrl | ImGuiKey_C, kCtrl | ImGuiKey_V}, "b\ncd\ncd", {2, 0}},
        {"insert toggles overwrite", "abc", {{0, 0}, {0, 0}}, {ImGuiKey_Insert}, "abc", {0, 0}},
        {"escape keeps only the main cursor", "ab ab ab", {{0, 0}, {0, 2}},
         {kCtrl | ImGuiKey_D, kCtrl | ImGuiKey_D, ImGuiKey_Escape, ImGuiKey_Backspace}, " ab ab", {0, 0}},
        {"ctrl d adds the next occurrence", "ab ab ab", {{0, 0}, {0, 2}}, {kCtrl | ImGuiKey_D, ImGuiKey_Delete}, "  ab", {0, 1}},
        {"ctrl shift d selects every occurrence", "ab ab ab", {{0, 0}, {0, 2}}, {kCtrl | kShift | ImGuiKey_D, ImGuiKey_Delete},
         "  ", {0, 2}},
        {"ctrl alt d takes whole words only", "ab abc ab", {{0, 0}, {0, 2}}, {kCtrl | kAlt | ImGuiKey_D, ImGuiKey_Delete},
         " abc ", {0, 5}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFrame f;
        // The expected texts contain real tab characters, so indenting must not produce blanks.
        f.e.setTabsToSpaces(false);
        f.e.setText(c.text);
        f.frame();
        place(f.e, c.before);
        f.frame();
        // press() releases the chord in a frame of its own, so a chord listed twice in a row, such
        // as Ctrl+] or Ctrl+D, counts as two separate presses.
        for (ImGuiKeyChord k : c.chords) f.press(k);
        EXPECT_EQ(f.e.text(), c.expected);
        EXPECT_EQ(f.e.currentCursor().caret, c.caret);
    }
}

TEST(TextEditorInput, OverwriteAndTypedCharacters) {
    EditorFrame f;
    f.e.setText("abc");
    f.frame();
    f.press(ImGuiKey_Insert);
    EXPECT_TRUE(f.e.overwrite());
    f.type("X");
    // Overwrite replaces the glyph at the caret instead of pushing it right: "abc" becomes "Xbc",
    // not "Xabc".
    EXPECT_EQ(f.e.text(), "Xbc");
    f.press(ImGuiKey_Insert);
    EXPECT_FALSE(f.e.overwrite());

    // A character typed with Ctrl held is dropped; with Ctrl and Alt (AltGr) it is typed.
    f.h.key(ImGuiMod_Ctrl, true);
    f.type("q");
    // Ctrl is still down from above, so from here both modifiers are held, which is how AltGr
    // arrives.
    f.h.key(ImGuiMod_Alt, true);
    f.type("@");
    f.h.key(ImGuiMod_Alt, false);
    f.h.key(ImGuiMod_Ctrl, false);
    f.frame();
    // The "@" went in between "X" and "b" without replacing anything, because the second Insert
    // had turned overwrite off. The "q" left no trace.
    EXPECT_EQ(f.e.text(), "X@bc");
    // Control characters other than the line feed are not typed.
    f.type("\x01\x1b");
    EXPECT_EQ(f.e.text(), "X@bc");
}

// Tries typing, Enter, Delete and Tab first, then checks that moving, selecting and copying still
// work in the same editor.
TEST(TextEditorInput, ReadOnlyMovesSelectsAndCopiesButNeverEdits) {
    EditorFrame f;
    f.e.setText("one two");
    f.e.setReadOnly(true);
    f.frame();
    f.type("x");
    f.press(ImGuiKey_Enter);
    f.press(ImGuiKey_Delete);
    f.press(ImGuiKey_Tab);
    EXPECT_EQ(f.e.text(), "one two");
    f.press(kCtrl | kShift | ImGuiKey_RightArrow);
    // Reaching index 3 from the start of the text also shows that the refused edits did not move
    // the caret.
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{0, 3}));
    f.press(kCtrl | ImGuiKey_C);
    EXPECT_EQ(clipboardText(), "one");
    f.press(kCtrl | ImGuiKey_X);
    f.press(kCtrl | ImGuiKey_V);
    EXPECT_EQ(f.e.text(), "one two");
}

TEST(TextEditorInput, HeldCtrlInsertCopiesOnceAndNeverPastes) {
    EditorFrame f;
    f.e.setText("ab");
    f.frame();
    place(f.e, {{0, 0}, {0, 1}});
    f.frame();
    // The counter is compared as a difference, so only writes made while the keys are held count.
    const int before = clipboardWrites();
    f.h.key(ImGuiMod_Ctrl, true);
    f.h.key(ImGuiKey_Insert, true);
    // Twenty frames of 0.1 s hold the chord for two seconds, long enough for a repeating shortcut
    // to fire many times.
    for (int i = 0; i < 20; ++i) f.frame(0.1f);
    f.h.key(ImGuiKey_Insert, false);
    f.h.key(ImGuiMod_Ctrl, false);
    f.frame();
    EXPECT_EQ(clipboardWrites() - before, 1);
    EXPECT_EQ(f.e.text(), "ab");
    // Ctrl+V repeats while held.
    f.press(ImGuiKey_End);
    f.h.key(ImGuiMod_Ctrl, true);
    f.h.key(ImGuiKey_V, true);
    // One second of holding, with the "a" copied above still on the clipboard and the caret at the
    // end of the line.
    for (int i = 0; i < 10; ++i) f.frame(0.1f);
    f.h.key(ImGuiKey_V, false);
    f.h.key(ImGuiMod_Ctrl, false);
    f.frame();
    // The text starts at 2 characters and each paste adds one, so more than 4 means at least three
    // pastes from a single press.
    EXPECT_GT(f.e.text().size(), 4u);
}

// The comment marker comes from the language, so the shortcut has nothing to insert until one is
// set. Afterwards Ctrl+/ and Ctrl+L act as the same toggle, one adding the marker and the other
// removing it.
TEST(TextEditorInput, CommentToggleNeedsALanguage) {
    EditorFrame f;
    f.e.setText("x = 1");
    f.frame();
    f.press(kCtrl | ImGuiKey_Slash);
    EXPECT_EQ(f.e.text(), "x = 1");
    f.e.setLanguage(&TextEditor::Language::lua());
    f.frame();
    f.press(kCtrl | ImGuiKey_Slash);
    EXPECT_EQ(f.e.text(), "-- x = 1");
    f.press(kCtrl | ImGuiKey_L);
    // Removing the comment also takes the blank that was added after the marker, so two toggles
    // give back the original text exactly.
    EXPECT_EQ(f.e.text(), "x = 1");
}

// Indices in "f(a, (b))": the outer brackets are at 1 and 8, the inner ones at 5 and 7. Shrinking
// goes from 1..9 with the outer brackets to 2..8 between them, then to 5..8 for the inner pair and
// 6..7 for its content. Expanding steps back to 5..8. The checks use start() and end(), so they do
// not fix which end holds the caret.
TEST(TextEditorInput, ShrinkAndExpandSelection) {
    EditorFrame f;
    f.e.setLanguage(&TextEditor::Language::lua());
    f.e.setText("f(a, (b))");
    f.frame();
    // The outer brackets with everything between them.
    place(f.e, {{0, 1}, {0, 9}});
    f.frame();
    f.press(kAlt | kShift | ImGuiKey_LeftArrow);
    EXPECT_EQ(f.e.currentCursor().start(), (Coord{0, 2}));
    EXPECT_EQ(f.e.currentCursor().end(), (Coord{0, 8}));
    f.press(kAlt | kShift | ImGuiKey_LeftArrow);
    EXPECT_EQ(f.e.currentCursor().start(), (Coord{0, 5}));
    EXPECT_EQ(f.e.currentCursor().end(), (Coord{0, 8}));
    f.press(kAlt | kShift | ImGuiKey_LeftArrow);
    EXPECT_EQ(f.e.currentCursor().start(), (Coord{0, 6}));
    EXPECT_EQ(f.e.currentCursor().end(), (Coord{0, 7}));
    f.press(kAlt | kShift | ImGuiKey_RightArrow);
    EXPECT_EQ(f.e.currentCursor().start(), (Coord{0, 5}));
    EXPECT_EQ(f.e.currentCursor().end(), (Coord{0, 8}));
}

// The three "alpha" start at 0, 11 and 23. The caret stands inside the first one with nothing
// selected, so Ctrl+F has to take its search text from the word around the caret.
TEST(TextEditorInput, FindKeys) {
    EditorFrame f;
    f.e.setText("alpha beta alpha gamma alpha");
    f.frame();
    place(f.e, {{0, 1}, {0, 1}});
    f.press(kCtrl | ImGuiKey_F);
    EXPECT_TRUE(f.e.findOpen());
    EXPECT_EQ(f.e.findText(), "alpha");
    // Escape in the bar's field closes it and hands the keyboard back.
    f.frame();
    f.press(ImGuiKey_Escape);
    // One more frame after the bar has closed, so that the editor has the keyboard again before
    // the next shortcut is sent.
    f.frame();
    EXPECT_FALSE(f.e.findOpen());
    f.press(kCtrl | ImGuiKey_G);
    // The search text outlives the bar: Ctrl+G with the bar closed still finds the next "alpha",
    // at 11.
    EXPECT_EQ(f.e.currentCursor().start(), (Coord{0, 11}));
    f.press(kCtrl | kShift | ImGuiKey_F);
    // One cursor for each of the three matches; Escape then reduces them to one.
    EXPECT_EQ(f.e.cursors().cursors.size(), 3u);
    f.press(ImGuiKey_Escape);
    EXPECT_EQ(f.e.cursors().cursors.size(), 1u);
}

TEST(TextEditorInput, KeysNeedTheKeyboardFocus) {
    EditorFrame f;
    f.e.setText("abc");
    f.frame();
    // Focus moves to another window: keys and characters no longer reach the editor.
    f.focusAnotherWindow();
    // Without this check the test could pass for the wrong reason or fail misleadingly, since what
    // follows means something only if the focus really left the editor.
    ASSERT_FALSE(f.focused);
    f.type("x");
    f.press(ImGuiKey_Delete);
    EXPECT_EQ(f.e.text(), "abc");
}

// ---- Mouse ------------------------------------------------------------------------------

TEST(TextEditorInput, ClicksPlaceAddAndExtendCursors) {
    EditorFrame f;
    f.e.setText("hello world\nsecond line\nthird");
    f.frame();
    // at() aims a quarter into the glyph's cell by default, so the nearest boundary is the one
    // before the glyph and the caret gets the same index.
    f.click(f.at(1, 3));
    ASSERT_EQ(f.e.cursors().cursors.size(), 1u);
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{1, 3}));
    // The nearest boundary: the right half of a glyph puts the caret after it.
    f.click(f.at(1, 3, 0.75f));
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{1, 4}));
    // Shift extends the selection.
    f.click(f.at(2, 2), kShift);
    // The anchor is the caret of the previous click, so this step depends on the one before it.
    EXPECT_EQ(f.e.currentCursor().anchor, (Coord{1, 4}));
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{2, 2}));
    // Ctrl adds a cursor that becomes current.
    f.click(f.at(0, 1), kCtrl);
    EXPECT_EQ(f.e.cursors().cursors.size(), 2u);
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{0, 1}));
    // A plain click leaves one cursor; past a line's end it goes to the end.
    f.click(f.at(2, 40));
    EXPECT_EQ(f.e.cursors().cursors.size(), 1u);
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{2, 5}));
    // Right clicks select nothing.
    f.h.mouseMove(f.at(0, 0));
    // Button 1 is the right one. It is pressed by hand because click() works with the left button.
    f.h.mouseDown(1);
    f.frame();
    f.h.mouseUp(1);
    f.frame();
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{2, 5}));
}

// Each case names the glyph that is clicked and the selection expected from it. Anchor and caret
// are compared separately, so the direction matters too: the caret must be at the far end.
TEST(TextEditorInput, DoubleAndTripleClicks) {
    struct Case {
        const char* name;
        const char* text;
        Coord at;
        int clicks;
        ImGuiKeyChord mods;
        Selection after;
    };
    // In "f(a, b)" the brackets are at 1 and 6. The opener alone gives the inside, 2..6, while
    // Shift or a click on the closer gives 1..7 with both brackets. "bar_baz" is selected as a
    // whole, 4..11, so the underscore counts as part of a word. A triple click ends at the start
    // of the next line, or at the line's end if no line follows.
    const Case cases[] = {
        {"double click selects a word", "foo bar_baz qux", {0, 6}, 2, 0, {{0, 4}, {0, 11}}},
        {"double click selects a blank run", "foo   bar", {0, 4}, 2, 0, {{0, 3}, {0, 6}}},
        {"double click on an opener selects the inside", "f(a, b)", {0, 1}, 2, 0, {{0, 2}, {0, 6}}},
        {"with shift the brackets too", "f(a, b)", {0, 1}, 2, kShift, {{0, 1}, {0, 7}}},
        {"double click on a closer selects the pair", "f(a, b)", {0, 6}, 2, 0, {{0, 1}, {0, 7}}},
        {"triple click selects the line and its break", "one\ntwo\nthree", {1, 1}, 3, 0, {{1, 0}, {2, 0}}},
        {"triple click on the last line goes to its end", "one\ntwo", {1, 1}, 3, 0, {{1, 0}, {1, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFrame f;
        f.e.setLanguage(&TextEditor::Language::lua());
        f.e.setText(c.text);
        f.frame();
        // Aims at the middle of the cell so that the click is on the glyph itself. The index can
        // serve as the column because these texts have no tabs or wide glyphs.
        f.clicks(f.at(c.at.line, static_cast<double>(c.at.index), 0.5f), c.clicks, c.mods);
        EXPECT_EQ(f.e.currentCursor().anchor, c.after.anchor);
        EXPECT_EQ(f.e.currentCursor().caret, c.after.caret);
    }
}

TEST(TextEditorInput, DragSelectsAndLineNumbersSelectLines) {
    EditorFrame f;
    f.e.setText("first line\nsecond line\nthird line\nfourth");
    f.frame();
    f.h.mouseMove(f.at(0, 2));
    f.h.mouseDown(0);
    f.frame();
    // The pointer moves in six steps with a frame after each, so the selection is updated during
    // the drag and not just at the release.
    for (double col = 3; col <= 8; col += 1.0) {
        f.h.mouseMove(f.at(1, col));
        f.frame();
    }
    f.h.mouseUp(0);
    // Half a second passes so that the click on the line number below is not taken as the second
    // of a double click.
    f.frame(0.5f);
    EXPECT_EQ(f.e.currentCursor().anchor, (Coord{0, 2}));
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{1, 8}));

    // A click on a line number selects the line with its break.
    const auto m = f.metrics();
    // One and a half glyph widths from the editor's left edge is over the line numbers, before the
    // text starts at textStart.
    const float gutterX = m.origin.x + m.advance * 1.5f;
    const float rowY = m.origin.y + 2.5f * m.lineHeight;
    f.click(ImVec2(gutterX, rowY));
    EXPECT_EQ(f.e.currentCursor().anchor, (Coord{2, 0}));
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{3, 0}));
    // Shift on a line number extends to the end of that line.
    f.click(ImVec2(gutterX, rowY - m.lineHeight * 2.0f), kShift);
    EXPECT_EQ(f.e.cursors().cursors.size(), 1u);
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{1, 0}));
}

// A selection dragged out of the window: while the pointer has no position
// the caret stays where the pointer was last seen, and follows it again when
// it comes back.
TEST(TextEditorInput, ASelectionDraggedOutOfTheWindowWaitsForThePointer) {
    EditorFrame f;
    f.e.setText("first line\nsecond line\nthird line\nfourth");
    f.frame();
    f.h.mouseMove(f.at(0, 2));
    f.h.mouseDown(0);
    f.frame();
    f.h.mouseMove(f.at(1, 5));
    f.frame();
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{1, 5}));
    for (int i = 0; i < 3; ++i) {
        // ImGui uses -FLT_MAX for a mouse without a position. Taken as a real coordinate it would
        // drag the caret to the start of the text. The button stays down, and several frames check
        // that the caret does not drift.
        f.h.mouseMove(ImVec2(-FLT_MAX, -FLT_MAX));
        f.frame();
        EXPECT_EQ(f.e.currentCursor().anchor, (Coord{0, 2}));
        EXPECT_EQ(f.e.currentCursor().caret, (Coord{1, 5}));
    }
    // The drag goes on without a new press, so the anchor must still be the point of the first
    // one, {0, 2}.
    f.h.mouseMove(f.at(2, 7));
    f.frame();
    f.h.mouseUp(0);
    f.frame(0.5f);
    EXPECT_EQ(f.e.currentCursor().anchor, (Coord{0, 2}));
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{2, 7}));
}

// Keys typed between two frames arrive as the system delivers them (each
// key's press, its character, its release): every character lands in the
// next frame, in order. A key that does more than type (Enter here) keeps its
// place after the characters before it.
TEST(TextEditorInput, KeysTypedBetweenTwoFramesAllLandInTheNextFrame) {
    EditorFrame f;
    // As in the plug-in's window: the UI library hands on one change of each
    // key per frame and keeps the rest for the frames after.
    f.h.io().ConfigInputTrickleEventQueue = true;
    f.e.setText("");
    f.frame();
    // Queues press, character and release with no frame between them, so several calls in a row
    // build up the input of one slow frame.
    const auto keystroke = [&](ImGuiKey key, char c) {
        f.h.key(key, true);
        if (c != 0) f.h.io().AddInputCharacter(static_cast<unsigned>(c));
        f.h.key(key, false);
    };
    for (const auto& [key, c] : {std::pair{ImGuiKey_L, 'l'}, {ImGuiKey_O, 'o'}, {ImGuiKey_G, 'g'}, {ImGuiKey_Space, ' '},
                                 {ImGuiKey_E, 'e'}, {ImGuiKey_N, 'n'}, {ImGuiKey_D, 'd'}})
        keystroke(key, c);
    f.frame();
    // One frame has to deliver all seven characters, although the key changes that came with them
    // are spread over later frames.
    EXPECT_EQ(f.e.text(), "log end");

    keystroke(ImGuiKey_A, 'a');
    // Enter brings a carriage return as its character. The final text has a single line break, so
    // this character must not add a second one.
    keystroke(ImGuiKey_Enter, '\r');
    keystroke(ImGuiKey_B, 'b');
    f.frame();
    // Only the "a" has arrived. Enter is handled as a key and is still waiting, and the "b" has to
    // wait behind it or it would end up on the wrong side of the break.
    EXPECT_EQ(f.e.text(), "log enda");
    // The keys' other changes come a frame at a time after them.
    for (int i = 0; i < 100 && f.h.ui().imgui->InputEventsQueue.Size > 0; ++i) f.frame();
    f.frame();
    EXPECT_EQ(f.e.text(), "log enda\nb");
}

// With a language that has blocks, the closing word typed alone on its line
// takes the line back to the indentation of the line that opened the block;
// the same word inside another word, or after other text, changes nothing.
TEST(TextEditorInput, TheClosingWordTypedOnItsLineGoesBackToItsBlocksIndent) {
    // Works on a copy, so the block words set here do not leak into the shared Lua definition the
    // other tests use. It is declared before the frame because the editor is given its address,
    // and so it outlives the editor.
    TextEditor::Language language = TextEditor::Language::lua();
    language.blockOpeners = {"on", "if", "repeat", "after"};
    language.blockCloser = "end";
    EditorFrame f;
    f.e.setLanguage(&language);
    f.e.setTabsToSpaces(true);
    f.e.setText("on note\n  if velocity > 100\n    repeat 2\n      log(1)\n    end\n    ");
    f.e.setCursor({5, 4});
    f.frame();
    f.type("end");
    EXPECT_EQ(f.e.text(), "on note\n  if velocity > 100\n    repeat 2\n      log(1)\n    end\n  end");
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{5, 5}));
    // Enter keeps the closed block's level; the next "end" closes the handler.
    f.press(ImGuiKey_Enter);
    f.type("end");
    EXPECT_EQ(f.e.text(), "on note\n  if velocity > 100\n    repeat 2\n      log(1)\n    end\n  end\nend");
    EXPECT_EQ(f.e.currentCursor().caret, (Coord{6, 3}));

    // "end" inside a longer word or after other text on the line stays put.
    f.e.setText("on note\n  if x\n    sen\n    y = ");
    f.e.setCursor({2, 7});
    f.frame();
    // Completes "sen" to "send". The line now ends in the letters "end", but they are not a word
    // of their own, so the four blanks stay.
    f.type("d");
    f.e.setCursor({3, 8});
    f.frame();
    // Here "end" is a whole word, but "y = " stands before it on the line, so the indentation
    // stays as well.
    f.type("end");
    EXPECT_EQ(f.e.text(), "on note\n  if x\n    send\n    y = end");
}

} // namespace

} // namespace input_test
} // namespace
