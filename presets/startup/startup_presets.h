#pragma once
// Preset files read by their path, whatever their kind, and the list of the
// user's presets made once when an instance starts: the user preset library
// followed by the presets that earlier versions kept in a folder of their own
// (".lmpreset" JSON files and ".lmsz" zip bundles, at any depth).
//
// Main thread (or the migration tool's thread); blocks on file I/O; never the
// audio thread. Problems are diagnostics, or lines on the standard error
// stream for the start-up list.
#include "documents/byte_source.h"
#include "documents/diagnostics.h"
#include "engine/patch.h"
#include "presets/library/preset_library.h"
#include "presets/platform/files.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace lumo::instrument {

// The earlier versions' folder: "Quorvale/Orvanta/Presets" inside, on
// Windows, the APPDATA folder (read wide), or the system's temporary folder
// when APPDATA is unset or empty; elsewhere inside the user's configuration
// folder ($XDG_CONFIG_HOME, else $HOME/.config, each only when absolute).
// Empty when no such folder is known.
std::filesystem::path legacyPresetFolder();

// The user presets of `root`/orvanta in scan order, then the earlier versions'
// presets of `legacyFolder` (when not empty) in walk order, leaving out whole
// instruments whose name (ASCII letters without regard to case) an entry
// before them already has. Skipped files, scan warnings, a sub-folder that
// cannot be read (skipped, and the walk goes on) and an old folder that
// cannot be read at all are reported on the standard error stream; the list
// never fails as a whole. Every folder is read through its long form where
// Windows needs one (system_files.h).
// Entries of earlier versions carry no bank or id; each gets a key unique in
// the list, the derived category/name key with "-2", "-3", ... appended when
// another entry already holds it.
std::vector<PresetEntry> loadUserPresets(const std::filesystem::path& root,
                                         const std::filesystem::path& legacyFolder);

// The same list, read through what this process read before: each file is
// read once and again only when it changed (its size, write time or, where
// the system says, identity as listed), so an instance made beside others
// lists the folders and reads only new and changed files. A save by another
// instance and a file added while the host runs are seen. Any thread that
// makes instances; calls take turns.
std::vector<PresetEntry> loadUserPresetsShared(const std::filesystem::path& root,
                                               const std::filesystem::path& legacyFolder);

// The preset library of buildPresetLibrary over that shared list: when no
// file changed, was added or went since the last call for these folders, the
// library made then is copied, not made again. What a new instance holds.
PresetLibrary sharedPresetLibrary(const std::filesystem::path& root, const std::filesystem::path& legacyFolder);

// How many preset files the lists of this process have read so far.
std::uint64_t presetListFileReads();

// A preset file of any kind: instance documents (".json", ".lumo", ".zip" in
// any letter case), ".lmsz" bundles, and anything else as an earlier
// version's JSON preset, which is held to the document limit of ours. None
// after an Error.
std::optional<PatchBundle> readPresetFile(const std::filesystem::path& file, lumo::doc::Diagnostics& diagnostics);

// The same for listing or naming a preset: the sound without its imported
// audio (a bundle's wavetables and samples, a package's assets are not
// unpacked, and a package's imported audio reads as missing).
std::optional<PatchBundle> readPresetSound(const std::filesystem::path& file, lumo::doc::Diagnostics& diagnostics);

// What an earlier version's bundle may hold, checked from its central
// directory: entries, bytes of one entry and bytes of all entries together
// (the file itself is refused beyond the last).
inline constexpr std::uint64_t kMaxBundleEntries = 10000;
inline constexpr std::uint64_t kMaxBundleEntryBytes = 1073741824; // 1 GiB
inline constexpr std::uint64_t kMaxBundleBytes = 2147483648;      // 2 GiB

// An earlier version's bundle: the preset in "preset.lmpreset", and of the
// wavetables and samples under "wavetables/" and "samples/" those the sound
// names ("bundled:" and the full entry name), as imports under their full
// names. Other entries are never unpacked. None after an Error when the
// archive does not read, its preset entry is missing or is not a JSON object,
// or an entry the sound names declares more bytes than its kind can hold
// ("audio-too-large": kMaxWavetableBlobBytes, kMaxSampleBlobBytes): a bundle
// is never half-read.
std::optional<PatchBundle> readLegacyBundle(const std::uint8_t* bytes, std::size_t size,
                                            lumo::doc::Diagnostics& diagnostics);
// The same from a source (a file read piece by piece): the directory, the
// preset entry and, `withAudio`, the audio the sound names; nothing else.
std::optional<PatchBundle> readLegacyBundle(lumo::doc::ByteSource& source, bool withAudio,
                                            lumo::doc::Diagnostics& diagnostics);

// The whole file, refused before reading when it is larger than the limit
// (2 GiB unless the caller names another) or than the limit that its first
// bytes call for.
std::optional<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& file,
                                                       lumo::doc::Diagnostics& diagnostics,
                                                       std::uint64_t maxBytes = kMaxWholeFileBytes);
std::optional<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& file,
                                                       lumo::doc::Diagnostics& diagnostics, SizeLimit limitOf);

// An instance document or package file read into a patch with its imports;
// section presets are refused.
std::optional<PatchBundle> readInstanceFile(const std::filesystem::path& file, lumo::doc::Diagnostics& diagnostics);

// True for the extensions ".json", ".lumo" and ".zip" in any letter case.
bool isInstanceFile(const std::filesystem::path& file);

// The file's extension in UTF-8 with ASCII letters lower-cased; empty when it
// has none or it does not convert.
std::string lowerExtension(const std::filesystem::path& file);

// The reason a file was left out: the first Error's message, or "does not read".
std::string firstErrorMessage(const lumo::doc::Diagnostics& diagnostics);

// "orvanta: user preset <path> left out: <reason>" on the standard error stream.
void reportSkippedPreset(const std::filesystem::path& file, const lumo::doc::Diagnostics& diagnostics);

} // namespace lumo::instrument
