// Tree shapes and program records built by the compiler.
#include "script/compiler.h"

#include "engine/param_table.h"
#include "script/script_param_resolver.h"
#include "tree_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace parser_test {

using namespace lumoscript;
using lumoscript::test::treeText;
using lumo::instrument::ParamRow;

namespace {

Program compiled(const std::string& source) {
    Program p;
    compile(source, lumoscript::ScriptParamResolver(), p);
    return p;
}

std::string handlerText(const Program& p, EventKind e) {
    return treeText(p, p.handlers[static_cast<std::size_t>(e)]);
}

std::string errorsOf(const Program& p) {
    std::string s;
    for (const auto& e : p.errors) s += std::to_string(e.line) + ": " + e.message + "\n";
    return s;
}

} // namespace

TEST(ScriptParser, EmptyAndDeclarationOnlyPrograms) {
    const Program empty = compiled("");
    EXPECT_TRUE(empty.ok);
    ASSERT_EQ(empty.nodes.size(), 1u);
    EXPECT_EQ(empty.nodes[0].kind, AstKind::Number);
    EXPECT_EQ(empty.nodes[0].value, 0.0);
    EXPECT_EQ(empty.nodes[0].line, 0);
    for (std::int32_t h : empty.handlers) EXPECT_EQ(h, -1);
    EXPECT_EQ(empty.seedMode, SeedMode::None);

    const Program decl = compiled("var a = 1\nvar b\nconst c = 3\nvoice var v = pitch + 1\nvoice var w\n");
    EXPECT_TRUE(decl.ok) << errorsOf(decl);
    EXPECT_EQ(decl.globalCount, 3);
    EXPECT_EQ(decl.voiceCount, 2);
    ASSERT_EQ(decl.globalInits.size(), 2u);  // b has no initializer and starts at 0
    EXPECT_EQ(decl.globalInits[0].slot, 0);
    EXPECT_EQ(treeText(decl, decl.globalInits[0].node), "1");
    EXPECT_EQ(decl.globalInits[1].slot, 2);
    EXPECT_EQ(treeText(decl, decl.globalInits[1].node), "3");
    ASSERT_EQ(decl.voiceInits.size(), 1u);
    EXPECT_EQ(decl.voiceInits[0].slot, 0);
    EXPECT_EQ(treeText(decl, decl.voiceInits[0].node), "(+ pitch 1)");

    const Program init = compiled("on init\nend\n");
    EXPECT_TRUE(init.ok);
    const AstNode& body = init.nodes[static_cast<std::size_t>(init.handlers[0])];
    EXPECT_EQ(body.kind, AstKind::Block);
    EXPECT_EQ(body.count, 0);
}

