/*
 * Drives the editor's text, cursors and searches directly, without drawing a frame. The tests load
 * UTF-8 with setText, and the glyphs decoded there are what text(), the word steps, the searches
 * and the markers then work on. A position is a line and a glyph index, while a column counts
 * display width, so a tab or a wide character makes the two differ. Columns, tab widths and
 * bracket pairs are read after update(), apart from one check of the state before it. The tests of
 * overlapping cursors call normaliseCursors() before they read the merged list.
 */
#include "code_editor/text_editor.h"
#include "code_editor/unicode_tables.h"

#include "editor_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace text_model_test {

using namespace code_editor_test;

namespace {

// One load and its result: the bytes given to setText, the UTF-16 lines expected from them and the
// UTF-8 read back. The last differs from the input where carriage returns are dropped or bytes are
// replaced.
struct TextCase {
    const char* name;
    std::string utf8;
    std::vector<std::u16string> lines;
    std::string back;  // what text() gives
};

} // namespace

TEST(TextEditorModel, SetTextAndGetText) {
    // A string and not a character, so that + joins replacement characters where two char16_t
    // values would be added as numbers.
    const std::u16string fffd(1, u'\uFFFD');
    // Each byte of a malformed sequence becomes a replacement character of its own, so E2 82
    // before a line feed gives two, while a complete four-byte sequence gives one. The NUL case
    // passes its length, as a string built from the bare literal would end at the NUL. Some
    // literals are split so that a following letter such as "b" is not read as part of the hex
    // escape.
    const std::vector<TextCase> cases = {
        {"empty", "", {u""}, ""},
        {"one line feed", "\n", {u"", u""}, "\n"},
        {"ascii", "let x\n  y", {u"let x", u"  y"}, "let x\n  y"},
        {"crlf", "a\r\nb\r\n", {u"a", u"b", u""}, "a\nb\n"},
        {"lone cr dropped", "a\rb", {u"ab"}, "ab"},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", {u"\u00E9\u20AC"}, "\xC3\xA9\xE2\x82\xAC"},
        {"cjk", "\xE4\xB8\x80x", {u"\u4E00x"}, "\xE4\xB8\x80x"},
        // Beyond U+FFFF: one replacement character per complete sequence.
        {"four bytes", "a\xF0\x9F\x98\x80" "b", {u"a\uFFFDb"}, "a\xEF\xBF\xBD" "b"},
        // A truncated sequence never eats the line feed after it.
        {"truncated two before lf", "\xC3\nx", {fffd, u"x"}, "\xEF\xBF\xBD\nx"},
        {"truncated three before lf", "\xE2\x82\nx", {fffd + fffd, u"x"}, "\xEF\xBF\xBD\xEF\xBF\xBD\nx"},
        {"truncated four before lf", "\xF0\x9F\x98\n", {fffd + fffd + fffd, u""},
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n"},
        {"lead at end", "ab\xE2", {u"ab" + fffd}, "ab\xEF\xBF\xBD"},
        {"lone continuation", "\x80x", {fffd + u"x"}, "\xEF\xBF\xBDx"},
        {"overlong slash", "\xC0\xAF", {fffd + fffd}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong three", "\xE0\x80\xAF", {fffd + fffd + fffd}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", {fffd + fffd + fffd}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {fffd + fffd + fffd + fffd},
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"byte FF", "\xFF\n\xFE", {fffd, fffd}, "\xEF\xBF\xBD\n\xEF\xBF\xBD"},
        {"nul kept", std::string("a\0b", 3), {std::u16string(u"a\0b", 3)}, std::string("a\0b", 3)},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextEditor e;
        e.setText(c.utf8);
        EXPECT_EQ(lines(e), c.lines);
        EXPECT_EQ(e.text(), c.back);
        // Everything read back is valid UTF-8 and reads back the same.
        TextEditor again;
        // A replacement character is written as the valid sequence EF BF BD, so a second load must
        // decode it to the same single glyph and the number of glyphs cannot grow from one load to
        // the next.
        again.setText(e.text());
        EXPECT_EQ(lines(again), c.lines);
    }
}

TEST(TextEditorModel, VeryLongLinesAndManyLines) {
    TextEditor e;
    const std::string longLine(200000, 'x');
    e.setText(longLine + "\n" + longLine);
    ASSERT_EQ(e.lineCount(), 2u);
    // Both lines are at full length, so nothing is cut off or wrapped into further lines.
    EXPECT_EQ(e.line(1).glyphs.size(), 200000u);
    EXPECT_EQ(e.text(), longLine + "\n" + longLine);

    std::string many;
    for (int i = 0; i < 100000; ++i) many += "line " + std::to_string(i) + "\n";
    e.setText(many);
    // The final line feed opens one more, empty line, hence 100001 lines for 100000 feeds.
    EXPECT_EQ(e.lineCount(), 100001u);
    EXPECT_EQ(e.text(), many);
    // The range ends at the start of that empty line, so it takes in the line feed before it.
    EXPECT_EQ(e.text({99999, 0}, {100000, 0}), "line 99999\n");
}

TEST(TextEditorModel, TabsBecomeSpacesUpToTheNextStop) {
    struct Case {
        std::string utf8;
        std::u16string line;
    };
    // Stops lie every four columns. In "ab\tc" the tab starts at column 2 and becomes two spaces,
    // while in "abcd\tc" it starts on a stop and becomes a full four.
    const std::vector<Case> cases = {
        {"\tx", u"    x"},
        {"ab\tc", u"ab  c"},
        {"abcd\tc", u"abcd    c"},
        {"\xE4\xB8\x80\t", u"\u4E00  "},           // wide: two columns, then two spaces
        {"\xEF\xBC\xA1\t", u"\uFF21   "},           // fullwidth A counts one column
        {"a\n\tb", u"    b"},                        // each line counts from its own start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        TextEditor e;
        // The setting is on before the text arrives, so the tabs are converted as the text is read
        // in.
        e.setTabsToSpaces(true);
        e.setText(c.utf8);
        // The last line is the one with the tab in every case, including the one with two lines.
        EXPECT_EQ(lineText(e, e.lineCount() - 1), c.line);
    }
    // Without conversion a tab stays one glyph.
    TextEditor e;
    e.setText("a\tb");
    EXPECT_EQ(lineText(e, 0), u"a\tb");
}

TEST(TextEditorModel, TabSizeIsClamped) {
    TextEditor e;
    e.setTabSize(0);
    EXPECT_EQ(e.tabSize(), TextEditor::kMinTabSize);
    e.setTabSize(1000000);
    EXPECT_EQ(e.tabSize(), TextEditor::kMaxTabSize);
    // A tab size that would divide by zero or overflow a glyph's width is never used.
    e.setTabSize(0);
    e.setTabsToSpaces(true);
    e.setText("\t\ta\n\tb");
    // At the smallest size every column is a stop, so each of the two tabs turns into a single
    // space.
    EXPECT_EQ(lineText(e, 0), u"  a");
    // Conversion goes off again so that the tab stays a glyph whose own width can be read.
    e.setTabsToSpaces(false);
    e.setTabSize(~std::uint64_t{0});
    e.setText("x\ty");
    e.update();
    // The "x" takes column 0, and the tab runs from column 1 to the stop at 255, so it is 254 wide
    // even though the requested size was the largest 64-bit value.
    EXPECT_EQ(e.line(0).glyphs[1].width, 254u);
    EXPECT_EQ(e.line(0).indent, 0u);
}

TEST(TextEditorModel, IndentIsTheWidthOfLeadingBlanks) {
    TextEditor e;
    e.setText("  a\n\tb\n \t c\nd  \n\t");
    // In the third line the blank takes column 0, the tab reaches column 4 and one more blank
    // makes 5. Blanks after the "d" do not count, and a line of nothing but a tab has its full
    // width as indent.
    const std::vector<std::uint64_t> expected = {2, 4, 5, 0, 4};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(e.line(i).indent, expected[i]) << "line " << i;
}

TEST(TextEditorModel, ColumnsAndCoordinates) {
    TextEditor e;
    // a, tab, U+4E00 (wide), b: columns 0, 1..3, 4..5, 6.
    e.setText("a\t\xE4\xB8\x80" "b\n\n\xE4\xB8\x80");
    // Until update() has run, the answer is row 0 and column 0 even for a position further along
    // the line.
    EXPECT_EQ(e.rowColumnOf({0, 2}), (TextEditor::RowColumn{0, 0})) << "before the first layout";
    e.update();
    struct ColumnCase {
        Coord at;
        std::uint64_t column;
    };
    // The tab starts at column 1 and is three wide, so the character after it starts at column 4.
    // An index at the end of a line gives the line's total width, here 7.
    for (const ColumnCase& c : std::vector<ColumnCase>{{{0, 0}, 0}, {{0, 1}, 1}, {{0, 2}, 4}, {{0, 3}, 6},
                                                       {{0, 4}, 7}, {{1, 0}, 0}, {{2, 1}, 2}}) {
        EXPECT_EQ(e.coordinateToColumn(c.at), c.column) << c.at.line << "," << c.at.index;
        EXPECT_EQ(e.rowColumnOf(c.at), (TextEditor::RowColumn{c.at.line, c.column}));
    }
    struct AtCase {
        std::uint64_t row, column;
        Coord expected;
    };
    // The way back picks the nearer edge of the glyph under the column. The tab spans columns 1 to
    // 4, so 2 goes to its start and 3 to its end. The wide character spans 4 to 6, and the tie at
    // 5 goes to its start. Columns past the end of a line give its end, but a row past the last
    // one gives the start of the text.
    const std::vector<AtCase> at = {
        {0, 0, {0, 0}}, {0, 1, {0, 1}},
        {0, 2, {0, 1}}, {0, 3, {0, 2}}, {0, 4, {0, 2}},  // a tab: its left half goes before it
        {0, 5, {0, 2}},                                  // wide glyph: the middle goes before
        {0, 6, {0, 3}}, {0, 7, {0, 4}}, {0, 99, {0, 4}}, {1, 3, {1, 0}}, {2, 1, {2, 0}}, {2, 2, {2, 1}},
        {7, 0, {0, 0}},  // past the last row
    };
    for (const AtCase& c : at) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        EXPECT_EQ(e.coordinateAt(c.row, c.column), c.expected);
    }
}

