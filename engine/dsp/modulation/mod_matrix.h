#pragma once
// The patch's modulation routings and the global modulation state: four global
// LFOs with their drawn shapes, two MSEG shapes, two step sequences,
// sample-and-hold, mod wheel, pressure, pitch bend, the chord value and the
// latest value of each of the 29 sources.
//
// A routing adds source x depth x range to its target's working value, which is
// then clamped to the row's range. The range is 200 cents for the four tune rows;
// otherwise the row's span w, and for spans above 10 the larger of 2 % of w and
// the row's current (unmodulated) value, so wide rows such as cutoffs move in
// proportion to where they are set.
//
// Per render call: renderGlobalSources advances the global sources in
// dependency order (a source whose parameters are modulated comes after its
// modulators) and adds every global routing into the engine's working values;
// then per voice applyVoiceRoutings adds the per-voice and per-note-capture
// routings into the voice's copy and applyAudioRate feeds the audio-rate
// routings (LFOs onto osc1_tune, osc2_tune and fm_depth) sample by sample.
//
// The matrix holds at most kMaxRoutings routings, so what the render passes
// walk per block stays bounded whatever a document holds.
//
// Threads: structural edits (add, remove, depth, slew, audio rate) by the
// engine's owner off the audio thread (an engine no audio thread renders);
// they size every list the render passes use (the routing order and each
// registered voice's slew list), so render never allocates. A playing
// engine gets a whole new routing list built as a RoutingTable on another
// thread and installed at a block's start by swapping buffers. The render
// passes run on the audio thread.
#include "engine/dsp/modulation/lfo.h"
#include "engine/dsp/modulation/mseg.h"
#include "engine/dsp/common/param_slot.h"
#include "engine/dsp/common/row_mask.h"
#include "engine/dsp/modulation/step_sequencer.h"
#include "engine/param_address.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace lumo::dsp {

struct ModRouting {
    std::uint32_t source = 0;   // ModSource 0..28
    std::uint32_t target = 0;   // parameter row 0..383
    float depth = 0.0f;         // -1..1
    std::uint32_t scope = 0;    // ModScope: 0 global, 1 per voice, 2 per-note capture
    bool audioRate = false;     // LFO onto osc1_tune, osc2_tune or fm_depth, per sample
    float slewMs = 0.0f;        // smoothing of the source value, >= 0
};

class ModMatrix {
public:
    static constexpr std::uint32_t kSources = kModSourceCount;  // 29; 29 = no source
    static constexpr std::size_t kMaxVoiceSlews = 33;           // the pool and the trace voice
    // Far beyond what the editor, the simple mode or any preset makes (the
    // factory presets use two or three): a document with more plays these.
    static constexpr std::size_t kMaxRoutings = 1024;

    // A routing list with everything the render passes read, built away from
    // the audio thread and the lock (buildRoutingTable), then installed by
    // swapping buffers (installRoutingTable).
    struct RoutingTable {
        std::vector<ModRouting> routings;
        std::vector<float> globalSlew;
        std::vector<std::uint64_t> routingOrder;
        std::array<std::uint32_t, kSources> sourceOrder{};
        std::array<std::uint32_t, kSources> routingOrderEnds{};
        bool cycleFound = false;
        std::uint32_t audioRateMask = 0;
        // One slew list per voice the matrix may register, all sized alike.
        std::array<std::vector<float>, kMaxVoiceSlews> voiceSlews;
        // Routings left out because kMaxRoutings were taken before them.
        std::size_t beyondLimit = 0;
    };

    ModMatrix();
    ModMatrix(const ModMatrix&) = delete;
    ModMatrix& operator=(const ModMatrix&) = delete;

    // ---- structure (the engine's owner, off the audio thread) ----
    // Appends a routing: depth clamped to -1..1, slew at least 0, audio rate
    // kept only for an LFO onto one of the three audio-rate rows. A source of
    // 29 or more, a target of kParamCount or more, or a matrix that already holds
    // kMaxRoutings is refused with ~0 (an index that names no routing).
    std::uint64_t addRouting(std::uint32_t source, std::uint32_t target, float depth, std::uint32_t scope,
                             bool audioRate, float slewMs);
    // Erases a routing and its slew state from the global list and from every
    // registered voice list, so later routings move down with their states.
    void removeRouting(std::uint64_t index);
    void setDepth(std::uint64_t index, float depth);
    void setSlew(std::uint64_t index, float ms);
    // The new flag: true only for on, an LFO source and an audio-rate row.
    bool setAudioRate(std::uint64_t index, bool on);
    // A voice's slew list that add and remove keep sized with the routings.
    void registerVoiceSlews(std::vector<float>* slews);

