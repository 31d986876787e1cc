// Find and replace, the completion popup and the CodeEditor interface the
// script page uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "code_editor/code_editor.h"
#include "editor_frame_fixture.h"
#include "editor_test_util.h"

namespace {
namespace code_editor_widget_test {

namespace {

using namespace code_editor_test;
using Coord = TextEditor::Coordinate;
using lumo::ui::CodeEditor;

// Declared as a chord so that or-ing a key on to it gives the value that press() takes.
constexpr ImGuiKeyChord kCtrl = ImGuiMod_Ctrl;

// ---- Find and replace ------------------------------------------------------------

TEST(TextEditorFind, SearchTable) {
    // Coordinates are {line, index}, both from 0, and the index counts characters, not bytes: the
    // accented "café" row is five bytes long but its match ends at 4. The start and end are
    // compared only when a match is expected, so rows without one leave them empty.
    struct Case {
        const char* name;
        const char* text;
        Coord from;
        const char* needle;
        bool caseSensitive;
        bool wholeWord;
        bool found;
        Coord start;
        Coord end;
    };
    const Case cases[] = {
        {"plain", "one two one", {0, 0}, "one", true, false, true, {0, 0}, {0, 3}},
        {"from inside the first goes on", "one two one", {0, 1}, "one", true, false, true, {0, 8}, {0, 11}},
        {"wraps around the end", "one two one", {0, 9}, "one", true, false, true, {0, 0}, {0, 3}},
        {"case sensitive misses other case", "Alpha", {0, 0}, "alpha", true, false, false, {}, {}},
        {"ignoring case finds other case", "x Alpha", {0, 0}, "ALPHA", false, false, true, {0, 2}, {0, 7}},
        // \u00c9 and \u00e9, \u0416 and \u0436 fold through the table.
        {"Latin-1 folds", "caf\xC3\xA9", {0, 0}, "CAF\xC3\x89", false, false, true, {0, 0}, {0, 4}},
        {"Cyrillic folds", "\xD0\xB6\xD1\x83\xD0\xBA", {0, 0}, "\xD0\x96\xD0\xA3\xD0\x9A", false, false, true, {0, 0}, {0, 3}},
        {"whole word skips parts of words", "ab abc ab", {0, 1}, "ab", true, true, true, {0, 7}, {0, 9}},
        {"whole word inside a longer word only", "abc", {0, 0}, "ab", true, true, false, {}, {}},
        {"across a line end", "ab\ncd", {0, 0}, "b\nc", true, false, true, {0, 1}, {1, 1}},
        {"across a line end never as a whole word", "ab\ncd", {0, 0}, "b\nc", true, true, false, {}, {}},
        {"nothing to find", "abc", {0, 0}, "x", true, false, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextEditor e;
        e.setText(c.text);
        // The search runs forward from the given place and takes a match only if it starts there
        // or later, wrapping once the end is reached. In "one two one" a start at 1 has already
        // passed the match at 0, so the one at 8 is found; a start at 9 has passed both and comes
        // back to 0.
        const auto r = e.search(c.from, c.needle, c.caseSensitive, c.wholeWord);
        EXPECT_EQ(r.found, c.found);
        if (c.found) {
            EXPECT_EQ(r.start, c.start);
            EXPECT_EQ(r.end, c.end);
        }
    }
}

// Runs one replacement per row through the same settings the find bar uses, and checks the undo
// history along with the text. A single replace with the caret at 1 in "a x a" passes over the
// first "a" and changes the one at 4. Replace all in "aaaaa" takes "aa" at 0 and at 2 and leaves
// the fifth letter over, which gives "bba".
TEST(TextEditorFind, ReplaceTable) {
    struct Case {
        const char* name;
        const char* text;
        Coord anchor;
        Coord caret;
        const char* find;
        const char* replacement;
        bool all;
        bool caseSensitive;
        bool wholeWord;
        const char* expected;
    };
    const Case cases[] = {
        {"replace with nothing selected takes the next match", "a x a", {0, 1}, {0, 1}, "a", "b", false, false, false, "a x b"},
        {"replace with no match changes nothing", "abc", {0, 1}, {0, 1}, "zz", "b", false, false, false, "abc"},
        {"replace all with no match changes nothing", "abc", {0, 1}, {0, 1}, "zz", "b", true, false, false, "abc"},
        {"replace all", "a x a x a", {0, 0}, {0, 0}, "a", "bb", true, false, false, "bb x bb x bb"},
        {"replace all with overlapping matches takes them left to right", "aaaaa", {0, 0}, {0, 0}, "aa", "b", true, false,
         false, "bba"},
        {"replace all ignoring case", "Ab aB ab", {0, 0}, {0, 0}, "ab", "c", true, false, false, "c c c"},
        {"replace all by case", "Ab aB ab", {0, 0}, {0, 0}, "ab", "c", true, true, false, "Ab aB c"},
        {"replace all whole words", "ab abc ab", {0, 0}, {0, 0}, "ab", "x", true, false, true, "x abc x"},
        {"replace all across lines", "a\nb a\nb", {0, 0}, {0, 0}, "a\nb", "-", true, false, false, "- -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextEditor e;
        e.setText(c.text);
        e.setSelection(c.anchor, c.caret);
        e.setFindText(c.find);
        e.setReplaceText(c.replacement);
        e.setCaseSensitive(c.caseSensitive);
        e.setWholeWord(c.wholeWord);
        // Read after the text and the settings are in place, so the difference checked below comes
        // from the replacement alone.
        const std::size_t steps = e.undoIndex();
        if (c.all)
            e.replaceAll();
        else
            e.replace();
        EXPECT_EQ(e.text(), c.expected);
        // A changed text must cost exactly one undo step, however many matches were replaced, and
        // a replacement that found nothing must add no step at all.
        if (e.text() != c.text) {
            // One undo step restores the text.
            EXPECT_EQ(e.undoIndex(), steps + 1);
            e.undo();
            EXPECT_EQ(e.text(), c.text);
        } else {
            EXPECT_EQ(e.undoIndex(), steps);
        }
    }
}

// The first call has no selection, so it replaces the match at the caret and then selects the next
// one, at 2 to 3. The second call replaces that selection, which is how repeated presses walk
// through the text one match at a time.
TEST(TextEditorFind, ReplaceSelectsTheFollowingMatch) {
    TextEditor e;
    e.setText("a a a");
    e.setFindText("a");
    e.setReplaceText("b");
    e.replace();
    EXPECT_EQ(e.text(), "b a a");
    EXPECT_EQ(e.currentCursor().start(), (Coord{0, 2}));
    EXPECT_EQ(e.currentCursor().end(), (Coord{0, 3}));
    e.replace();
    EXPECT_EQ(e.text(), "b b a");
}

// Each findNext goes on from the match selected before it: 2, then 8, then round the end to 2
// again. Selecting all occurrences leaves one cursor per match with the last one current; when
// nothing matches, a single cursor without a selection is left.
TEST(TextEditorFind, FindNextWrapsAndFindAllLeavesTheLastCurrent) {
    TextEditor e;
    e.setText("x one y one");
    e.findFirst("one", true, false);
    EXPECT_EQ(e.currentCursor().start(), (Coord{0, 2}));
    e.findNext("one", true, false);
    EXPECT_EQ(e.currentCursor().start(), (Coord{0, 8}));
    e.findNext("one", true, false);
    EXPECT_EQ(e.currentCursor().start(), (Coord{0, 2}));
    e.selectAllOccurrences("one", true, false);
    ASSERT_EQ(e.cursors().cursors.size(), 2u);
    EXPECT_EQ(e.currentCursor().start(), (Coord{0, 8}));
    e.selectAllOccurrences("none", true, false);
    EXPECT_EQ(e.cursors().cursors.size(), 1u);
    EXPECT_FALSE(e.currentCursor().hasSelection());
}

// Walks through one use of the find bar by keyboard. Index 8 on the second line lies inside
// "beta", which covers 6 to 10, so opening the bar takes that word as the search term although
// nothing is selected.
TEST(TextEditorFind, TheBarSelectsTheFirstMatchWhileTyping) {
    EditorFrame f;
    f.e.setText("gamma beta\nalpha beta");
    f.frame();
    f.e.setCursor({1, 8});
    f.frame();
    f.press(kCtrl | ImGuiKey_F);
    EXPECT_TRUE(f.e.findOpen());
    EXPECT_EQ(f.e.findText(), "beta");
    f.frame();
    // The field has the keyboard: typing replaces the selected text.
    f.type("al");
    f.frame();
    EXPECT_EQ(f.e.findText(), "al");
    EXPECT_EQ(f.e.currentCursor().start(), (Coord{1, 0}));
    EXPECT_EQ(f.e.currentCursor().end(), (Coord{1, 2}));
    // The letters went into the find field only; the script itself must not have changed.
    EXPECT_EQ(f.e.text(), "gamma beta\nalpha beta");
    // Escape closes the bar and gives the keyboard back, keeping the typed
    // term and the match it selected: typing replaces that match.
    f.press(ImGuiKey_Escape);
    f.frame();
    EXPECT_FALSE(f.e.findOpen());
    EXPECT_EQ(f.e.findText(), "al");
    EXPECT_EQ(f.e.currentCursor().start(), (Coord{1, 0}));
    EXPECT_EQ(f.e.currentCursor().end(), (Coord{1, 2}));
    f.type("z");
    EXPECT_EQ(f.e.text(), "gamma beta\nzpha beta");
}

// ---- The code editor ----------------------------------------------------------------

struct CodeFrame {
    CodeEditor code;
    CodeEditor::DrawResult result;
    // The callback draws the code editor in every frame and keeps what draw() returned for the
    // tests to read. It captures this, so a CodeFrame must stay where it was built. The member
    // comes after code and result so that both exist before the callback can run.
    EditorFrame f{ImVec2(600, 400), [this] { result = code.draw("code", lumo::ui::Rect{10, 20, 600, 400}); }};

    // Focus is asked for before the two frames are drawn, so that tests can send keys straight
    // away.
    CodeFrame() {
        code.focus();
        f.frame();
        f.frame();
    }
    TextEditor& e() { return code.editor(); }
};

// The order matters: suggestions are expected in the order of this list, not sorted. "release"
// starts with another letter, so it shows that filtering takes place.
const std::vector<std::string> kWords = {"play", "player", "pitch", "plot", "release"};

// Offers the words that start with the typed part, so "pl" gives play, player and plot. A word
// shorter than the typed part compares unequal and is left out, and an empty typed part would
// offer the whole list.
void completeFromWords(lumo::ui::CompletionRequest& r) {
    const std::string word(r.word, r.wordLength);
    for (const std::string& w : kWords)
        if (w.compare(0, word.size(), word) == 0) r.suggestions->push_back(w);
}

// The interface counts lines and columns from 1, while the editor beneath it counts from 0: the
// caret set to index 5 is reported as column 6.
TEST(CodeEditorInterface, NewEditorAndTextOperations) {
    CodeEditor code;
    EXPECT_EQ(code.cursorPosition().line, 1);
    EXPECT_EQ(code.cursorPosition().column, 1);
    EXPECT_EQ(code.text(), "");

    // A tab becomes spaces up to column 4.
    code.setText("a\tb");
    EXPECT_EQ(code.text(), "a   b");
    code.editor().setCursor({0, 5});
    EXPECT_EQ(code.cursorPosition().column, 6);

    // Carriage returns are dropped; a final line feed leaves an empty last line.
    code.setText("a\r\nb\n");
    EXPECT_EQ(code.editor().lineCount(), 3u);
    EXPECT_EQ(code.text(), "a\nb\n");

    // insertText and setText each count as one change at once, without a frame being drawn. On a
    // read-only editor insertText changes neither the text nor the count.
    const std::uint64_t before = code.changeCount();
    code.insertText("xy");
    EXPECT_EQ(code.changeCount(), before + 1);
    code.setText("new");
    EXPECT_EQ(code.changeCount(), before + 2);
    code.editor().setReadOnly(true);
    code.insertText("zz");
    EXPECT_EQ(code.text(), "new");
    EXPECT_EQ(code.changeCount(), before + 2);
}

TEST(CodeEditorInterface, GoToLineClampsAndCentres) {
    // Input lines count from 1 and expected ones from 0. Zero and negative numbers go to the first
    // line, and 1000 in a three-line text goes to the last, index 2.
    const struct {
        int line;
        std::uint64_t expected;
    } cases[] = {{0, 0}, {-5, 0}, {1, 0}, {2, 1}, {1000, 2}};
    for (const auto& c : cases) {
        CodeEditor code;
        code.setText("a\nb\nc");
        code.goToLine(c.line);
        EXPECT_EQ(code.editor().currentCursor().caret.line, c.expected) << c.line;
        EXPECT_FALSE(code.editor().currentCursor().hasSelection());
    }
    // Centring depends on the size of the view, so this part needs drawn frames: one before the
    // jump and two after it, for the scroll position to settle.
    CodeFrame cf;
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line\n";
    cf.code.setText(text);
    cf.f.frame();
    cf.code.goToLine(201);
    cf.f.frame();
    cf.f.frame();
    const auto m = cf.e().viewMetrics();
    EXPECT_NEAR((static_cast<double>(m.firstVisibleRow) + static_cast<double>(m.lastVisibleRow)) / 2.0, 200.0, 1.5);
}

TEST(CodeEditorInterface, ErrorMarkers) {
    CodeEditor code;
    code.setText("a\nb\nc");
    code.setErrorMarkers({{2, 1, "bad"}, {0, 1, "skipped"}, {-3, 2, "skipped"}, {50, 2, "late"}});
    const TextEditor& e = code.editor();
    ASSERT_EQ(e.markers().size(), 2u);
    // A line stores the number of its marker counted from 1, with 0 for none, so marker 1 here is
    // markers()[0].
    EXPECT_EQ(e.line(1).marker, 1u);
    EXPECT_EQ(e.line(2).marker, 2u);
    // Background plus k times the accent, plus one half, truncated (red in the low byte).
    EXPECT_EQ(e.markers()[0].lineNumberColour, 0xFF1E2F57u);
    EXPECT_EQ(e.markers()[0].textColour, 0xFF1B2C46u);
    EXPECT_EQ(e.markers()[1].lineNumberColour, 0xFF1B515Au);
    EXPECT_EQ(e.markers()[1].textColour, 0xFF194448u);
    EXPECT_EQ(e.markers()[0].textTooltip, "bad");
    EXPECT_EQ(e.markers()[0].lineNumberTooltip, "bad");
    // Setting an empty list must also reset the numbers held by the lines, or they would point
    // into a list that is now empty.
    code.setErrorMarkers({});
    EXPECT_TRUE(e.markers().empty());
    EXPECT_EQ(e.line(1).marker, 0u);
}

TEST(CodeEditorInterface, ChangeCountGrowsOncePerFrameWithChanges) {
    CodeFrame cf;
    cf.code.setText("abc");
    cf.f.frame();
    // Taken after a frame has gone by, so that a later difference cannot stem from loading the
    // text. The next frame, without input, must leave it alone.
    const std::uint64_t before = cf.code.changeCount();
    cf.f.frame();
    EXPECT_EQ(cf.code.changeCount(), before);
    cf.e().setCursor({0, 3});
    cf.f.type("xyz");  // three edits in one frame
    EXPECT_TRUE(cf.result.changed);
    EXPECT_EQ(cf.code.changeCount(), before + 1);
    EXPECT_TRUE(cf.result.typing);
    EXPECT_GT(cf.result.charAdvance, 0.0f);
    EXPECT_GT(cf.result.lineHeight, 0.0f);
    const auto m = cf.e().viewMetrics();
    // The caret stands after "abcxyz", six characters along the first row, so it is drawn six
    // advances right of the text's start and level with the view's origin.
    EXPECT_FLOAT_EQ(cf.result.caretX, m.origin.x + m.textStart + 6.0f * m.advance);
    EXPECT_FLOAT_EQ(cf.result.caretY, m.origin.y);
}

// Goes through a whole completion: typing "p" opens the popup, "l" narrows it, the arrow keys move
// the selection and Tab accepts it.
TEST(CodeEditorCompletion, OpensFiltersSelectsAndAccepts) {
    CodeFrame cf;
    cf.code.setCompletion(completeFromWords);
    cf.code.setText("x = ");
    cf.f.frame();
    cf.e().setCursor({0, 4});
    cf.f.frame();
    cf.f.type("p");
    cf.f.frame();
    ASSERT_TRUE(cf.e().autoCompleteActive());
    EXPECT_EQ(cf.e().autoCompleteState().suggestions, (std::vector<std::string>{"play", "player", "pitch", "plot"}));
    {
        // The popup's top-left sits under the word's first character.
        lumo::ui::ContextGuard guard(cf.f.h.ui());
        // The open popup is looked up in ImGui's internal stack, which belongs to the context the
        // guard has just made current.
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        ASSERT_EQ(g.OpenPopupStack.Size, 1);
        const ImGuiWindow* popup = g.OpenPopupStack[0].Window;
        ASSERT_NE(popup, nullptr);
        const auto m = cf.e().viewMetrics();
        // The word starts at index 4 although the caret is already at 5, so the popup stays put
        // while more of the word is typed.
        EXPECT_FLOAT_EQ(popup->Pos.x, m.origin.x + m.textStart + 4.0f * m.advance);
        EXPECT_FLOAT_EQ(popup->Pos.y, m.origin.y + m.lineHeight);
    }
    cf.f.type("l");
    cf.f.frame();
    EXPECT_EQ(cf.e().autoCompleteState().suggestions, (std::vector<std::string>{"play", "player", "plot"}));
    // Up on the first row selects the last; Down on the last the first.
    cf.f.press(ImGuiKey_UpArrow);
    EXPECT_EQ(cf.e().autoCompleteState().selected, 2u);
    cf.f.press(ImGuiKey_DownArrow);
    EXPECT_EQ(cf.e().autoCompleteState().selected, 0u);
    // Moves from row 0 to row 1, "player", the entry that Tab accepts below.
    cf.f.press(ImGuiKey_DownArrow);
    // The keys went to the popup, not to the caret.
    EXPECT_EQ(cf.e().currentCursor().caret, (Coord{0, 6}));
    cf.f.press(ImGuiKey_Tab);
    cf.f.frame();
    EXPECT_EQ(cf.code.text(), "x = player");
    EXPECT_FALSE(cf.e().autoCompleteActive());
    // One undo step takes the completion back.
    cf.e().undo();
    EXPECT_EQ(cf.code.text(), "x = pl");
}

// With the caret at 2 in "pitXX" only "pi" is used for filtering, since no word in the list starts
// with "pitXX". Accepting still replaces all five letters, so no "tXX" is left behind the inserted
// word.
TEST(CodeEditorCompletion, AcceptReplacesTheWholeWordAndEscapeCancels) {
    CodeFrame cf;
    cf.code.setCompletion(completeFromWords);
    cf.code.setText("pitXX + 1");
    cf.f.frame();
    cf.e().setCursor({0, 2});
    cf.f.frame();
    cf.f.press(kCtrl | ImGuiKey_Space);
    cf.f.frame();
    ASSERT_TRUE(cf.e().autoCompleteActive());
    EXPECT_EQ(cf.e().autoCompleteState().suggestions, (std::vector<std::string>{"pitch"}));
    cf.f.press(ImGuiKey_Enter);
    cf.f.frame();
    EXPECT_EQ(cf.code.text(), "pitch + 1");

    // The same request again, this time ended with Escape: the popup closes and the text keeps its
    // content.
    cf.e().setCursor({0, 2});
    cf.f.press(kCtrl | ImGuiKey_Space);
    cf.f.frame();
    ASSERT_TRUE(cf.e().autoCompleteActive());
    cf.f.press(ImGuiKey_Escape);
    cf.f.frame();
    EXPECT_FALSE(cf.e().autoCompleteActive());
    EXPECT_EQ(cf.code.text(), "pitch + 1");
}

// "pl" has three suggestions, so 99 points past the end. Tab must then insert neither a suggestion
// nor any spaces.
TEST(CodeEditorCompletion, OutOfRangeSelectionAcceptsNothing) {
    CodeFrame cf;
    cf.code.setCompletion(completeFromWords);
    cf.code.setText("pl");
    cf.f.frame();
    cf.e().setCursor({0, 2});
    cf.f.press(kCtrl | ImGuiKey_Space);
    cf.f.frame();
    ASSERT_TRUE(cf.e().autoCompleteActive());
    cf.e().setAutoCompleteSelection(99);
    cf.f.press(ImGuiKey_Tab);
    cf.f.frame();
    EXPECT_EQ(cf.code.text(), "pl");
}

// The popup treats an empty result in two ways. Opened by typing, it closes within two frames;
// opened with Ctrl+Space, it stays and is marked as manual.
TEST(CodeEditorCompletion, NoSuggestionsOnlyForAnExplicitRequest) {
    CodeFrame cf;
    cf.code.setCompletion(completeFromWords);
    cf.code.setText("");
    cf.f.frame();
    // Typing a word nothing completes: the popup closes again.
    cf.f.type("q");
    cf.f.frame();
    cf.f.frame();
    EXPECT_FALSE(cf.e().autoCompleteActive());
    // The chord: the popup stays with its empty text.
    cf.f.press(kCtrl | ImGuiKey_Space);
    cf.f.frame();
    EXPECT_TRUE(cf.e().autoCompleteActive());
    EXPECT_TRUE(cf.e().autoCompleteState().suggestions.empty());
    EXPECT_TRUE(cf.e().autoCompleteState().manual);
}

TEST(CodeEditorCompletion, ClosesWhenTheCaretLeavesTheWord) {
    CodeFrame cf;
    cf.code.setCompletion(completeFromWords);
    // The empty first line gives the typed letters a word of their own, and "next" on the second
    // line is a place for the caret to move to later.
    cf.code.setText("\nnext");
    cf.f.frame();
    cf.f.type("pi");
    cf.f.frame();
    ASSERT_TRUE(cf.e().autoCompleteActive());
    // Backspacing to the word start closes it.
    cf.f.press(ImGuiKey_Backspace);
    cf.f.press(ImGuiKey_Backspace);
    cf.f.frame();
    EXPECT_FALSE(cf.e().autoCompleteActive());
    cf.f.type("pl");
    cf.f.frame();
    ASSERT_TRUE(cf.e().autoCompleteActive());
    // Another line closes it too.
    cf.e().setCursor({1, 1});
    cf.f.frame();
    cf.f.frame();
    EXPECT_FALSE(cf.e().autoCompleteActive());
}

// Asks for completion at the end of three texts. In a comment even the explicit chord opens
// nothing; a string does allow it, also when its closing quote has not been typed yet.
TEST(CodeEditorCompletion, CommentsNeverStringsAlways) {
    lumo::ui::CodeLanguage words;
    words.lineComment = "#";
    words.doubleQuoteStrings = true;
    struct Case {
        const char* text;
        bool opens;
    };
    for (const Case c : {Case{"# pl", false}, Case{"\"pl", true}, Case{"pl", true}}) {
        SCOPED_TRACE(c.text);
        // A new frame for each text, so that a popup left open by one case cannot pass for the
        // next one's.
        CodeFrame cf;
        cf.code.setLanguage(words);
        cf.code.setCompletion(completeFromWords);
        cf.code.setText(c.text);
        cf.f.frame();
        cf.e().setCursor(cf.e().endOfText());
        cf.f.press(kCtrl | ImGuiKey_Space);
        cf.f.frame();
        EXPECT_EQ(cf.e().autoCompleteActive(), c.opens);
    }
}

// Sets a working callback first and then an empty one, which must replace it. The counter shows
// that the first is not called again, and the final text shows that typing still works and that
// the chord inserts nothing.
TEST(CodeEditorCompletion, AnEmptyCallbackTurnsCompletionOff) {
    CodeFrame cf;
    int calls = 0;
    cf.code.setCompletion([&](lumo::ui::CompletionRequest& r) {
        ++calls;
        completeFromWords(r);
    });
    cf.code.setCompletion({});
    cf.code.setText("");
    cf.f.frame();
    cf.f.type("pl");
    cf.f.frame();
    cf.f.press(kCtrl | ImGuiKey_Space);
    cf.f.frame();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(cf.e().autoCompleteActive());
    EXPECT_EQ(cf.code.text(), "pl");
}

// ---- Console and call tip -----------------------------------------------------------

TEST(CodeEditorInterface, ConsoleFollowsTheEndAndCallTipStaysOnScreen) {
    lumo::ui::test::UiHarness h(ImVec2(400, 300));
    bool atBottom = false;
    const std::vector<std::string> none;
    // With no lines there is nothing to scroll, and that counts as being at the end.
    h.frame([&](ImDrawList*) { atBottom = lumo::ui::consoleView("console", {0, 0, 200, 100}, none); });
    EXPECT_TRUE(atBottom);
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) lines.push_back("line " + std::to_string(i));
    // ImGui knows the height of the contents only once they have been laid out, so scrolling to
    // the end takes effect a frame later; three frames let it settle.
    for (int i = 0; i < 3; ++i)
        h.frame([&](ImDrawList*) { atBottom = lumo::ui::consoleView("console", {0, 0, 200, 100}, lines); });
    EXPECT_TRUE(atBottom);

    // Near the top edge the tip opens below the caret row; near the right edge
    // it is shifted left.
    CodeEditor::DrawResult at;
    // A made-up draw result puts the caret 10 pixels from the right edge of a 400-pixel screen and
    // 2 pixels from the top, so the tip fits neither above the row nor to its right.
    at.caretX = 390.0f;
    at.caretY = 2.0f;
    at.lineHeight = 14.0f;
    const std::string_view args[] = {"pitch", "velocity"};
    ImDrawList* fg = nullptr;
    h.frame([&](ImDrawList*) {
        lumo::ui::callTip(at, "play", args, 1);
        fg = ImGui::GetForegroundDrawList();
    });
    (void)fg;
    // The limits start inside out, so the first vertex sets both corners and the later ones only
    // widen the box.
    ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    {
        lumo::ui::ContextGuard guard(h.ui());
        // The list keeps its vertices after the frame has ended and is cleared when the next one
        // uses it, so it has to be read before another frame is drawn.
        const ImDrawList* list = ImGui::GetForegroundDrawList(ImGui::GetMainViewport());
        for (const ImDrawVert& v : list->VtxBuffer) {
            lo = ImVec2(std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y));
            hi = ImVec2(std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y));
        }
    }
    // The caret row ends at 2 + 14 = 16, and no part of the tip may reach above that.
    EXPECT_GE(lo.y, at.caretY + at.lineHeight);
    EXPECT_LE(hi.x, 401.5f); // the outline's anti-aliased edge
    EXPECT_GE(lo.x, 0.0f);
}

} // namespace

} // namespace code_editor_widget_test
} // namespace
