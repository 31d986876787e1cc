/*
 * Converts file names strictly between UTF-8 and the system's own path form, and reads regular
 * files under a size limit. Both readWholeFile overloads go through readOpenFile, which gets its
 * stream and size from openRegularFile, asks the limit rule about the first bytes and allocates
 * once the size has passed. The name conversions rest on the two well-formedness checks, which run
 * before a path or text is built. Failures come back as an empty optional, a null handle or a
 * status, and an open handle has one owner at each step.
 */
#include "presets/platform/files.h"

#include "presets/platform/system_files.h"

#include <algorithm>
#include <cstdio>

#if defined(_WIN32)
#  include "presets/platform/windows_headers.h"
#  include <fcntl.h>
#  include <io.h>
#  include <sys/stat.h>
#  include <sys/types.h>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace lumo::instrument {

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 (Unicode table 3-7).
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and fail
    // the range tests.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    const std::size_t left = text.size() - i;
    // Does no bounds check of its own, so each caller compares `left` with the sequence length
    // first.
    const auto cont = [&](std::size_t k, std::uint8_t lo, std::uint8_t hi) {
        const std::uint8_t b = byte(i + k);
        return b >= lo && b <= hi;
    };
    // C0 and C1 are left out because they could begin only overlong forms. C3 A9 gives 2; C3 at
    // the end of the text gives 0.
    if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && cont(1, 0x80, 0xBF) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3) return 0;
        const std::uint8_t lo = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        const std::uint8_t hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
        return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4) return 0;
        const std::uint8_t lo = b0 == 0xF0 ? 0x90 : 0x80;
        const std::uint8_t hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
        return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    }
    // Reached by lead bytes 80 to C1 and F5 to FF, which start no sequence.
    return 0;
}

#if defined(_WIN32)
// A high surrogate must be followed at once by a low one, and the pair is then skipped together.
// D83D DE00 passes; D83D alone, or DE00 first, fails.
bool isWellFormedUtf16(const std::wstring& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned u = static_cast<unsigned>(text[i]);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= text.size()) return false;
            const unsigned low = static_cast<unsigned>(text[i + 1]);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}
#endif

} // namespace

bool isWellFormedUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = utf8SequenceAt(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::optional<std::filesystem::path> utf8ToPath(std::string_view text) {
    // A NUL would end the name early at the system call, naming another file.
    if (!isWellFormedUtf8(text) || text.find('\0') != std::string_view::npos) return std::nullopt;
    // Handled apart because the Windows conversion reports a zero length as an error, which would
    // turn an empty name into none.
    if (text.empty()) return std::filesystem::path();
#if defined(_WIN32)
    // The system call takes its length as an int, so a longer text must be refused before the
    // cast.
    if (text.size() > 0x7FFFFFFFu) return std::nullopt;
    const int size = static_cast<int>(text.size());
    // The first call only measures. With an explicit length no terminator is counted, so `out`
    // gets exactly the converted units.
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wide <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), wide) != wide)
        return std::nullopt;
    return std::filesystem::path(std::move(out));
#else
    return std::filesystem::path(std::string(text));
#endif
}

std::optional<std::string> pathToUtf8(const std::filesystem::path& path) {
#if defined(_WIN32)
    const std::wstring& text = path.native();
    if (!isWellFormedUtf16(text)) return std::nullopt;
    if (text.empty()) return std::string();
    if (text.size() > 0x7FFFFFFFu) return std::nullopt;
    const int size = static_cast<int>(text.size());
    // For UTF-8 the last two arguments must be null, or the call fails; bad input is reported
    // through the flag instead.
    const int narrow = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(narrow), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, out.data(), narrow, nullptr, nullptr) !=
        narrow)
        return std::nullopt;
    return out;
#else
    const std::string& text = path.native();
    if (!isWellFormedUtf8(text)) return std::nullopt;
    return text;
#endif
}

// The join follows the path's / operator: a relative name goes below `base`, an absolute one takes
// its place.
std::optional<std::filesystem::path> appendUtf8(const std::filesystem::path& base, std::string_view name) {
    auto tail = utf8ToPath(name);
    if (!tail) return std::nullopt;
    return base / *tail;
}

