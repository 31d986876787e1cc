// SynthEngine::renderNoteTrace: an offline render of one note on the trace
// voice, for the editor's Motion page. Only on an engine no audio thread
// renders (see the header); allocates the trace's frames and series.
#include "engine/dsp/common/clamp_finite.h"
#include "engine/dsp/synth/synth_engine_parts.h"
#include "engine/dsp/voice/voice_sources.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

namespace {

using lumo::instrument::kParamCount;
using lumo::instrument::ParamKind;
using lumo::instrument::ParamRow;
using lumo::instrument::paramDefs;

// The trace renders in blocks of at most this many samples.
constexpr std::uint32_t kTraceBlock = 128;
// Random state of every trace, so a trace of the same patch looks the same.
constexpr std::uint32_t kTraceRandomState = 0x4D4F54EFu;
// Probe entries of filter 1's and filter 2's cutoff as set in the block.
constexpr int kProbeCutoff1 = 22;
constexpr int kProbeCutoff2 = 23;

// Rows whose values can be drawn as a curve: plain numbers, percentages and
// measured values that modulation may move.
bool traceable(std::uint32_t row) {
    if (row >= static_cast<std::uint32_t>(kParamCount)) return false;
    const ParamKind kind = paramDefs[row].kind;
    const bool numeric = kind == ParamKind::Number || kind == ParamKind::Percent || kind == ParamKind::Measured;
    return numeric && ModMatrix::isModulatable(row);
}

void addSeries(std::vector<NoteTrace::Series>& series, std::uint32_t row) {
    if (!traceable(row)) return;
    for (const NoteTrace::Series& s : series)
        if (s.row == row) return;
    NoteTrace::Series s;
    s.row = row;
    s.min = paramDefs[row].min;
    s.max = paramDefs[row].max;
    series.push_back(std::move(s));
}

// Spread of a series over its row's range; -1 for a row without a range.
float normalisedSpread(const NoteTrace::Series& s) {
    const float range = s.max - s.min;
    if (!(range > 0.0f) || s.values.empty()) return -1.0f;
    const auto [lo, hi] = std::minmax_element(s.values.begin(), s.values.end());
    return (*hi - *lo) / range;
}

} // namespace

