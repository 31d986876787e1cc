/*
 * Checks the colour the editor gives each character, against short letter codes and against the
 * script compiler's own lexer. The language under test is built from the compiler's tables of
 * events and built-ins and a list of keywords; a helper loads a text into an editor with it and
 * runs an update, after which the colours can be read line by line. One group of tests compares
 * them with expected letters, another cuts lines into runs of one colour and lexes these again.
 * The last tests call the colouring and bracket passes directly to see whether they report work
 * done.
 */
#include "code_editor/code_language.h"
#include "code_editor/text_editor.h"
#include "script/builtins.h"
#include "script/events.h"
#include "script/lexer.h"

#include "editor_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {
namespace colouring_test {

using namespace code_editor_test;
using lumoscript::TokenKind;

namespace {

// The words the script page hands the editor, taken from the compiler's tables.
const std::vector<std::string>& scriptKeywords() {
    // Kept by hand. A word here that the compiler does not know fails the keyword test below; a
    // compiler keyword left out here shows up only when a compared source uses it, because it is
    // then coloured as an identifier.
    static const std::vector<std::string> words = {"on",   "end",   "if",  "elif", "else", "repeat",
                                                   "after", "var",  "voice", "const", "seed", "live",
                                                   "and",   "or",   "not",  "true", "false"};
    return words;
}

std::vector<std::string> eventNames() {
    std::vector<std::string> out;
    // Walks the event kinds by number, which needs them to run from 0 without gaps. "cc" is added
    // separately after the loop.
    for (int k = 0; k < lumoscript::kEventKindCount; ++k)
        out.emplace_back(lumoscript::eventName(static_cast<lumoscript::EventKind>(k)));
    out.emplace_back("cc");
    return out;
}

const TextEditor::Language& scriptLanguage() {
    // Built on first use and kept for the whole run, so the address handed to each editor stays
    // valid.
    static const TextEditor::Language lang = [] {
        lumo::ui::CodeLanguage words;
        words.keywords = scriptKeywords();
        words.declarations = eventNames();
        // Some names, such as "release", are both events and built-ins and so end up in both
        // lists; the colouring has to prefer the event.
        for (const lumoscript::BuiltinInfo& b : lumoscript::builtins) words.knownIdentifiers.emplace_back(b.name);
        words.lineComment = "#";
        words.doubleQuoteStrings = true;
        words.singleQuoteStrings = false;
        return lumo::ui::buildLanguage(words);
    }();
    return lang;
}

// The update does both the colouring and the bracket matching, so the colours are complete when
// this returns.
void colourText(TextEditor& e, const TextEditor::Language& lang, std::string_view text) {
    e.setLanguage(&lang);
    e.setText(text);
    e.update();
}

// One palette index per character of a one-line text, written as letters.
std::string colourCodes(const TextEditor& e, std::uint64_t line) {
    std::string out;
    // Gives one letter per character, not per byte: "été" takes five bytes but yields three
    // letters. A colour without a letter of its own becomes "?", which no expected code contains,
    // so it makes the comparison fail.
    for (const PI p : colours(e, line)) {
        switch (p) {
        case PI::Default: out += 'D'; break;
        case PI::Keyword: out += 'K'; break;
        case PI::Declaration: out += 'E'; break;
        case PI::Number: out += 'N'; break;
        case PI::String: out += 'S'; break;
        case PI::Punctuation: out += 'P'; break;
        case PI::Identifier: out += 'I'; break;
        case PI::KnownIdentifier: out += 'B'; break;
        case PI::Comment: out += 'C'; break;
        case PI::Whitespace: out += '_'; break;
        case PI::BracketLevel1: out += '1'; break;
        case PI::BracketLevel2: out += '2'; break;
        case PI::BracketLevel3: out += '3'; break;
        case PI::UnmatchedBracket: out += 'U'; break;
        default: out += '?'; break;
        }
    }
    return out;
}

struct ColourCase {
    const char* text;
    const char* codes;  // per character of the first line
};

// Each case gets a new editor, so no line state or bracket list carries over. Only the first line
// is compared, even if the text has more.
void expectColours(const TextEditor::Language& lang, const std::vector<ColourCase>& cases) {
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.text);
        TextEditor e;
        colourText(e, lang, c.text);
        EXPECT_EQ(colourCodes(e, 0), c.codes);
    }
}

} // namespace

