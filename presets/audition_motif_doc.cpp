/*
 * Converts an audition motif to and from a JSON state object and a clip document. Both readers
 * settle the loop length first, because each note is then judged against it, and they share one
 * acceptance test and one rule for an empty result. The writers filter and clamp nothing in the
 * loop length or the note positions, so a note that breaks the rules is written but does not come
 * back when read. The overloads without diagnostics run the same code and discard the warnings.
 */
#include "presets/audition_motif_doc.h"

#include "documents/json_number.h"
#include "documents/json_pointer.h"
#include "documents/kept_members.h"
#include "presets/document_numbers.h"

#include <cmath>
#include <string>

namespace lumo::instrument {
namespace {

using lumo::json::Kind;
using lumo::json::Value;

constexpr double kMinLoopBeats = 1.0;
constexpr double kMaxLoopBeats = 32.0;
constexpr double kDefaultLoopBeats = 4.0;
constexpr float kDefaultVelocity = 0.8f;

// NaN would pass both comparisons and come out unchanged, so both readers replace a number that is
// not finite before calling this.
double clampLoop(double beats) {
    if (beats < kMinLoopBeats) return kMinLoopBeats;
    if (beats > kMaxLoopBeats) return kMaxLoopBeats;
    return beats;
}

// Notes outside 0..127 are dropped, so anything beyond saturates to -1 or 128.
constexpr std::int32_t kBelowNotes = -1;
constexpr std::int32_t kAboveNotes = 128;

// With a loop of 4 beats, a note at 3 lasting 0.5 ends at 3.5 and is kept; one lasting 1 ends at
// exactly 4 and is dropped. A start or length that is NaN or infinite fails as well, which covers
// a sum of start and nudge that overflows.
bool accepted(const MotifNote& note, double loopBeats) {
    return note.startBeat >= 0.0 && note.lengthBeats > 0.0 && note.startBeat + note.lengthBeats < loopBeats &&
           note.note >= 0 && note.note <= 127;
}

// The double that the float's shortest text denotes: what a reader of the
// written clip sees, and what the state object writes for the same float.
double shortestDouble(float value) {
    // JSON has no number for NaN or infinity, so the default takes their place before the value is
    // turned into text.
    if (!std::isfinite(value)) value = kDefaultVelocity;
    const auto parsed = lumo::json::readNumberText(lumo::json::shortestFloatText(value));
    return parsed ? *parsed : static_cast<double>(value);
}

std::optional<AuditionMotif> keptOrNone(AuditionMotif motif) {
    if (motif.notes.empty()) return std::nullopt;
    return motif;
}

} // namespace

Value writeAuditionMotif(const AuditionMotif& motif) {
    Value out = Value::makeObject();
    out.set("loopBeats", Value::makeNumber(motif.loopBeats));
    Value& notes = out.set("notes", Value::makeObject());
    notes.reserve(motif.notes.size());
    for (std::size_t i = 0; i < motif.notes.size(); ++i) {
        const MotifNote& note = motif.notes[i];
        Value item = Value::makeObject();
        item.set("startBeat", Value::makeNumber(note.startBeat));
        item.set("lengthBeats", Value::makeNumber(note.lengthBeats));
        item.set("note", Value::makeNumber(static_cast<double>(note.note)));
        item.set("velocity", Value::makeFloat(note.velocity));
        // Keys follow the position, n1 for the first note, so they are unique within the object
        // but do not identify a note: removing the first one renumbers all the others.
        std::string key(1, 'n');
        key += std::to_string(i + 1);
        notes.appendMember(key, std::move(item));
    }
    return out;
}

Value writeAuditionMotif(const AuditionMotif& motif, const Value& previous) {
    Value out = writeAuditionMotif(motif);
    Value extras = Value::makeObject();
    if (previous.kind() == Kind::Object) {
        for (const lumo::json::Member& member : previous.members()) {
            // The two members this code owns are left out, so their old contents are not carried
            // over as if they were unknown members. A previous value that is not an object leaves
            // extras empty.
            if (member.key != "loopBeats" && member.key != "notes") extras.appendMember(member.key, member.value);
        }
    }
    lumo::doc::overlayMembers(out, extras, previous);
    return out;
}

std::optional<AuditionMotif> readAuditionMotif(const Value& value, lumo::doc::Diagnostics& diagnostics,
                                               std::string_view path) {
    AuditionMotif motif;
    motif.loopBeats = clampLoop(finiteNumberMember(value, "loopBeats", path, diagnostics).value_or(kDefaultLoopBeats));
    const Value* notes = value.find("notes");
    if (!notes || notes->kind() != Kind::Object) return std::nullopt;
    const std::string notesPath = lumo::doc::childPath(path, "notes");
    for (const lumo::json::Member& member : notes->members()) {
        const std::string notePath = lumo::doc::childPath(notesPath, member.key);
        const Value& item = member.value;
        MotifNote note;
        note.startBeat = finiteNumberMember(item, "startBeat", notePath, diagnostics).value_or(0.0);
        note.lengthBeats = finiteNumberMember(item, "lengthBeats", notePath, diagnostics).value_or(1.0);
        // Truncation comes after clamping, so 127.9 gives 127 and -0.5 gives 0, both kept, while
        // 300 becomes 128 and is dropped by accepted.
        note.note = truncateClamped(finiteNumberMember(item, "note", notePath, diagnostics).value_or(60.0),
                                    kBelowNotes, kAboveNotes);
        const auto velocity = finiteNumberMember(item, "velocity", notePath, diagnostics);
        note.velocity = velocity ? clampToFloat(*velocity, 0.0f, 1.0f) : kDefaultVelocity;
        // A refused note is left out without a warning; diagnostics only hear of numbers that
        // could not be held.
        if (accepted(note, motif.loopBeats)) motif.notes.push_back(note);
    }
    return keptOrNone(std::move(motif));
}

std::optional<AuditionMotif> readAuditionMotif(const Value& value) {
    lumo::doc::Diagnostics ignored;
    return readAuditionMotif(value, ignored, "");
}

lumo::doc::ClipDocument motifToClip(const AuditionMotif& motif, const lumo::doc::ClipDocument& previous) {
    lumo::doc::ClipDocument clip = previous;
    clip.plugin = "orvanta";
    clip.length = motif.loopBeats;
    // The previous clip's notes all go, including those marked keptAsWritten, and nothing from
    // them is merged into the new ones.
    clip.notes.clear();
    clip.notes.reserve(motif.notes.size());
    for (const MotifNote& note : motif.notes) {
        lumo::doc::ClipNote out;
        out.at = note.startBeat;
        out.len = note.lengthBeats;
        out.pitch = static_cast<double>(note.note);
        out.vel = shortestDouble(note.velocity);
        clip.notes.push_back(std::move(out));
    }
    return clip;
}

lumo::doc::ClipDocument motifToClip(const AuditionMotif& motif) {
    return motifToClip(motif, lumo::doc::ClipDocument{});
}

std::optional<AuditionMotif> motifFromClip(const lumo::doc::ClipDocument& clip, lumo::doc::Diagnostics& diagnostics,
                                           std::string_view path) {
    AuditionMotif motif;
    double length = clip.length;
    if (!std::isfinite(length)) {
        warnBadNumber(diagnostics, lumo::doc::childPath(path, "length"));
        length = kDefaultLoopBeats;
    }
    motif.loopBeats = clampLoop(length);
    const std::string notesPath = lumo::doc::childPath(path, "notes");
    for (std::size_t i = 0; i < clip.notes.size(); ++i) {
        const lumo::doc::ClipNote& in = clip.notes[i];
        // This has to come before the checks below, which dereference len and pitch. Such notes
        // are passed over without a warning.
        if (in.keptAsWritten || !in.len || !in.pitch) continue;
        // The index counts skipped notes too, so a warning names the note's real place in the
        // clip.
        const std::string notePath = lumo::doc::indexPath(notesPath, i);
        // A value built in memory may hold what no document can; such a note
        // has no usable start, length or pitch and is dropped.
        if (!std::isfinite(in.at) || !std::isfinite(in.nudge) || !std::isfinite(*in.len) ||
            !std::isfinite(*in.pitch)) {
            warnBadNumber(diagnostics, notePath);
            continue;
        }
        MotifNote note;
        // The nudge is folded into the start before the test, so a note at 0 with a nudge of -0.1
        // starts before the loop and is dropped.
        note.startBeat = in.at + in.nudge;
        note.lengthBeats = *in.len;
        // Rounds where the state object's reader truncates: a pitch of 60.5 becomes 61 here but 60
        // there, and 127.5 becomes 128 and is dropped.
        note.note = roundClamped(*in.pitch, kBelowNotes, kAboveNotes);
        double velocity = in.vel;
        // Unlike a bad start, length or pitch, a bad velocity does not cost the note; it is
        // replaced and the note goes on to the test.
        if (!std::isfinite(velocity)) {
            warnBadNumber(diagnostics, lumo::doc::childPath(notePath, "vel"));
            velocity = 1.0;  // the clip's own default
        }
        note.velocity = clampToFloat(velocity, 0.0f, 1.0f);
        if (accepted(note, motif.loopBeats)) motif.notes.push_back(note);
    }
    return keptOrNone(std::move(motif));
}

std::optional<AuditionMotif> motifFromClip(const lumo::doc::ClipDocument& clip) {
    lumo::doc::Diagnostics ignored;
    return motifFromClip(clip, ignored, "");
}

} // namespace lumo::instrument
