/*
 * Compiles patch script text into a flat tree of nodes in a single pass over its tokens. compile()
 * resets the program, tokenizes the source and runs a recursive descent parser, which appends
 * nodes and links them by index. Names, parameter paths and access rights are checked as they are
 * met, so a variable must be declared above its first use. An error is recorded and parsing goes
 * on with a placeholder or the next line, so one run can report several mistakes. The program
 * counts as ok only when neither the tokenizer nor the parser recorded an error.
 */
#include "script/compiler.h"

#include "script/builtins.h"
#include "script/numeric.h"

#include <algorithm>
#include <cmath>

namespace lumoscript {
namespace {

std::string quoted(std::string_view name) {
    std::string s;
    s.reserve(name.size() + 2);
    s += '\'';
    s += name;
    s += '\'';
    return s;
}

// Relies on the comparison operators standing next to each other in TokenKind, from Equal to
// GreaterEqual.
bool isComparison(TokenKind k) { return k >= TokenKind::Equal && k <= TokenKind::GreaterEqual; }

} // namespace

// Whatever the program held before is lost, even when compiling fails. After a failure it may
// still contain nodes and handlers, so callers must go by the result and not by what is filled in.
bool compile(std::string_view source, const ParamResolver& resolver, Program& program) {
    program = Program{};
    const std::vector<Token> tokens = tokenize(source, program.errors);
    Parser parser(tokens, resolver, program);
    parser.parseProgram();
    return program.ok;
}

Parser::Parser(const std::vector<Token>& tokens, const ParamResolver& resolver, Program& program)
    : tokens_(tokens), resolver_(resolver), program_(program) {}

// ---- primitives -------------------------------------------------------------

const Token& Parser::peek() const {
    // At the last token there is nothing further to see, so that token is returned again. The
    // token list must therefore not be empty.
    return cursor_ + 1 < tokens_.size() ? tokens_[cursor_ + 1] : tokens_.back();
}

void Parser::advance() {
    // The cursor stops on the last token, so reading the current token stays in range however
    // often error recovery advances.
    if (cursor_ + 1 < tokens_.size()) ++cursor_;
}

// On a mismatch the error is recorded and the cursor stays where it is. Most callers ignore the
// result and carry on as if the token had been there.
bool Parser::expect(TokenKind kind, const char* message) {
    if (at(kind)) {
        advance();
        return true;
    }
    error(current().line, message);
    return false;
}

void Parser::skipToLineEnd() {
    while (!at(TokenKind::Newline) && !at(TokenKind::EndOfInput)) advance();
    // The newline is consumed too, so the caller resumes on the next line. End of input is left in
    // place for the outer loops to see.
    if (at(TokenKind::Newline)) advance();
}

// Called just after an opening parenthesis: skips to its partner on this line.
void Parser::skipParenthesized() {
    // The opening parenthesis already consumed counts as one. In "a(b) c)" the inner pair raises
    // the depth to 2 and back to 1, and the last parenthesis brings it to 0 and ends the scan.
    int depth = 1;
    while (!at(TokenKind::Newline) && !at(TokenKind::EndOfInput)) {
        if (at(TokenKind::LeftParen)) {
            ++depth;
        } else if (at(TokenKind::RightParen)) {
            if (--depth < 1) break;
        }
        advance();
    }
    // Steps past the partner if there was one. An unclosed parenthesis stops at the line end,
    // which stays for the caller.
    if (at(TokenKind::RightParen)) advance();
}

std::int32_t Parser::addNode(const AstNode& node, std::uint32_t line) {
    // Index 0 is the answer once the tree is full. It names the node that parseProgram puts there
    // first, so links made from it remain valid while parsing finishes.
    if (program_.nodes.size() >= static_cast<std::size_t>(kMaxNodes)) {
        // Each later node would hit the same limit, so it is reported once and does not crowd out
        // other errors.
        if (!nodeLimitReported_) {
            nodeLimitReported_ = true;
            error(line, "script is too large (AST node limit reached)");
        }
        return 0;
    }
    program_.nodes.push_back(node);
    return static_cast<std::int32_t>(program_.nodes.size() - 1);
}

void Parser::error(std::uint32_t line, std::string message) {
    // Errors beyond the limit are dropped. The tokenizer writes to the same list, so its errors
    // count towards the limit, and a list that is full still marks the program as failed.
    if (program_.errors.size() >= static_cast<std::size_t>(kMaxErrors)) return;
    program_.errors.push_back({static_cast<std::int32_t>(line), std::move(message)});
}

namespace {
AstNode makeNode(AstKind kind, std::uint32_t line) {
    AstNode n;
    n.kind = kind;
    n.line = static_cast<std::uint16_t>(line);
    return n;
}
} // namespace

// Serves number literals and also stands in for an expression that could not be parsed, so that a
// parent node has a valid index to point at.
std::int32_t Parser::numberNode(std::uint32_t line, double value) {
    AstNode n = makeNode(AstKind::Number, line);
    n.value = value;
    return addNode(n, line);
}

// A Block or Call over the indices collected in pending_ from base on. The
// run is copied to children only when the node itself was stored, so a list
// cut off by the node limit leaves nothing dangling.
std::int32_t Parser::listNode(AstKind kind, std::uint8_t op, std::uint32_t line, std::size_t base, std::int32_t c) {
    const std::size_t count = std::min<std::size_t>(pending_.size() - base, 0xFFFF);
    AstNode n = makeNode(kind, line);
    n.op = op;
    n.count = static_cast<std::uint16_t>(count);
    // The run begins at the present end of children. Nested lists have already written theirs: if
    // "min(1, max(2, 3))" is the first expression, the numbers are nodes 1, 2 and 3, max is node 4
    // with run 2, 3 at offset 0, and min is node 5 with run 1, 4 at offset 2.
    n.a = static_cast<std::int32_t>(program_.children.size());
    n.c = c;
    const std::int32_t index = addNode(n, line);
    if (index != 0) {
        const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(base);
        program_.children.insert(program_.children.end(), first, first + static_cast<std::ptrdiff_t>(count));
    }
    // Cutting back to base drops this list's entries and leaves those of the enclosing list, which
    // is what lets nested lists share pending_ as a stack.
    pending_.resize(base);
    return index;
}

const Parser::Symbol* Parser::findSymbol(std::string_view name) const {
    for (const Symbol& s : symbols_)
        if (s.name == name) return &s;
    return nullptr;
}

// Gives the name a slot, or returns -1 after reporting why it can't have one. Refusing event field
// and built-in names here means a declared variable can't hide either of them.
int Parser::declare(const std::string& name, bool voice, bool constant, std::uint32_t line) {
    if (eventFieldIndex(name) >= 0) {
        error(line, quoted(name) + " is a reserved variable name");
        return -1;
    }
    if (findBuiltin(name) >= 0) {
        error(line, quoted(name) + " is a built-in function name");
        return -1;
    }
    if (findSymbol(name) != nullptr) {
        error(line, "duplicate declaration of " + quoted(name));
        return -1;
    }
    // Voice and global variables are numbered separately, each from 0, so a slot means something
    // only together with its scope. A constant takes a global slot like any other global.
    std::int32_t slot = 0;
    if (voice) {
        if (program_.voiceCount >= kMaxVoiceVariables) {
            error(line, "too many voice variables (max " + std::to_string(kMaxVoiceVariables) + ")");
            return -1;
        }
        slot = program_.voiceCount++;
    } else {
        if (program_.globalCount >= kMaxGlobals) {
            error(line, "too many global variables (max " + std::to_string(kMaxGlobals) + ")");
            return -1;
        }
        slot = program_.globalCount++;
    }
    symbols_.push_back({name, voice, slot, constant});
    return slot;
}

// ---- top level --------------------------------------------------------------

void Parser::parseProgram() {
    program_.nodes.clear();
    program_.nodes.reserve(std::min(tokens_.size() + 1, static_cast<std::size_t>(kMaxNodes)));
    // Real nodes start at index 1. That leaves 0 free to mean "not stored" in addNode and listNode
    // while still being a node that can be read.
    program_.nodes.push_back(AstNode{});  // node 0: Number 0 on line 0
    while (true) {
        while (at(TokenKind::Newline)) advance();
        if (at(TokenKind::EndOfInput)) break;
        switch (current().kind) {
        case TokenKind::Var:
        case TokenKind::Const:
        case TokenKind::Voice: parseVarDeclaration(); break;
        case TokenKind::Seed: parseSeed(); break;
        case TokenKind::On: parseHandler(); break;
        default:
            // Skipping the line guarantees progress, since the current token is neither a newline
            // nor the end of input here.
            error(current().line, "expected a declaration ('var'/'const'/'seed') or a handler ('on ...')");
            skipToLineEnd();
            break;
        }
    }
    program_.ok = program_.errors.empty();
}

void Parser::parseVarDeclaration() {
    bool voice = false;
    if (at(TokenKind::Voice)) {
        advance();
        voice = true;
        if (!at(TokenKind::Var)) {
            error(current().line, "expected 'var' after 'voice'");
            skipToLineEnd();
            return;
        }
    }
    const bool constant = at(TokenKind::Const);
    // Kept because the cursor is already on the next line by the time declare() can report a
    // problem with the name.
    const std::uint32_t declLine = current().line;
    advance();
    if (!at(TokenKind::Identifier)) {
        error(current().line, "expected a variable name");
        skipToLineEnd();
        return;
    }
    const std::string name = current().text;
    advance();

    bool hasInit = false;
    std::int32_t init = 0;
    if (at(TokenKind::Assign)) {
        advance();
        // A voice variable starts with each note, so its initializer sees what
        // a note handler sees; a global starts before any event exists.
        const Permissions saved = permissions_;
        permissions_ = Permissions{};
        if (voice) {
            permissions_.voiceVariables = true;
            permissions_.readable = eventFieldMask(EventKind::Note);
        }
        init = parseExpression();
        // The rights are swapped only for the initializer, so what was in force before is put
        // back.
        permissions_ = saved;
        hasInit = true;
    } else if (constant) {
        // The constant is still declared below, which spares every later use of it an "undeclared
        // variable" error.
        error(declLine, "'const' requires an initializer");
    }
    expect(TokenKind::Newline, "expected end of line");

    // Declaring after the initializer has been parsed keeps a variable out of its own initial
    // value: in "var a = a + 1" the second a is reported as undeclared.
    const int slot = declare(name, voice, constant, declLine);
    // Initializers are collected in source order, and each one can refer only to variables
    // declared before it.
    if (slot >= 0 && hasInit) (voice ? program_.voiceInits : program_.globalInits).push_back({slot, init});
}

void Parser::parseSeed() {
    const std::uint32_t line = current().line;
    advance();
    // A second seed is reported but still parsed, so the rest of its line is checked as well.
    if (seedSeen_) error(line, "duplicate 'seed' declaration");
    seedSeen_ = true;
    if (at(TokenKind::Live)) {
        advance();
        program_.seedMode = SeedMode::Live;
        program_.seed = 0;
    } else if (at(TokenKind::Number)) {
        program_.seedMode = SeedMode::Fixed;
        // A plain cast from floating point to an integer is undefined when the value doesn't fit,
        // and a script may contain a number of any size.
        program_.seed = saturateToUint64(current().number);
        advance();
    } else {
        error(current().line, "expected 'live' or a number after 'seed'");
    }
    expect(TokenKind::Newline, "expected end of line");
}

// Parses one handler from "on" to its "end". The body is parsed even when the header is wrong,
// which reports the errors inside it and leaves the cursor behind the whole handler; store decides
// whether the result is kept.
void Parser::parseHandler() {
    const std::uint32_t onLine = current().line;
    advance();
    if (!at(TokenKind::Identifier)) {
        error(current().line, "expected an event name after 'on'");
        skipToLineEnd();
        return;
    }
    const std::string name = current().text;
    advance();

    Permissions perms;
    // The clock fields are the starting point and stay in force for an unknown event; a known
    // event or cc replaces them.
    perms.readable = kClockFields;
    bool store = true;
    int event = -1;
    int cc = -1;
    if (name == "cc") {
        perms.readable = kCcFieldMask;
        store = expect(TokenKind::LeftParen, "expected '(' after 'cc'");
        if (at(TokenKind::Number)) {
            const double v = current().number;
            advance();
            // Both fractions and values above the range are refused, so 64.5 fails the first test
            // and 200 the second. This must come before the cast, as the result indexes ccSeen_.
            if (v != std::floor(v) || v > kMaxCcNumber) {
                error(onLine, "CC number must be an integer 0..127");
                store = false;
            } else {
                cc = static_cast<int>(v);
            }
        } else {
            error(current().line, "expected a CC number");
            store = false;
        }
        if (!expect(TokenKind::RightParen, "expected ')' after the CC number")) store = false;
        if (cc >= 0) {
            if (ccSeen_[static_cast<std::size_t>(cc)]) {
                error(onLine, "duplicate handler 'on cc(" + std::to_string(cc) + ")'");
                store = false;
            }
            // Marked even when the handler is a repeat. The first handler for a number is the one
            // that is kept.
            ccSeen_[static_cast<std::size_t>(cc)] = true;
        }
    } else {
        event = eventFromName(name);
        if (event < 0) {
            error(onLine, "unknown event " + quoted(name));
            store = false;
        } else {
            const auto kind = static_cast<EventKind>(event);
            if (eventSeen_[static_cast<std::size_t>(event)]) {
                error(onLine, "duplicate handler 'on " + name + "'");
                store = false;
            }
            eventSeen_[static_cast<std::size_t>(event)] = true;
            perms.readable = eventFieldMask(kind);
            // Voice variables belong to a sounding note, so only the note and release handlers may
            // use them.
            perms.voiceVariables = kind == EventKind::Note || kind == EventKind::Release;
            if (kind == EventKind::Key) {
                perms.assignable = kKeyAssignableMask;
                // Changes only the wording of the error for a refused assignment, so that it can
                // name the fields a key handler may change.
                perms.keyHandler = true;
            }
        }
    }
    expect(TokenKind::Newline, "expected end of line after the event header");
    // Must be set before the body is parsed, because parseVariable and parseAssignment check each
    // name against it as they reach it.
    permissions_ = perms;
    const std::int32_t body = parseBlock(false);
    expect(TokenKind::End, "expected 'end' to close the handler");
    expect(TokenKind::Newline, "expected end of line after 'end'");
    // From here on exactly one of event and cc is valid, since each path that leaves both at -1
    // has cleared store.
    if (!store) return;
    if (event >= 0) {
        program_.handlers[static_cast<std::size_t>(event)] = body;
    } else {
        program_.ccHandlers.push_back({cc, body});
    }
}

// ---- statements -------------------------------------------------------------

std::int32_t Parser::parseBlock(bool stopAtElse) {
    const std::uint32_t line = current().line;
    const auto ends = [&] {
        const TokenKind k = current().kind;
        return k == TokenKind::End || k == TokenKind::EndOfInput ||
               (stopAtElse && (k == TokenKind::Elif || k == TokenKind::Else));
    };
    const std::size_t base = pending_.size();
    // Blocks, parentheses and calls all count towards nesting_, which bounds how deep the parser's
    // recursion can go. A block beyond the limit is skipped and becomes an empty one.
    if (nesting_ >= kMaxNesting) {
        error(line, "script nests too deeply (max " + std::to_string(kMaxNesting) + ")");
        while (!ends()) advance();
        return listNode(AstKind::Block, 0, line, base);
    }
    ++nesting_;
    while (true) {
        if (at(TokenKind::Newline)) {
            advance();
            continue;
        }
        if (ends()) break;
        const std::int32_t statement = parseStatement();
        // A negative index means that no statement was recognized and its error is already
        // recorded, so only the rest of the line has to go.
        if (statement < 0) {
            skipToLineEnd();
            continue;
        }
        pending_.push_back(statement);
        if (at(TokenKind::Newline)) {
            advance();
        } else {
            // One statement per line: whatever follows it is reported once and dropped, and
            // parsing resumes on the next line.
            error(current().line, "expected end of line");
            skipToLineEnd();
        }
    }
    --nesting_;
    return listNode(AstKind::Block, 0, line, base);
}

std::int32_t Parser::parseStatement() {
    const Token& t = current();
    switch (t.kind) {
    case TokenKind::If: return parseIf();
    case TokenKind::Repeat:
        return parseLoop(AstKind::Repeat, "expected end of line after the 'repeat' count",
                         "expected 'end' to close 'repeat'");
    case TokenKind::After:
        return parseLoop(AstKind::After, "expected end of line after the 'after' delay",
                         "expected 'end' to close 'after'");
    case TokenKind::Identifier: {
        // One token of lookahead is enough to tell an assignment from a call. The cursor stays on
        // the name, as both parse functions expect.
        const TokenKind next = peek().kind;
        if (next == TokenKind::Assign) return parseAssignment();
        if (next == TokenKind::LeftParen) {
            // The extra node marks a call whose result is not used, as opposed to the same call
            // inside an expression.
            AstNode n = makeNode(AstKind::CallStatement, t.line);
            n.a = parseCall();
            return addNode(n, t.line);
        }
        error(t.line, "expected '=' or '(' after " + quoted(t.text));
        return -1;
    }
    default: error(t.line, "expected a statement"); return -1;
    }
}

std::int32_t Parser::parseIf() {
    struct Branch {
        std::uint32_t line;
        std::int32_t condition;
        std::int32_t then;
    };
    std::vector<Branch> branches;
    do {  // "if", then each "elif"
        // The first pass handles "if" and each further pass an "elif". One "end" closes the whole
        // chain, so the branches are gathered before any If node is built.
        Branch b{current().line, 0, 0};
        advance();
        b.condition = parseExpression();
        expect(TokenKind::Newline, "expected end of line after the condition");
        b.then = parseBlock(true);
        branches.push_back(b);
    } while (at(TokenKind::Elif));

    // Stays -1 without an "else", and that is how the last If node shows it has no else part.
    std::int32_t elsePart = -1;
    if (at(TokenKind::Else)) {
        advance();
        expect(TokenKind::Newline, "expected end of line after 'else'");
        elsePart = parseBlock(false);
    }
    expect(TokenKind::End, "expected 'end' to close 'if'");

    // Fold from the last branch to the first: each elif is the else part of the one before.
    for (auto it = branches.rbegin(); it != branches.rend(); ++it) {
        AstNode n = makeNode(AstKind::If, it->line);
        n.a = it->condition;
        n.b = it->then;
        n.c = elsePart;
        elsePart = addNode(n, it->line);
    }
    return elsePart;
}

// Shared by "repeat" and "after", which have the same shape: a is the count or delay expression, b
// the body.
std::int32_t Parser::parseLoop(AstKind kind, const char* afterHeader, const char* closeMessage) {
    AstNode n = makeNode(kind, current().line);
    const std::uint32_t line = current().line;
    advance();
    n.a = parseExpression();
    expect(TokenKind::Newline, afterHeader);
    n.b = parseBlock(false);
    expect(TokenKind::End, closeMessage);
    return addNode(n, line);
}

std::int32_t Parser::parseAssignment() {
    const Token& nameToken = current();
    const std::string& name = nameToken.text;
    advance();  // name
    advance();  // =
    AstNode n = makeNode(AstKind::Assign, nameToken.line);
    // The value is parsed before the target is looked up, so errors in it are listed ahead of
    // errors about the name.
    n.b = parseExpression();

    if (const Symbol* s = findSymbol(name)) {
        n.scope = s->voice ? VarScope::Voice : VarScope::Global;
        n.a = s->slot;
        if (s->constant) {
            error(nameToken.line, "cannot assign to constant " + quoted(name));
        } else if (s->voice && !permissions_.voiceVariables) {
            error(nameToken.line, "voice variable " + quoted(name) + " is not available in a global handler");
        }
    } else if (const int field = eventFieldIndex(name); field >= 0) {
        n.scope = VarScope::Event;
        n.a = field;
        // Each event field has its own bit, and a field can be assigned only if the current
        // handler's mask contains it. Reading is checked against a separate mask.
        if ((permissions_.assignable & fieldBit(field)) == 0) {
            if (permissions_.keyHandler) {
                error(nameToken.line, "cannot assign to read-only variable " + quoted(name) +
                                          " (in 'on key', only 'pitch' and 'velocity' may be assigned)");
            } else {
                error(nameToken.line, "cannot assign to read-only variable " + quoted(name));
            }
        }
    } else {
        error(nameToken.line, "assignment to undeclared variable " + quoted(name));
    }
    return addNode(n, nameToken.line);
}

// ---- expressions ------------------------------------------------------------

std::int32_t Parser::binary(TokenKind op, std::uint32_t line, std::int32_t left, std::int32_t right) {
    AstNode n = makeNode(AstKind::Binary, line);
    // The operator is stored as its token kind, so the numbering of TokenKind is part of what a
    // reader of the tree depends on.
    n.op = static_cast<std::uint8_t>(op);
    n.a = left;
    n.b = right;
    return addNode(n, line);
}

// Entry point for expressions and the loosest level. Each level calls the next tighter one for its
// operands: or, and, not, comparison, sum, term, unary, primary. That gives "1 + 2 * 3" the
// product as the right operand of the sum.
std::int32_t Parser::parseExpression() {
    std::int32_t left = parseAnd();
    while (at(TokenKind::Or)) {
        const std::uint32_t line = current().line;
        advance();
        left = binary(TokenKind::Or, line, left, parseAnd());
    }
    return left;
}

std::int32_t Parser::parseAnd() {
    std::int32_t left = parseNot();
    while (at(TokenKind::And)) {
        const std::uint32_t line = current().line;
        advance();
        left = binary(TokenKind::And, line, left, parseNot());
    }
    return left;
}

// "not" binds looser than a comparison, so "not a == b" negates the whole comparison. Its operand
// can't begin with another "not"; that needs parentheses.
std::int32_t Parser::parseNot() {
    if (!at(TokenKind::Not)) return parseComparison();
    const std::uint32_t line = current().line;
    advance();
    AstNode n = makeNode(AstKind::Unary, line);
    n.op = static_cast<std::uint8_t>(TokenKind::Not);
    n.a = parseComparison();
    return addNode(n, line);
}

// Comparisons chain from the left like the other operators: "a < b < c" compares the result of "a
// < b" with c and is not a range test.
std::int32_t Parser::parseComparison() {
    std::int32_t left = parseSum();
    while (isComparison(current().kind)) {
        const TokenKind op = current().kind;
        const std::uint32_t line = current().line;
        advance();
        left = binary(op, line, left, parseSum());
    }
    return left;
}

// Looping instead of recursing on the right makes equal operators group from the left, so "10 - 4
// - 3" is (10 - 4) - 3 = 3 and not 10 - (4 - 3) = 9.
std::int32_t Parser::parseSum() {
    std::int32_t left = parseTerm();
    while (at(TokenKind::Plus) || at(TokenKind::Minus)) {
        const TokenKind op = current().kind;
        const std::uint32_t line = current().line;
        advance();
        left = binary(op, line, left, parseTerm());
    }
    return left;
}

std::int32_t Parser::parseTerm() {
    std::int32_t left = parseUnary();
    while (at(TokenKind::Star) || at(TokenKind::Slash) || at(TokenKind::Percent)) {
        const TokenKind op = current().kind;
        const std::uint32_t line = current().line;
        advance();
        left = binary(op, line, left, parseUnary());
    }
    return left;
}

// Takes a single minus that binds tighter than the arithmetic operators: "-a * b" is (-a) * b. "2
// - -3" parses, but "--3" is an error because a primary can't begin with a minus.
std::int32_t Parser::parseUnary() {
    if (!at(TokenKind::Minus)) return parsePrimary();
    const std::uint32_t line = current().line;
    advance();
    AstNode n = makeNode(AstKind::Unary, line);
    n.op = static_cast<std::uint8_t>(TokenKind::Minus);
    n.a = parsePrimary();
    return addNode(n, line);
}

// Returns a usable node index in every case, with a number node as the placeholder after an error,
// so callers need no check of their own.
std::int32_t Parser::parsePrimary() {
    const Token& t = current();
    switch (t.kind) {
    case TokenKind::Number: advance(); return numberNode(t.line, t.number);
    case TokenKind::True:
    case TokenKind::False: {
        advance();
        AstNode n = makeNode(AstKind::Bool, t.line);
        n.value = t.kind == TokenKind::True ? 1.0 : 0.0;
        return addNode(n, t.line);
    }
    case TokenKind::LeftParen: {
        advance();
        if (nesting_ >= kMaxNesting) {
            error(t.line, "expression nests too deeply");
            skipParenthesized();
            return numberNode(t.line);
        }
        ++nesting_;
        const std::int32_t inner = parseExpression();
        expect(TokenKind::RightParen, "expected ')'");
        --nesting_;
        // Parentheses leave no node behind; the grouping is already expressed by how the inner
        // nodes are linked.
        return inner;
    }
    case TokenKind::Identifier: return peek().kind == TokenKind::LeftParen ? parseCall() : parseVariable();
    case TokenKind::String:
        error(t.line, "a string literal is only allowed as a parameter path or a log() argument");
        advance();
        return numberNode(t.line);
    default:
        error(t.line, "expected an expression");
        // Stepping over the offending token keeps the parser moving. A line end is left alone
        // because the caller still expects to find it.
        if (!at(TokenKind::Newline) && !at(TokenKind::EndOfInput)) advance();
        return numberNode(t.line);
    }
}

std::int32_t Parser::parseVariable() {
    const Token& t = current();
    advance();
    AstNode n = makeNode(AstKind::Variable, t.line);
    // Declared variables are tried before event fields, but the order can't change the outcome
    // since declare() refuses field names.
    if (const Symbol* s = findSymbol(t.text)) {
        if (s->voice && !permissions_.voiceVariables)
            error(t.line, "voice variable " + quoted(t.text) + " is not available in a global handler");
        n.scope = s->voice ? VarScope::Voice : VarScope::Global;
        n.a = s->slot;
        return addNode(n, t.line);
    }
    if (const int field = eventFieldIndex(t.text); field >= 0) {
        if ((permissions_.readable & fieldBit(field)) == 0)
            error(t.line, quoted(t.text) + " is not available in this handler");
        n.scope = VarScope::Event;
        n.a = field;
        return addNode(n, t.line);
    }
    // A number takes the variable's place, so the rest of the expression is still checked.
    error(t.line, "undeclared variable " + quoted(t.text));
    return numberNode(t.line);
}

// The cursor is on the name, the next token is "(".
std::int32_t Parser::parseCall() {
    const Token& nameToken = current();
    const std::uint32_t line = nameToken.line;
    const int index = findBuiltin(nameToken.text);
    // Both failures recover alike: step over the name and the opening parenthesis, then skip the
    // arguments unparsed up to the matching one.
    if (index < 0 || nesting_ >= kMaxNesting) {
        error(line, index < 0 ? "unknown function " + quoted(nameToken.text) : "expression nests too deeply");
        advance();
        advance();
        skipParenthesized();
        return numberNode(line);
    }
    advance();
    advance();
    ++nesting_;

    const BuiltinInfo& info = builtins[static_cast<std::size_t>(index)];
    const bool isLog = index == static_cast<int>(Builtin::Log);
    const std::size_t base = pending_.size();
    // The two counts differ when there is a path: a call to set with a path and a value has
    // written 2 but argumentNodes 1. The path never becomes a child node; its row is passed on
    // separately.
    int written = 0;       // arguments as written, a path included
    int argumentNodes = 0;
    std::int32_t row = -1;
    if (!at(TokenKind::RightParen)) {
        while (true) {
            if (written == 0 && info.path) {
                row = parsePathArgument(index);
            } else {
                std::int32_t argument = 0;
                if (isLog && at(TokenKind::String)) {
                    const Token& s = current();
                    // Log texts go into the program's own string list and the node holds the
                    // index, so the compiled form doesn't depend on the tokens.
                    program_.strings.push_back(s.text);
                    AstNode n = makeNode(AstKind::String, s.line);
                    n.a = static_cast<std::int32_t>(program_.strings.size() - 1);
                    argument = addNode(n, s.line);
                    advance();
                } else {
                    argument = parseExpression();
                }
                // Only the first eight are kept: a longer list is an error,
                // and the interpreter's argument array holds eight values.
                if (argumentNodes < kMaxCallArguments) pending_.push_back(argument);
                ++argumentNodes;
            }
            ++written;
            // A comma calls for another argument, so a trailing one is reported as a missing
            // expression.
            if (!at(TokenKind::Comma)) break;
            advance();
        }
    }
    expect(TokenKind::RightParen, "expected ')'");
    --nesting_;

    // Checked against the count as written, because the table's limits include the path.
    if (written < info.minArgs || written > info.maxArgs) {
        const std::string least = std::to_string(info.minArgs);
        if (info.minArgs == info.maxArgs) {
            error(line, quoted(info.name) + " expects " + least + " argument(s), got " + std::to_string(written));
        } else {
            error(line, quoted(info.name) + " expects " + least + "-" + std::to_string(info.maxArgs) +
                            " arguments, got " + std::to_string(written));
        }
    }
    if (argumentNodes > kMaxCallArguments)
        error(line, "too many arguments (max " + std::to_string(kMaxCallArguments) + ")");
    // The row ends up in the node's c and is -1 for a function that takes no path.
    return listNode(AstKind::Call, static_cast<std::uint8_t>(index), line, base, row);
}

// The first argument of modulate, ramp, set and get: a string literal naming a
// parameter, resolved to its row here so the audio thread never looks it up.
std::int32_t Parser::parsePathArgument(int builtin) {
    const Token& t = current();
    const std::string_view name = builtins[static_cast<std::size_t>(builtin)].name;
    if (t.kind != TokenKind::String) {
        error(t.line, "the first argument of " + quoted(name) + " must be a parameter-path string");
        // Parsed only to move the cursor past the wrong argument, so the remaining ones are still
        // checked; its nodes stay unreferenced.
        parseExpression();
        return -1;
    }
    advance();
    std::uint32_t row = 0;
    bool stepped = false;
    if (!resolver_.resolve(t.text, row, stepped)) {
        // Separates a parameter that exists but is closed to scripts from a path that names
        // nothing, which is more likely a typing mistake.
        if (resolver_.isParameter(t.text))
            error(t.line, "parameter \"" + t.text + "\" cannot be addressed from a patch script");
        else
            error(t.line, "unknown parameter path \"" + t.text + "\"");
        return -1;
    }
    const auto which = static_cast<Builtin>(builtin);
    // modulate and ramp need a continuous parameter and set a stepped one, while get accepts
    // either kind. A mismatch still returns the row, but the recorded error fails the program.
    if ((which == Builtin::Modulate || which == Builtin::Ramp) && stepped) {
        error(t.line, quoted(name) + " needs a continuous parameter; \"" + t.text + "\" is a stepped/discrete parameter");
    } else if (which == Builtin::Set && !stepped) {
        error(t.line, "'set' needs a stepped/discrete parameter; \"" + t.text +
                          "\" is continuous; use 'modulate' or 'ramp' instead");
    }
    // Rows are unsigned while the node field is signed and uses -1 for "none", so a row too large
    // for it becomes -1 instead of some other negative number.
    return row > static_cast<std::uint32_t>(INT32_MAX) ? -1 : static_cast<std::int32_t>(row);
}

} // namespace lumoscript
