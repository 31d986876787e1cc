#include "engine/dsp/modulation/mod_matrix.h"

#include "engine/dsp/common/divisions.h"
#include "engine/dsp/common/random.h"
#include "engine/dsp/voice/voice_sources.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace lumo::dsp {

namespace {

using lumo::instrument::kParamCount;
using lumo::instrument::ParamRow;

constexpr std::uint32_t kNoSource = 29;

// Macro 1..4 of a source as 0..3; 4 for any other source.
std::uint32_t macroIndex(std::uint32_t source) {
    switch (static_cast<ModSource>(source)) {
    case ModSource::Macro1: return 0;
    case ModSource::Macro2: return 1;
    case ModSource::Macro3: return 2;
    case ModSource::Macro4: return 3;
    default: return 4;
    }
}

constexpr ModSource kMacroSources[4] = {ModSource::Macro1, ModSource::Macro2, ModSource::Macro3, ModSource::Macro4};

// Rows of global LFO i.
int lfoDepthRow(std::uint32_t i) { return ParamRow::lfo1_depth + 3 * static_cast<int>(i); }
int lfoModeRow(std::uint32_t i) { return ParamRow::lfo1_mode + static_cast<int>(i); }

// The slots the global LFOs and step sequences read, in the order SourceMemo
// keeps them: rate, depth and shape of the four LFOs; mode; sync and
// division; phase, unipolar and one-shot; the two step divisions. (Delay and
// fade count only for an LFO run per voice.)
struct SlotRange {
    int first;
    int count;
    int kept;  // where SourceMemo keeps the first
};
constexpr SlotRange kMemoSlotRanges[] = {{ParamRow::lfo1_rate, 12, 0},
                                        {ParamRow::lfo1_mode, 4, 12},
                                        {ParamRow::lfo1_sync, 8, 16},
                                        {ParamRow::lfo1_phase, 12, 24},
                                        {ParamRow::stepseq1_div, 2, 36}};
static_assert(ParamRow::lfo4_shape == ParamRow::lfo1_rate + 11);
static_assert(ParamRow::lfo4_mode == ParamRow::lfo1_mode + 3);
static_assert(ParamRow::lfo4_division == ParamRow::lfo1_sync + 7);
static_assert(ParamRow::lfo4_oneshot == ParamRow::lfo1_phase + 11);
static_assert(ParamRow::stepseq2_div == ParamRow::stepseq1_div + 1);
static_assert(sizeof(ParamSlot) == sizeof(std::uint64_t));

// The rows of kMemoSlotRanges.
constexpr RowMask memoKeyRows() {
    RowMask rows;
    for (const SlotRange& range : kMemoSlotRanges)
        for (int i = 0; i < range.count; ++i) rows.set(static_cast<std::uint32_t>(range.first + i));
    return rows;
}
constexpr RowMask kMemoKeyRows = memoKeyRows();

// Whether `moved` may hold a row of the key (null: any row may have moved).
bool keyRowsMayHaveMoved(const RowMask* moved) { return moved == nullptr || (*moved & kMemoKeyRows).any(); }

// A slot's two floats as one word.
std::uint64_t slotBits(const ParamSlot& slot) { return std::bit_cast<std::uint64_t>(slot); }

// The bits in which range R's slots differ from the kept ones (0: none). The
// count is a constant so that the loop unrolls.
template <std::size_t R>
std::uint64_t slotsDiffer(const ParamSlot* params, const std::uint64_t* kept) {
    constexpr SlotRange range = kMemoSlotRanges[R];
    std::uint64_t differ = 0;
    for (int i = 0; i < range.count; ++i) differ |= slotBits(params[range.first + i]) ^ kept[range.kept + i];
    return differ;
}

// The sample-and-hold clock's step (4 Hz) and the value's largest move (10
// per second) in a call of `frames` at `rate`.
float holdClockStep(std::int32_t frames, double rate) {
    return static_cast<float>(frames) * 4.0f / static_cast<float>(rate);
}
float holdMaxMove(std::int32_t frames, double rate) {
    return static_cast<float>(frames) / static_cast<float>(rate) * 10.0f;
}

// A row's modulation range: `width`, or for rows wider than 10 the larger of
// `width` (2 % of the span) and the size of the row's unmodulated value.
struct RowRange {
    float width;
    bool proportional;
};
RowRange rowRange(std::uint32_t row) {
    const auto r = static_cast<int>(row);
    if (r == ParamRow::osc1_tune || r == ParamRow::osc2_tune || r == ParamRow::osc3_tune || r == ParamRow::master_tune)
        return {200.0f, false};
    const auto& def = lumo::instrument::paramDefs[row];
    const float w = def.max - def.min;
    if (w > 10.0f) return {0.02f * w, true};
    return {w, false};
}

// The range of a row whose unmodulated value is `value`.
float rangeAt(float width, bool proportional, float value) {
    return proportional ? std::max(width, std::fabs(value)) : width;
}

float sanitizeDepth(float depth) { return std::isnan(depth) ? 0.0f : std::clamp(depth, -1.0f, 1.0f); }
float sanitizeSlew(float ms) { return std::isnan(ms) ? 0.0f : std::max(0.0f, ms); }

// One routing's smoothed source value: a one-pole over the render calls with
// the routing's slew time.
float slewed(float& z, float v, float slewMs, std::int32_t frames, double rate) {
    if (slewMs > 0.0f) {
        const double samples = std::max(1.0, static_cast<double>(slewMs) * 0.001 * rate);
        z += static_cast<float>(1.0 - std::exp(-static_cast<double>(frames) / samples)) * (v - z);
        return z;
    }
    z = v;
    return v;
}

// Index into VoiceSources of a per-voice source (LFOs excluded); Count if none.
std::uint32_t voiceSourceIndex(std::uint32_t source) {
    switch (static_cast<ModSource>(source)) {
    case ModSource::ModEnv1: return VoiceSources::ModEnv1;
    case ModSource::ModEnv2: return VoiceSources::ModEnv2;
    case ModSource::Velocity: return VoiceSources::Velocity;
    case ModSource::Aftertouch: return VoiceSources::PolyPressure;
    case ModSource::MpePressure: return VoiceSources::MpePressure;
    case ModSource::MpeSlide: return VoiceSources::MpeSlide;
    case ModSource::MpeGlide: return VoiceSources::MpeGlide;
    case ModSource::NoteBloom: return VoiceSources::NoteBloom;
    case ModSource::RepetitionBloom: return VoiceSources::RepetitionBloom;
    case ModSource::RandomVoice1: return VoiceSources::RandomVoice1;
    case ModSource::RandomVoice2: return VoiceSources::RandomVoice2;
    case ModSource::Mseg1: return VoiceSources::Mseg1;
    case ModSource::Mseg2: return VoiceSources::Mseg2;
    case ModSource::Keytrack: return VoiceSources::Keytrack;
    case ModSource::NoteLength: return VoiceSources::NoteLength;
    default: return VoiceSources::Count;
    }
}

} // namespace

