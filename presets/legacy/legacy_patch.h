#pragma once
// Presets of earlier versions: one JSON object per preset, read leniently into
// a patch of the current version. The system reads this format and never
// writes it.
#include "engine/patch.h"

#include <optional>
#include <string_view>

namespace lumo::instrument {

// The patch an earlier version's preset text describes. Every key is optional
// and a key of an unexpected type is skipped; a text that is not strict JSON,
// or whose root is not an object, gives a default patch, whose empty name
// callers read as "not a preset". Numbers the patch cannot hold (beyond the
// float range) are skipped like keys of another type, and integer fields
// saturate, so no text reaches a non-finite value or an undefined conversion.
// The result always has the current version; documents older than version 6
// have their tape tone converted on the way. Never throws.
Patch readLegacyPatch(std::string_view text);

// The same, parsed once: none for text that is not strict JSON or whose root
// is not an object (a bundle's preset entry that is damaged), the patch as
// read otherwise, whatever its name. Never throws; a text that would take
// more memory than there is gives none as well.
std::optional<Patch> readLegacyDocument(std::string_view text);

// The current tape tone for an earlier version's tone value. The old tone was
// a one-pole cutoff of -ln(1 - 0.85 x old) x 48000 / 2 pi Hz; the new one
// maps that cutoff fc to (1 - sqrt(2000 / fc)) / 2, 0 at or below 2 kHz.
// 0 or below (and NaN) gives 0.5; values at or above 1 / 0.85, where the old
// cutoff has no finite value, give the formula's limit 0.5.
float legacyTapeTone(float oldTone);

} // namespace lumo::instrument
