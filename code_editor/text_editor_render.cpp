// TextEditor: one frame in a child window of the UI library: metrics, the two
// updates around keyboard input, scroll requests and the drawing layers.
#include "code_editor/text_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>
#include <imgui_internal.h>

namespace {

// Decimal digits of n (n >= 1).
std::uint64_t digitsOf(std::uint64_t n) {
    // Counts divisions by ten: 1000 goes to 100, 10 and 1, which gives 4.
    std::uint64_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// A non-negative pixel or row count as an index, saturating instead of wrapping.
std::uint64_t toIndex(double v) {
    // Written as a negated comparison so that NaN, for which v > 0.0 is false, also becomes 0.
    if (!(v > 0.0)) return 0;
    // The limit lies just below 2^64 (about 1.845e19); converting a larger double to a 64-bit
    // integer would be undefined behaviour.
    if (v >= 1.8e19) return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(v);
}

// The caret's width in pixels at a DPI factor of 1; also the margin of the text
// clip rectangle and of the content width.
constexpr float kCaretWidth = 1.0f;

} // namespace

TextEditor::Clipboard TextEditor::uiClipboard() {
    // The editor may live without a UI context (tests of the text model): then
    // nothing is copied and there is no text to paste.
    Clipboard c;
    // The view need not end in a NUL, which SetClipboardText requires, so the text goes through a
    // string first.
    c.set = [](std::string_view utf8) {
        if (ImGui::GetCurrentContext() == nullptr) return;
        const std::string text(utf8);
        ImGui::SetClipboardText(text.c_str());
    };
    // The pointer belongs to the UI library, so the caller must not free it; without a context it
    // is null.
    c.get = []() -> const char* {
        if (ImGui::GetCurrentContext() == nullptr) return nullptr;
        return ImGui::GetClipboardText();
    };
    return c;
}

// A copy of the values as last measured: sizes come from readFrameMetrics and the visible range
// from computeVisibleRange, so before a first frame they hold just their initial values.
TextEditor::ViewMetrics TextEditor::viewMetrics() const {
    ViewMetrics m;
    m.origin = origin_;
    m.innerSize = innerSize_;
    m.advance = advance_;
    m.lineHeight = lineHeight_;
    m.textStart = textStart_;
    m.firstVisibleRow = firstVisibleRow_;
    m.lastVisibleRow = lastVisibleRow_;
    m.firstVisibleColumn = firstVisibleColumn_;
    m.lastVisibleColumn = lastVisibleColumn_;
    return m;
}

// Must run inside the editor's child window, before anything is laid out there, because it takes
// the layout cursor as the origin of the text.
void TextEditor::readFrameMetrics() {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The cursor position includes scrolling: scrolled down by 200 pixels, origin_.y lies 200
    // above its unscrolled place. Drawing can therefore add row * lineHeight_ without handling the
    // scroll itself.
    const ImVec2 o = ImGui::GetCursorScreenPos();
    origin_ = {o.x, o.y};
    innerSize_ = {std::max(0.0f, window->InnerRect.GetWidth()), std::max(0.0f, window->InnerRect.GetHeight())};
    fontSize_ = ImGui::GetFontSize();
    dpiFactor_ = ImGui::GetStyle().FontScaleDpi;
    // At least one pixel, as advance_ and lineHeight_ are divisors in the visible range and scroll
    // calculations.
    advance_ = std::max(1.0f, ImGui::CalcTextSize("#").x);
    // A zero, negative or non-finite spacing falls back to 1, so that a bad setting cannot
    // collapse the rows.
    const float spacing = std::isfinite(lineSpacing_) && lineSpacing_ > 0.0f ? lineSpacing_ : 1.0f;
    lineHeight_ = std::max(1.0f, ImGui::GetTextLineHeightWithSpacing() * spacing);
    caretWidth_ = kCaretWidth * (dpiFactor_ > 0.0f ? dpiFactor_ : 1.0f);

    const float a = advance_;
    if (showLineNumbers_) {
        const std::uint64_t digits = digitsOf(document_.lines.size() + 1);
        lineNumberStart_ = static_cast<float>(lineNumberLeftMargin_) * a;
        lineNumberEnd_ = static_cast<float>(lineNumberLeftMargin_ + digits) * a;
    } else {
        lineNumberStart_ = lineNumberEnd_ = 0.0f;
    }
    // With a left margin of 2, three digits, a text margin of 1 and an advance of 8, numbers end
    // at 40 and text starts at 48.
    textStart_ = lineNumberEnd_ + static_cast<float>(textMargin_) * a;
    // Negative when the window is narrower than the gutter; toIndex later turns a negative column
    // into 0.
    textWidth_ = innerSize_.x - textStart_;
}

// Runs twice a frame, before and after keyboard input. The view is remembered before update()
// because that call may change the layout and the document.
bool TextEditor::frameUpdate() {
    // The line at the top of the view, taken before the layout changes.
    const bool relayout = layoutTabSize_ != tabSize_ || document_.changed;
    const float scrollY = ImGui::GetScrollY();
    const std::uint64_t anchorLine = firstVisibleRow_;
    // The part of a row scrolled off the top is kept too: scroll 250 with rows of 20 is 12.5 rows,
    // so the fraction is 0.5 and the view does not snap to a row edge.
    const float rows = scrollY / lineHeight_;
    const float anchorFraction = rows - std::floor(rows);

    const bool changed = update();

    // A change keeps the top line where it was. Unlike an explicit scroll to a
    // line it keeps the horizontal scroll and any pending request to show the
    // caret: typing at the end of a long line or pressing Enter on the last
    // visible row keeps the caret in view.
    if (relayout && !lineScrollRequest_) {
        // Reached only with no line request pending, so an explicit one is not overwritten. Mode 0
        // puts the target line at the top, and the fraction restores the partial row.
        lineScrollRequest_ = true;
        lineScrollKeepsColumn_ = true;
        lineScrollTarget_ = std::min<std::uint64_t>(anchorLine, document_.lines.size());
        lineScrollMode_ = 0;
        lineScrollFraction_ = anchorFraction;
    }
    // render passes this to the library before the next BeginChild, so a longer document widens
    // the scroll range one frame later. With 80 columns of 8, a text start of 48 and a caret of 1,
    // the width is 689.
    contentSize_ = {static_cast<float>(widestLine_) * advance_ + textStart_ + caretWidth_,
                    static_cast<float>(document_.lines.size()) * lineHeight_};
    return changed;
}

void TextEditor::computeVisibleRange() {
    const double sy = ImGui::GetScrollY();
    const double sx = ImGui::GetScrollX();
    // Relies on the document holding at least one line; with none, the subtraction would wrap.
    const std::uint64_t lastLine = document_.lines.size() - 1;
    // Both ends are inclusive and count partly visible rows. With scroll 250, rows of 20 and a
    // height of 400, the range is floor(12.5) = 12 to ceil(32.5) = 33, capped at the last line.
    firstVisibleRow_ = std::min(toIndex(std::floor(sy / lineHeight_)), lastLine);
    lastVisibleRow_ = std::min(lastLine, toIndex(std::ceil((sy + innerSize_.y) / lineHeight_)));
    firstVisibleColumn_ = toIndex(std::floor(sx / advance_));
    // Columns are not capped by line length, so code that walks a line must stop at its end as
    // well.
    lastVisibleColumn_ = toIndex(std::ceil((sx + textWidth_) / advance_));
}

void TextEditor::applyScrollRequests() {
    // -1 stands for no request; real targets are kept at 0 or above, so the sign decides at the
    // end whether to scroll on that axis.
    float scrollX = -1.0f;
    float scrollY = -1.0f;
    const double lh = lineHeight_;
    if (lineScrollRequest_) {
        const double row = static_cast<double>(lineScrollTarget_);
        const double rowsShown = innerSize_.y / lh;
        switch (lineScrollMode_) {
        // For row 100 with rows of 20 and a height of 400, 20 rows fit: mode 0 gives 2000 (row at
        // the top), mode 1 gives 1800 (middle) and mode 2 gives 1620 (last full row). The fraction
        // counts in mode 0 alone.
        case 0: scrollY = static_cast<float>((row + lineScrollFraction_) * lh); break;
        case 1: scrollY = static_cast<float>(std::max(0.0, (row - rowsShown * 0.5) * lh)); break;
        case 2: scrollY = static_cast<float>(std::max(0.0, (row - (rowsShown - 1.0)) * lh)); break;
        default: break;
        }
        // An explicit jump to a line also returns to the first column; the anchoring done by
        // frameUpdate does not.
        if (!lineScrollKeepsColumn_) scrollX = 0.0f;
        lineScrollRequest_ = false;
        lineScrollKeepsColumn_ = false;
    }
    // After a line request, so that the caret wins when a text change anchored
    // the view in the same frame.
    if (caretVisibleRequest_) {
        std::uint64_t lastRow = lastVisibleRow_;
        std::uint64_t lastColumn = lastVisibleColumn_;
        // Zero in both is taken to mean that no visible range has been computed, so the end of the
        // view is estimated from its size.
        if (lastRow == 0 && lastColumn == 0) {
            lastRow = std::min<std::uint64_t>(document_.lines.size() - 1, toIndex(std::ceil(innerSize_.y / lh)));
            lastColumn = toIndex(std::ceil(textWidth_ / advance_));
        }
        const RowColumn rc = rowColumnOf(caretVisibleAt_);
        const double row = static_cast<double>(rc.row);
        const double column = static_cast<double>(rc.column);
        // Scrolling starts one row from the edge and leaves two rows beyond the caret. With rows
        // 12 to 33 in view, rows of 20 and a height of 400, a caret on row 13 scrolls to 220 and
        // one on row 32 to 280.
        if (row <= static_cast<double>(firstVisibleRow_) + 1.0)
            scrollY = static_cast<float>(std::max(0.0, (row - 2.0) * lh));
        else if (row + 1.0 >= static_cast<double>(lastRow))
            scrollY = static_cast<float>(std::max(0.0, (row + 2.0) * lh - innerSize_.y));
        // The same rule sideways, in columns. A caret away from the edges on an axis leaves that
        // axis as it was.
        if (column <= static_cast<double>(firstVisibleColumn_) + 1.0)
            scrollX = static_cast<float>(std::max(0.0, (column - 2.0) * advance_));
        else if (column + 1.0 >= static_cast<double>(lastColumn))
            scrollX = static_cast<float>(std::max(0.0, (column + 2.0) * advance_ - textWidth_));
        caretVisibleRequest_ = false;
    }
    // The library applies these at its next frame, so origin_ and the visible range stay
    // consistent with what is drawn in this one.
    if (scrollX >= 0.0f) ImGui::SetScrollX(scrollX);
    if (scrollY >= 0.0f) ImGui::SetScrollY(scrollY);
}

// The result points into brackets_ and holds until that list changes; drawScopeGuides relies on
// this when it compares addresses. The pair returned may be unmatched, so users check matched
// themselves.
const TextEditor::Bracket* TextEditor::activeBracketPair() const {
    const Coordinate caret = mainCursor().caret;
    // The last record in start order with start < caret <= end.
    auto it = std::lower_bound(brackets_.begin(), brackets_.end(), caret,
                               [](const Bracket& b, const Coordinate& c) { return b.start < c; });
    // Steps back from the nearest earlier start, so the innermost enclosing pair is met first.
    // With pairs 0 to 20 and 5 to 8 on a line and the caret at 10, the inner one ends too early
    // and the outer is returned. This needs brackets_ sorted by start.
    while (it != brackets_.begin()) {
        --it;
        if (!(it->end < caret)) return &*it;
    }
    return nullptr;
}

// Returns whether the text changed. Updates come first, then input, then the visible range and
// then the drawing, since the drawing code indexes lines by that range without checking it again.
bool TextEditor::render(const char* title, Vec2 size, int childFlags, int windowFlags) {
    // A focus request present in the first frame is not consumed there but stays set for the next
    // one.
    if (firstFrame_)
        firstFrame_ = false;
    else if (focusRequest_) {
        ImGui::SetNextWindowFocus();
        focusRequest_ = false;
    }
    ImGui::SetNextWindowContentSize(ImVec2(contentSize_.x, contentSize_.y));
    // Zero spacing makes rows meet without gaps. The completion popup is drawn inside this scope
    // and inherits it, while the find bar pushes its own.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetColorU32(palette_[std::size_t(PaletteIndex::Background)], 1.0f));
    bool changed = false;
    if (ImGui::BeginChild(title, ImVec2(size.x, size.y), childFlags, windowFlags)) {
        if (scrollResetRequest_) {
            ImGui::SetScrollX(0.0f);
            ImGui::SetScrollY(0.0f);
            scrollResetRequest_ = false;
        }
        readFrameMetrics();
        // Brings in changes made since the last frame, so that keyboard input works on a current
        // layout; the second call then takes in what the keys changed.
        frameUpdate();
        applyScrollRequests();
        handleKeyboardInputs();
        frameUpdate();
        // Edits made after the previous frame's last update (an accepted
        // completion, a replace from the find bar) count in this frame.
        changed = takeFrameChange();
        handleMouseInputs();
        // Comes after keyboard and mouse input, so that the range is cut to the number of lines
        // the drawing will find.
        computeVisibleRange();
        // Resolved each frame, because GetColorU32 multiplies in the style's current global alpha.
        for (std::size_t i = 0; i < kPaletteSize; ++i) drawPalette_[i] = ImGui::GetColorU32(palette_[i], 1.0f);

        drawText();
        drawGutter();
        drawOverlays();
        renderFindBar();
        // The accepted text goes in after this frame's text has been drawn, so it appears in the
        // next frame.
        if (renderAutoComplete()) applyAutoComplete();
        // Called again for requests raised since the first call, such as those from keys, the
        // mouse, a search in the find bar or an accepted completion.
        applyScrollRequests();

        ImGuiIO& io = ImGui::GetIO();
        if (io.ConfigFlags & (ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad)) {
            ImGuiWindow* window = ImGui::GetCurrentWindow();
            if (ImGui::IsWindowFocused()) {
                // The editor draws its own navigation frame when it has no vertical scrollbar. It
                // goes to the parent's draw list because it lies two pixels outside the child,
                // whose own clip rectangle would cut it off.
                if (!window->ScrollbarY && window->ParentWindow != nullptr) {
                    const ImVec2 pos = window->Pos;
                    const ImVec2 end(pos.x + window->Size.x + 2.0f, pos.y + window->Size.y + 2.0f);
                    window->ParentWindow->DrawList->AddRect(ImVec2(pos.x - 2.0f, pos.y - 2.0f), end,
                                                            ImGui::GetColorU32(ImGuiCol_NavCursor),
                                                            ImGui::GetStyle().FrameRounding, 0, dpiFactor_);
                }
            } else {
                // The text is drawn directly and not submitted as items, so the window marks its
                // navigation layer as active to remain reachable by keyboard or gamepad.
                window->DC.NavLayersActiveMaskNext |= static_cast<short>(1 << window->DC.NavLayerCurrent);
            }
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    return changed;
}

namespace {

// A marker's cell, with its tooltip on the marker's colour while the mouse is
// over it.
void drawMarkerCell(ImDrawList* dl, ImVec2 p0, ImVec2 p1, ImU32 colour, const std::string& tooltip) {
    dl->AddRectFilled(p0, p1, colour);
    // EndTooltip may be called only when BeginTooltip returned true, which is why BeginTooltip
    // comes last in the condition.
    if (!tooltip.empty() && ImGui::IsMouseHoveringRect(p0, p1) && ImGui::BeginTooltip()) {
        ImGui::PushStyleColor(ImGuiCol_PopupBg, colour);
        ImGui::TextUnformatted(tooltip.c_str());
        ImGui::PopStyleColor();
        ImGui::EndTooltip();
    }
}

} // namespace

// Text area: bracket cells, selections, marker backgrounds, scope guides,
// glyphs and carets, clipped to the text columns.
void TextEditor::drawText() {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = ImGui::GetWindowPos().x;
    const float w = caretWidth_;
    // The left edge comes from the window and not from origin_, so it stays put under horizontal
    // scrolling and text sliding left is cut at the gutter. The extra caret width keeps a caret in
    // column 0 visible, as carets are drawn to the left of their column.
    dl->PushClipRect(ImVec2(left + textStart_ - w, dl->GetClipRectMin().y),
                     ImVec2(left + innerSize_.x + w, dl->GetClipRectMax().y), true);
    const Bracket* active = showMatchingBrackets_ ? activeBracketPair() : nullptr;
    // Later calls paint over earlier ones: the filled cells must precede the glyphs or they would
    // cover them, and the carets come last.
    drawBracketCells(active);
    drawSelections();
    drawMarkerBackgrounds();
    if (showMatchingBrackets_) drawScopeGuides(active);
    drawGlyphs();
    if (showCarets_ && ImGui::IsWindowFocused()) drawCarets();
    dl->PopClipRect();
}

// Takes a visual column, not a glyph index; a coordinate must go through coordinateToColumn or
// rowColumnOf first, since glyphs may be wider than one column.
float TextEditor::columnX(std::uint64_t column) const {
    return origin_.x + textStart_ + static_cast<float>(column) * advance_;
}

float TextEditor::rowY(std::uint64_t row) const { return origin_.y + static_cast<float>(row) * lineHeight_; }

// Cells behind the pair around the main caret.
void TextEditor::drawBracketCells(const Bracket* active) {
    if (active == nullptr || active->matched != 1) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const Coordinate p : {active->start, active->end}) {
        // The two ends are tested separately, so a pair reaching beyond the view still shows the
        // end that is inside it.
        if (p.line < firstVisibleRow_ || p.line > lastVisibleRow_) continue;
        const std::uint64_t k = coordinateToColumn(p);
        dl->AddRectFilled(ImVec2(columnX(k), rowY(p.line)), ImVec2(columnX(k) + advance_, rowY(p.line) + lineHeight_),
                          drawPalette_[std::size_t(PaletteIndex::MatchingBracketBackground)]);
    }
}

void TextEditor::drawSelections() {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const Cursor& c : cursors_.cursors) {
        if (!c.hasSelection()) continue;
        const Coordinate from = clamp(c.start());
        const Coordinate to = clamp(c.end());
        // Limits the work to visible rows. For a selection wholly out of view, first exceeds last
        // and the loop does not run.
        const std::uint64_t first = std::max(from.line, firstVisibleRow_);
        const std::uint64_t last = std::min(to.line, lastVisibleRow_);
        for (std::uint64_t l = first; l <= last && l >= first; ++l) {
            const std::uint64_t s = l == from.line ? coordinateToColumn(from) : 0;
            const std::uint64_t e = l == to.line ? coordinateToColumn(to) : document_.lines[l].columns;
            if (e <= s) continue;  // an empty line of a selection draws nothing
            dl->AddRectFilled(ImVec2(columnX(s), rowY(l)), ImVec2(columnX(e), rowY(l) + lineHeight_),
                              drawPalette_[std::size_t(PaletteIndex::Selection)]);
        }
    }
}

// Marker backgrounds of the text, with their tooltips.
void TextEditor::drawMarkerBackgrounds() {
    if (markers_.empty()) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::uint64_t r = firstVisibleRow_; r <= lastVisibleRow_; ++r) {
        // Line markers are numbered from 1, with 0 for none, hence the m - 1 below. A number
        // beyond the list is ignored.
        const std::uint64_t m = document_.lines[r].marker;
        if (m == 0 || m > markers_.size()) continue;
        const Marker& marker = markers_[m - 1];
        // A fully transparent colour skips the cell and its tooltip together.
        if ((marker.textColour & IM_COL32_A_MASK) == 0) continue;
        const ImVec2 p0(columnX(0), rowY(r));
        // The background runs to the last visible column and not to the end of the line, so short
        // and empty lines are marked across the view.
        const ImVec2 p1(columnX(lastVisibleColumn_), rowY(r) + lineHeight_);
        drawMarkerCell(dl, p0, p1, marker.textColour, marker.textTooltip);
    }
}