TEST(ScriptParser, ExpressionShapes) {
    struct Case {
        const char* expression;
        const char* tree;
    };
    // a, b and c are globals 0, 1 and 2.
    const Case cases[] = {
        {"1 + 2 * 3", "(+ 1 (* 2 3))"},
        {"1 - 2 - 3", "(- (- 1 2) 3)"},
        {"not a == b", "(not (== g0 g1))"},
        {"a or b and c", "(or g0 (and g1 g2))"},
        {"a and b or c", "(or (and g0 g1) g2)"},
        {"-2 * 3", "(* (- 2) 3)"},
        {"a - -b", "(- g0 (- g1))"},
        {"2 * -3", "(* 2 (- 3))"},
        {"a < b < c", "(< (< g0 g1) g2)"},
        {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
        {"a % b / c", "(/ (% g0 g1) g2)"},
        {"a != b >= c", "(>= (!= g0 g1) g2)"},
        {"a <= 1 > 0", "(> (<= g0 1) 0)"},
        {"true and false", "(and true false)"},
        {"min(a, 2) + clamp(b, 0, 1)", "(+ min(g0 2) clamp(g1 0 1))"},
        {"random()", "random()"},
        {"2.5", "2.5"},
    };
    for (const Case& c : cases) {
        const Program p = compiled(std::string("var a\nvar b\nvar c\nvar x = ") + c.expression + "\n");
        ASSERT_TRUE(p.ok) << c.expression << "\n" << errorsOf(p);
        ASSERT_EQ(p.globalInits.size(), 1u);
        EXPECT_EQ(treeText(p, p.globalInits[0].node), c.tree) << c.expression;
    }
}

TEST(ScriptParser, StatementShapes) {
    const Program p = compiled(
        "var x\n"
        "on init\n"
        "  if x\n"
        "    x = 1\n"
        "  elif x > 1\n"
        "    x = 2\n"
        "  else\n"
        "    x = 3\n"
        "  end\n"
        "  if x\n"
        "  end\n"
        "  repeat 4\n"
        "    log(\"n\", x, true)\n"
        "  end\n"
        "  after 100\n"
        "    set(\"filt_type\", 2)\n"
        "  end\n"
        "  modulate(\"filt_cutoff\", get(\"filt_cutoff\"))\n"
        "end\n");
    ASSERT_TRUE(p.ok) << errorsOf(p);
    const std::string cutoff = std::to_string(ParamRow::filt_cutoff);
    EXPECT_EQ(handlerText(p, EventKind::Init),
              "{(if g0 {(= g0 1)} (if (> g0 1) {(= g0 2)} {(= g0 3)})); "
              "(if g0 {} -); "
              "(repeat 4 {log(\"n\" g0 true)}); "
              "(after 100 {set(2)@" + std::to_string(ParamRow::filt_type) + "}); "
              "modulate(get()@" + cutoff + ")@" + cutoff + "}");
    EXPECT_EQ(p.strings, std::vector<std::string>{"n"});

    // Each If carries the line of its own keyword; the handler block the line
    // of its first token.
    const AstNode& body = p.nodes[static_cast<std::size_t>(p.handlers[0])];
    EXPECT_EQ(body.line, 3);
    const AstNode& first = p.nodes[static_cast<std::size_t>(p.children[static_cast<std::size_t>(body.a)])];
    EXPECT_EQ(first.kind, AstKind::If);
    EXPECT_EQ(first.line, 3);
    EXPECT_EQ(p.nodes[static_cast<std::size_t>(first.c)].line, 5);
    // A path is an argument as written but no node: modulate's one argument
    // node is the get call, which itself has none.
    const AstNode& modulateCall = p.nodes[static_cast<std::size_t>(p.nodes[static_cast<std::size_t>(
        p.children[static_cast<std::size_t>(body.a + 4)])].a)];
    EXPECT_EQ(modulateCall.kind, AstKind::Call);
    EXPECT_EQ(modulateCall.count, 1);
    EXPECT_EQ(modulateCall.c, ParamRow::filt_cutoff);
    EXPECT_EQ(p.nodes[static_cast<std::size_t>(p.children[static_cast<std::size_t>(modulateCall.a)])].count, 0);
}

TEST(ScriptParser, EventNamesHandlersAndSeeds) {
    const Program key = compiled("on key\n  pitch = pitch + 12\n  velocity = 100\nend\n");
    ASSERT_TRUE(key.ok) << errorsOf(key);
    EXPECT_EQ(handlerText(key, EventKind::Key), "{(= pitch (+ pitch 12)); (= velocity 100)}");

    const Program cc = compiled("on cc(0)\nend\non cc(127)\n  log(value, channel)\nend\non tick\nend\n");
    ASSERT_TRUE(cc.ok) << errorsOf(cc);
    ASSERT_EQ(cc.ccHandlers.size(), 2u);
    EXPECT_EQ(cc.ccHandlers[0].cc, 0);
    EXPECT_EQ(cc.ccHandlers[1].cc, 127);
    EXPECT_EQ(treeText(cc, cc.ccHandlers[1].node), "{log(value channel)}");
    EXPECT_NE(cc.handlers[static_cast<std::size_t>(EventKind::Tick)], -1);

    const Program voice = compiled("voice var v = velocity\non note\n  v = v + pitch\nend\non release\n  log(v)\nend\n");
    ASSERT_TRUE(voice.ok) << errorsOf(voice);
    EXPECT_EQ(handlerText(voice, EventKind::Note), "{(= v0 (+ v0 pitch))}");
    EXPECT_EQ(handlerText(voice, EventKind::Release), "{log(v0)}");

    struct SeedCase {
        const char* source;
        SeedMode mode;
        std::uint64_t seed;
    };
    const SeedCase seeds[] = {
        {"seed 42\n", SeedMode::Fixed, 42},
        {"seed 7.9\n", SeedMode::Fixed, 7},  // truncated toward zero
        {"seed live\n", SeedMode::Live, 0},
        {"seed 18446744073709551615\n", SeedMode::Fixed, UINT64_MAX},  // rounds to 2^64 as a double: saturates
        {"seed 100000000000000000000000000000\n", SeedMode::Fixed, UINT64_MAX},
    };
    for (const SeedCase& s : seeds) {
        const Program p = compiled(s.source);
        EXPECT_TRUE(p.ok) << s.source;
        EXPECT_EQ(p.seedMode, s.mode) << s.source;
        EXPECT_EQ(p.seed, s.seed) << s.source;
    }
    // A second seed is reported but still applied.
    const Program twice = compiled("seed 1\nseed live\n");
    EXPECT_FALSE(twice.ok);
    EXPECT_EQ(twice.seedMode, SeedMode::Live);
}

TEST(ScriptParser, RecoveryKeepsTheTreeWellFormed) {
    // The statement before the stray token is kept.
    const Program extra = compiled("var x\non init\n  x = 1 2\nend\n");
    EXPECT_FALSE(extra.ok);
    EXPECT_EQ(errorsOf(extra), "3: expected end of line\n");
    EXPECT_EQ(handlerText(extra, EventKind::Init), "{(= g0 1)}");

    // --2 fails at the second minus, which is consumed; then the 2 is stray.
    const Program minus = compiled("var x\non init\n  x = --2\nend\n");
    EXPECT_EQ(errorsOf(minus), "3: expected an expression\n3: expected end of line\n");
    EXPECT_EQ(handlerText(minus, EventKind::Init), "{(= g0 (- 0))}");

    // Without its end, the first handler swallows the next header line and is
    // closed by the next handler's end: only init is stored.
    const Program missing = compiled("var x\non init\n  x = 1\non note\n  x = 2\nend\n");
    EXPECT_EQ(errorsOf(missing), "4: expected a statement\n");
    EXPECT_EQ(handlerText(missing, EventKind::Init), "{(= g0 1); (= g0 2)}");
    EXPECT_EQ(missing.handlers[static_cast<std::size_t>(EventKind::Note)], -1);

    // A duplicate handler is checked but only the first one is stored.
    const Program twice = compiled("on note\n  log(1)\nend\non note\n  log(2)\nend\n");
    EXPECT_EQ(errorsOf(twice), "4: duplicate handler 'on note'\n");
    EXPECT_EQ(handlerText(twice, EventKind::Note), "{log(1)}");

    // A name declared after a handler is unknown inside it.
    const Program late = compiled("on init\n  log(y)\nend\nvar y\n");
    EXPECT_EQ(errorsOf(late), "2: undeclared variable 'y'\n");

    // Unknown functions and undeclared names become Number 0 leaves.
    const Program unknown = compiled("var x = foo(1, (2)) + y\n");
    EXPECT_EQ(treeText(unknown, unknown.globalInits[0].node), "(+ 0 0)");

    // compile() starts from a fresh record each time.
    Program reused = compiled("var x = y\n");
    compile("var x = 1\n", lumoscript::ScriptParamResolver(), reused);
    EXPECT_TRUE(reused.ok);
    EXPECT_EQ(reused.globalInits.size(), 1u);
}

TEST(ScriptParser, NodeLimitKeepsIndicesInBounds) {
    // 5,000 ones make 9,999 nodes: everything past the limit becomes node 0,
    // and lists whose own node did not fit leave nothing in children.
    std::string sum = "1";
    for (int i = 1; i < 5000; ++i) sum += "+1";
    const Program p = compiled("on init\n  log(" + sum + ")\n  log(1)\nend\n");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.nodes.size(), static_cast<std::size_t>(kMaxNodes));
    EXPECT_EQ(errorsOf(p), "2: script is too large (AST node limit reached)\n");
    EXPECT_EQ(p.handlers[0], 0);
    for (std::int32_t c : p.children) EXPECT_LT(static_cast<std::size_t>(c), p.nodes.size());
}

} // namespace parser_test
} // namespace
