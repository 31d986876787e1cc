#pragma once
// A sound in an instance document, both ways.
//
// Writing turns a patch with its imported audio into the members of the
// record's document that describe the sound ("plugin", "pluginVersion",
// "formatVersion", "scope", "params", owned "state" and "hints" members,
// "assets") and starts the package that carries the document and its audio.
// The session writer (host state) and the preset writer (preset files) finish
// the document their own way. A writer removes and rewrites only the members it
// owns; every other member, for instance one a newer version wrote, stays.
//
// Reading turns a document back into a patch and fills the record that keeps
// the document for the next write. Reading is tolerant: a document that names
// this plug-in and a scope the caller accepts always gives a patch; members
// that do not read take their defaults with a warning, members this build does
// not know are left in the record's document. Only a wrong plug-in, a scope
// that is refused or bytes beyond the reader's limits give no patch (errors),
// and then the record is left as it was.
//
// Numbers from documents never reach the sound unchecked: a value that is not
// finite keeps its default with a warning, and numbers are held in range in
// double before any conversion to float or integer.
//
// Everything runs on the caller's thread, keeps no state and takes no lock.
#include "documents/diagnostics.h"
#include "documents/instance.h"
#include "documents/json_value.h"
#include "documents/package.h"
#include "engine/audition_motif.h"
#include "engine/patch.h"
#include "presets/assets/asset_refs.h"
#include "presets/preset_record.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::instrument {

// ---- writing ---------------------------------------------------------------

// What the session writer records of where the sound came from.
struct SessionProvenance {
    std::string presetKey;   // empty when the sound is no library preset
    std::string presetName;
    bool edited = false;
};

// Fills the sound-describing members of the record's document in place and
// returns a package holding the audio assets of this patch and the record's
// other package entries, without its document yet. Warnings only
// ("asset-not-saved").
lumo::doc::Package writePatchState(PresetRecord& record, const PatchBundle& bundle,
                                   lumo::doc::Diagnostics& diagnostics);

// The bytes of a host session state; nothing only when the package cannot be
// written (its diagnostics are then in the list).
std::optional<std::vector<std::uint8_t>> writeSessionState(PresetRecord& record, const PatchBundle& bundle,
                                                           const SessionProvenance& provenance,
                                                           std::optional<std::uint64_t> seed,
                                                           lumo::doc::Diagnostics& diagnostics,
                                                           const std::optional<AuditionMotif>& recordedMotif);

// The package of a preset file with its document set; storing it is the
// caller's.
lumo::doc::Package writePresetDocument(PresetRecord& record, const PatchBundle& bundle, std::string_view presetId,
                                       lumo::doc::Diagnostics& diagnostics);

// Adds or replaces the "params" member of the row unless the value equals the
// row's default exactly; a choice row whose rounded value names a choice is
// written as that choice's id. A value that is not finite is not written.
void putParamValue(lumo::doc::InstanceDocument& document, int row, float value);
bool isMacroParam(int row);

// The "routings" object: key source + ">" + target, "#2", "#3"... appended for
// the second and later routing of the same pair.
lumo::json::Value writeRoutings(const std::vector<PatchRouting>& routings);

// A points object: "p1", "p2"... in list order, each {"time", "value", "curve"}.
lumo::json::Value writeCurvePoints(const std::vector<lumo::dsp::MsegPoint>& points);
lumo::json::Value writeCurvePoints(const std::vector<MotionPoint>& points);

// prefix + (index + 1): indexedKey("lfo", 0) is "lfo1".
std::string indexedKey(std::string_view prefix, std::uint32_t index);
// The JSON string "p" + (index + 1).
lumo::json::Value pointRef(std::int32_t index);

// Display name and source file of the imported-audio record whose path is the
// key (wavetables first, then samples); both empty when none has it.
struct ImportInfo {
    std::string name;
    std::string file;
};
ImportInfo importInfoForKey(const Patch& patch, std::string_view assetKey);

// ---- reading ---------------------------------------------------------------

// The patch of the package's document. Sections (scopes other than
// "complete") load only when allowed. On success the record's document, other
// entries, preset key, preset name, edited flag and recorded motif are
// replaced; on failure the record is untouched.
std::optional<PatchBundle> readPatchState(PresetRecord& record, const lumo::doc::Package& package,
                                          bool allowSections, lumo::doc::Diagnostics& diagnostics);
