/*
 * Moves a sound between a Patch and a SynthEngine. On the way in, preparePatch resolves names to
 * rows and builds or normalises each part without touching the engine, and installPreparedPatch
 * then writes defaults, stored values and the scope's other parts, in that order. Most larger
 * parts are swapped, so the prepared object leaves holding what the engine had. On the way out,
 * capturePatch reads the rows and parts the scope covers and leaves out drawn shapes that match
 * their default. The same scope tests steer both directions, so what one writes the other reads.
 */
#include "engine/patch_apply.h"

#include "engine/dsp/modulation/lfo.h"
#include "engine/param_address.h"
#include "engine/params.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumo::instrument {

namespace {

using lumo::dsp::SynthEngine;

// Position i here is the macro index used by Patch::macros and macroNames, so the order must stay
// 1 to 4.
constexpr int kMacroRows[4] = {ParamRow::macro1, ParamRow::macro2, ParamRow::macro3, ParamRow::macro4};

// Drawn shapes within this distance of their default ramp count as the default.
constexpr float kShapeTolerance = 0.000001f;

// Prepare, install and capture all ask this. If install said yes where prepare said no, it would
// swap default-constructed routings and shapes into the engine.
bool carriesModulation(PatchScope s) { return s == PatchScope::Complete || s == PatchScope::Modulation; }

// Install and capture share this test; a Modulation patch therefore leaves the volume shape alone.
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

// Expects a row that isKnobMotionRow has accepted; it is not checked again here.
lumo::dsp::KnobMotionTrack trackFor(int row, const PatchKnobMotion& motion) {
    lumo::dsp::KnobMotionTrack track;
    track.param = static_cast<std::uint32_t>(row);
    // The comparison is also false for NaN, so lengths of 0, -2 and NaN all become 1 second.
    track.lengthSeconds = motion.lengthSeconds > 0.0f ? motion.lengthSeconds : 1.0f;
    // A motion read from a file may carry anything; the audio thread replays it
    // on every note, so what it gets is held in range here.
    track.amount = std::isfinite(motion.amount) ? motion.amount : 0.0f;
    track.points.reserve(motion.points.size());
    for (const MotionPoint& p : motion.points) {
        // For example t 1.3 is stored as 1, value -4 as -1 and a NaN curve as 0.
        track.points.push_back({heldInRange(p.t, 0.0f, 1.0f), heldInRange(p.value, -1.0f, 1.0f),
                                heldInRange(p.curve, -1.0f, 1.0f)});
    }
    // The engine finds a segment by halving: the points go in increasing t
    // (in range, so no NaN upsets the order), the first of them up to its
    // limit.
    using Point = lumo::dsp::KnobMotionPoint;
    // Stable, so points that share a t keep their stored order: 0 then 1, both at t 0.5, stays a
    // jump upwards. The limit is applied after sorting, on points already in time order.
    std::stable_sort(track.points.begin(), track.points.end(), [](const Point& a, const Point& b) { return a.t < b.t; });
    lumo::dsp::limitKnobMotionPoints(track.points);
    return track;
}

// Keeps resolvable routings in patch order up to the matrix's limit and counts the rest. With
// kMaxRoutings + 3 usable routings the last three only raise beyondLimit to 3.
lumo::dsp::ModMatrix::RoutingTable routingTableFor(const Patch& patch) {
    std::vector<lumo::dsp::ModRouting> routings;
    routings.reserve(std::min(patch.modRoutings.size(), lumo::dsp::ModMatrix::kMaxRoutings));
    std::size_t beyondLimit = 0;
    for (const PatchRouting& r : patch.modRoutings) {
        const auto source = static_cast<std::uint32_t>(modSourceFromName(r.source));
        const int target = paramIndexForId(r.target);
        // An unknown name shows as an index at or past the count. This test comes before the limit
        // test, so unknown routings are dropped without being counted as beyond the limit.
        if (source >= lumo::dsp::kModSourceCount || target >= kParamCount) continue;
        // Names are looked up only for the routings the matrix can take.
        if (routings.size() >= lumo::dsp::ModMatrix::kMaxRoutings) {
            ++beyondLimit;
            continue;
        }
        lumo::dsp::ModRouting m;
        m.source = source;
        m.target = static_cast<std::uint32_t>(target);
        m.depth = r.depth;
        m.scope = static_cast<std::uint32_t>(modScopeFromName(r.scope));
        m.audioRate = r.audioRate;
        m.slewMs = r.slewMs;
        routings.push_back(m);
    }
    lumo::dsp::ModMatrix::RoutingTable table = lumo::dsp::ModMatrix::buildRoutingTable(routings);
    // Added to the table's own count, not assigned, so anything buildRoutingTable recorded there
    // is kept.
    table.beyondLimit += beyondLimit;
    return table;
}

// Relies on a freshly constructed `out`: whatever the patch does not mention stays at its
// constructed default. When an index occurs twice, the later entry wins.
void prepareModulation(const Patch& patch, PreparedPatch& out) {
    out.routings = routingTableFor(patch);
    // Stores addresses of elements inside patch.lfoShapes, so that vector must not be changed
    // before the install.
    for (const PatchLfoShape& s : patch.lfoShapes)
        if (s.lfo < out.lfoShapes.size()) out.lfoShapes[s.lfo] = &s;
    // This pass only notes the last entry for each MSEG, so copying and normalising happen once
    // per MSEG however many entries the patch lists.
    const PatchMseg* msegs[lumo::dsp::kMsegCount] = {};
    for (const PatchMseg& m : patch.msegs)
        if (m.mseg < static_cast<std::uint32_t>(lumo::dsp::kMsegCount)) msegs[m.mseg] = &m;
    for (std::size_t i = 0; i < out.msegs.size(); ++i) {
        if (msegs[i] == nullptr) continue;  // the default shape, as constructed
        const lumo::dsp::Mseg& shape = msegs[i]->shape;
        // Only what normalising keeps is copied.
        lumo::dsp::Mseg& m = out.msegs[i];
        // A shape with 100 points gives its first 64, one with 10 gives all 10.
        m.points.assign(shape.points.begin(),
                        shape.points.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(shape.points.size(), 64)));
        // The markers are set before normalize() so that it sees them together with the copied
        // points.
        m.sustain = shape.sustain;
        m.loopStart = shape.loopStart;
        m.loopEnd = shape.loopEnd;
        m.normalize();
    }
    for (const PatchStepSeq& s : patch.stepSeqs) {
        if (s.index >= out.stepSeqs.size()) continue;
        lumo::dsp::StepSequenceRecord& record = out.stepSeqs[s.index];
        // Copies the whole array whatever the length says, so record.values must have room for all
        // of s.values.
        std::copy(s.values.begin(), s.values.end(), record.values);
        record.length = s.length;
    }
    for (std::size_t i = 0; i < 4; ++i) out.macroNames[i] = patch.macroNames[i];
}

