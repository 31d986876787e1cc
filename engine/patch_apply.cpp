#include "engine/patch_apply.h"

#include "engine/dsp/modulation/lfo.h"
#include "engine/param_address.h"
#include "engine/params.h"

#include <algorithm>
#include <cmath>

namespace lumo::instrument {

namespace {

using lumo::dsp::SynthEngine;

constexpr int kMacroRows[4] = {ParamRow::macro1, ParamRow::macro2, ParamRow::macro3, ParamRow::macro4};

// Drawn shapes within this distance of their default ramp count as the default.
constexpr float kShapeTolerance = 0.000001f;

bool carriesModulation(PatchScope s) { return s == PatchScope::Complete || s == PatchScope::Modulation; }

bool carriesVolumeShape(PatchScope s) {
    return s == PatchScope::Complete || s == PatchScope::Effects || s == PatchScope::VolumeShaper;
}

// A stored value as the parameter store would hold it: stepped rows rounded,
// every row limited to its range (NaN passes, and the engine then ignores it).
void setStoredValue(SynthEngine& engine, int row, float value) {
    engine.setParameter(static_cast<std::uint32_t>(row), clampParamValue(row, value));
}

// Limits a value read from a file to lo..hi (lo <= 0 <= hi); NaN becomes 0,
// the neutral point, value and curve.
float heldInRange(float x, float lo, float hi) { return std::isnan(x) ? 0.0f : std::clamp(x, lo, hi); }

lumo::dsp::KnobMotionTrack trackFor(int row, const PatchKnobMotion& motion) {
    lumo::dsp::KnobMotionTrack track;
    track.param = static_cast<std::uint32_t>(row);
    track.lengthSeconds = motion.lengthSeconds > 0.0f ? motion.lengthSeconds : 1.0f;
    // A motion read from a file may carry anything; the audio thread replays it
    // on every note, so what it gets is held in range here.
    track.amount = std::isfinite(motion.amount) ? motion.amount : 0.0f;
    track.points.reserve(motion.points.size());
    for (const MotionPoint& p : motion.points) {
        track.points.push_back({heldInRange(p.t, 0.0f, 1.0f), heldInRange(p.value, -1.0f, 1.0f),
                                heldInRange(p.curve, -1.0f, 1.0f)});
    }
    return track;
}

void applyModulation(SynthEngine& engine, const Patch& patch) {
    for (int i = 0; i < 4; ++i) setStoredValue(engine, kMacroRows[i], patch.macros[static_cast<std::size_t>(i)]);

    while (!engine.modMatrix().routings.empty()) engine.removeRouting(0);
    for (const PatchRouting& r : patch.modRoutings) {
        const auto source = static_cast<std::uint32_t>(modSourceFromName(r.source));
        const int target = paramIndexForId(r.target);
        if (source >= lumo::dsp::kModSourceCount || target >= kParamCount) continue;
        engine.addRouting(source, static_cast<std::uint32_t>(target), r.depth,
                          static_cast<std::uint32_t>(modScopeFromName(r.scope)), r.audioRate, r.slewMs);
    }

    for (std::uint32_t i = 0; i < lumo::dsp::kLfoCount; ++i) engine.resetLfoShape(i);
    for (const PatchLfoShape& s : patch.lfoShapes)
        engine.setLfoShape(s.lfo, s.points.data(), static_cast<std::uint32_t>(s.points.size()));

    const lumo::dsp::Mseg defaultShape;
    for (std::uint32_t i = 0; i < lumo::dsp::kMsegCount; ++i) engine.setMseg(i, defaultShape);
    for (const PatchMseg& m : patch.msegs) engine.setMseg(m.mseg, m.shape);

    const lumo::dsp::StepSequenceRecord zeros;
    for (std::uint32_t i = 0; i < lumo::dsp::kStepSequencerCount; ++i) engine.setStepSequence(i, zeros);
    for (const PatchStepSeq& s : patch.stepSeqs) {
        lumo::dsp::StepSequenceRecord record;
        std::copy(s.values.begin(), s.values.end(), record.values);
        record.length = s.length;
        engine.setStepSequence(s.index, record);
    }

    for (std::uint32_t i = 0; i < 4; ++i) engine.setMacroName(i, patch.macroNames[i]);
}

void applyPerformance(SynthEngine& engine, const Patch& patch) {
    engine.setMpeEnabled(patch.mpeEnabled);
    std::vector<lumo::dsp::KnobMotionTrack> motions;
    for (const PatchKnobMotion& m : patch.knobMotions) {
        const int row = paramIndexForId(m.param);
        if (isKnobMotionRow(row)) motions.push_back(trackFor(row, m));
    }
    engine.setKnobMotions(std::move(motions));
}

bool nearRamp(const float* shape, bool rising) {
    for (int j = 0; j < lumo::dsp::kDrawnShapeSize; ++j) {
        const float x = 2.0f * static_cast<float>(j) / static_cast<float>(lumo::dsp::kDrawnShapeSize);
        const float ramp = rising ? x - 1.0f : 1.0f - x;
        if (!(std::fabs(shape[j] - ramp) <= kShapeTolerance)) return false;
    }
    return true;
}

void captureModulation(const SynthEngine& engine, Patch& patch) {
    const lumo::dsp::ModMatrix& matrix = engine.modMatrix();
    for (const lumo::dsp::ModRouting& r : matrix.routings) {
        if (r.target >= static_cast<std::uint32_t>(kParamCount)) continue;  // no id to write
        PatchRouting out;
        out.source = std::string(modSourceName(r.source));
        out.target = paramDefs[r.target].id;
        out.depth = r.depth;
        out.scope = std::string(modScopeName(static_cast<lumo::dsp::ModScope>(r.scope)));
        out.audioRate = r.audioRate;
        out.slewMs = r.slewMs;
        patch.modRoutings.push_back(std::move(out));
    }
    for (std::int32_t i = 0; i < lumo::dsp::kLfoCount; ++i) {
        const float* shape = engine.lfoShapeTable(i);
        if (nearRamp(shape, true)) continue;
        patch.lfoShapes.push_back({static_cast<std::uint32_t>(i), std::vector<float>(shape, shape + lumo::dsp::kDrawnShapeSize)});
    }
    for (std::int32_t i = 0; i < lumo::dsp::kMsegCount; ++i) {
        const lumo::dsp::Mseg& shape = *engine.mseg(i);
        if (lumo::dsp::Mseg::isDefault(shape)) continue;
        PatchMseg m;
        m.mseg = static_cast<std::uint32_t>(i);
        m.shape = shape;
        patch.msegs.push_back(std::move(m));
    }
    for (std::int32_t i = 0; i < lumo::dsp::kStepSequencerCount; ++i) {
        const lumo::dsp::StepSequencer& seq = *engine.stepSequence(i);
        if (seq.isDefault()) continue;
        PatchStepSeq s;
        s.index = static_cast<std::uint32_t>(i);
        std::copy(std::begin(seq.values), std::end(seq.values), s.values.begin());
        s.length = seq.length;
        patch.stepSeqs.push_back(s);
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        patch.macros[i] = engine.paramValue(kMacroRows[i]);
        patch.macroNames[i] = engine.macroName(i);
    }
}

void captureKnobMotions(const SynthEngine& engine, Patch& patch) {
    for (const lumo::dsp::KnobMotionTrack& track : engine.knobMotions()) {
        if (track.param >= static_cast<std::uint32_t>(kParamCount) || !isKnobMotionRow(static_cast<int>(track.param)))
            continue;
        PatchKnobMotion m;
        m.param = paramDefs[track.param].id;
        m.lengthSeconds = track.lengthSeconds;
        m.amount = track.amount;
        m.points.reserve(track.points.size());
        for (const lumo::dsp::KnobMotionPoint& p : track.points) m.points.push_back({p.t, p.value, p.curve});
        patch.knobMotions.push_back(std::move(m));
    }
}

} // namespace

void applyPatch(SynthEngine& engine, const Patch& patch, bool withScript) {
    const PatchScope scope = patch.scope;
    for (int row = 0; row < kParamCount; ++row)
        if (patchScopeCovers(scope, row))
            engine.setParameter(static_cast<std::uint32_t>(row), paramDefs[static_cast<std::size_t>(row)].defaultValue);

    // Stored values are not filtered by scope: a section patch that carries a
    // value of another section sets it.
    for (const PatchParam& p : patch.parameters) {
        const int row = paramIndexForId(p.id);
        if (row < kParamCount) setStoredValue(engine, row, p.value);
    }

    if (carriesModulation(scope)) applyModulation(engine, patch);
    if (scope == PatchScope::Complete) applyPerformance(engine, patch);
    if (carriesVolumeShape(scope)) {
        engine.resetVolumeShape();
        if (!patch.volumeShaper.empty())
            engine.setVolumeShape(patch.volumeShaper.data(), static_cast<std::uint32_t>(patch.volumeShaper.size()));
    }
    if (withScript) applyPatchScript(engine, patch);
}

void applyPatchScript(SynthEngine& engine, const Patch& patch) {
    if (patch.scope == PatchScope::Complete) engine.setScript(patch.script);
}

Patch capturePatch(const SynthEngine& engine, PatchScope scope, bool skipDefaults) {
    Patch patch;
    patch.version = 6;
    patch.scope = scope;
    for (int row = 0; row < kParamCount; ++row) {
        if (!patchScopeCovers(scope, row)) continue;
        const float value = engine.paramValue(row);
        if (skipDefaults && value == paramDefs[static_cast<std::size_t>(row)].defaultValue) continue;
        patch.parameters.push_back({paramDefs[static_cast<std::size_t>(row)].id, value});
    }
    if (carriesModulation(scope)) {
        captureModulation(engine, patch);
        if (scope == PatchScope::Complete) patch.mpeEnabled = engine.mpeEnabled();
    }
    if (carriesVolumeShape(scope)) {
        const float* shape = engine.volumeShape();
        if (!nearRamp(shape, false)) patch.volumeShaper.assign(shape, shape + lumo::dsp::kDrawnShapeSize);
    }
    if (scope == PatchScope::Complete) {
        patch.script = engine.scriptSource();
        captureKnobMotions(engine, patch);
    }
    return patch;
}

} // namespace lumo::instrument