ModMatrix::ModMatrix() {
    for (std::uint32_t s = 0; s < kSources; ++s) sourceOrder[s] = s;
    for (auto& shape : lfoShapes) fillRisingRamp(shape);
    routings.reserve(64);
    globalSlew.reserve(64);
    // rebuild refills the order on the audio thread: never past this.
    routingOrder.reserve(kMaxRoutings);
    // planVisits fills the routes on the audio thread: never past this.
    globalRoutes_.reserve(kMaxRoutings);
}

// ---- structure ----

std::uint64_t ModMatrix::addRouting(std::uint32_t source, std::uint32_t target, float depth, std::uint32_t scope,
                                    bool audioRate, float slewMs) {
    if (source >= kSources || target >= static_cast<std::uint32_t>(kParamCount) || routings.size() >= kMaxRoutings)
        return ~0ull;
    ModRouting r;
    r.source = source;
    r.target = target;
    r.depth = sanitizeDepth(depth);
    r.scope = scope;
    r.audioRate = audioRate && isAudioRateSource(source) && audioRateTargetSlot(target) < 3;
    r.slewMs = sanitizeSlew(slewMs);
    routings.push_back(r);
    globalSlew.push_back(0.0f);
    for (std::size_t i = 0; i < voiceSlewCount_; ++i) voiceSlews_[i]->resize(routings.size(), 0.0f);
    // rebuild refills the order inside this capacity on the audio thread.
    if (routingOrder.capacity() < kMaxRoutings) routingOrder.reserve(kMaxRoutings);
    dirty = true;
    return routings.size() - 1;
}

void ModMatrix::removeRouting(std::uint64_t index) {
    if (index >= routings.size()) return;
    const auto at = static_cast<std::ptrdiff_t>(index);
    routings.erase(routings.begin() + at);
    globalSlew.erase(globalSlew.begin() + at);
    for (std::size_t i = 0; i < voiceSlewCount_; ++i) {
        std::vector<float>& slews = *voiceSlews_[i];
        if (index < slews.size()) slews.erase(slews.begin() + at);
    }
    dirty = true;
}

void ModMatrix::setDepth(std::uint64_t index, float depth) {
    if (index < routings.size()) routings[index].depth = sanitizeDepth(depth);
}

void ModMatrix::setSlew(std::uint64_t index, float ms) {
    if (index < routings.size()) routings[index].slewMs = sanitizeSlew(ms);
}

bool ModMatrix::setAudioRate(std::uint64_t index, bool on) {
    if (index >= routings.size()) return false;
    ModRouting& r = routings[index];
    r.audioRate = on && isAudioRateSource(r.source) && audioRateTargetSlot(r.target) < 3;
    dirty = true;
    return r.audioRate;
}

void ModMatrix::registerVoiceSlews(std::vector<float>* slews) {
    if (slews == nullptr || voiceSlewCount_ >= kMaxVoiceSlews) return;
    slews->resize(routings.size(), 0.0f);
    voiceSlews_[voiceSlewCount_++] = slews;
}

ModMatrix::RoutingTable ModMatrix::buildRoutingTable(std::span<const ModRouting> list) {
    RoutingTable table;
    table.routings.reserve(std::min(list.size(), kMaxRoutings));
    for (const ModRouting& in : list) {
        if (in.source >= kSources || in.target >= static_cast<std::uint32_t>(kParamCount)) continue;
        if (table.routings.size() >= kMaxRoutings) {
            ++table.beyondLimit;
            continue;
        }
        ModRouting r = in;
        r.depth = sanitizeDepth(in.depth);
        r.audioRate = in.audioRate && isAudioRateSource(in.source) && audioRateTargetSlot(in.target) < 3;
        r.slewMs = sanitizeSlew(in.slewMs);
        table.routings.push_back(r);
    }
    const std::size_t n = table.routings.size();
    table.globalSlew.assign(n, 0.0f);
    for (std::vector<float>& slews : table.voiceSlews) slews.assign(n, 0.0f);
    table.routingOrder.reserve(kMaxRoutings);
    orderRoutings(table.routings, table.sourceOrder, table.routingOrder, table.routingOrderEnds, table.cycleFound,
                  table.audioRateMask);
    return table;
}