// Scope guides between brackets at least two lines apart; the active pair's
// stands out.
void TextEditor::drawScopeGuides(const Bracket* active) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::uint64_t firstRow = firstVisibleRow_;
    const std::uint64_t lastRow = lastVisibleRow_;
    for (const Bracket& b : brackets_) {
        // At least one line must lie between the brackets. This also ensures that end.line - 1
        // below cannot wrap.
        if (b.matched != 1 || b.end.line <= b.start.line + 1) continue;
        if (b.start.line >= lastRow || b.end.line <= firstRow) continue;
        // The guide stands at the smaller of the two columns, so that a bracket opened at the end
        // of a long line still gets its guide at the indentation of the closing one.
        const float x = columnX(std::min(coordinateToColumn(b.start), coordinateToColumn(b.end)));
        const ImU32 colour = &b == active ? drawPalette_[std::size_t(PaletteIndex::ActiveScopeGuide)]
                                          : drawPalette_[std::size_t(PaletteIndex::Whitespace)];
        const std::uint64_t first = std::max(b.start.line + 1, firstRow);
        const std::uint64_t last = std::min(b.end.line - 1, lastRow);
        for (std::uint64_t l = first; l <= last; ++l)
            dl->AddLine(ImVec2(x, rowY(l)), ImVec2(x, rowY(l + 1)), colour, 1.0f);
    }
}

