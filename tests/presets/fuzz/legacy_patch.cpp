// Fuzzes the reader of earlier versions' presets. Whatever the text, it must
// return (never throw or crash) a patch of the current version whose numbers
// are all finite.
#include "presets/legacy/legacy_patch.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// Takes a float, so a wider number is narrowed before the test; one beyond the float range would
// arrive as infinity.
void checkFinite(float x, const char* what) { check(std::isfinite(x), what); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumo::instrument;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Patch patch = readLegacyPatch(text);
    // Holds for unreadable text too, where the reader hands back a default patch, so there is no
    // early return here and the checks below run on whatever came back.
    check(patch.version == 6, "version");
    check(static_cast<std::uint32_t>(patch.scope) < kPatchScopeCount, "scope");
    for (const PatchParam& p : patch.parameters) checkFinite(p.value, "parameter");
    for (const PatchRouting& r : patch.modRoutings) {
        checkFinite(r.depth, "depth");
        checkFinite(r.slewMs, "slew");
        // A routing with an absent, mistyped or empty scope gets "global", so an empty one here
        // means the fallback was missed.
        check(!r.scope.empty(), "routing scope");
    }
    for (const PatchLfoShape& l : patch.lfoShapes) {
        // A shape whose table has no usable entry is dropped whole instead of being kept empty.
        check(!l.points.empty(), "empty lfo table");
        for (float x : l.points) checkFinite(x, "lfo point");
    }
    for (const PatchMseg& m : patch.msegs) {
        // A points list with fewer than two usable points drops its MSEG, and an MSEG with no list
        // keeps the default three points, so two is the least that can arrive.
        check(m.shape.points.size() >= 2, "mseg points");
        for (const auto& p : m.shape.points) {
            checkFinite(p.time, "mseg time");
            checkFinite(p.value, "mseg value");
            checkFinite(p.curve, "mseg curve");
        }
    }
    for (const PatchStepSeq& s : patch.stepSeqs)
        for (float x : s.values) checkFinite(x, "step");
    for (const PatchKnobMotion& k : patch.knobMotions) {
        check(k.points.size() >= 2, "motion points");
        checkFinite(k.lengthSeconds, "motion length");
        checkFinite(k.amount, "motion amount");
        for (const auto& p : k.points) {
            checkFinite(p.t, "motion t");
            checkFinite(p.value, "motion value");
            checkFinite(p.curve, "motion curve");
        }
    }
    // Calls std::isfinite directly, so the rate is tested in its own type and not narrowed to
    // float first.
    for (const BundledSample& s : patch.bundledSamples) check(std::isfinite(s.sourceRate), "source rate");
    for (float x : patch.macros) checkFinite(x, "macro");
    for (float x : patch.volumeShaper) checkFinite(x, "shaper");
    checkFinite(patch.simpleMeta.padX, "pad x");
    checkFinite(patch.simpleMeta.padY, "pad y");
    for (const SimpleCharacter& c : patch.simpleMeta.character) checkFinite(c.amount, "character");
    for (const SimpleEffect& e : patch.simpleMeta.effects) {
        checkFinite(e.amount, "effect amount");
        checkFinite(e.variantPosition, "effect variant");
    }
    return 0;
}