void SynthEngine::renderNoteTrace(NoteTrace& out, std::uint32_t key, float velocity) {
    // A block of at least one sample, so a prepare with a block size of 0
    // cannot stall the loop below.
    const std::uint32_t blockLength = std::clamp(maxBlock, 1u, kTraceBlock);
    prepareTraceVoice();

    std::array<ParamSlot, kParamCount> base = params;
    for (ParamSlot& p : base) p.working = p.value;
    const auto value = [&base](int row) { return base[static_cast<std::size_t>(row)].value; };

    const float heldSeconds =
        std::max(value(ParamRow::amp_attack) + value(ParamRow::amp_decay) + 0.5f, 2.0f);
    const float totalSeconds = heldSeconds + value(ParamRow::amp_release) + 0.1f;
    const std::uint32_t tracedKey = std::min(key, 127u);
    out.sampleRate = sampleRate_;
    out.heldSeconds = heldSeconds;
    out.totalSeconds = totalSeconds;
    out.key = tracedKey;
    out.frames.clear();
    out.series.clear();

    for (const KnobMotionTrack& track : knobMotions_) addSeries(out.series, track.param);
    if (std::fabs(value(ParamRow::filt_env_amount)) > 0.0001f) addSeries(out.series, ParamRow::filt_cutoff);
    if (std::fabs(value(ParamRow::filt2_env_amount)) > 0.0001f) addSeries(out.series, ParamRow::filt2_cutoff);
    for (const ModRouting& r : modMatrix_.routings)
        if (r.scope == static_cast<std::uint32_t>(ModScope::PerVoice) ||
            r.scope == static_cast<std::uint32_t>(ModScope::PerNoteCapture))
            addSeries(out.series, r.target);

    // The amp times are clamped to their rows, so the length is a few tens of
    // seconds at most; the check only keeps the conversion defined.
    const double wanted = static_cast<double>(totalSeconds) * sampleRate_;
    const std::uint64_t totalSamples =
        wanted >= 1.0 && wanted < 1.0e12 ? static_cast<std::uint64_t>(wanted) : 0u;
    const std::uint64_t releaseAt = static_cast<std::uint64_t>(static_cast<double>(heldSeconds) * sampleRate_);
    const std::size_t blocks = static_cast<std::size_t>(totalSamples / blockLength + 2);
    out.frames.reserve(blocks);
    for (NoteTrace::Series& s : out.series) s.values.reserve(blocks);

    std::fill(std::begin(traceProbe), std::end(traceProbe), 0.0f);
    traceRandomState = kTraceRandomState;
    if (modMatrix_.dirty) modMatrix_.rebuild();
    traceVoice.reset();
    traceVoice.noteOn(tracedKey, clampFinite(velocity, 0.0f, 1.0f), 1, &traceRandomState, 0.0f, 0.0f);

    const float* const shapes[4] = {modMatrix_.lfoShapes[0], modMatrix_.lfoShapes[1], modMatrix_.lfoShapes[2],
                                    modMatrix_.lfoShapes[3]};
    const Wavetable* table1 = wavetables[0].get();
    const Wavetable* table2 = wavetables[1].get();
    std::array<ParamSlot, kParamCount> copy;
    bool released = false;
    std::uint64_t pos = 0;
    while (pos < totalSamples) {
        const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(totalSamples - pos, blockLength));
        if (!released && pos >= releaseAt) {
            traceVoice.release();
            released = true;
        }
        copy = base;
        applyKnobMotions(copy.data(),
                         static_cast<float>(static_cast<double>(traceVoice.age) / traceVoice.sampleRate));
        traceVoice.updateLfos(n, copy.data(), shapes, hostTempo, 0u);
        traceVoice.updateMsegs(n, modMatrix_.msegs, copy.data(), hostTempo);
        traceVoice.updateModEnvelopes(n, copy.data());
        VoiceSources sources;
        traceVoice.modSources(sources);
        modMatrix_.applyVoiceRoutings(copy.data(), sources.values, n, traceVoice.routingSlew);
        std::fill_n(traceLeft.begin(), n, 0.0f);
        std::fill_n(traceRight.begin(), n, 0.0f);
        traceVoice.trace = traceProbe;
        traceVoice.render(traceLeft.data(), traceRight.data(), n, copy.data(), table1, table2);
        traceVoice.trace = nullptr;

        NoteTrace::Frame frame;
        frame.time = static_cast<float>(static_cast<double>(pos) / sampleRate_);
        std::copy_n(traceProbe, NoteTrace::kFrameValues, frame.values.begin());
        out.frames.push_back(frame);
        for (NoteTrace::Series& s : out.series) {
            float v = copy[s.row].working;
            if (s.row == static_cast<std::uint32_t>(ParamRow::filt_cutoff) && traceProbe[kProbeCutoff1] > 0.0f)
                v = traceProbe[kProbeCutoff1];
            else if (s.row == static_cast<std::uint32_t>(ParamRow::filt2_cutoff) && traceProbe[kProbeCutoff2] > 0.0f)
                v = traceProbe[kProbeCutoff2];
            s.values.push_back(v);
        }
        if (released && traceVoice.isFree()) break;
        pos += static_cast<std::uint64_t>(n);
    }

    // Rows that hardly move are not worth a curve; the rest, most varied first.
    std::erase_if(out.series, [](const NoteTrace::Series& s) { return normalisedSpread(s) < 0.001f; });
    std::stable_sort(out.series.begin(), out.series.end(), [](const NoteTrace::Series& a, const NoteTrace::Series& b) {
        return normalisedSpread(a) > normalisedSpread(b);
    });

    traceVoice.reset();
}

} // namespace lumo::dsp
