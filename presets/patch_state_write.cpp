/*
 * Turns an in-memory patch into a JSON instance document plus the audio assets that travel with
 * it. Both public writers, one for a session and one for a preset, first run the shared patch
 * step, which edits the record's document in place and returns a package holding the assets but
 * not yet the document text. Each then adjusts the members that differ between the two uses and
 * serialises the document last, so those edits reach the output. Members that could not be read
 * are collected from the old state before it is cleared and merged back beside the new ones, so
 * loading and saving again does not drop them.
 */
#include "presets/patch_state.h"

#include "documents/json_writer.h"
#include "engine/param_address.h"
#include "engine/param_table.h"
#include "engine/params.h"
#include "presets/audition_motif_doc.h"
#include "presets/patch_state_kept.h"
#include "presets/preset_names.h"
#include "presets/simple_meta_doc.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace lumo::instrument {

namespace {

using lumo::json::Kind;
using lumo::json::Member;
using lumo::json::Value;

// The state members writePatchState owns, in the order it writes them.
constexpr std::array<std::string_view, 11> kOwnedStateKeys = {
    "routings", "lfoShapes",    "msegs", "stepSeqs",     "knobMotions", "macroNames",
    "script",   "volumeShaper", "mpe",   "effectTarget", "imports"};

Value stringArray(const std::vector<std::string>& texts) {
    Value out = Value::makeArray();
    for (const std::string& t : texts) out.append(Value::makeString(t));
    return out;
}

// Source, target, depth and scope are written for each routing, with an empty scope spelled out as
// "global". The audio-rate flag and the slew time appear just when they differ from false and 0.
Value routingObject(const PatchRouting& routing) {
    Value out = Value::makeObject();
    out.set("source", Value::makeString(routing.source));
    out.set("target", Value::makeString(routing.target));
    out.set("depth", Value::makeFloat(routing.depth));
    out.set("scope", Value::makeString(routing.scope.empty() ? std::string("global") : routing.scope));
    if (routing.audioRate) out.set("audioRate", Value::makeBool(true));
    if (routing.slewMs != 0.0f) out.set("slewMs", Value::makeFloat(routing.slewMs));
    return out;
}

Value pointObject(float time, float value, float curve) {
    Value p = Value::makeObject();
    p.set("time", Value::makeFloat(time));
    p.set("value", Value::makeFloat(value));
    p.set("curve", Value::makeFloat(curve));
    return p;
}

Value msegObject(const PatchMseg& mseg) {
    Value out = Value::makeObject();
    out.set("points", writeCurvePoints(mseg.shape.points));
    // A negative sustain index means there is no sustain point, so the member is left out; index 0
    // is a real point and becomes "p1".
    if (mseg.shape.sustain >= 0) out.set("sustain", pointRef(mseg.shape.sustain));
    // The loop is written as a pair: if either end is negative, neither member appears.
    if (mseg.shape.loopStart >= 0 && mseg.shape.loopEnd >= 0) {
        out.set("loopStart", pointRef(mseg.shape.loopStart));
        out.set("loopEnd", pointRef(mseg.shape.loopEnd));
    }
    return out;
}

Value stepSeqObject(const PatchStepSeq& seq) {
    Value out = Value::makeObject();
    // All the stored steps are written, whatever the length says; the length goes beside them as
    // its own member.
    out.set("values", Value::makeFloatArray(std::vector<float>(seq.values.begin(), seq.values.end())));
    out.set("length", Value::makeNumber(static_cast<double>(seq.length)));
    return out;
}

Value knobMotionObject(const PatchKnobMotion& motion) {
    Value out = Value::makeObject();
    out.set("lengthSeconds", Value::makeFloat(motion.lengthSeconds));
    out.set("amount", Value::makeFloat(motion.amount));
    out.set("points", writeCurvePoints(motion.points));
    return out;
}

// Places the members this build could not read ahead of the ones it writes
// (behind them with `behind`), the way "params" keeps parameters of other
// builds. A kept key that a written member also uses gets "#" and a free
// number, so neither is lost.
void putKept(Value& object, const std::vector<Member>& kept, bool behind = false) {
    // With nothing kept, the object stays exactly as built and the rebuild below is skipped.
    if (kept.empty()) return;
    // Starts with the keys already written and grows with each kept key placed, so a kept key is
    // checked against the written ones and against the kept ones before it.
    std::set<std::string> used;
    for (const Member& m : object.members()) used.insert(m.key);
    std::vector<Member> merged;
    merged.reserve(kept.size() + object.members().size());
    if (behind)
        for (Member& m : object.members()) merged.push_back(std::move(m));
    for (const Member& m : kept) {
        std::string key = m.key;
        // The written member keeps its plain key and the kept one is renamed. If "lfo1" is taken,
        // a kept "lfo1" becomes "lfo1#2"; if that is taken too, n goes on to 3 and it becomes
        // "lfo1#3".
        for (std::uint32_t n = 2; used.count(key) != 0; ++n) key = m.key + "#" + std::to_string(n);
        used.insert(key);
        merged.push_back(Member{std::move(key), m.value});
    }
    if (!behind)
        for (Member& m : object.members()) merged.push_back(std::move(m));
    // Members were moved out of the object into the merged list, so the object is replaced as a
    // whole; until the assignment below its old members must not be read.
    Value rebuilt = Value::makeObject();
    rebuilt.reserve(merged.size());
    for (Member& m : merged) rebuilt.appendMember(m.key, std::move(m.value));
    object = std::move(rebuilt);
}

// Appends the patch's members to a state from which the owned keys have already been erased. A
// member with no content in the patch, and nothing kept where kept entries exist, is not written
// at all, so its absence stands for empty.
void writeStateMembers(Value& state, const Patch& patch, const KeptStateMembers& kept) {
    // The member is needed even when the patch has no routings, because entries kept from the old
    // document would otherwise vanish with the erased key.
    if (!patch.modRoutings.empty() || !kept.routings.empty() || !kept.routingsPastLimit.empty()) {
        Value routings = writeRoutings(patch.modRoutings);
        putKept(routings, kept.routings);
        // Two merges give the order: kept routings, then the patch's own, then those past the
        // limit. The second merge also sees the keys of the first, so all three groups get
        // distinct keys.
        putKept(routings, kept.routingsPastLimit, true);
        state.set("routings", std::move(routings));
    }
    if (!patch.lfoShapes.empty() || !kept.lfoShapes.empty()) {
        Value shapes = Value::makeObject();
        for (const PatchLfoShape& s : patch.lfoShapes)
            shapes.set(indexedKey("lfo", s.lfo), Value::makeFloatArray(s.points));
        putKept(shapes, kept.lfoShapes);
        state.set("lfoShapes", std::move(shapes));
    }
    if (!patch.msegs.empty() || !kept.msegs.empty()) {
        Value msegs = Value::makeObject();
        for (const PatchMseg& m : patch.msegs) msegs.set(indexedKey("mseg", m.mseg), msegObject(m));
        putKept(msegs, kept.msegs);
        state.set("msegs", std::move(msegs));
    }
    if (!patch.stepSeqs.empty() || !kept.stepSeqs.empty()) {
        Value seqs = Value::makeObject();
        for (const PatchStepSeq& s : patch.stepSeqs) seqs.set(indexedKey("stepseq", s.index), stepSeqObject(s));
        putKept(seqs, kept.stepSeqs);
        state.set("stepSeqs", std::move(seqs));
    }
    if (!patch.knobMotions.empty()) {
        Value motions = Value::makeObject();
        for (const PatchKnobMotion& k : patch.knobMotions) motions.set(k.param, knobMotionObject(k));
        state.set("knobMotions", std::move(motions));
    }
    if (std::any_of(patch.macroNames.begin(), patch.macroNames.end(), [](const std::string& n) { return !n.empty(); }) ||
        !kept.macroNames.empty()) {
        Value names = Value::makeObject();
        // Names are keyed by the parameter id of the macro's row, not by position, and unnamed
        // macros are skipped. This relies on the name list being no longer than the table of macro
        // rows.
        for (std::size_t i = 0; i < patch.macroNames.size(); ++i)
            if (!patch.macroNames[i].empty())
                names.set(paramDefs[static_cast<std::size_t>(macroParamRows[i])].id,
                          Value::makeString(patch.macroNames[i]));
        putKept(names, kept.macroNames);
        state.set("macroNames", std::move(names));
    }
    if (!patch.script.empty()) state.set("script", Value::makeString(patch.script));
    if (!patch.volumeShaper.empty()) state.set("volumeShaper", Value::makeFloatArray(patch.volumeShaper));
    if (patch.mpeEnabled) state.set("mpe", Value::makeBool(true));
    if (!patch.effectTarget.empty()) state.set("effectTarget", Value::makeString(patch.effectTarget));
}

// Writes one asset reference per source slot, by case: an empty reference leaves the slot absent,
// a built-in one gets the document's factory prefix, an imported one has its bytes added to the
// package, and one whose bytes cannot be found falls back to the slot's default with a warning.
void writeAssets(lumo::doc::InstanceDocument& document, Value& state, const PatchBundle& bundle,
                 const std::vector<Member>& keptImports, lumo::doc::Package& package,
                 lumo::doc::Diagnostics& diagnostics) {
    Value imports = Value::makeObject();
    for (const SourceSlot& slot : sourceSlots) {
        // Erased before the reference is looked at, so a slot the patch no longer uses does not
        // keep the previous save's asset.
        lumo::json::eraseMember(document.assets, slot.key);
        const std::string& reference = bundle.patch.*slot.field;
        if (reference.empty()) continue;
        const std::string_view ref = reference;
        if (ref.starts_with(slot.prefix)) {
            Value::assignMember(document.assets, slot.key,
                                Value::makeString(std::string(kFactoryPrefix) + std::string(ref.substr(slot.prefix.size()))));
            continue;
        }
        bool bundled = false;
        if (const std::vector<std::uint8_t>* bytes = findBundledAsset(ref, bundle.imports, bundled)) {
            // The package hands back the reference under which it stores the bytes; that text goes
            // into the document instead of the patch's own reference.
            std::string assetRef = package.addAsset(*bytes);
            Value::assignMember(document.assets, slot.key, Value::makeString(std::move(assetRef)));
            // The prefix is cut off because the lookup compares against the bare path of the
            // bundled item.
            const ImportInfo info = importInfoForKey(bundle.patch, ref.substr(kBundledPrefix.size()));
            Value import = Value::makeObject();
            import.set("name", Value::makeString(info.name));
            import.set("file", Value::makeString(info.file));
            imports.set(slot.key, std::move(import));
            continue;
        }
        lumo::doc::addWarning(diagnostics, "asset-not-saved", "/assets/" + std::string(slot.key),
                              "The imported audio behind " + reference + " is gone; saved as the default");
        // The slot's default is stored with the same prefix as its built-in references, so it is
        // stripped and replaced the same way as above.
        const std::string_view fallback = std::string_view(slot.defaultRef).substr(slot.prefix.size());
        Value::assignMember(document.assets, slot.key,
                            Value::makeString(std::string(kFactoryPrefix) + std::string(fallback)));
    }
    putKept(imports, keptImports);
    // Checked after the merge, so kept imports alone are enough to write the member, while an
    // empty object is not left in the state.
    if (!imports.members().empty()) state.set("imports", std::move(imports));
}

// Makes the value usable for set, find and erase: anything other than an object, including an
// unset value, is replaced by an empty object and its former content is lost. Returns the same
// value, so edits land in the document.
Value& objectMember(Value& value) {
    if (value.kind() != Kind::Object) value = Value::makeObject();
    return value;
}

} // namespace

