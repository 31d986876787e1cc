#include "presets/platform/exclusive_files.h"

#include "presets/platform/files.h"
#include "presets/platform/settings_files.h"
#include "presets/platform/system_files.h"
#include "presets/platform/system_headers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#  include <sys/file.h>
#endif

namespace lumo::instrument {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = ".orvanta-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kTokenDigits = 16;

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// 64 bits no other writer draws: the system's entropy mixed with the time,
// the process and a counter of this process.
std::uint64_t uniqueToken() {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
#if defined(_WIN32)
    const std::uint64_t process = GetCurrentProcessId();
#else
    const std::uint64_t process = static_cast<std::uint64_t>(::getpid());
#endif
    std::uint64_t x = seed ^ (process << 40) ^
                      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    // SplitMix64 finaliser: spreads every input bit over the token.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::string temporaryName() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t token = uniqueToken();
    std::string name(kPrefix);
    for (std::size_t i = 0; i < kTokenDigits; ++i, token >>= 4) name.push_back(kHex[token & 15]);
    name += kSuffix;
    return name;
}

bool isHex(std::string_view text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

#if defined(_WIN32)
bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}
#else
bool writeAll(int file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}
#endif

} // namespace

bool isOwnTemporaryName(std::string_view name) {
    if (name.size() != kPrefix.size() + kTokenDigits + kSuffix.size()) return false;
    if (name.substr(0, kPrefix.size()) != kPrefix || !endsWith(name, kSuffix)) return false;
    return isHex(name.substr(kPrefix.size(), kTokenDigits));
}

bool isStaleTemporary(const fs::path& file, fs::file_time_type now) {
    // (A name that is not Unicode text is no name of ours.)
    const std::optional<std::string> utf8 = pathToUtf8(file.filename());
    if (!utf8) return false;
    const std::string& name = *utf8;
    const bool ours = isOwnTemporaryName(name) || name == "settings.ini.tmp" ||
                      (name.size() > 9 && (endsWith(name, ".json.tmp") || endsWith(name, ".lumo.tmp"))) ||
                      (name.size() > 8 && endsWith(name, ".zip.tmp"));
    if (!ours) return false;
    const std::optional<fs::file_time_type> written = lastWriteTime(file);
    return written && now - *written > kStaleTemporaryAge;
}

void removeStaleTemporaries(const fs::path& folder, TemporarySweep sweep) {
    std::vector<FolderEntry> entries;
    listFolderEntries(folder, entries);
    removeStaleTemporaries(entries, sweep);
}

void removeStaleTemporaries(const std::vector<FolderEntry>& entries, TemporarySweep sweep) {
    const fs::file_time_type now = fs::file_time_type::clock::now();
    const fs::path::string_type tmp = fs::path(kSuffix).native();
    for (const FolderEntry& entry : entries) {
        if (entry.kind != PathKind::File || entry.link) continue;
        // Every name of ours ends in ".tmp": the others are passed over
        // without a conversion (a bank may hold thousands of presets).
        const auto& native = entry.path.native();
        if (native.size() < tmp.size() || native.compare(native.size() - tmp.size(), tmp.size(), tmp) != 0) continue;
        const std::optional<std::string> name = pathToUtf8(entry.path.filename());
        const bool own = name && isOwnTemporaryName(*name);
        const bool gone = sweep == TemporarySweep::UnderLock ? own || isStaleTemporary(entry.path, now)
                          : sweep == TemporarySweep::OwnOnly ? own && isStaleTemporary(entry.path, now)
                                                              : isStaleTemporary(entry.path, now);
        if (!gone) continue;
        std::string ignored;
        removeFileIfPresent(entry.path, ignored);
    }
}

bool writeTemporaryFile(const fs::path& folder, std::string_view bytes, fs::path& path, std::string& message) {
    // A name another writer holds is never opened; a fresh token is drawn.
    for (int attempt = 0; attempt < 16; ++attempt) {
        path = folder / temporaryName();
#if defined(_WIN32)
        HANDLE file = CreateFileW(systemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            message = systemErrorText(static_cast<int>(error));
            return false;
        }
        bool ok = writeAll(file, bytes) && FlushFileBuffers(file);
        const DWORD error = ok ? 0 : GetLastError();
        ok = CloseHandle(file) && ok;
        if (!ok) message = systemErrorText(static_cast<int>(error ? error : GetLastError()));
#else
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file < 0) {
            if (errno == EEXIST) continue;
            message = systemErrorText(errno);
            return false;
        }
        // The bytes reach the disk before the file is put in place, so a
        // crash in between leaves one whole file or the other.
        bool ok = writeAll(file, bytes) && ::fsync(file) == 0;
        const int error = ok ? 0 : errno;
        ok = ::close(file) == 0 && ok;
        if (!ok) message = systemErrorText(error ? error : errno);
#endif
        if (!ok) {
            std::string ignored;
            removeFileIfPresent(path, ignored);
        }
        return ok;
    }
#if defined(_WIN32)
    message = systemErrorText(ERROR_FILE_EXISTS);
#else
    message = systemErrorText(EEXIST);
#endif
    return false;
}

bool replaceFile(const fs::path& file, std::string_view bytes, std::string& message) {
    const fs::path target = resolveLinks(file);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // Refused before anything is written: the move would refuse it anyway.
    if (isReadOnlyFile(target)) {
        message = kReadOnlyReason;
        return false;
    }
    removeStaleTemporaries(folder, TemporarySweep::OwnOnly);
    fs::path temporary;
    if (!writeTemporaryFile(folder, bytes, temporary, message)) return false;
    if (moveFileOver(temporary, target, message)) {
        flushFolder(target.parent_path());
        return true;
    }
    std::string ignored;
    removeFileIfPresent(temporary, ignored);
    return false;
}

