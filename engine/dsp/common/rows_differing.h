#pragma once
// Which parameter rows a set of working values would show differently: the
// rows whose working value in `slots` (kParamCount slots) differs, bit for
// bit, from `shown` (kParamCount values, 16-byte aligned). The display ranges
// visit only these rows (and those still creeping) once per render span.
//
// Four rows at a time with SSE2, eight with AVX2 and sixteen with AVX-512
// (display_ranges.h's RowKernels pick the level's); the forms answer the same
// rows as the plain loop rowsDifferingEach, the reference the tests hold them
// to.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/param_slot.h"
#include "engine/dsp/common/row_mask.h"

namespace lumo::dsp {

// The forms, each for its level's target.
RowMask rowsDifferingEach(const ParamSlot* slots, const float* shown);
RowMask rowsDifferingFour(const ParamSlot* slots, const float* shown);
RowMask rowsDifferingEight(const ParamSlot* slots, const float* shown);
RowMask rowsDifferingSixteen(const ParamSlot* slots, const float* shown);

} // namespace lumo::dsp