bool isMacroParam(int row) {
    return std::find(macroParamRows.begin(), macroParamRows.end(), row) != macroParamRows.end();
}

// Writes one parameter, leaving out a value equal to its default. The early returns do not remove
// an existing member, so the caller must erase the old one first, or a parameter set back to its
// default would keep its former value in the document.
void putParamValue(lumo::doc::InstanceDocument& document, int row, float value) {
    if (row < 0 || row >= kParamCount) return;
    // Nothing that is not a number may reach a document: it would read back
    // as a bad value anyway.
    if (!std::isfinite(value)) return;
    const ParamDef& def = paramDefs[static_cast<std::size_t>(row)];
    if (value == def.defaultValue) return;
    Value written;
    std::optional<std::string_view> choice;
    // A choice parameter is written as the text id of its option; if the value matches no option,
    // the plain number is written so it is not lost.
    if (isChoiceParam(row)) choice = choiceIdForValue(row, value);
    written = choice ? Value::makeString(std::string(*choice)) : Value::makeFloat(value);
    Value::assignMember(document.params, def.id, std::move(written));
}

// Keys are built from source and target, and repeats are numbered from the second on: two routings
// from "a" to "b" become "a>b" and "a>b#2". List order is kept in the object.
Value writeRoutings(const std::vector<PatchRouting>& routings) {
    Value out = Value::makeObject();
    std::map<std::string, std::uint32_t> counter;
    for (const PatchRouting& routing : routings) {
        std::string key = routing.source + ">" + routing.target;
        const std::uint32_t count = ++counter[key];
        if (count > 1) {
            key += '#';
            key += std::to_string(count);
        }
        out.appendMember(key, routingObject(routing));  // keys are unique by the count
    }
    return out;
}

