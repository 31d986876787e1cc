// What a frame of the editor draws and where it keeps the view.
#include <gtest/gtest.h>

#include <set>

#include "code_editor/gallery_view.h"
#include "editor_frame_fixture.h"

namespace {
namespace render_test {

namespace {

using namespace code_editor_test;
using Coord = TextEditor::Coordinate;
using lumo::ui::test::UiHarness;

// Matches the packed colour exactly, alpha included, so a count means something only if nothing
// else in the frame uses that colour. That is why the caret and bracket tests first put an
// otherwise unused colour into the palette.
std::size_t quadsOfColour(const ImDrawList& list, ImU32 colour) {
    std::size_t n = 0;
    for (const auto& q : UiHarness::quads(list))
        if (q.colour == colour) ++n;
    return n;
}

ImU32 paletteColour(const TextEditor& e, TextEditor::PaletteIndex i) { return e.palette()[std::size_t(i)]; }

// A caret colour that no glyph uses.
void distinctCaret(TextEditor& e) {
    // setPalette takes a whole palette, so the current one is copied and a single entry changed,
    // which leaves the other colours as they were.
    TextEditor::Palette p = e.palette();
    p[std::size_t(TextEditor::PaletteIndex::Cursor)] = 0xFF01FF02;
    e.setPalette(p);
}

TEST(TextEditorRender, GutterHasOneColumnPerDigitOfTheLineCountPlusOne) {
    // digits of (lines + 1): 1 line -> 1, 9 lines -> 2 (10), 99 lines -> 3 (100).
    const struct {
        int lines;
        float digits;
    } cases[] = {{1, 1}, {8, 1}, {9, 2}, {98, 2}, {99, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // Each case gets a fresh editor, so no scroll position or text from the case before can
        // affect the measured margin.
        EditorFrame f;
        std::string text;
        // N lines need N - 1 line feeds, as even an empty text has one line. With 99 lines the
        // gutter makes room for 100, so the text starts at 1 + 3 + 2 = 6 advances.
        for (int i = 1; i < c.lines; ++i) text += "\n";
        f.e.setText(text);
        f.frame();
        const auto m = f.metrics();
        // Left margin 1, the digits, text margin 2.
        EXPECT_FLOAT_EQ(m.textStart, (1.0f + c.digits + 2.0f) * m.advance);
    }
}

TEST(TextEditorRender, DrawsOnlyTheVisibleRows) {
    EditorFrame f;
    std::string text;
    // Every row ends in a line feed, so the text has 100001 lines, the last one empty. That is far
    // more than a view holds, and drawing them all would break the glyph limit below by a wide
    // margin.
    for (int i = 0; i < 100000; ++i) text += "line " + std::to_string(i) + " = value\n";
    f.e.setText(text);
    f.frame();
    f.frame();
    const auto m = f.metrics();
    const std::uint64_t rows = m.lastVisibleRow - m.firstVisibleRow + 1;
    EXPECT_LT(rows, 40u);
    auto drawn = [&] { return UiHarness::text(UiHarness::glyphs(f.list, f.font, f.fontSize)); };
    std::string shown = drawn();
    EXPECT_NE(shown.find("line0=value"), std::string::npos);
    EXPECT_EQ(shown.find("line99999"), std::string::npos);
    // Every glyph of the visible rows and their numbers, nothing more.
    EXPECT_LE(UiHarness::glyphs(f.list, f.font, f.fontSize).size(), rows * 24);

    // With 0 as the second argument the line goes to the top of the view. Two frames follow before
    // the view is read, so a scroll position that takes a frame to apply has settled.
    f.e.scrollToLine(50000, 0, 0.0f);
    f.frame();
    f.frame();
    shown = drawn();
    EXPECT_NE(shown.find("line50000=value"), std::string::npos);
    EXPECT_EQ(shown.find("line0=value"), std::string::npos);
    // The row count from before the scroll still holds, as the view has not changed size. A row
    // here has 15 visible characters, as in "line50000=value", and a five-digit number, 20 glyphs
    // in all and so below the limit of 24.
    EXPECT_LE(UiHarness::glyphs(f.list, f.font, f.fontSize).size(), rows * 24);
}

TEST(TextEditorRender, CaretStaysVisibleWhileTypingAtTheEndOfALongLine) {
    EditorFrame f;
    distinctCaret(f.e);
    // The long line comes second, so the test reaches it with Down and then End, which leaves the
    // caret at column 495, well past the right edge of the view.
    f.e.setText("short\n" + std::string(495, 'a'));
    f.frame();
    f.press(ImGuiKey_DownArrow);
    f.press(ImGuiKey_End);
    // One character and one frame at a time, so that the caret is checked after each step. A check
    // after the last character alone would miss a view that lags behind and catches up later.
    for (char c : std::string("0123456789")) {
        f.type(std::string(1, c));
        f.frame();
        const auto m = f.metrics();
        const auto rc = f.e.rowColumnOf(f.e.currentCursor().caret);
        ASSERT_GE(rc.column, m.firstVisibleColumn);
        ASSERT_LE(rc.column, m.lastVisibleColumn);
    }
    EXPECT_EQ(f.e.rowColumnOf(f.e.currentCursor().caret).column, 505u);
    EXPECT_GT(f.scrollX, 0.0f);
    // The caret is drawn.
    EXPECT_EQ(quadsOfColour(f.list, paletteColour(f.e, TextEditor::PaletteIndex::Cursor)), 1u);
    // Typing inside the visible columns keeps the horizontal scroll.
    const float before = f.scrollX;
    // Three steps left take the caret from column 505 to 502, and the "b" moves it on to 503.
    // These columns are already in view, so the offset must stay exactly the same, not just close.
    f.press(ImGuiKey_LeftArrow);
    f.press(ImGuiKey_LeftArrow);
    f.press(ImGuiKey_LeftArrow);
    f.type("b");
    f.frame();
    EXPECT_EQ(f.scrollX, before);
}

TEST(TextEditorRender, TypingKeepsTheTopLineAndFollowsTheCaretDownwards) {
    EditorFrame f;
    std::string text;
    for (int i = 0; i < 300; ++i) text += "row " + std::to_string(i) + "\n";
    f.e.setText(text);
    f.frame();
    f.e.scrollToLine(100, 0, 0.0f);
    f.frame();
    f.frame();
    const auto m = f.metrics();
    EXPECT_EQ(m.firstVisibleRow, 100u);
    // Typing on a middle row keeps the top line.
    const std::uint64_t middle = (m.firstVisibleRow + m.lastVisibleRow) / 2;
    f.e.setCursor({middle, 0});
    f.frame();
    f.frame();
    // The top row is read again after the caret is placed, so the comparison covers only what
    // typing does and not what setCursor may have scrolled.
    const std::uint64_t top = f.metrics().firstVisibleRow;
    f.type("x");
    f.frame();
    EXPECT_EQ(f.metrics().firstVisibleRow, top);
    // Enter on the last visible rows scrolls so the caret stays in view.
    f.e.setCursor({f.metrics().lastVisibleRow - 2, 0});
    f.frame();
    // The caret starts two rows above the last visible one. The first Enter still fits, the second
    // would put it on that last row, and after five it is three rows past it, so a view that stood
    // still would fail.
    for (int i = 0; i < 5; ++i) {
        f.press(ImGuiKey_Enter);
        f.frame();
        const auto now = f.metrics();
        const std::uint64_t row = f.e.currentCursor().caret.line;
        EXPECT_GE(row, now.firstVisibleRow);
        // The caret must keep at least one visible row below it, which is stricter than being in
        // view.
        EXPECT_LE(row + 1, now.lastVisibleRow);
    }
}

TEST(TextEditorRender, CaretOnlyWhileFocusedAndBlinking) {
    EditorFrame f;
    distinctCaret(f.e);
    f.e.setText("abc");
    f.frame();
    const ImU32 caret = paletteColour(f.e, TextEditor::PaletteIndex::Cursor);
    f.press(ImGuiKey_RightArrow);
    EXPECT_EQ(quadsOfColour(f.list, caret), 1u);
    // Solid for 0.3 s after a move, then 0.8 s on and 0.4 s off.
    f.frame(0.3f);
    // The 0.3 s frame above uses up the solid phase and brings the blink clock to 0, from which
    // the times noted here count on. One period lasts 1.2 s.
    f.frame(0.5f); // clock 0.5: on
    EXPECT_EQ(quadsOfColour(f.list, caret), 1u);
    f.frame(0.4f); // clock 0.9: off
    EXPECT_EQ(quadsOfColour(f.list, caret), 0u);
    f.frame(0.4f); // clock 1.3: fmod 0.1, on
    EXPECT_EQ(quadsOfColour(f.list, caret), 1u);
    // Without the UI library's blinking it never blinks.
    f.h.io().ConfigInputTextCursorBlink = false;
    f.frame(0.4f);
    EXPECT_EQ(quadsOfColour(f.list, caret), 1u);
    // Not drawn while another window has the keyboard.
    f.focusAnotherWindow();
    // Blinking is still switched off at this point, so only the lost focus can account for the
    // missing caret.
    EXPECT_EQ(quadsOfColour(f.list, caret), 0u);
}

TEST(TextEditorRender, SelectionsDrawOneRectanglePerNonEmptyLinePart) {
    EditorFrame f;
    f.e.setText("abcdef\n\nxyz");
    f.frame();
    // The selection runs over three lines, the middle one empty, so it covers a partial line, an
    // empty one and another partial line.
    f.e.setSelection({0, 2}, {2, 1});
    f.frame();
    const ImU32 selection = paletteColour(f.e, TextEditor::PaletteIndex::Selection);
    std::vector<lumo::ui::test::Quad> rects;
    for (const auto& q : UiHarness::quads(f.list))
        if (q.colour == selection && q.min.x > 0.0f && q.max.x < EditorFrame::kLeft + 590.0f) rects.push_back(q);
    // Line 0 from column 2 to 6 and line 2 from 0 to 1; the empty line draws nothing.
    const auto m = f.metrics();
    // An assertion, because the checks below index both rectangles. They come in line order.
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_FLOAT_EQ(rects[0].width(), 4.0f * m.advance);
    EXPECT_FLOAT_EQ(rects[0].min.y, m.origin.y);
    EXPECT_FLOAT_EQ(rects[1].width(), 1.0f * m.advance);
    // The second rectangle lies two line heights down, not one: the empty line draws nothing but
    // still takes up its row.
    EXPECT_FLOAT_EQ(rects[1].min.y, m.origin.y + 2.0f * m.lineHeight);
}

TEST(TextEditorRender, MarkersTintTheLineAndItsNumberUntilTheLineIsEdited) {
    EditorFrame f;
    f.e.setText("a\nb\nc");
    // The two colours differ so that the tint of the line and the tint of its number can be
    // counted apart.
    f.e.addMarker(1, 0xFF1E2F57, 0xFF1B2C46, "problem", "problem");
    f.frame();
    EXPECT_EQ(quadsOfColour(f.list, 0xFF1E2F57), 1u);
    EXPECT_EQ(quadsOfColour(f.list, 0xFF1B2C46), 1u);
    // A deletion on the line drops its marker.
    f.e.setCursor({1, 1});
    f.press(ImGuiKey_Backspace);
    f.frame();
    EXPECT_EQ(quadsOfColour(f.list, 0xFF1E2F57), 0u);
    EXPECT_EQ(quadsOfColour(f.list, 0xFF1B2C46), 0u);
}

TEST(TextEditorRender, GoingToALineCentresIt) {
    EditorFrame f;
    std::string text;
    for (int i = 0; i < 500; ++i) text += "x\n";
    f.e.setText(text);
    f.frame();
    // A second argument of 1 centres the line, where 0 in the tests above puts it at the top.
    f.e.scrollToLine(250, 1, 0.0f);
    f.frame();
    f.frame();
    const auto m = f.metrics();
    const double middle = (static_cast<double>(m.firstVisibleRow) + static_cast<double>(m.lastVisibleRow)) / 2.0;
    // The tolerance allows for an even number of visible rows, whose middle falls between two of
    // them: rows 240 to 261 give 250.5.
    EXPECT_NEAR(middle, 250.0, 1.5);
    // Line 1 of a short text leaves the view at the top.
    f.e.setText("a\nb");
    f.frame();
    f.e.scrollToLine(0, 1, 0.0f);
    f.frame();
    f.frame();
    EXPECT_EQ(f.scrollY, 0.0f);
}

} // namespace

namespace {

TEST(TextEditorRender, GalleryViewShowsAColouredScript) {
    lumo::ui::test::UiHarness h(ImVec2(900, 600));
    lumo::ui::CodeEditorGalleryView view;
    for (int i = 0; i < 3; ++i) h.rootFrame(view);
    ImGuiWindow* child = nullptr;
    {
        lumo::ui::ContextGuard guard(h.ui());
        // Dear ImGui builds a child window's full name from its parent's name, its own and an id,
        // so the search looks for a part of the name and not for the whole.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string(w->Name).find("galleryEditor") != std::string::npos) child = w;
        ASSERT_NE(child, nullptr);
        // Keywords and event names in their palette colours: many distinct colours drawn.
        std::set<ImU32> colours;
        for (const auto& q : UiHarness::quads(*child->DrawList)) colours.insert(q.colour);
        // Text drawn in a single colour would leave just a few entries in the set, so six distinct
        // colours show that highlighting reached the drawn glyphs.
        EXPECT_GE(colours.size(), 6u);
    }
}

} // namespace

namespace {

TEST(TextEditorRender, HorizontalScrollMovesTheTextButNotTheLineNumbers) {
    EditorFrame f;
    // The letters are chosen so that "1" occurs only in the gutter and "s" only in the second
    // line. The first glyph found for either one is therefore the one meant.
    f.e.setText("x" + std::string(300, '-') + "\nshort");
    f.frame();
    auto firstGlyphX = [&](char c) {
        for (const auto& g : UiHarness::glyphs(f.list, f.font, f.fontSize))
            if (g.ch == c) return g.quad.min.x;
        return -1.0f;
    };
    const float number = firstGlyphX('1');
    const float text = firstGlyphX('s');
    ASSERT_GT(number, 0.0f);
    ASSERT_GT(text, 0.0f);
    // End moves the caret to column 301 of the first line, which forces a horizontal scroll much
    // wider than the five columns of "short".
    f.press(ImGuiKey_End);
    f.frame();
    ASSERT_GT(f.scrollX, 100.0f);
    // Line 2 is shown for its number only: "short" scrolled out of view.
    EXPECT_EQ(firstGlyphX('1'), number);
    // The helper returns -1 when no such glyph was drawn, so a negative value means that "short"
    // is out of view.
    EXPECT_LT(firstGlyphX('s'), 0.0f);
    f.press(ImGuiKey_Home);
    f.frame();
    EXPECT_EQ(f.scrollX, 0.0f);
    EXPECT_EQ(firstGlyphX('s'), text);
}

TEST(TextEditorRender, MatchingBracketCellsAroundTheCaret) {
    EditorFrame f;
    TextEditor::Palette p = f.e.palette();
    p[std::size_t(TextEditor::PaletteIndex::MatchingBracketBackground)] = 0xFF030405;
    f.e.setPalette(p);
    f.e.setLanguage(&TextEditor::Language::lua());
    f.e.setText("f(a)\ng");
    f.frame();
    // The caret stands between the opening bracket at index 1 and the "a", inside the pair that
    // closes at index 3.
    f.e.setCursor({0, 2});
    f.frame();
    std::vector<float> xs;
    for (const auto& q : UiHarness::quads(f.list))
        if (q.colour == 0xFF030405) xs.push_back(q.min.x);
    const auto m = f.metrics();
    ASSERT_EQ(xs.size(), 2u);
    // With two lines the gutter has one digit, so the text starts at 4 advances and the two cells
    // at 5 and 7 advances from the origin.
    EXPECT_FLOAT_EQ(xs[0], m.origin.x + m.textStart + 1.0f * m.advance);
    EXPECT_FLOAT_EQ(xs[1], m.origin.x + m.textStart + 3.0f * m.advance);
    // Outside the pair nothing is marked.
    f.e.setCursor({1, 0});
    f.frame();
    EXPECT_EQ(quadsOfColour(f.list, 0xFF030405), 0u);
}

TEST(TextEditorRender, MiddleButtonPans) {
    EditorFrame f;
    std::string text;
    for (int i = 0; i < 300; ++i) text += "row\n";
    f.e.setText(text);
    f.frame();
    const ImVec2 centre(EditorFrame::kLeft + 300.0f, EditorFrame::kTop + 200.0f);
    f.h.mouseMove(centre);
    // Button 2 is the middle one in Dear ImGui.
    f.h.mouseDown(2);
    f.frame();
    // The text follows the pointer: a drag of 60 pixels upwards shows lower rows and so raises the
    // vertical scroll by 60.
    f.h.mouseMove(ImVec2(centre.x, centre.y - 60.0f));
    f.frame();
    f.frame();
    f.h.mouseUp(2);
    f.frame();
    EXPECT_NEAR(f.scrollY, 60.0f, 1.0f);
}

} // namespace

} // namespace render_test
} // namespace