TEST(TextEditorColouring, ScriptTokens) {
    // In the second row "if" and "end" are keywords, "sin" is a built-in, "x" a plain identifier,
    // the two parentheses are brackets of level 1, and each space gives an underscore.
    expectColours(scriptLanguage(), {
        // Keyword, declaration (event), built-in, plain identifier.
        {"on key", "KK_EEE"},
        {"if sin(x) end", "KK_BBB1I1_KKK"},
        {"release(pitch)", "EEEEEEE1IIIII1"},  // an event name wins over the built-in of that name
        {"held_count() random_int", "BBBBBBBBBB11_BBBBBBBBBB"},
        {"x = 2.5 # note", "I_P_NNN_CCCCCC"},
        {"log(\"a#b\")", "BBB1SSSSS1"},                   // a "#" inside a string
        {"\"C:\\\" + x", "SSSSS_P_I"},                    // no escapes: the backslash ends nothing
        {"'a'", "DID"},                                    // single quotes are not strings here
        {"3abc", "NIII"},
        // Numbers as the compiler reads them: no exponent, no hexadecimal form.
        {"x = 3.5e-2", "I_P_NNNIPN"},
        {"0x1F", "NIII"},
        {"1e5", "NII"},
        {"2.", "NP"},
        {"a<=b!=c", "IPPIPPI"},
        {"\xC3\xA9t\xC3\xA9", "III"},                      // identifiers may be non-ASCII
        {"x\ty", "I_I"},
    });
}

TEST(TextEditorColouring, EveryCompilerWordIsColouredAsTheCompilerReadsIt) {
    for (const std::string& word : scriptKeywords()) {
        SCOPED_TRACE(word);
        // Checks the list itself first: colouring alone would accept any word put in it.
        EXPECT_NE(lumoscript::keywordKind(word), TokenKind::Identifier) << "not a keyword of the compiler";
        TextEditor e;
        colourText(e, scriptLanguage(), word);
        EXPECT_EQ(colourCodes(e, 0), std::string(word.size(), 'K'));
    }
    for (const std::string& name : eventNames()) {
        SCOPED_TRACE(name);
        TextEditor e;
        colourText(e, scriptLanguage(), name);
        EXPECT_EQ(colourCodes(e, 0), std::string(name.size(), 'E'));
    }
    for (const lumoscript::BuiltinInfo& b : lumoscript::builtins) {
        const std::string name = b.name;
        SCOPED_TRACE(name);
        TextEditor e;
        // The parentheses are added so that the name is coloured as it appears in a call; the pair
        // accounts for the "11" at the end of the expected code.
        colourText(e, scriptLanguage(), name + "()");
        const std::vector<std::string> events = eventNames();
        const char expected = std::find(events.begin(), events.end(), name) != events.end() ? 'E' : 'B';
        EXPECT_EQ(colourCodes(e, 0), std::string(name.size(), expected) + "11");
    }
}

