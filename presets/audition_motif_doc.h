#pragma once
// The audition motif in instance documents, in both of its forms:
// - the recorded motif (a phrase recorded in this session) is host state: the
//   "state" member "auditionMotif", {"loopBeats": n, "notes": {"n1": {...}, ...}};
// - the preset motif comes with a saved preset: the document's "audition"
//   clip, whose notes map to the motif's notes ("at", "len", "pitch", "vel").
// A motif with no notes counts as no motif. Readers accept a note only when it
// starts at 0 or later, lasts more than 0 beats, ends strictly before the loop
// end and names a note 0..127. Pure conversions, any thread.
#include "documents/clip.h"
#include "documents/diagnostics.h"
#include "documents/json_value.h"
#include "engine/audition_motif.h"

#include <optional>
#include <string_view>

namespace lumo::instrument {

// The "auditionMotif" object; "notes" is written also when empty.
lumo::json::Value writeAuditionMotif(const AuditionMotif& motif);
// The same, keeping what `previous` (the object as read, any kind) holds
// beyond "loopBeats" and "notes", and the text of every number that did not
// change, so a newer version's members survive the session.
lumo::json::Value writeAuditionMotif(const AuditionMotif& motif, const lumo::json::Value& previous);

// Loop length from "loopBeats" (4 when absent) clamped to 1..32; one candidate
// per "notes" member in document order, keys not looked at: "startBeat"
// (default 0), "lengthBeats" (1), "note" (60, truncated toward zero),
// "velocity" (0.8, clamped to 0..1). Nothing when no note is kept. A number
// no field can hold reads as absent with a "bad-number" Warning under `path`.
std::optional<AuditionMotif> readAuditionMotif(const lumo::json::Value& value, lumo::doc::Diagnostics& diagnostics,
                                               std::string_view path);
std::optional<AuditionMotif> readAuditionMotif(const lumo::json::Value& value);

// A default clip for "orvanta" of the loop's length with one note per motif
// note; the velocity is the double of the float's shortest text (0.8, not
// 0.800000011920929).
lumo::doc::ClipDocument motifToClip(const AuditionMotif& motif);
// The same over the clip the preset was read with: its tempo, meter, lanes,
// extensions and unknown members stay; plugin, length and notes are replaced.
lumo::doc::ClipDocument motifToClip(const AuditionMotif& motif, const lumo::doc::ClipDocument& previous);

// Loop length = the clip's length clamped to 1..32; each note that was read,
// has a length and a pitch gives start at + nudge, its length, the pitch
// rounded (halves away from zero) and the velocity clamped to 0..1. Nothing
// when no note is kept. Warnings (paths under `path`) as readAuditionMotif.
std::optional<AuditionMotif> motifFromClip(const lumo::doc::ClipDocument& clip, lumo::doc::Diagnostics& diagnostics,
                                           std::string_view path);
std::optional<AuditionMotif> motifFromClip(const lumo::doc::ClipDocument& clip);

} // namespace lumo::instrument
