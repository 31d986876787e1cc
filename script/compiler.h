#pragma once
// Compiler of the patch script language: a single-pass recursive-descent
// parser over the lexer's tokens that resolves names to slots and parameter
// paths to rows and checks every limit while it builds the flat tree. It never
// stops at an error: it reports, recovers at a line or block boundary and goes
// on, so one compile yields many line-numbered errors for the editor. Runs on
// the compiling thread (main thread or the editor's live check) only.
#include "script/events.h"
#include "script/lexer.h"
#include "script/param_resolver.h"
#include "script/program.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumoscript {

// Replaces program by the compiled form of source and returns program.ok.
bool compile(std::string_view source, const ParamResolver& resolver, Program& program);

// One compile's worth of parser state; use compile() rather than this directly.
class Parser {
public:
    Parser(const std::vector<Token>& tokens, const ParamResolver& resolver, Program& program);

    void parseProgram();

    // Declares a variable and returns its slot, or -1 after reporting an error.
    int declare(const std::string& name, bool voice, bool constant, std::uint32_t line);
    // Appends a node and returns its index; 0 once the node limit is reached
    // (the first refusal is reported at line, the node's full source line).
    std::int32_t addNode(const AstNode& node, std::uint32_t line);
    // Appends an error while fewer than kMaxErrors are held.
    void error(std::uint32_t line, std::string message);

private:
    struct Symbol {
        std::string name;
        bool voice = false;
        std::int32_t slot = 0;
        bool constant = false;
    };

    // What the code being parsed may touch: set per handler header, replaced
    // while a variable initializer is parsed.
    struct Permissions {
        bool voiceVariables = false;
        FieldMask readable = 0;
        FieldMask assignable = 0;
        bool keyHandler = false;  // selects the 'on key' form of the read-only message
    };

    const Token& current() const { return tokens_[cursor_]; }
    const Token& peek() const;
    bool at(TokenKind kind) const { return current().kind == kind; }
    void advance();
    bool expect(TokenKind kind, const char* message);
    void skipToLineEnd();
    void skipParenthesized();

    std::int32_t numberNode(std::uint32_t line, double value = 0.0);
    std::int32_t listNode(AstKind kind, std::uint8_t op, std::uint32_t line, std::size_t base,
                          std::int32_t c = -1);

    void parseVarDeclaration();
    void parseSeed();
    void parseHandler();
    std::int32_t parseBlock(bool stopAtElse);
    std::int32_t parseStatement();
    std::int32_t parseIf();
    std::int32_t parseLoop(AstKind kind, const char* afterHeader, const char* closeMessage);
    std::int32_t parseAssignment();
    std::int32_t parseExpression();
    std::int32_t parseAnd();
    std::int32_t parseNot();
    std::int32_t parseComparison();
    std::int32_t parseSum();
    std::int32_t parseTerm();
    std::int32_t parseUnary();
    std::int32_t parsePrimary();
    std::int32_t parseCall();
    std::int32_t parseVariable();
    std::int32_t parsePathArgument(int builtin);
    std::int32_t binary(TokenKind op, std::uint32_t line, std::int32_t left, std::int32_t right);

    const Symbol* findSymbol(std::string_view name) const;

    const std::vector<Token>& tokens_;
    std::size_t cursor_ = 0;
    const ParamResolver& resolver_;
    Program& program_;
    int nesting_ = 0;
    bool nodeLimitReported_ = false;
    std::vector<Symbol> symbols_;
    Permissions permissions_;
    bool seedSeen_ = false;
    std::array<bool, kEventKindCount> eventSeen_{};
    std::array<bool, kMaxCcNumber + 1> ccSeen_{};
    // Statement and argument indices collected while their list is parsed,
    // then moved to the program's children as one contiguous run.
    std::vector<std::int32_t> pending_;
};

} // namespace lumoscript
