/*
 * Turns script text into the token list, walking the bytes once with a single cursor. tokenize
 * refuses oversized text outright; otherwise it builds a Lexer whose run loop calls step until the
 * source is used up, and step picks a branch by the byte under the cursor. The branches share the
 * cursor, the line counter and the token list, and errors go straight to the caller's vector while
 * scanning carries on. Words are gathered whole and then looked up in the keyword table.
 */
#include "script/lexer.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace lumoscript {
namespace {

// Plain ASCII ranges, independent of the locale; a byte above 127 is neither digit nor letter.
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWordByte(unsigned char c) { return isLetter(c) || isDigit(c) || c == '_'; }

struct Keyword {
    std::string_view word;
    TokenKind kind;
};

constexpr Keyword kKeywords[] = {
    {"var", TokenKind::Var},     {"const", TokenKind::Const}, {"voice", TokenKind::Voice},
    {"seed", TokenKind::Seed},   {"live", TokenKind::Live},   {"on", TokenKind::On},
    {"end", TokenKind::End},     {"if", TokenKind::If},       {"elif", TokenKind::Elif},
    {"else", TokenKind::Else},   {"repeat", TokenKind::Repeat}, {"after", TokenKind::After},
    {"and", TokenKind::And},     {"or", TokenKind::Or},       {"not", TokenKind::Not},
    {"true", TokenKind::True},   {"false", TokenKind::False},
};

class Lexer {
public:
    Lexer(std::string_view source, std::vector<CompileError>& errors) : src_(source), errors_(errors) {}

    std::vector<Token> run() {
        // A 400-byte source reserves 116 tokens. The cap limits only this reservation; the list
        // can still grow past it.
        tokens_.reserve(std::min(src_.size() / 4 + 16, kMaxTokenReserve));
        while (pos_ < src_.size()) step();
        // Closes a last line that has no line feed, so the parser sees a Newline after every line
        // with tokens. A source of blanks and comments yields EndOfInput alone.
        if (!tokens_.empty() && tokens_.back().kind != TokenKind::Newline) push(TokenKind::Newline, line_);
        push(TokenKind::EndOfInput, line_);
        // A member is not moved implicitly on return, so without the move the list would be
        // copied. It leaves the lexer drained: run is good for one call.
        return std::move(tokens_);
    }

private:
    void error(std::uint32_t line, std::string message) {
        // Past the cap messages are dropped but scanning continues, so the token list is still
        // complete.
        if (reported_ >= kMaxLexicalErrors) return;
        ++reported_;
        errors_.push_back({static_cast<std::int32_t>(line), std::move(message)});
    }

    // The reference holds only until the next push, which may reallocate the list.
    Token& push(TokenKind kind, std::uint32_t line) {
        Token& t = tokens_.emplace_back();
        t.kind = kind;
        t.line = line;
        return t;
    }

    // Every branch must advance pos_ by at least one byte, or the loop in run would never end.
    void step() {
        const auto c = static_cast<unsigned char>(src_[pos_]);
        switch (c) {
        case '\t':
        case '\r':
        case ' ': ++pos_; return;
        case '#': {
            const std::size_t lf = src_.find('\n', pos_);
            // Stops on the line feed, not after it, so the newline case still ends the line and
            // counts it.
            pos_ = lf == std::string_view::npos ? src_.size() : lf;
            return;
        }
        case '\n':
            // Blank and comment-only lines add no Newline. The push comes before the increment so
            // the token carries the line it ends.
            if (!tokens_.empty() && tokens_.back().kind != TokenKind::Newline) push(TokenKind::Newline, line_);
            ++line_;
            ++pos_;
            return;
        case '"': string(); return;
        case '!':
            if (next() == '=') {
                push(TokenKind::NotEqual, line_);
                pos_ += 2;
            } else {
                error(line_, "stray '!', did you mean 'not'?");
                ++pos_;
            }
            return;
        case '<': pair(TokenKind::Less, TokenKind::LessEqual); return;
        case '=': pair(TokenKind::Assign, TokenKind::Equal); return;
        case '>': pair(TokenKind::Greater, TokenKind::GreaterEqual); return;
        case '+': single(TokenKind::Plus); return;
        case '-': single(TokenKind::Minus); return;
        case '*': single(TokenKind::Star); return;
        case '/': single(TokenKind::Slash); return;
        case '%': single(TokenKind::Percent); return;
        case '(': single(TokenKind::LeftParen); return;
        case ')': single(TokenKind::RightParen); return;
        case ',': single(TokenKind::Comma); return;
        default: break;
        }
        if (isDigit(c)) {
            number();
        } else if (isLetter(c)) {
            word();
        } else {
            // Reached by a leading underscore or a lone point too. A character of several UTF-8
            // bytes gives one error per byte.
            error(line_, std::string("unexpected character '") + static_cast<char>(c) + "'");
            ++pos_;
        }
    }

