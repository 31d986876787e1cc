/*
 * Turns a voice's filter parameters into settings for a left/right filter pair, and runs up to two
 * such pairs over a stereo block. Cutoff is built from the base value, the amp envelope, key
 * tracking and breath, then copied to both channels. A plan decides whether the second pair works
 * on the main buffers or on separate split buffers that are summed into main at the end. A block
 * runs in the order begin, first pair, second pair, finish, as each step uses the buffers the one
 * before it left.
 */
#include "engine/dsp/voice/filter_section.h"
#include "engine/dsp/common/float_functions.h"

#include <bit>
#include <cmath>

namespace lumo::dsp {
namespace {

// NaN fails the first comparison and becomes lo, which makes the integer conversions below well
// defined.
inline float clampSafe(float x, float lo, float hi) { return x >= lo ? (x <= hi ? x : hi) : lo; }

constexpr float kMinCutoff = 20.0f;
constexpr float kMaxCutoff = 20000.0f;

} // namespace

float KeyTrackFactor::of(std::uint32_t noteKey, float keytrack) {
    const auto bits = std::bit_cast<std::uint32_t>(keytrack);
    // Keytrack is compared by bits, so even a NaN matches itself and does not force a new
    // calculation on every call.
    if (!known || noteKey != key || bits != keytrackBits) {
        key = noteKey;
        keytrackBits = bits;
        // The key becomes signed before 60 is subtracted, otherwise lower notes would wrap round.
        // Key 72 gives 2, and keytrack 0.5 then turns that into 1.414.
        float t = exp2Float(static_cast<float>(static_cast<int>(noteKey) - 60) / 12.0f);
        if (keytrack != 1.0f) t = powFloat(t, keytrack);
        factor = t;
        known = true;
    }
    return factor;
}

FilterPairSettings computeFilterPairSettings(const FilterPairInputs& in, std::uint32_t key, float ampLevel,
                                             float breathCutoffFactor) {
    // A fresh memo holds nothing, so this overload works the factor out on every call.
    KeyTrackFactor track;
    return computeFilterPairSettings(in, key, ampLevel, breathCutoffFactor, track);
}

FilterPairSettings computeFilterPairSettings(const FilterPairInputs& in, std::uint32_t key, float ampLevel,
                                             float breathCutoffFactor, KeyTrackFactor& keyTrack) {
    FilterPairSettings s;
    s.choice = static_cast<std::uint32_t>(clampSafe(in.type, 0.0f, 9.0f));
    s.bypass = s.choice == 0 || in.bypass > 0.5f;
    // Choice 0 means off, so the filter's own types start one lower: choice 3 is type 2.
    s.type = s.choice == 0 ? 0u : s.choice - 1u;

    float c = in.cutoff;
    // Full amount at full level lifts the cutoff four octaves; amount 0.5 takes 1000 Hz to 4000
    // Hz. The clamp comes before key tracking, so a sweep already stopped at 20000 Hz still drops
    // to 10000 Hz with a factor of 0.5.
    if (!s.bypass && std::fabs(in.envAmount) > 0.0001f)
        c = clampSafe(c * exp2Float(in.envAmount * ampLevel * 4.0f), kMinCutoff, kMaxCutoff);
    const float track = keyTrack.of(key, in.keytrack);
    s.cutoff = clampSafe(c * track * breathCutoffFactor, kMinCutoff, kMaxCutoff);

    s.resonance = in.resonance;
    s.drive = in.drive;
    s.combDamp = clampSafe(in.combDamp, 0.0f, 1.0f);
    s.vowel = in.vowel;
    s.combMode = static_cast<std::uint32_t>(clampSafe(in.combMode, 0.0f, 1.0f));
    return s;
}

void applyFilterPairSettings(MultimodeFilter& left, MultimodeFilter& right, const FilterPairSettings& s) {
    for (MultimodeFilter* f : {&left, &right}) {
        f->cutoff = s.cutoff;
        f->resonance = s.resonance;
        f->drive = s.drive;
        f->combDamp = s.combDamp;
        f->vowel = s.vowel;
        f->type = s.type;
        f->combMode = s.combMode;
        f->bypass = s.bypass;
    }
}

FilterSectionPlan planFilterSection(float routingValue, float filter2TypeValue, float fmModeValue) {
    auto routing = static_cast<std::uint32_t>(clampSafe(routingValue, 0.0f, 2.0f));
    const auto type2 = static_cast<std::uint32_t>(clampSafe(filter2TypeValue, 0.0f, 9.0f));
    // "Truncated fm_mode is 1" without converting an unchecked float.
    const bool phaseFm = fmModeValue >= 1.0f && fmModeValue < 2.0f;
    // Phase FM rules out routing 2, which falls back to 0.
    if (phaseFm && routing == 2) routing = 0;
    FilterSectionPlan plan;
    plan.filter2 = type2 != 0;
    plan.routing = plan.filter2 ? static_cast<FilterRouting>(routing) : FilterRouting::Series;
    return plan;
}

namespace {

// Filter 2 on the split buffers, added into main at the end.
bool twoPaths(const FilterSectionPlan& plan, const float* splitLeft, const float* splitRight) {
    // Without both split buffers, filter 2 runs on main after filter 1, as in series.
    return plan.filter2 && plan.routing != FilterRouting::Series && splitLeft != nullptr && splitRight != nullptr;
}

} // namespace

void beginFilterSection(const FilterSectionPlan& plan, float* mainLeft, float* mainRight, float* splitLeft,
                        float* splitRight, int n) {
    if (mainLeft == nullptr || mainRight == nullptr || n <= 0) return;
    // Only parallel routing copies main here; with the other split routing, filter 2 takes
    // whatever the caller put in the split buffers.
    if (twoPaths(plan, splitLeft, splitRight) && plan.routing == FilterRouting::Parallel) {
        for (int i = 0; i < n; ++i) {
            splitLeft[i] = mainLeft[i];
            splitRight[i] = mainRight[i];
        }
    }
}

MultimodeFilter::PairJob filterTwoJob(MultimodeFilter* filters, const FilterSectionPlan& plan, float* mainLeft,
                                      float* mainRight, float* splitLeft, float* splitRight) {
    // A null first filter tells the caller that there is no second pass. Otherwise filters must
    // hold four entries: filter 1 left and right, then filter 2 left and right.
    if (filters == nullptr || !plan.filter2) return {nullptr, nullptr, nullptr, nullptr};
    if (twoPaths(plan, splitLeft, splitRight)) return {&filters[2], splitLeft, &filters[3], splitRight};
    return {&filters[2], mainLeft, &filters[3], mainRight};
}

void finishFilterSection(const FilterSectionPlan& plan, float* mainLeft, float* mainRight, const float* splitLeft,
                         const float* splitRight, int n) {
    if (mainLeft == nullptr || mainRight == nullptr || n <= 0 || !twoPaths(plan, splitLeft, splitRight)) return;
    for (int i = 0; i < n; ++i) {
        mainLeft[i] += splitLeft[i];
        mainRight[i] += splitRight[i];
    }
}

void runFilterSection(MultimodeFilter* filters, const FilterSectionPlan& plan, float* mainLeft, float* mainRight,
                      float* splitLeft, float* splitRight, int n) {
    if (filters == nullptr || mainLeft == nullptr || mainRight == nullptr || n <= 0) return;
    // The copy has to come before filter 1, which overwrites main in place; later, the parallel
    // path would receive filtered input.
    beginFilterSection(plan, mainLeft, mainRight, splitLeft, splitRight, n);
    MultimodeFilter::processPair(filters[0], mainLeft, filters[1], mainRight, n);
    const MultimodeFilter::PairJob two = filterTwoJob(filters, plan, mainLeft, mainRight, splitLeft, splitRight);
    if (two.a != nullptr) MultimodeFilter::processPair(*two.a, two.bufferA, *two.b, two.bufferB, n);
    finishFilterSection(plan, mainLeft, mainRight, splitLeft, splitRight, n);
}

} // namespace lumo::dsp