std::optional<PatchBundle> readPatchFromPackage(PresetRecord& record, const lumo::doc::Package& package,
                                                lumo::doc::Diagnostics& diagnostics);

// The reader's limits on the bytes of a state or preset file: a plain
// document may be as large as a package's document. A zip package holds that
// document and the audio of five slots: two wavetables of at most 32 MiB and
// three samples of at most 10.1 MiB (kMaxWavetableBlobBytes,
// kMaxSampleBlobBytes), about 110 MiB at the very most (real presets hold a
// few MiB), with room for entries of newer versions: 256 MiB for the file and
// for all it unpacks to. Anything larger is refused before it is read, a
// host's stream as soon as it passes the limit.
inline constexpr std::uint64_t kMaxPlainDocumentBytes = lumo::doc::kMaxPackageDocumentBytes;
inline constexpr std::uint64_t kMaxPackageFileBytes = 268435456; // 256 MiB

// The package limits of every preset and state reader: 10,000 entries,
// kMaxPackageFileBytes in all, the document within kMaxPlainDocumentBytes and
// each asset within kMaxAudioBlobBytes (checked from the zip's directory).
lumo::doc::PackageLimits presetPackageLimits();

// The limit that holds for a state or preset file starting with these bytes
// (a zip's when they start a zip, else a plain document's), so a reader of a
// stream can stop as soon as it passes it.
std::uint64_t maxPatchFileBytes(const std::uint8_t* head, std::size_t size);

// A package (plain JSON or zip, document "instance.json", the standard
// package limits) read into a patch; whole instruments only. Of a zip only
// what the sound uses and a write keeps is unpacked; with the document alone
// (enough to list a preset) imported audio reads as missing and plays the
// default.
std::optional<PatchBundle> readPatchBytes(PresetRecord& record, const std::uint8_t* bytes, std::size_t size,
                                          lumo::doc::Diagnostics& diagnostics,
                                          lumo::doc::PackageParts parts = lumo::doc::PackageParts::Referenced);
// The same from a source (a preset file read piece by piece): a zip's
// directory and what the sound uses, never the whole file.
std::optional<PatchBundle> readPatchSource(PresetRecord& record, lumo::doc::ByteSource& source,
                                           lumo::doc::Diagnostics& diagnostics,
                                           lumo::doc::PackageParts parts = lumo::doc::PackageParts::Referenced);
// The same, sections allowed (factory presets).
std::optional<PatchBundle> readFactoryPatchBytes(PresetRecord& record, const std::uint8_t* bytes, std::size_t size,
                                                 lumo::doc::Diagnostics& diagnostics);

// 0..count-1 for prefix + a decimal number 1..count (leading zeros allowed);
// -1 for anything else, numbers beyond 32 bits included.
std::int32_t parseIndexedKey(std::string_view key, std::string_view prefix, std::int32_t count);

// The points of a points object sorted by time (stable), with their keys in
// the same order. Missing or unreadable fields are 0; a field that is not
// finite or beyond the float range is 0 with a "bad-number" warning.
std::vector<lumo::dsp::MsegPoint> readCurvePoints(const lumo::json::Value& points, std::vector<std::string>& keys,
                                                  std::string_view path, lumo::doc::Diagnostics& diagnostics);
std::vector<lumo::dsp::MsegPoint> readCurvePoints(const lumo::json::Value& points, std::vector<std::string>& keys);

// Index of the key the value (a string) names, or -1.
std::int32_t pointIndexOf(const std::vector<std::string>& keys, const lumo::json::Value* value);

// One float per item; an item that is not a number is 0, one that is not
// finite or beyond the float range is 0 with a "bad-number" warning.
std::vector<float> readFloatArray(const lumo::json::Value& array, std::string_view path,
                                  lumo::doc::Diagnostics& diagnostics);
std::vector<float> readFloatArray(const lumo::json::Value& array);

// Appends the imported-audio record of a slot whose blob reads.
void readImports(PatchBundle& bundle, const SourceSlot& slot, const std::vector<std::uint8_t>& bytes,
                 const lumo::json::Value* import);
// True when the bytes decode as the slot's kind of audio.
bool isValidImportBlob(const SourceSlot& slot, const std::vector<std::uint8_t>& bytes);
// "wavetables/osc<n>.f32" or "samples/osc<n>.f32" of the slot.
std::string slotAssetKey(const SourceSlot& slot);

} // namespace lumo::instrument