// Glyphs of the visible rows and columns.
void TextEditor::drawGlyphs() {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    // Rounded down to a tab stop: first column 10 with tabs of 4 starts drawing at 8, and the clip
    // rectangle hides the excess. tabSize_ must not be zero.
    const std::uint64_t skipBefore = firstVisibleColumn_ - firstVisibleColumn_ % tabSize_;
    for (std::uint64_t r = firstVisibleRow_; r <= lastVisibleRow_; ++r) {
        std::uint64_t column = 0;
        const float y = rowY(r);
        for (const Glyph& g : document_.lines[r].glyphs) {
            if (column > lastVisibleColumn_) break;
            // Tabs and spaces draw nothing but still advance the column below. The remainder on
            // the colour keeps the palette index in range whatever value the glyph holds.
            if (column >= skipBefore && g.codepoint != '\t' && g.codepoint != ' ')
                font->RenderChar(dl, fontSize_, ImVec2(columnX(column), y), drawPalette_[g.colour % kPaletteSize],
                                 static_cast<ImWchar>(g.codepoint));
            column += g.width;
        }
    }
}

// Carets, only while the editor has the keyboard; they blink as the
// platform's text fields do.
void TextEditor::drawCarets() {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiIO& io = ImGui::GetIO();
    const float w = caretWidth_;
    // The cycle lasts 1.2 seconds with the caret shown for the first 0.8: at 2.1 the remainder is
    // 0.9 and it is hidden, at 2.5 it is 0.1 and it is shown. A clock at or below zero keeps it
    // shown.
    blinkClock_ += io.DeltaTime;
    const bool on = !io.ConfigInputTextCursorBlink || blinkClock_ <= 0.0f || std::fmod(blinkClock_, 1.2f) <= 0.8f;
    if (!on) return;
    for (const Cursor& c : cursors_.cursors) {
        const RowColumn rc = rowColumnOf(c.caret);
        if (rc.row < firstVisibleRow_ || rc.row > lastVisibleRow_ || rc.column < firstVisibleColumn_ ||
            rc.column > lastVisibleColumn_)
            continue;
        // The bar ends at the column's left edge, so it lies over the end of the previous cell and
        // not over the next character.
        dl->AddRectFilled(ImVec2(columnX(rc.column) - w, rowY(rc.row)), ImVec2(columnX(rc.column), rowY(rc.row) + lineHeight_),
                          drawPalette_[std::size_t(PaletteIndex::Cursor)]);
    }
}

