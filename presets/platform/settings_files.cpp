#include "presets/platform/settings_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "presets/platform/files.h"
#include "presets/platform/system_files.h"

#if defined(_WIN32)
#  include "presets/platform/windows_headers.h"
#  include <knownfolders.h>
#  include <shlobj.h>
#endif

namespace lumo::instrument {
namespace {

constexpr const char* kMakerFolder = "Quorvale";

#if defined(_WIN32)
std::optional<std::wstring> wideFromUtf8(std::string_view text) {
    if (text.empty()) return std::wstring();
    if (text.size() > 0x7FFFFFFFu) return std::nullopt;
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wide <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), wide) != wide) {
        return std::nullopt;
    }
    return out;
}
#else
// A folder named by the environment counts only when it is an absolute path;
// a relative one would depend on the host's working folder.
std::filesystem::path absoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return std::filesystem::path(value);
}
#endif

} // namespace

std::filesystem::path userSettingsFolder(std::string_view product) {
    // A product name that is no single plain folder name would lead elsewhere.
    if (product.empty() || product == "." || product == ".." || !isWellFormedUtf8(product) ||
        product.find_first_of("/\\:") != std::string_view::npos) {
        return {};
    }
#if defined(_WIN32)
    const auto name = wideFromUtf8(product);
    if (!name) return {};
    PWSTR roaming = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming);
    if (FAILED(result) || !roaming) {
        CoTaskMemFree(roaming);
        std::fprintf(stderr, "lumo-ui: no roaming AppData folder (0x%08lx)\n", static_cast<unsigned long>(result));
        return {};
    }
    std::filesystem::path folder(roaming);
    CoTaskMemFree(roaming);
    if (folder.empty()) return {};
    return folder / kMakerFolder / *name;
#else
    std::filesystem::path base = absoluteFromEnv("XDG_CONFIG_HOME");
    if (base.empty()) {
        const std::filesystem::path home = absoluteFromEnv("HOME");
        if (home.empty()) return {};
        base = home / ".config";
    }
    return base / kMakerFolder / std::string(product);
#endif
}

std::string settingsPathText(const std::filesystem::path& path) {
#if defined(_WIN32)
    const std::wstring& text = path.native();
    if (text.empty() || text.size() > 0x7FFFFFFFu) return {};
    const int size = static_cast<int>(text.size());
    const int narrow = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) return {};
    std::string out(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), narrow, nullptr, nullptr);
    return out;
#else
    return path.native();
#endif
}

SmallFile readSmallFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    SmallFile out;
    const PathKind kind = pathKind(path);
    if (kind == PathKind::Missing) return out;
    out.status = SmallFileStatus::CannotRead;
    // A named pipe or a device would never end, or never start: only a
    // regular file is a settings file.
    if (kind == PathKind::Folder) {
        out.reason = "it is a folder";
        return out;
    }
    if (kind == PathKind::Other) {
        out.reason = "it is not a regular file";
        return out;
    }
    const RegularFile opened = openRegularFile(path);
    if (!opened.file) {
        out.reason = lastSystemErrorText();
        return out;
    }
    const std::string tooLarge = "it is larger than " + byteSizeText(maxBytes);
    if (opened.size > maxBytes) {
        out.reason = tooLarge;
        return out;
    }
    std::FILE* file = opened.file.get();
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got > 0) {
            if (bytes.size() + got > maxBytes) {
                out.reason = tooLarge;
                return out;
            }
            bytes.append(chunk, got);
        }
        if (got < sizeof chunk) {
            if (std::ferror(file)) {
                out.reason = lastSystemErrorText();
                return out;
            }
            break;
        }
    }
    out.status = SmallFileStatus::Ok;
    out.bytes = std::move(bytes);
    return out;
}

bool moveFileOver(const std::filesystem::path& from, const std::filesystem::path& to, std::string& systemMessage) {
    // The user's choice stands: a file made read-only is not replaced (on
    // Windows the move would be refused, here it would not), and one that is
    // replaced keeps its permissions.
    if (isReadOnlyFile(to)) {
        systemMessage = kReadOnlyReason;
        return false;
    }
    keepFileMode(to, from);
#if defined(_WIN32)
    // A reader that did not share deletion (a virus scanner, an indexer, a
    // backup tool) holds the file for a moment: the replace is tried again a
    // few times, then reported.
    constexpr int kAttempts = 20;
    constexpr DWORD kPauseMs = 25;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) Sleep(kPauseMs);
        if (MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
    }
    systemMessage = std::system_category().message(static_cast<int>(error));
    return false;
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    systemMessage = systemErrorText(errno);
    return false;
#endif
}

} // namespace lumo::instrument