    // The routings as addRouting would take them one by one, in order: the
    // refused ones skipped, values made safe, at most kMaxRoutings (the count
    // of those left out in `beyondLimit`), with the orders rebuild makes.
    // Allocates; takes no lock. [any thread]
    static RoutingTable buildRoutingTable(std::span<const ModRouting> routings);
    // Makes the table's routings the matrix's, with fresh slew states, by
    // swapping buffers: nothing is allocated or freed. The table then holds
    // the replaced lists, for the caller to free later, off the audio thread.
    // `keepSlewsFrom` (empty, or one entry per routing of the table): routing
    // i takes over the global and per-voice slew states of the replaced
    // routing keepSlewsFrom[i] (-1 or out of range: fresh), so that a list
    // edited on another thread (a routing added, removed or changed) goes in
    // as the same edit made in place would leave it. [the engine's owner]
    void installRoutingTable(RoutingTable& table, std::span<const std::int32_t> keepSlewsFrom = {});

    // fm_depth 0, osc1_tune 1, osc2_tune 2, any other row 3 (none).
    static std::uint32_t audioRateTargetSlot(std::uint32_t row);
    static bool isAudioRateSource(std::uint32_t source) { return source < 4; }
    // Every row but osc_warmth and osc2_degree.
    static bool isModulatable(std::uint32_t row);
    // The source whose own settings a row is (its LFO, envelope, macro, step
    // sequence or MSEG); 29 when none.
    static std::uint32_t sourceOfParameter(std::uint32_t row);
    // Modulation range of a row at its unmodulated value.
    static float modRange(std::uint32_t row, float value);

    // ---- running state ----
    void prepare(double rate, std::int32_t maxBlock);
    // Running state back to construction values; routings and shapes stay.
    void reset();
    void rebuild();

    // Audio thread, once per render call: params are the engine's slots whose
    // working values already equal their values. `writtenRows` then holds the
    // rows whose working values it wrote.
    // sourceValues then holds each global source's value of the call, except
    // for an LFO that no routing reads: its phase moves on and its value is
    // written when settleShownValues is called (before the values are shown).
    // `moved`, when given, holds every row whose value or working value may
    // differ from the one the call before began with (null: any row may).
    void renderGlobalSources(ParamSlot* params, std::int32_t frames, const RowMask* moved = nullptr);
    // Audio thread (or the engine's owner): the values of the LFOs
    // renderGlobalSources left for later into sourceValues.
    void settleShownValues();
    // The next renderGlobalSources takes the constants of every global LFO and
    // step sequence from their rows again instead of from the call before
    // (prepare, reset and a new routing plan do this themselves).
    void forgetSourceConstants() { sourceMemo_.known = false; }
    // Audio thread, once per voice: voiceSources is the voice's snapshot
    // (VoiceSources values), slews the voice's own slew list.
    void applyVoiceRoutings(ParamSlot* copy, const float* voiceSources, std::int32_t frames,
                            std::vector<float>& slews);
    // Adds to `rows` every row whose working value applyVoiceRoutings may write.
    void addVoiceRoutingTargets(RowMask& rows) const;
    // Audio thread, once per voice, after the script's overrides: adds the
    // audio-rate routings into the voice's three offset buffers. voiceLfo[i] is
    // the voice's per-sample buffer of LFO i.
    void applyAudioRate(const std::span<float>* offsets, bool* active, std::int32_t* written,
                        const std::span<float>* voiceLfo, const ParamSlot* copy, std::int32_t frames) const;

