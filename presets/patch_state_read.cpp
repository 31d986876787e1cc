/*
 * Turns preset and state bytes into a patch bundle in stages. The byte and source entry points
 * meet in readSource, which caps the diagnostics; readSourceLimited then picks a size limit from
 * the first bytes, unpacks the package and hands it to readStateLimited, where readPatchState
 * joins with a package that is already unpacked. That function refuses what it must first, fills a
 * local bundle from parameters, state, motifs, audio and names, and assigns the caller's record
 * last. The readsAs tests are shared by the readers and keptStateMembers: both sides have to split
 * a document's members the same way, or a save would lose some or write them twice.
 */
#include "presets/patch_state.h"

#include "documents/json_number.h"
#include "documents/json_pointer.h"
#include "engine/param_address.h"
#include "engine/param_table.h"
#include "engine/params.h"
#include "presets/assets/asset_blobs.h"
#include "presets/audition_motif_doc.h"
#include "presets/document_numbers.h"
#include "presets/patch_state_kept.h"
#include "presets/platform/files.h"
#include "presets/preset_names.h"
#include "presets/simple_meta_doc.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace lumo::instrument {

namespace {

using lumo::json::Kind;
using lumo::json::Member;
using lumo::json::Value;

constexpr std::string_view kDocumentEntry = "instance.json";

// Null stands for both an absent member and one of another kind, so callers treat a member of the
// wrong type as if it were not there. The pointer is borrowed from the object.
const Value* memberOfKind(const Value& object, std::string_view key, Kind kind) {
    const Value* v = object.find(key);
    return v && v->kind() == kind ? v : nullptr;
}

std::string stringMember(const Value& object, std::string_view key, std::string_view fallback) {
    return object.stringOr(key, fallback);
}

// The number of a "params" member as the row's value: held in the row's range
// in double first, so a number no float can hold still lands on the range's
// end, then stepped as the parameter store steps it.
float paramValueFromNumber(int row, double number) {
    // The row indexes the table unchecked; callers rule out the "unknown id" answer of
    // paramIndexForId, kParamCount or above, beforehand.
    const ParamDef& def = paramDefs[static_cast<std::size_t>(row)];
    return clampParamValue(row, clampToFloat(number, def.min, def.max));
}

// Each member either yields one accepted value or is skipped with a warning. A skipped parameter
// gets no entry in the patch at all, which is how it stays at its default.
void readParams(const lumo::doc::InstanceDocument& document, Patch& patch, lumo::doc::Diagnostics& diagnostics) {
    for (const Member& member : document.params) {
        const std::string path = "/params/" + member.key;
        const int row = paramIndexForId(member.key);
        // Has to come before any use of the row, since the choice lookup and the clamping below
        // work on rows of the table.
        if (row >= kParamCount) {
            lumo::doc::addWarning(diagnostics, "unknown-param", path, "Not an Orvanta parameter in this build; kept");
            continue;
        }
        std::optional<float> value;
        const Value& v = member.value;
        if (v.kind() == Kind::String) {
            value = valueForChoiceId(row, v.string());
            if (!value) {
                lumo::doc::addWarning(diagnostics, "unknown-choice", path,
                                      "\"" + std::string(v.string()) + "\" is not one of its choices; left at its default");
                continue;
            }
        } else if (v.kind() == Kind::Number) {
            // Tested before the range is applied, so a number that is not finite counts as no
            // value instead of landing on an end of the range.
            if (!std::isfinite(v.number())) {
                lumo::doc::addWarning(diagnostics, "bad-value", path, "Not a finite number; left at its default");
                continue;
            }
            value = paramValueFromNumber(row, v.number());
        } else {
            lumo::doc::addWarning(diagnostics, "bad-value", path, "Neither a number nor a choice; left at its default");
            continue;
        }
        // A number has been through this clamp in paramValueFromNumber already; a choice's value
        // meets it here for the first time.
        const float accepted = clampParamValue(row, *value);
        // Macro values live in their own array and not in the parameter list. The place of the row
        // in macroParamRows is the index: the third row listed there sets macros[2].
        const auto macro = std::find(macroParamRows.begin(), macroParamRows.end(), row);
        if (macro != macroParamRows.end())
            patch.macros[static_cast<std::size_t>(macro - macroParamRows.begin())] = accepted;
        else
            patch.parameters.push_back(PatchParam{member.key, accepted});
    }
}

// The path is that of the object holding the member; the key goes to floatMember separately. A
// missing or unusable number gives the fallback.
float floatOr(const Value& object, std::string_view key, float fallback, std::string_view path,
              lumo::doc::Diagnostics& diagnostics) {
    return floatMember(object, key, path, diagnostics).value_or(fallback);
}

// A routing must name a known source and target before it is counted against the limit, so unknown
// ones use up no places. keptStateMembers applies the same two tests in the same order; a change
// to one needs the same change in the other.
void readRoutings(const Value& routings, Patch& patch, lumo::doc::Diagnostics& diagnostics) {
    std::size_t pastLimit = 0;
    for (const Member& member : routings.members()) {
        const Value& r = member.value;
        const std::string path = "/state/routings/" + member.key;
        if (!readsAsRouting(r)) {
            lumo::doc::addWarning(diagnostics, "unknown-routing", path,
                                  "Its source or target is not in this build; skipped");
            continue;
        }
        if (patch.modRoutings.size() >= kMaxReadRoutings) {
            ++pastLimit;  // kept as written (keptStateMembers)
            continue;
        }
        PatchRouting routing;
        // Source and target are stored as names, not resolved rows; readsAsRouting has just shown
        // that both resolve. The scope name is taken as it stands.
        routing.source = stringMember(r, "source", "");
        routing.target = stringMember(r, "target", "");
        routing.depth = floatOr(r, "depth", 0.0f, path, diagnostics);
        routing.scope = stringMember(r, "scope", "global");
        routing.audioRate = r.boolOr("audioRate", false);
        routing.slewMs = floatOr(r, "slewMs", 0.0f, path, diagnostics);
        patch.modRoutings.push_back(std::move(routing));
    }
    // One warning carries the count, so a long list does not give a warning for each routing left
    // out.
    if (pastLimit > 0)
        lumo::doc::addWarning(diagnostics, "too-many-routings", "/state/routings",
                              "Orvanta plays the first " + std::to_string(kMaxReadRoutings) + " routings; the other " +
                                  std::to_string(pastLimit) + " are kept as written, not applied");
}

// Call only for a member that readsAsMseg accepts: that test guarantees an index of 0 or more and
// the "points" object dereferenced below without a check.
void readMseg(const Member& member, std::int32_t index, Patch& patch, lumo::doc::Diagnostics& diagnostics) {
    const std::string path = lumo::doc::childPath("/state/msegs", member.key);
    const Value& m = member.value;
    PatchMseg mseg;
    mseg.mseg = static_cast<std::uint32_t>(index);
    std::vector<std::string> keys;
    mseg.shape.points = readCurvePoints(*m.find("points"), keys, lumo::doc::childPath(path, "points"), diagnostics);
    // The document names its markers by point key, while the shape wants positions in time order,
    // so they are looked up after sorting. With p1 at 0.5 and p2 at 0, keys is {p2, p1} and a
    // sustain of "p1" becomes 1.
    mseg.shape.sustain = pointIndexOf(keys, m.find("sustain"));
    mseg.shape.loopStart = pointIndexOf(keys, m.find("loopStart"));
    mseg.shape.loopEnd = pointIndexOf(keys, m.find("loopEnd"));
    // A loop needs both ends. If either key is missing or names no point, both become -1 and no
    // half-set loop reaches the shape.
    if (mseg.shape.loopStart < 0 || mseg.shape.loopEnd < 0) mseg.shape.loopStart = mseg.shape.loopEnd = -1;
    patch.msegs.push_back(std::move(mseg));
}

void readStepSeq(const Member& member, std::int32_t index, Patch& patch, lumo::doc::Diagnostics& diagnostics) {
    const std::string path = lumo::doc::childPath("/state/stepSeqs", member.key);
    const Value& s = member.value;
    PatchStepSeq seq;
    seq.index = static_cast<std::uint32_t>(index);
    if (const Value* values = memberOfKind(s, "values", Kind::Array)) {
        // Only as many items as the sequence has steps are copied out and read. That keeps the
        // std::copy below within seq.values and spares warnings about items that are not used;
        // steps past a short list keep their initial values.
        Value head = Value::makeArray();
        const std::size_t n = std::min<std::size_t>(values->items().size(), seq.values.size());
        head.reserve(n);
        for (std::size_t i = 0; i < n; ++i) head.append(values->items()[i]);
        const std::vector<float> read = readFloatArray(head, lumo::doc::childPath(path, "values"), diagnostics);
        std::copy(read.begin(), read.end(), seq.values.begin());
    }
    const std::optional<double> length = finiteNumberMember(s, "length", path, diagnostics);
    // The length is held within 1 to 16 as a whole number: 0 becomes 1 and 40 becomes 16. Without
    // a usable number it is 16.
    seq.length = length ? truncateClamped(*length, 1, 16) : 16;
    patch.stepSeqs.push_back(seq);
}

// Every member of "knobMotions" is taken, with its key as the parameter name and no test against
// the table. That is why keptStateMembers has no list for knob motions.
void readKnobMotion(const Member& member, Patch& patch, lumo::doc::Diagnostics& diagnostics) {
    const std::string path = lumo::doc::childPath("/state/knobMotions", member.key);
    const Value& k = member.value;
    PatchKnobMotion motion;
    motion.param = member.key;
    motion.lengthSeconds = floatOr(k, "lengthSeconds", 1.0f, path, diagnostics);
    motion.amount = floatOr(k, "amount", 1.0f, path, diagnostics);
    if (const Value* points = memberOfKind(k, "points", Kind::Object)) {
        std::vector<std::string> keys;
        const std::string at = lumo::doc::childPath(path, "points");
        const std::vector<lumo::dsp::MsegPoint> read = readCurvePoints(*points, keys, at, diagnostics);
        // The cut comes after readCurvePoints has sorted, so the earliest points in time remain,
        // whatever their order in the document. The keys are not needed here, as a motion has no
        // markers.
        const std::size_t taken = std::min(read.size(), kMaxReadMotionPoints);
        motion.points.reserve(taken);
        for (std::size_t i = 0; i < taken; ++i)
            motion.points.push_back(MotionPoint{read[i].time, read[i].value, read[i].curve});
        if (read.size() > taken)
            lumo::doc::addWarning(diagnostics, "too-many-motion-points", at,
                                  "Orvanta plays the first " + std::to_string(taken) +
                                      " points of a knob motion; the other " + std::to_string(read.size() - taken) +
                                      " are left out");
    }
    patch.knobMotions.push_back(std::move(motion));
}

// Each part is independent of the others: one that is absent or of the wrong kind leaves its field
// of the patch as it was, or at the fallback given here, and the rest still reads.
void readState(const Value& state, Patch& patch, lumo::doc::Diagnostics& diagnostics) {
    if (state.kind() != Kind::Object) return;
    if (const Value* routings = memberOfKind(state, "routings", Kind::Object)) readRoutings(*routings, patch, diagnostics);
    if (const Value* shapes = memberOfKind(state, "lfoShapes", Kind::Object)) {
        for (const Member& m : shapes->members()) {
            if (!readsAsLfoShape(m)) continue;
            // readsAsLfoShape has ruled out -1, so the conversion to unsigned cannot wrap. "lfo3"
            // gives 2.
            const auto index = static_cast<std::uint32_t>(parseIndexedKey(m.key, "lfo", 4));
            patch.lfoShapes.push_back(
                PatchLfoShape{index, readFloatArray(m.value, lumo::doc::childPath("/state/lfoShapes", m.key), diagnostics)});
        }
    }
    if (const Value* msegs = memberOfKind(state, "msegs", Kind::Object))
        for (const Member& m : msegs->members())
            if (readsAsMseg(m)) readMseg(m, parseIndexedKey(m.key, "mseg", 2), patch, diagnostics);
    if (const Value* seqs = memberOfKind(state, "stepSeqs", Kind::Object))
        for (const Member& m : seqs->members())
            if (readsAsStepSeq(m)) readStepSeq(m, parseIndexedKey(m.key, "stepseq", 2), patch, diagnostics);
    if (const Value* motions = memberOfKind(state, "knobMotions", Kind::Object))
        for (const Member& m : motions->members()) readKnobMotion(m, patch, diagnostics);
    // Names are looked up by the id of each macro's parameter row, the same ids isMacroNameKey
    // compares with. A macro without a name gets an empty one.
    if (const Value* names = memberOfKind(state, "macroNames", Kind::Object))
        for (std::size_t i = 0; i < macroParamRows.size(); ++i)
            patch.macroNames[i] = names->stringOr(paramDefs[static_cast<std::size_t>(macroParamRows[i])].id, "");
    patch.script = state.stringOr("script", "");
    if (const Value* shaper = memberOfKind(state, "volumeShaper", Kind::Array))
        patch.volumeShaper = readFloatArray(*shaper, "/state/volumeShaper", diagnostics);
    patch.mpeEnabled = state.boolOr("mpe", false);
    patch.effectTarget = state.stringOr("effectTarget", "");
}

// Sets the audio reference of each source slot. A factory reference becomes the slot's prefix and
// the name; packaged audio is checked, recorded in the patch and copied into the bundle. A slot
// without a string that parses as a reference is passed over, and its field keeps the value the
// patch started with.
void readAudio(const lumo::doc::InstanceDocument& document, const lumo::doc::Package& package, PatchBundle& bundle,
               lumo::doc::Diagnostics& diagnostics) {
    const Value* imports = document.state.kind() == Kind::Object ? memberOfKind(document.state, "imports", Kind::Object)
                                                               : nullptr;
    for (const SourceSlot& slot : sourceSlots) {
        const Value* member = nullptr;
        for (const Member& m : document.assets)
            if (m.key == slot.key) {
                member = &m.value;
                break;
            }
        if (!member || member->kind() != Kind::String) continue;
        const std::optional<lumo::doc::AssetRef> ref = lumo::doc::parseAssetRef(member->string());
        if (!ref) continue;
        // slot.field is a pointer to a member of Patch, so this one loop can write the different
        // reference strings.
        std::string& reference = bundle.patch.*slot.field;
        if (ref->kind == lumo::doc::AssetRefKind::Factory) {
            reference = std::string(slot.prefix) + ref->name;
            continue;
        }
        // The lookup uses the name written in the document, while everything stored in the bundle
        // afterwards uses the slot's own key. Audio saved under another entry name is thereby
        // renamed on reading.
        const std::vector<std::uint8_t>* bytes = package.findAsset(ref->name);
        if (!bytes || !isValidImportBlob(slot, *bytes)) {
            lumo::doc::addWarning(diagnostics, "asset-missing", "/assets/" + std::string(slot.key),
                                  "The imported audio is missing or does not read; it plays the default");
            reference = std::string(slot.defaultRef);
            continue;
        }
        // This key ties three things together: the reference in the patch, the path of the import
        // record that readImports appends, and the entry in bundle.imports. They have to stay
        // equal for the audio to be found.
        const std::string key = slotAssetKey(slot);
        reference = std::string(kBundledPrefix) + key;
        readImports(bundle, slot, *bytes, imports ? imports->find(slot.key) : nullptr);
        bundle.imports[key] = *bytes;
    }
}

// Declared early for readSourceLimited; the definition is further down, where the unnamed
// namespace is opened again.
std::optional<PatchBundle> readStateLimited(PresetRecord& record, const lumo::doc::Package& package,
                                            bool allowSections, lumo::doc::Diagnostics& diagnostics);

std::optional<PatchBundle> readSourceLimited(PresetRecord& record, lumo::doc::ByteSource& source, bool allowSections,
                                             lumo::doc::Diagnostics& diagnostics, lumo::doc::PackageParts parts) {
    // Bytes beyond the limits are refused whole, before anything is read, so
    // no part of such a file ever reaches the sound.
    std::vector<std::uint8_t> buffer;
    // Four bytes are enough to recognise a zip's signature; a shorter source is read only as far
    // as it goes.
    const std::size_t headSize = static_cast<std::size_t>(std::min<std::uint64_t>(source.size(), 4));
    const std::uint8_t* head = source.read(0, headSize, buffer);
    // A head that cannot be read counts as no zip and skips the size refusal below; readPackage
    // then meets the same source and decides the outcome.
    const bool zip = head != nullptr && lumo::doc::isZip(head, headSize);
    const std::uint64_t limit = zip ? kMaxPackageFileBytes : kMaxPlainDocumentBytes;
    if (head != nullptr && source.size() > limit) {
        lumo::doc::addError(diagnostics, "document-too-large", "",
                            std::string(zip ? "The package" : "The document") + " is larger than the " +
                                byteSizeText(limit) + " a preset may hold; not read");
        return std::nullopt;
    }
    // The file size is checked above; these limits bound what the package unpacks to, which for a
    // compressed file can be far more.
    const std::optional<lumo::doc::Package> package =
        lumo::doc::readPackage(source, kDocumentEntry, diagnostics, presetPackageLimits(), parts);
    if (!package) return std::nullopt;
    // Calls the inner reader and not readPatchState, because readSource has already put the cap on
    // diagnostics around this call.
    return readStateLimited(record, *package, allowSections, diagnostics);
}

// A document with a problem in every one of a million members gives the
// first kMaxKeptDiagnostics of them and one record that counts the rest.
std::optional<PatchBundle> readSource(PresetRecord& record, lumo::doc::ByteSource& source, bool allowSections,
                                      lumo::doc::Diagnostics& diagnostics, lumo::doc::PackageParts parts) {
    return lumo::doc::readWithLimitedDiagnostics(diagnostics, [&](lumo::doc::Diagnostics& list) {
        return readSourceLimited(record, source, allowSections, list, parts);
    });
}

// The source reads from the caller's memory, which has to stay valid until the call returns.
std::optional<PatchBundle> readBytes(PresetRecord& record, const std::uint8_t* bytes, std::size_t size,
                                     bool allowSections, lumo::doc::Diagnostics& diagnostics,
                                     lumo::doc::PackageParts parts) {
    lumo::doc::MemorySource source(bytes, size);
    return readSource(record, source, allowSections, diagnostics, parts);
}

} // namespace

