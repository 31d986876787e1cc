#pragma once
// The clip document (kind "clip"): a short musical phrase as data. Its length,
// the grid it was written on, tempo and meter changes, swing, named voices and
// sounds, the notes and automation lanes. Positions and lengths are in beats.
// A clip travels inside an instance document as its "audition". The reader
// never stops at a problem it can work around and the writer gives back all it
// kept, so a clip read and written again differs only where the writer adds
// something (a default grid, missing extension ids) or normalises something it
// took (a seed in capitals, a truncated meter).
#include "documents/clip_lane.h"
#include "documents/clip_note.h"
#include "documents/clip_timing.h"
#include "documents/diagnostics.h"
#include "documents/header.h"
#include "documents/json_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::doc {

// The clip's optional features, declared as header extensions of version 1.
inline constexpr const char* kVoicesExtension = "com.quorvale.voices";
inline constexpr const char* kPerNoteParamsExtension = "com.quorvale.per-note-params";
inline constexpr const char* kNoteRandomExtension = "com.quorvale.note-random";
inline constexpr const char* kSlideExtension = "com.quorvale.slide";

// A default ClipDocument is a valid empty clip of four beats on a sixteenth grid.
struct ClipDocument {
    SpecVersion spec;  // as read; the writer always writes 1.0
    std::string id;
    std::string plugin;
    std::optional<std::int32_t> formatVersion;
    std::optional<std::uint64_t> seed;
    std::vector<ExtensionId> extensions;
    std::vector<json::Value> keptExtensions;
    double length = 4.0;  // beats
    std::string grid = "1/16";
    std::vector<TempoChange> tempo;
    std::vector<MeterChange> meter;
    std::vector<SwingSetting> swing;
    std::vector<json::Member> voices;  // name to String
    std::vector<json::Member> sounds;  // name to String
    std::vector<ClipNote> notes;
    std::vector<ClipLane> lanes;
    json::Value source;       // any kind, not interpreted
    json::Value ext;          // any kind, not interpreted
    json::Value keptMembers;  // top-level members the reader did not take
    json::Value asRead;       // the clip as read; Null for a clip built in memory
};

// Nothing only when the header refuses the value ("not-a-document",
// "wrong-kind") or memory runs out ("out-of-memory"); every other problem is
// a diagnostic. Paths are relative to the clip's own root. The first
// kMaxKeptDiagnostics problems are kept, then one "more-diagnostics" record
// counts the rest (a list that already has a limit is the caller's to close).
std::optional<ClipDocument> readClip(const json::Value& root, Diagnostics& diagnostics);

// The clip as an Object; it reports nothing and cannot fail.
json::Value writeClip(const ClipDocument& clip);

// The features the clip uses (entries kept as written do not count), in the
// order voices, per-note-params, note-random, slide, each with version 1.
std::vector<ExtensionId> clipFeatures(const ClipDocument& clip);

} // namespace lumo::doc