// Gutter: marker cells and line numbers; they do not move with horizontal
// scrolling.
void TextEditor::drawGutter() {
    // Runs after drawText has removed its clip rectangle, which would cut the gutter off. The x
    // positions start from the window's edge, while the rows use origin_.y and so follow vertical
    // scrolling.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = ImGui::GetWindowPos().x;
    const float a = advance_;
    const float h = lineHeight_;
    auto Y = [&](std::uint64_t row) { return origin_.y + static_cast<float>(row) * h; };

    if (!markers_.empty()) {
        for (std::uint64_t r = firstVisibleRow_; r <= lastVisibleRow_; ++r) {
            const std::uint64_t m = document_.lines[r].marker;
            // The same numbering from 1 as in the text area, but tested against the line number
            // colour, so a marker may show in the gutter, the text or both.
            if (m == 0 || m > markers_.size()) continue;
            const Marker& marker = markers_[m - 1];
            if ((marker.lineNumberColour & IM_COL32_A_MASK) == 0) continue;
            const ImVec2 p0(left + lineNumberStart_, Y(r));
            const ImVec2 p1(left + lineNumberEnd_, Y(r) + h);
            drawMarkerCell(dl, p0, p1, marker.lineNumberColour, marker.lineNumberTooltip);
        }
    }

    if (showLineNumbers_) {
        const std::uint64_t currentLine = currentCursor().caret.line;
        char buf[24];
        for (std::uint64_t r = firstVisibleRow_; r <= lastVisibleRow_; ++r) {
            // snprintf returns the number of digits, which right-aligns the number: with an
            // advance of 8, "7" starts 8 pixels before lineNumberEnd_ and "123" starts 24 before.
            // The longest 64-bit number has 20 digits and fits the buffer.
            const int n = std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(r + 1));
            const float x = left + lineNumberEnd_ - static_cast<float>(n) * a;
            const ImU32 colour = r == currentLine ? drawPalette_[std::size_t(PaletteIndex::CurrentLineNumber)]
                                                  : drawPalette_[std::size_t(PaletteIndex::LineNumber)];
            dl->AddText(ImVec2(x, Y(r)), colour, buf, buf + n);
        }
    }
}