MoveResult moveToNewName(const fs::path& from, const fs::path& to, std::string& message) {
#if defined(_WIN32)
    // Without MOVEFILE_REPLACE_EXISTING the rename refuses an existing target;
    // written through, it is on the disk when the call returns (elsewhere the
    // caller flushes the folder).
    if (MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return MoveResult::Moved;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return MoveResult::TargetExists;
    message = systemErrorText(static_cast<int>(error));
    return MoveResult::Failed;
#else
#  if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return MoveResult::Moved;
    if (errno == EEXIST) return MoveResult::TargetExists;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        message = systemErrorText(errno);
        return MoveResult::Failed;
    }
    // The file system has no such rename: a hard link is created only when
    // the name is free, just as well.
#  endif
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return MoveResult::TargetExists;
        message = systemErrorText(errno);
        return MoveResult::Failed;
    }
    ::unlink(from.c_str());
    return MoveResult::Moved;
#endif
}

bool removeFileIfPresent(const fs::path& file, std::string& message) {
#if defined(_WIN32)
    if (DeleteFileW(systemPath(file).c_str())) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    message = systemErrorText(static_cast<int>(error));
    return false;
#else
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return true;
    message = systemErrorText(errno);
    return false;
#endif
}

namespace {

constexpr std::string_view kHeldElsewhere = "it stays locked by another instance";
constexpr std::string_view kFolderNotLock = "it is a folder, not a lock file";
constexpr std::string_view kNotAFile = "it is not a regular file";

// One try at the lock file: taken, held by a live holder (worth waiting
// for), or not to be had at all (`message` says why; waiting would not help).
enum class Try : std::uint8_t { Taken, Held, Refused };

#if defined(_WIN32)
bool isHolderError(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// A lock file shows in no folder listing a user browses: there a leading dot
// hides nothing. A file an earlier version made visible is hidden at its
// next use, through the lock's own handle (a second open would meet the lock).
void hide(HANDLE file) {
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info)) return;
    if (info.FileAttributes & FILE_ATTRIBUTE_HIDDEN) return;
    // Zero times leave the file's times as they are.
    FILE_BASIC_INFO change{};
    change.FileAttributes = info.FileAttributes | FILE_ATTRIBUTE_HIDDEN;
    SetFileInformationByHandle(file, FileBasicInfo, &change, sizeof change);
}

// A handle opened without sharing is the lock: no other handle opens the
// file until it is closed, whatever access either asks for.
Try tryLock(const fs::path& lockFile, HANDLE& handle, std::string& message) {
    const std::wstring name = systemPath(lockFile).native();
    handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN,
                         nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        hide(handle);
        return Try::Taken;
    }
    const DWORD error = GetLastError();
    if (isHolderError(error)) return Try::Held;
    if (error != ERROR_ACCESS_DENIED) {
        message = systemErrorText(static_cast<int>(error));
        return Try::Refused;
    }
    // Access denied is no holder: a folder of that name, or a file that may
    // not be written (read-only, or another user's). Such a file, opened for
    // reading without sharing, still excludes every other holder, and a live
    // holder still shows as a sharing violation.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        message = kFolderNotLock;
        return Try::Refused;
    }
    handle = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return Try::Taken;
    const DWORD readError = GetLastError();
    if (isHolderError(readError)) return Try::Held;
    message = systemErrorText(static_cast<int>(readError == ERROR_FILE_NOT_FOUND ? error : readError));
    return Try::Refused;
}
#else
// flock works on a descriptor opened for reading as well: a lock file that
// may not be written (read-only, another user's, on a read-only mount) is
// opened for reading and locked all the same. Never blocks on the open (a
// named pipe of that name), and only a regular file is a lock file.
int openLockFile(const fs::path& lockFile, std::string& message) {
    int file = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (file < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        const int writeError = errno;
        file = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        // No file to read: the reason it could not be made is the one to tell.
        if (file < 0 && errno == ENOENT) errno = writeError;
    }
    if (file < 0) {
        message = errno == EISDIR ? std::string(kFolderNotLock) : systemErrorText(errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        message = S_ISDIR(status.st_mode) ? kFolderNotLock : kNotAFile;
        ::close(file);
        return -1;
    }
    return file;
}
#endif

} // namespace

std::optional<FileLock> FileLock::acquire(const fs::path& lockFile, std::string& message,
                                          std::chrono::milliseconds patience, const std::function<void()>& waiting) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + patience;
    // Short pauses for the first half second (a save holds the lock for
    // milliseconds), longer ones in a long wait (for a migration run).
    bool told = false;
    const auto wait = [&] {
        if (!told && waiting) waiting();
        told = true;
        const bool longWait = std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500);
        std::this_thread::sleep_for(std::chrono::milliseconds(longWait ? 50 : 2));
    };
    FileLock lock;
#if defined(_WIN32)
    for (;;) {
        HANDLE file = INVALID_HANDLE_VALUE;
        const Try tried = tryLock(lockFile, file, message);
        if (tried == Try::Taken) {
            lock.handle_ = reinterpret_cast<std::intptr_t>(file);
            return lock;
        }
        if (tried == Try::Refused) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) break;
        wait();
    }
#else
    const int file = openLockFile(lockFile, message);
    if (file < 0) return std::nullopt;
    lock.handle_ = file;
    for (;;) {
        if (::flock(file, LOCK_EX | LOCK_NB) == 0) return lock;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            message = systemErrorText(errno);
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        wait();
    }
#endif
    message = kHeldElsewhere;
    return std::nullopt;
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileLock::~FileLock() {
    if (handle_ == -1) return;
#if defined(_WIN32)
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
    ::close(static_cast<int>(handle_));
#endif
}

} // namespace lumo::instrument