TEST(TextEditorModel, ClampAndCharAt) {
    TextEditor e;
    e.setText("abc\nde\nf");
    // A line past the end gives the end of the whole text, whatever the index. An index past the
    // end of an existing line gives only the end of that line.
    EXPECT_EQ(e.clamp({10, 0}), (Coord{2, 1}));
    EXPECT_EQ(e.clamp({1, 10}), (Coord{1, 2}));
    EXPECT_EQ(e.clamp({0, 2}), (Coord{0, 2}));
    EXPECT_EQ(e.charAt({0, 1}), u'b');
    // The position after the last character is valid but holds no character, so the replacement
    // character comes back.
    EXPECT_EQ(e.charAt({1, 2}), TextEditor::kReplacementChar);
    EXPECT_EQ(e.text({0, 1}, {2, 1}), "bc\nde\nf");
    // Equal ends give an empty string.
    EXPECT_EQ(e.text({1, 1}, {1, 1}), "");
}

TEST(TextEditorModel, CharacterAndWordSteps) {
    TextEditor e;
    e.setText("foo  bar(x, y_z)\n\n  a b\n\xC3\xA9t\xC3\xA9 \xE4\xB8\x80");
    struct StepCase {
        Coord from;
        bool right, word;
        Coord to;
    };
    // In the first line "bar" covers 5 to 7, the opening bracket is at 8, "x" at 9, "y_z" covers
    // 12 to 14 and the closing bracket is at 15, so the line ends at 16. A word step to the right
    // skips blanks and stops after the next run of word characters or of punctuation. To the left
    // it stops at the start of such a run. Crossing a line break goes on into the neighbouring
    // line, but an empty line ends the step.
    const std::vector<StepCase> cases = {
        {{0, 0}, true, false, {0, 1}},
        {{0, 16}, true, false, {1, 0}},   // end of a line: start of the next
        {{3, 5}, true, false, {3, 5}},    // end of the text stays
        {{0, 0}, false, false, {0, 0}},   // start of the text stays
        {{2, 0}, false, false, {1, 0}},
        {{0, 0}, true, true, {0, 3}},
        {{0, 3}, true, true, {0, 8}},     // over blanks, then the word
        {{0, 8}, true, true, {0, 9}},     // punctuation run
        {{0, 9}, true, true, {0, 10}},    // one-character word
        {{0, 11}, true, true, {0, 15}},   // blank then y_z
        {{0, 16}, true, true, {1, 0}},
        {{1, 0}, true, true, {2, 3}},     // next line, blanks, then a
        {{2, 3}, true, true, {2, 5}},     // one-character word b
        {{3, 0}, true, true, {3, 3}},     // non-ASCII letters are word characters
        {{0, 8}, false, true, {0, 5}},
        {{0, 5}, false, true, {0, 0}},
        {{0, 10}, false, true, {0, 9}},   // one-character word x
        {{2, 5}, false, true, {2, 4}},    // one-character word b
        {{2, 4}, false, true, {2, 2}},
        {{2, 0}, false, true, {1, 0}},    // start of a line: end of the previous (empty) line
        {{3, 0}, false, true, {2, 4}},    // start of a line: last word of the previous one
        {{3, 5}, false, true, {3, 4}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.line << "," << c.from.index << (c.right ? " right" : " left")
                                        << (c.word ? " word" : ""));
        const Coord got = c.right ? e.stepRight(c.from, c.word) : e.stepLeft(c.from, c.word);
        EXPECT_EQ(got, c.to) << got.line << "," << got.index;
    }
}