std::uint64_t maxPatchFileBytes(const std::uint8_t* head, std::size_t size) {
    // The same choice readSourceLimited makes, so a stream stopped at this limit is one that would
    // be refused there as well. The head has to hold enough bytes to show a zip's signature.
    return lumo::doc::isZip(head, size) ? kMaxPackageFileBytes : kMaxPlainDocumentBytes;
}

lumo::doc::PackageLimits presetPackageLimits() {
    lumo::doc::PackageLimits limits;
    limits.maxEntries = lumo::doc::kMaxPackageEntries;
    // A single entry may use up the whole allowance, so entries of an unknown kind are bounded by
    // the total alone; the document and the audio have their own limits below.
    limits.maxEntryBytes = kMaxPackageFileBytes;
    limits.maxTotalBytes = kMaxPackageFileBytes;
    limits.maxDocumentBytes = kMaxPlainDocumentBytes;
    limits.maxAssetBytes = kMaxAudioBlobBytes;
    return limits;
}

// ---- which members the reader takes -------------------------------------------

bool readsAsRouting(const Value& routing) {
    // Only the two names decide. A routing with an unreadable depth or slew is still taken, with
    // the default for that number, and so belongs to the writer afterwards.
    return modSourceFromName(routing.stringOr("source", "")) != lumo::dsp::ModSource::None &&
           paramIndexForId(routing.stringOr("target", "")) < kParamCount;
}

