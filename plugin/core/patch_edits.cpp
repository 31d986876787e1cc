/*
 * Applies sound edits directly to one engine, mostly as plain forwarding calls. Knob motions are
 * the exception: their points are brought into range, sorted and limited on a private copy before
 * the engine gets them. Factory wavetables are looked up by reference, and a whole patch has its
 * audio sources resolved before it is installed.
 */
#include "plugin/core/patch_edits.h"

#include "engine/patch_apply.h"
#include "presets/assets/factory_audio.h"
#include "presets/assets/patch_sources.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumo::instrument {

namespace {

// NaN is tested first because std::clamp would hand it back unchanged. Infinities land on the
// nearer bound, and 0 lies inside both ranges used below.
float heldInRange(float x, float lo, float hi) { return std::isnan(x) ? 0.0f : std::clamp(x, lo, hi); }

} // namespace

void rebuildKnobMotion(lumo::dsp::KnobMotionTrack& track, std::vector<lumo::dsp::KnobMotionPoint> points) {
    if (points.size() < 2) return;
    // Held in range before sorting: a NaN x would break the sort's ordering.
    for (auto& p : points) {
        p.t = heldInRange(p.t, 0.0f, 1.0f);
        p.value = heldInRange(p.value, -1.0f, 1.0f);
        p.curve = heldInRange(p.curve, -1.0f, 1.0f);
    }
    std::sort(points.begin(), points.end(),
              [](const lumo::dsp::KnobMotionPoint& a, const lumo::dsp::KnobMotionPoint& b) { return a.t < b.t; });
    // Moving the smallest x to 0 cannot upset the order, since the points are already sorted and
    // none is below 0: 0.2, 0.5, 0.9 becomes 0, 0.5, 0.9.
    points.front().t = 0.0f;
    // Limiting comes after sorting, so the points that survive are picked by x and not by the
    // order in which they were drawn.
    lumo::dsp::limitKnobMotionPoints(points);
    track.points = std::move(points);
}

Patch DirectPatchEdits::currentPatch() { return capturePatch(*engine_, PatchScope::Complete, true); }

void DirectPatchEdits::setLfoShape(std::uint32_t lfo, const DrawnShape& points) {
    engine_->setLfoShape(lfo, points.data(), kDrawnShapePoints);
}

void DirectPatchEdits::setVolumeShape(const DrawnShape& points) {
    engine_->setVolumeShape(points.data(), kDrawnShapePoints);
}

void DirectPatchEdits::setMseg(std::uint32_t index, const lumo::dsp::Mseg& shape) { engine_->setMseg(index, shape); }

void DirectPatchEdits::addModulation(std::uint32_t source, std::uint32_t target, float depth, std::uint32_t scope) {
    engine_->addRouting(source, target, depth, scope, false, 0.0f);
}

void DirectPatchEdits::removeModulation(std::uint32_t index) { engine_->removeRouting(index); }

void DirectPatchEdits::setModulationDepth(std::uint32_t index, float depth) {
    engine_->setRoutingDepth(index, depth);
}

void DirectPatchEdits::setModulationLag(std::uint32_t index, float lag) { engine_->setRoutingSlew(index, lag); }

void DirectPatchEdits::setModulationAudioRate(std::uint32_t index, bool on) {
    engine_->setRoutingAudioRate(index, on);
}

void DirectPatchEdits::drawKnobMotion(const lumo::dsp::KnobMotionTrack& track) {
    lumo::dsp::KnobMotionTrack copy = track;
    // The points are passed by value, so the caller's track is not altered. When there are too
    // few, the copy keeps its original points and the size test below drops the edit.
    rebuildKnobMotion(copy, track.points);
    if (copy.points.size() < 2) return;
    // The audio thread replays the motion on every note: an amount that is not
    // finite would put NaN into the row.
    if (!std::isfinite(copy.amount)) copy.amount = 0.0f;
    engine_->setKnobMotion(std::move(copy));
}

void DirectPatchEdits::removeKnobMotion(std::uint32_t row) { engine_->removeKnobMotion(row); }

void DirectPatchEdits::chooseWavetable(std::uint32_t oscillator, std::string_view reference) {
    engine_->setWavetable(oscillator, sharedFactoryWavetable(reference));
}

void DirectPatchEdits::importWavetable(std::uint32_t oscillator, const ImportedAudio& audio) {
    engine_->setWavetable(oscillator, audio.wavetable);
}

void DirectPatchEdits::importSample(std::uint32_t slot, const ImportedAudio& audio) {
    engine_->setSample(slot, audio.sample);
}

void DirectPatchEdits::setScript(std::string_view source) { engine_->setScript(source); }

void DirectPatchEdits::applyPatch(const Patch& patch, const ImportMap& imports) {
    // The sources are resolved before the engine is touched, and installPatch then receives the
    // patch together with its audio.
    const PatchSources sources = resolveSources(patch, imports);
    installPatch(*engine_, patch, sources, true);
}

} // namespace lumo::instrument
