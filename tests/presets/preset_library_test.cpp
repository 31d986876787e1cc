/*
 * Checks the preset library against the factory documents built into the program and against user
 * entries made in memory. The first test reads the raw documents and writes them back; the later
 * ones mostly work on the library that factoryPresets() gives, where whole patches and section
 * presets sit in two separate sorted lists. That library is shared between tests, so a test that
 * needs to change a list copies it first. User entries come from userEntry, and buildPresetLibrary
 * or fromEntries turns them into a library. Expected counts and names are literal, so changing the
 * factory set means updating them here.
 */
#include "documents/json_writer.h"
#include "presets/library/preset_library.h"
#include "presets/patch_state.h"
#include "presets/preset_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {
namespace preset_library_test {

namespace {

using namespace lumo::instrument;
using Names = std::vector<std::string>;

// Drops each CR, also one not followed by LF. It is applied to the factory text only, so a CR in
// the writer's output still fails the comparison.
std::string withoutCarriageReturns(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != '\r') out += c;
    return out;
}

// Every factory document reads without a diagnostic, and written again as a
// preset with its own id gives its own text back (the writer ends lines with
// LF only).
TEST(FactoryPresets, EveryDocumentReadsCleanlyAndWritesBack) {
    const auto files = factoryPresetFiles();
    // 69 documents are the 53 whole patches and 16 section presets counted in
    // LibraryCountsAndOrder; adding a document changes both places.
    ASSERT_EQ(files.size(), 69u);
    int crlf = 0;
    for (const FactoryPresetFile& file : files) {
        // Adds the document's path to each failure in this iteration; without it a failure in the
        // loop would not tell which document caused it.
        SCOPED_TRACE(file.path);
        const std::string_view text(file.text, file.length);
        ASSERT_GT(file.length, 0u);
        // The length leaves out the terminator, so this reads the byte just past the counted text
        // and expects it to be there and zero.
        EXPECT_EQ(file.text[file.length], '\0');
        if (text.find("\r\n") != std::string_view::npos) ++crlf;
        PresetRecord record;
        lumo::doc::Diagnostics diags;
        const auto read = readFactoryPatchBytes(record, reinterpret_cast<const std::uint8_t*>(file.text), file.length, diags);
        // Has to stop the test on failure, because the result is dereferenced when the preset is
        // written back.
        ASSERT_TRUE(read);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(diags.empty()) << diags.front().code << " at " << diags.front().path;
        const std::string path = file.path;
        // The bank is the part before the last slash. Without a slash it would be the whole path,
        // and the next check would fail, since the rebuilt path is then longer.
        const std::string bank = path.substr(0, path.rfind('/'));
        EXPECT_EQ(path, bank + "/" + record.document.id + ".json");
        // Banks named after a section hold presets of that scope; a document in another bank, such
        // as "pad", has to have the scope "complete".
        const std::map<std::string, std::string> sectionScopes = {
            {"effects", "effects"}, {"filter", "filter"}, {"modulation", "modulation"}, {"oscillators", "oscillators"}};
        EXPECT_EQ(record.document.scope, sectionScopes.count(bank) ? sectionScopes.at(bank) : "complete");
        // Writing reuses the diagnostics list from reading, so the check after it covers both
        // steps.
        const lumo::doc::Package written = writePresetDocument(record, *read, record.document.id, diags);
        EXPECT_TRUE(diags.empty());
        // Compares text, not parsed values: key order, number format and indentation in a factory
        // document must be just what the writer produces.
        EXPECT_EQ(lumo::json::dump(written.document), withoutCarriageReturns(text));
    }
    // Counts documents with at least one CRLF, so two of the 69 have none. A change of line
    // endings in the stored documents shows up here.
    EXPECT_EQ(crlf, 67);
}

TEST(FactoryPresets, LibraryCountsAndOrder) {
    const PresetLibrary& library = factoryPresets();
    // Both size checks stop the test early, since the loops further down index the first five and
    // six entries directly.
    ASSERT_EQ(library.presets.size(), 53u);
    ASSERT_EQ(library.sectionPresets.size(), 16u);
    std::map<std::string, int> categories;
    for (const PresetEntry& e : library.presets) {
        ++categories[e.category];
        EXPECT_TRUE(e.factory);
        EXPECT_TRUE(e.file.empty());
        // The name is held in the entry and again in its patch; the two have to agree.
        EXPECT_EQ(e.name, e.patch().name);
    }
    // The counts add up to 53. Comparing the complete map also fails on an unexpected category,
    // and it shows that no whole factory patch is in "FX".
    EXPECT_EQ(categories, (std::map<std::string, int>{{"Pad", 8}, {"Lead", 12}, {"Bass", 13}, {"Pluck", 7}, {"Keys", 9}, {"Texture", 4}}));
    std::map<std::string, int> sections;
    std::map<std::string, int> sectionCategories;
    for (const PresetEntry& e : library.sectionPresets) {
        ++sections[e.bank];
        ++sectionCategories[e.category];
    }
    EXPECT_EQ(sections, (std::map<std::string, int>{{"effects", 4}, {"filter", 4}, {"modulation", 4}, {"oscillators", 4}}));
    // Fixes which categories section presets may use, not how many presets each one has.
    for (const auto& [category, count] : sectionCategories)
        EXPECT_TRUE(category == "Pad" || category == "Lead" || category == "Bass" || category == "Pluck") << category;

    Names first;
    for (std::size_t i = 0; i < 5; ++i) first.push_back(library.presets[i].name);
    EXPECT_EQ(first, (Names{"Afro House Pad", "Breath Choir", "Driftfield", "Electropad Glue", "Ethereal Shimmer"}));
    EXPECT_EQ(library.presets.back().name, "Shaker Field");
    EXPECT_EQ(library.presets.back().category, "Texture");
    Names sectionFirst;
    for (std::size_t i = 0; i < 6; ++i) sectionFirst.push_back(library.sectionPresets[i].name);
    // These six come from the filter, oscillators and modulation banks, two each, though each bank
    // has four, so the list is not grouped by bank.
    EXPECT_EQ(sectionFirst, (Names{"Bandpass Nasal", "Bright Highpass", "Clean Sine + Sub", "Detuned Square",
                                   "Dubstep Wobble", "Envelope Pluck"}));
    // Read once: later calls give the same library.
    EXPECT_EQ(&factoryPresets(), &library);
}

TEST(FactoryPresets, TellingRows) {
    const PresetLibrary& library = factoryPresets();
    const auto glue = findPresetByName(library.presets, "Electropad Glue");
    ASSERT_TRUE(glue);
    const PresetEntry& entry = library.presets[*glue];
    EXPECT_EQ(entry.category, "Pad");
    EXPECT_EQ(entry.bank, "pad");
    EXPECT_EQ(entry.id, "electropad-glue");
    EXPECT_EQ(presetKey(entry), "factory:pad/electropad-glue");
    // The four effects presets share one scope; only the effect target tells which unit each is
    // for.
    const std::map<std::string, std::string> targets = {
        {"Lush Reverb", "reverb"}, {"Multiband Crush", "mbsat"}, {"Ping Pong Delay", "delay"}, {"Warm Chorus", "chorus"}};
    for (const auto& [name, target] : targets) {
        const auto index = findPresetByName(library.sectionPresets, name);
        ASSERT_TRUE(index) << name;
        EXPECT_EQ(library.sectionPresets[*index].patch().effectTarget, target);
        EXPECT_EQ(library.sectionPresets[*index].patch().scope, PatchScope::Effects);
    }
    const auto sub = findPresetByName(library.sectionPresets, "Clean Sine + Sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(library.sectionPresets[*sub].id, "clean-sine-sub");
    const auto env = findPresetByName(library.sectionPresets, "Envelope Pluck");
    ASSERT_TRUE(env);
    // The id comes from the document and need not be the slug of the name, which would be
    // "envelope-pluck" here.
    EXPECT_EQ(library.sectionPresets[*env].id, "env-pluck");
}

// Builds a user entry in memory; the path is only a label and no file is written. The scope is
// left at its default, and tests that need a section preset change it through editPatch(). Without
// an id, presetKey falls back to category and name.
PresetEntry userEntry(std::string name, std::string category, std::string id = "") {
    PresetEntry e;
    e.name = std::move(name);
    e.category = std::move(category);
    // The arguments have been moved from by now, so the patch and path must be filled from the
    // entry's own fields.
    e.editPatch().name = e.name;
    e.editPatch().category = e.category;
    e.file = "/presets/" + e.name + ".json";
    e.bank = "mine";
    e.id = std::move(id);
    return e;
}

// Puts the category before the name, so that a failed comparison shows both parts of the sort
// order.
Names namesOf(const std::vector<PresetEntry>& list) {
    Names out;
    for (const PresetEntry& e : list) out.push_back(e.category + "/" + e.name);
    return out;
}

TEST(PresetLibrary, SortOrderWithUserPresets) {
    std::vector<PresetEntry> list;
    for (const auto& [name, category] : std::vector<std::pair<std::string, std::string>>{
             {"apple", "Pad"}, {"Zed", "Pad"}, {"Pad Layers", "Pad"}, {"Pad", "Pad"}, {"Calm", "Ambient"},
             {"Low", "pad"}, {"Noise", ""}, {"Hit", "FX"}, {"Bell", "Keys"}, {"Arp", "Ambient"}, {"Sub", "Bass"}})
        list.push_back(userEntry(name, category));
    sortPresets(list);
    // Listed categories come first in the order of presetCategories(), then the others by byte
    // value: "", "Ambient", "pad". Matching is case-sensitive, so "pad" does not count as "Pad".
    // Names also compare by byte, which puts "Zed" before "apple", and a prefix such as "Pad"
    // before "Pad Layers".
    EXPECT_EQ(namesOf(list), (Names{"Pad/Pad", "Pad/Pad Layers", "Pad/Zed", "Pad/apple", "Bass/Sub", "Keys/Bell",
                                    "FX/Hit", "/Noise", "Ambient/Arp", "Ambient/Calm", "pad/Low"}));

    // Mixed into the factory presets: user presets of other categories come
    // after every listed category.
    std::vector<PresetEntry> user;
    user.push_back(userEntry("Calm", "Ambient"));
    user.push_back(userEntry("Aardvark", "Pad"));
    user.push_back(userEntry("My Osc", "Lead"));
    // The scope, not the category, decides which list an entry joins: this one makes 16 + 1
    // section presets, while the other two make 53 + 2 whole patches.
    user.back().editPatch().scope = PatchScope::Oscillators;
    const PresetLibrary library = buildPresetLibrary(std::move(user));
    ASSERT_EQ(library.presets.size(), 55u);
    ASSERT_EQ(library.sectionPresets.size(), 17u);
    EXPECT_EQ(library.presets.front().name, "Aardvark");
    EXPECT_EQ(library.presets.back().name, "Calm");
    EXPECT_EQ(library.presets[library.presets.size() - 2].name, "Shaker Field");
    EXPECT_TRUE(findPresetByName(library.sectionPresets, "My Osc"));

    // The same order as sorting the factory entries and the user entries
    // joined, ties included: a user preset named like a factory one comes
    // after it, equal user names keep their order.
    const auto keysOf = [](const std::vector<PresetEntry>& list) {
        std::vector<std::string> out;
        // The file path tells entries with equal category and name apart; for factory entries it
        // is empty.
        for (const PresetEntry& e : list) out.push_back(e.category + "/" + e.name + "@" + e.file.string());
        return out;
    };
    // A function rather than a list, because each of the two libraries below consumes its entries
    // by move and needs a fresh set.
    const auto ties = [] {
        std::vector<PresetEntry> u;
        u.push_back(userEntry("Electropad Glue", "Pad", "a"));
        u.push_back(userEntry("Zed", "Bass", "b"));
        u.push_back(userEntry("Electropad Glue", "Pad", "c"));
        // userEntry gives both "Electropad Glue" entries the same path; without a different one a
        // swap of the two would go unseen.
        u.back().file = "/presets/second.json";
        u.push_back(userEntry("Warm Chorus", "FX", "d"));
        u.back().editPatch().scope = PatchScope::Effects;
        return u;
    };
    std::vector<PresetEntry> joined = factoryPresets().presets;
    joined.insert(joined.end(), factoryPresets().sectionPresets.begin(), factoryPresets().sectionPresets.end());
    // Factory entries go in before the user entries, so keeping the input order on ties puts the
    // factory one first.
    for (PresetEntry& e : ties()) joined.push_back(std::move(e));
    const PresetLibrary sorted = PresetLibrary::fromEntries(std::move(joined));
    const PresetLibrary merged = buildPresetLibrary(ties());
    EXPECT_EQ(keysOf(merged.presets), keysOf(sorted.presets));
    EXPECT_EQ(keysOf(merged.sectionPresets), keysOf(sorted.sectionPresets));
}

// Copies of an entry share its patch; editing one copy changes only that copy,
// and a set patch replaces the shared one for that entry alone.
TEST(PresetLibrary, EntryCopiesSharePatchUntilEdited) {
    PresetEntry empty;
    EXPECT_TRUE(empty.patch().name.empty());
    EXPECT_TRUE(empty.patch().parameters.empty());

    PresetEntry original = userEntry("Shared", "Pad");
    original.editPatch().parameters.push_back({"filt_cutoff", 0.25f});
    // Taken after the last edit of the original. The address is compared below to tell a shared
    // patch from a separate one.
    const Patch* before = &original.patch();
    PresetEntry copy = original;
    EXPECT_EQ(&copy.patch(), before);

    // The patch has two holders here, so the edit first gives the copy its own patch, with the
    // unedited fields such as the name carried over, and the original stays at its old address.
    copy.editPatch().parameters.front().value = 0.75f;
    EXPECT_EQ(&original.patch(), before);
    EXPECT_EQ(original.patch().parameters.front().value, 0.25f);
    EXPECT_EQ(copy.patch().parameters.front().value, 0.75f);
    EXPECT_EQ(copy.patch().name, "Shared");
    // The only holder edits in place.
    const Patch* own = &copy.patch();
    copy.editPatch().name = "Own";
    EXPECT_EQ(&copy.patch(), own);

    PresetEntry third = original;
    Patch replacement = original.patch();
    replacement.name = "Replaced";
    third.setPatch(std::move(replacement));
    EXPECT_EQ(third.patch().name, "Replaced");
    EXPECT_EQ(original.patch().name, "Shared");
}

TEST(PresetLibrary, Lookups) {
    const auto& presets = factoryPresets().presets;
    EXPECT_TRUE(findPresetByName(presets, "Electropad Glue"));
    // This lookup needs the exact, complete name, while containsNameNoCase ignores ASCII case but
    // still compares the complete name, trailing space included.
    EXPECT_FALSE(findPresetByName(presets, "electropad glue"));
    EXPECT_FALSE(findPresetByName(presets, "Electropad Glu"));
    EXPECT_FALSE(findPresetByName(presets, ""));
    EXPECT_TRUE(containsNameNoCase(presets, "ELECTROPAD GLUE"));
    EXPECT_TRUE(containsNameNoCase(presets, "electropad glue"));
    EXPECT_FALSE(containsNameNoCase(presets, "electropad glue "));
    EXPECT_FALSE(containsNameNoCase(presets, "Electropad"));
    std::vector<PresetEntry> accents;
    accents.push_back(userEntry("\xC3\x89t\xC3\xA9", "Pad"));  // only ASCII letters fold
    EXPECT_TRUE(containsNameNoCase(accents, "\xC3\x89T\xC3\xA9"));
    // The first letter differs in a byte outside ASCII (89 against A9), which is not folded; the
    // line above differs only in "t" against "T".
    EXPECT_FALSE(containsNameNoCase(accents, "\xC3\xA9t\xC3\xA9"));
}

TEST(PresetLibrary, InsertAndReplace) {
    std::vector<PresetEntry> presets = factoryPresets().presets;
    const std::size_t factoryIndex = *findPresetByName(presets, "Warm Pad");
    const std::size_t index = insertPresetSorted(presets, userEntry("Warm Pad", "Pad", "warm-pad"));
    // On a tie the new entry lands at index + 1, while the returned index is that of the factory
    // entry already there. A caller must not take the result as the new entry's place in this
    // case.
    EXPECT_EQ(index, factoryIndex);
    EXPECT_TRUE(presets[index].factory);
    EXPECT_FALSE(presets[index + 1].factory);
    EXPECT_EQ(presets[index + 1].name, "Warm Pad");

    const std::size_t fresh = insertPresetSorted(presets, userEntry("Aaa", "Lead"));
    EXPECT_EQ(presets[fresh].name, "Aaa");
    // "Aaa" becomes the first Lead, so its neighbour is the last entry of the category before it.
    EXPECT_EQ(presets[fresh - 1].category, "Pad");
    replacePresetAt(presets, fresh, userEntry("Aab", "Lead"));
    EXPECT_EQ(presets[fresh].name, "Aab");
}

TEST(PresetLibrary, SectionPresetsForASection) {
    const PresetLibrary& library = factoryPresets();
    // The scope numbers are 1 oscillators, 2 filter, 3 modulation and 4 effects. The result holds
    // indices into sectionPresets, so it is only good while that list is unchanged.
    const auto names = [&](std::uint32_t scope, std::string_view effect) {
        Names out;
        for (std::size_t i : sectionPresetsFor(library, scope, effect)) out.push_back(library.sectionPresets[i].name);
        return out;
    };
    EXPECT_EQ(names(4, "reverb"), Names{"Lush Reverb"});
    EXPECT_EQ(names(4, "mbsat"), Names{"Multiband Crush"});
    EXPECT_EQ(names(4, "flanger"), Names{});
    // The effect name plays no part outside the effects scope.
    EXPECT_EQ(names(2, "anything"), (Names{"Bandpass Nasal", "Bright Highpass", "Resonant Sweep", "Warm Lowpass"}));
    EXPECT_EQ(names(1, ""), (Names{"Clean Sine + Sub", "Detuned Square", "Fat Saw Stack", "Pad Layers"}));
    EXPECT_EQ(names(3, ""), (Names{"Dubstep Wobble", "Envelope Pluck", "Slow Filter Sweep", "Trance Gate"}));

    // Single-effect scopes are listed by their effect's name; an empty name
    // lists every entry without an effect target.
    std::vector<PresetEntry> entries;
    entries.push_back(userEntry("Plate", "Pad"));
    entries.back().editPatch().scope = PatchScope::Reverb;
    entries.push_back(userEntry("Rack", "Pad"));
    entries.back().editPatch().scope = PatchScope::Effects;
    entries.push_back(userEntry("Shaper", "Pad"));
    entries.back().editPatch().scope = PatchScope::VolumeShaper;
    const PresetLibrary own = PresetLibrary::fromEntries(std::move(entries));
    // The three entries share a category and are already in name order, so their indices are 0, 1
    // and 2. "Plate" has no effect target and is found through its Reverb scope.
    EXPECT_EQ(sectionPresetsFor(own, 4, "reverb"), std::vector<std::size_t>{0});
    EXPECT_EQ(sectionPresetsFor(own, 4, ""), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(sectionPresetsFor(own, 4, "volume_shaper"), std::vector<std::size_t>{2});
    // Scope 9 is Reverb itself, so only the entry with just that scope is listed, not the effects
    // rack.
    EXPECT_EQ(sectionPresetsFor(own, 9, ""), std::vector<std::size_t>{0});
}

// An effect unit's scope is named as documents name it, less the "effect_"
// prefix; the whole-patch and group scopes, and numbers past the last unit,
// name no effect.
TEST(PresetLibrary, EffectScopeNamesAreTheDocumentsUnitNames) {
    // Runs from one below the first scope to one past the last, with a signed counter so that -1
    // can be tested.
    for (std::int32_t scope = -1; scope <= static_cast<std::int32_t>(kPatchScopeCount); ++scope) {
        const bool unit = scope >= static_cast<std::int32_t>(PatchScope::AutoFilter) &&
                          scope < static_cast<std::int32_t>(kPatchScopeCount);
        // Only effect units may reach substr: "effect_reverb" becomes "reverb", but "filter" is
        // shorter than the prefix and substr would throw.
        const std::string want =
            unit ? std::string(scopeName(static_cast<std::uint32_t>(scope))).substr(std::string("effect_").size())
                 : std::string();
        EXPECT_EQ(effectScopeName(scope), want) << scope;
    }
    // A literal check beside the loop, whose expected names are themselves derived from scopeName.
    EXPECT_EQ(effectScopeName(static_cast<std::int32_t>(PatchScope::VolumeShaper)), "volume_shaper");
}

TEST(PresetLibrary, CategoriesInitPatchAndKeys) {
    // The order matters as well as the names, since sortPresets ranks categories by it.
    EXPECT_EQ(presetCategories(), (Names{"Pad", "Lead", "Bass", "Pluck", "Keys", "Texture", "FX"}));

    const Patch init = initPatch();
    EXPECT_EQ(init.name, "Init");
    EXPECT_EQ(init.scope, PatchScope::Complete);
    EXPECT_EQ(init.wavetable1, "factory:analog_stack");
    EXPECT_EQ(init.wavetable2, "factory:analog_stack");
    EXPECT_TRUE(init.parameters.empty());

    PresetEntry mine = userEntry("My Pad", "");
    // Without an id the key is made from slugs: the empty category gives "uncategorized" and "My
    // Pad" gives "my-pad". The prefix then depends on whether the entry has a file, as the next
    // check shows.
    EXPECT_EQ(presetKey(mine), "user:uncategorized/my-pad");
    mine.file.clear();
    EXPECT_EQ(presetKey(mine), "factory:uncategorized/my-pad");
    mine.id = "my-pad-2";
    // With an id the key uses bank and id instead, and the file, still empty here, no longer turns
    // the prefix into "factory".
    EXPECT_EQ(presetKey(mine), "user:mine/my-pad-2");
}

} // namespace

} // namespace preset_library_test
} // namespace