bool readsAsLfoShape(const Member& member) {
    // "lfo4" with an array is taken; "lfo5", or "lfo4" with anything but an array, is kept as
    // written. What the items are does not matter here.
    return parseIndexedKey(member.key, "lfo", 4) >= 0 && member.value.kind() == Kind::Array;
}

bool readsAsMseg(const Member& member) {
    // readMseg dereferences "points" on the strength of this test, so loosening it means adding a
    // check there.
    return parseIndexedKey(member.key, "mseg", 2) >= 0 && memberOfKind(member.value, "points", Kind::Object);
}

// The key alone decides: a step sequence without values or length is still taken and reads as its
// defaults.
bool readsAsStepSeq(const Member& member) { return parseIndexedKey(member.key, "stepseq", 2) >= 0; }

bool isMacroNameKey(const Member& member) {
    for (const int row : macroParamRows)
        if (member.key == paramDefs[static_cast<std::size_t>(row)].id) return true;
    return false;
}

bool isSourceSlotKey(const Member& member) {
    // The key alone decides here too, so the import member of a slot goes to the writer even when
    // the slot's audio did not read.
    for (const SourceSlot& slot : sourceSlots)
        if (member.key == slot.key) return true;
    return false;
}

// Works from the document's state alone, without the patch, and returns copies, so the lists stay
// usable while the writer changes the document.
KeptStateMembers keptStateMembers(const Value& state) {
    KeptStateMembers kept;
    if (state.kind() != Kind::Object) return kept;
    if (const Value* routings = memberOfKind(state, "routings", Kind::Object)) {
        std::size_t taken = 0;
        for (const Member& m : routings->members()) {
            // Counts only routings that read, as readRoutings does. The one that brings the count
            // to kMaxReadRoutings is still the patch's; the next one that reads is the first past
            // the limit, while unknown ones go to the other list wherever they stand.
            if (!readsAsRouting(m.value))
                kept.routings.push_back(m);
            else if (++taken > kMaxReadRoutings)
                kept.routingsPastLimit.push_back(m);
        }
    }
    // Collects the members a test turns down, in document order. A container that is not an object
    // holds nothing to keep.
    const auto keep = [&](std::string_view key, bool (*reads)(const Member&), std::vector<Member>& out) {
        if (const Value* object = memberOfKind(state, key, Kind::Object))
            for (const Member& m : object->members())
                if (!reads(m)) out.push_back(m);
    };
    keep("lfoShapes", readsAsLfoShape, kept.lfoShapes);
    keep("msegs", readsAsMseg, kept.msegs);
    keep("stepSeqs", readsAsStepSeq, kept.stepSeqs);
    keep("macroNames", isMacroNameKey, kept.macroNames);
    keep("imports", isSourceSlotKey, kept.imports);
    return kept;
}

