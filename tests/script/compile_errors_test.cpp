// Every compile-error message with its line, and the limits at their
// boundaries. Each case lists the complete error list the source produces,
// so recovery that reports too much or too little also shows up here.
#include "script/compiler.h"

#include "error_format.h"
#include "script/script_param_resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {
namespace compile_errors_test {

using namespace lumoscript;

namespace {

using Errors = std::vector<std::pair<int, std::string>>;

// One row of a test table. The lists are compared as whole vectors, so the number of errors, their
// order, each line and each exact text must all match.
struct Case {
    std::string source;
    // An empty list means that the source must compile.
    Errors errors;
};

// Compiles the source into a fresh Program and flattens its errors to (line, message) pairs, which
// can be compared and printed by the test library. The strings are held by the returned list, so
// they outlive the local Program.
Errors errorsOf(const std::string& source) {
    Program p;
    const bool ok = compile(source, lumoscript::ScriptParamResolver(), p);
    // The return value, the error list and the ok flag must tell the same story for every source
    // passed through here. These are EXPECT checks because fatal ASSERT checks need a function
    // returning void; the list is still returned after a mismatch.
    EXPECT_EQ(ok, p.errors.empty());
    EXPECT_EQ(ok, p.ok);
    Errors out;
    for (const CompileError& e : p.errors) out.emplace_back(e.line, e.message);
    return out;
}

// Every copy gets its own newline, so n copies take up exactly n source lines. The line numbers
// expected in the nesting cases depend on that.
std::string repeatLines(const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line + "\n";
    return s;
}

std::string globals(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "var g" + std::to_string(i) + "\n";
    return s;
}

std::string voiceVariables(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "voice var v" + std::to_string(i) + "\n";
    return s;
}

// A handler holding n nested if statements around one assignment: line 2 is
// the header, lines 3..n+2 the ifs, line n+3 the assignment.
std::string nestedIfs(int n) {
    return "var x\non init\n" + repeatLines("if true", n) + "x = 1\n" + repeatLines("end", n) + "end\n";
}

// Always balanced, so depth is the one thing that can be wrong with it: parens(2) gives "((1))".
// There is no newline, which lets the text be placed inside a larger expression or a call.
std::string parens(int n) { return std::string(static_cast<std::size_t>(n), '(') + "1" + std::string(static_cast<std::size_t>(n), ')'); }

// A global initializer of exactly `nodes` nodes with node 0: ones joined by +.
std::string sumOfOnes(int terms) {
    // The result has `terms` ones and terms - 1 additions, so 2 * terms - 1 nodes, or 2 * terms
    // with node 0 counted. For example, 3 terms give "1+1+1": 3 + 2 + 1 = 6. The text has no
    // newline, so the whole sum stays on one source line.
    std::string s = "1";
    for (int i = 1; i < terms; ++i) s += "+1";
    return s;
}

// Shared by the many cases where recovery leaves a leftover token or a lone 'end' to be read as a
// new top-level line. It must match the compiler's text to the letter.
const char* const kTopLevel = "expected a declaration ('var'/'const'/'seed') or a handler ('on ...')";

} // namespace

// Small sources, mostly one fault each, with the follow-on errors written out as well. In "on
// cc(x)" the parser does not step over x when the number, the ')' and the end of line are each
// refused; x is then read as the first statement and gives the fourth error. A change to recovery
// therefore alters these lists even when the first message stays the same.
TEST(ScriptCompileErrors, EveryMessage) {
    const std::vector<Case> cases = {
        // Lexical errors come first (the lexer runs before the parser).
        {"\"abc", {{1, "unterminated string literal"}, {1, kTopLevel}}},
        {"!", {{1, "stray '!', did you mean 'not'?"}}},
        {"@", {{1, "unexpected character '@'"}}},
        {"42", {{1, kTopLevel}}},
        {"end\n", {{1, kTopLevel}}},
        {"voice const x = 1", {{1, "expected 'var' after 'voice'"}}},
        {"var 5", {{1, "expected a variable name"}}},
        {"const k", {{1, "'const' requires an initializer"}}},
        // The declaration's end-of-line check does not skip: the stray token
        // is then read as a top-level line.
        {"var x = 1 2", {{1, "expected end of line"}, {1, kTopLevel}}},
        {"var pitch", {{1, "'pitch' is a reserved variable name"}}},
        {"var sin", {{1, "'sin' is a built-in function name"}}},
        {"var x\nvoice var x", {{2, "duplicate declaration of 'x'"}}},
        {"seed 1\nseed 2", {{2, "duplicate 'seed' declaration"}}},
        {"seed x", {{1, "expected 'live' or a number after 'seed'"}, {1, "expected end of line"}, {1, kTopLevel}}},
        // A header without a name abandons the handler: its end is a top-level line.
        {"on 5\nend", {{1, "expected an event name after 'on'"}, {2, kTopLevel}}},
        {"on cc 5)\nend", {{1, "expected '(' after 'cc'"}}},
        {"on cc(x)\nend",
         {{1, "expected a CC number"},
          {1, "expected ')' after the CC number"},
          {1, "expected end of line after the event header"},
          {1, "expected '=' or '(' after 'x'"}}},
        {"on cc(128)\nend", {{1, "CC number must be an integer 0..127"}}},
        {"\non cc(1.5)\nend", {{2, "CC number must be an integer 0..127"}}},
        {"on cc(1\nend", {{1, "expected ')' after the CC number"}}},
        {"on foo\nend", {{1, "unknown event 'foo'"}}},
        {"on note\nend\non note\nend", {{3, "duplicate handler 'on note'"}}},
        {"on cc(7)\nend\non cc(7)\nend", {{3, "duplicate handler 'on cc(7)'"}}},
        {"on init x\nend", {{1, "expected end of line after the event header"}, {1, "expected '=' or '(' after 'x'"}}},
        {"on init\n", {{2, "expected 'end' to close the handler"}, {2, "expected end of line after 'end'"}}},
        {"on init\nend x", {{2, "expected end of line after 'end'"}, {2, kTopLevel}}},
        {"on init\nx\nend", {{2, "expected '=' or '(' after 'x'"}}},
        {"on init\n5\nend", {{2, "expected a statement"}}},
        {"on init\nif true\nelse\nelif false\nend\nend", {{4, "expected a statement"}}},
        {"const k = 1\non init\nk = 2\nend", {{3, "cannot assign to constant 'k'"}}},
        {"voice var v\nvar x\non init\nv = 1\nx = v\nend",
         {{4, "voice variable 'v' is not available in a global handler"},
          {5, "voice variable 'v' is not available in a global handler"}}},
        {"on note\npitch = 1\nend", {{2, "cannot assign to read-only variable 'pitch'"}}},
        {"on key\nchannel = 1\nend",
         {{2, "cannot assign to read-only variable 'channel' (in 'on key', only 'pitch' and 'velocity' may be assigned)"}}},
        {"on init\ny = 1\nend", {{2, "assignment to undeclared variable 'y'"}}},
        {"on init\nif true 1\nend\nend", {{2, "expected end of line after the condition"}, {2, "expected a statement"}}},
        {"on init\nif true\nelse x\nend\nend",
         {{3, "expected end of line after 'else'"}, {3, "expected '=' or '(' after 'x'"}}},
        // A block can only end early at the end of the text, so a missing end
        // also leaves the enclosing statement and handler unfinished.
        {"on init\nif true\n",
         {{3, "expected 'end' to close 'if'"},
          {3, "expected end of line"},
          {3, "expected 'end' to close the handler"},
          {3, "expected end of line after 'end'"}}},
        {"on init\nrepeat 2 x\nend\nend",
         {{2, "expected end of line after the 'repeat' count"}, {2, "expected '=' or '(' after 'x'"}}},
        {"on init\nrepeat 2\n",
         {{3, "expected 'end' to close 'repeat'"},
          {3, "expected end of line"},
          {3, "expected 'end' to close the handler"},
          {3, "expected end of line after 'end'"}}},
        {"on init\nafter 2 x\nend\nend",
         {{2, "expected end of line after the 'after' delay"}, {2, "expected '=' or '(' after 'x'"}}},
        {"on init\nafter 2\n",
         {{3, "expected 'end' to close 'after'"},
          {3, "expected end of line"},
          {3, "expected 'end' to close the handler"},
          {3, "expected end of line after 'end'"}}},
        {"on init\nlog(1 + \"a\")\nend", {{2, "a string literal is only allowed as a parameter path or a log() argument"}}},
        {"on init\nset(\"filt_type\", \"lp12\")\nend",
         {{2, "a string literal is only allowed as a parameter path or a log() argument"}}},
        {"var x = (1", {{1, "expected ')'"}}},
        {"var x = min(1, 2", {{1, "expected ')'"}}},
        {"var x = *", {{1, "expected an expression"}}},
        {"var x = not not 1", {{1, "expected an expression"}, {1, "expected end of line"}, {1, kTopLevel}}},
        {"var x\non init\nx = value\nend", {{3, "'value' is not available in this handler"}}},
        {"var t = time", {{1, "'time' is not available in this handler"}}},
        {"var x = y", {{1, "undeclared variable 'y'"}}},
        {"on init\nfoo(1, (2))\nend", {{2, "unknown function 'foo'"}}},
        {"var x = get()", {{1, "'get' expects 1 argument(s), got 0"}}},
        {"var x = clamp(1, 2)", {{1, "'clamp' expects 3 argument(s), got 2"}}},
        {"var x = random(1)", {{1, "'random' expects 0 argument(s), got 1"}}},
        {"on init\nlog()\nend", {{2, "'log' expects 1-8 arguments, got 0"}}},
        {"on init\nlog(1, 2, 3, 4, 5, 6, 7, 8, 9)\nend",
         {{2, "'log' expects 1-8 arguments, got 9"}, {2, "too many arguments (max 8)"}}},
        {"var a\non init\nmodulate(a, 0.5)\nend", {{3, "the first argument of 'modulate' must be a parameter-path string"}}},
        {"on init\nmodulate(\"nope\", 1)\nend", {{2, "unknown parameter path \"nope\""}}},
        // Known rows that scripts may not drive say so, and are not called unknown.
        {"on init\nramp(\"script_depth\", 1, 10)\nend",
         {{2, "parameter \"script_depth\" cannot be addressed from a patch script"}}},
        {"on init\nmodulate(\"osc_warmth\", 0.5)\nend",
         {{2, "parameter \"osc_warmth\" cannot be addressed from a patch script"}}},
        {"on init\nset(\"fx_chain_order\", 3)\nend",
         {{2, "parameter \"fx_chain_order\" cannot be addressed from a patch script"}}},
        {"var a = get(\"filt_dist_order\")",
         {{1, "parameter \"filt_dist_order\" cannot be addressed from a patch script"}}},
        {"on init\nmodulate(\"filt_type\", 1)\nend",
         {{2, "'modulate' needs a continuous parameter; \"filt_type\" is a stepped/discrete parameter"}}},
        {"on init\nramp(\"osc1_unison\", 1, 10)\nend",
         {{2, "'ramp' needs a continuous parameter; \"osc1_unison\" is a stepped/discrete parameter"}}},
        {"on init\nset(\"filt_cutoff\", 1)\nend",
         {{2, "'set' needs a stepped/discrete parameter; \"filt_cutoff\" is continuous; use 'modulate' or 'ramp' instead"}}},
        // Paths of both kinds are accepted by get; case matters.
        {"var a = get(\"filt_cutoff\") + get(\"filt_type\")", {}},
        {"var a = get(\"FILT_CUTOFF\")", {{1, "unknown parameter path \"FILT_CUTOFF\""}}},
    };
    for (const Case& c : cases) {
        // The rows have no names, so the source is what identifies a failing one. The trace also
        // covers the checks inside errorsOf().
        SCOPED_TRACE(testing::Message() << "source:\n" << c.source);
        // A non-fatal check, so one wrong row does not hide the rows after it.
        EXPECT_EQ(errorsOf(c.source), c.errors);
    }
}

// Which event fields and voice variables each place may read or assign. A release handler sees
// pitch and channel but not velocity, 'on key' may assign pitch and velocity, and voice variables
// can be used in note and release handlers but not in tick handlers or global initializers.
TEST(ScriptCompileErrors, Permissions) {
    // The rows with an empty list matter as much as the others: they fail if a permission becomes
    // too strict. The last row shows that a variable is not yet visible in its own initializer.
    const std::vector<Case> cases = {
        {"on key\npitch = pitch + 12\nvelocity = velocity / 2\nlog(channel, length, time, bpm, playing)\nend", {}},
        {"voice var v = pitch + velocity + length\non note\nv = 1\nend\non release\nlog(v, pitch, channel)\nend", {}},
        {"on release\nlog(velocity)\nend", {{2, "'velocity' is not available in this handler"}}},
        {"on tick\nlog(phase, index, time, bpm, playing)\nend\non beat\nlog(phase, index)\nend", {}},
        {"on tick\nlog(pitch)\nend", {{2, "'pitch' is not available in this handler"}}},
        {"on pitchbend\nlog(value, channel)\nend\non aftertouch\nlog(value)\nend\non cc(1)\nlog(value, channel)\nend", {}},
        {"on cc(1)\nlog(index)\nend", {{2, "'index' is not available in this handler"}}},
        {"on transport\nlog(playing)\nend\non init\nlog(channel)\nend", {{5, "'channel' is not available in this handler"}}},
        // An unknown header still gets the clock fields, so its body reports only real faults.
        {"on bogus\nlog(time)\nlog(pitch)\nend", {{1, "unknown event 'bogus'"}, {3, "'pitch' is not available in this handler"}}},
        {"voice var v\non tick\nlog(v)\nend", {{3, "voice variable 'v' is not available in a global handler"}}},
        {"voice var v\nvar g = v", {{2, "voice variable 'v' is not available in a global handler"}}},
        {"voice var v = value", {{1, "'value' is not available in this handler"}}},
        {"var x = x", {{1, "undeclared variable 'x'"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source:\n" << c.source);
        EXPECT_EQ(errorsOf(c.source), c.errors);
    }
}

// Limits are tested mostly in pairs, the largest accepted size next to the first refused one. The
// sizes are plain numbers and not the compiler's constants, so changing a limit fails here until
// the rows are changed with it.
TEST(ScriptCompileErrors, LimitBoundaries) {
    // Blocks and expressions draw on the same 16 levels. The handler body is 1, 14 ifs bring it to
    // 15 and a log() call makes 16, which fits; with 15 ifs the call would be level 17. An
    // assignment in a handler likewise has 15 levels left for parentheses, while a global
    // initializer has all 16.
    const std::vector<Case> cases = {
        {globals(64), {}},
        {globals(65), {{65, "too many global variables (max 64)"}}},
        {voiceVariables(16), {}},
        {voiceVariables(17), {{17, "too many voice variables (max 16)"}}},
        // The handler body takes the first level, so 15 nested blocks fit.
        {nestedIfs(15), {}},
        {nestedIfs(16), {{19, "script nests too deeply (max 16)"}}},
        // A call is a level too: inside 15 blocks it no longer fits.
        {"on init\n" + repeatLines("if true", 15) + "log(1)\n" + repeatLines("end", 16), {{17, "expression nests too deeply"}}},
        {"on init\n" + repeatLines("if true", 14) + "log(1)\n" + repeatLines("end", 15), {}},
        {"var x\non init\nx = " + parens(15) + "\nend\n", {}},
        {"var x\non init\nx = " + parens(16) + "\nend\n", {{3, "expression nests too deeply"}}},
        // Calls count like parentheses: log() plus 14 parentheses fill the 15 levels.
        {"on init\nlog(" + parens(14) + ")\nend\n", {}},
        {"on init\nlog(" + parens(15) + ")\nend\n", {{2, "expression nests too deeply"}}},
        {"var x\non init\nx = " + std::string(14, '(') + "abs(1)" + std::string(14, ')') + "\nend\n", {}},
        {"var x\non init\nx = " + std::string(15, '(') + "abs(1)" + std::string(15, ')') + "\nend\n",
         {{3, "expression nests too deeply"}}},
        // An initializer starts at level 0.
        {"var x = " + parens(16) + "\n", {}},
        {"var x = " + parens(17) + "\n", {{1, "expression nests too deeply"}}},
        // Node 0 plus 4,096 ones and 4,095 additions is exactly 8,192 nodes.
        {"var x = " + sumOfOnes(4096) + "\n", {}},
        {"var x = " + sumOfOnes(4096) + "\nvar y = 1\n", {{2, "script is too large (AST node limit reached)"}}},
        // Binary chains are not nesting.
        {"var x = " + sumOfOnes(3000) + "\n", {}},
    };
    for (const Case& c : cases) {
        // The generated sums run to about 8,000 characters, so only the start is shown when a row
        // fails.
        SCOPED_TRACE(testing::Message() << "source begins:\n" << c.source.substr(0, 200));
        EXPECT_EQ(errorsOf(c.source), c.errors);
    }
}

// The cap of 200 limits what the parser adds, not what the lexer reports, and both write to one
// list. The three parts cover parser errors alone, lexical errors already past the cap, and
// lexical errors one short of it.
TEST(ScriptCompileErrors, ErrorCap) {
    // 300 undeclared names: the parser keeps 200.
    std::string names = "var x = a";
    // Starts at 1 because the text already holds the first name. Each use of the undeclared name
    // counts as an error of its own, so 300 uses would give 300 errors without the cap.
    for (int i = 1; i < 300; ++i) names += " + a";
    const Errors capped = errorsOf(names);
    // Fatal on purpose: back() on an empty list would be undefined behaviour.
    ASSERT_EQ(capped.size(), 200u);
    EXPECT_EQ(capped.back(), (std::pair<int, std::string>{1, "undeclared variable 'a'"}));

    // 300 stray bytes: all 300 lexical errors are kept, and a parser error
    // after them is dropped.
    const Errors lexical = errorsOf(std::string(300, '$') + "\n5\n");
    ASSERT_EQ(lexical.size(), 300u);
    EXPECT_EQ(lexical.back(), (std::pair<int, std::string>{1, "unexpected character '$'"}));

    // Lexical errors below the cap leave room for the parser's.
    const Errors mixed = errorsOf(std::string(199, '$') + "\n5\n6\n");
    ASSERT_EQ(mixed.size(), 200u);
    EXPECT_EQ(mixed.back(), (std::pair<int, std::string>{2, kTopLevel}));
}

// The first line is a valid declaration of 10 bytes, which puts the text exactly 10 bytes over the
// limit. If the compiler worked on a shortened text, or parsed before checking the size, that
// declaration would leave traces in the program.
TEST(ScriptCompileErrors, OversizedTextIsRefusedWhole) {
    const std::string text = "var x = 1\n" + std::string(kMaxSourceBytes, '#');
    // Compiled directly and not through errorsOf(), because the checks below look at the program
    // itself.
    Program p;
    EXPECT_FALSE(compile(text, lumoscript::ScriptParamResolver(), p));
    EXPECT_EQ(lumoscript::test::formatErrors(p), std::string("1: ") + kSourceTooLongMessage + "\n");
    // The one node is node 0, which is present even in a refused program and is also counted in
    // the node-limit cases above.
    EXPECT_EQ(p.nodes.size(), 1u);
    EXPECT_EQ(p.globalInits.size(), 0u);
}

} // namespace compile_errors_test
} // namespace
