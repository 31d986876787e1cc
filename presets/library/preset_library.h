#pragma once
// The preset library of a plug-in instance: the factory presets compiled into
// the plug-in, read once, merged with the user's presets and kept sorted, with
// the lookups the plug-in core, the preset session and the editor need.
//
// The factory library is built on first use under the runtime's thread-safe
// static initialisation and never changes afterwards, so any thread may read
// it. An instance's library belongs to that instance (host main thread and
// editor thread); its factory entries share their patches with the factory
// library, so an added instance copies only names and keys.
#include "engine/patch.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::instrument {

struct PresetEntry {
    std::string name;       // the patch's name
    std::string category;   // the patch's category
    std::filesystem::path file;  // a user preset's file; empty for factory presets
    std::string bank;       // factory folder ("bass", "pad", ...) or user bank
    std::string id;         // the instance document's "id"
    bool factory = false;
    // An earlier version's preset has no bank or id: the start-up list gives
    // it a key no other entry holds, which presetKey then gives.
    std::string legacyKey;

    // The patch (an empty one until set). Copies of an entry share it, and so
    // do the entries of every instance's library with the process-wide factory
    // set: a shared patch never changes, so any thread may read it.
    const Patch& patch() const;
    void setPatch(Patch patch);
    // The entry's own patch to change: one shared with other entries is copied
    // first.
    Patch& editPatch();

private:
    std::shared_ptr<Patch> patch_;
};

struct PresetLibrary {
    std::vector<PresetEntry> presets;         // whole instruments, sortPresets order
    std::vector<PresetEntry> sectionPresets;  // every other scope, by name

    // Whole instruments into presets, the others into sectionPresets, then
    // both sorted.
    static PresetLibrary fromEntries(std::vector<PresetEntry> entries);
};

// One factory preset compiled in: the document's UTF-8 JSON text and its path,
// bank + "/" + id + ".json".
struct FactoryPresetFile {
    const char* text;
    std::size_t length;
    const char* path;
};
// The 69 factory presets in table order.
std::span<const FactoryPresetFile> factoryPresetFiles();

// The factory presets that read, in table order; one that does not read is
// left out with a line on the standard error stream.
std::vector<PresetEntry> loadFactoryPresets();
// The factory library, built on first call.
const PresetLibrary& factoryPresets();
// The factory presets and section presets (their patches shared), then the
// user entries.
PresetLibrary buildPresetLibrary(std::vector<PresetEntry> userEntries);

// "Pad", "Lead", "Bass", "Pluck", "Keys", "Texture", "FX": places 0..6; any
// other category (compared exactly) has place 7.
extern const std::array<std::string_view, 7> presetCategoryOrder;
std::uint32_t categoryPlace(std::string_view category);

// Stable sort by category place, then category, then name (byte order).
void sortPresets(std::vector<PresetEntry>& presets);
// Appends, sorts, and gives the index of the first entry with the inserted
// entry's name.
std::size_t insertPresetSorted(std::vector<PresetEntry>& presets, PresetEntry entry);
void replacePresetAt(std::vector<PresetEntry>& presets, std::size_t index, PresetEntry entry);
// The first entry named exactly so, or nothing.
std::optional<std::size_t> findPresetByName(const std::vector<PresetEntry>& presets, std::string_view name);
// True when an entry's name equals the text with ASCII letters compared
// without regard to case (other bytes exactly, lengths equal).
bool containsNameNoCase(const std::vector<PresetEntry>& presets, std::string_view name);

// The save dialog's categories: the seven texts of presetCategoryOrder.
const std::vector<std::string>& presetCategories();

// Indices into the library's section presets that fit an editor section. For
// the effects scope (4), entries of the effects scope and the single-effect
// scopes whose effect target, or else whose scope's effect name, is `effect`.
std::vector<std::size_t> sectionPresetsFor(const PresetLibrary& library, std::uint32_t scope, std::string_view effect);

// The id of the effect whose own scope this is (effect_table.h: "autofilter"
// for 5 ... "stutter" for 17); empty for every other scope.
std::string_view effectScopeName(std::int32_t scope);

// The patch a new sound starts from: "Init", wavetables on the analog stack.
Patch initPatch();

// "factory:" or "user:", the bank, "/" and the id; a user entry without an id
// is named by its category slug and name slug instead.
std::string presetKey(const PresetEntry& entry);

} // namespace lumo::instrument