// ---- helpers -----------------------------------------------------------------

std::int32_t parseIndexedKey(std::string_view key, std::string_view prefix, std::int32_t count) {
    // A key that is just the prefix has no number and is refused. With prefix "lfo" and count 4,
    // "lfo3" and "lfo03" both give 2, while "lfo0", "lfo5" and "lfo3x" give -1.
    if (key.size() <= prefix.size() || !key.starts_with(prefix)) return -1;
    std::int64_t v = 0;
    for (const char c : key.substr(prefix.size())) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
        // Tested after every digit: the value stays small enough that the next multiplication by
        // ten fits 64 bits, however long the run of digits is.
        if (v > 0x7FFFFFFF) return -1;  // does not fit 32 bits: no index
    }
    return v >= 1 && v <= count ? static_cast<std::int32_t>(v - 1) : -1;
}

std::vector<lumo::dsp::MsegPoint> readCurvePoints(const Value& points, std::vector<std::string>& keys,
                                                  std::string_view path, lumo::doc::Diagnostics& diagnostics) {
    // Point and key travel as one record, so the sort cannot separate them.
    struct Read {
        lumo::dsp::MsegPoint point;
        std::string key;
    };
    std::vector<Read> read;
    if (points.kind() == Kind::Object) {
        read.reserve(points.members().size());
        for (const Member& m : points.members()) {
            // A point that is not an object stays in the list with its initial values. Dropping it
            // would leave a marker that names its key pointing at nothing.
            Read r{{}, m.key};
            if (m.value.kind() == Kind::Object) {
                const std::string at = lumo::doc::childPath(path, m.key);
                r.point.time = floatOr(m.value, "time", 0.0f, at, diagnostics);
                r.point.value = floatOr(m.value, "value", 0.0f, at, diagnostics);
                r.point.curve = floatOr(m.value, "curve", 0.0f, at, diagnostics);
            }
            read.push_back(std::move(r));
        }
    }
    // Unreadable times have become 0 by now, so no NaN gets into the comparison, which would break
    // the ordering std::stable_sort requires. Points at the same time keep their document order,
    // which decides the direction of a vertical step.
    std::stable_sort(read.begin(), read.end(), [](const Read& a, const Read& b) { return a.point.time < b.point.time; });
    std::vector<lumo::dsp::MsegPoint> out;
    out.reserve(read.size());
    // The caller's list is replaced, not extended: afterwards keys[i] is the key of out[i], which
    // pointIndexOf relies on.
    keys.clear();
    keys.reserve(read.size());
    for (Read& r : read) {
        out.push_back(r.point);
        keys.push_back(std::move(r.key));
    }
    return out;
}

