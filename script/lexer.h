#pragma once
// Lexer of the patch script language: source bytes to a flat token list that
// the parser walks with a cursor. Byte-oriented (no Unicode), never stops at an
// error, and always ends the list with EndOfInput so the parser can look at the
// current token without bounds checks. Runs on the compiling thread only.
#include "script/program.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumoscript {

// The numbering is shared with the parser, which stores the operator kinds
// directly as operator codes in the syntax tree.
enum class TokenKind : std::uint8_t {
    Number = 0,
    String = 1,
    Identifier = 2,
    Var = 3,
    Const = 4,
    Voice = 5,
    Seed = 6,
    Live = 7,
    On = 8,
    End = 9,
    If = 10,
    Elif = 11,
    Else = 12,
    Repeat = 13,
    After = 14,
    And = 15,
    Or = 16,
    Not = 17,
    True = 18,
    False = 19,
    Plus = 20,
    Minus = 21,
    Star = 22,
    Slash = 23,
    Percent = 24,
    Assign = 25,
    Equal = 26,
    NotEqual = 27,
    Less = 28,
    Greater = 29,
    LessEqual = 30,
    GreaterEqual = 31,
    LeftParen = 32,
    RightParen = 33,
    Comma = 34,
    Newline = 35,     // end of a line that held at least one token
    EndOfInput = 36,
};

struct Token {
    TokenKind kind = TokenKind::EndOfInput;
    std::uint32_t line = 1;   // 1-based line on which the token starts
    double number = 0.0;      // value of a Number token, else 0
    std::string text;         // identifier characters or string contents, else empty
};

// A script text larger than this is refused as a whole with one error at
// line 1: real scripts are a few kilobytes, and the node limit makes anything
// beyond a few hundred kilobytes unusable anyway.
inline constexpr std::size_t kMaxSourceBytes = 1u << 20;
// Cap on the up-front token reservation (one token per four bytes plus 16), so
// a large text does not reserve tens of megabytes before a single token exists.
inline constexpr std::size_t kMaxTokenReserve = 16384;
// Lexical errors bypass the 200-error cap of the parser; this much higher
// bound keeps a megabyte of stray bytes from making a million messages.
inline constexpr std::size_t kMaxLexicalErrors = 1000;

inline constexpr char kSourceTooLongMessage[] = "script is too long (max 1 MiB)";
inline constexpr char kNumberTooLargeMessage[] = "number is too large";

// Keyword kind (Var..False) of an exact, case-sensitive word, else Identifier.
TokenKind keywordKind(std::string_view text);

// Tokenizes the whole source, appending lexical errors to errors.
std::vector<Token> tokenize(std::string_view source, std::vector<CompileError>& errors);

} // namespace lumoscript