TEST(TextEditorModel, WordRangeAt) {
    TextEditor e;
    e.setText("ab  cd+=e");
    struct Case {
        std::uint64_t index;
        bool big;
        std::uint64_t from, to;
    };
    // The runs are "ab" from 0 to 2, blanks from 2 to 4, "cd" from 4 to 6, "+=" from 6 to 8 and
    // "e" at 8. At 9, the end of the line, no run starts, so the one that ends there is taken. In
    // big mode only word characters form a range: blanks and punctuation give an empty one at the
    // index itself, even at 6, where "cd" ends.
    const std::vector<Case> cases = {
        {0, false, 0, 2}, {1, false, 0, 2},
        {2, false, 2, 4},  // a run's start wins over the previous run's end
        {3, false, 2, 4}, {4, false, 4, 6}, {6, false, 6, 8}, {9, false, 8, 9},
        {3, true, 3, 3},  // big word on blanks: empty
        {6, true, 6, 6}, {5, true, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << (c.big ? " big" : ""));
        const auto [a, b] = e.wordRangeAt({0, c.index}, c.big);
        EXPECT_EQ(a, (Coord{0, c.from}));
        EXPECT_EQ(b, (Coord{0, c.to}));
    }
}

TEST(TextEditorModel, CharacterClasses) {
    using namespace lumo::text;
    for (const char16_t c : {u'\t', u'\n', u'\v', u'\f', u'\r', u' ', u'\u0085', u'\u00A0', u'\u1680', u'\u2000',
                             u'\u200A', u'\u2028', u'\u2029', u'\u202F', u'\u205F', u'\u3000'})
        EXPECT_TRUE(isWhitespace(c)) << std::hex << int(c);
    // Several of these are invisible, such as the zero width space U+200B, but they do not count
    // as blanks, so a word step does not skip them as it skips spaces.
    for (const char16_t c : {u'a', u'_', u'\u200B', u'\u180E', u'\uFEFF', u'\u0001'})
        EXPECT_FALSE(isWhitespace(c)) << std::hex << int(c);
    // Letters and digits of other scripts count too, which lets word steps and whole-word searches
    // work beyond ASCII.
    for (const char16_t c : {u'a', u'Z', u'0', u'_', u'\u00E9', u'\u0416', u'\u4E00', u'\u0663'})
        EXPECT_TRUE(isWordChar(c)) << std::hex << int(c);
    for (const char16_t c : {u'-', u' ', u'\u00B7', u'\u2014', u'\u3000'})
        EXPECT_FALSE(isWordChar(c)) << std::hex << int(c);
    // Identifier start excludes digits and combining marks; continue admits them.
    EXPECT_TRUE(isIdentifierStart(u'_'));
    EXPECT_FALSE(isIdentifierStart(u'1'));
    EXPECT_TRUE(isIdentifierStart(u'\u00E9'));
    EXPECT_FALSE(isIdentifierStart(u'\u0301'));
    // A combining accent may follow a letter but not start a name, so a name with separately
    // stored accents stays in one piece.
    EXPECT_TRUE(isIdentifierContinue(u'\u0301'));
    EXPECT_TRUE(isIdentifierContinue(u'9'));
    EXPECT_FALSE(isIdentifierContinue(u'\u00B8'));  // a cedilla is no identifier character
    // Alternating upper and lower case in one range (Latin Extended-A).
    EXPECT_TRUE(isIdentifierStart(u'\u0100'));
    EXPECT_TRUE(isIdentifierStart(u'\u0101'));
    // Wide characters: the editor's fixed list.
    const std::vector<std::pair<char16_t, bool>> wide = {
        {u'a', false},      {u'\u10FF', false}, {u'\u1100', true},  {u'\u115F', true},  {u'\u1160', false},
        {u'\u23F0', true},  {u'\u23F1', false}, {u'\u3000', false}, {u'\u3001', true},  {u'\u4E00', true},
        {u'\uAC00', true},  {u'\uD7A3', true},  {u'\uD7A4', false}, {u'\uFE6B', true},  {u'\uFF01', false},
        {u'\uFF21', false}, {u'\u2630', true},  {u'\u31EF', true},  {u'\u2FFF', true},
    };
    // The ideographic space U+3000 and the fullwidth letters are not wide here, although their
    // neighbours such as U+3001 are. The tab test depends on this when it counts a fullwidth A as
    // one column.
    for (const auto& [c, w] : wide) EXPECT_EQ(isWide(c), w) << std::hex << int(c);
    // Simple case folding.
    const std::vector<std::pair<char16_t, char16_t>> fold = {
        {u'A', u'a'},           {u'a', u'a'},           {u'\u00C9', u'\u00E9'}, {u'\u0100', u'\u0101'},
        {u'\u0101', u'\u0101'}, {u'\u0139', u'\u013A'}, {u'\u0410', u'\u0430'}, {u'\uFF21', u'\uFF41'},
        {u'\u00B5', u'\u00B5'}, {u'1', u'1'},
    };
    // The capital has the even code in the pair U+0100 and U+0101 but the odd one in U+0139 and
    // U+013A, so folding by parity alone would go wrong. The micro sign U+00B5 stays as it is.
    for (const auto& [c, f] : fold) EXPECT_EQ(foldCase(c), f) << std::hex << int(c);
}