std::vector<lumo::dsp::MsegPoint> readCurvePoints(const Value& points, std::vector<std::string>& keys) {
    // The warnings are collected and dropped, so the empty path is never shown.
    lumo::doc::Diagnostics ignored;
    return readCurvePoints(points, keys, "", ignored);
}

std::int32_t pointIndexOf(const std::vector<std::string>& keys, const Value* value) {
    // The value may be null, as it is when the marker's member is absent, so callers can pass the
    // result of find directly.
    if (!value || value->kind() != Kind::String) return -1;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == value->string()) return static_cast<std::int32_t>(i);
    return -1;
}

std::vector<float> readFloatArray(const Value& array, std::string_view path, lumo::doc::Diagnostics& diagnostics) {
    std::vector<float> out;
    if (array.kind() != Kind::Array) return out;
    out.reserve(array.items().size());
    for (std::size_t i = 0; i < array.items().size(); ++i) {
        const Value& item = array.items()[i];
        // Something that is not a number becomes 0 without a warning and keeps its place, so later
        // items do not shift: 1, "x", 3 reads as 1, 0, 3.
        out.push_back(item.kind() == Kind::Number
                          ? floatValue(item, lumo::doc::indexPath(path, i), diagnostics).value_or(0.0f)
                          : 0.0f);
    }
    return out;
}

