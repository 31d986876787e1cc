#pragma once
// Where a reader takes its bytes from: memory, or a file read piece by piece
// at any offset, so that reading a large file costs only the parts a reader
// asks for. The zip reader takes an archive's end record, central directory
// and chosen entries this way; the audio import its decoder's input.
// One source serves one reader on one thread at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::doc {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // The length in bytes.
    virtual std::uint64_t size() const = 0;

    // The `count` bytes at `offset`, which the caller keeps within size():
    // a pointer into memory the source holds, or into `buffer`, which the
    // source resizes to `count` and fills for this call (never null, also for
    // no bytes). Null when they cannot be read (an I/O error, or a file that
    // shrank).
    virtual const std::uint8_t* read(std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& buffer) = 0;
};

// Bytes in memory, handed out in place; never copied.
class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    std::uint64_t size() const override { return size_; }
    const std::uint8_t* read(std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>&) override {
        static constexpr std::uint8_t kNothing = 0;
        if (offset > size_ || count > size_ - offset) return nullptr;
        return count == 0 ? &kNothing : bytes_ + offset;
    }

private:
    const std::uint8_t* bytes_;
    std::uint64_t size_;
};

} // namespace lumo::doc