void ModMatrix::installRoutingTable(RoutingTable& table, std::span<const std::int32_t> keepSlewsFrom) {
    routings.swap(table.routings);
    globalSlew.swap(table.globalSlew);
    routingOrder.swap(table.routingOrder);
    std::swap(sourceOrder, table.sourceOrder);
    std::swap(routingOrderEnds, table.routingOrderEnds);
    std::swap(cycleFound, table.cycleFound);
    std::swap(audioRateMask, table.audioRateMask);
    visitsPlanned_ = false;
    for (std::size_t i = 0; i < voiceSlewCount_; ++i) voiceSlews_[i]->swap(table.voiceSlews[i]);
    dirty = false;
    // The states the edited routings continue, from the lists just replaced.
    const std::size_t kept = std::min(keepSlewsFrom.size(), routings.size());
    for (std::size_t i = 0; i < kept; ++i) {
        const std::int32_t from = keepSlewsFrom[i];
        if (from < 0) continue;
        const auto f = static_cast<std::size_t>(from);
        if (f < table.globalSlew.size() && i < globalSlew.size()) globalSlew[i] = table.globalSlew[f];
        for (std::size_t v = 0; v < voiceSlewCount_; ++v) {
            std::vector<float>& now = *voiceSlews_[v];
            const std::vector<float>& before = table.voiceSlews[v];
            if (f < before.size() && i < now.size()) now[i] = before[f];
        }
    }
}

std::uint32_t ModMatrix::audioRateTargetSlot(std::uint32_t row) {
    if (row == static_cast<std::uint32_t>(ParamRow::fm_depth)) return 0;
    if (row == static_cast<std::uint32_t>(ParamRow::osc1_tune)) return 1;
    if (row == static_cast<std::uint32_t>(ParamRow::osc2_tune)) return 2;
    return 3;
}

bool ModMatrix::isModulatable(std::uint32_t row) {
    return row != static_cast<std::uint32_t>(ParamRow::osc_warmth) &&
           row != static_cast<std::uint32_t>(ParamRow::osc2_degree);
}

std::uint32_t ModMatrix::sourceOfParameter(std::uint32_t row) {
    const auto r = static_cast<int>(row);
    if (r >= ParamRow::lfo1_rate && r <= ParamRow::lfo4_shape) return static_cast<std::uint32_t>((r - ParamRow::lfo1_rate) / 3);
    if (r >= ParamRow::modenv1_attack && r <= ParamRow::modenv2_release)
        return 4u + static_cast<std::uint32_t>((r - ParamRow::modenv1_attack) / 4);
    if (r == ParamRow::macro1) return 6;
    if (r == ParamRow::macro2) return 7;
    if (r == ParamRow::macro3) return 24;
    if (r == ParamRow::macro4) return 25;
    if (r == ParamRow::stepseq1_div) return 26;
    if (r == ParamRow::stepseq2_div) return 27;
    // The per-LFO rows beside rate, depth and shape: mode, delay, fade, sync,
    // division, phase, unipolar and one-shot, four rows each in LFO order.
    static constexpr int lfoRowGroups[] = {ParamRow::lfo1_mode,  ParamRow::lfo1_delay_ms, ParamRow::lfo1_fade_ms,
                                           ParamRow::lfo1_sync,  ParamRow::lfo1_division, ParamRow::lfo1_phase,
                                           ParamRow::lfo1_unipolar, ParamRow::lfo1_oneshot};
    for (const int first : lfoRowGroups)
        if (r >= first && r < first + 4) return static_cast<std::uint32_t>(r - first);
    if (r == ParamRow::mseg1_sync || r == ParamRow::mseg1_division || r == ParamRow::mseg1_rate) return 21;
    if (r == ParamRow::mseg2_sync || r == ParamRow::mseg2_division || r == ParamRow::mseg2_rate) return 22;
    if (r >= ParamRow::modenv1_delay && r <= ParamRow::modenv2_release_curve)
        return 4u + static_cast<std::uint32_t>((r - ParamRow::modenv1_delay) / 5);
    return kNoSource;
}

float ModMatrix::modRange(std::uint32_t row, float value) {
    const RowRange range = rowRange(row);
    return rangeAt(range.width, range.proportional, value);
}

// ---- running state ----

void ModMatrix::prepare(double rate, std::int32_t maxBlock) {
    sampleRate = rate;
    for (Lfo& l : lfos) l.sampleRate = rate;
    for (auto& buffer : lfoBuffers) buffer.assign(static_cast<std::size_t>(std::max(1, maxBlock)), 0.0f);
    forgetSourceConstants();
}

void ModMatrix::reset() {
    // sourceValues keep what the last calls showed.
    settleShownValues();
    for (Lfo& l : lfos) {
        l = Lfo{};
        l.sampleRate = sampleRate;
    }
    std::fill(globalSlew.begin(), globalSlew.end(), 0.0f);
    stepPhase[0] = stepPhase[1] = 0.0;
    currentStep[0] = currentStep[1] = 0;
    chordValue = 0.0f;
    modWheel = aftertouch = pitchBend = 0.0f;
    shPhase = shValue = shTarget = 0.0f;
    shState = 777;
    for (auto& buffer : lfoBuffers) std::fill(buffer.begin(), buffer.end(), 0.0f);
    forgetSourceConstants();
}

void ModMatrix::rebuild() {
    orderRoutings(routings, sourceOrder, routingOrder, routingOrderEnds, cycleFound, audioRateMask);
    visitsPlanned_ = false;
    dirty = false;
}

