#include "presets/audio_import/audio_import.h"

#include "engine/dsp/common/interpolate.h"
#include "presets/assets/asset_blobs.h"
#include "presets/platform/file_source.h"
#include "presets/platform/files.h"
#include "presets/saturating_int.h"

#include <miniaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace lumo::instrument {

namespace {

constexpr std::size_t kChunkFrames = 4096;
constexpr std::size_t kFrameSamples = 2048;
// Beyond this a rate is no recording's; a sample blob could not hold it.
constexpr double kMaxImportRate = 1000000.0;

std::string utf8Name(const std::filesystem::path& part) { return pathToUtf8(part).value_or(std::string()); }

DecodedAudio failed(std::string error) {
    DecodedAudio out;
    out.error = std::move(error);
    return out;
}

std::string notAudio(const std::string& name) { return name + " is not a WAV, FLAC or MP3 file with audio in it"; }

// What the decoder reads: a file read piece by piece or bytes in memory,
// with a seek that never leaves them. Hostile WAV headers declare chunk sizes
// near 2^64, which the reader skips in 2 GiB steps for as long as seeks
// succeed; a seek that clamps at the end (memory) or passes it (files) would
// keep it stepping for billions of calls.
struct Source {
    lumo::doc::ByteSource* bytes = nullptr;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    // While the decoders look for a format they know, they may read only
    // this much more; afterwards nothing bounds them but the input.
    std::uint64_t readLeft = ~std::uint64_t{0};
    std::vector<std::uint8_t> buffer;
};

// The decoders probe at most this far past the start and any ID3 tags: a
// WAV or FLAC header is found in its first bytes, an MP3's first frames
// within a few kilobytes. Without this, the MP3 decoder's search for a frame
// would read a large file that is no audio from end to end.
constexpr std::uint64_t kProbeBytes = 4194304; // 4 MiB

// The bytes of the ID3v2 tags at the start (an MP3 or FLAC file may begin
// with several); the decoders pass over them.
std::uint64_t id3TagBytes(lumo::doc::ByteSource& bytes) {
    std::uint64_t at = 0;
    std::vector<std::uint8_t> buffer;
    for (int tag = 0; tag < 16 && at + 10 <= bytes.size(); ++tag) {
        const std::uint8_t* h = bytes.read(at, 10, buffer);
        if (h == nullptr || h[0] != 'I' || h[1] != 'D' || h[2] != '3') break;
        // Four seven-bit bytes, high first; a footer adds ten more bytes.
        const std::uint64_t body = (std::uint64_t{h[6] & 0x7Fu} << 21) | (std::uint64_t{h[7] & 0x7Fu} << 14) |
                                   (std::uint64_t{h[8] & 0x7Fu} << 7) | std::uint64_t{h[9] & 0x7Fu};
        at += 10 + body + ((h[5] & 0x10) != 0 ? 10 : 0);
    }
    return at;
}

Source& sourceOf(ma_decoder* decoder) { return *static_cast<Source*>(decoder->pUserData); }

ma_result readFromSource(ma_decoder* decoder, void* out, std::size_t bytes, std::size_t* got) {
    Source& source = sourceOf(decoder);
    const std::uint64_t left = source.size - std::min(source.position, source.size);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({bytes, left, source.readLeft}));
    if (n > 0) {
        const std::uint8_t* data = source.bytes->read(source.position, n, source.buffer);
        if (data == nullptr) {
            *got = 0;
            return MA_IO_ERROR;
        }
        std::memcpy(out, data, n);
    }
    source.position += n;
    if (source.readLeft != ~std::uint64_t{0}) source.readLeft -= n;
    *got = n;
    return n == 0 && bytes > 0 ? MA_AT_END : MA_SUCCESS;
}

ma_result seekInSource(ma_decoder* decoder, ma_int64 offset, ma_seek_origin origin) {
    Source& source = sourceOf(decoder);
    const std::uint64_t base =
        origin == ma_seek_origin_start ? 0 : origin == ma_seek_origin_end ? source.size : source.position;
    // The target in 64-bit arithmetic, refused when it lies outside the input.
    const std::uint64_t magnitude = offset < 0 ? 0 - static_cast<std::uint64_t>(offset) : static_cast<std::uint64_t>(offset);
    if (offset < 0 ? magnitude > base : magnitude > source.size - std::min(base, source.size)) return MA_BAD_SEEK;
    source.position = offset < 0 ? base - magnitude : base + magnitude;
    return MA_SUCCESS;
}

// Reads at most `maxFrames` frames from the open decoder, each the mean of its
// channels, and closes it.
DecodedAudio readFrames(ma_decoder& decoder, std::size_t maxFrames, const std::string& name) {
    DecodedAudio out;
    const std::size_t channels = decoder.outputChannels;
    out.sampleRate = static_cast<double>(decoder.outputSampleRate);
    if (channels > 0) {
        std::vector<float> chunk(kChunkFrames * channels);
        const float scale = static_cast<float>(channels);
        while (out.samples.size() < maxFrames) {
            const std::size_t want = std::min(kChunkFrames, maxFrames - out.samples.size());
            ma_uint64 got = 0;
            const ma_result result = ma_decoder_read_pcm_frames(&decoder, chunk.data(), want, &got);
            const std::size_t frames = std::min(static_cast<std::size_t>(got), want);
            for (std::size_t f = 0; f < frames; ++f) {
                float sum = 0.0f;
                for (std::size_t c = 0; c < channels; ++c) sum += chunk[f * channels + c];
                const float mean = sum / scale;
                out.samples.push_back(std::isfinite(mean) ? mean : 0.0f);
            }
            if (result != MA_SUCCESS || frames < want) break;
        }
    }
    ma_decoder_uninit(&decoder);

    if (out.samples.empty() || !(out.sampleRate > 0.0 && out.sampleRate <= kMaxImportRate))
        return failed(notAudio(name));
    out.ok = true;
    return out;
}