TEST(TextEditorModel, CursorsMergeWhenTheyOverlap) {
    TextEditor e;
    e.setText("abcdefghij");
    e.setSelection({0, 0}, {0, 4});
    e.addCursor({0, 6}, {0, 3});  // overlaps the first, runs backwards
    e.addCursor({0, 6}, {0, 8});  // touches the second only
    e.addCursor({0, 7}, {0, 7});  // inside the third: dropped
    // The first two ranges, 0 to 4 and 3 to 6, join into 0 to 6. The third starts exactly where
    // that ends and stays apart, as touching is not overlapping, and the empty cursor at 7 falls
    // inside it.
    e.normaliseCursors();
    const auto& cs = e.cursors();
    ASSERT_EQ(cs.cursors.size(), 2u);
    EXPECT_EQ(cs.cursors[0].anchor, (Coord{0, 6}));
    EXPECT_EQ(cs.cursors[0].caret, (Coord{0, 0}));  // keeps the later cursor's direction
    EXPECT_TRUE(cs.cursors[0].main);
    EXPECT_EQ(cs.cursors[1].start(), (Coord{0, 6}));
    EXPECT_EQ(cs.cursors[1].end(), (Coord{0, 8}));
    // The main and current roles pass to whichever cursor took in their holder. The first cursor
    // was main and went into entry 0, and the last one added was current and went into entry 1.
    // The indices and the flags on the cursors must agree.
    EXPECT_EQ(cs.mainIndex, 0u);
    EXPECT_EQ(cs.currentIndex, 1u);
    EXPECT_TRUE(cs.cursors[1].current);
    EXPECT_FALSE(cs.cursors[0].current);
}

