/*
 * Gathers preset entries into a PresetLibrary, which keeps complete patches and section patches in
 * two sorted lists. The factory half comes from files built into the program and is read once, on
 * first use; buildPresetLibrary copies that result and merges the user's entries into it. Lookups
 * return plain indices, which hold only until the list changes. An entry reaches its Patch through
 * a shared pointer: patch() reads it, and editPatch() makes a private copy first when others hold
 * it too.
 */
#include "presets/library/preset_library.h"

#include "presets/patch_state.h"
#include "presets/preset_names.h"
#include "presets/preset_record.h"
#include "engine/dsp/effects/effect_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace lumo::instrument {

namespace embedded {
// The table file is a list of calls to this macro and is included twice: here each row declares
// the embedded bytes and their size, and in factoryTable each row builds an entry. The #undef in
// between lets the macro take its second meaning.
#define ORVANTA_FACTORY_PRESET(symbol, path) \
    extern const unsigned char symbol[];     \
    extern const std::size_t symbol##Size;
#include "presets/factory_preset_table.inc"
#undef ORVANTA_FACTORY_PRESET
} // namespace embedded

namespace {

const std::vector<FactoryPresetFile>& factoryTable() {
    static const std::vector<FactoryPresetFile> table = {
#define ORVANTA_FACTORY_PRESET(symbol, path) \
    FactoryPresetFile{reinterpret_cast<const char*>(embedded::symbol), embedded::symbol##Size, path},
#include "presets/factory_preset_table.inc"
#undef ORVANTA_FACTORY_PRESET
    };
    return table;
}

bool nameBefore(const PresetEntry& a, const PresetEntry& b) { return a.name < b.name; }

// The order of sortPresets: category place, category, name.
bool presetBefore(const PresetEntry& a, const PresetEntry& b) {
    const std::uint32_t pa = categoryPlace(a.category);
    const std::uint32_t pb = categoryPlace(b.category);
    if (pa != pb) return pa < pb;
    // Categories outside presetCategoryOrder all share place 7, so this comparison is what keeps
    // each of them together after "FX".
    if (a.category != b.category) return a.category < b.category;
    return a.name < b.name;
}

// The entries from `from` on sorted among themselves, then merged into the
// sorted ones before them behind their equals: the order a stable sort of the
// whole list gives.
template <class Before>
void mergeSorted(std::vector<PresetEntry>& list, std::size_t from, Before before) {
    // The entries are large: their order is found on indices, and each is
    // moved once into its place (a library may hold thousands).
    const std::size_t count = list.size() - from;
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = from + i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return before(list[a], list[b]); });
    std::vector<PresetEntry> sorted;
    sorted.reserve(count);
    for (const std::size_t i : order) sorted.push_back(std::move(list[i]));
    std::move(sorted.begin(), sorted.end(), list.begin() + static_cast<std::ptrdiff_t>(from));
    const auto middle = list.begin() + static_cast<std::ptrdiff_t>(from);
    // Works only if the entries before `middle` are already sorted by the same `before`. On equal
    // entries inplace_merge puts the earlier range first, so factory entries precede user entries
    // that tie with them.
    std::inplace_merge(list.begin(), middle, list.end(), before);
}

} // namespace

const std::array<std::string_view, 7> presetCategoryOrder = {"Pad", "Lead", "Bass", "Pluck", "Keys", "Texture", "FX"};

std::span<const FactoryPresetFile> factoryPresetFiles() { return factoryTable(); }

std::vector<PresetEntry> loadFactoryPresets() {
    std::vector<PresetEntry> entries;
    for (const FactoryPresetFile& file : factoryPresetFiles()) {
        if (file.text == nullptr || file.length == 0) continue;
        PresetRecord record;
        lumo::doc::Diagnostics diagnostics;
        auto bundle = readFactoryPatchBytes(record, reinterpret_cast<const std::uint8_t*>(file.text), file.length,
                                            diagnostics);
        const std::string_view path = file.path;
        const std::size_t slash = path.rfind('/');
        // The bank is what stands before the last slash, so a path without one cannot make an
        // entry: "a/b/c" gives the bank "a/b". A file that does not read costs only itself, and
        // the rest still load.
        if (!bundle || slash == std::string_view::npos) {
            std::fprintf(stderr, "orvanta: factory preset %s does not read; left out\n", file.path);
            continue;
        }
        PresetEntry entry;
        entry.name = bundle->patch.name;
        entry.category = bundle->patch.category;
        entry.setPatch(std::move(bundle->patch));
        entry.bank = std::string(path.substr(0, slash));
        entry.id = record.document.id;
        entry.factory = true;
        entries.push_back(std::move(entry));
    }
    return entries;
}

const Patch& PresetEntry::patch() const {
    // Never destroyed, so an entry read while the process exits still finds it.
    static const Patch* const empty = new Patch();
    return patch_ != nullptr ? *patch_ : *empty;
}

void PresetEntry::setPatch(Patch patch) { patch_ = std::make_shared<Patch>(std::move(patch)); }

// Copy on write: the patch is cloned when another holder shares it, and an entry without one gets
// its own copy of the empty patch, so that shared default is not written to. A reference taken
// from patch() before this call may still point at the old patch and should be fetched again.
Patch& PresetEntry::editPatch() {
    // A count of one cannot grow meanwhile: only this entry holds the patch.
    if (patch_ == nullptr || patch_.use_count() != 1) patch_ = std::make_shared<Patch>(patch());
    return *patch_;
}

const PresetLibrary& factoryPresets() {
    static const PresetLibrary library = PresetLibrary::fromEntries(loadFactoryPresets());
    return library;
}

