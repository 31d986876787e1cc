#pragma once
// What the preset session needs of the audition phrase player: it hands over
// the motif of each loaded or saved preset, and saves the motif in use with a
// preset. The phrase player implements it; tests give the session a small
// stand-in. Main thread.
#include "engine/audition_motif.h"

#include <optional>

namespace lumo::instrument {

class PresetPhrases {
public:
    virtual ~PresetPhrases() = default;
    // The loaded (or just saved) preset's phrase, or none.
    virtual void setPresetMotif(const std::optional<AuditionMotif>& motif) = 0;
    // The phrase the current choice plays; null when none.
    virtual const AuditionMotif* motifInUse() const = 0;
};

} // namespace lumo::instrument