    // ---- data (the editor and the engine read these) ----
    std::vector<ModRouting> routings;
    std::vector<float> globalSlew;
    std::array<std::uint32_t, kSources> sourceOrder{};
    std::vector<std::uint64_t> routingOrder;
    // routingOrder's end of each place's routings (rebuild).
    std::array<std::uint32_t, kSources> routingOrderEnds{};
    bool cycleFound = false;
    bool dirty = true;
    std::uint32_t audioRateMask = 0;
    std::vector<float> lfoBuffers[4];
    std::uint32_t renderedMask = 0;
    Lfo lfos[4];
    float lfoShapes[4][kDrawnShapeSize] = {};
    Mseg msegs[2];
    double sampleRate = 44100.0;
    StepSequencer steps[2];
    double stepPhase[2] = {};
    std::uint32_t currentStep[2] = {};
    float chordValue = 0.0f;
    double tempo = 120.0;
    double hostBeat = -1.0;
    float modWheel = 0.0f;
    float aftertouch = 0.0f;
    float pitchBend = 0.0f;
    float shPhase = 0.0f;
    float shValue = 0.0f;
    float shTarget = 0.0f;
    std::uint32_t shState = 777;
    float sourceValues[kSources] = {};
    RowMask writtenRows;

private:
    // The source order, routing order and audio-rate mask of a routing list.
    static void orderRoutings(const std::vector<ModRouting>& routings, std::array<std::uint32_t, kSources>& sources,
                              std::vector<std::uint64_t>& order, std::array<std::uint32_t, kSources>& ends,
                              bool& cycle, std::uint32_t& mask);
    float globalSourceValue(std::uint32_t source, ParamSlot* params, std::int32_t frames, bool& yields);
    float globalLfoValue(std::uint32_t source, ParamSlot* params, std::int32_t frames, bool& yields);
    float stepSequenceValue(int which, const ParamSlot* params, std::int32_t frames);
    // Global routing i of source s, whose value this call is `value`, into its
    // target's working value (routings of other sources or scopes add nothing).
    void applyGlobalRouting(std::size_t i, std::uint32_t s, float value, ParamSlot* params, std::int32_t frames);
    // Source s at `place` shows `value`, and the global routings of the place
    // add it (planned routes).
    void applyPlace(std::uint32_t place, std::uint32_t s, float value, ParamSlot* params, std::int32_t frames);
    // The visit of `place` with every constant taken from the rows.
    void visitPlace(std::uint32_t place, ParamSlot* params, std::int32_t frames);
    // The visits of a call that takes the kept constants (keptVisits_).
    void renderKeptVisits(ParamSlot* params, std::int32_t frames);
    // The sample-and-hold clock and value moved on by one call.
    void stepSampleAndHold(float clockStep, float maxMove);

    bool advanceUnreadLfo(std::uint32_t s, const ParamSlot* params, std::int32_t frames);
    void followHostBeat(Lfo& lfo, float sync, float division) const;
    // Global LFO s's value where its last call left it showing later.
    void settleShownValue(std::uint32_t s);

    // The places renderGlobalSources visits in source order: those whose
    // source keeps state or reads rows (LFOs, step sequences, macros) and
    // those with routings of a source that has a global value; every other
    // source's value is the same wherever it is read. A macro without
    // routings whose row no routing writes is not visited: its value is read
    // with the other values at the start of the call.
    // Planned from sourceOrder and routingOrderEnds whenever those are made.
    void planVisits();

    // A free-running step sequence's advance per block and what it came from
    // (the division row's working value as bits, and its beats).
    struct StepAdvance {
        std::int32_t frames = 0;
        std::uint32_t divisionBits = 0;
        std::uint64_t sampleRateBits = 0;
        std::uint64_t tempoBits = 0;
        double beats = 0.0;
        double advance = 0.0;
        bool known = false;
    };
    StepAdvance stepAdvance_[2];