std::vector<float> readFloatArray(const Value& array) {
    lumo::doc::Diagnostics ignored;
    return readFloatArray(array, "", ignored);
}

std::string slotAssetKey(const SourceSlot& slot) {
    return slot.wavetable != 0 ? wavetableAssetKey(slot.oscillator) : sampleAssetKey(slot.oscillator);
}

bool isValidImportBlob(const SourceSlot& slot, const std::vector<std::uint8_t>& bytes) {
    // Decodes the whole blob and discards the result; only success counts. For a sample,
    // readImports decodes once more to get at its length and rate.
    if (slot.wavetable != 0) return !decodeWavetableBlob(bytes.data(), bytes.size()).empty();
    return decodeSampleBlob(bytes.data(), bytes.size()) != nullptr;
}

// Records the facts about the audio, not the audio itself, which readAudio puts in the bundle.
// Wavetable bytes are not checked here, so isValidImportBlob has to come first. The import member
// supplies only the display name and source file, and both stay empty without it.
void readImports(PatchBundle& bundle, const SourceSlot& slot, const std::vector<std::uint8_t>& bytes,
                 const Value* import) {
    std::string name, file;
    if (import && import->kind() == Kind::Object) {
        name = import->stringOr("name", "");
        file = import->stringOr("file", "");
    }
    Patch& patch = bundle.patch;
    if (slot.wavetable != 0) {
        BundledWavetable w;
        w.path = slotAssetKey(slot);
        w.name = std::move(name);
        w.sourceFile = std::move(file);
        // Counts whole frames; the integer division drops any remainder.
        w.frameCount = static_cast<std::uint32_t>(bytes.size() / kWavetableFrameBytes);
        w.frameSize = static_cast<std::uint32_t>(kWavetableFrameSamples);
        patch.bundledWavetables.push_back(std::move(w));
        return;
    }
    const std::shared_ptr<lumo::dsp::SampleBuffer> sample = decodeSampleBlob(bytes.data(), bytes.size());
    if (!sample) return;
    BundledSample s;
    s.path = slotAssetKey(slot);
    s.name = std::move(name);
    s.sourceFile = std::move(file);
    // A negative length would turn into a huge count when made unsigned, so it is held at 0 first.
    s.length = static_cast<std::uint32_t>(std::max<std::int32_t>(sample->length, 0));
    // The channel count is worked out from the audio: two sides that match sample for sample count
    // as one channel, even if the source was a stereo file. The sizes are compared first because
    // this form of std::equal would otherwise read past a shorter right side.
    const bool mono = sample->left.size() == sample->right.size() &&
                      std::equal(sample->left.begin(), sample->left.end(), sample->right.begin());
    s.channels = mono ? 1 : 2;
    s.sourceRate = sample->sampleRate;
    patch.bundledSamples.push_back(std::move(s));
}