    char next() const { return pos_ + 1 < src_.size() ? src_[pos_ + 1] : '\0'; }

    void single(TokenKind kind) {
        push(kind, line_);
        ++pos_;
    }

    // Takes the longer operator first: "<=" is one LessEqual, and "===" becomes Equal then Assign.
    void pair(TokenKind alone, TokenKind withEquals) {
        if (next() == '=') {
            push(withEquals, line_);
            pos_ += 2;
        } else {
            single(alone);
        }
    }

    // Digits, optionally a point and more digits; no sign, exponent or leading point.
    void number() {
        const std::size_t start = pos_;
        while (pos_ < src_.size() && isDigit(static_cast<unsigned char>(src_[pos_]))) ++pos_;
        const std::size_t intEnd = pos_;
        // The point is taken only when a digit follows: "3." gives the number 3, then an
        // unexpected '.'.
        if (pos_ + 1 < src_.size() && src_[pos_] == '.' && isDigit(static_cast<unsigned char>(src_[pos_ + 1]))) {
            pos_ += 1;
            while (pos_ < src_.size() && isDigit(static_cast<unsigned char>(src_[pos_]))) ++pos_;
        }
        double value = 0.0;
        const char* first = src_.data() + start;
        const char* last = src_.data() + pos_;
        const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
        (void)ptr;
        if (ec == std::errc::result_out_of_range) {
            // Without an exponent a number only overflows with some 309 digits
            // before the point; anything else out of range underflowed, and
            // the nearest double to such a tiny value is 0.
            const bool wholePartNonZero =
                std::any_of(first, src_.data() + intEnd, [](char d) { return d != '0'; });
            value = 0.0;
            // The token is still pushed with value 0, so the parser finds a number where one was
            // written.
            if (wholePartNonZero) error(line_, kNumberTooLargeMessage);
        } else if (ec != std::errc()) {
            value = 0.0;  // unreachable: the text is digits by construction
        }
        push(TokenKind::Number, line_).number = value;
    }

    void word() {
        const std::size_t start = pos_;
        while (pos_ < src_.size() && isWordByte(static_cast<unsigned char>(src_[pos_]))) ++pos_;
        const std::string_view text = src_.substr(start, pos_ - start);
        const TokenKind kind = keywordKind(text);
        Token& t = push(kind, line_);
        if (kind == TokenKind::Identifier) t.text.assign(text);
    }

    // No escapes: a backslash is an ordinary byte. A literal ends at its closing
    // quote, or unterminated at a line feed (left for the main loop) or the end.
    void string() {
        const std::uint32_t startLine = line_;
        ++pos_;
        const std::size_t start = pos_;
        while (pos_ < src_.size() && src_[pos_] != '"' && src_[pos_] != '\n') ++pos_;
        // Pushed before the closing quote is checked, so an unterminated literal still yields a
        // String token beside its error.
        Token& t = push(TokenKind::String, startLine);
        t.text.assign(src_.substr(start, pos_ - start));
        if (pos_ < src_.size() && src_[pos_] == '"') {
            ++pos_;
        } else {
            error(startLine, "unterminated string literal");
        }
    }

    std::string_view src_;
    std::vector<CompileError>& errors_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    // Advanced only in step's newline case; comments and strings stop before a line feed, so each
    // is counted once.
    std::uint32_t line_ = 1;
    std::size_t reported_ = 0;
};

} // namespace

TokenKind keywordKind(std::string_view text) {
    for (const Keyword& k : kKeywords)
        if (k.word == text) return k.kind;
    return TokenKind::Identifier;
}

std::vector<Token> tokenize(std::string_view source, std::vector<CompileError>& errors) {
    // Exactly kMaxSourceBytes is still accepted. A refused text returns a lone EndOfInput, keeping
    // the list's ending intact.
    if (source.size() > kMaxSourceBytes) {
        errors.push_back({1, kSourceTooLongMessage});
        std::vector<Token> only(1);
        only[0].kind = TokenKind::EndOfInput;
        only[0].line = 1;
        return only;
    }
    return Lexer(source, errors).run();
}

} // namespace lumoscript
