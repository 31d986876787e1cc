// Fuzzes the patch-state reader with any bytes (plain documents and packages).
// It must never crash, nothing it accepts may carry a value that is not
// finite into the patch, and what it accepts, written as a preset, must read
// back, and write back to the same bytes.
#include "documents/package.h"
#include "presets/patch_state.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace lumo::instrument;

// Aborts on a broken rule, which also makes it a guard: code after a check may rely on its
// condition, as the main function does when it dereferences the reread patch.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

bool finite(float x) { return std::isfinite(x); }

bool allFinite(const std::vector<float>& values) {
    for (float x : values)
        if (!finite(x)) return false;
    return true;
}

// Visits the patch's numbers group by group, for the first read and again for the reread. A number
// added to Patch is tested only once it is listed here too.
void checkFinite(const Patch& p) {
    for (const PatchParam& param : p.parameters) check(finite(param.value), "parameter value");
    for (float m : p.macros) check(finite(m), "macro value");
    for (const PatchRouting& r : p.modRoutings) check(finite(r.depth) && finite(r.slewMs), "routing number");
    for (const PatchLfoShape& s : p.lfoShapes) check(allFinite(s.points), "lfo shape point");
    for (const PatchMseg& m : p.msegs)
        for (const auto& pt : m.shape.points) check(finite(pt.time) && finite(pt.value) && finite(pt.curve), "mseg point");
    for (const PatchStepSeq& s : p.stepSeqs) {
        // The steps are copied into a vector only because allFinite takes one.
        check(allFinite(std::vector<float>(s.values.begin(), s.values.end())), "step value");
        // The length counts steps within a table of 16, so 0 or 17 would not describe a playable
        // part of it.
        check(s.length >= 1 && s.length <= 16, "step length");
    }
    for (const PatchKnobMotion& k : p.knobMotions) {
        check(finite(k.lengthSeconds) && finite(k.amount), "knob motion number");
        for (const MotionPoint& pt : k.points) check(finite(pt.t) && finite(pt.value) && finite(pt.curve), "motion point");
    }
    check(allFinite(p.volumeShaper), "volume shaper point");
    const SimpleMeta& s = p.simpleMeta;
    check(finite(s.padX) && finite(s.padY), "sound map");
    for (const SimpleCharacter& c : s.character) check(finite(c.amount), "character amount");
    for (const SimpleEffect& e : s.effects) check(finite(e.amount) && finite(e.variantPosition), "effect number");
    if (p.auditionMotif) {
        // The beats are tested with std::isfinite in their own type; finite() would narrow them to
        // float first.
        check(std::isfinite(p.auditionMotif->loopBeats), "motif loop");
        for (const MotifNote& n : p.auditionMotif->notes)
            check(std::isfinite(n.startBeat) && std::isfinite(n.lengthBeats) && finite(n.velocity), "motif note");
    }
}

// Both calls pass the same "fuzz" text, so a difference between their bytes can come only from the
// record and the bundle.
std::vector<std::uint8_t> written(PresetRecord& record, const PatchBundle& bundle) {
    lumo::doc::Diagnostics diagnostics;
    const lumo::doc::Package package = writePresetDocument(record, bundle, "fuzz", diagnostics);
    auto bytes = lumo::doc::writePackage(package, diagnostics);
    check(bytes.has_value(), "a written preset makes bytes");
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PresetRecord record;
    lumo::doc::Diagnostics diagnostics;
    const auto read = readFactoryPatchBytes(record, data, size, diagnostics);
    // A refusal is a valid outcome for arbitrary bytes; the rules below bind only what was
    // accepted.
    if (!read) return 0;
    checkFinite(read->patch);

    // The comparison starts from this first written form and not from the input, which may hold
    // the same preset in another layout. Reading and writing once more must then change nothing.
    const std::vector<std::uint8_t> first = written(record, *read);
    PresetRecord again;
    diagnostics.clear();
    const auto reread = readFactoryPatchBytes(again, first.data(), first.size(), diagnostics);
    // Has to stand before the uses of reread below, which dereference it without a test of their
    // own.
    check(reread.has_value(), "a written preset reads back");
    checkFinite(reread->patch);
    check(written(again, *reread) == first, "a written preset writes back to the same bytes");
    return 0;
}