// Points become members named by position, "p1" first, built by the same function that makes the
// sustain and loop references, so both always agree.
Value writeCurvePoints(const std::vector<lumo::dsp::MsegPoint>& points) {
    Value out = Value::makeObject();
    for (std::size_t i = 0; i < points.size(); ++i)
        out.set(pointRef(static_cast<std::int32_t>(i)).string(), pointObject(points[i].time, points[i].value, points[i].curve));
    return out;
}

Value writeCurvePoints(const std::vector<MotionPoint>& points) {
    Value out = Value::makeObject();
    for (std::size_t i = 0; i < points.size(); ++i)
        out.set(pointRef(static_cast<std::int32_t>(i)).string(), pointObject(points[i].t, points[i].value, points[i].curve));
    return out;
}

// Turns a zero-based index into a one-based key: "lfo" with 0 gives "lfo1". The index is widened
// before adding 1, so the largest 32-bit value does not wrap round to 0.
std::string indexedKey(std::string_view prefix, std::uint32_t index) {
    return std::string(prefix) + std::to_string(static_cast<std::uint64_t>(index) + 1);
}

// Index 0 gives "p1". A negative index would give a name no point has, so callers test for it
// beforehand.
Value pointRef(std::int32_t index) {
    std::string ref(1, 'p');
    ref += std::to_string(static_cast<std::int64_t>(index) + 1);
    return Value::makeString(ref);
}

