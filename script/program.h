#pragma once
// A compiled patch script: the syntax tree in flat arrays, variable
// initializers, one entry point per handled event, the seed declaration and
// the compile errors. Built once by compile(), then only read; the interpreter
// walks it in place on the audio thread without pointer chasing or lookups.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lumoscript {

// Fixed limits of the language. They bound the worst program the audio thread
// can be handed: its tree size, its variable storage (32 voices x 16 doubles of
// voice state) and how deep the interpreter nests.
inline constexpr int kMaxNodes = 8192;        // syntax tree nodes, node 0 included
inline constexpr int kMaxGlobals = 64;        // global variables
inline constexpr int kMaxVoiceVariables = 16; // variables per voice
inline constexpr int kMaxNesting = 16;        // blocks, parentheses and calls, in any mix
inline constexpr int kMaxCallArguments = 8;   // argument nodes of one call
inline constexpr int kMaxErrors = 200;        // errors the parser keeps
inline constexpr int kMaxCcNumber = 127;

// Handler events; the value indexes Program::handlers.
enum class EventKind : std::uint8_t {
    Init = 0,
    Key = 1,
    Note = 2,
    Release = 3,
    PitchBend = 4,
    Aftertouch = 5,
    Tick = 6,
    Beat = 7,
    Transport = 8,
};
inline constexpr int kEventKindCount = 9;

enum class AstKind : std::uint8_t {
    Number = 0,        // literal, and the filler after an error
    Bool = 1,          // value 1 or 0
    String = 2,        // a log() argument: a = index into strings
    Variable = 3,      // a = slot (global 0..63, voice 0..15, event field 0..9)
    Unary = 4,         // op = Not or Minus token kind; a = operand
    Binary = 5,        // op = operator token kind; a = left, b = right
    Call = 6,          // op = built-in row; a = first argument in children; c = parameter row or -1
    Assign = 7,        // a = slot (-1 when the target did not resolve), b = value
    CallStatement = 8, // a = the Call node
    If = 9,            // a = condition, b = then Block, c = -1, else Block or next elif's If
    Repeat = 10,       // a = count, b = body Block
    After = 11,        // a = delay, b = body Block
    Block = 12,        // a = first statement in children, count statements
};

enum class VarScope : std::uint8_t {
    Global = 0,
    Voice = 1,
    Event = 2,  // a read-only event field (pitch, velocity, ...); pitch and velocity assignable in 'on key'
};

enum class SeedMode : std::uint8_t {
    None = 0,
    Fixed = 1,
    Live = 2,
};

struct CompileError {
    std::int32_t line = 0;  // 1-based
    std::string message;
};

struct AstNode {
    AstKind kind = AstKind::Number;
    std::uint8_t op = 0;
    VarScope scope = VarScope::Global;
    std::uint16_t line = 0;   // lines above 65,535 wrap
    std::uint16_t count = 0;  // statements of a Block, argument nodes of a Call
    std::int32_t a = -1;
    std::int32_t b = -1;
    std::int32_t c = -1;
    double value = 0.0;       // Number and Bool
};

struct VarInit {
    std::int32_t slot = 0;
    std::int32_t node = 0;
};

struct CcHandler {
    std::int32_t cc = 0;    // controller number 0..127
    std::int32_t node = 0;  // root Block
};

struct Program {
    std::vector<AstNode> nodes;          // node 0 is always Number 0 on line 0
    std::vector<std::int32_t> children;  // statements of Blocks and arguments of Calls, each list contiguous
    std::vector<std::string> strings;    // string literals given to log
    std::vector<VarInit> globalInits;    // in declaration order
    std::vector<VarInit> voiceInits;     // in declaration order
    std::array<std::int32_t, kEventKindCount> handlers{-1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<CcHandler> ccHandlers;   // in source order
    std::int32_t globalCount = 0;
    std::int32_t voiceCount = 0;
    SeedMode seedMode = SeedMode::None;
    std::uint64_t seed = 0;
    std::vector<CompileError> errors;    // in the order found
    bool ok = false;                     // true exactly when errors is empty after compiling
};

} // namespace lumoscript
