#pragma once
// The notes of a clip: one item of the clip's "notes" Array becomes a ClipNote.
// A note sits at a position in beats from the clip's start and carries either a
// pitch (an unvoiced note) or the name of a voice (a voiced note, which may
// also carry a tune). It may carry a sound, per-note expressions, random
// amounts, values to set or add for that note, a slide flag and "ext". Also the
// named-value lists a clip uses in five places ("voices", "sounds", a note's
// "set" and "add", a rand's "params").
#include "documents/diagnostics.h"
#include "documents/json_value.h"
#include "documents/note_expression.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::doc {

struct NoteRandom {
    double vel = 0.0;
    double nudge = 0.0;
    std::optional<double> pan;
    std::vector<json::Member> params;  // values given as Numbers
    json::Value keptMembers;
    json::Value asRead;
};

struct ClipNote {
    double at = 0.0;                 // beats from the clip's start; required
    double nudge = 0.0;              // beats from at: a consumer starts the note at at + nudge
    std::optional<double> len;       // beats
    double vel = 1.0;
    std::optional<double> rel;
    std::optional<double> pitch;     // note number of an unvoiced note
    std::vector<NoteExpressionEntry> expr;  // document order, each key once
    std::optional<NoteRandom> rand;
    std::string voice;               // not empty: a voiced note
    std::optional<double> tune;      // of a voiced note
    std::string sound;
    std::vector<json::Member> set;   // values given as a Number or a String
    std::vector<json::Member> add;   // values given as Numbers
    bool slide = false;
    json::Value ext;                 // any kind, not interpreted
    json::Value keptMembers;
    json::Value asRead;              // the note exactly as read (also for a good note)
    bool keptAsWritten = false;      // no usable note: only asRead counts
};

// Which kinds a named-value list accepts; a member of another kind is reported
// and kept as written, and no consumer may apply it.
enum class NamedValueKind : std::uint32_t { Number = 0, Name = 1, ValueOrChoiceId = 2 };

ClipNote readNote(const json::Value& item, const std::string& path, Diagnostics& diagnostics);
json::Value writeNote(const ClipNote& note);
NoteRandom readNoteRandom(const json::Value& object, const std::string& path, Diagnostics& diagnostics);
json::Value writeNoteRandom(const NoteRandom& rand);

// Every member of the object, in document order (a repeated key replaces the
// earlier value in place); members of a kind the list does not accept get a
// "wrong-type" Warning and are kept.
std::vector<json::Member> readNamedValues(const json::Value& object, const std::string& path,
                                          Diagnostics& diagnostics, NamedValueKind kind);
json::Value writeNamedValues(const std::vector<json::Member>& list);

} // namespace lumo::doc
