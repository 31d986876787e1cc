/*
 * Pins down how parameter rows, modulation sources, scopes and patch sections are addressed from
 * outside the table: by hashed host id, by text, by section and by page slot. Where a lookup has
 * an inverse, the tests go both ways and then probe near misses. Many expected values are written
 * out as literals instead of being computed, so a reordered table or a changed hash fails a test
 * rather than moving both sides together.
 */
#include "engine/param_address.h"
#include "engine/params.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {
namespace param_address_test {

using namespace lumo::instrument;
using lumo::dsp::ModScope;
using lumo::dsp::ModSource;

TEST(ParamAddress, EveryHostIdIsDistinctAndMapsBack) {
    std::set<std::uint32_t> ids;
    for (int row = 0; row < kParamCount; ++row) {
        const auto id = hostParamId(row);
        EXPECT_NE(id, 0xFFFFFFFFu);
        // The second member of insert's result is false when the id is already in the set, so two
        // rows hashing to the same id fail here, with the later row named.
        EXPECT_TRUE(ids.insert(id).second) << paramDefs[row].id;
        ASSERT_EQ(paramIndexForHostId(id), static_cast<std::uint32_t>(row)) << paramDefs[row].id;
        EXPECT_EQ(paramIndexForId(paramDefs[row].id), row);
    }
    // Two rows sharing an id would leave the map one entry short.
    EXPECT_EQ(buildHostIdMap().size(), static_cast<std::size_t>(kParamCount));
    // The round trip above would still pass if every id changed in the same way. These literals
    // would not, so they hold both the hash and the text of the two ids in place.
    EXPECT_EQ(hostParamId(ParamRow::osc1_wt_pos), 0x2CE97D66u);
    EXPECT_EQ(hostParamId(ParamRow::master_vol), 0x104FA395u);
    // FNV-1a 32 of the empty text is the offset basis.
    EXPECT_EQ(hostIdForText(""), 2166136261u);
}

TEST(ParamAddress, UnknownIdsGiveNothing) {
    // Text lookup neither folds case nor trims spaces, and a miss gives kNoParam.
    EXPECT_EQ(paramIndexForId(""), kNoParam);
    EXPECT_EQ(paramIndexForId("OSC1_WT_POS"), kNoParam);
    EXPECT_EQ(paramIndexForId("osc1_wt_pos "), kNoParam);
    // Ids next to every row's id (that are not themselves a row's id) and
    // the ends of the range name nothing: the lookup matches exactly.
    std::set<std::uint32_t> ids;
    for (int row = 0; row < kParamCount; ++row) ids.insert(hostParamId(row));
    int probed = 0;
    for (int row = 0; row < kParamCount; ++row) {
        // Flipping the top bit moves the id to the other half of the range, so a lookup that
        // ignored that bit would wrongly find the row.
        for (const std::uint32_t near : {hostParamId(row) - 1u, hostParamId(row) + 1u, hostParamId(row) ^ 0x80000000u}) {
            if (ids.count(near) != 0) continue;
            ++probed;
            EXPECT_FALSE(paramIndexForHostId(near)) << paramDefs[row].id << " " << near;
        }
    }
    // Each row offers three probes and a few may be skipped as real ids. At most nine skips are
    // accepted, which keeps the loop from passing while testing next to nothing.
    EXPECT_GT(probed, 3 * kParamCount - 10);
    EXPECT_FALSE(paramIndexForHostId(0u));
    EXPECT_FALSE(paramIndexForHostId(0xFFFFFFFEu));
    EXPECT_FALSE(paramIndexForHostId(0xFFFFFFFFu));

    // Texts next to every row's id in byte order (shortened, lengthened, or
    // one byte moved) that are not themselves an id name no row either.
    std::set<std::string> texts;
    for (int row = 0; row < kParamCount; ++row) texts.insert(paramDefs[row].id);
    for (int row = 0; row < kParamCount; ++row) {
        const std::string id = paramDefs[row].id;
        std::string lower = id;
        lower.back() = static_cast<char>(lower.back() - 1);
        // For macro1 the variants are macro, macro1_, macro1 followed by byte 0x7F, macro0 and
        // ~macro1. They sort close to the id on either side or, with the leading tilde, after ids
        // that begin with a letter, which is where a search over sorted text could settle on a
        // wrong neighbour.
        for (const std::string& near : {id.substr(0, id.size() - 1), id + "_", id + "\x7f", lower, "~" + id}) {
            if (texts.count(near) != 0) continue;
            EXPECT_EQ(paramIndexForId(near), kNoParam) << near;
        }
    }
    // Byte 0xFF is above all ASCII when read as unsigned and negative when read as a signed char.
    // Whichever way it is compared, it must find no row.
    EXPECT_EQ(paramIndexForId("\xff"), kNoParam);
}

TEST(ParamAddress, SourceNamesRoundTrip) {
    for (std::uint32_t i = 0; i < lumo::dsp::kModSourceCount; ++i) {
        const auto name = modSourceName(i);
        EXPECT_EQ(static_cast<std::uint32_t>(modSourceFromName(name)), i) << name;
        EXPECT_EQ(modSourceFromId(i), static_cast<ModSource>(i));
    }
    // Names match by exact spelling and case. A text that names no source gives None instead of an
    // error, the empty text included.
    const struct { const char* name; ModSource source; } cases[] = {
        {"macro3", ModSource::Macro3},   {"mod_wheel", ModSource::ModWheel}, {"note_length", ModSource::NoteLength},
        {"unknown", ModSource::None},    {"LFO1", ModSource::None},          {"lfo 1", ModSource::None},
        {"modwheel", ModSource::None},   {"Velocity", ModSource::None},      {"", ModSource::None},
    };
    for (const auto& c : cases) EXPECT_EQ(modSourceFromName(c.name), c.source) << c.name;
    EXPECT_EQ(modSourceName(29), "unknown");
    EXPECT_EQ(modSourceName(1000), "unknown");
    EXPECT_FALSE(modSourceFromId(29));
    // The macro sources are not numbered in a row: Macro1 plus 3 is 9, while Macro4 is 25. A
    // macro's source can't be worked out by adding to Macro1.
    EXPECT_EQ(static_cast<int>(ModSource::Macro1), 6);
    EXPECT_EQ(static_cast<int>(ModSource::Macro4), 25);
}

TEST(ParamAddress, ScopeNamesRoundTrip) {
    for (const auto s : {ModScope::Global, ModScope::PerVoice, ModScope::PerNoteCapture})
        EXPECT_EQ(modScopeFromName(modScopeName(s)), s);
    EXPECT_EQ(modScopeName(ModScope::PerNoteCapture), "per_note_capture");
    // Text that is not a scope name reads as Global. The hyphen alone is enough to make per-voice
    // such a text.
    EXPECT_EQ(modScopeFromName(""), ModScope::Global);
    EXPECT_EQ(modScopeFromName("per-voice"), ModScope::Global);
}

TEST(ParamAddress, SectionsCoverTheRowsAsDocumented) {
    // The section of every documented row, as inclusive row ranges: stored
    // section presets were written with these, so no change to the table or
    // to the group sections may move one of these rows.
    using S = PatchScope;
    const struct { int first; int last; PatchScope scope; } documented[] = {
        {0, 27, S::Oscillators},     {28, 28, S::Complete},      {29, 33, S::Filter},        {34, 37, S::Chorus},
        {38, 42, S::Delay},          {43, 47, S::Reverb},        {48, 51, S::Eq},            {52, 54, S::Distortion},
        {55, 76, S::Modulation},     {77, 78, S::Oscillators},   {79, 88, S::Effects},       {89, 95, S::Modulation},
        {96, 99, S::Oscillators},    {100, 100, S::Filter},      {101, 101, S::Chorus},      {102, 107, S::AutoFilter},
        {108, 111, S::Oscillators},  {112, 124, S::Modulation},  {125, 136, S::Oscillators}, {137, 138, S::Modulation},
        {139, 140, S::Delay},        {141, 141, S::Filter},      {142, 142, S::Oscillators}, {143, 150, S::Filter},
        {151, 151, S::Effects},      {152, 152, S::Filter},      {153, 164, S::Oscillators}, {165, 175, S::Modulation},
        {176, 180, S::VolumeShaper}, {181, 212, S::Oscillators}, {213, 213, S::Complete},    {214, 216, S::Reverb},
        {217, 224, S::Tape},         {225, 236, S::Phaser},      {237, 248, S::Flanger},     {249, 252, S::Filter},
        {253, 255, S::Modulation},   {256, 256, S::Distortion},  {257, 260, S::Modulation},  {261, 261, S::Delay},
        {262, 304, S::Oscillators},  {305, 305, S::Reverb},      {306, 308, S::Oscillators}, {309, 318, S::Disperser},
        {319, 319, S::Reverb},       {320, 322, S::Complete},    {323, 328, S::Modulation},  {329, 329, S::Oscillators},
        {330, 335, S::Texture},      {336, 361, S::Modulation},  {362, 366, S::Oscillators}, {367, 368, S::Filter},
        {369, 383, S::Stutter},
    };
    int counts[kPatchScopeCount] = {};
    // Holds the first row not yet covered. After the range 0 to 27 it is 28, so the next range
    // must start there; a gap or an overlap stops the test.
    int next = 0;
    for (const auto& r : documented) {
        ASSERT_EQ(r.first, next) << "the ranges follow each other";
        for (int row = r.first; row <= r.last; ++row) {
            EXPECT_EQ(paramScope(row), r.scope) << paramDefs[row].id;
            ++counts[static_cast<int>(r.scope)];
        }
        next = r.last + 1;
    }
    // Ties the end of the ranges, row 383, to a named row. Rows placed after it in the table are
    // not checked here.
    EXPECT_EQ(next - 1, ParamRow::stutter_position);
    // Indexed by the numeric value of the section, so reordering the enum fails too. The counts
    // add up to 384, the number of rows from 0 to 383.
    const int expected[kPatchScopeCount] = {5, 147, 22, 94, 11, 6, 4, 5, 8, 10, 4, 5, 8, 12, 12, 10, 6, 15};
    for (std::uint32_t s = 0; s < kPatchScopeCount; ++s) EXPECT_EQ(counts[s], expected[s]) << "scope " << s;

    const struct { int row; PatchScope scope; } rows[] = {
        {ParamRow::fx_chain_order, PatchScope::Effects}, {ParamRow::dist_mode, PatchScope::Distortion},
        {ParamRow::osc2_degree, PatchScope::Oscillators}, {ParamRow::reverb_gate, PatchScope::Reverb},
        {ParamRow::filt_dist_order, PatchScope::Filter}, {ParamRow::master_vol, PatchScope::Complete},
        {ParamRow::script_depth, PatchScope::Modulation}, {-1, PatchScope::Complete}, {kNoParam, PatchScope::Complete},
    };
    // The last two entries are not rows at all: an index outside the table is given the section
    // Complete.
    for (const auto& r : rows) EXPECT_EQ(paramScope(r.row), r.scope) << r.row;

    EXPECT_TRUE(patchScopeCovers(PatchScope::Effects, ParamRow::mbsat_mix));
    EXPECT_TRUE(patchScopeCovers(PatchScope::Effects, ParamRow::fx_chain_order));
    EXPECT_TRUE(patchScopeCovers(PatchScope::Effects, ParamRow::stutter_mode));
    EXPECT_FALSE(patchScopeCovers(PatchScope::Effects, ParamRow::master_vol));
    EXPECT_FALSE(patchScopeCovers(PatchScope::Effects, ParamRow::filt_cutoff));
    EXPECT_TRUE(patchScopeCovers(PatchScope::Complete, ParamRow::scale_root));
    EXPECT_FALSE(patchScopeCovers(PatchScope::Filter, ParamRow::scale_root));
    EXPECT_FALSE(patchScopeCovers(PatchScope::Reverb, ParamRow::delay_mix));
    int effectRows = 0;
    // The bool adds 0 or 1 per row. Effects also covers rows whose own section is a single effect,
    // which gives 116 rows in all, not just the 11 that paramScope assigns to it.
    for (int row = 0; row <= ParamRow::stutter_position; ++row)
        effectRows += patchScopeCovers(PatchScope::Effects, row);
    // Section 4 (11 rows) plus the thirteen single-effect sections.
    EXPECT_EQ(effectRows, 11 + 6 + 4 + 5 + 8 + 10 + 4 + 5 + 8 + 12 + 12 + 10 + 6 + 15);
}

TEST(ParamAddress, RemoteControlPages) {
    const auto& pages = remoteControlPages();
    // This must stop the test on a mismatch, because the loop below uses the page number as an
    // index into the six expected entries.
    ASSERT_EQ(pages.size(), 6u);
    const struct { const char* section; const char* name; const char* first; const char* last; } expected[] = {
        {"Main", "Performance", "macro1", "master_vol"},
        {"Oscillators", "Oscillators", "osc1_wt_pos", "osc2_warp_amt"},
        {"Filter", "Filters", "filt_cutoff", "filt2_env_amount"},
        {"Envelopes", "Amp and Mod Env 1", "amp_attack", "modenv1_release"},
        {"Modulation", "LFO 1 and 2", "lfo1_rate", "lfo2_delay_ms"},
        {"Effects", "Effects", "chorus_mix", "dist_mix"},
    };
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].section, expected[i].section);
        EXPECT_EQ(pages[i].name, expected[i].name);
        // Slots between the first and the last are only required to be filled with a row below
        // kParamCount; their ids are not compared.
        for (const auto& slot : pages[i].slots) {
            EXPECT_TRUE(slot.present);
            EXPECT_LT(slot.row, kParamCount);
        }
        // The ids are C strings, so the text has to be compared and not the pointers.
        EXPECT_STREQ(paramDefs[pages[i].slots.front().row].id, expected[i].first);
        EXPECT_STREQ(paramDefs[pages[i].slots.back().row].id, expected[i].last);
    }
    EXPECT_EQ(pages[0].slots[2].row, ParamRow::macro3);
}