void ModMatrix::planVisits() {
    unroutedLfos_ = 0xFu;
    memoRowsRouted_ = false;
    forgetSourceConstants();
    std::uint32_t targetedMacros = 0;
    for (const ModRouting& r : routings) {
        if (r.source < 4) unroutedLfos_ &= ~(1u << r.source);
        // Only the global pass writes the engine's rows.
        const std::uint32_t owner = sourceOfParameter(r.target);
        if (r.scope == 0 && !r.audioRate &&
            (owner < 4 || owner == static_cast<std::uint32_t>(ModSource::StepSeq1) ||
             owner == static_cast<std::uint32_t>(ModSource::StepSeq2)))
            memoRowsRouted_ = true;
        for (std::uint32_t m = 0; m < 4; ++m)
            if (r.target == static_cast<std::uint32_t>(lumo::instrument::macroParamRows[m])) targetedMacros |= 1u << m;
    }
    keptVisits_.planned = false;
    visitCount_ = 0;
    static_assert(kMaxRoutings <= 0x10000 && kParamCount <= 0x10000);  // GlobalRoute's two indices
    globalRoutes_.clear();  // capacity for kMaxRoutings was reserved beforehand
    std::uint32_t begin = 0;
    for (std::uint32_t place = 0; place < kSources; ++place) {
        const std::uint32_t s = sourceOrder[place];
        const bool hasRoutings = routingOrderEnds[place] > begin;
        for (std::uint32_t k = begin; k < routingOrderEnds[place]; ++k) {
            const auto i = static_cast<std::uint32_t>(routingOrder[k]);
            const ModRouting& r = routings[i];
            if (r.source != s || r.scope != 0 || r.audioRate) continue;
            const RowRange range = rowRange(r.target);
            const auto& def = lumo::instrument::paramDefs[r.target];
            globalRoutes_.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(r.target), range.width,
                                     def.min, def.max, range.proportional});
        }
        globalRouteEnds_[place] = static_cast<std::uint32_t>(globalRoutes_.size());
        begin = routingOrderEnds[place];
        const std::uint32_t macro = macroIndex(s);
        if (macro < 4 && !hasRoutings && (targetedMacros & (1u << macro)) == 0) continue;
        const auto source = static_cast<ModSource>(s);
        const bool keepsStateOrReadsRows =
            s < 4 || source == ModSource::StepSeq1 || source == ModSource::StepSeq2 || macro < 4;
        // The per-voice sources have no global value: their places apply nothing.
        const bool globalValue = keepsStateOrReadsRows || source == ModSource::SampleAndHold ||
                                 source == ModSource::ModWheel || source == ModSource::Aftertouch ||
                                 source == ModSource::PitchBend || source == ModSource::ChordComplexity;
        if (keepsStateOrReadsRows || (hasRoutings && globalValue))
            visitPlaces_[visitCount_++] = static_cast<std::uint8_t>(place);
    }
    visitsPlanned_ = true;
}

void ModMatrix::orderRoutings(const std::vector<ModRouting>& routings, std::array<std::uint32_t, kSources>& sources,
                              std::vector<std::uint64_t>& order, std::array<std::uint32_t, kSources>& ends,
                              bool& cycle, std::uint32_t& mask) {
    mask = 0;
    for (const ModRouting& r : routings)
        if (r.audioRate && r.source < 4) mask |= 1u << r.source;

    // Kahn's order over the sources: a routing into the settings of source t
    // makes its own source an edge source -> t (repeated edges count again).
    std::uint32_t incoming[kSources] = {};
    for (const ModRouting& r : routings) {
        const std::uint32_t t = sourceOfParameter(r.target);
        if (t != kNoSource && t != r.source && r.source < kSources) ++incoming[t];
    }
    std::uint32_t queue[kSources];
    std::size_t head = 0;
    std::size_t tail = 0;
    for (std::uint32_t s = 0; s < kSources; ++s)
        if (incoming[s] == 0) queue[tail++] = s;
    bool placed[kSources] = {};
    std::size_t count = 0;
    while (head < tail) {
        const std::uint32_t s = queue[head++];
        sources[count++] = s;
        placed[s] = true;
        for (const ModRouting& r : routings) {
            if (r.source != s) continue;
            const std::uint32_t t = sourceOfParameter(r.target);
            if (t == kNoSource || t == s) continue;
            if (--incoming[t] == 0) queue[tail++] = t;
        }
    }
    cycle = count < kSources;
    for (std::uint32_t s = 0; s < kSources; ++s)
        if (!placed[s]) sources[count++] = s;

    order.clear();  // capacity for kMaxRoutings was reserved beforehand
    for (std::uint32_t place = 0; place < kSources; ++place) {
        for (std::size_t i = 0; i < routings.size(); ++i)
            if (routings[i].source == sources[place]) order.push_back(i);
        ends[place] = static_cast<std::uint32_t>(order.size());
    }
}

