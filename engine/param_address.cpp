/*
 * Translates between parameter rows, string ids, host ids, modulation names and patch sections.
 * The compiler builds two sorted lookup tables and a section for each row from paramDefs, and
 * static assertions stop the build when an id or group breaks their rules. At run time the id
 * lookups are binary searches and the section lookup is one array read. Patch coverage builds on
 * the section lookup, and the music-context mapping goes through the choice ids of the scale and
 * tuning rows. The remote-control pages are the exception: they are built on first use.
 */
#include "engine/param_address.h"

#include "engine/params.h"

#include <algorithm>

namespace lumo::instrument {
namespace {

using lumo::dsp::kModSourceCount;

// A row under a key it is looked up by.
template <class Key>
struct RowEntry {
    Key key;
    std::uint32_t row;
};

// Every row under its key, in the key's order; ties keep the lower row first.
template <class Key, class KeyOf>
constexpr std::array<RowEntry<Key>, kParamCount> sortedRows(KeyOf keyOf) {
    std::array<RowEntry<Key>, kParamCount> table{};
    for (int row = 0; row < kParamCount; ++row)
        table[static_cast<std::size_t>(row)] = {keyOf(row), static_cast<std::uint32_t>(row)};
    // std::sort does not keep the order of equal keys, so the row is part of the comparison. That
    // makes a binary search for a repeated key land on its lowest row.
    std::sort(table.begin(), table.end(), [](const RowEntry<Key>& a, const RowEntry<Key>& b) {
        return a.key != b.key ? a.key < b.key : a.row < b.row;
    });
    return table;
}

// The host's ids, and the ids of documents and patches (byte order).
constexpr auto kHostIds = sortedRows<std::uint32_t>([](int row) { return hostParamId(row); });
// The keys are views into the ids of paramDefs, so no text is copied.
constexpr auto kIds =
    sortedRows<std::string_view>([](int row) { return std::string_view(paramDefs[static_cast<std::size_t>(row)].id); });

constexpr bool hostIdsDistinct() {
    // Equal keys are neighbours in a sorted table, so comparing each entry with the one before
    // finds any repeat.
    for (std::size_t i = 1; i < kHostIds.size(); ++i)
        if (kHostIds[i].key == kHostIds[i - 1].key) return false;
    return true;
}
// Two different ids can hash to the same 32 bits. paramIndexForHostId would then reach only the
// lower row, so such an id has to be changed before the build passes.
static_assert(hostIdsDistinct(), "every parameter needs its own host id");
// These two results pin the hash: altering its constants or the way it reads the text fails here
// instead of silently giving parameters new host ids.
static_assert(hostIdForText("osc1_wt_pos") == 0x2CE97D66u);
static_assert(hostIdForText("master_vol") == 0x104FA395u);

// Indexed by the value of ModSource, so the order must follow that enum: sample_and_hold is 8,
// keytrack 23, and macro3 and macro4 sit at 24 and 25, away from macro1 and macro2 at 6 and 7. A
// missing entry would still compile and leave an empty name at the end.
constexpr std::string_view kSourceNames[kModSourceCount] = {
    "lfo1",      "lfo2",        "lfo3",          "lfo4",         "modenv1",          "modenv2",
    "macro1",    "macro2",      "sample_and_hold", "velocity",   "mod_wheel",        "aftertouch",
    "pitch_bend", "mpe_pressure", "mpe_slide",    "mpe_glide",    "chord_complexity", "note_bloom",
    "repetition_bloom", "random_voice1", "random_voice2", "mseg1", "mseg2",           "keytrack",
    "macro3",    "macro4",      "stepseq1",      "stepseq2",     "note_length",
};

// The section of a patch each group of rows (ParamDef::group) belongs to;
// Complete stands for no section (those rows travel only with complete
// patches). A new group needs its line here, or the build stops.
struct GroupSection {
    std::string_view group;
    PatchScope scope;
};
// Groups match as whole strings, not as prefixes: "Character/Breath" goes with the oscillators
// while "Character" goes with modulation, and "FX" does not stand in for "FX/Delay".
constexpr GroupSection kGroupSections[] = {
    {"Osc/Osc 1", PatchScope::Oscillators},       {"Osc/Osc 2", PatchScope::Oscillators},
    {"Osc/Osc 3", PatchScope::Oscillators},       {"Osc/Sub", PatchScope::Oscillators},
    {"Osc/Noise", PatchScope::Oscillators},       {"Osc/FM", PatchScope::Oscillators},
    {"Envelope/Amp", PatchScope::Oscillators},    {"Character/Breath", PatchScope::Oscillators},
    {"Filter", PatchScope::Filter},               {"Character", PatchScope::Modulation},
    {"Mod/LFO 1", PatchScope::Modulation},        {"Mod/LFO 2", PatchScope::Modulation},
    {"Mod/LFO 3", PatchScope::Modulation},        {"Mod/LFO 4", PatchScope::Modulation},
    {"Mod/ModEnv 1", PatchScope::Modulation},     {"Mod/ModEnv 2", PatchScope::Modulation},
    {"Mod/MSEG 1", PatchScope::Modulation},       {"Mod/MSEG 2", PatchScope::Modulation},
    {"Mod/Step Seq 1", PatchScope::Modulation},   {"Mod/Step Seq 2", PatchScope::Modulation},
    {"Mod/Script", PatchScope::Modulation},       {"Mod/Generative", PatchScope::Modulation},
    {"Macros", PatchScope::Modulation},           {"Arp", PatchScope::Modulation},
    {"Perform/Chord", PatchScope::Modulation},    {"FX", PatchScope::Effects},
    {"FX/Multiband Sat", PatchScope::Effects},    {"FX/AutoFilter", PatchScope::AutoFilter},
    {"FX/Distortion", PatchScope::Distortion},    {"FX/Chorus", PatchScope::Chorus},
    {"FX/Delay", PatchScope::Delay},              {"FX/Reverb", PatchScope::Reverb},
    {"FX/EQ", PatchScope::Eq},                    {"FX/Volume Shaper", PatchScope::VolumeShaper},
    {"FX/Tape", PatchScope::Tape},                {"FX/Phaser", PatchScope::Phaser},
    {"FX/Flanger", PatchScope::Flanger},          {"FX/Disperser", PatchScope::Disperser},
    {"FX/Texture", PatchScope::Texture},          {"FX/Stutter", PatchScope::Stutter},
    {"Master", PatchScope::Complete},             {"Perform/Key", PatchScope::Complete},
};

// Rows whose section is not their group's: of the "Character" rows, warmth
// and glide shape the oscillators' sound and travel with them.
struct RowSection {
    int row;
    PatchScope scope;
};
constexpr RowSection kRowSections[] = {
    {ParamRow::osc_warmth, PatchScope::Oscillators},
    {ParamRow::glide_time, PatchScope::Oscillators},
};

// Returns the first matching line's address in the table, which groupSectionsNameGroups relies on
// to spot repeats.
constexpr const GroupSection* groupSection(std::string_view group) {
    for (const auto& g : kGroupSections)
        if (g.group == group) return &g;
    return nullptr;
}

constexpr bool everyGroupHasASection() {
    for (const auto& d : paramDefs)
        if (groupSection(d.group) == nullptr) return false;
    return true;
}
// Each line names a group of the table, once.
constexpr bool groupSectionsNameGroups() {
    for (const auto& g : kGroupSections) {
        // For a repeated group the search finds the earlier line, so the later line's address
        // differs and the check fails.
        if (groupSection(g.group) != &g) return false;
        bool named = false;
        for (const auto& d : paramDefs) named = named || g.group == d.group;
        if (!named) return false;
    }
    return true;
}
static_assert(everyGroupHasASection(), "every group of rows needs its section in kGroupSections");
static_assert(groupSectionsNameGroups(), "kGroupSections names each group of the table once");

constexpr std::array<PatchScope, kParamCount> buildScopes() {
    std::array<PatchScope, kParamCount> scopes{};
    // The pointer is used without a test because everyGroupHasASection has already ruled out a
    // null one.
    for (std::size_t row = 0; row < scopes.size(); ++row) scopes[row] = groupSection(paramDefs[row].group)->scope;
    // Has to run after the group pass, which would otherwise overwrite these sections: glide_time
    // first gets Modulation from its group, then Oscillators here.
    for (const auto& r : kRowSections) scopes[static_cast<std::size_t>(r.row)] = r.scope;
    return scopes;
}
constexpr auto kRowScopes = buildScopes();

// Pairs a scale name as the host spells it with the choice id that the scale_type row uses.
struct ScaleName {
    std::string_view host;
    std::string_view id;
};
// Only minor and the two pentatonic scales are spelled differently on the two sides; the rest are
// listed too because a name not found here counts as unknown.
constexpr ScaleName kScaleNames[] = {
    {"major", "major"},
    {"minor", "natural-minor"},
    {"harmonic-minor", "harmonic-minor"},
    {"dorian", "dorian"},
    {"phrygian", "phrygian"},
    {"lydian", "lydian"},
    {"mixolydian", "mixolydian"},
    {"major-pentatonic", "pentatonic-major"},
    {"minor-pentatonic", "pentatonic-minor"},
    {"blues", "blues"},
};

} // namespace

int paramIndexForId(std::string_view id) {
    using Entry = RowEntry<std::string_view>;
    const auto it = std::lower_bound(kIds.begin(), kIds.end(), id,
                                     [](const Entry& e, std::string_view wanted) { return e.key < wanted; });
    // The search yields the first key not below the wanted id, which may be a different id or the
    // end, so both cases are ruled out before the row is used.
    if (it == kIds.end() || it->key != id) return kNoParam;
    return static_cast<int>(it->row);
}

std::optional<std::uint32_t> paramIndexForHostId(std::uint32_t hostId) {
    const auto it = std::lower_bound(kHostIds.begin(), kHostIds.end(), hostId,
                                     [](const RowEntry<std::uint32_t>& e, std::uint32_t id) { return e.key < id; });
    // The distinct-id assertion means at most one row can match here.
    if (it == kHostIds.end() || it->key != hostId) return std::nullopt;
    return it->row;
}

std::unordered_map<std::uint32_t, std::uint32_t> buildHostIdMap() {
    std::unordered_map<std::uint32_t, std::uint32_t> map;
    map.reserve(kParamCount);
    // emplace leaves an existing entry alone, and rows are added in rising order, which is how the
    // lower row wins.
    for (int row = 0; row < kParamCount; ++row) map.emplace(hostParamId(row), static_cast<std::uint32_t>(row));
    return map;
}

std::string_view modSourceName(std::uint32_t source) {
    // The returned view points at static text, so callers may keep it.
    return source < kModSourceCount ? kSourceNames[source] : std::string_view("unknown");
}

lumo::dsp::ModSource modSourceFromName(std::string_view name) {
    for (std::uint32_t i = 0; i < kModSourceCount; ++i)
        if (kSourceNames[i] == name) return static_cast<lumo::dsp::ModSource>(i);
    return lumo::dsp::ModSource::None;
}

std::optional<lumo::dsp::ModSource> modSourceFromId(std::uint32_t id) {
    // An id of 29 gives nothing here, whereas modSourceFromName reports a failed lookup as
    // ModSource::None.
    if (id >= kModSourceCount) return std::nullopt;
    return static_cast<lumo::dsp::ModSource>(id);
}

std::string_view modScopeName(lumo::dsp::ModScope scope) {
    switch (scope) {
    case lumo::dsp::ModScope::PerVoice: return "per_voice";
    case lumo::dsp::ModScope::PerNoteCapture: return "per_note_capture";
    // A value outside the enum also reads as global, matching how modScopeFromName treats unknown
    // names.
    default: return "global";
    }
}

lumo::dsp::ModScope modScopeFromName(std::string_view name) {
    if (name == "per_voice") return lumo::dsp::ModScope::PerVoice;
    if (name == "per_note_capture") return lumo::dsp::ModScope::PerNoteCapture;
    return lumo::dsp::ModScope::Global;
}

PatchScope paramScope(int row) {
    if (row < 0 || row >= kParamCount) return PatchScope::Complete;
    return kRowScopes[static_cast<std::size_t>(row)];
}

bool patchScopeCovers(PatchScope scope, int row) {
    // Must come before the Complete test: paramScope answers Complete for an invalid row, and such
    // a row would otherwise count as covered.
    if (row < 0 || row >= kParamCount) return false;
    if (scope == PatchScope::Complete) return true;
    const PatchScope section = paramScope(row);
    // Values 5 to 17 are the single effect units, so an Effects patch takes them all: a row of
    // section Reverb (9) is covered by both Effects and Reverb. A new section that is not an
    // effect must not be numbered 5 or above, or Effects patches would include it.
    if (scope == PatchScope::Effects)
        return section == PatchScope::Effects || static_cast<std::uint32_t>(section) >= 5;
    // A row of section Complete matches no partial scope and is left to complete patches.
    return section == scope;
}

const std::vector<RemoteControlPage>& remoteControlPages() {
    // Built once, on the first call, which allocates; later calls return the same vector, so
    // references to it stay valid.
    static const std::vector<RemoteControlPage> pages = [] {
        // Each page must list eight rows. A shorter list would be filled with zeros, and those
        // slots would show row 0 as present.
        const auto page = [](std::string_view section, std::string_view name, std::array<int, 8> rows) {
            RemoteControlPage p{section, name, {}};
            for (std::size_t i = 0; i < rows.size(); ++i) p.slots[i] = {rows[i], true};
            return p;
        };
        using R = ParamRow;
        return std::vector<RemoteControlPage>{
            page("Main", "Performance",
                 {R::macro1, R::macro2, R::macro3, R::macro4, R::filt_cutoff, R::filt_reso, R::filt_env_amount,
                  R::master_vol}),
            page("Oscillators", "Oscillators",
                 {R::osc1_wt_pos, R::osc1_level, R::osc1_detune, R::osc1_warp_amt, R::osc2_wt_pos, R::osc2_level,
                  R::osc2_detune, R::osc2_warp_amt}),
            page("Filter", "Filters",
                 {R::filt_cutoff, R::filt_reso, R::filt_drive, R::filt_env_amount, R::filt2_cutoff, R::filt2_reso,
                  R::filt2_drive, R::filt2_env_amount}),
            page("Envelopes", "Amp and Mod Env 1",
                 {R::amp_attack, R::amp_decay, R::amp_sustain, R::amp_release, R::modenv1_attack, R::modenv1_decay,
                  R::modenv1_sustain, R::modenv1_release}),
            page("Modulation", "LFO 1 and 2",
                 {R::lfo1_rate, R::lfo1_depth, R::lfo1_shape, R::lfo1_delay_ms, R::lfo2_rate, R::lfo2_depth,
                  R::lfo2_shape, R::lfo2_delay_ms}),
            page("Effects", "Effects",
                 {R::chorus_mix, R::delay_mix, R::delay_feedback, R::reverb_mix, R::reverb_size, R::reverb_damp,
                  R::dist_drive, R::dist_mix}),
        };
    }();
    return pages;
}

bool isKnobMotionRow(int row) {
    return std::find(knobMotionRows.begin(), knobMotionRows.end(), row) != knobMotionRows.end();
}

MusicContextValues scaleFromNames(int key, std::string_view scaleName, std::string_view tuningName) {
    MusicContextValues v;
    // The remainder of a negative number is negative in C++, so 12 is added before the second
    // remainder: key -1 gives 11, key 14 gives 2.
    v.root = static_cast<float>(((key % 12) + 12) % 12);
    for (const auto& s : kScaleNames) {
        // The match is exact and case-sensitive; without one, scale stays 0 and scaleKnown stays
        // false, so callers can tell that from a real choice of value 0.
        if (s.host == scaleName) {
            v.scale = valueForChoiceId(ParamRow::scale_type, s.id).value_or(0.0f);
            v.scaleKnown = true;
            break;
        }
    }
    // The tuning name is looked up directly as a choice id, with no table of host spellings in
    // between.
    if (const auto t = valueForChoiceId(ParamRow::tuning_type, tuningName)) {
        v.tuning = *t;
        v.tuningKnown = true;
    }
    return v;
}

} // namespace lumo::instrument
