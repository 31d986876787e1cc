#pragma once
// Conversions between parameter values, choice ids, labels and text that every
// layer uses: clamping and the host's text.
// Free functions, usable from any thread.
#include "engine/param_table.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::instrument {

// The row's definition; the caller passes 0..383.
inline const ParamDef* paramDef(int row) { return &paramDefs[static_cast<std::size_t>(row)]; }

// Ids of a choice list in index order; empty for kinds 0..3 and above 32.
std::span<const std::string_view> choiceIds(ParamKind kind);
// Labels of a choice list in index order; empty outside kinds 4..32.
std::vector<const char*> choiceLabels(ParamKind kind);
bool isChoiceParam(int row);

// The id at the rounded value (halves away from zero), when it lies in the list.
std::optional<std::string_view> choiceIdForValue(int row, float value);
// The index of the first entry equal to the id (case-sensitive), as a float.
std::optional<float> valueForChoiceId(int row, std::string_view id);

// Limits to min..max; stepped kinds (3..32) are then rounded half away from
// zero. NaN passes through unchanged.
float clampParamValue(int row, float value);

// The host's text of a value and the value of a typed text. Number text is
// locale-independent; a text whose number is not finite gives nothing.
std::string formatParamText(int row, float value);
std::optional<float> parseParamText(int row, std::string_view text);

} // namespace lumo::instrument
