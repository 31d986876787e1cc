/*
 * Gives the preset code one set of file calls over Windows and POSIX: what a path leads to,
 * listing and making folders, file times and permissions, identity and links. On Windows a path
 * goes through systemPath before it reaches the system, so that long paths work. Most questions
 * about a path follow links; nameExists and the link flag of a listing look at the name itself.
 * Failures come back as return values, and where text is wanted it is made from the thread's last
 * error, which must be read before another system call replaces it.
 */
#include "presets/platform/system_files.h"
#include "presets/platform/system_headers.h"

#include <cerrno>
#include <string_view>

#if !defined(_WIN32)
#  include <dirent.h>
#endif
#include <chrono>

namespace lumo::instrument {
namespace {

namespace fs = std::filesystem;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool isAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

#if defined(_WIN32)
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder bit is tested first, so a folder stays a folder whatever other attributes it carries.
PathKind kindOfAttributes(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
    return PathKind::File;
}

// A handle on what the name leads to (links followed), for its identity and
// attributes; folders open too.
HANDLE openForStatus(const fs::path& path) {
    return CreateFileW(systemPath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}
#endif

} // namespace

// Rewrites only absolute paths over the limit; if long enough, "C:\a\.\b\..\c" becomes
// "\\?\C:\a\c" and "\\srv\share\x" becomes "\\?\UNC\srv\share\x". The "\\?\" form switches off the
// system's own path parsing, so forward slashes, "." and ".." have to be resolved here.
std::wstring windowsLongPath(std::wstring_view path) {
    if (path.size() <= kClassicPathLimit) return std::wstring(path);
    // "\\?\" and "\\.\" (and the NT form "\??\") already bypass the classic limit.
    if (path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
        isSeparator(path[3]))
        return std::wstring(path);
    if (path.size() >= 4 && path.substr(0, 4) == L"\\??\\") return std::wstring(path);

    std::wstring prefix;
    std::size_t fixed = 0;  // components ".." never climbs above: a share's server and name
    std::wstring_view rest;
    // Reading path[2] is in range only because shorter paths returned above, which needs
    // kClassicPathLimit to be at least 2.
    if (isAsciiLetter(path[0]) && path[1] == L':' && isSeparator(path[2])) {
        prefix = L"\\\\?\\";
        prefix += path.substr(0, 2);
        rest = path.substr(3);
    } else if (isSeparator(path[0]) && isSeparator(path[1])) {
        prefix = L"\\\\?\\UNC";
        fixed = 2;
        rest = path.substr(2);
    } else {
        return std::wstring(path);  // relative, or relative to a drive's current folder
    }

    std::vector<std::wstring_view> parts;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        const std::wstring_view part = rest.substr(0, end);
        // The last part has no separator after it, so skipping one more character there would run
        // past the end of the view.
        rest.remove_prefix(end == rest.size() ? end : end + 1);
        if (part.empty() || part == L".") continue;
        if (part == L"..") {
            // At the root ".." is dropped: "C:\..\a" gives "C:\a", and "\\srv\share\..\x" keeps
            // both the server and the share.
            if (parts.size() > fixed) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (parts.size() < fixed) return std::wstring(path);  // "\\server" without a share
    std::wstring out = prefix;
    for (const std::wstring_view part : parts) {
        out += L'\\';
        out += part;
    }
    if (parts.empty()) out += L'\\';  // the drive's root
    return out;
}

fs::path systemPath(const fs::path& path) {
#if defined(_WIN32)
    if (path.native().size() <= kClassicPathLimit) return path;
    return fs::path(windowsLongPath(path.native()));
#else
    return path;
#endif
}

std::string systemErrorText(int code) {
#if defined(_WIN32)
    return std::system_category().message(code);
#else
    return std::generic_category().message(code);
#endif
}

std::string lastSystemErrorText() {
#if defined(_WIN32)
    return systemErrorText(static_cast<int>(GetLastError()));
#else
    return systemErrorText(errno);
#endif
}

// Compares whole messages with the text systemErrorText gives for each code, so a message with a
// path or other words added does not match.
bool isNoRoomText(std::string_view message) {
#if defined(_WIN32)
    const int codes[] = {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, ERROR_FILE_TOO_LARGE};
#else
    const int codes[] = {ENOSPC, EDQUOT, EFBIG};
#endif
    for (const int code : codes)
        if (!message.empty() && message == systemErrorText(code)) return true;
    return false;
}

// Missing stands for every failure to get the status, such as a link to nothing or a parent folder
// that may not be searched, and not just for an absent name.
PathKind pathKind(const fs::path& path) {
#if defined(_WIN32)
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(systemPath(path).c_str(), GetFileExInfoStandard, &data)) return PathKind::Missing;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return kindOfAttributes(data.dwFileAttributes);
    // A link or a junction: what it leads to counts.
    const HANDLE file = openForStatus(path);
    if (file == INVALID_HANDLE_VALUE) return PathKind::Missing;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return ok ? kindOfAttributes(info.dwFileAttributes) : PathKind::Missing;
#else
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return PathKind::Missing;
    if (S_ISDIR(status.st_mode)) return PathKind::Folder;
    if (S_ISREG(status.st_mode)) return PathKind::File;
    return PathKind::Other;
#endif
}

// Does not follow links: a link to nothing exists here while pathKind calls it Missing, and
// createFolders relies on that difference.
bool nameExists(const fs::path& path) {
#if defined(_WIN32)
    return GetFileAttributesW(systemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
#endif
}

namespace {

// One folder; true also when a folder of that name is there already.
bool makeFolder(const fs::path& folder) {
#if defined(_WIN32)
    if (CreateDirectoryW(systemPath(folder).c_str(), nullptr)) return true;
    const DWORD error = GetLastError();
    // The folder may have appeared since the caller looked, or have been made under another
    // spelling: for "/a/b/" createFolders makes "/a/b" and then asks for "/a/b/".
    if (error == ERROR_ALREADY_EXISTS && pathKind(folder) == PathKind::Folder) return true;
    // pathKind may have changed the last error, and createFolders reads it right after this
    // returns.
    SetLastError(error);
    return false;
#else
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    const int error = errno;
    if (error == EEXIST && pathKind(folder) == PathKind::Folder) return true;
    // Put back for the same reason as on Windows: pathKind's own status call may have overwritten
    // errno.
    errno = error;
    return false;
#endif
}

} // namespace

// With only "/a" present, "/a/b/c" collects "/a/b/c" and "/a/b", then makes them in reverse order,
// because a folder needs its parent first. Folders made before a failure are left in place.
bool createFolders(const fs::path& folder, std::string& message) {
    // The folders to make, innermost first; the walk up stops at the first
    // name that exists (a file there makes the next folder fail with the
    // system's reason).
    std::vector<fs::path> missing;
    for (fs::path current = folder; !current.empty() && pathKind(current) == PathKind::Missing;) {
        if (nameExists(current)) break;  // a link to nowhere: its folder cannot be made
        missing.push_back(current);
        fs::path parent = current.parent_path();
        // A root is its own parent, so without this the loop would not end when the root itself is
        // missing.
        if (parent == current) break;
        current = std::move(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!makeFolder(*it)) {
            message = lastSystemErrorText();
            return false;
        }
        // The new name is stored in the parent, so that is the folder to flush. A relative single
        // name has an empty parent, which flushFolder takes as the current folder.
        flushFolder(it->parent_path());
    }
    // Needed even when nothing was made: if `folder` is a file or a link to nothing, the walk up
    // stops at once with an empty list. An empty path ends here too.
    if (pathKind(folder) != PathKind::Folder) {
        // The name is taken by something that is no folder.
#if defined(_WIN32)
        message = systemErrorText(ERROR_DIRECTORY);
#else
        message = systemErrorText(ENOTDIR);
#endif
        return false;
    }
    return true;
}

// Best effort: a folder that cannot be opened or flushed is passed over, and the caller is not
// told.
void flushFolder(const fs::path& folder) {
#if defined(_WIN32)
    (void)folder;
#else
    const fs::path named = folder.empty() ? fs::path(".") : folder;
    const int handle = ::open(named.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return;
    // Repeated only when a signal interrupted the flush; any other error ends the loop.
    while (::fsync(handle) != 0 && errno == EINTR) {
    }
    ::close(handle);
#endif
}

// Appends to `entries` without clearing it and leaves there what was found before an error.
// walkFolderTree uses that to tell a folder read in part from one that could not be read.
std::error_code listFolderEntries(const fs::path& folder, std::vector<FolderEntry>& entries) {
#if defined(_WIN32)
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileExW(systemPath(folder / L"*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return std::error_code(static_cast<int>(GetLastError()), std::system_category());
    do {
        const std::wstring_view name(data.cFileName);
        if (name == L"." || name == L"..") continue;
        FolderEntry entry;
        entry.path = folder / name;
        const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // A reparse point's listed attributes describe the point itself, so pathKind is asked what
        // it leads to.
        entry.kind = reparse ? pathKind(entry.path) : kindOfAttributes(data.dwFileAttributes);
        // Reparse points get no stamp, as the listed size and time need not be those of the
        // target.
        if (!reparse && entry.kind == PathKind::File) {
            entry.stamp.known = true;
            // The high half is widened before the shift, since a 32-bit value cannot be shifted by
            // 32. High 1 and low 5 give 4294967301.
            entry.stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            entry.stamp.writeTime = static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                data.ftLastWriteTime.dwLowDateTime);
        }
        // A reparse point's tag is in dwReserved0; cloud placeholders and
        // the like are the files and folders they stand for.
        entry.link = reparse && (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                                 data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
        entries.push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    // Read before FindClose, which may replace it. Running out of files is the normal end and
    // gives no error.
    const DWORD error = GetLastError();
    FindClose(find);
    if (error == ERROR_NO_MORE_FILES) return {};
    return std::error_code(static_cast<int>(error), std::system_category());
#else
    // Each entry's status is taken relative to the open folder: a large
    // folder (a bank of thousands of presets) is listed without resolving
    // its whole path once per entry.
    const fs::path named = folder.empty() ? fs::path(".") : folder;
    DIR* const listing = ::opendir(named.c_str());
    if (listing == nullptr) return std::error_code(errno, std::generic_category());
    const int handle = ::dirfd(listing);
    std::error_code ec;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* found = ::readdir(listing);
        if (found == nullptr) {
            if (errno != 0) ec = std::error_code(errno, std::generic_category());
            break;
        }
        const std::string_view name(found->d_name);
        if (name == "." || name == "..") continue;
        FolderEntry entry;
        entry.path = folder / name;
        struct stat own {};
        // Some file systems do not fill in d_type; only then is an extra status call made that
        // does not follow the link.
        entry.link = found->d_type == DT_LNK ||
                     (found->d_type == DT_UNKNOWN && ::fstatat(handle, found->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(own.st_mode));
        struct stat status {};
        // Follows links, so a link to a folder has kind Folder with `link` set, and a link to
        // nothing has kind Missing.
        if (::fstatat(handle, found->d_name, &status, 0) != 0) entry.kind = PathKind::Missing;
        else if (S_ISDIR(status.st_mode)) entry.kind = PathKind::Folder;
        else if (S_ISREG(status.st_mode)) entry.kind = PathKind::File;
        else entry.kind = PathKind::Other;
        if (entry.kind == PathKind::File) {
            entry.stamp.known = true;
            entry.stamp.size = static_cast<std::uint64_t>(status.st_size);
            // Nanoseconds since 1970: 2 s and 5 ns give 2000000005. The Windows branch stores
            // 100-nanosecond ticks since 1601, so stamps compare only with stamps from the same
            // platform.
            entry.stamp.writeTime = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
            entry.stamp.device = static_cast<std::uint64_t>(status.st_dev);
            entry.stamp.inode = static_cast<std::uint64_t>(status.st_ino);
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(listing);
    // A failed step ends the listing: the error is what it left.
    return ec;
#endif
}

std::optional<fs::file_time_type> lastWriteTime(const fs::path& file) {
#if defined(_WIN32)
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(systemPath(file).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    // 100-nanosecond ticks since 1601, to the system clock's 1970.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    // A file time of 116444736010000000 leaves 10000000 ticks, one second after the start of 1970.
    const std::chrono::sys_time<Ticks> written(Ticks(static_cast<std::int64_t>(ticks) - 116444736000000000LL));
    return std::chrono::time_point_cast<fs::file_time_type::duration>(std::chrono::file_clock::from_sys(written));
#else
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return written;
#endif
}

// False for a missing file or a folder. Outside Windows only the owner's write bit counts: mode
// 0444 is read-only and 0644 is not, whoever runs the process.
bool isReadOnlyFile(const fs::path& file) {
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesW(systemPath(file).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & FILE_ATTRIBUTE_READONLY);
#else
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && !(status.st_mode & S_IWUSR);
#endif
}

void keepFileMode(const fs::path& model, const fs::path& file) {
#if defined(_WIN32)
    (void)model;
    (void)file;
#else
    struct stat status {};
    // Without a regular file as model, `file` keeps the mode it has; moveFileOver meets this when
    // there is no target yet. The 0777 mask below copies only the permission bits, so set-user-ID
    // and the like are not carried over.
    if (::stat(model.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    ::chmod(file.c_str(), status.st_mode & 0777);
#endif
}

// Compares volume and file numbers after following links, so two hard links to one file are the
// same. If either path cannot be examined the answer is false, even for two equal paths.
bool sameExistingFile(const fs::path& a, const fs::path& b) {
#if defined(_WIN32)
    BY_HANDLE_FILE_INFORMATION info[2]{};
    const fs::path* names[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        const HANDLE file = openForStatus(*names[i]);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(file, &info[i]);
        CloseHandle(file);
        if (!ok) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
#else
    struct stat first {}, second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#endif
}

// Outside Windows only the last component is followed, and links among the parent folders stay as
// written. A path that is no link comes back unchanged.
fs::path resolveLinks(const fs::path& path) {
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    // The system follows the whole chain; a link to nothing stays itself.
    const HANDLE file = openForStatus(path);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring resolved(512, L'\0');
    DWORD length = 0;
    for (;;) {
        length = GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // On success the length excludes the terminator and is below the buffer size; a buffer
        // that is too small returns the size needed, and the call is repeated. Failure returns 0,
        // which also leaves the loop and is handled after the handle is closed.
        if (length < resolved.size()) break;
        resolved.assign(length + 1, L'\0');
    }
    CloseHandle(file);
    if (length == 0) return path;
    resolved.resize(length);
    // The answer is in the long form; kept paths are in the user's.
    if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) return fs::path(L"\\\\" + resolved.substr(8));
    // Tested after the UNC form, which starts with the same four characters: "\\?\UNC\srv\share"
    // became "\\srv\share" above, and "\\?\C:\a" becomes "C:\a" here.
    if (resolved.rfind(L"\\\\?\\", 0) == 0) return fs::path(resolved.substr(4));
    return fs::path(resolved);
#else
    fs::path current = path;
    // The bound ends a loop of links; after 40 hops the path reached so far is returned.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::error_code ec;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec) return current;
        // A relative target counts from the folder holding the link: "/a/link" pointing to "../b"
        // gives "/a/../b". The ".." is left for the system to resolve, since "/a" may itself be a
        // link.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current;
#endif
}

} // namespace lumo::instrument