float ModMatrix::stepSequenceValue(int which, const ParamSlot* params, std::int32_t frames) {
    const StepSequencer& seq = steps[which];
    const int length = std::clamp(seq.length, 1, 16);
    const float division = params[which == 0 ? ParamRow::stepseq1_div : ParamRow::stepseq2_div].working;
    if (!(std::isfinite(hostBeat) && hostBeat >= 0.0)) {
        // The step advance of a block, taken again only when the frames, rate,
        // tempo or division moved (compared as bits).
        StepAdvance& memo = stepAdvance_[which];
        const auto rateBits = std::bit_cast<std::uint64_t>(sampleRate);
        const auto tempoBits = std::bit_cast<std::uint64_t>(tempo);
        const auto divisionBits = std::bit_cast<std::uint32_t>(division);
        if (!memo.known || memo.frames != frames || memo.sampleRateBits != rateBits || memo.tempoBits != tempoBits ||
            memo.divisionBits != divisionBits) {
            memo.frames = frames;
            memo.sampleRateBits = rateBits;
            memo.tempoBits = tempoBits;
            memo.divisionBits = divisionBits;
            memo.beats = divisionBeats(divisionIndex(division));
            memo.advance = static_cast<double>(frames) / sampleRate * (tempo / 60.0) / memo.beats;
            memo.known = true;
        }
        sourceMemo_.freeSteps[static_cast<std::size_t>(which)] = true;
        return stepFreeRunning(which, memo);
    }
    sourceMemo_.freeSteps[static_cast<std::size_t>(which)] = false;
    int step = 0;
    const double beats = divisionBeats(divisionIndex(division));
    if (beats > 0.0) {
        double position = hostBeat / beats;
        if (!std::isfinite(position)) position = 0.0;  // overflowed: no usable step, the first
        const double whole = std::floor(position);
        // whole mod length in double precision: the host's beat may be huge.
        double m = whole - std::floor(whole / length) * length;
        if (!(m >= 0.0 && m < static_cast<double>(length))) m = 0.0;
        step = std::clamp(static_cast<int>(m), 0, length - 1);
        stepPhase[which] = (position - whole) + step;
    }
    currentStep[which] = static_cast<std::uint32_t>(step);
    return seq.values[step];
}

inline float ModMatrix::stepFreeRunning(int which, const StepAdvance& advance) {
    const StepSequencer& seq = steps[which];
    const int length = std::clamp(seq.length, 1, 16);
    int step = 0;
    if (advance.beats > 0.0) {
        stepPhase[which] += advance.advance;
        if (!(stepPhase[which] < length)) stepPhase[which] = std::fmod(stepPhase[which], static_cast<double>(length));
        if (!(stepPhase[which] >= 0.0)) stepPhase[which] = 0.0;
        // 0 <= stepPhase < length here: its whole part is the step.
        step = static_cast<int>(stepPhase[which]);
    }
    currentStep[which] = static_cast<std::uint32_t>(step);
    return seq.values[step];
}

// A synced global LFO follows the host's beat clock.
void ModMatrix::followHostBeat(Lfo& lfo, float sync, float division) const {
    if (sync > 0.5f && tempo > 0.0 && std::isfinite(hostBeat) && hostBeat >= 0.0) {
        const double beats = divisionBeats(divisionIndex(division));
        const double p = hostBeat / beats;
        lfo.phase = std::isfinite(p) ? p - std::floor(p) : 0.0;
    }
}

// Global LFO s: its rows read, its state advanced by the call. An LFO no
// routing reads has had its chance at advanceUnreadLfo before this.
float ModMatrix::globalLfoValue(std::uint32_t s, ParamSlot* params, std::int32_t frames, bool& yields) {
    if ((shownLater_ & (1u << s)) != 0) settleShownValue(s);
    SourceMemo& memo = sourceMemo_;
    memo.path[s] = LfoPath::Full;
    const LfoRowValues rows = readLfoRows(static_cast<int>(s), [params](int row) { return params[row].working; });
    Lfo& lfo = lfos[s];
    const std::uint32_t shape = lfoShapeIndex(rows.shape);
    const bool perVoice = rows.mode > 0.5f;
    lfo.phaseOffset = rows.phase - std::floor(rows.phase);
    lfo.unipolar = rows.unipolar > 0.5f;
    lfo.oneShot = rows.oneShot > 0.5f && perVoice;
    const float rate = lfoRateHz(rows.rate, rows.sync, rows.division, tempo);
    if (!perVoice) followHostBeat(lfo, rows.sync, rows.division);
    const float depth = params[lfoDepthRow(s)].working;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(static_cast<std::size_t>(frames), lfoBuffers[s].size()));
    if (((audioRateMask >> s) & 1u) && !perVoice) {
        lfo.render(rate, shape, n, lfoBuffers[s].data(), lfoShapes[s]);
        renderedMask |= 1u << s;
        return (n > 0 ? lfoBuffers[s][n - 1] : lfo.lastValue) * depth;
    }
    const float v = lfo.value(rate, shape, n, lfoShapes[s]);
    if (perVoice) {
        yields = false;
        return 0.0f;
    }
    memo.path[s] = LfoPath::Valued;
    memo.rate[s] = rate;
    memo.shape[s] = shape;
    memo.span[s] = n;
    memo.depth[s] = depth;
    return v * depth;
}

// globalLfoValue of a call whose key (sourceMemoMatches) is that of the call
// that took path Valued, without a host beat. That call left the phase offset,
// unipolar and one-shot settings as this one would set them (only reset,
// which forgets the constants, changes them in between).
float ModMatrix::keptLfoValue(std::uint32_t s) {
    const SourceMemo& memo = sourceMemo_;
    return lfos[s].value(memo.rate[s], memo.shape[s], memo.span[s], lfoShapes[s]) * memo.depth[s];
}

// Global LFO s when no routing reads it and it runs globally: the state moves
// as globalLfoValue's call would move it, and the rows its value needs are
// kept for settleShownValue. False, with nothing changed, where the value's
// call keeps more state than the phase (see Lfo::advanceUnread) or the LFO
// runs per voice.
inline bool ModMatrix::advanceUnreadLfo(std::uint32_t s, const ParamSlot* params, std::int32_t frames) {
    const LfoRows rows = lfoRows(static_cast<int>(s));
    if (params[rows.mode].working > 0.5f) return false;
    Lfo& lfo = lfos[s];
    const std::uint32_t shape = lfoShapeIndex(params[rows.shape].working);
    if (!lfo.keepsOnlyPhase(shape)) return false;
    lfo.oneShot = false;
    const float sync = params[rows.sync].working;
    const float division = params[rows.division].working;
    const float rate = lfoRateHz(params[rows.rate].working, sync, division, tempo);
    followHostBeat(lfo, sync, division);
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(static_cast<std::size_t>(frames), lfoBuffers[s].size()));
    lfo.advanceUnread(rate, n);
    sourceMemo_.path[s] = LfoPath::Unread;
    sourceMemo_.advance[s] = lfo.advanceMemo.advance;  // what advanceUnread added
    shownLater_ |= 1u << s;
    shownShape_[s] = shape;
    shownDepth_[s] = params[lfoDepthRow(s)].working;
    shownPhase_[s] = params[rows.phase].working;
    shownUnipolar_[s] = params[rows.unipolar].working;
    return true;
}

