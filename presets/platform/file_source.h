#pragma once
// A regular file as a byte source: read at any offset, piece by piece, so a
// reader takes the parts it needs (a zip's directory and chosen entries, an
// audio decoder's input) and never the whole file. Opened through the native
// (on Windows wide) path, regular files only (files.h).
//
// Main thread or any worker; one reader at a time; never the audio thread.
#include "documents/byte_source.h"
#include "presets/platform/files.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace lumo::instrument {

class FileSource final : public lumo::doc::ByteSource {
public:
    // The open file and its size at the open, which every read keeps within.
    explicit FileSource(RegularFile file);

    std::uint64_t size() const override { return size_; }
    const std::uint8_t* read(std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& buffer) override;

    // True once a read failed (an I/O error, or the file shrank).
    bool failed() const { return failed_; }

private:
    FileHandle file_;
    std::uint64_t size_ = 0;
    // Where the stream stands (unknown at first), so sequential reads never seek.
    std::uint64_t position_ = ~std::uint64_t{0};
    bool failed_ = false;
};

struct OpenedFile {
    FileReadStatus status = FileReadStatus::CannotOpen; // Ok, CannotOpen or TooLarge
    std::uint64_t limit = 0;                            // the limit it passed when TooLarge
    std::optional<FileSource> source;                   // when Ok
};

// Opens a regular file as a source after checking its size against the
// limit that its first bytes (at most kHeadBytes) call for; nothing past
// them is read here.
OpenedFile openFileSource(const std::filesystem::path& path, SizeLimit limitOf);

} // namespace lumo::instrument
