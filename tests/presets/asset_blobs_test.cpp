// Sample and wavetable blobs: exact layout, bit-identical round trips, and
// refusal of every blob whose header does not match its bytes.
#include "presets/assets/asset_blobs.h"
#include "presets_test_support.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace asset_blobs_test {

namespace {

using lumo::dsp::SampleBuffer;
using lumo::instrument::decodeSampleBlob;
using lumo::instrument::decodeWavetableBlob;
using lumo::instrument::sampleBlob;
using lumo::instrument::wavetableBlob;
using presetstest::Bytes;
using presetstest::sameBits;
using presetstest::sampleBlobBytes;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The length is taken from the left channel, and has to be read before the vector is moved from.
// The right channel's size is not checked, so callers pass two channels of equal length.
SampleBuffer buffer(std::vector<float> left, std::vector<float> right, double rate) {
    SampleBuffer b;
    b.length = static_cast<std::int32_t>(left.size());
    b.left = std::move(left);
    b.right = std::move(right);
    b.sampleRate = rate;
    return b;
}

TEST(SampleBlob, MonoLayoutIsLittleEndianWithAnUnalignedRate) {
    // The channels are equal, so one is stored. The fields are the magic at 0, channels at 4,
    // frames at 8, the rate at 12 and samples from 20. Offset 12 is no multiple of 8, so the rate
    // cannot be read through an aligned double pointer.
    const Bytes blob = sampleBlob(buffer({0.5f, -2.0f}, {0.5f, -2.0f}, 44100.0));
    // 44100.0 = 0x40E5888000000000; 0.5f = 0x3F000000; -2.0f = 0xC0000000.
    const Bytes expected = {'O', 'V', 'B', '1', 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x88, 0xE5, 0x40,
                            0, 0, 0, 0x3F, 0, 0, 0, 0xC0};
    EXPECT_EQ(blob, expected);
}

TEST(SampleBlob, RoundTripIsBitIdentical) {
    // The smallest denormal, which is lost if the samples go through arithmetic that flushes
    // denormals to zero.
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Case {
        const char* what;
        SampleBuffer in;
        // The count the blob should store, which is 1 when both sides hold the same samples,
        // including when there are none.
        std::uint32_t channels;
    };
    const Case cases[] = {
        {"stereo, odd rate", buffer({0.25f, -0.0f, tiny, 1e30f}, {0.25f, 0.0f, -tiny, -1e30f}, 22050.5), 2},
        {"equal channels become mono", buffer({0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, 96000.0), 1},
        {"one differing frame is enough for stereo", buffer({0.f, 0.f, 0.f}, {0.f, 0.f, 1e-7f}, 8000.0), 2},
        {"empty", buffer({}, {}, 48000.0), 1},
        {"highest rate", buffer({1.0f}, {1.0f}, 1000000.0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes blob = sampleBlob(c.in);
        // Four bytes per stored sample after the 20-byte header: three mono frames take 32 bytes,
        // four stereo frames 52.
        ASSERT_EQ(blob.size(), 20 + 4 * c.channels * c.in.left.size());
        EXPECT_EQ(blob[4], c.channels);
        std::string error;
        const auto out = decodeSampleBlob(blob.data(), blob.size(), &error);
        ASSERT_TRUE(out) << error;
        EXPECT_EQ(out->length, c.in.length);
        EXPECT_EQ(out->sampleRate, c.in.sampleRate);
        // Compared by bits because == takes -0.0 and 0.0 as equal.
        EXPECT_TRUE(sameBits(out->left, c.in.left));
        // For a mono blob this shows that the decoder fills the right channel from the one stored
        // channel.
        EXPECT_TRUE(sameBits(out->right, c.in.right));
        // Encoding the decoded buffer again must give the same bytes, so a mono blob stays mono
        // however often it is read and written.
        EXPECT_EQ(sampleBlob(*out), blob);
    }
}

TEST(SampleBlob, ANaNOnEitherSideMakesTheBlobStereo) {
    // NaN is unequal even to itself, so two channels holding the same NaN still count as different
    // and both are stored.
    EXPECT_EQ(sampleBlob(buffer({kNaN}, {kNaN}, 44100.0))[4], 2);
    EXPECT_EQ(sampleBlob(buffer({0.0f}, {kNaN}, 44100.0))[4], 2);
}

TEST(SampleBlob, SamplesThatAreNotFiniteReadAsSilence) {
    // The samples are stored one channel after the other, not interleaved: left is {NaN, 0.5} and
    // right is {-inf, inf}. Only the values that are not finite turn into 0; the 0.5 beside them
    // stays.
    const Bytes blob = sampleBlobBytes(2, 2, 44100.0, {kNaN, 0.5f, -kInf, kInf});
    const auto out = decodeSampleBlob(blob.data(), blob.size());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->left, (std::vector<float>{0.0f, 0.5f}));
    EXPECT_EQ(out->right, (std::vector<float>{0.0f, 0.0f}));
}

TEST(SampleBlob, ZeroFramesGiveAnEmptyBufferAtTheStoredRate) {
    // With no frames the header is the whole blob, and the channel count of 2 still has to be
    // accepted.
    const Bytes blob = sampleBlobBytes(2, 0, 12345.0, {});
    ASSERT_EQ(blob.size(), 20u);
    const auto out = decodeSampleBlob(blob.data(), blob.size());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->length, 0);
    EXPECT_TRUE(out->left.empty() && out->right.empty());
    EXPECT_EQ(out->sampleRate, 12345.0);
}

TEST(SampleBlob, TheLargestFrameCountDecodesAndOneMoreIsRefused) {
    const std::uint32_t most = lumo::instrument::kSampleBlobMaxFrames;
    // The limit is 30 seconds at 44,100 frames per second. It is written out here so that a change
    // to the constant is noticed.
    ASSERT_EQ(most, 1323000u);
    Bytes blob = sampleBlobBytes(1, most, 44100.0, {});
    // Fills in the audio the header declares, as silence: 20 + 4 x 1,323,000 = 5,292,020 bytes.
    blob.resize(20 + 4ull * most, 0);
    const auto out = decodeSampleBlob(blob.data(), blob.size());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->length, static_cast<std::int32_t>(most));
    EXPECT_EQ(out->right.size(), most);

    // The size is made to agree with the header here too, so the frame limit is the only reason
    // left to refuse the blob.
    Bytes over = sampleBlobBytes(1, most + 1, 44100.0, {});
    over.resize(20 + 4ull * (most + 1), 0);
    std::string error;
    EXPECT_FALSE(decodeSampleBlob(over.data(), over.size(), &error));
    EXPECT_NE(error.find("1323001 frames"), std::string::npos) << error;
}

TEST(SampleBlob, BlobsThatDoNotMatchTheirHeaderAreRefusedWithAReason) {
    const std::vector<float> two = {0.1f, 0.2f};
    // A header of one channel and two frames calls for exactly 28 bytes; these two blobs have 29
    // and 27.
    Bytes longer = sampleBlobBytes(1, 2, 44100.0, two);
    longer.push_back(0);
    Bytes shorter = sampleBlobBytes(1, 2, 44100.0, two);
    shorter.pop_back();
    struct Case {
        const char* what;
        Bytes blob;
        // The text also shows which check refused the blob. A count of 0xFFFFFFFF is named as too
        // many frames, so that limit comes before the comparison of sizes, while 1,000,000 frames
        // pass the limit and fail on the size.
        const char* reason;  // part of the error text
    };
    const Case cases[] = {
        {"nothing", {}, "shorter than its 20-byte header"},
        {"19 bytes", Bytes(19, 0), "shorter than its 20-byte header"},
        {"wrong magic", sampleBlobBytes(1, 2, 44100.0, two, "OVB2"), "OVB1"},
        {"lower-case magic", sampleBlobBytes(1, 2, 44100.0, two, "ovb1"), "OVB1"},
        {"0 channels", sampleBlobBytes(0, 2, 44100.0, {}), "0 channels"},
        {"3 channels", sampleBlobBytes(3, 2, 44100.0, {0, 0, 0, 0, 0, 0}), "3 channels"},
        {"one byte longer", longer, "does not match its header"},
        {"one byte shorter", shorter, "does not match its header"},
        {"frames declared beyond the data", sampleBlobBytes(2, 1000000, 44100.0, two), "does not match its header"},
        {"frame count past any file", sampleBlobBytes(2, 0xFFFFFFFFu, 44100.0, two), "4294967295 frames"},
        {"stereo header on mono data", sampleBlobBytes(2, 2, 44100.0, two), "does not match its header"},
        {"NaN rate", sampleBlobBytes(1, 2, std::nan(""), two), "sample rate"},
        {"infinite rate", sampleBlobBytes(1, 2, HUGE_VAL, two), "sample rate"},
        {"minus infinite rate", sampleBlobBytes(1, 2, -HUGE_VAL, two), "sample rate"},
        {"zero rate", sampleBlobBytes(1, 2, 0.0, two), "sample rate"},
        {"negative rate", sampleBlobBytes(1, 2, -44100.0, two), "sample rate"},
        {"rate above a megahertz", sampleBlobBytes(1, 2, 1000000.0000001, two), "sample rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(decodeSampleBlob(c.blob.data(), c.blob.size(), &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(decodeSampleBlob(c.blob.data(), c.blob.size()));  // without asking for the reason
    }
    // The size is large enough for a header, so the null pointer itself has to be noticed before
    // anything is read.
    EXPECT_FALSE(decodeSampleBlob(nullptr, 40));
}

TEST(SampleBlob, ARefusedHeaderAllocatesNothing) {
    // Declares the most frames in stereo but carries 8 bytes of audio.
    const Bytes blob = sampleBlobBytes(2, 1323000, 44100.0, {0.0f, 0.0f});
    // Made after the blob, so that building the test data is not counted.
    orvanta::test::AllocationCounter allocations;
    // No error text is asked for, since building the string could allocate. With the size
    // unchecked, the declared audio would need 1,323,000 x 2 x 4 = 10,584,000 bytes.
    const bool refused = decodeSampleBlob(blob.data(), blob.size()) == nullptr;
    // Read before the expectations, so that nothing they allocate is counted.
    const std::size_t count = allocations.count();
    EXPECT_TRUE(refused);
    EXPECT_EQ(count, 0u);
}

// Neighbouring samples differ by 0.001, so a frame that is shifted or cut at the wrong place does
// not compare equal.
std::vector<float> ramp(std::size_t n, float from) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = from + 0.001f * static_cast<float>(i);
    return v;
}

TEST(WavetableBlob, FramesAreCutOrPaddedTo2048Samples) {
    const std::vector<std::vector<float>> frames = {ramp(3000, 0.0f), ramp(10, -1.0f), {}};
    // A wavetable blob has no header: it is whole frames of 2048 floats, 8192 bytes each. The
    // 3000-sample frame loses its last 952 samples, the 10-sample one gains 2038 zeros, and the
    // empty one still takes up a full frame of silence.
    const Bytes blob = wavetableBlob(frames);
    ASSERT_EQ(blob.size(), 3u * 8192u);
    const auto back = decodeWavetableBlob(blob.data(), blob.size());
    ASSERT_EQ(back.size(), 3u);
    EXPECT_TRUE(sameBits(back[0], std::vector<float>(frames[0].begin(), frames[0].begin() + 2048)));
    std::vector<float> padded = frames[1];
    padded.resize(2048, 0.0f);
    EXPECT_TRUE(sameBits(back[1], padded));
    EXPECT_TRUE(sameBits(back[2], std::vector<float>(2048, 0.0f)));
}

TEST(WavetableBlob, RoundTripIsBitIdentical) {
    std::vector<std::vector<float>> frames;
    for (int f = 0; f < 5; ++f) {
        frames.push_back(ramp(2048, static_cast<float>(f)));
        // Negative zero and a denormal are put in because a comparison by value, or arithmetic on
        // the samples, could hide their loss.
        frames.back()[7] = -0.0f;
        frames.back()[8] = std::numeric_limits<float>::denorm_min();
    }
    const Bytes blob = wavetableBlob(frames);
    const auto back = decodeWavetableBlob(blob.data(), blob.size());
    ASSERT_EQ(back.size(), frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) EXPECT_TRUE(sameBits(back[f], frames[f])) << f;
    EXPECT_EQ(wavetableBlob(back), blob);
}

TEST(WavetableBlob, SizesThatAreNotWholeFramesAreRefused) {
    // Zero is a multiple of 8192 and so needs a check of its own. The last size, 16380, is a whole
    // number of floats but four bytes short of two frames.
    for (const std::size_t size : {0u, 1u, 8191u, 8193u, 2u * 8192u - 4u}) {
        const Bytes blob(size, 0);
        std::string error;
        EXPECT_TRUE(decodeWavetableBlob(blob.data(), blob.size(), &error).empty()) << size;
        EXPECT_FALSE(error.empty()) << size;
    }
    // One whole frame by its size, so only the null pointer can be the reason for the empty
    // result.
    EXPECT_TRUE(decodeWavetableBlob(nullptr, 8192).empty());
}

TEST(WavetableBlob, ATableKeepsAtMost256FramesAndABlobOfMoreThan4096IsRefused) {
    struct Case {
        std::size_t declared;
        // Two limits apply: above 256 frames the rest is dropped, but above 4096 the blob is
        // refused and nothing is kept. So 4096 gives 256 frames and 4097 gives none.
        std::size_t kept;
    };
    for (const Case c : {Case{1, 1}, Case{256, 256}, Case{300, 256}, Case{4096, 256}, Case{4097, 0}}) {
        SCOPED_TRACE(c.declared);
        Bytes blob(c.declared * 8192, 0);
        // Frame k starts with the float k, so the kept frames are the first ones.
        for (std::size_t k = 0; k < c.declared; ++k) {
            Bytes head;
            presetstest::putF32(head, static_cast<float>(k));
            std::copy(head.begin(), head.end(), blob.begin() + static_cast<std::ptrdiff_t>(k * 8192));
        }
        const auto frames = decodeWavetableBlob(blob.data(), blob.size());
        ASSERT_EQ(frames.size(), c.kept);
        // Floats hold whole numbers of this size exactly, so plain equality is enough to show that
        // frame k is the k-th one of the blob.
        for (std::size_t k = 0; k < frames.size(); ++k) ASSERT_EQ(frames[k][0], static_cast<float>(k));
    }
}

TEST(WavetableBlob, ARefusedBlobAllocatesNothing) {
    // One frame over the limit, and made before the counter starts. The second call reuses the
    // buffer with a smaller size, 8193, which is one byte more than a frame.
    const Bytes blob(4097u * 8192u, 0);
    orvanta::test::AllocationCounter allocations;
    const bool tooMany = decodeWavetableBlob(blob.data(), blob.size()).empty();
    const bool notWhole = decodeWavetableBlob(blob.data(), 8193).empty();
    const std::size_t count = allocations.count();
    EXPECT_TRUE(tooMany);
    EXPECT_TRUE(notWhole);
    EXPECT_EQ(count, 0u);
}

TEST(WavetableBlob, SamplesThatAreNotFiniteReadAsSilence) {
    std::vector<float> frame(2048, 0.25f);
    frame[0] = kNaN;
    frame[1] = kInf;
    frame[2047] = -kInf;
    // Goes through the encoder, unlike the sample test with hand-made bytes, so this fixes what
    // the pair gives and not which of the two replaces the values.
    const Bytes blob = wavetableBlob({frame});
    const auto back = decodeWavetableBlob(blob.data(), blob.size());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0][0], 0.0f);
    EXPECT_EQ(back[0][1], 0.0f);
    // The first finite sample after the replaced ones: only the bad values are silenced, not the
    // frame.
    EXPECT_EQ(back[0][2], 0.25f);
    EXPECT_EQ(back[0][2047], 0.0f);
}

} // namespace

} // namespace asset_blobs_test
} // namespace