namespace {

// Both helpers test a range, so they depend on the order in which TokenKind declares its members.
// A kind added inside a range is taken as belonging to it.
bool isKeywordKind(TokenKind k) { return k >= TokenKind::Var && k <= TokenKind::False; }
bool isOperatorKind(TokenKind k) { return k >= TokenKind::Plus && k <= TokenKind::Comma; }

// Splits each line into runs of one colour class, lexes every run on its own
// with the compiler's lexer and checks that each token has the run's class;
// the tokens of all runs together must be the tokens of the whole text.
void expectAgreesWithLexer(const std::string& source) {
    SCOPED_TRACE(source);
    std::vector<lumoscript::CompileError> errors;
    const std::vector<lumoscript::Token> whole = lumoscript::tokenize(source, errors);
    // The comparison makes sense only for a text the lexer accepts as a whole. A failure here
    // leaves this helper, not the test that called it.
    ASSERT_TRUE(errors.empty()) << errors.front().message;

    TextEditor e;
    colourText(e, scriptLanguage(), source);
    const std::vector<std::string> events = eventNames();
    std::vector<lumoscript::Token> fromRuns;
    for (std::uint64_t l = 0; l < e.lineCount(); ++l) {
        const auto& glyphs = e.line(l).glyphs;
        // The lexer knows nothing of nesting, so the bracket colours count as punctuation here.
        // Without that, "((" would split into two runs and fall into no expected class. The range
        // test relies on the bracket colours standing together in the palette.
        auto classOf = [&](std::size_t i) {
            const auto p = static_cast<PI>(glyphs[i].colour);
            return p >= PI::BracketLevel1 && p <= PI::UnmatchedBracket ? PI::Punctuation : p;
        };
        std::size_t i = 0;
        while (i < glyphs.size()) {
            const PI cls = classOf(i);
            // The run covers i up to but not including j, and takes in neighbouring tokens of one
            // class. The three strings in """a""b" form a single run, for example, and the lexer
            // separates them again.
            std::size_t j = i;
            while (j < glyphs.size() && classOf(j) == cls) ++j;
            const std::string run = e.text({l, i}, {l, j});
            // Moves on before the skip below; otherwise the first space or comment would be read
            // over and over.
            i = j;
            // These produce no tokens. If a real token were wrongly coloured as a comment, it
            // would be missing from the collected ones and the count at the end would differ.
            if (cls == PI::Whitespace || cls == PI::Comment) continue;
            SCOPED_TRACE(run);
            std::vector<lumoscript::CompileError> runErrors;
            for (lumoscript::Token& t : lumoscript::tokenize(run, runErrors)) {
                // The lexer ends every input with tokens of its own, which appear once per run
                // here and have no match in the source.
                if (t.kind == TokenKind::Newline || t.kind == TokenKind::EndOfInput) continue;
                switch (cls) {
                case PI::Keyword: EXPECT_TRUE(isKeywordKind(t.kind)); break;
                case PI::Number: EXPECT_EQ(t.kind, TokenKind::Number); break;
                case PI::String: EXPECT_EQ(t.kind, TokenKind::String); break;
                case PI::Punctuation: EXPECT_TRUE(isOperatorKind(t.kind)); break;
                case PI::Declaration:
                case PI::KnownIdentifier:
                case PI::Identifier: {
                    EXPECT_EQ(t.kind, TokenKind::Identifier);
                    const bool event = std::find(events.begin(), events.end(), t.text) != events.end();
                    const bool builtin = lumoscript::findBuiltin(t.text) >= 0;
                    // Events are asked for before built-ins, the same precedence the colouring
                    // must follow for a name that is both.
                    const PI expected = event ? PI::Declaration : builtin ? PI::KnownIdentifier : PI::Identifier;
                    EXPECT_EQ(cls, expected) << t.text;
                    break;
                }
                default: ADD_FAILURE() << "colour " << int(cls) << " for a token the compiler reads"; break;
                }
                // A run lexed alone knows nothing of the lines above it, so the real line, counted
                // from 1 as in the whole text, is put in before the comparison.
                t.line = static_cast<std::uint32_t>(l + 1);
                fromRuns.push_back(std::move(t));
            }
            // An error here means a colour boundary cut through a token, such as a string that
            // lost its closing quote.
            EXPECT_TRUE(runErrors.empty());
        }
    }
    std::vector<lumoscript::Token> expected;
    for (const lumoscript::Token& t : whole)
        if (t.kind != TokenKind::Newline && t.kind != TokenKind::EndOfInput) expected.push_back(t);
    // Stops on different counts, since the loop below uses one index for both lists.
    ASSERT_EQ(fromRuns.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(fromRuns[k].kind, expected[k].kind);
        EXPECT_EQ(fromRuns[k].line, expected[k].line);
        EXPECT_EQ(fromRuns[k].text, expected[k].text);
        // Exact equality is right even for fractions, because the same lexer reads the same digits
        // both times.
        EXPECT_EQ(fromRuns[k].number, expected[k].number);
    }
}

} // namespace

