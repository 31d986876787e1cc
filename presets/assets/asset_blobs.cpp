/*
 * Turns wavetable frames and sample buffers into flat byte blobs and reads them back. The encoders
 * size the output once, then write at computed offsets through the put helpers. The decoders test
 * size and header fields in order, each test making the next read valid, and allocate audio only
 * after the last one. A refusal returns an empty result; on success `error` is left untouched, so
 * callers judge by the result and not by the text.
 */
#include "presets/assets/asset_blobs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace lumo::instrument {

namespace {

constexpr std::uint8_t kMagic[4] = {'O', 'V', 'B', '1'};

// Shifts instead of copying memory, so the bytes come out the same on any host: 0x01020304 is
// written as 04 03 02 01.
void putU32(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putU64(std::uint8_t* out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t getU32(const std::uint8_t* in) {
    std::uint32_t v = 0;
    // Runs from the last byte down, so that in[3] ends up in the top eight bits and putU32 is
    // undone exactly.
    for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

std::uint64_t getU64(const std::uint8_t* in) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

void putFloats(std::uint8_t* out, const float* samples, std::size_t count) {
    // The bit pattern is kept as it is, NaN included; only getFloats replaces samples that are not
    // finite.
    for (std::size_t i = 0; i < count; ++i) putU32(out + 4 * i, std::bit_cast<std::uint32_t>(samples[i]));
}

// Copies little-endian floats; a sample that is not finite becomes 0.
void getFloats(float* out, const std::uint8_t* in, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float v = std::bit_cast<float>(getU32(in + 4 * i));
        out[i] = std::isfinite(v) ? v : 0.0f;
    }
}

// The reason is only put into words when the caller asked for it, so a
// refusal allocates nothing.
template <class Describe>
void refuse(std::string* error, Describe describe) {
    if (error != nullptr) *error = describe();
}

} // namespace

WavetableBlob wavetableBlob(const std::vector<std::vector<float>>& frames) {
    WavetableBlob out(frames.size() * kWavetableFrameBytes, 0);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        // A frame of 3,000 samples is cut to 2,048; one of 100 writes 400 bytes and leaves the
        // other 7,792 at the zero fill, which reads back as 0.0f.
        const std::size_t n = std::min(frames[f].size(), kWavetableFrameSamples);
        putFloats(out.data() + f * kWavetableFrameBytes, frames[f].data(), n);
    }
    return out;
}

std::vector<std::vector<float>> decodeWavetableBlob(const std::uint8_t* data, std::size_t size, std::string* error) {
    std::vector<std::vector<float>> frames;
    if (data == nullptr || size == 0) {
        refuse(error, [] { return std::string("A wavetable blob is empty"); });
        return frames;
    }
    if (size % kWavetableFrameBytes != 0) {
        refuse(error, [&] {
            return "A wavetable blob of " + std::to_string(size) + " bytes does not hold whole frames of " +
                   std::to_string(kWavetableFrameBytes) + " bytes";
        });
        return frames;
    }
    const std::size_t declared = size / kWavetableFrameBytes;
    if (declared > kMaxWavetableBlobFrames) {
        refuse(error, [&] {
            return "A wavetable blob of " + std::to_string(declared) + " frames holds more than " +
                   std::to_string(kMaxWavetableBlobFrames);
        });
        return frames;
    }
    // A blob of 300 frames passes the checks above, but only its first 256 are allocated and read.
    const std::size_t count = std::min(declared, kMaxWavetableFrames);
    frames.resize(count);
    for (std::size_t f = 0; f < count; ++f) {
        frames[f].resize(kWavetableFrameSamples);
        getFloats(frames[f].data(), data + f * kWavetableFrameBytes, kWavetableFrameSamples);
    }
    return frames;
}

SampleBlob sampleBlob(const lumo::dsp::SampleBuffer& sample) {
    // The sign is tested before the cast, since a negative length would become a huge unsigned
    // count. The smaller of length and left.size() keeps reads inside `left`: length 1000 with 800
    // samples gives 800.
    const std::size_t frames =
        sample.length > 0 ? std::min(static_cast<std::size_t>(sample.length), sample.left.size()) : 0;
    const std::size_t rightFrames = std::min(frames, sample.right.size());
    bool stereo = false;
    // Stops at the first difference. An empty right channel compares nothing and gives mono, and
    // so do 0.0 and -0.0, which are equal.
    for (std::size_t i = 0; i < rightFrames && !stereo; ++i) stereo = !(sample.left[i] == sample.right[i]);
    const std::uint32_t channels = stereo ? 2 : 1;

    SampleBlob out(kSampleBlobHeaderBytes + 4 * channels * frames, 0);
    std::memcpy(out.data(), kMagic, 4);
    putU32(out.data() + 4, channels);
    putU32(out.data() + 8, static_cast<std::uint32_t>(frames));
    putU64(out.data() + 12, std::bit_cast<std::uint64_t>(sample.sampleRate));
    std::uint8_t* at = out.data() + kSampleBlobHeaderBytes;
    putFloats(at, sample.left.data(), frames);
    if (stereo) {
        // A right channel shorter than the length (never made here) repeats the left.
        putFloats(at + 4 * frames, sample.right.data(), rightFrames);
        // With 100 frames and 60 on the right, those 60 go to at + 400 and left samples 60 to 99
        // follow at at + 640, filling the block exactly.
        putFloats(at + 4 * (frames + rightFrames), sample.left.data() + rightFrames, frames - rightFrames);
    }
    return out;
}

std::shared_ptr<lumo::dsp::SampleBuffer> decodeSampleBlob(const std::uint8_t* data, std::size_t size,
                                                          std::string* error) {
    if (data == nullptr || size < kSampleBlobHeaderBytes) {
        refuse(error, [] { return std::string("A sample blob is shorter than its 20-byte header"); });
        return nullptr;
    }
    if (std::memcmp(data, kMagic, 4) != 0) {
        refuse(error, [] { return std::string("A sample blob does not start with OVB1"); });
        return nullptr;
    }
    const std::uint32_t channels = getU32(data + 4);
    if (channels != 1 && channels != 2) {
        refuse(error, [&] {
            return "A sample blob declares " + std::to_string(channels) + " channels; it may hold 1 or 2";
        });
        return nullptr;
    }
    const std::uint32_t frames = getU32(data + 8);
    // This bound also keeps the later cast of `frames` to a signed 32-bit length exact.
    if (frames > kSampleBlobMaxFrames) {
        refuse(error, [&] {
            return "A sample blob declares " + std::to_string(frames) + " frames; it may hold at most " +
                   std::to_string(kSampleBlobMaxFrames);
        });
        return nullptr;
    }
    // The match must be exact, so trailing bytes are refused as well as missing ones: 10 mono
    // frames need 20 + 40 = 60 bytes. The float reads below rely on this and check no bounds
    // themselves.
    const std::uint64_t expected = kSampleBlobHeaderBytes + 4ull * channels * frames;
    if (static_cast<std::uint64_t>(size) != expected) {
        refuse(error, [&] {
            return "A sample blob of " + std::to_string(size) + " bytes does not match its header, which needs " +
                   std::to_string(expected);
        });
        return nullptr;
    }
    const double rate = std::bit_cast<double>(getU64(data + 12));
    // Written as a negated range because NaN fails both comparisons; testing for rate <= 0 or rate
    // > maximum would let it through.
    if (!(rate > 0.0 && rate <= kSampleBlobMaxRate)) {  // also NaN and infinities
        refuse(error, [] {
            return std::string("A sample blob's sample rate is not a number of hertz above 0 and at most 1000000");
        });
        return nullptr;
    }

    auto buffer = std::make_shared<lumo::dsp::SampleBuffer>();
    buffer->sampleRate = rate;
    buffer->length = static_cast<std::int32_t>(frames);
    buffer->left.resize(frames);
    getFloats(buffer->left.data(), data + kSampleBlobHeaderBytes, frames);
    if (channels == 2) {
        buffer->right.resize(frames);
        getFloats(buffer->right.data(), data + kSampleBlobHeaderBytes + 4ull * frames, frames);
    } else {
        // Copied after getFloats has run, so the right channel gets the samples with non-finite
        // values already replaced.
        buffer->right = buffer->left;
    }
    return buffer;
}

} // namespace lumo::instrument
