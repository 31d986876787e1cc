#pragma once
// The parameters of the instrument: one static, read-only table compiled into
// every deliverable, written row by row in param_table.inc. The row index
// addresses a parameter in the engine, the parameter store and the editor;
// the string id addresses it in documents; the host id (param_address.h)
// addresses it for the host. Changing an id, a range or a default changes
// what stored documents mean.
//
// Edits are guarded by the compile-time checks in param_table.cpp (ids
// unique, ranges ordered, stepped rows whole) and param_address.cpp (host ids
// distinct, every group in a section), by tests/engine/param_table_test.cpp
// (kinds, choice rows spanning their lists, bypass defaults) and
// param_address_test.cpp (host ids, sections), and by the reference renders
// (engine_golden_render_test.cpp).
#include "engine/param_row.h"

#include <array>
#include <cstdint>

namespace lumo::instrument {

enum class ParamKind : std::uint32_t {
    Number = 0,    // any value in min..max, shown "%.3f"
    Percent = 1,   // a fraction shown as a percentage
    Measured = 2,  // a value in the row's unit
    Integer = 3,   // whole numbers
    LfoShape = 4,
    FilterType = 5,
    ArpRate = 6,
    ArpPattern = 7,
    OffOn = 8,
    OnBypass = 9,  // value 1 = bypassed
    OscMode = 10,
    GrainSource = 11,
    FmMode = 12,
    ChorusMode = 13,
    LfoMode = 14,
    NoiseFilterMode = 15,
    PickDirection = 16,
    VoiceMode = 17,
    NoteDivision = 18,
    FilterRouting = 19,
    WarpMode = 20,
    ModFxMode = 21,
    CombMode = 22,
    DistortionMode = 23,
    FmAlgorithm = 24,
    ScaleRoot = 25,
    ScaleType = 26,
    TuningType = 27,
    ChordType = 28,
    ChordVoicing = 29,
    StutterInterval = 30,
    StutterReverse = 31,
    StutterMode = 32,
};

inline constexpr std::uint32_t kParamKindCount = 33;

struct ParamDef {
    const char* id;         // snake_case, unique; the key in documents
    const char* name;       // display name, also the host's parameter name
    float min;
    float max;
    float defaultValue;     // documents leave out a parameter holding exactly this
    ParamKind kind;
    const char* unit;       // with its leading blank; empty for every kind but Measured
    const char* group;      // module path, levels joined by "/"
    const char* help;       // tooltip and host description
};

// Every row of the table, in row order.
inline constexpr std::array<ParamDef, kParamCount> paramDefs = {{
#define ORVANTA_PARAM(id, name, minimum, maximum, defaultValue, kind, unit, group, help) \
    {#id, name, minimum, maximum, defaultValue, ParamKind::kind, unit, group, help},
#include "engine/param_table.inc"
#undef ORVANTA_PARAM
}};

// The four macro rows, in macro order.
inline constexpr std::array<int, 4> macroParamRows = {ParamRow::macro1, ParamRow::macro2, ParamRow::macro3,
                                                     ParamRow::macro4};

} // namespace lumo::instrument