// Scrollbar ticks and the pan indicator.
void TextEditor::drawOverlays() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = window->DrawList;

    if (showScrollbarMarkers_ && window->ScrollbarY) {
        const ImRect r = ImGui::GetWindowScrollbarRect(window, ImGuiAxis_Y);
        const float unit = r.GetHeight() / static_cast<float>(document_.lines.size());
        const float inset = 0.3f * r.GetWidth();
        auto snap = [](float v) { return std::floor(v + 0.5f); };
        // The last argument replaces the current clip rectangle instead of intersecting with it;
        // the scrollbar lies outside the area the window clips its content to.
        dl->PushClipRect(r.Min, r.Max, false);
        for (const Cursor& c : cursors_.cursors) {
            // One tick over all lines of the selection: the union of the
            // per-line ticks, which meet at whole pixels.
            const Coordinate s = clamp(c.start());
            const Coordinate e = clamp(c.end());
            const float y0 = snap(static_cast<float>(s.line) * unit + r.Min.y);
            // e.line + 1 takes in the whole last line, so a cursor without a selection also gets a
            // tick, on its own line.
            const float y1 = snap(static_cast<float>(e.line + 1) * unit + r.Min.y);
            dl->AddRectFilled(ImVec2(r.Min.x + inset, y0), ImVec2(r.Max.x - inset, y1),
                              drawPalette_[std::size_t(PaletteIndex::Selection)]);
        }
        if (!markers_.empty()) {
            // Goes through the whole document and not just the visible rows, as the scrollbar
            // stands for all of it; the cost grows with the number of lines.
            for (std::uint64_t l = 0; l < document_.lines.size(); ++l) {
                const std::uint64_t m = document_.lines[l].marker;
                if (m == 0 || m > markers_.size()) continue;
                const Marker& marker = markers_[m - 1];
                // A marker with no text colour takes that of its line number, so it still gets a
                // tick here.
                const std::uint32_t colour = marker.textColour != 0 ? marker.textColour : marker.lineNumberColour;
                const float y0 = snap(static_cast<float>(l) * unit + r.Min.y);
                dl->AddRectFilled(ImVec2(r.Min.x + inset, y0), ImVec2(r.Max.x - inset, y0 + unit), colour);
            }
        }
        dl->PopClipRect();
    }

    if (showPanIndicator_ && panning_) {
        // Centred on the window and not on the text, so the indicator stays still while the
        // content pans beneath it.
        const ImVec2 c(window->Pos.x + window->Size.x * 0.5f, window->Pos.y + window->Size.y * 0.5f);
        constexpr ImU32 kLight = 0xa0ffffff;
        constexpr ImU32 kDark = 0xa0000000;
        dl->AddCircleFilled(c, 20.0f, kLight);
        dl->AddCircle(c, 5.0f, kDark, 0, 2.0f);
        // Tip 15 from the centre, base 8 from it, 8 wide.
        dl->AddTriangleFilled(ImVec2(c.x - 15, c.y), ImVec2(c.x - 8, c.y - 4), ImVec2(c.x - 8, c.y + 4), kDark);
        // The triangles list their corners clockwise on screen, the winding the library expects
        // for the smoothed edges of filled shapes.
        dl->AddTriangleFilled(ImVec2(c.x + 15, c.y), ImVec2(c.x + 8, c.y + 4), ImVec2(c.x + 8, c.y - 4), kDark);
        dl->AddTriangleFilled(ImVec2(c.x, c.y - 15), ImVec2(c.x + 4, c.y - 8), ImVec2(c.x - 4, c.y - 8), kDark);
        dl->AddTriangleFilled(ImVec2(c.x, c.y + 15), ImVec2(c.x - 4, c.y + 8), ImVec2(c.x + 4, c.y + 8), kDark);
    }
}
