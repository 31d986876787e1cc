/*
 * Serves byte ranges of an open file without loading it whole. openFileSource lets the caller's
 * rule pick a size limit from the first bytes, then hands the open stream to a FileSource. A read
 * checks its range, seeks if the stream stands elsewhere and fills the caller's buffer; position_
 * carries the stream's place over to the next read.
 */
#include "presets/platform/file_source.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#if !defined(_WIN32)
#  include <sys/types.h>
#endif

namespace lumo::instrument {

namespace {

bool seekTo(std::FILE* file, std::uint64_t offset) {
#if defined(_WIN32)
    return offset <= 0x7FFFFFFFFFFFFFFFull && _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return offset <= 0x7FFFFFFFFFFFFFFFull && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

} // namespace

FileSource::FileSource(RegularFile file) : file_(std::move(file.file)), size_(file.size) {}

const std::uint8_t* FileSource::read(std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& buffer) {
    // The subtraction cannot wrap as offset + count could: with size_ 100 and offset 90, a count
    // of 10 passes and 11 fails.
    if (!file_ || offset > size_ || count > size_ - offset) {
        failed_ = true;
        return nullptr;
    }
    static constexpr std::uint8_t kNothing = 0;
    // An empty range gives a non-null pointer, since null means failure.
    if (count == 0) return &kNothing;
    buffer.resize(count);
    if (offset != position_ && !seekTo(file_.get(), offset)) {
        failed_ = true;
        return nullptr;
    }
    std::size_t got = 0;
    while (got < count) {
        const std::size_t n = std::fread(buffer.data() + got, 1, count - got, file_.get());
        if (n == 0) break;
        got += n;
    }
    position_ = offset + got;
    if (got < count) {
        // Shrunk or failed: the stream is put back on a known place next time.
        std::clearerr(file_.get());
        // No offset that seekTo accepts equals this value, so the next non-empty read must seek.
        position_ = ~std::uint64_t{0};
        failed_ = true;
        return nullptr;
    }
    return buffer.data();
}

OpenedFile openFileSource(const std::filesystem::path& path, SizeLimit limitOf) {
    OpenedFile out;
    RegularFile opened = openRegularFile(path);
    if (!opened.file) return out;
    std::uint8_t head[kHeadBytes] = {};
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(opened.size, kHeadBytes));
    const std::size_t headSize = std::fread(head, 1, wanted, opened.file.get());
    const std::uint64_t limit = limitOf(head, headSize);
    if (opened.size > limit) {
        out.status = FileReadStatus::TooLarge;
        out.limit = limit;
        return out;
    }
    out.status = FileReadStatus::Ok;
    // The head check moved the stream, but position_ starts unknown, so even a first read at
    // offset 0 seeks.
    out.source.emplace(std::move(opened));
    return out;
}

} // namespace lumo::instrument