// ---- reading -----------------------------------------------------------------

namespace {

std::optional<PatchBundle> readStateLimited(PresetRecord& record, const lumo::doc::Package& package,
                                            bool allowSections, lumo::doc::Diagnostics& diagnostics) {
    // The document is a local copy until the very end. Every refusal below returns before the
    // record is touched.
    std::optional<lumo::doc::InstanceDocument> read = lumo::doc::readInstance(package.document, diagnostics);
    if (!read) return std::nullopt;
    lumo::doc::InstanceDocument& document = *read;

    // A document that names no plug-in is accepted; only a different name is refused.
    if (!document.plugin.empty() && document.plugin != kDocumentPluginId) {
        lumo::doc::addError(diagnostics, "wrong-plugin", "/plugin",
                            "An instance of " + document.plugin + ", not Orvanta");
        return std::nullopt;
    }
    const std::uint32_t scope = scopeFromName(document.scope);
    // The scope found is turned back into its name and compared with the text, so an unknown name
    // is refused even though scopeFromName gives a number for it.
    if (scopeName(scope) != document.scope) {
        lumo::doc::addError(diagnostics, "unsupported-scope", "/scope",
                            "Not a scope this build knows: " + document.scope);
        return std::nullopt;
    }
    // Scope 0 is the whole instrument; every other scope is a section.
    if (scope != 0 && !allowSections) {
        lumo::doc::addError(diagnostics, "unsupported-scope", "/scope",
                            "Only a whole instrument loads here, not " + document.scope);
        return std::nullopt;
    }

    // No step from here on returns early: whatever fails to read costs a default or a warning, not
    // the patch.
    PatchBundle bundle;
    Patch& patch = bundle.patch;
    patch.scope = static_cast<PatchScope>(scope);
    readParams(document, patch, diagnostics);
    readState(document.state, patch, diagnostics);

    // Two separate motifs: the one under "state" goes to the record, the one from the document's
    // audition clip to the patch. Neither stands in for the other.
    std::optional<AuditionMotif> recordedMotif;
    if (document.state.kind() == Kind::Object)
        if (const Value* motif = memberOfKind(document.state, "auditionMotif", Kind::Object))
            recordedMotif = readAuditionMotif(*motif, diagnostics, "/state/auditionMotif");
    if (document.audition) patch.auditionMotif = motifFromClip(*document.audition, diagnostics, "/audition");

    readAudio(document, package, bundle, diagnostics);

    std::string presetKey;
    bool edited = false;
    if (document.provenance.kind() == Kind::Object) {
        presetKey = document.provenance.stringOr("preset", "");
        edited = document.provenance.boolOr("edited", false);
    }
    std::string presetName;
    if (document.meta.kind() == Kind::Object) {
        presetName = document.meta.stringOr("name", "");
        patch.category = document.meta.stringOr("category", "");
        patch.complexity = document.meta.stringOr("complexity", "");
        if (const Value* tags = memberOfKind(document.meta, "tags", Kind::Array))
            for (const Value& tag : tags->items())
                if (tag.kind() == Kind::String) patch.tags.emplace_back(tag.string());
    }
    // "advanced" holds unless the hints have a "simple" object, which also marks the patch as
    // saved from there.
    patch.savedFromMode = "advanced";
    if (document.hints.kind() == Kind::Object) {
        // The hint wins over the name in "meta", and "Init" serves when both are empty. With
        // "Warm" in meta and "Warm 2" in the hints, the name is "Warm 2".
        const std::string hinted = document.hints.stringOr("presetName", "");
        if (!hinted.empty()) presetName = hinted;
        if (const Value* simple = memberOfKind(document.hints, "simple", Kind::Object)) {
            patch.simpleMeta = readSimpleMeta(*simple, diagnostics, "/hints/simple");
            patch.savedFromSimple = true;
            patch.savedFromMode = "beginner";
        }
    }
    if (presetName.empty()) presetName = "Init";
    // Copied, since the record takes the string itself by move below.
    patch.name = presetName;

    // The document is moved away here, so anything still to be read from it has to be read above
    // this line. The package is const and its other entries are copied; its audio is not put in
    // the record, as the bundle already holds what the sound uses.
    record.document = std::move(document);
    record.otherEntries = package.otherEntries;
    record.presetKey = std::move(presetKey);
    record.presetName = std::move(presetName);
    record.edited = edited;
    record.recordedMotif = std::move(recordedMotif);
    return PatchBundle::intoOptional(std::move(bundle));
}

} // namespace