TEST(TextEditorColouring, AgreesWithTheCompilersLexer) {
    // Besides ordinary handlers these cover tabs, carriage returns, a missing final line feed,
    // blank lines, operators without spaces and strings that touch each other.
    const std::vector<std::string> sources = {
        "on key\n"
        "  pitch = scale_quantize(pitch)  # play in key\n"
        "  if velocity >= 100 and not playing\n"
        "    play(pitch + 12, velocity * 0.5, 250)\n"
        "  elif velocity != 3.25\n"
        "    log(\"vel: # \", velocity, \"C:\\\")\n"
        "  else\n"
        "    skip()\n"
        "  end\n"
        "end\n",
        "var x = -1.5\nconst y = (2 + 3) % 4 / 5\nvoice v = 0\nseed 42\nlive true\n",
        "on cc(1)\n set(\"osc1_wt_pos\", value / 127)\nend\n",
        "on release\n\trelease(pitch)\r\nend\r\n",
        "on beat\n  repeat 4\n    after 0.25\n      hold(60, 100, 50)\n    end\n  end\nend",
        "x=1+2*3-4/5%6\ny=x<=1==x>=2<x>3\nz=\"\"\"a\"\"b\"",
        "on tick\n  modulate(\"filt1_cutoff\", sin(phase * 6.283) * 0.25)\n  ramp(\"amp_gain\", 0.5, 100)\nend",
        "if(x)\n3abc\n# only a comment\n\n   \n",
        "on note\n  log(held_count(), held_pitch(0), chord_size(), chord_tone(1), bar(), beat_in_bar())\n"
        "  log(in_scale(60), degree(2), random(), random_int(1, 6), abs(-1), min(1, 2), max(1, 2))\n"
        "  log(floor(1.5), ceil(1.5), round(1.5), clamp(1, 0, 2), pow(2, 3), sqrt(4), cos(0))\n"
        "  stop(60)\n  x = get(\"osc1_level\")\nend\n",
    };
    for (const std::string& s : sources) expectAgreesWithLexer(s);
}

TEST(TextEditorColouring, AgreesWithTheLexerOnRandomTexts) {
    // Whole words are mixed with single characters, so that keywords, events and built-ins turn up
    // often and also get glued to digits, dots and quotes.
    const std::vector<std::string> pieces = {"a", "e", "x", "on", "if", "end", "sin", "release", "cc", "var", "skip",
                                             "_", "0", "1", "9", ".", " ", "\t", "+", "-", "*", "/", "%", "(", ")",
                                             ",", "<", "=", ">", "!", "\"", "#", "\n", "\xC3\xA9", "\\"};
    // The fixed seed and the plain remainder, instead of a library distribution, give the same
    // texts on every platform, so a failure can be repeated.
    std::mt19937 rng(7);
    int checked = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        const int length = 1 + static_cast<int>(rng() % 30);
        for (int k = 0; k < length; ++k) text += pieces[rng() % pieces.size()];
        std::vector<lumoscript::CompileError> errors;
        lumoscript::tokenize(text, errors);
        if (!errors.empty()) continue;  // the compiler rejects the text as it stands
        expectAgreesWithLexer(text);
        ++checked;
        // One failing text is enough; going on could bury it under thousands of further messages.
        if (HasFailure()) break;
    }
    // Guards against a test that passes because nearly all of its texts were skipped: more than
    // 300 of the 3000 must have been compared.
    EXPECT_GT(checked, 300);
}

TEST(TextEditorColouring, StringsAndEscapes) {
    // A definition with an escape character: the escape and the glyph after it stay in the string.
    TextEditor::Language escaping = scriptLanguage();
    // Changed on a copy, since the shared script language is used by the other tests and has no
    // escape character.
    escaping.stringEscape = '\\';
    expectColours(escaping, {
        {"x = \"a\\\"b\" #word", "I_P_SSSSSS_CCCCC"},
        {"\"\\\\\" x", "SSSS_I"},
    });
    // An unterminated string runs on over the following lines until a quote closes it.
    TextEditor e;
    colourText(e, scriptLanguage(), "x = \"abc\ny z\n\" w");
    EXPECT_EQ(colourCodes(e, 0), "I_P_SSSS");
    EXPECT_EQ(colourCodes(e, 1), "SSS");
    EXPECT_EQ(colourCodes(e, 2), "S_I");
    EXPECT_EQ(e.line(1).stateAtStart, TextEditor::kStateDoubleQuote);
    EXPECT_EQ(e.line(2).stateAtStart, TextEditor::kStateDoubleQuote);
}

