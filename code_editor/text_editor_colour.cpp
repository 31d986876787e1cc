// TextEditor: language definitions, the per-line colouriser and the bracket pass.
#include "code_editor/text_editor.h"

#include "code_editor/unicode_tables.h"

#include <algorithm>

namespace {

using Char = TextEditor::Char;
using Iterator = TextEditor::Iterator;
using PI = TextEditor::PaletteIndex;

constexpr std::uint8_t colourOf(PI p) { return static_cast<std::uint8_t>(p); }

bool isDigit(Char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(Char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// '-' is listed here, so colourLine has to test for a comment before it falls back to punctuation.
// Quotes are not listed; they are handled as string delimiters.
bool luaPunctuation(Char c) {
    switch (c) {
    case '!': case '#': case '%': case '&': case '(': case ')': case '*': case '+': case ',': case '-':
    case '.': case '/': case ':': case ';': case '<': case '=': case '>': case '?': case '[': case ']':
    case '^': case '{': case '|': case '}': case '~':
        return true;
    default:
        return false;
    }
}

// Like luaNumber, returns the position after the token, or the starting position unchanged when
// none begins here.
Iterator luaIdentifier(Iterator p, Iterator end) {
    if (p == end || !lumo::text::isIdentifierStart(p->codepoint)) return p;
    ++p;
    while (p != end && lumo::text::isIdentifierContinue(p->codepoint)) ++p;
    return p;
}

template <typename Pred>
Iterator skipWhile(Iterator p, Iterator end, Pred pred) {
    while (p != end && pred(p->codepoint)) ++p;
    return p;
}

// Decimal: digits with an optional fraction, or a fraction alone (".5"); an
// exponent only after a fraction. Hexadecimal: "0x" with digits, an optional
// fraction and an optional binary exponent "p".
Iterator luaNumber(Iterator begin, Iterator end) {
    Iterator p = begin;
    if (p == end) return begin;
    // The end checks come before each p[1] and p[2] access because && stops at the first false
    // operand. "0x" with no hex digit after it falls through to the decimal branch, which takes
    // just the "0".
    if (p->codepoint == '0' && p + 1 != end && (p[1].codepoint == 'x' || p[1].codepoint == 'X') && p + 2 != end &&
        isHexDigit(p[2].codepoint)) {
        p = skipWhile(p + 2, end, isHexDigit);
        // The dot is consumed only when a hex digit follows, so a trailing dot is left for the
        // caller to colour.
        if (p != end && p->codepoint == '.' && p + 1 != end && isHexDigit(p[1].codepoint))
            p = skipWhile(p + 1, end, isHexDigit);
        if (p != end && (p->codepoint == 'p' || p->codepoint == 'P')) {
            ++p;
            if (p != end && (p->codepoint == '+' || p->codepoint == '-')) ++p;
            p = skipWhile(p, end, isHexDigit);
        }
        return p;
    }
    // Remembered because skipWhile moves p: at the end it tells "7" (a number) from a lone "." (no
    // match).
    const bool leadingDigits = isDigit(p->codepoint);
    p = skipWhile(p, end, isDigit);
    // A digit must follow the dot, so for "3.x" the number ends after the 3 and the dot is
    // coloured as punctuation.
    if (p != end && p->codepoint == '.' && p + 1 != end && isDigit(p[1].codepoint)) {
        p = skipWhile(p + 1, end, isDigit);
        if (p != end && (p->codepoint == 'e' || p->codepoint == 'E')) {
            // q looks ahead while p stays on the 'e', and p moves only once an exponent digit is
            // found. "1.5e+3" is taken whole, but "1.5e+" yields "1.5" and leaves "e" to be
            // scanned as an identifier.
            Iterator q = p + 1;
            if (q != end && (q->codepoint == '+' || q->codepoint == '-')) ++q;
            if (q != end && isDigit(q->codepoint)) p = skipWhile(q, end, isDigit);
        }
        return p;
    }
    return leadingDigits ? p : begin;
}

} // namespace

const TextEditor::Palette& TextEditor::defaultPalette() {
    static const Palette palette{
        0xFFE0E0E0, 0xFFC086C5, 0xFF9BB35A, 0xFFA8CEB5, 0xFF7891CE, 0xFF99FFFF, 0xFF80C040, 0xFFFEDC9C,
        0xFFFFC14F, 0xFF55996A, 0xFF1E1E1E, 0xFFE0E0E0, 0xFFA06020, 0xFF505050, 0xFF464646, 0xFF8C8C8C,
        0xFF24DEF6, 0xFFC67842, 0xFFD560D5, 0xFF2008C6, 0xFF908080, 0xFFF0E0E0, 0x08FFFFFF, 0x10FFFFFF,
    };
    return palette;
}

// Built once on the first call. Each call returns the same object, which matters because
// colourize() detects a language switch by comparing pointers.
const TextEditor::Language& TextEditor::Language::lua() {
    static const Language lang = [] {
        Language l;
        l.name = "Lua";
        l.singleLineComment = "--";
        l.hasSingleQuotedStrings = true;
        l.hasDoubleQuotedStrings = true;
        l.stringEscape = '\\';
        l.keywords = {"and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto", "if",
                      "in", "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while"};
        l.identifiers = {"assert", "error", "ipairs", "next", "pairs", "print", "require", "select", "tonumber",
                         "tostring", "type", "math", "string", "table"};
        l.isPunctuation = luaPunctuation;
        l.getIdentifier = luaIdentifier;
        l.getNumber = luaNumber;
        return l;
    }();
    return lang;
}

namespace {

using Glyphs = std::vector<TextEditor::Glyph>;

// The UTF-8 spelling of glyphs [from, to), to look the word up in the
// language's lists.
std::string utf8OfRange(const Glyphs& glyphs, std::size_t from, std::size_t to) {
    std::string word;
    for (std::size_t i = from; i < to; ++i) lumo::text::appendUtf8(word, glyphs[i].codepoint);
    return word;
}

// Compares one glyph with one byte of the marker, so it suits ASCII markers. The length test runs
// first to keep glyphs[p + k] in range, and an empty marker has to be refused because it would
// otherwise match at every position.
bool commentStartsAt(const Glyphs& glyphs, std::size_t p, const std::string& comment) {
    if (comment.empty() || p + comment.size() > glyphs.size()) return false;
    for (std::size_t k = 0; k < comment.size(); ++k)
        if (glyphs[p + k].codepoint != static_cast<unsigned char>(comment[k])) return false;
    return true;
}

// The order of the tests sets precedence: a word present in several lists takes the colour of the
// first that holds it.
PI identifierColour(const TextEditor::Language& lang, const std::string& word) {
    if (lang.keywords.count(word)) return PI::Keyword;
    if (lang.declarations.count(word)) return PI::Declaration;
    if (lang.identifiers.count(word)) return PI::KnownIdentifier;
    return PI::Identifier;
}

} // namespace

// Scans one line from left to right, starting in the string state inherited from the line above,
// and hands its own end state to the line below. Calls therefore have to run in ascending line
// order for the states to be right.
void TextEditor::colourLine(std::uint64_t index) {
    Line& line = document_.lines[index];
    auto& glyphs = line.glyphs;
    const Language* lang = language_;
    std::uint8_t state = line.stateAtStart;
    // Without a language, glyphs get colour 0 and the end state is reset, so no string state from
    // a former language leaks downwards.
    if (!lang) {
        for (Glyph& g : glyphs) g.colour = 0;
        state = kStateNormal;
    } else {
        std::size_t p = 0;
        const std::size_t n = glyphs.size();
        auto paint = [&](std::size_t from, std::size_t to, PI colour) {
            for (std::size_t i = from; i < to; ++i) glyphs[i].colour = colourOf(colour);
        };
        while (p < n) {
            const Char c = glyphs[p].codepoint;
            if (state != kStateNormal) {
                const Char quote = state == kStateSingleQuote ? '\'' : '"';
                // The escape and the glyph after it are painted together, so in 'a\'b' the middle
                // quote does not close the string. std::min handles an escape that is the last
                // glyph of the line.
                if (lang->stringEscape != 0 && c == lang->stringEscape) {
                    paint(p, std::min(p + 2, n), PI::String);
                    p = std::min(p + 2, n);
                    continue;
                }
                glyphs[p].colour = colourOf(PI::String);
                if (c == quote) state = kStateNormal;
                ++p;
                continue;
            }
            if (lumo::text::isWhitespace(c)) {
                glyphs[p++].colour = colourOf(PI::Whitespace);
                continue;
            }
            // Tested only outside strings, so "--" between quotes stays string text. The rest of
            // the line is a comment, and the state stays normal for the next line.
            if (commentStartsAt(glyphs, p, lang->singleLineComment)) {
                paint(p, n, PI::Comment);
                break;
            }
            if ((c == '\'' && lang->hasSingleQuotedStrings) || (c == '"' && lang->hasDoubleQuotedStrings)) {
                glyphs[p++].colour = colourOf(PI::String);
                state = c == '\'' ? kStateSingleQuote : kStateDoubleQuote;
                continue;
            }
            const Iterator at = glyphs.cbegin() + static_cast<std::ptrdiff_t>(p);
            if (lang->getIdentifier) {
                // Returning the start means no match. Any other result must lie further along and
                // within the line, since p jumps to it and the loop relies on p growing.
                const Iterator e = lang->getIdentifier(at, glyphs.cend());
                if (e != at) {
                    const auto to = static_cast<std::size_t>(e - glyphs.cbegin());
                    paint(p, to, identifierColour(*lang, utf8OfRange(glyphs, p, to)));
                    p = to;
                    continue;
                }
            }
            if (lang->getNumber) {
                const Iterator e = lang->getNumber(at, glyphs.cend());
                if (e != at) {
                    const auto to = static_cast<std::size_t>(e - glyphs.cbegin());
                    paint(p, to, PI::Number);
                    p = to;
                    continue;
                }
            }
            // Fallback that consumes exactly one glyph, so the loop advances even on characters no
            // rule recognises.
            glyphs[p++].colour = colourOf(lang->isPunctuation && lang->isPunctuation(c) ? PI::Punctuation : PI::Default);
        }
    }
    line.needsColouring = false;
    if (index + 1 < document_.lines.size()) {
        Line& next = document_.lines[index + 1];
        if (next.stateAtStart != state) {
            next.stateAtStart = state;
            next.needsColouring = true;
        }
    }
}

// Must run before matchBrackets(), which recognises brackets by the colours set here. Returns true
// only when the language was switched; recolouring edited lines returns false.
bool TextEditor::colourize() {
    if (language_ != colouredWith_) {
        colouredWith_ = language_;
        // The first line has no predecessor to set its state, so it is set here. front() requires
        // the document to hold at least one line.
        document_.lines.front().stateAtStart = kStateNormal;
        for (std::uint64_t l = 0; l < document_.lines.size(); ++l) colourLine(l);
        return true;
    }
    if (document_.changed) {
        document_.lines.front().stateAtStart = kStateNormal;
        // Ascending order lets one pass suffice: colourLine may flag line l + 1, which the loop
        // visits next.
        for (std::uint64_t l = 0; l < document_.lines.size(); ++l)
            if (document_.lines[l].needsColouring) colourLine(l);
    }
    return false;
}

// Pairs brackets across the whole document with a stack, recolours them by nesting depth and
// stores the matched pairs in brackets_. Returns whether that list changed, not whether any colour
// did.
bool TextEditor::matchBrackets() {
    const std::uint8_t punct = colourOf(PI::Punctuation);
    const std::uint8_t level1 = colourOf(PI::BracketLevel1);
    const std::uint8_t unmatched = colourOf(PI::UnmatchedBracket);
    if (!showMatchingBrackets_) {
        if (bracketsShown_) {
            for (Line& l : document_.lines)
                for (Glyph& g : l.glyphs)
                    if (g.colour >= level1 && g.colour <= unmatched) g.colour = punct;
            bracketsShown_ = false;
        }
        bracketsSerial_ = ~std::uint64_t{0};
        const bool changed = !brackets_.empty();
        brackets_.clear();
        return changed;
    }
    // Nothing to do if the text serial and the language are those of the last scan.
    if (bracketsShown_ && bracketsLanguage_ == language_ && bracketsSerial_ == changeSerial_) return false;
    bracketsShown_ = true;
    bracketsLanguage_ = language_;
    bracketsSerial_ = changeSerial_;

    auto partnerOf = [](Char open) -> Char { return open == '{' ? '}' : open == '[' ? ']' : ')'; };
    // Scratch lists keep their capacity from frame to frame: a large text
    // rescans without fresh allocations.
    std::vector<Bracket>& list = bracketScratch_;
    // Holds indices into list rather than pointers, because emplace_back can move the elements.
    std::vector<std::size_t>& stack = bracketStack_;
    list.clear();
    stack.clear();
    std::int64_t depth = 0;
    // Three colours repeat with depth: depths 0, 1, 2 and 3 give level1, level1 + 1, level1 + 2
    // and level1 again. depth equals the stack size, so it never goes negative.
    auto levelColour = [&](std::int64_t d) { return static_cast<std::uint8_t>(level1 + d % 3); };
    for (std::uint64_t ln = 0; ln < document_.lines.size(); ++ln) {
        auto& glyphs = document_.lines[ln].glyphs;
        const std::size_t n = glyphs.size();
        for (std::size_t i = 0; i < n; ++i) {
            Glyph& g = glyphs[i];
            // Brackets inside strings and comments carry other colours and are skipped here.
            // Bracket colours are accepted too, since lines not recoloured since the last scan
            // still hold them.
            if (g.colour != punct && (g.colour < level1 || g.colour > unmatched)) continue;
            const Char c = g.codepoint;
            if (c == '{' || c == '[' || c == '(') {
                Bracket& b = list.emplace_back();
                b.open = c;
                b.start = {ln, i};
                b.level = depth;
                // Assumed matched until a wrong closer or the end of the text proves otherwise.
                b.matched = 1;
                stack.push_back(list.size() - 1);
                g.colour = levelColour(depth);
                ++depth;
            } else if (c == '}' || c == ']' || c == ')') {
                // A closer with nothing open is marked alone and leaves the depth as it is.
                if (stack.empty()) {
                    g.colour = unmatched;
                    continue;
                }
                const std::size_t top = stack.back();
                stack.pop_back();
                --depth;
                Bracket& b = list[top];
                // A wrong closer still uses up the innermost opener, and both are marked. In
                // "([)]" the ')' meets '[' and the ']' then meets '(', so all four end up
                // unmatched.
                if (partnerOf(b.open) == c) {
                    g.colour = levelColour(depth);
                    b.close = c;
                    b.end = {ln, i};
                } else {
                    g.colour = unmatched;
                    document_.lines[b.start.line].glyphs[b.start.index].colour = unmatched;
                    b.matched = 0;
                }
            } else if (g.colour != punct) {
                g.colour = punct;  // a bracket colour left on a glyph that is no longer a bracket
            }
        }
    }
    // Whatever remains on the stack was never closed.
    for (const std::size_t open : stack) {
        Bracket& b = list[open];
        b.matched = 0;
        document_.lines[b.start.line].glyphs[b.start.index].colour = unmatched;
    }
    // Openers were appended in text order, so the pairs stay sorted by start.
    list.erase(std::remove_if(list.begin(), list.end(), [](const Bracket& b) { return b.matched == 0; }),
               list.end());
    const bool changed = list != brackets_;
    // Swapping hands the old list's storage to the scratch vector for the next scan, which clears
    // its contents first.
    if (changed) brackets_.swap(list);
    return changed;
}
