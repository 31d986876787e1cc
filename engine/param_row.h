#pragma once
// The row index of every parameter of the instrument, by name, and the number
// of rows: both derived from the parameter table (param_table.inc), whose
// order they follow. A row index addresses a parameter in the engine, the
// parameter store and the editor.

namespace lumo::instrument {

namespace param_row_index {
// One enumerator per row, numbered by its place in the table.
enum Index : int {
#define ORVANTA_PARAM(id, ...) id,
#include "engine/param_table.inc"
#undef ORVANTA_PARAM
    kRowCount
};
} // namespace param_row_index

inline constexpr int kParamCount = param_row_index::kRowCount;
// Returned wherever a row index is looked up and none exists: the first index
// past the table.
inline constexpr int kNoParam = kParamCount;

// Row index of every parameter, named by its id: ParamRow::filt_cutoff.
struct ParamRow {
#define ORVANTA_PARAM(id, ...) static constexpr int id = param_row_index::id;
#include "engine/param_table.inc"
#undef ORVANTA_PARAM
};

} // namespace lumo::instrument