void ModMatrix::keepSourceMemoKey(const ParamSlot* params, std::int32_t frames) {
    SourceMemo& memo = sourceMemo_;
    for (const SlotRange& range : kMemoSlotRanges)
        for (int i = 0; i < range.count; ++i)
            memo.rows[static_cast<std::size_t>(range.kept + i)] = slotBits(params[range.first + i]);
    memo.frames = frames;
    memo.tempoBits = std::bit_cast<std::uint64_t>(tempo);
    memo.sampleRateBits = std::bit_cast<std::uint64_t>(sampleRate);
    memo.holdClockStep = holdClockStep(frames, sampleRate);
    memo.holdMaxMove = holdMaxMove(frames, sampleRate);
    memo.path.fill(LfoPath::Full);
    memo.freeSteps.fill(false);
    memo.known = true;
}

inline bool ModMatrix::sourceMemoMatches(const ParamSlot* params, std::int32_t frames, const RowMask* moved) {
    static_assert(12 + 4 + 8 + 12 + 2 == kMemoSlots);
    const SourceMemo& memo = sourceMemo_;
    // Compared as bits: NaN and -0 rows match only themselves. Rows that did
    // not move since the call before hold the bits that call began with, which
    // it compared or kept.
    const std::uint64_t* kept = memo.rows.data();
    std::uint64_t differ = 0;
    if (keyRowsMayHaveMoved(moved))
        differ = slotsDiffer<0>(params, kept) | slotsDiffer<1>(params, kept) | slotsDiffer<2>(params, kept) |
                 slotsDiffer<3>(params, kept) | slotsDiffer<4>(params, kept);
    const auto tempoBits = std::bit_cast<std::uint64_t>(tempo);
    const auto rateBits = std::bit_cast<std::uint64_t>(sampleRate);
    if (!memo.known || differ != 0 || memo.frames != frames || memo.tempoBits != tempoBits ||
        memo.sampleRateBits != rateBits) {
        keepSourceMemoKey(params, frames);
        return false;
    }
    // A routing into the key's rows changes them during the call; a host's
    // beat moves a synced LFO's phase and places the steps.
    return !memoRowsRouted_ && !(std::isfinite(hostBeat) && hostBeat >= 0.0);
}

void ModMatrix::settleShownValue(std::uint32_t s) {
    shownLater_ &= ~(1u << s);
    Lfo& lfo = lfos[s];
    lfo.phaseOffset = shownPhase_[s] - std::floor(shownPhase_[s]);
    lfo.unipolar = shownUnipolar_[s] > 0.5f;
    sourceValues[s] = lfo.valueAtPhase(shownShape_[s]) * shownDepth_[s];
}

void ModMatrix::settleShownValues() {
    for (std::uint32_t bits = shownLater_; bits != 0; bits &= bits - 1)
        settleShownValue(static_cast<std::uint32_t>(std::countr_zero(bits)));
}

// The value of source s for this render call; `yields` false when a global
// value does not exist (per-voice sources, an LFO running per voice). The
// sources that only read a value stay inline in renderGlobalSources's loop.
inline float ModMatrix::globalSourceValue(std::uint32_t s, ParamSlot* params, std::int32_t frames, bool& yields) {
    yields = true;
    if (s < 4) return globalLfoValue(s, params, frames, yields);
    switch (static_cast<ModSource>(s)) {
    case ModSource::Macro1: return params[ParamRow::macro1].working;
    case ModSource::Macro2: return params[ParamRow::macro2].working;
    case ModSource::Macro3: return params[ParamRow::macro3].working;
    case ModSource::Macro4: return params[ParamRow::macro4].working;
    case ModSource::SampleAndHold: return shValue;
    case ModSource::ModWheel: return modWheel;
    case ModSource::Aftertouch: return aftertouch;
    case ModSource::PitchBend: return pitchBend;
    case ModSource::ChordComplexity: return chordValue;
    case ModSource::StepSeq1: return stepSequenceValue(0, params, frames);
    case ModSource::StepSeq2: return stepSequenceValue(1, params, frames);
    default: yields = false; return 0.0f;
    }
}

inline void ModMatrix::applyGlobalRouting(std::size_t i, std::uint32_t s, float value, ParamSlot* params,
                                          std::int32_t frames) {
    const ModRouting& r = routings[i];
    if (r.source != s || r.scope != 0 || r.audioRate) return;
    const float v = slewed(globalSlew[i], value, r.slewMs, frames, sampleRate);
    ParamSlot& slot = params[r.target];
    slot.working = clampToRow(static_cast<int>(r.target), slot.working + v * r.depth * modRange(r.target, slot.value));
    writtenRows.set(r.target);
}