std::optional<PatchBundle> readPatchState(PresetRecord& record, const lumo::doc::Package& package,
                                          bool allowSections, lumo::doc::Diagnostics& diagnostics) {
    // Puts the same cap on diagnostics as readSource does, for callers that bring an unpacked
    // package. Nothing checks the file's size on this way in.
    return lumo::doc::readWithLimitedDiagnostics(diagnostics, [&](lumo::doc::Diagnostics& list) {
        return readStateLimited(record, package, allowSections, list);
    });
}

std::optional<PatchBundle> readPatchFromPackage(PresetRecord& record, const lumo::doc::Package& package,
                                                lumo::doc::Diagnostics& diagnostics) {
    return readPatchState(record, package, false, diagnostics);
}

std::optional<PatchBundle> readPatchBytes(PresetRecord& record, const std::uint8_t* bytes, std::size_t size,
                                          lumo::doc::Diagnostics& diagnostics, lumo::doc::PackageParts parts) {
    return readBytes(record, bytes, size, false, diagnostics, parts);
}

std::optional<PatchBundle> readPatchSource(PresetRecord& record, lumo::doc::ByteSource& source,
                                           lumo::doc::Diagnostics& diagnostics, lumo::doc::PackageParts parts) {
    return readSource(record, source, false, diagnostics, parts);
}

std::optional<PatchBundle> readFactoryPatchBytes(PresetRecord& record, const std::uint8_t* bytes, std::size_t size,
                                                 lumo::doc::Diagnostics& diagnostics) {
    return readBytes(record, bytes, size, true, diagnostics, lumo::doc::PackageParts::Referenced);
}

} // namespace lumo::instrument