// Runs after the stored values are in, so the patch's macro fields win over a stored value for a
// macro row.
void installModulation(SynthEngine& engine, PreparedPatch& prepared) {
    const Patch& patch = *prepared.patch;
    for (int i = 0; i < 4; ++i) setStoredValue(engine, kMacroRows[i], patch.macros[static_cast<std::size_t>(i)]);
    engine.swapRoutings(prepared.routings);
    for (std::uint32_t i = 0; i < lumo::dsp::kLfoCount; ++i) {
        // Null means the patch gave this LFO no shape; the reset keeps the previous sound's
        // drawing from staying behind.
        const PatchLfoShape* s = prepared.lfoShapes[i];
        if (s != nullptr)
            engine.setLfoShape(i, s->points.data(), static_cast<std::uint32_t>(s->points.size()));
        else
            engine.resetLfoShape(i);
    }
    // Every slot is replaced, including those left at their default, so no MSEG or sequence of the
    // previous sound survives.
    for (std::uint32_t i = 0; i < lumo::dsp::kMsegCount; ++i) engine.swapMseg(i, prepared.msegs[i]);
    for (std::uint32_t i = 0; i < lumo::dsp::kStepSequencerCount; ++i) engine.setStepSequence(i, prepared.stepSeqs[i]);
    for (std::uint32_t i = 0; i < 4; ++i) engine.swapMacroName(i, prepared.macroNames[i]);
}

void prepareKnobMotions(const Patch& patch, PreparedPatch& out) {
    for (const PatchKnobMotion& m : patch.knobMotions) {
        const int row = paramIndexForId(m.param);
        // isKnobMotionRow gets the lookup result unchecked, so it must also reject the index an
        // unknown id gives.
        if (isKnobMotionRow(row)) out.knobMotions.push_back(trackFor(row, m));
    }
}

// Compares a table with the straight ramp. With 256 entries the rising ramp is -1 at j = 0, 0 at j
// = 128 and 0.9921875 at j = 255; the falling one is its negative.
bool nearRamp(const float* shape, bool rising) {
    for (int j = 0; j < lumo::dsp::kDrawnShapeSize; ++j) {
        const float x = 2.0f * static_cast<float>(j) / static_cast<float>(lumo::dsp::kDrawnShapeSize);
        const float ramp = rising ? x - 1.0f : 1.0f - x;
        // Written as a negated <= so that a NaN entry fails the test and the table counts as
        // drawn.
        if (!(std::fabs(shape[j] - ramp) <= kShapeTolerance)) return false;
    }
    return true;
}