inline void ModMatrix::applyPlace(std::uint32_t place, std::uint32_t s, float value, ParamSlot* params,
                                  std::int32_t frames) {
    sourceValues[s] = value;
    const std::uint32_t end = globalRouteEnds_[place];
    for (std::uint32_t k = place == 0 ? 0 : globalRouteEnds_[place - 1]; k < end; ++k) {
        const GlobalRoute& route = globalRoutes_[k];
        const ModRouting& r = routings[route.routing];
        const float v = slewed(globalSlew[route.routing], value, r.slewMs, frames, sampleRate);
        ParamSlot& slot = params[route.target];
        const float range = rangeAt(route.width, route.proportional, slot.value);
        slot.working = std::clamp(slot.working + v * r.depth * range, route.low, route.high);
        writtenRows.set(route.target);
    }
}

inline void ModMatrix::visitPlace(std::uint32_t place, ParamSlot* params, std::int32_t frames) {
    const std::uint32_t s = sourceOrder[place];
    // An LFO no routing reads (it has no routings to apply either).
    if (s < 4 && ((unroutedLfos_ >> s) & 1u) != 0 && advanceUnreadLfo(s, params, frames)) return;
    bool yields = true;
    const float value = globalSourceValue(s, params, frames, yields);
    if (yields) applyPlace(place, s, value, params, frames);
}

// Sample-and-hold: the clock draws a new target as it wraps, which the value
// follows by at most maxMove.
inline void ModMatrix::stepSampleAndHold(float clockStep, float maxMove) {
    const float p = shPhase + clockStep;
    shPhase = p - std::floor(p);
    if (p >= 1.0f) shTarget = 2.0f * (static_cast<float>(xorshift32(shState)) * 2.3283064365386963e-10f) - 1.0f;
    shValue += std::clamp(shTarget - shValue, -maxMove, maxMove);
}

std::uint64_t ModMatrix::keptVisitsKey() const {
    return std::bit_cast<std::uint32_t>(sourceMemo_.path) |
           static_cast<std::uint64_t>(std::bit_cast<std::uint16_t>(sourceMemo_.freeSteps)) << 32;
}

void ModMatrix::planKeptVisits(std::uint64_t key) {
    KeptVisits& plan = keptVisits_;
    plan.key = key;
    plan.phaseOnly = 0;
    plan.valuedAlone = 0;
    plan.stepsAlone = 0;
    plan.count = 0;
    for (std::uint32_t v = 0; v < visitCount_; ++v) {
        const std::uint32_t place = visitPlaces_[v];
        const std::uint32_t s = sourceOrder[place];
        const LfoPath path = s < 4 ? sourceMemo_.path[s] : LfoPath::Full;
        // Such an LFO has no routings and its phase is its own: it moves
        // with the others at the start.
        if (path == LfoPath::Unread) {
            plan.phaseOnly |= 1u << s;
            continue;
        }
        const std::size_t seq = s - static_cast<std::uint32_t>(ModSource::StepSeq1);
        KeptVisit way = KeptVisit::Full;
        if (path == LfoPath::Valued)
            way = KeptVisit::Valued;
        else if (seq < 2 && sourceMemo_.freeSteps[seq])
            way = KeptVisit::FreeSteps;
        // Without routings, a kept value changes only its source's own state
        // and shown value: it goes with the first ones.
        const bool alone = globalRouteEnds_[place] == (place == 0 ? 0 : globalRouteEnds_[place - 1]);
        if (alone && way == KeptVisit::Valued) {
            plan.valuedAlone |= 1u << s;
            continue;
        }
        if (alone && way == KeptVisit::FreeSteps) {
            plan.stepsAlone |= 1u << seq;
            continue;
        }
        plan.places[plan.count] = static_cast<std::uint8_t>(place);
        plan.ways[plan.count] = way;
        ++plan.count;
    }
    plan.planned = true;
}

// The LFOs repeat the paths they took in the call before, the free-running
// step sequences step by its advance; every other visit is as in any call.
inline void ModMatrix::renderKeptVisits(ParamSlot* params, std::int32_t frames) {
    const std::uint64_t key = keptVisitsKey();
    if (!keptVisits_.planned || keptVisits_.key != key) planKeptVisits(key);
    const KeptVisits& plan = keptVisits_;
    for (std::uint32_t bits = plan.phaseOnly; bits != 0; bits &= bits - 1) {
        const auto s = static_cast<std::uint32_t>(std::countr_zero(bits));
        Lfo& lfo = lfos[s];
        lfo.phase = lfoPhaseFrac(lfo.phase + sourceMemo_.advance[s]);
    }
    shownLater_ |= plan.phaseOnly;
    for (std::uint32_t bits = plan.valuedAlone; bits != 0; bits &= bits - 1) {
        const auto s = static_cast<std::uint32_t>(std::countr_zero(bits));
        sourceValues[s] = keptLfoValue(s);
    }
    for (std::uint32_t bits = plan.stepsAlone; bits != 0; bits &= bits - 1) {
        const auto seq = std::countr_zero(bits);
        sourceValues[static_cast<std::uint32_t>(ModSource::StepSeq1) + static_cast<std::uint32_t>(seq)] =
            stepFreeRunning(seq, stepAdvance_[seq]);
    }
    for (std::uint32_t v = 0; v < plan.count; ++v) {
        const std::uint32_t place = plan.places[v];
        switch (plan.ways[v]) {
        case KeptVisit::Valued: {
            const std::uint32_t s = sourceOrder[place];
            applyPlace(place, s, keptLfoValue(s), params, frames);
            break;
        }
        case KeptVisit::FreeSteps: {
            const std::uint32_t s = sourceOrder[place];
            const auto seq = static_cast<int>(s - static_cast<std::uint32_t>(ModSource::StepSeq1));
            applyPlace(place, s, stepFreeRunning(seq, stepAdvance_[seq]), params, frames);
            break;
        }
        case KeptVisit::Full: visitPlace(place, params, frames); break;
        }
    }
}