ImportedAudio named(const std::filesystem::path& path) {
    ImportedAudio out;
    out.displayName = utf8Name(path.stem());
    out.fileName = utf8Name(path.filename());
    return out;
}

} // namespace

DecodedAudio decodeAudioSource(lumo::doc::ByteSource& bytes, std::size_t maxFrames, const std::string& name) {
    if (bytes.size() == 0) return failed(notAudio(name));
    // The file's own format: no resampling, no channel conversion. The
    // decoder reads the input as it goes, so only the frames kept are held.
    const ma_decoder_config config = ma_decoder_config_init(ma_format_f32, 0, 0);
    Source source;
    source.bytes = &bytes;
    source.size = bytes.size();
    source.readLeft = id3TagBytes(bytes) + kProbeBytes;  // at most 16 tags of 256 MiB
    ma_decoder decoder;
    if (ma_decoder_init(readFromSource, seekInSource, &source, &config, &decoder) != MA_SUCCESS)
        return failed(notAudio(name));
    source.readLeft = ~std::uint64_t{0};
    return readFrames(decoder, maxFrames, name);
}

DecodedAudio decodeAudioFile(const std::filesystem::path& path, std::size_t maxFrames) {
    const std::string name = utf8Name(path.filename());
    RegularFile opened = openRegularFile(path);
    if (!opened.file) return failed("Could not open " + name);
    FileSource source(std::move(opened));
    return decodeAudioSource(source, maxFrames, name);
}

DecodedAudio decodeAudioBytes(const std::uint8_t* bytes, std::size_t size, std::size_t maxFrames,
                              const std::string& name) {
    if (bytes == nullptr) return failed(notAudio(name));
    lumo::doc::MemorySource source(bytes, size);
    return decodeAudioSource(source, maxFrames, name);
}

ImportedAudio importSample(const std::filesystem::path& path) {
    ImportedAudio out = named(path);
    DecodedAudio decoded = decodeAudioFile(path, kImportSampleMaxFrames);
    if (!decoded.ok) {
        out.error = std::move(decoded.error);
        return out;
    }
    auto sample = std::make_shared<lumo::dsp::SampleBuffer>();
    sample->sampleRate = decoded.sampleRate;
    sample->length = static_cast<std::int32_t>(decoded.samples.size());  // at most kImportSampleMaxFrames
    sample->right = decoded.samples;
    sample->left = std::move(decoded.samples);
    out.blob = sampleBlob(*sample);
    out.sample = std::move(sample);
    out.ok = true;
    return out;
}

ImportedAudio importWavetable(const std::filesystem::path& path, bool cutIntoFrames) {
    ImportedAudio out = named(path);
    DecodedAudio decoded = decodeAudioFile(path, kImportWavetableMaxSamples);
    if (!decoded.ok) {
        out.error = std::move(decoded.error);
        return out;
    }
    const auto frames =
        sliceWavetableFrames(decoded.samples.data(), decoded.samples.size(), cutIntoFrames, kImportWavetableMaxFrames);
    auto table = std::make_shared<lumo::dsp::Wavetable>();
    table->buildFromFrames(frames);
    out.blob = wavetableBlob(frames);
    out.wavetable = std::move(table);
    out.ok = true;
    return out;
}

std::vector<std::vector<float>> sliceWavetableFrames(const float* samples, std::size_t count, bool cut,
                                                     std::size_t maxFrames) {
    std::vector<std::vector<float>> frames;
    if (samples == nullptr) count = 0;
    if (cut && count > kFrameSamples) {
        const std::size_t wanted = (count + kFrameSamples - 1) / kFrameSamples;
        const std::size_t n = std::max<std::size_t>(1, std::min(wanted, maxFrames));
        frames.assign(n, std::vector<float>(kFrameSamples, 0.0f));
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t start = k * kFrameSamples;
            const std::size_t take = std::min(kFrameSamples, count - start);
            std::copy(samples + start, samples + start + take, frames[k].begin());
        }
        return frames;
    }

    // One frame: the whole audio as one cycle that wraps around.
    frames.assign(1, std::vector<float>(kFrameSamples, 0.0f));
    std::vector<float>& frame = frames[0];
    if (count == 0) return frames;
    if (count == 1) {
        std::fill(frame.begin(), frame.end(), samples[0]);
        return frames;
    }
    const auto n = static_cast<std::int64_t>(count);
    const auto at = [&](std::int64_t i) { return samples[static_cast<std::size_t>(((i % n) + n) % n)]; };
    for (std::size_t i = 0; i < kFrameSamples; ++i) {
        const double x = static_cast<double>(i) * static_cast<double>(count) * (1.0 / 2048.0);
        const std::int64_t i0 = saturatingInt<std::int64_t>(std::floor(x));
        const float t = static_cast<float>(x - static_cast<double>(i0));
        frame[i] = lumo::dsp::cubicInterpolate(at(i0 - 1), at(i0), at(i0 + 1), at(i0 + 2), t);
    }
    return frames;
}

} // namespace lumo::instrument
