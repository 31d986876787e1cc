#pragma once
// The voice's filter section without the voice: the settings of one filter
// pair (a stereo filter, two MultimodeFilter objects) from plain working
// values, and the routing of the two pairs over the voice's main and split
// buffers. Everything here runs on the audio thread, once per block, and
// allocates nothing.
//
// Cutoff of a pair (Hz): c = cutoff row, then
//   x 2^(env amount x amp level x 4)   (+-4 octaves at full envelope level),
//   x 2^((key - 60) / 12 x keytrack)    (keytrack 1 follows the keyboard),
//   x the breath's cutoff factor,
// each step limited to 20..20000 Hz.
#include "engine/dsp/voice/multimode_filter.h"
#include "engine/param_table.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace lumo::dsp {

// `FilterRouting` choices of filt_routing.
enum class FilterRouting : std::uint32_t { Series = 0, Parallel = 1, Split = 2 };

// The working values of one filter's rows, as the voice reads them.
struct FilterPairInputs {
    float type = 2.0f;        // filt_type / filt2_type choice (0 off, 1 lp12 .. 9 mg-low24)
    float cutoff = 5000.0f;   // Hz
    float resonance = 0.0f;
    float drive = 0.0f;
    float vowel = 0.5f;
    float envAmount = 0.0f;   // -1..1
    float bypass = 0.0f;      // OnBypass: above 0.5 bypasses
    float combMode = 0.0f;    // CombMode
    float combDamp = 0.0f;
    float keytrack = 1.0f;    // 0..1
};

// What both filters of a pair are given for one block.
struct FilterPairSettings {
    std::uint32_t choice = 0;  // filter-type choice 0..9 (0 = off)
    bool bypass = true;
    std::uint32_t type = 0;    // MultimodeFilter::Type
    float cutoff = 20.0f;      // Hz, 20..20000
    float resonance = 0.0f;
    float drive = 0.0f;
    float vowel = 0.5f;
    float combDamp = 0.0f;     // 0..1
    std::uint32_t combMode = 0;

    // The cutoff the editor's note trace shows: 0 for a bypassed or off filter.
    float traceCutoff() const { return bypass ? 0.0f : cutoff; }
};

// Row numbers of filter 1 (pair 0) and filter 2 (pair 1).
struct FilterRows {
    int type, cutoff, resonance, drive, vowel, envAmount, bypass, combMode, combDamp, keytrack;
};
inline constexpr FilterRows kFilterRows[2] = {
    {lumo::instrument::ParamRow::filt_type, lumo::instrument::ParamRow::filt_cutoff,
     lumo::instrument::ParamRow::filt_reso, lumo::instrument::ParamRow::filt_drive,
     lumo::instrument::ParamRow::filt_formant_vowel, lumo::instrument::ParamRow::filt_env_amount,
     lumo::instrument::ParamRow::filt_bypass, lumo::instrument::ParamRow::filt_comb_mode,
     lumo::instrument::ParamRow::filt_comb_damp, lumo::instrument::ParamRow::filt_keytrack},
    {lumo::instrument::ParamRow::filt2_type, lumo::instrument::ParamRow::filt2_cutoff,
     lumo::instrument::ParamRow::filt2_reso, lumo::instrument::ParamRow::filt2_drive,
     lumo::instrument::ParamRow::filt2_formant_vowel, lumo::instrument::ParamRow::filt2_env_amount,
     lumo::instrument::ParamRow::filt2_bypass, lumo::instrument::ParamRow::filt2_comb_mode,
     lumo::instrument::ParamRow::filt2_comb_damp, lumo::instrument::ParamRow::filt2_keytrack},
};

// Reads pair p's (0 or 1) rows through working(row) -> float, e.g.
// [&](int row) { return params[row].working; }.
template <class Working>
FilterPairInputs readFilterPairInputs(int pair, Working&& working) {
    const FilterRows& r = kFilterRows[pair == 0 ? 0 : 1];
    FilterPairInputs in;
    in.type = working(r.type);
    in.cutoff = working(r.cutoff);
    in.resonance = working(r.resonance);
    in.drive = working(r.drive);
    in.vowel = working(r.vowel);
    in.envAmount = working(r.envAmount);
    in.bypass = working(r.bypass);
    in.combMode = working(r.combMode);
    in.combDamp = working(r.combDamp);
    in.keytrack = working(r.keytrack);
    return in;
}