// Looks through wavetables before samples, and the first exact path match wins. Without a match
// the result is default-constructed, and the import entry is still written from it.
ImportInfo importInfoForKey(const Patch& patch, std::string_view assetKey) {
    for (const BundledWavetable& w : patch.bundledWavetables)
        if (w.path == assetKey) return {w.name, w.sourceFile};
    for (const BundledSample& s : patch.bundledSamples)
        if (s.path == assetKey) return {s.name, s.sourceFile};
    return {};
}

// Brings the record's document in line with the patch and collects the assets. The returned
// package has no document text yet: the caller finishes its own edits, then serialises into it.
lumo::doc::Package writePatchState(PresetRecord& record, const PatchBundle& bundle,
                                   lumo::doc::Diagnostics& diagnostics) {
    const Patch& patch = bundle.patch;
    lumo::doc::InstanceDocument& document = record.document;

    lumo::doc::Package package;
    package.documentName = "instance.json";
    package.otherEntries = record.otherEntries;

    document.plugin = std::string(kDocumentPluginId);
    document.pluginVersion = std::string(pluginVersion());
    document.formatVersion = 1;
    document.scope = std::string(scopeName(static_cast<std::uint32_t>(patch.scope)));

    // Parameters: members this build owns are written again from the patch;
    // those of parameters it lacks stay where they are, ahead of them.
    for (const ParamDef& def : paramDefs) lumo::json::eraseMember(document.params, def.id);
    for (const PatchParam& p : patch.parameters) {
        const int row = paramIndexForId(p.id);
        // Macro values come from the patch's macro array in the loop below, so a macro listed
        // among the ordinary parameters is passed over. Rows at or past the table's end are
        // dropped too.
        if (row >= kParamCount || isMacroParam(row)) continue;
        putParamValue(document, row, p.value);
    }
    for (std::size_t i = 0; i < macroParamRows.size(); ++i) putParamValue(document, macroParamRows[i], patch.macros[i]);

    Value& state = objectMember(document.state);
    // Must run before the erase below: it reads the unreadable entries out of the very members
    // that are about to be removed.
    const KeptStateMembers kept = keptStateMembers(state);
    // Clearing each owned key first lets a feature removed from the patch disappear from the
    // document, and makes the members written next follow in a fixed order. A key newly written to
    // the state has to be added to the list as well.
    for (std::string_view key : kOwnedStateKeys) state.erase(key);
    writeStateMembers(state, patch, kept);
    writeAssets(document, state, bundle, kept.imports, package, diagnostics);

    Value& hints = objectMember(document.hints);
    hints.set("savedFromMode", Value::makeString(patch.savedFromSimple ? "simple" : "advanced"));
    // The old object is copied before it is erased, since the writer of the new one takes it as
    // input. For a patch saved from advanced mode the erase stands and no "simple" member remains.
    Value previousSimple;
    if (const Value* s = hints.find("simple")) previousSimple = *s;
    hints.erase("simple");
    if (patch.savedFromSimple) hints.set("simple", writeSimpleMeta(patch.simpleMeta, previousSimple));
    return package;
}