// The Lua definition reads more number forms than the script language does: "0x1F" is one number
// here but a "0" and an identifier there. Where a form is incomplete, as in "0x", only the valid
// part is a number and the rest is coloured by itself.
TEST(TextEditorColouring, NumbersOfTheBuiltInHooks) {
    expectColours(TextEditor::Language::lua(), {
        {"0x1F", "NNNN"},
        {"3.5e-2", "NNNNNN"},
        {".5", "NN"},
        {"1e5", "NII"},            // an exponent only after a fraction
        {"1.5e", "NNNI"},          // no digits: the exponent is not part of the number
        {"0x1.8p+3", "NNNNNNNN"},
        {"0x", "NI"},
        {"5.", "NP"},
        {"007", "NNN"},
        {"a.b", "IPI"},
        {"x--y", "ICCC"},
        {"'s' \"d\"", "SSS_SSS"},
        {"$@\\`", "DDDD"},
        {"_a1", "III"},
    });
}

TEST(TextEditorColouring, Brackets) {
    // The three level colours repeat, so a fourth nested bracket gets level 1 again. A closer of
    // the wrong kind spoils the pair: in "[)]" the last bracket no longer matches the first, and
    // all three are unmatched.
    expectColours(scriptLanguage(), {
        {"( [ ] )", "1_2_2_1"},
        {"( ]", "U_U"},
        {"}", "U"},
        {"((()))", "123321"},
        {"(((())))", "12311321"},
        {"(\"(\" # )", "USSS_CCC"},  // brackets in strings and comments are no brackets
        {"(", "U"},
        {"[)]", "UUU"},
    });
}

TEST(TextEditorColouring, BracketListAndMatchingOff) {
    TextEditor e;
    colourText(e, scriptLanguage(), "f(a,\n  [b])\n)");
    const auto& list = e.brackets();
    // Only complete pairs are listed, in the order of their opening brackets, so the extra ")" on
    // the last line is missing here and merely coloured as unmatched. Levels in the list count
    // from 0, while the colours start at 1.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].open, u'(');
    EXPECT_EQ(list[0].start, (Coord{0, 1}));
    EXPECT_EQ(list[0].end, (Coord{1, 5}));
    EXPECT_EQ(list[0].level, 0);
    EXPECT_EQ(list[1].start, (Coord{1, 2}));
    EXPECT_EQ(list[1].end, (Coord{1, 4}));
    EXPECT_EQ(list[1].level, 1);
    EXPECT_EQ(colourCodes(e, 2), "U");

    e.setShowMatchingBrackets(false);
    // The pass is called directly because its result tells whether it had anything to do.
    // Switching the option off counts as work: the list is emptied and the brackets, even the
    // unmatched one, become plain punctuation.
    EXPECT_TRUE(e.matchBrackets());
    EXPECT_TRUE(e.brackets().empty());
    EXPECT_EQ(colourCodes(e, 0), "IPIP");
    EXPECT_EQ(colourCodes(e, 2), "P");
    e.setShowMatchingBrackets(true);
    EXPECT_TRUE(e.matchBrackets());
    EXPECT_FALSE(e.matchBrackets()) << "nothing changed since the last pass";
    EXPECT_EQ(colourCodes(e, 0), "I1IP");
}

// The same ten characters are coloured under each language in turn. In Lua "--" starts a comment
// that takes in the rest; in the script language it is two operators and the comment starts only
// at "#".
TEST(TextEditorColouring, LanguageChangesRecolourEverything) {
    TextEditor e;
    e.setText("x -- y # z");
    EXPECT_FALSE(e.colourize()) << "no language yet";
    EXPECT_EQ(colourCodes(e, 0), "DDDDDDDDDD");
    e.setLanguage(&TextEditor::Language::lua());
    EXPECT_TRUE(e.colourize());
    EXPECT_EQ(colourCodes(e, 0), "I_CCCCCCCC");
    e.setLanguage(&scriptLanguage());
    EXPECT_TRUE(e.colourize());
    EXPECT_EQ(colourCodes(e, 0), "I_PP_I_CCC");
    EXPECT_FALSE(e.colourize());
    // Removing the language is a change as well: all characters, spaces included, go back to the
    // default colour.
    e.setLanguage(nullptr);
    EXPECT_TRUE(e.colourize());
    EXPECT_EQ(colourCodes(e, 0), "DDDDDDDDDD");
}

} // namespace colouring_test
} // namespace