// Appends to `patch`. Macro values come from `values`; all other parts come from the engine.
void captureModulation(const SynthEngine& engine, const float* values, Patch& patch) {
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
        // Steps past the current length are saved too, so lengthening the sequence later finds
        // them again.
        std::copy(std::begin(seq.values), std::end(seq.values), s.values.begin());
        s.length = seq.length;
        patch.stepSeqs.push_back(s);
    }
    // Macros are written whether or not they are at their default; skipDefaults has no effect
    // here.
    for (std::uint32_t i = 0; i < 4; ++i) {
        patch.macros[i] = values[kMacroRows[i]];
        patch.macroNames[i] = engine.macroName(i);
    }
}

void captureKnobMotions(const SynthEngine& engine, Patch& patch) {
    for (const lumo::dsp::KnobMotionTrack& track : engine.knobMotions()) {
        // The bound is tested first, so the cast to int and the paramDefs lookup below only see
        // valid rows.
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

PreparedPatch preparePatch(const Patch& patch) {
    PreparedPatch out;
    out.patch = &patch;
    out.scope = patch.scope;
    // NaN marks a row as not set; 0 could not, being an ordinary value.
    out.values.fill(std::numeric_limits<float>::quiet_NaN());
    // For a repeated id, 0.2 then 0.7 leaves 0.7, while 0.2 then NaN leaves 0.2.
    for (const PatchParam& p : patch.parameters) {
        const int row = paramIndexForId(p.id);
        if (row >= kParamCount) continue;
        // A value that is not a number leaves the row as it was.
        const float v = clampParamValue(row, p.value);
        if (std::isfinite(v)) out.values[static_cast<std::size_t>(row)] = v;
    }
    if (carriesModulation(patch.scope)) prepareModulation(patch, out);
    if (patch.scope == PatchScope::Complete) prepareKnobMotions(patch, out);
    return out;
}

// The defaults must go in before the stored values, or they would erase them.
void installPreparedPatch(SynthEngine& engine, PreparedPatch& prepared) {
    const Patch& patch = *prepared.patch;
    const PatchScope scope = prepared.scope;
    for (int row = 0; row < kParamCount; ++row)
        if (patchScopeCovers(scope, row))
            engine.setParameter(static_cast<std::uint32_t>(row), paramDefs[static_cast<std::size_t>(row)].defaultValue);

    // Stored values are not filtered by scope: a section patch that carries a
    // value of another section sets it.
    for (int row = 0; row < kParamCount; ++row) {
        const float v = prepared.values[static_cast<std::size_t>(row)];
        if (!std::isnan(v)) engine.setParameter(static_cast<std::uint32_t>(row), v);
    }

    if (carriesModulation(scope)) installModulation(engine, prepared);
    if (scope == PatchScope::Complete) {
        engine.setMpeEnabled(patch.mpeEnabled);
        engine.swapKnobMotions(prepared.knobMotions);
    }
    if (carriesVolumeShape(scope)) {
        // Reset comes first, so an empty volumeShaper means the default shape and not the previous
        // sound's.
        engine.resetVolumeShape();
        if (!patch.volumeShaper.empty())
            engine.setVolumeShape(patch.volumeShaper.data(), static_cast<std::uint32_t>(patch.volumeShaper.size()));
    }
}

void applyPatch(SynthEngine& engine, const Patch& patch, bool withScript) {
    // `prepared` is local, so the parts the engine gave up are freed here, on the calling thread,
    // when the function returns.
    PreparedPatch prepared = preparePatch(patch);
    installPreparedPatch(engine, prepared);
    if (withScript) applyPatchScript(engine, patch);
}

void applyPatchScript(SynthEngine& engine, const Patch& patch) {
    if (patch.scope == PatchScope::Complete) engine.setScript(patch.script);
}

Patch capturePatch(const SynthEngine& engine, PatchScope scope, bool skipDefaults) {
    // Left uninitialised because the loop below fills every row.
    std::array<float, kParamCount> values;
    for (int row = 0; row < kParamCount; ++row) values[static_cast<std::size_t>(row)] = engine.paramValue(row);
    return capturePatch(engine, values.data(), scope, skipDefaults);
}

// `values` must hold kParamCount entries indexed by row. The macro rows are read for the
// modulation scopes even when the row loop skips them.
Patch capturePatch(const SynthEngine& engine, const float* values, PatchScope scope, bool skipDefaults) {
    Patch patch;
    patch.version = 6;
    patch.scope = scope;
    for (int row = 0; row < kParamCount; ++row) {
        if (!patchScopeCovers(scope, row)) continue;
        const float value = values[row];
        // Exact comparison: a value that differs from the default by one rounding step is still
        // stored.
        if (skipDefaults && value == paramDefs[static_cast<std::size_t>(row)].defaultValue) continue;
        patch.parameters.push_back({paramDefs[static_cast<std::size_t>(row)].id, value});
    }
    if (carriesModulation(scope)) {
        captureModulation(engine, values, patch);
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