// Produces the finished package for a host session. The document is serialised after all edits,
// and whether there is a result at all is decided by the final packing step.
std::optional<std::vector<std::uint8_t>> writeSessionState(PresetRecord& record, const PatchBundle& bundle,
                                                           const SessionProvenance& provenance,
                                                           std::optional<std::uint64_t> seed,
                                                           lumo::doc::Diagnostics& diagnostics,
                                                           const std::optional<AuditionMotif>& recordedMotif) {
    lumo::doc::Package package = writePatchState(record, bundle, diagnostics);
    lumo::doc::InstanceDocument& document = record.document;

    // Members the session writer owns are removed and appended again, so they
    // keep their place after the ones writePatchState appends and a state
    // read and written again comes out byte for byte the same.
    Value& state = objectMember(document.state);
    // Copied out before the erase, because the new motif is written with the previous one at hand.
    // With no recorded motif, or one without notes, the member stays removed.
    Value previousMotif;
    if (const Value* m = state.find("auditionMotif")) previousMotif = *m;
    state.erase("auditionMotif");
    if (recordedMotif && !recordedMotif->notes.empty())
        state.set("auditionMotif", writeAuditionMotif(*recordedMotif, previousMotif));

    // A session carries its motif in the state, so the audition clip a preset document would hold
    // is cleared.
    document.audition.reset();
    // An id already present is kept, so it stays stable over repeated saves. A missing one is made
    // from the preset's name, or from the patch's name if that is empty.
    if (document.id.empty())
        document.id = slugify(provenance.presetName.empty() ? bundle.patch.name : provenance.presetName);
    // Without a seed from the caller, the one already in the document stays.
    if (seed) document.seed = seed;

    Value& hints = objectMember(document.hints);
    hints.erase("presetName");
    hints.set("presetName", Value::makeString(provenance.presetName));

    document.meta = Value();
    document.provenance = Value();
    // Provenance is left unset for an unedited patch with no preset key. An edited patch without a
    // key still gets an object, holding just "edited" as true.
    if (!provenance.presetKey.empty() || provenance.edited) {
        document.provenance = Value::makeObject();
        if (!provenance.presetKey.empty()) document.provenance.set("preset", Value::makeString(provenance.presetKey));
        document.provenance.set("edited", Value::makeBool(provenance.edited));
    }

    package.document = lumo::doc::writeInstance(document);
    return lumo::doc::writePackage(package, diagnostics);
}

// Builds the document for a saved preset and returns the package unpacked, leaving the packing to
// the caller. Unlike a session save, it overwrites the id each time and fills in the meta data.
lumo::doc::Package writePresetDocument(PresetRecord& record, const PatchBundle& bundle, std::string_view presetId,
                                       lumo::doc::Diagnostics& diagnostics) {
    lumo::doc::Package package = writePatchState(record, bundle, diagnostics);
    lumo::doc::InstanceDocument& document = record.document;
    const Patch& patch = bundle.patch;

    document.id = std::string(presetId);
    document.provenance = Value();
    // These two members belong to session saves; the record may have been through one, so they are
    // taken out here.
    objectMember(document.hints).erase("presetName");
    objectMember(document.state).erase("auditionMotif");

    if (patch.auditionMotif && !patch.auditionMotif->notes.empty()) {
        // An existing clip is passed along as the base for the new one; without one, the clip is
        // made from the motif alone.
        document.audition = document.audition ? motifToClip(*patch.auditionMotif, *document.audition)
                                              : motifToClip(*patch.auditionMotif);
    } else {
        document.audition.reset();
    }

    // The meta object is updated in place, so members not named below survive the save. An empty
    // complexity removes its member, while an empty tag list is still written as an empty array.
    Value& meta = objectMember(document.meta);
    meta.set("name", Value::makeString(patch.name));
    meta.set("category", Value::makeString(patch.category));
    meta.set("tags", stringArray(patch.tags));
    if (!patch.complexity.empty())
        meta.set("complexity", Value::makeString(patch.complexity));
    else
        meta.erase("complexity");

    package.document = lumo::doc::writeInstance(document);
    return package;
}

} // namespace lumo::instrument