TEST(ParamAddress, KnobMotionRows) {
    const int expected[25] = {0, 1, 3, 5, 8, 10, 11, 13, 15, 18, 183, 184, 186, 188, 191,
                              21, 22, 23, 30, 31, 32, 144, 145, 146, 213};
    // Compared place by place, so the order of the list is fixed as well as its members.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(knobMotionRows[static_cast<std::size_t>(i)], expected[i]);
    EXPECT_TRUE(isKnobMotionRow(ParamRow::master_tune));
    EXPECT_FALSE(isKnobMotionRow(ParamRow::master_vol));
}

TEST(ParamAddress, MusicContextNames) {
    // The root is the key folded into 0 to 11, also below zero: 62 gives 2, and both -1 and -13
    // give 11, where a plain C++ remainder would give -1. Scale and tuning are looked up
    // separately, so one can be known while the other is not. An unknown name gives 0, which is
    // also the value of the tuning equal, so only the known flag tells the two apart.
    const struct {
        int key; const char* scale; const char* tuning;
        float root, scaleValue, tuningValue; bool scaleKnown, tuningKnown;
    } cases[] = {
        {-1, "minor", "just", 11, 2, 1, true, true},
        {60, "ionian", "werckmeister", 0, 0, 0, false, false},
        {62, "minor-pentatonic", "meantone", 2, 9, 3, true, true},
        {7, "natural-minor", "equal", 7, 0, 0, false, true},   // our own ids are not host names
        {-13, "major", "Just", 11, 1, 0, true, false},
    };
    for (const auto& c : cases) {
        const auto v = scaleFromNames(c.key, c.scale, c.tuning);
        EXPECT_EQ(v.root, c.root) << c.key;
        EXPECT_EQ(v.scale, c.scaleValue) << c.scale;
        EXPECT_EQ(v.tuning, c.tuningValue) << c.tuning;
        EXPECT_EQ(v.scaleKnown, c.scaleKnown) << c.scale;
        EXPECT_EQ(v.tuningKnown, c.tuningKnown) << c.tuning;
    }
}

} // namespace param_address_test
} // namespace
