#pragma once
// The 32 built-in functions of the patch script language: names, argument
// counts, parameter-path flags and the help texts the editor shows. The row
// index is what a compiled Call node stores, so the order is part of the
// compiled form and never changes. Constant data, shared by the compiler, the
// interpreter and the editor.
#include <array>
#include <cstdint>
#include <string_view>

namespace lumoscript {

struct BuiltinInfo {
    const char* name;
    std::uint8_t minArgs;  // a parameter path counts as an argument
    std::uint8_t maxArgs;
    bool path;             // the first argument is a parameter path string literal
    const char* help;
};

// Row indices, for dispatch.
enum class Builtin : std::uint8_t {
    Sin = 0,
    Cos = 1,
    Abs = 2,
    Min = 3,
    Max = 4,
    Floor = 5,
    Ceil = 6,
    Round = 7,
    Clamp = 8,
    Pow = 9,
    Sqrt = 10,
    Random = 11,
    Modulate = 12,
    Ramp = 13,
    Set = 14,
    Get = 15,
    Play = 16,
    Stop = 17,
    Log = 18,
    Hold = 19,
    Release = 20,
    HeldCount = 21,
    HeldPitch = 22,
    ScaleQuantize = 23,
    InScale = 24,
    Degree = 25,
    ChordSize = 26,
    ChordTone = 27,
    Bar = 28,
    BeatInBar = 29,
    RandomInt = 30,
    Skip = 31,
};

inline constexpr int kBuiltinCount = 32;

inline constexpr std::array<BuiltinInfo, kBuiltinCount> builtins{{
    {"sin", 1, 1, false, "x: radians"},
    {"cos", 1, 1, false, "x: radians"},
    {"abs", 1, 1, false, "x"},
    {"min", 2, 2, false, "a, b"},
    {"max", 2, 2, false, "a, b"},
    {"floor", 1, 1, false, "x"},
    {"ceil", 1, 1, false, "x"},
    {"round", 1, 1, false, "x"},
    {"clamp", 3, 3, false, "x, lo, hi"},
    {"pow", 2, 2, false, "base, exp"},
    {"sqrt", 1, 1, false, "x: >=0"},
    {"random", 0, 0, false, ""},
    {"modulate", 2, 2, true, "path, amount: -1..1"},
    {"ramp", 3, 3, true, "path, target, ms"},
    {"set", 2, 2, true, "path, value"},
    {"get", 1, 1, true, "path"},
    {"play", 3, 3, false, "pitch: 0..127, velocity: 0..127, durationMs"},
    {"stop", 1, 1, false, "pitch: 0..127"},
    {"log", 1, 8, false, "values..."},
    {"hold", 3, 3, false, "pitch: 0..127, velocity: 0..127, durationMs"},
    {"release", 1, 1, false, "pitch: 0..127"},
    {"held_count", 0, 0, false, ""},
    {"held_pitch", 1, 1, false, "i: 0..held_count()-1"},
    {"scale_quantize", 1, 1, false, "pitch: 0..127"},
    {"in_scale", 1, 1, false, "pitch: 0..127"},
    {"degree", 1, 1, false, "n: scale degree"},
    {"chord_size", 0, 0, false, ""},
    {"chord_tone", 1, 1, false, "i: 0..chord_size()-1"},
    {"bar", 0, 0, false, ""},
    {"beat_in_bar", 0, 0, false, ""},
    {"random_int", 2, 2, false, "lo, hi: inclusive"},
    {"skip", 0, 0, false, ""},
}};

// Row 0..31 whose name equals the text exactly, or -1.
int findBuiltin(std::string_view name);

} // namespace lumoscript
