/*
 * Turns a node of a compiled Program, with everything below it, into one string. treeText chooses
 * a form by node kind and calls itself for the children, while operatorText and numberText spell
 * out operators and numbers. Nodes name each other by index, so the Program is passed down
 * unchanged and nothing is kept between calls.
 */
#pragma once
// A compiled tree written as a compact prefix text, so tree-shape tests read
// like the grammar: "(+ 1 (* 2 3))", "{(= g0 1); log(\"x\" g0)}".
// Variables print as g<slot>, v<slot> or the event field's name.
#include "script/builtins.h"
#include "script/events.h"
#include "script/lexer.h"
#include "script/program.h"

#include <string>

namespace lumoscript::test {

inline const char* operatorText(std::uint8_t op) {
    switch (static_cast<TokenKind>(op)) {
    case TokenKind::And: return "and";
    case TokenKind::Or: return "or";
    case TokenKind::Not: return "not";
    case TokenKind::Plus: return "+";
    case TokenKind::Minus: return "-";
    case TokenKind::Star: return "*";
    case TokenKind::Slash: return "/";
    case TokenKind::Percent: return "%";
    case TokenKind::Equal: return "==";
    case TokenKind::NotEqual: return "!=";
    case TokenKind::Less: return "<";
    case TokenKind::Greater: return ">";
    case TokenKind::LessEqual: return "<=";
    case TokenKind::GreaterEqual: return ">=";
    default: return "?";
    }
}

// std::to_string writes six decimals, so 0.5 arrives as "0.500000" and 60 as "60.000000".
// Stripping stops at the point, which keeps the zero of 60; the bare point then goes. Values below
// half a millionth print as 0.
inline std::string numberText(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// A negative index stands for an absent child and prints as "-", so an If whose c is negative ends
// in " -)".
inline std::string treeText(const Program& p, std::int32_t index) {
    if (index < 0) return "-";
    if (static_cast<std::size_t>(index) >= p.nodes.size()) return "<bad>";
    const AstNode& n = p.nodes[static_cast<std::size_t>(index)];
    const auto child = [&](std::int32_t i) { return treeText(p, i); };
    // The list children are a run of n.count entries in p.children from n.a: with a = 4 and count
    // = 2, entries 4 and 5.
    const auto list = [&](const char* sep) {
        std::string s;
        for (int i = 0; i < n.count; ++i) {
            if (i > 0) s += sep;
            s += child(p.children[static_cast<std::size_t>(n.a + i)]);
        }
        return s;
    };
    switch (n.kind) {
    case AstKind::Number: return numberText(n.value);
    case AstKind::Bool: return n.value != 0 ? "true" : "false";
    case AstKind::String: return "\"" + p.strings[static_cast<std::size_t>(n.a)] + "\"";
    case AstKind::Variable:
        if (n.scope == VarScope::Event) return std::string(eventFieldName(n.a));
        return (n.scope == VarScope::Voice ? "v" : "g") + std::to_string(n.a);
    case AstKind::Unary: return std::string("(") + operatorText(n.op) + " " + child(n.a) + ")";
    case AstKind::Binary: return std::string("(") + operatorText(n.op) + " " + child(n.a) + " " + child(n.b) + ")";
    case AstKind::Call: {
        std::string s = std::string(builtins[n.op].name) + "(" + list(" ") + ")";
        if (n.c >= 0) s += "@" + std::to_string(n.c);
        return s;
    }
    // Here a is the target's slot or event field, not a node index; only b is followed as a child.
    case AstKind::Assign: {
        std::string target = n.scope == VarScope::Event ? std::string(eventFieldName(n.a))
                                                         : (n.scope == VarScope::Voice ? "v" : "g") + std::to_string(n.a);
        return "(= " + target + " " + child(n.b) + ")";
    }
    // Adds no wrapper, so a call prints the same as a statement or as an operand.
    case AstKind::CallStatement: return child(n.a);
    case AstKind::If: return "(if " + child(n.a) + " " + child(n.b) + " " + child(n.c) + ")";
    case AstKind::Repeat: return "(repeat " + child(n.a) + " " + child(n.b) + ")";
    case AstKind::After: return "(after " + child(n.a) + " " + child(n.b) + ")";
    case AstKind::Block: return "{" + list("; ") + "}";
    }
    return "<kind>";
}

} // namespace lumoscript::test