void ModMatrix::renderGlobalSources(ParamSlot* params, std::int32_t frames, const RowMask* moved) {
    if (dirty) rebuild();
    renderedMask = 0;
    writtenRows.clear();

    const bool ordered = routingOrder.size() == routings.size();
    if (ordered) {
        if (!visitsPlanned_) planVisits();
        // The constants of the LFOs and step sequences come from the call
        // before while their rows and the call's frames, tempo and rate keep
        // their bits; then an LFO repeats the path it took there.
        const bool keepConstants = sourceMemoMatches(params, frames, moved);
        stepSampleAndHold(sourceMemo_.holdClockStep, sourceMemo_.holdMaxMove);
        // The sources that keep no state and read no rows show the same value
        // wherever it is read; their routings are applied at their place.
        sourceValues[static_cast<std::uint32_t>(ModSource::SampleAndHold)] = shValue;
        sourceValues[static_cast<std::uint32_t>(ModSource::ModWheel)] = modWheel;
        sourceValues[static_cast<std::uint32_t>(ModSource::Aftertouch)] = aftertouch;
        sourceValues[static_cast<std::uint32_t>(ModSource::PitchBend)] = pitchBend;
        sourceValues[static_cast<std::uint32_t>(ModSource::ChordComplexity)] = chordValue;
        // So do the macros that no routing reads or writes: nothing moves
        // their rows during the call. The others are visited, and show the
        // value of their place from there.
        for (std::uint32_t m = 0; m < 4; ++m)
            sourceValues[static_cast<std::uint32_t>(kMacroSources[m])] =
                params[lumo::instrument::macroParamRows[m]].working;
        if (keepConstants) {
            renderKeptVisits(params, frames);
            return;
        }
        for (std::uint32_t v = 0; v < visitCount_; ++v) visitPlace(visitPlaces_[v], params, frames);
        return;
    }
    stepSampleAndHold(holdClockStep(frames, sampleRate), holdMaxMove(frames, sampleRate));
    // A routing order out of step with the routings: every source in its
    // place, each walking all routings for its own, every LFO's value taken.
    unroutedLfos_ = 0;
    forgetSourceConstants();
    for (std::uint32_t place = 0; place < kSources; ++place) {
        const std::uint32_t s = sourceOrder[place];
        bool yields = false;
        const float value = globalSourceValue(s, params, frames, yields);
        if (!yields) continue;
        sourceValues[s] = value;
        for (std::size_t i = 0; i < routings.size(); ++i) applyGlobalRouting(i, s, value, params, frames);
    }
}

void ModMatrix::applyVoiceRoutings(ParamSlot* copy, const float* voiceSources, std::int32_t frames,
                                   std::vector<float>& slews) {
    const std::size_t total = routings.size();
    const bool ordered = routingOrder.size() == total;
    for (std::size_t k = 0; k < total; ++k) {
        const std::size_t i = ordered ? routingOrder[k] : k;
        const ModRouting& r = routings[i];
        if ((r.scope != 1 && r.scope != 2) || r.audioRate) continue;
        float v = 0.0f;
        if (r.source < 4) {
            if (!(copy[lfoModeRow(r.source)].working > 0.5f)) continue;
            v = copy[lfoDepthRow(r.source)].working * voiceSources[VoiceSources::Lfo1 + r.source];
        } else {
            const std::uint32_t idx = voiceSourceIndex(r.source);
            if (idx == VoiceSources::Count) continue;
            v = voiceSources[idx];
        }
        sourceValues[r.source] = v;
        // The slew lists are kept in step with the routings by add and remove;
        // a list that is not (an unregistered voice) runs without slew.
        float out = v;
        if (i < slews.size()) out = slewed(slews[i], v, r.slewMs, frames, sampleRate);
        ParamSlot& slot = copy[r.target];
        slot.working = clampToRow(static_cast<int>(r.target), slot.working + out * r.depth * modRange(r.target, slot.value));
    }
}

void ModMatrix::addVoiceRoutingTargets(RowMask& rows) const {
    for (const ModRouting& r : routings)
        if ((r.scope == 1 || r.scope == 2) && !r.audioRate) rows.set(r.target);
}

void ModMatrix::applyAudioRate(const std::span<float>* offsets, bool* active, std::int32_t* written,
                               const std::span<float>* voiceLfo, const ParamSlot* copy, std::int32_t frames) const {
    for (int slot = 0; slot < 3; ++slot) {
        if (active[slot] || written[slot] > 0) {
            std::fill_n(offsets[slot].begin(), std::min<std::size_t>(static_cast<std::size_t>(written[slot]), offsets[slot].size()), 0.0f);
            active[slot] = false;
            written[slot] = 0;
        }
    }
    if (audioRateMask == 0) return;
    for (const ModRouting& r : routings) {
        if (!r.audioRate || r.source >= 4) continue;
        const std::uint32_t slot = audioRateTargetSlot(r.target);
        if (slot >= 3) continue;
        const float* buffer = nullptr;
        if (copy[lfoModeRow(r.source)].working > 0.5f) {
            buffer = voiceLfo[r.source].data();
        } else if ((renderedMask >> r.source) & 1u) {
            buffer = lfoBuffers[r.source].data();
        }
        if (buffer == nullptr) continue;
        const float k = copy[lfoDepthRow(r.source)].working * r.depth * (slot == 0 ? 1.0f : 200.0f);
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(frames), offsets[slot].size()));
        float* out = offsets[slot].data();
        for (std::int32_t j = 0; j < n; ++j) out[j] += k * buffer[j];
        active[slot] = true;
        written[slot] = std::max(written[slot], n);
    }
}

} // namespace lumo::dsp
