#pragma once
// Helpers shared by the presets tests: a scratch folder that removes itself,
// per-user folders pointed into one, bit-exact float comparison, and
// little-endian byte building for blobs.
#include "documents/json_value.h"
#include "documents/package.h"
#include "presets/assets/asset_blobs.h"
#include "presets/patch_state.h"
#include "presets/platform/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <functional>

#if defined(_WIN32)
#  include "presets/platform/windows_headers.h"
#else
#  include <csignal>
#  include <sys/resource.h>
#  include <sys/stat.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace presetstest {

using Bytes = std::vector<std::uint8_t>;

class ScratchFolder {
public:
    ScratchFolder() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("orvanta-presets-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The per-user folders (data and settings) point into a scratch folder for
// the object's life, so the user's own presets and settings play no part and
// a test can lay out its own.
class ScratchUserFolders {
public:
    ScratchUserFolders() {
        const std::string p = folder_.path().string();
#if defined(_WIN32)
        _putenv_s("APPDATA", p.c_str());
#else
        setenv("XDG_DATA_HOME", p.c_str(), 1);
        setenv("XDG_CONFIG_HOME", p.c_str(), 1);
#endif
    }
    const std::filesystem::path& scratch() const { return folder_.path(); }

private:
    ScratchFolder folder_;
};

#if !defined(_WIN32)
// A disk that fills up, for the object's life: every write of this process
// past `bytes` into a regular file fails with EFBIG ("File too large"), the
// signal that would end the process ignored. Pipes and terminals are not
// limited, so the test's own output still flows.
class FullDisk {
public:
    explicit FullDisk(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit old_{};
    void (*oldSignal_)(int) = SIG_DFL;
};
#endif

// Permissions as a user sets them: read-only (no write permission for
// anyone; on Windows the read-only attribute), and back.
inline void setReadOnly(const std::filesystem::path& file, bool readOnly) {
#if defined(_WIN32)
    SetFileAttributesW(file.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
#else
    ::chmod(file.c_str(), readOnly ? 0444 : 0644);
#endif
}

#if !defined(_WIN32)
// The file's permission bits.
inline unsigned fileMode(const std::filesystem::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? static_cast<unsigned>(status.st_mode & 07777) : 0u;
}

// Runs the body in a child process that the system's permissions bind: where
// the tests run as root (a container), which passes every permission check,
// the child becomes the user nobody (65534); the folders it must write into
// are opened to everyone first (`writable`). A failure in the body fails the
// test.
inline void asOrdinaryUser(const std::vector<std::filesystem::path>& writable, const std::function<void()>& body) {
    if (::geteuid() == 0)
        for (const std::filesystem::path& folder : writable)
            std::filesystem::permissions(folder, std::filesystem::perms::all);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        body();
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the child could not become an ordinary user";
}
#endif

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out.good()) << path.string();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

inline void putU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putF64(Bytes& out, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
inline void putF32(Bytes& out, float v) { putU32(out, std::bit_cast<std::uint32_t>(v)); }

// A sample blob built by hand from its header fields and samples.
inline Bytes sampleBlobBytes(std::uint32_t channels, std::uint32_t frames, double rate,
                             const std::vector<float>& samples, const char* magic = "OVB1") {
    Bytes out(magic, magic + 4);
    putU32(out, channels);
    putU32(out, frames);
    putF64(out, rate);
    for (float s : samples) putF32(out, s);
    return out;
}

// A preset as a newer version writes it: a real package (a zip holding the
// sound's sample as an asset), made by this version's writers, whose header
// says format version 2 and which holds a member this version does not know.
inline Bytes newerVersionPackage(const std::string& id, const std::string& name) {
    lumo::instrument::PatchBundle bundle;
    bundle.patch.name = name;
    bundle.patch.sample1 = "bundled:samples/osc1.f32";
    bundle.imports["samples/osc1.f32"] = sampleBlobBytes(1, 2, 48000.0, {0.25f, -0.25f});
    lumo::instrument::PresetRecord record;
    lumo::doc::Diagnostics d;
    lumo::doc::Package p = lumo::instrument::writePresetDocument(record, bundle, id, d);
    p.document.set("formatVersion", lumo::json::Value::makeNumber(2.0, "2"));
    p.document.set("morphLayers", lumo::json::Value::makeArray());
    return lumo::doc::writePackage(p, d).value_or(Bytes{});
}

inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    return true;
}

// The document of preset `id` named `name` whose first wavetable is an
// imported table, as plain bytes, and the zip entry ("assets/" and the
// table's SHA-256) it expects that table under: a test puts there whatever
// it wants a reader to meet.
struct DocumentNamingAnAsset {
    Bytes document;
    std::string assetEntry;
};

inline DocumentNamingAnAsset documentNamingATable(const std::string& name, const std::string& id) {
    lumo::instrument::PatchBundle sound;
    sound.patch.name = name;
    sound.patch.wavetable1 = "bundled:wavetables/osc1.f32";
    sound.imports["wavetables/osc1.f32"] = lumo::instrument::wavetableBlob({std::vector<float>(2048, 0.25f)});
    lumo::instrument::PresetRecord record;
    lumo::doc::Diagnostics diagnostics;
    lumo::doc::Package package = lumo::instrument::writePresetDocument(record, sound, id, diagnostics);
    EXPECT_EQ(package.assets.size(), 1u);
    DocumentNamingAnAsset out;
    out.assetEntry = package.assets.empty() ? std::string() : "assets/" + package.assets[0].name;
    package.assets.clear();
    out.document = lumo::doc::writePackage(package, diagnostics).value_or(Bytes{});
    return out;
}

} // namespace presetstest