TEST(TextEditorModel, AWideSelectionSwallowsEveryCursorItReaches) {
    TextEditor e;
    e.setText("abcdefghij");
    e.setSelection({0, 0}, {0, 9});
    e.addCursor({0, 2}, {0, 2});
    e.addCursor({0, 5}, {0, 8});
    e.addCursor({0, 9}, {0, 10});  // starts where the selection ends: stays apart
    // The range from 5 to 8 starts after the empty cursor at 2 has ended, so a comparison with
    // that neighbour alone would keep it. Each cursor has to be measured against how far the
    // merged range reaches, which is 9.
    e.normaliseCursors();
    const auto& cs = e.cursors().cursors;
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0].start(), (Coord{0, 0}));
    EXPECT_EQ(cs[0].end(), (Coord{0, 9}));
    EXPECT_EQ(cs[1].start(), (Coord{0, 9}));
    EXPECT_EQ(cs[1].end(), (Coord{0, 10}));
}

TEST(TextEditorModel, SecondaryCursorsAndSelectionExtension) {
    TextEditor e;
    e.setText("one two\nthree");
    // This selection runs backwards, with the anchor at 4 and the caret at 2, which matters when
    // it is collapsed further down.
    e.setSelection({0, 4}, {0, 2});
    // The cursor added last becomes the current one, and the extensions below act on it, not on
    // the main cursor.
    e.addCursor({1, 0}, {1, 3});
    EXPECT_TRUE(e.anySelection());
    EXPECT_TRUE(e.currentHasSelection());
    e.extendCurrentSelectionTo({1, 2});  // inside: nothing changes
    EXPECT_EQ(e.currentCursor().caret, (Coord{1, 3}));
    e.extendCurrentSelectionTo({0, 6});  // before it: anchored at the far end
    EXPECT_EQ(e.currentCursor().anchor, (Coord{1, 3}));
    EXPECT_EQ(e.currentCursor().caret, (Coord{0, 6}));
    e.removeSecondaryCursors(true);
    ASSERT_EQ(e.cursors().cursors.size(), 1u);
    // The collapsed cursor goes to the larger end of the old selection, 4, and not to 2, where its
    // caret was.
    EXPECT_EQ(e.mainCursor().caret, (Coord{0, 4}));
    EXPECT_FALSE(e.mainCursor().hasSelection());
    e.setCursor({9, 9});
    EXPECT_EQ(e.mainCursor().caret, (Coord{1, 5}));
}