// The key tracking factor of a pair, 2^((key - 60) / 12) to the power of
// the keytrack row, for the last key and keytrack value (as bits): a note
// keeps both from block to block, so the powers are rarely taken again.
struct KeyTrackFactor {
    std::uint32_t key = 0;
    std::uint32_t keytrackBits = 0;
    float factor = 1.0f;
    bool known = false;
    float of(std::uint32_t key, float keytrack);
};

// The settings of one pair for a note on `key`, with the amp envelope's level
// as the previous block left it and the breath's cutoff factor; `track` keeps
// the key tracking factor from block to block (the same settings).
FilterPairSettings computeFilterPairSettings(const FilterPairInputs& in, std::uint32_t key, float ampLevel,
                                             float breathCutoffFactor, KeyTrackFactor& track);
FilterPairSettings computeFilterPairSettings(const FilterPairInputs& in, std::uint32_t key, float ampLevel,
                                             float breathCutoffFactor);

// Gives both filters of a pair the settings (states are kept).
void applyFilterPairSettings(MultimodeFilter& left, MultimodeFilter& right, const FilterPairSettings& s);

// The settings a pair was last given and what they were worked out from
// (the inputs, key, amp level and breath factor, as bits): the same inputs
// give the same settings, which the pair already holds.
struct FilterPairMemo {
    FilterPairInputs inputs;
    std::uint32_t key = 0;
    std::uint32_t ampLevelBits = 0;
    std::uint32_t breathBits = 0;
    bool known = false;
    FilterPairSettings settings;
    // True when the inputs are those of the settings held; otherwise takes
    // them (the caller then works the settings out).
    bool same(const FilterPairInputs& in, std::uint32_t noteKey, float ampLevel, float breathCutoffFactor) {
        static_assert(sizeof(FilterPairInputs) == 10 * sizeof(float), "the inputs compare as their bytes");
        const auto amp = std::bit_cast<std::uint32_t>(ampLevel);
        const auto breath = std::bit_cast<std::uint32_t>(breathCutoffFactor);
        if (known && noteKey == key && amp == ampLevelBits && breath == breathBits &&
            std::memcmp(&in, &inputs, sizeof(FilterPairInputs)) == 0)
            return true;
        inputs = in;
        key = noteKey;
        ampLevelBits = amp;
        breathBits = breath;
        known = true;
        return false;
    }
};

// How the two pairs run this block: routing after its fall-backs, and whether
// filter 2 is set up and run at all.
struct FilterSectionPlan {
    FilterRouting routing = FilterRouting::Series;
    bool filter2 = false;
};

// From the working values of filt_routing, filt2_type and fm_mode. Filter 2
// "off" turns parallel and split into series with one filter; split falls back
// to series under phase FM, where every oscillator sits in the main group.
FilterSectionPlan planFilterSection(float routingValue, float filter2TypeValue, float fmModeValue);

// Runs the four filters (filter 1 left, filter 1 right, filter 2 left,
// filter 2 right) over n samples of the voice's buffers:
//   series:   main -> filter 1 -> filter 2 (when on) -> main;
//   parallel: split = copy of main; filter 1 on main, filter 2 on split; main += split;
//   split:    filter 1 on main, filter 2 on split (osc 2 and sub); main += split.
// The split buffers are scratch in parallel routing and unused in series.
void runFilterSection(MultimodeFilter* filters, const FilterSectionPlan& plan, float* mainLeft, float* mainRight,
                      float* splitLeft, float* splitRight, int n);

// runFilterSection in four steps, so that each filter of several voices can
// run side by side (MultimodeFilter::processSideBySide): beginFilterSection
// (the copy of parallel routing), filter 1 (filters 0 and 1) over main,
// filter 2 on filterTwoJob's buffers when it names filters, then
// finishFilterSection (the sum of parallel and split routing).
void beginFilterSection(const FilterSectionPlan& plan, float* mainLeft, float* mainRight, float* splitLeft,
                        float* splitRight, int n);
// Filter 2's pair job: filters 2 and 3 over main (series) or split; a and b
// are null when filter 2 is off.
MultimodeFilter::PairJob filterTwoJob(MultimodeFilter* filters, const FilterSectionPlan& plan, float* mainLeft,
                                      float* mainRight, float* splitLeft, float* splitRight);
void finishFilterSection(const FilterSectionPlan& plan, float* mainLeft, float* mainRight, const float* splitLeft,
                         const float* splitRight, int n);

} // namespace lumo::dsp