PresetLibrary PresetLibrary::fromEntries(std::vector<PresetEntry> entries) {
    PresetLibrary library;
    for (PresetEntry& entry : entries) {
        if (entry.patch().scope == PatchScope::Complete)
            library.presets.push_back(std::move(entry));
        else
            library.sectionPresets.push_back(std::move(entry));
    }
    sortPresets(library.presets);
    std::stable_sort(library.sectionPresets.begin(), library.sectionPresets.end(), nameBefore);
    return library;
}

PresetLibrary buildPresetLibrary(std::vector<PresetEntry> userEntries) {
    // As fromEntries over the factory entries followed by the user entries;
    // the factory lists are sorted already, so each is copied once into its
    // place and only the user entries are sorted and merged in.
    const PresetLibrary& factory = factoryPresets();
    // Counted before the loop below moves the entries out. With 20 factory sections and 10 user
    // entries, 7 of them complete, the section list reserves 20 + 10 - 7 = 23.
    const auto complete = static_cast<std::size_t>(std::count_if(
        userEntries.begin(), userEntries.end(), [](const PresetEntry& e) { return e.patch().scope == PatchScope::Complete; }));
    PresetLibrary library;
    library.presets.reserve(factory.presets.size() + complete);
    library.presets.insert(library.presets.end(), factory.presets.begin(), factory.presets.end());
    library.sectionPresets.reserve(factory.sectionPresets.size() + userEntries.size() - complete);
    library.sectionPresets.insert(library.sectionPresets.end(), factory.sectionPresets.begin(),
                                  factory.sectionPresets.end());
    for (PresetEntry& entry : userEntries)
        (entry.patch().scope == PatchScope::Complete ? library.presets : library.sectionPresets).push_back(std::move(entry));
    mergeSorted(library.presets, factory.presets.size(), presetBefore);
    mergeSorted(library.sectionPresets, factory.sectionPresets.size(), nameBefore);
    return library;
}

std::uint32_t categoryPlace(std::string_view category) {
    for (std::size_t i = 0; i < presetCategoryOrder.size(); ++i)
        if (presetCategoryOrder[i] == category) return static_cast<std::uint32_t>(i);
    return static_cast<std::uint32_t>(presetCategoryOrder.size());
}

void sortPresets(std::vector<PresetEntry>& presets) { std::stable_sort(presets.begin(), presets.end(), presetBefore); }

// The name is copied first because the entry is moved into the list. The sort may place it
// anywhere, so its index is looked up afterwards; the result is the first entry with that name,
// and there is one, as it was just added.
std::size_t insertPresetSorted(std::vector<PresetEntry>& presets, PresetEntry entry) {
    const std::string name = entry.name;
    presets.push_back(std::move(entry));
    sortPresets(presets);
    return *findPresetByName(presets, name);
}

// Does not sort again, so the order holds only if name and category stay the same. An index past
// the end changes nothing.
void replacePresetAt(std::vector<PresetEntry>& presets, std::size_t index, PresetEntry entry) {
    if (index < presets.size()) presets[index] = std::move(entry);
}

std::optional<std::size_t> findPresetByName(const std::vector<PresetEntry>& presets, std::string_view name) {
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name) return i;
    return std::nullopt;
}

bool containsNameNoCase(const std::vector<PresetEntry>& presets, std::string_view name) {
    // Folds ASCII letters only, independent of the locale; bytes of other characters must match
    // exactly.
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (const PresetEntry& entry : presets) {
        if (entry.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(entry.name[i]) == lower(name[i]);
        if (same) return true;
    }
    return false;
}

const std::vector<std::string>& presetCategories() {
    static const std::vector<std::string> categories(presetCategoryOrder.begin(), presetCategoryOrder.end());
    return categories;
}

std::string_view effectScopeName(std::int32_t scope) {
    // An empty name tells sectionPresetsFor that the scope is not that of a single effect; Effects
    // is answered here, whatever the table holds.
    if (scope == static_cast<std::int32_t>(PatchScope::Effects)) return {};
    for (const lumo::dsp::EffectDescriptor& d : lumo::dsp::effectTable)
        if (static_cast<std::int32_t>(d.scope) == scope) return d.id;
    return {};
}

std::vector<std::size_t> sectionPresetsFor(const PresetLibrary& library, std::uint32_t scope, std::string_view effect) {
    constexpr std::uint32_t kEffects = static_cast<std::uint32_t>(PatchScope::Effects);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < library.sectionPresets.size(); ++i) {
        const Patch& patch = library.sectionPresets[i].patch();
        const auto s = static_cast<std::uint32_t>(patch.scope);
        if (scope != kEffects) {
            if (s == scope) out.push_back(i);
            continue;
        }
        // A request for Effects takes both patches saved with that scope and patches of a single
        // effect's scope; a section with no row in the effect table is passed over here. The next
        // line then accepts either the stored target or the effect the scope itself names.
        if (s != kEffects && effectScopeName(static_cast<std::int32_t>(s)).empty()) continue;
        if (patch.effectTarget == effect || effectScopeName(static_cast<std::int32_t>(s)) == effect) out.push_back(i);
    }
    return out;
}

Patch initPatch() {
    Patch patch;
    patch.name = "Init";
    patch.wavetable1 = "factory:analog_stack";
    patch.wavetable2 = "factory:analog_stack";
    return patch;
}

std::string presetKey(const PresetEntry& entry) {
    if (entry.factory) return "factory:" + entry.bank + "/" + entry.id;
    if (!entry.legacyKey.empty()) return entry.legacyKey;
    if (!entry.id.empty()) return "user:" + entry.bank + "/" + entry.id;
    // Without an id or a legacyKey the key hangs on category and name, so renaming the entry can
    // change it.
    return std::string(entry.file.empty() ? "factory:" : "user:") + categorySlug(entry.category) + "/" +
           slugify(entry.name);
}

} // namespace lumo::instrument
