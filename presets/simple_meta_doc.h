#pragma once
// The simple mode's block in instance documents: the "hints" member "simple",
// present only for sounds saved from the simple mode.
//   {"timbreName": "...", "timbreCategory": "...",
//    "character": {"tone": 0.4, ...},
//    "soundMap": {"x": 0.5, "y": 0.5, "active": false},
//    "effects": {"reverb": {"on": true, "amount": 0.5, "character": 0.5}, ...}}
// The block's meta version and block steps are not written: the steps only
// serve to translate blocks of earlier versions (meta version below 2) into
// "tone" and "density" character members. Pure conversions, any thread.
#include "documents/diagnostics.h"
#include "documents/json_value.h"
#include "engine/patch.h"

#include <string_view>

namespace lumo::instrument {

// The "simple" object; "character" and "effects" are written also when empty.
// A repeated character or effect name keeps its first place and takes the
// later value.
lumo::json::Value writeSimpleMeta(const SimpleMeta& meta);
// The same, keeping what `previous` (the object as read, any kind) holds that
// this block does not describe: unknown members of the block, of "soundMap"
// and of each effect written again, and the text of every unchanged number.
lumo::json::Value writeSimpleMeta(const SimpleMeta& meta, const lumo::json::Value& previous);

// A default block (meta version 2, steps unset, sound map at 0.5, 0.5,
// inactive) filled from the value; a member of the wrong kind takes its
// default (0.5 for numbers), values are not clamped. A number no float can
// hold reads as absent with a "bad-number" Warning under `path`.
SimpleMeta readSimpleMeta(const lumo::json::Value& value, lumo::doc::Diagnostics& diagnostics, std::string_view path);
SimpleMeta readSimpleMeta(const lumo::json::Value& value);

} // namespace lumo::instrument