TEST(TextEditorModel, AddNextOccurrenceWrapsAndRespectsWholeWords) {
    TextEditor e;
    e.setText("ab abc ab\nxab ab");
    e.setSelection({0, 7}, {0, 9});
    e.addNextOccurrence(true);
    // The "ab" inside "xab" at index 1 comes first but is no whole word, so the match at index 4
    // is taken.
    EXPECT_EQ(e.currentCursor().start(), (Coord{1, 4}));
    e.addNextOccurrence(true);  // wraps to the start of the text
    EXPECT_EQ(e.currentCursor().start(), (Coord{0, 0}));
    e.addNextOccurrence(false);  // any occurrence: inside abc
    EXPECT_EQ(e.currentCursor().start(), (Coord{0, 3}));
    // The starting selection and the three additions all stay, as none of them overlap.
    EXPECT_EQ(e.cursors().cursors.size(), 4u);
}

TEST(TextEditorModel, SearchAcrossLinesAndCase) {
    TextEditor e;
    e.setText("Alpha beta\n\xC3\x89T\xC3\x89 gamma");
    struct Case {
        Coord from;
        std::string text;
        bool caseSensitive, wholeWord;
        bool found;
        Coord start, end;
    };
    const std::vector<Case> cases = {
        {{0, 0}, "beta", true, false, true, {0, 6}, {0, 10}},
        {{0, 7}, "beta", true, false, true, {0, 6}, {0, 10}},  // wraps around
        {{0, 0}, "ALPHA", true, false, false, {}, {}},
        {{0, 0}, "ALPHA", false, false, true, {0, 0}, {0, 5}},
        {{0, 0}, "\xC3\xA9t\xC3\xA9", false, false, true, {1, 0}, {1, 3}},  // folds beyond ASCII
        {{0, 0}, "beta\n\xC3\x89T", true, false, true, {0, 6}, {1, 2}},
        {{0, 0}, "beta\n\xC3\x89T", true, true, false, {}, {}},  // whole words never span lines
        {{0, 0}, "amm", true, true, false, {}, {}},
        {{0, 0}, "gamma", true, true, true, {1, 4}, {1, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TextEditor::SearchResult r = e.search(c.from, c.text, c.caseSensitive, c.wholeWord);
        EXPECT_EQ(r.found, c.found);
        // Positions are compared only for a match, so the empty coordinates in the failing cases
        // are mere placeholders.
        if (r.found && c.found) {
            EXPECT_EQ(r.start, c.start);
            EXPECT_EQ(r.end, c.end);
        }
    }
}

TEST(TextEditorModel, ExpandSelectionGrowsOutward) {
    TextEditor e;
    e.setLanguage(&TextEditor::Language::lua());
    e.setText("f(a, (bc))");
    e.update();  // pairs the brackets
    // The caret stands between "b" and "c", inside both bracket pairs. Each call then widens the
    // selection in turn to the contents of a pair and to the pair with its brackets. The leading
    // "f" is never taken in, as it lies outside the outer pair.
    e.setCursor({0, 7});
    e.expandSelection();
    EXPECT_EQ(e.text(e.mainCursor().start(), e.mainCursor().end()), "bc");
    e.expandSelection();
    EXPECT_EQ(e.text(e.mainCursor().start(), e.mainCursor().end()), "(bc)");
    e.expandSelection();
    EXPECT_EQ(e.text(e.mainCursor().start(), e.mainCursor().end()), "a, (bc)");
    e.expandSelection();
    EXPECT_EQ(e.text(e.mainCursor().start(), e.mainCursor().end()), "(a, (bc))");
    e.expandSelection();  // no enclosing pair: unchanged
    EXPECT_EQ(e.text(e.mainCursor().start(), e.mainCursor().end()), "(a, (bc))");
}

TEST(TextEditorModel, MarkersAttachToLinesAndClear) {
    TextEditor e;
    e.setText("a\nb\nc\nd");
    e.addMarker(9, 1, 2, "x", "y");  // past the end: nothing
    EXPECT_TRUE(e.markers().empty());
    e.addMarker(1, 0xFF0000FF, 0xFF00FF00, "one", "one text");
    e.addMarker(3, 0xFF0000FF, 0, "three", "");
    // A line stores the place of its marker counted from 1, so the second marker gives 2 and 0
    // means that the line has none.
    EXPECT_EQ(e.line(1).marker, 1u);
    EXPECT_EQ(e.line(3).marker, 2u);
    EXPECT_EQ(e.markers().size(), 2u);

    e.clearMarkers();
    EXPECT_TRUE(e.markers().empty());
    // The lines must be reset along with the list, or a line would still refer to a marker that is
    // gone.
    EXPECT_EQ(e.line(1).marker, 0u);
}

TEST(TextEditorModel, FindCommandsSelectMatches) {
    TextEditor e;
    e.setText("cat dog cat\nCAT");
    e.findFirst("cat", true, false);
    EXPECT_EQ(e.mainCursor().anchor, (Coord{0, 0}));
    // The match is selected forwards, with the caret at its end, and the next search goes on from
    // there to the "cat" at index 8.
    EXPECT_EQ(e.mainCursor().caret, (Coord{0, 3}));
    e.findNext("cat", true, false);
    EXPECT_EQ(e.mainCursor().start(), (Coord{0, 8}));
    e.findNext("cat", true, false);  // the last match: wraps to the first
    EXPECT_EQ(e.mainCursor().start(), (Coord{0, 0}));

    e.selectAllOccurrences("cat", false, false);
    ASSERT_EQ(e.cursors().cursors.size(), 3u);
    // Ignoring case also finds "CAT" in the second line. The last match becomes the current
    // cursor.
    EXPECT_EQ(e.cursors().currentIndex, 2u);
    EXPECT_EQ(e.currentCursor().start(), (Coord{1, 0}));

    e.setSelection({0, 5}, {0, 4});
    e.findNext("bird", true, false);  // not found: one cursor, caret at the larger end
    ASSERT_EQ(e.cursors().cursors.size(), 1u);
    // A failed findNext keeps the selected range but turns it forwards, so the caret moves from 4
    // to 5.
    EXPECT_EQ(e.mainCursor().caret, (Coord{0, 5}));
    EXPECT_EQ(e.mainCursor().anchor, (Coord{0, 4}));
    e.selectAllOccurrences("bird", true, false);
    // A failed selectAllOccurrences, by contrast, drops the selection.
    EXPECT_FALSE(e.mainCursor().hasSelection());
}

TEST(TextEditorModel, ClearLeavesOneEmptyLineAndNoHistory) {
    TextEditor e;
    e.setText("abc\ndef");
    e.setCursor({1, 2});
    // Typing gives the editor an undo step and the next call a marker, so that clear() has both to
    // remove.
    e.typeChar('x');
    e.addMarker(0, 1, 1, "", "");
    e.clear();
    // The text never has fewer than one line, which leaves the caret at 0, 0 a valid place to
    // stand.
    EXPECT_EQ(e.lineCount(), 1u);
    EXPECT_EQ(e.text(), "");
    EXPECT_FALSE(e.canUndo());
    EXPECT_TRUE(e.markers().empty());
    EXPECT_EQ(e.cursors().cursors.size(), 1u);
    EXPECT_EQ(e.mainCursor().caret, (Coord{0, 0}));
    e.typeChar('y');  // still editable
    EXPECT_EQ(e.text(), "y");
}

} // namespace text_model_test
} // namespace
