#include "script/lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
namespace lexer_test {

using namespace lumoscript;
using K = TokenKind;

namespace {

struct Lexed {
    std::vector<Token> tokens;
    std::vector<CompileError> errors;
};

Lexed lex(std::string_view source) {
    Lexed out;
    out.tokens = tokenize(source, out.errors);
    return out;
}

std::vector<K> kinds(const std::vector<Token>& tokens) {
    std::vector<K> out;
    for (const Token& t : tokens) out.push_back(t.kind);
    return out;
}

struct KindCase {
    const char* source;
    std::vector<K> kinds;
    std::vector<std::string> errors;  // messages, in order
};

} // namespace

TEST(ScriptLexer, TokenSequences) {
    const std::vector<KindCase> cases = {
        {"", {K::EndOfInput}, {}},
        {"\n\n", {K::EndOfInput}, {}},
        {"# only a comment", {K::EndOfInput}, {}},
        {"x = 1", {K::Identifier, K::Assign, K::Number, K::Newline, K::EndOfInput}, {}},
        {"x != y", {K::Identifier, K::NotEqual, K::Identifier, K::Newline, K::EndOfInput}, {}},
        {"x ! y", {K::Identifier, K::Identifier, K::Newline, K::EndOfInput}, {"stray '!', did you mean 'not'?"}},
        {"<= == >= < > =", {K::LessEqual, K::Equal, K::GreaterEqual, K::Less, K::Greater, K::Assign, K::Newline,
                            K::EndOfInput}, {}},
        {"= =", {K::Assign, K::Assign, K::Newline, K::EndOfInput}, {}},
        {"+-*/%(),", {K::Plus, K::Minus, K::Star, K::Slash, K::Percent, K::LeftParen, K::RightParen, K::Comma,
                      K::Newline, K::EndOfInput}, {}},
        {"\"abc\n", {K::String, K::Newline, K::EndOfInput}, {"unterminated string literal"}},
        // No escapes: "a\" is a whole string, then b, then an unterminated one.
        {"\"a\\\"b\"", {K::String, K::Identifier, K::String, K::Newline, K::EndOfInput},
         {"unterminated string literal"}},
        {"_x", {K::Identifier, K::Newline, K::EndOfInput}, {"unexpected character '_'"}},
        {"2.5", {K::Number, K::Newline, K::EndOfInput}, {}},
        {".5", {K::Number, K::Newline, K::EndOfInput}, {"unexpected character '.'"}},
        {"5.", {K::Number, K::Newline, K::EndOfInput}, {"unexpected character '.'"}},
        {"1.2.3", {K::Number, K::Number, K::Newline, K::EndOfInput}, {"unexpected character '.'"}},
        {"3abc", {K::Number, K::Identifier, K::Newline, K::EndOfInput}, {}},
        {"\ta \r\n", {K::Identifier, K::Newline, K::EndOfInput}, {}},
        {"a\fb", {K::Identifier, K::Identifier, K::Newline, K::EndOfInput}, {"unexpected character '\f'"}},
        {"\v", {K::EndOfInput}, {"unexpected character '\v'"}},
        // Every byte of a multi-byte character is its own error.
        {"\xC3\xA9", {K::EndOfInput}, {"unexpected character '\xC3'", "unexpected character '\xA9'"}},
        {"Var IF True var if true", {K::Identifier, K::Identifier, K::Identifier, K::Var, K::If, K::True, K::Newline,
                                     K::EndOfInput}, {}},
        {"var const voice seed live on end if elif else repeat after and or not true false",
         {K::Var, K::Const, K::Voice, K::Seed, K::Live, K::On, K::End, K::If, K::Elif, K::Else, K::Repeat, K::After,
          K::And, K::Or, K::Not, K::True, K::False, K::Newline, K::EndOfInput}, {}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "source: " << c.source);
        const Lexed l = lex(c.source);
        EXPECT_EQ(kinds(l.tokens), c.kinds);
        std::vector<std::string> messages;
        for (const CompileError& e : l.errors) messages.push_back(e.message);
        EXPECT_EQ(messages, c.errors);
    }
}

TEST(ScriptLexer, LinesTextAndValues) {
    // Blank and comment-only lines make no tokens; the line counter still moves.
    const Lexed l = lex("a # first\n# second\nb\n");
    ASSERT_EQ(kinds(l.tokens), (std::vector<K>{K::Identifier, K::Newline, K::Identifier, K::Newline, K::EndOfInput}));
    EXPECT_EQ(l.tokens[0].text, "a");
    EXPECT_EQ(l.tokens[0].line, 1u);
    EXPECT_EQ(l.tokens[1].line, 1u);
    EXPECT_EQ(l.tokens[2].text, "b");
    EXPECT_EQ(l.tokens[2].line, 3u);
    EXPECT_EQ(l.tokens[3].line, 3u);
    EXPECT_EQ(l.tokens[4].line, 4u);

    EXPECT_EQ(lex("").tokens[0].line, 1u);
    EXPECT_EQ(lex("\n\n").tokens[0].line, 3u);

    const Lexed n = lex("2.5 0.1 007 123456789012345678901234567890");
    EXPECT_EQ(n.tokens[0].number, 2.5);
    EXPECT_EQ(n.tokens[1].number, 0.1);
    EXPECT_EQ(n.tokens[2].number, 7.0);
    EXPECT_EQ(n.tokens[3].number, 123456789012345678901234567890.0);

    // Keywords and operators carry no text; strings keep their bytes.
    const Lexed s = lex("if \"a b\\c\"");
    EXPECT_EQ(s.tokens[0].text, "");
    EXPECT_EQ(s.tokens[1].text, "a b\\c");

    // An unterminated literal is reported on its first line, and the line feed
    // that ended it still counts.
    const Lexed u = lex("x\n\"open\ny");
    ASSERT_EQ(u.errors.size(), 1u);
    EXPECT_EQ(u.errors[0].line, 2);
    EXPECT_EQ(u.tokens[2].text, "open");
    EXPECT_EQ(u.tokens[4].line, 3u);
}

TEST(ScriptLexer, LiteralsBeyondDoubleRange) {
    // 400 digits cannot be a finite double: an error on the literal's line, and
    // lexing goes on with the number 0.
    const std::string huge = "x\n" + std::string(400, '9') + " y";
    const Lexed l = lex(huge);
    ASSERT_EQ(l.errors.size(), 1u);
    EXPECT_EQ(l.errors[0].line, 2);
    EXPECT_EQ(l.errors[0].message, kNumberTooLargeMessage);
    ASSERT_EQ(kinds(l.tokens), (std::vector<K>{K::Identifier, K::Newline, K::Number, K::Identifier, K::Newline,
                                               K::EndOfInput}));
    EXPECT_EQ(l.tokens[2].number, 0.0);

    // 308 nines still fit (below DBL_MAX, about 1.8e308).
    const Lexed big = lex(std::string(308, '9'));
    EXPECT_TRUE(big.errors.empty());
    EXPECT_TRUE(std::isfinite(big.tokens[0].number));

    // A long run of zeros after the point underflows to the nearest double, 0,
    // which is no error.
    const Lexed tiny = lex("0." + std::string(400, '0') + "1");
    EXPECT_TRUE(tiny.errors.empty());
    EXPECT_EQ(tiny.tokens[0].number, 0.0);
}

TEST(ScriptLexer, SizeLimits) {
    // Just at the limit the text is lexed; one byte more is refused whole.
    std::string atLimit(kMaxSourceBytes, ' ');
    atLimit[0] = 'x';
    const Lexed ok = lex(atLimit);
    EXPECT_TRUE(ok.errors.empty());
    EXPECT_EQ(kinds(ok.tokens), (std::vector<K>{K::Identifier, K::Newline, K::EndOfInput}));

    const Lexed refused = lex(std::string(kMaxSourceBytes + 1, '\n'));
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0].line, 1);
    EXPECT_EQ(refused.errors[0].message, kSourceTooLongMessage);
    EXPECT_EQ(kinds(refused.tokens), (std::vector<K>{K::EndOfInput}));

    // Lexical errors stop being kept at a high bound of their own.
    const Lexed many = lex(std::string(kMaxLexicalErrors + 500, '$'));
    EXPECT_EQ(many.errors.size(), kMaxLexicalErrors);

    // The reservation is capped; the list still grows to hold every token.
    const Lexed large = lex(std::string(200000, 'a') + std::string(" b") + std::string(100000, ','));
    EXPECT_EQ(large.tokens.size(), 2u + 100000u + 2u);
}

} // namespace lexer_test
} // namespace
