#pragma once
// Byte sources for readers' tests: one that counts what a reader takes from
// another source (and copies it, as a file does, so readers take the path
// they take for files), and one that makes a huge input's bytes on demand.
#include "documents/byte_source.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace orvanta::test {

class CountingSource final : public lumo::doc::ByteSource {
public:
    explicit CountingSource(lumo::doc::ByteSource& inner) : inner_(inner) {}

    std::uint64_t size() const override { return inner_.size(); }
    const std::uint8_t* read(std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& buffer) override {
        static constexpr std::uint8_t kNothing = 0;
        const std::uint8_t* bytes = inner_.read(offset, count, scratch_);
        if (bytes == nullptr) return nullptr;
        buffer.assign(bytes, bytes + count);
        bytesRead += count;
        ++reads;
        return count == 0 ? &kNothing : buffer.data();
    }

    std::uint64_t bytesRead = 0;
    std::uint64_t reads = 0;

private:
    lumo::doc::ByteSource& inner_;
    std::vector<std::uint8_t> scratch_;
};

// `size` bytes, each made by `byteAt` when read; a read that touches the
// bytes from `failFrom` up to `failUntil` fails, as a damaged disk does.
class MadeSource final : public lumo::doc::ByteSource {
public:
    MadeSource(std::uint64_t size, std::function<std::uint8_t(std::uint64_t)> byteAt,
               std::uint64_t failFrom = UINT64_MAX, std::uint64_t failUntil = UINT64_MAX)
        : size_(size), byteAt_(std::move(byteAt)), failFrom_(failFrom), failUntil_(failUntil) {}

    std::uint64_t size() const override { return size_; }
    const std::uint8_t* read(std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& buffer) override {
        if (offset > size_ || count > size_ - offset) return nullptr;
        if (offset < failUntil_ && offset + count > failFrom_) return nullptr;
        static constexpr std::uint8_t kNothing = 0;
        if (count == 0) return &kNothing;
        buffer.resize(count);
        for (std::size_t i = 0; i < count; ++i) buffer[i] = byteAt_(offset + i);
        return buffer.data();
    }

private:
    std::uint64_t size_;
    std::function<std::uint8_t(std::uint64_t)> byteAt_;
    std::uint64_t failFrom_;
    std::uint64_t failUntil_;
};

// Zeros, with `tail` as the last bytes: a huge sparse file with a few
// bytes at its end.
inline MadeSource zerosEndingIn(std::uint64_t size, std::vector<std::uint8_t> tail,
                                std::vector<std::uint8_t> head = {}) {
    return MadeSource(size, [size, tail = std::move(tail), head = std::move(head)](std::uint64_t at) -> std::uint8_t {
        if (at < head.size()) return head[at];
        const std::uint64_t fromEnd = size - at;
        return fromEnd <= tail.size() ? tail[tail.size() - fromEnd] : 0;
    });
}

} // namespace orvanta::test