RegularFile openRegularFile(const std::filesystem::path& path) {
    RegularFile out;
#if defined(_WIN32)
    // Shared for reading, writing and deletion: while this reader holds the
    // file, another instance can still replace it by renaming a new file over
    // it (a plain _wfopen denies that, and the other save fails).
    const HANDLE shared = CreateFileW(systemPath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (shared == INVALID_HANDLE_VALUE) return out;
    // Ownership moves up in steps: the descriptor takes over the handle, then the stream takes
    // over the descriptor. When a step fails, the level reached so far is closed by hand, and only
    // that one, since closing it closes what lies beneath.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(shared), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(shared);
        return out;
    }
    FileHandle file(_fdopen(descriptor, "rb"));
    if (!file) {
        _close(descriptor);  // closes the handle too
        return out;
    }
    // Pipes and consoles are character or pipe handles; only a disk file is read.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.get())));
    // From here `file` owns everything, so a plain return closes it.
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return out;
    struct _stat64 status {};
    if (_fstat64(_fileno(file.get()), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG || status.st_size < 0)
        return out;
#else
    // Opening a named pipe for reading waits for a writer unless the open
    // does not block; the type is then taken from what was opened, so the
    // name cannot be swapped between the check and the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return out;
    struct stat status {};
    // The current flags are read first so that only O_NONBLOCK is cleared and the others stay.
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return out;
    }
    // On success the stream owns `fd`, which must not be closed separately after this.
    FileHandle file(::fdopen(fd, "rb"));
    if (!file) {
        ::close(fd);
        return out;
    }
#endif
    // Shared by both platforms, so each branch above must leave a `file` and a `status` under
    // these names.
    out.file = std::move(file);
    out.size = static_cast<std::uint64_t>(status.st_size);
    return out;
}

namespace {

template <class Limit>
FileBytes readOpenFile(const std::filesystem::path& path, Limit&& limitOf) {
    FileBytes result;
    RegularFile opened = openRegularFile(path);
    if (!opened.file) return result;
    std::FILE* file = opened.file.get();
    // The size of what was opened, not of whatever the name points at later.
    const std::uint64_t size = opened.size;
    std::uint8_t head[kHeadBytes] = {};
    // Asks for no more than the file holds: 4 bytes of a 10-byte file, 2 of a 2-byte one, none of
    // an empty one. The limit rule must therefore cope with a headSize of 0.
    const std::size_t headSize = std::fread(head, 1, static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes)), file);
    const std::uint64_t limit = limitOf(head, headSize);
    if (size > limit) {
        result.status = FileReadStatus::TooLarge;
        result.limit = limit;
        return result;
    }

    result.bytes.resize(static_cast<std::size_t>(size));
    // The stream already stands past the head, so these bytes are copied rather than read again.
    // They fit, as headSize never exceeds `size`.
    std::copy(head, head + headSize, result.bytes.begin());
    std::size_t got = headSize;
    // A short head means the file has ended or failed, so there is nothing more to fetch. For a
    // 10-byte file the loop starts at 4 and asks for the remaining 6, repeating after partial
    // reads.
    while (headSize == kHeadBytes && got < result.bytes.size()) {
        const std::size_t n = std::fread(result.bytes.data() + got, 1, result.bytes.size() - got, file);
        if (n == 0) break;
        got += n;
    }
    // fread returns a short count both at the end of the file and on an error; only ferror tells
    // them apart. The mark is sticky, so an error during the head read is caught here too.
    if (std::ferror(file) != 0) {
        result.bytes.clear();
        result.bytes.shrink_to_fit();
        result.status = FileReadStatus::ReadFailed;
        return result;
    }
    // Cuts off the zero-filled tail when the file ended before its measured size.
    result.bytes.resize(got);
    result.status = FileReadStatus::Ok;
    return result;
}

} // namespace

FileBytes readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    // Ignores the head, so a fixed limit takes the same route as one that depends on content.
    return readOpenFile(path, [maxBytes](const std::uint8_t*, std::size_t) { return maxBytes; });
}

FileBytes readWholeFile(const std::filesystem::path& path, SizeLimit limitOf) {
    return readOpenFile(path, limitOf);
}

// Uses a larger unit only when it divides evenly, so the text is exact: 1536 MiB stays "1536 MiB"
// rather than a rounded GiB figure, 1048577 gives "1048577 bytes" and 0 gives "0 bytes".
std::string byteSizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1048576;
    constexpr std::uint64_t kGiB = 1024 * kMiB;
    if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace lumo::instrument
