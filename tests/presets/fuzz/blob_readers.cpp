// Fuzzes the sample and wavetable blob readers. Whatever they accept must be
// within their limits, finite, and survive being written and read again.
#include "presets/assets/asset_blobs.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Ends the process instead of returning a failure, so the fuzzer stops at once and keeps the input
// that broke the rule.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

bool allFinite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumo::instrument;

    std::string error;
    if (const auto sample = decodeSampleBlob(data, size, &error)) {
        check(error.empty(), "a reason with a result");
        // The sign is tested before the cast, since a length of -1 would become 4294967295 as an
        // unsigned number.
        check(sample->length >= 0 && static_cast<std::uint32_t>(sample->length) <= kSampleBlobMaxFrames, "length");
        check(sample->left.size() == static_cast<std::size_t>(sample->length), "left size");
        check(sample->right.size() == sample->left.size(), "right size");
        check(sample->sampleRate > 0.0 && sample->sampleRate <= kSampleBlobMaxRate, "rate");
        check(allFinite(sample->left) && allFinite(sample->right), "finite samples");
        const SampleBlob again = sampleBlob(*sample);
        check(again.size() <= size, "rewritten blob grew");
        const auto back = decodeSampleBlob(again.data(), again.size());
        // Plain == is enough for the samples because they were found finite above; a NaN would
        // differ from itself and fail here.
        check(back && back->left == sample->left && back->right == sample->right &&
                  back->sampleRate == sample->sampleRate,
              "round trip");
    } else {
        check(!error.empty(), "a refusal without a reason");
    }

    // Both readers get the same bytes and share this string. Without the clear, a reason left by
    // the sample reader would satisfy the check on a refusal below even if the wavetable reader
    // gave none.
    error.clear();
    const auto frames = decodeWavetableBlob(data, size, &error);
    // This reader returns a plain list, so an empty one is its refusal and must come with a
    // reason.
    if (!frames.empty()) {
        check(frames.size() <= kMaxWavetableFrames, "frame count");
        for (const auto& f : frames) check(f.size() == kWavetableFrameSamples && allFinite(f), "frame");
        const WavetableBlob again = wavetableBlob(frames);
        check(decodeWavetableBlob(again.data(), again.size()) == frames, "round trip");
    } else {
        check(!error.empty(), "a refusal without a reason");
    }
    return 0;
}