    std::array<std::vector<float>*, kMaxVoiceSlews> voiceSlews_{};
    std::size_t voiceSlewCount_ = 0;
    std::array<std::uint8_t, kSources> visitPlaces_{};
    std::uint32_t visitCount_ = 0;
    // The global routings in routing order (planned with the visits) with
    // what their target row's range and limits come to: the range is
    // `width`, or for a wide row the larger of `width` and the row's value's
    // size (modRange). globalRouteEnds_ is the end of each place's routings.
    struct GlobalRoute {
        std::uint16_t routing = 0;
        std::uint16_t target = 0;
        float width = 0.0f;
        float low = 0.0f;
        float high = 0.0f;
        bool proportional = false;
    };
    std::vector<GlobalRoute> globalRoutes_;
    std::array<std::uint32_t, kSources> globalRouteEnds_{};
    bool visitsPlanned_ = false;
    // Global LFOs no routing reads (planned with the visits), those whose
    // value in sourceValues waits for settleShownValues, and the shape,
    // depth, phase and unipolar values their last call read.
    std::uint32_t unroutedLfos_ = 0;
    std::uint32_t shownLater_ = 0;
    std::uint32_t shownShape_[4] = {};
    float shownDepth_[4] = {};
    float shownPhase_[4] = {};
    float shownUnipolar_[4] = {};

    // What the calls of the global LFOs and the free-running step sequences
    // work out from their rows before they step, kept from the call before.
    // The rows they read (value and working value of each slot) as they stood
    // when that call began, with its frames, tempo and rate, are the key: while
    // they keep their bits, no routing writes those rows and the host gives
    // no beat, a call works out the same constants and only the steps are
    // taken (sourceMemoMatches).
    enum class LfoPath : std::uint8_t { Full, Unread, Valued };
    static constexpr int kMemoSlots = 38;
    struct SourceMemo {
        std::array<std::uint64_t, kMemoSlots> rows{};  // each slot's bits
        std::int32_t frames = 0;
        std::uint64_t tempoBits = 0;
        std::uint64_t sampleRateBits = 0;
        bool known = false;
        std::array<LfoPath, 4> path{};
        // Unread: the phase advance of a call. Valued: the rate, shape, span
        // (values of the call) and depth its value is taken with.
        std::array<double, 4> advance{};
        std::array<float, 4> rate{};
        std::array<std::uint32_t, 4> shape{};
        std::array<std::uint32_t, 4> span{};
        std::array<float, 4> depth{};
        // Step sequence i ran free in the call: stepAdvance_[i] is its advance.
        std::array<bool, 2> freeSteps{};
        // The sample-and-hold clock's step and the value's largest move in
        // a call of these frames at this rate.
        float holdClockStep = 0.0f;
        float holdMaxMove = 0.0f;
    };
    SourceMemo sourceMemo_;
    // What a call that takes the kept constants does, planned from the
    // visits and the paths and free steps of the calls before (the key).
    // First the visits that touch nothing but their own source: the LFOs
    // that only move their phase, and the LFOs and free-running step
    // sequences without routings that take their kept values. Then the other
    // visits in order, each with the way its value is taken.
    enum class KeptVisit : std::uint8_t { Valued, FreeSteps, Full };
    struct KeptVisits {
        std::uint64_t key = 0;
        bool planned = false;
        std::uint32_t phaseOnly = 0;    // bit s: LFO s
        std::uint32_t valuedAlone = 0;  // bit s: LFO s
        std::uint32_t stepsAlone = 0;   // bit i: step sequence i
        std::uint32_t count = 0;
        std::array<std::uint8_t, kSources> places{};
        std::array<KeptVisit, kSources> ways{};
    };
    KeptVisits keptVisits_;
    // The paths and free steps of sourceMemo_ as one word.
    std::uint64_t keptVisitsKey() const;
    void planKeptVisits(std::uint64_t key);
    bool memoRowsRouted_ = false;  // a routing writes a row of the key
    // True when the call may take the kept constants; otherwise the rows are
    // kept as they stand for the next call and every LFO takes its full path.
    // The rows are compared only where `moved` (renderGlobalSources) may hold
    // one of them.
    bool sourceMemoMatches(const ParamSlot* params, std::int32_t frames, const RowMask* moved);
    // The key of the call as it stands, for the next call, and no kept paths.
    void keepSourceMemoKey(const ParamSlot* params, std::int32_t frames);
    // Global LFO s's value from the kept constants (path Valued).
    float keptLfoValue(std::uint32_t s);
    // Step sequence `which`, free-running, moved on by `advance`: its value.
    float stepFreeRunning(int which, const StepAdvance& advance);
};

} // namespace lumo::dsp
