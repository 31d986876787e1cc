/*
 * Converts one note item to a ClipNote and back, along with its random amounts and its lists of
 * named values. readNote refuses an item only when it is no Object or has no numeric `at`; other
 * problems leave a usable note with defaults and a warning. It hands nested Objects to
 * readExpression, readNoteRandom and readNamedValues, and writeNote calls their writing
 * counterparts. Optional fields and empty containers record that a member was absent, which the
 * writers use both to leave members out and to inform overlayKeptMembers.
 */
#include "documents/clip_note.h"

#include "documents/json_pointer.h"
#include "documents/kept_members.h"
#include "documents/key_index.h"
#include "documents/object_reader.h"

#include <utility>

namespace lumo::doc {

namespace {

bool accepts(NamedValueKind kind, json::Kind value) {
    switch (kind) {
    case NamedValueKind::Number: return value == json::Kind::Number;
    case NamedValueKind::Name: return value == json::Kind::String;
    case NamedValueKind::ValueOrChoiceId: return value == json::Kind::Number || value == json::Kind::String;
    }
    // Reached only by a value outside the enumerators, which then accepts nothing.
    return false;
}

const char* phrase(NamedValueKind kind) {
    switch (kind) {
    case NamedValueKind::Number: return "a number";
    case NamedValueKind::Name: return "a name";
    case NamedValueKind::ValueOrChoiceId: return "a value or choice id";
    }
    return "a value";
}

// Fills nothing but asRead and the flag, so the other fields hold their defaults and writeNote
// returns the item as it came.
ClipNote keptNote(const json::Value& item) {
    ClipNote note;
    note.asRead = item;
    note.keptAsWritten = true;
    return note;
}

// Gives KeyIndex the key of an entry as a view into that entry, without copying it.
struct ExpressionKey {
    std::string_view operator()(const NoteExpressionEntry& entry) const { return entry.key; }
};

} // namespace

std::vector<json::Member> readNamedValues(const json::Value& object, const std::string& path,
                                          Diagnostics& diagnostics, NamedValueKind kind) {
    std::vector<json::Member> list;
    list.reserve(object.members().size());
    // The index works on `list` itself, so every addition has to go through assignIndexed to keep
    // the two in step.
    json::MemberListIndex index(list);
    for (const json::Member& member : object.members()) {
        if (!accepts(kind, member.value.kind())) {
            addWarning(diagnostics, "wrong-type", childPath(path, member.key),
                       std::string("Expected ") + phrase(kind) + "; kept as written, not applied");
        }
        // Runs for refused kinds as well, so the last value of a key wins whatever its kind: in a
        // Number list, a = 1 followed by a = "x" leaves "x", with a warning.
        json::assignIndexed(list, index, member.key, member.value);
    }
    return list;
}

json::Value writeNamedValues(const std::vector<json::Member>& list) { return json::objectFromMembers(list); }

// The caller passes an Object; nothing in it can refuse the whole. An absent vel or nudge becomes
// 0.0, while pan stays optional so that a stated pan of 0 differs from none.
NoteRandom readNoteRandom(const json::Value& object, const std::string& path, Diagnostics& diagnostics) {
    NoteRandom rand;
    ObjectReader reader(object, path, diagnostics);
    rand.asRead = object;
    rand.vel = readNumber(reader, "vel").value_or(0.0);
    rand.nudge = readNumber(reader, "nudge").value_or(0.0);
    rand.pan = readNumber(reader, "pan");
    if (const json::Value* params = expectKind(reader, "params", json::Kind::Object, "an object")) {
        rand.params = readNamedValues(*params, childPath(path, "params"), diagnostics, NamedValueKind::Number);
    }
    rand.keptMembers = unreadMembers(reader);
    return rand;
}

json::Value writeNoteRandom(const NoteRandom& rand) {
    json::Value out = json::Value::makeObject();
    if (rand.vel != 0.0) out.set("vel", json::Value::makeNumber(rand.vel));
    if (rand.nudge != 0.0) out.set("nudge", json::Value::makeNumber(rand.nudge));
    if (rand.pan) out.set("pan", json::Value::makeNumber(*rand.pan));
    if (!rand.params.empty()) out.set("params", writeNamedValues(rand.params));
    // For vel and nudge the absent state is 0.0, the same value readNoteRandom falls back to; the
    // two must change together.
    overlayKeptMembers(out, rand.keptMembers, rand.asRead,
                       {{"vel", rand.vel == 0.0},
                        {"nudge", rand.nudge == 0.0},
                        {"pan", !rand.pan},
                        {"params", rand.params.empty()}});
    return out;
}

ClipNote readNote(const json::Value& item, const std::string& path, Diagnostics& diagnostics) {
    if (item.kind() != json::Kind::Object) {
        addWarning(diagnostics, "bad-note", path, "Expected a note object; kept as written, not played");
        return keptNote(item);
    }
    ObjectReader reader(item, path, diagnostics);
    const auto at = readNumber(reader, "at");
    // Tested before the other members are read, so a refused note adds no warnings about the rest
    // of its content.
    if (!at) {
        addWarning(diagnostics, "note-without-at", path, "A note needs `at`; kept as written, not played");
        return keptNote(item);
    }
    ClipNote note;
    note.asRead = item;
    note.at = *at;
    note.nudge = readNumber(reader, "nudge").value_or(0.0);
    note.len = readNumber(reader, "len");
    // The fallback of 1.0 is matched by the `vel` pair in writeNote, so a new default has to be
    // changed in both places.
    note.vel = readNumber(reader, "vel").value_or(1.0);
    note.rel = readNumber(reader, "rel");
    note.pitch = readNumber(reader, "pitch");

    if (const json::Value* expr = expectKind(reader, "expr", json::Kind::Object, "an object")) {
        const std::string exprPath = childPath(path, "expr");
        note.expr.reserve(expr->members().size());
        // Looks keys up in note.expr, so a note with many expressions is not searched from the
        // start for each member.
        json::KeyIndex<std::vector<NoteExpressionEntry>, ExpressionKey> index(note.expr);
        for (const json::Member& member : expr->members()) {
            NoteExpression expression = readExpression(member.value, childPath(exprPath, member.key), diagnostics);
            // As setExpression does, through an index: a repeated key replaces in place.
            const std::size_t at = index.find(member.key);
            // Here `at` is a place in note.expr and hides the note's position of the same name,
            // which has already been stored.
            if (at != index.npos) {
                note.expr[at].expression = std::move(expression);
            } else {
                note.expr.push_back(NoteExpressionEntry{std::string(member.key), std::move(expression)});
                // Tells the index about the entry just appended; without it a later repeat of the
                // key would not be found and would be appended a second time.
                index.added();
            }
        }
    }
    // An empty `rand` Object still fills the optional, with all amounts at 0, so it stays distinct
    // from a note without `rand`.
    if (const json::Value* rand = expectKind(reader, "rand", json::Kind::Object, "an object")) {
        note.rand = readNoteRandom(*rand, childPath(path, "rand"), diagnostics);
    }
    // An empty text leaves the note unvoiced, since the checks below and the writer go by
    // voice.empty().
    if (auto voice = readString(reader, "voice")) note.voice = std::move(*voice);
    note.tune = readNumber(reader, "tune");
    if (auto sound = readString(reader, "sound")) note.sound = std::move(*sound);
    if (const json::Value* set = expectKind(reader, "set", json::Kind::Object, "an object")) {
        note.set = readNamedValues(*set, childPath(path, "set"), diagnostics, NamedValueKind::ValueOrChoiceId);
    }
    if (const json::Value* add = expectKind(reader, "add", json::Kind::Object, "an object")) {
        note.add = readNamedValues(*add, childPath(path, "add"), diagnostics, NamedValueKind::Number);
    }
    if (const json::Value* slide = expectKind(reader, "slide", json::Kind::Bool, "true or false")) {
        note.slide = slide->boolean();
    }
    // Taken in whatever kind it has, so there is no kind check and the member must be marked by
    // hand.
    if (const json::Value* ext = findMember(reader, "ext")) {
        note.ext = *ext;
        markRead(reader, "ext");
    }
    // Must come after the last read or mark, or members already taken would be kept a second time.
    note.keptMembers = unreadMembers(reader);

    // These checks only warn: the note keeps its fields and is not flagged, so a note with voice
    // "kick" and pitch 36 is written back with both. Consumers have to apply the rule themselves.
    // An unvoiced note with a tune and no pitch gets two warnings.
    if (!note.voice.empty() && note.pitch) {
        addWarning(diagnostics, "voiced-note-with-pitch", path,
                   "A voiced note carries `voice`, never `pitch`; pitch ignored");
    } else if (note.voice.empty()) {
        if (!note.pitch) addWarning(diagnostics, "note-without-pitch", path, "An unvoiced note needs `pitch`; not played");
        if (note.tune) addWarning(diagnostics, "tune-without-voice", path, "`tune` belongs to a voiced note; ignored");
    }
    return note;
}

// The order of the set calls is the member order of a note built in memory. Apart from `at` and
// `vel`, a member is set only when its field differs from the absent state.
json::Value writeNote(const ClipNote& note) {
    if (note.keptAsWritten) return note.asRead;
    using json::Value;
    Value out = Value::makeObject();
    out.set("at", Value::makeNumber(note.at));
    if (note.nudge != 0.0) out.set("nudge", Value::makeNumber(note.nudge));
    if (!note.voice.empty()) out.set("voice", Value::makeString(note.voice));
    if (note.len) out.set("len", Value::makeNumber(*note.len));
    if (note.pitch) out.set("pitch", Value::makeNumber(*note.pitch));
    if (note.tune) out.set("tune", Value::makeNumber(*note.tune));
    out.set("vel", Value::makeNumber(note.vel));
    if (note.rel) out.set("rel", Value::makeNumber(*note.rel));
    if (!note.sound.empty()) out.set("sound", Value::makeString(note.sound));
    if (!note.set.empty()) out.set("set", writeNamedValues(note.set));
    if (!note.add.empty()) out.set("add", writeNamedValues(note.add));
    if (!note.expr.empty()) {
        Value& expr = out.set("expr", Value::makeObject());
        expr.reserve(note.expr.size());
        // Lets assignIndexed find a key already written, so a list built in memory with a repeated
        // key still gives one member per key.
        json::MemberIndex index(expr);
        for (const NoteExpressionEntry& entry : note.expr) {
            json::assignIndexed(expr, index, entry.key, writeExpression(entry.expression));
        }
    }
    if (note.rand) out.set("rand", writeNoteRandom(*note.rand));
    if (note.slide) out.set("slide", Value::makeBool(true));
    if (note.ext.kind() == json::Kind::Object && !note.ext.members().empty()) out.set("ext", note.ext);
    // Each pair holds a member name and whether its field equals what readNote gives for an absent
    // member. A new optional field needs its pair here as well as its read and its set. `at` has
    // none because a usable note must have it.
    overlayKeptMembers(out, note.keptMembers, note.asRead,
                       {{"nudge", note.nudge == 0.0},
                        {"voice", note.voice.empty()},
                        {"len", !note.len},
                        {"pitch", !note.pitch},
                        {"tune", !note.tune},
                        {"vel", note.vel == 1.0},
                        {"rel", !note.rel},
                        {"sound", note.sound.empty()},
                        {"set", note.set.empty()},
                        {"add", note.add.empty()},
                        {"expr", note.expr.empty()},
                        {"rand", !note.rand},
                        {"slide", !note.slide}});
    return out;
}

} // namespace lumo::doc
