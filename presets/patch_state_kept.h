#pragma once
// Which members of the indexed "state" objects the patch-state reader turns
// into the patch, decided in one place for reader and writer: the writer
// rewrites those from the patch and keeps the others (a routing to a source a
// newer build has, "lfo5", "mseg3"...) as they were, so nothing a newer
// version wrote is lost by a save in this one.
#include "documents/json_value.h"

#include <vector>

namespace lumo::instrument {

bool readsAsRouting(const lumo::json::Value& routing);
bool readsAsLfoShape(const lumo::json::Member& member);
bool readsAsMseg(const lumo::json::Member& member);
bool readsAsStepSeq(const lumo::json::Member& member);

// The members of "routings", "lfoShapes", "msegs" and "stepSeqs" in `state`
// that the reader does not take, in document order.
struct KeptStateMembers {
    std::vector<lumo::json::Member> routings;
    std::vector<lumo::json::Member> lfoShapes;
    std::vector<lumo::json::Member> msegs;
    std::vector<lumo::json::Member> stepSeqs;
};
KeptStateMembers keptStateMembers(const lumo::json::Value& state);

} // namespace lumo::instrument
