// Compiles arbitrary bytes with a stub resolver and checks that the program
// record is well formed whatever the input: ok exactly when there are no
// errors, every stored node index and child range in bounds, at most 8,192
// nodes, slots within their limits.
#include "engine/param_row.h"
#include "script/compiler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Accepts any non-empty path; the row and kind come from its bytes so both
// kinds of parameter and the refusal are reached.
class StubResolver : public lumoscript::ParamResolver {
public:
    // The answer depends on the path alone, so an input that fails once fails again on replay. A
    // refusal leaves row and stepped unwritten.
    bool resolve(std::string_view path, std::uint32_t& row, bool& stepped) const override {
        if (path.empty()) return false;
        std::uint32_t h = 2166136261u;
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, so the
        // hash is the same on every platform.
        for (char c : path) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        if (h % 7 == 0) return false;
        row = h % static_cast<std::uint32_t>(lumo::instrument::kParamCount);
        stepped = (h >> 8) & 1;
        return true;
    }
};

// Aborts instead of using assert, which disappears when NDEBUG is defined; the fuzzer reports the
// abort as a crash and keeps the input.
void check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumoscript;
    Program p;
    // The view carries its own length because the bytes have no terminator and may contain zeros.
    const bool ok = compile(std::string_view(reinterpret_cast<const char*>(data), size), StubResolver(), p);
    check(ok == p.ok);
    check(ok == p.errors.empty());
    check(!p.nodes.empty() && p.nodes.size() <= static_cast<std::size_t>(kMaxNodes));
    // Node 0 must be the number 0 even after a failed compile. The check above has to come first,
    // as it proves that nodes[0] exists.
    check(p.nodes[0].kind == AstKind::Number && p.nodes[0].value == 0.0);
    check(p.globalCount >= 0 && p.globalCount <= kMaxGlobals);
    check(p.voiceCount >= 0 && p.voiceCount <= kMaxVoiceVariables);

    // Signed 64-bit values let a negative index show as negative, and keep first + count below
    // from overflowing when both come from 32-bit fields.
    const auto n = static_cast<std::int64_t>(p.nodes.size());
    const auto node = [&](std::int64_t i) { return i >= 0 && i < n; };
    const auto nodeOrNone = [&](std::int64_t i) { return i == -1 || node(i); };
    // An empty range may start right at the end: with 5 children, first 5 and count 0 pass, but
    // first 5 and count 1 do not.
    const auto range = [&](std::int64_t first, std::int64_t count) {
        return first >= 0 && count >= 0 && first + count <= static_cast<std::int64_t>(p.children.size());
    };

    for (std::int32_t c : p.children) check(node(c));
    for (std::int32_t h : p.handlers) check(nodeOrNone(h));
    for (const CcHandler& h : p.ccHandlers) check(node(h.node) && h.cc >= 0 && h.cc <= kMaxCcNumber);
    for (const VarInit& v : p.globalInits) check(node(v.node) && v.slot >= 0 && v.slot < kMaxGlobals);
    for (const VarInit& v : p.voiceInits) check(node(v.node) && v.slot >= 0 && v.slot < kMaxVoiceVariables);

    for (const AstNode& a : p.nodes) {
        switch (a.kind) {
        case AstKind::Number:
        case AstKind::Bool: break;
        case AstKind::String: check(a.a >= 0 && static_cast<std::size_t>(a.a) < p.strings.size()); break;
        case AstKind::Variable:
        case AstKind::Assign: {
            // Scopes other than global and voice share the limit 10, so their valid indices are 0
            // to 9.
            const int limit = a.scope == VarScope::Global ? kMaxGlobals
                              : a.scope == VarScope::Voice ? kMaxVoiceVariables
                                                           : 10;
            // An assignment may carry -1 in place of a slot, but a variable that is read must name
            // a real one.
            check(a.a >= (a.kind == AstKind::Assign ? -1 : 0) && a.a < limit);
            if (a.kind == AstKind::Assign) check(node(a.b));
            break;
        }
        case AstKind::Unary: check(node(a.a)); break;
        case AstKind::Binary: check(node(a.a) && node(a.b)); break;
        case AstKind::Call:
            check(range(a.a, a.count) && a.count <= kMaxCallArguments && a.op < 32);
            check(a.c >= -1 && a.c < lumo::instrument::kParamCount);
            break;
        case AstKind::CallStatement: check(node(a.a)); break;
        case AstKind::If: check(node(a.a) && node(a.b) && nodeOrNone(a.c)); break;
        case AstKind::Repeat:
        case AstKind::After: check(node(a.a) && node(a.b)); break;
        case AstKind::Block: check(range(a.a, a.count)); break;
        // A node kind added without a case here fails at once instead of passing unchecked.
        default: check(false);
        }
    }
    return 0;
}
