#pragma once
// Which members of the indexed "state" objects the patch-state reader turns
// into the patch, decided in one place for reader and writer: the writer
// rewrites those from the patch and keeps the others (a routing to a source a
// newer build has, "lfo5", "mseg3"...) as they were, so nothing a newer
// version wrote is lost by a save in this one.
#include "documents/json_value.h"
#include "engine/dsp/modulation/knob_motion.h"
#include "engine/dsp/modulation/mod_matrix.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace lumo::instrument {

// The document's "plugin" member: what the writer puts there, and the one
// value besides none that the reader takes.
inline constexpr std::string_view kDocumentPluginId = "orvanta";

bool readsAsRouting(const lumo::json::Value& routing);
// How many routings the reader takes into a patch, in document order: as
// many as the engine plays (ModMatrix::kMaxRoutings).
inline constexpr std::size_t kMaxReadRoutings = lumo::dsp::ModMatrix::kMaxRoutings;
// How many points of a knob motion the reader takes, in increasing time: as
// many as the engine plays (kKnobMotionMaxPoints).
inline constexpr std::size_t kMaxReadMotionPoints = lumo::dsp::kKnobMotionMaxPoints;
bool readsAsLfoShape(const lumo::json::Member& member);
bool readsAsMseg(const lumo::json::Member& member);
bool readsAsStepSeq(const lumo::json::Member& member);
// "macro1" ... "macro4", the names the reader takes.
bool isMacroNameKey(const lumo::json::Member& member);
// The five source slot keys, whose imports the writer rewrites.
bool isSourceSlotKey(const lumo::json::Member& member);

// The members of "routings", "lfoShapes", "msegs", "stepSeqs", "macroNames"
// and "imports" in `state` that this build does not take, in document order.
// Routings past the first kMaxReadRoutings that read are kept apart: they
// go back behind the written ones, so the same routings play after a save.
struct KeptStateMembers {
    std::vector<lumo::json::Member> routings;
    std::vector<lumo::json::Member> routingsPastLimit;
    std::vector<lumo::json::Member> lfoShapes;
    std::vector<lumo::json::Member> msegs;
    std::vector<lumo::json::Member> stepSeqs;
    std::vector<lumo::json::Member> macroNames;
    std::vector<lumo::json::Member> imports;
};
KeptStateMembers keptStateMembers(const lumo::json::Value& state);

} // namespace lumo::instrument
