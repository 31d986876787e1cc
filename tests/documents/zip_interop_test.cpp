// Our archives against other zip tools, and theirs against our reader. The
// tools (unzip, zip, python3) exist on the native test machine only, so the
// windows build leaves these tests out.
#ifndef _WIN32

#include "documents/sha256.h"
#include "documents/zip_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace zip_interop_test {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using lumo::doc::Diagnostic;
using lumo::doc::Diagnostics;
using lumo::zip::Entry;

// These limits go to every readArchive call in these tests. 2^30 and 2^31 lie far above the few
// kilobytes of sample data, and 10000 far above the nine entries of the largest archive here, so
// no limit should decide a result.
constexpr lumo::zip::ArchiveLimits kLimits{10000, 1073741824ull, 2147483648ull};

// A fresh folder under the system's temporary folder, removed at the end. The
// tests choose every file name in it; entry names never become paths here.
class TempDir {
public:
    // Two random numbers joined as decimal text keep parallel runs apart. create_directories also
    // accepts a folder that already exists, so only the name makes the folder fresh; it throws
    // when the folder cannot be made.
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("orvanta-zip-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    // The error_code overload keeps a failed removal from throwing, because an exception leaving a
    // destructor would end the whole test program.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

// Parent folders are made first because names such as notes/deep/n.txt lie in folders that do not
// exist yet.
void writeFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, so a tool that wrote nothing shows up in the
// caller's checks, not here.
Bytes readFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Single quotes make the shell take spaces and $ in the temporary path literally. The path itself
// must hold no single quote, which would end the quoting early.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs a shell command; its output goes to `output` when given.
int run(const std::string& command, std::string* output = nullptr, const fs::path& capture = {}) {
    std::string full = command;
    // The redirection is appended to the end of the text, so in a list such as "a && b" it covers
    // the last command only. With 2>&1 after the file, error messages land in the same capture.
    if (output) full += " > " + quoted(capture) + " 2>&1";
    // std::system returns a wait status on POSIX, not the plain exit code: exit code 1 arrives as
    // 256. Callers therefore compare with 0 only.
    const int status = std::system(full.c_str());
    if (output) {
        // The capture is read even when the command failed, so a test can print the tool's
        // messages.
        const Bytes b = readFile(capture);
        output->assign(b.begin(), b.end());
    }
    return status;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string hexOf(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    // unsigned char matters for the bytes of the accented name: 0xC3 gives digits 12 and 3, so
    // "c3", where a signed char would index before the table. The lowercase digits match Python's
    // hex().
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string sha(const Bytes& b) { return lumo::doc::sha256Hex(b.data(), b.size()); }

// Contents that exercise both methods: repetitive text (deflated), every byte
// value (stored: it does not shrink), nothing at all.
std::vector<Entry> sampleEntries() {
    std::string json = "{\n  \"kind\": \"instance\",\n  \"params\": {\n";
    // The prefix cycles through lfo1 to lfo4 while the number keeps keys distinct: i = 5 gives
    // "lfo2_rate_5".
    for (int i = 0; i < 200; ++i) json += "    \"lfo" + std::to_string(i % 4 + 1) + "_rate_" + std::to_string(i) + "\": 0.25,\n";
    json += "    \"end\": 1\n  }\n}\n";
    Bytes blob;
    // The fixed seed makes each call return the same blob. writeSources() and sourceContents()
    // call sampleEntries() separately and rely on that, as does the name taken from the blob's
    // hash.
    std::mt19937 gen(7);
    for (int i = 0; i < 5000; ++i) blob.push_back(static_cast<std::uint8_t>(gen()));
    return {
        {"instance.json", text(json), true},
        {"assets/" + sha(blob), blob, false},
        {"empty.txt", {}, true},
        {"notes/deep/caf\xC3\xA9.txt", text(std::string(3000, 'n')), true},
    };
}

std::map<std::string, Bytes> byName(const std::vector<Entry>& entries) {
    std::map<std::string, Bytes> m;
    // Keying by name makes comparisons independent of the order in the archive. If a name came
    // twice, the later entry would replace the earlier one.
    for (const Entry& e : entries) m[e.name] = e.bytes;
    return m;
}

std::string describe(const Diagnostics& list) {
    std::string s;
    for (const Diagnostic& d : list) s += d.code + " " + d.path + ": " + d.message + "\n";
    return s;
}

TEST(ZipInterop, UnzipTestsOurArchives) {
    TempDir dir;
    Diagnostics diagnostics;
    const auto archive = lumo::zip::writeArchive(sampleEntries(), diagnostics);
    // The result must be checked before it is dereferenced below, so this assertion stops the test
    // when no archive came back.
    ASSERT_TRUE(archive);
    writeFile(dir / "ours.zip", *archive);
    std::string output;
    EXPECT_EQ(run("unzip -t " + quoted(dir / "ours.zip"), &output, dir / "out.txt"), 0) << output;
    EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
}

TEST(ZipInterop, PythonReadsOurArchivesWithTheFixedFields) {
    TempDir dir;
    const std::vector<Entry> entries = sampleEntries();
    Diagnostics diagnostics;
    const auto archive = lumo::zip::writeArchive(entries, diagnostics);
    ASSERT_TRUE(archive);
    writeFile(dir / "ours.zip", *archive);
    // One line per entry with the header fields Python sees and the SHA-256 of
    // the data it extracts; testzip() checks every CRC.
    writeFile(dir / "check.py", text(R"(import hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in z.infolist():
        print(i.filename.encode('utf-8').hex(), i.compress_type, hex(i.flag_bits), i.date_time,
              i.create_version, i.extract_version, i.create_system, i.external_attr, i.comment, i.extra,
              hashlib.sha256(z.read(i)).hexdigest())
)"));
    std::string output;
    ASSERT_EQ(run("python3 " + quoted(dir / "check.py") + " " + quoted(dir / "ours.zip"), &output, dir / "out.txt"), 0)
        << output;
    std::string expected;
    for (const Entry& e : entries) {
        // empty.txt is expected as stored although its entry permits compression: no bytes leave
        // nothing to shrink.
        const bool deflated = e.name == "instance.json" || e.name.starts_with("notes/");
        // The text follows the script's print order: name in hex, method (8 deflated, 0 stored),
        // flag 0x800 for UTF-8 names, the earliest date zip can hold, both versions as 20, system
        // and attributes 0, then empty comment and extra field. Lines also have to come in the
        // order of the entries written.
        expected += hexOf(e.name) + (deflated ? " 8" : " 0") + " 0x800 (1980, 1, 1, 0, 0, 0) 20 20 0 0 b'' b'' " +
                    sha(e.bytes) + "\n";
    }
    EXPECT_EQ(output, expected);
}

// Files with the contents of sampleEntries() under names of the test's own.
void writeSources(const fs::path& root) {
    for (const Entry& e : sampleEntries()) {
        std::string file = e.name;
        // The hash in the name gives way to a fixed one, so the zip command and the Python script
        // can list the files without knowing it.
        if (file.starts_with("assets/")) file = "assets/blob.bin";
        if (file.starts_with("notes/")) file = "notes/deep/n.txt";
        writeFile(root / file, e.bytes);
    }
}

// The renaming here has to stay the same as in writeSources(), or the maps compared with this one
// differ in their keys.
std::map<std::string, Bytes> sourceContents() {
    std::map<std::string, Bytes> m;
    for (const Entry& e : sampleEntries()) {
        std::string file = e.name;
        if (file.starts_with("assets/")) file = "assets/blob.bin";
        if (file.starts_with("notes/")) file = "notes/deep/n.txt";
        m[file] = e.bytes;
    }
    return m;
}

TEST(ZipInterop, ReadsInfoZipArchives) {
    TempDir dir;
    writeSources(dir / "src");
    const std::string files = "instance.json assets empty.txt notes";
    const struct {
        const char* what;
        std::string options;
    } modes[] = {
        {"stored", "-0"},
        {"best", "-9"},
        {"with extra fields", "-6"},
        {"without extra fields", "-6 -X"},
        {"fast, no folder entries", "-1 -D"},
    };
    for (const auto& m : modes) {
        const fs::path zipPath = dir / "infozip.zip";
        // zip updates an archive that already exists, so a leftover from the previous mode would
        // mix into this one. On the first pass there is nothing to remove, which is no error.
        fs::remove(zipPath);
        // Running from inside src makes zip record relative names like notes/deep/n.txt. The cd
        // affects only the shell that run() starts.
        ASSERT_EQ(run("cd " + quoted(dir / "src") + " && zip -q -r " + m.options + " " + quoted(zipPath) + " " + files), 0)
            << m.what;
        const Bytes z = readFile(zipPath);
        Diagnostics diagnostics;
        const auto entries = lumo::zip::readArchive(z.data(), z.size(), diagnostics, kLimits);
        ASSERT_TRUE(entries) << m.what << "\n" << describe(diagnostics);
        EXPECT_TRUE(diagnostics.empty()) << m.what << "\n" << describe(diagnostics);
        // Folder entries such as "assets/" are missing from sourceContents(), so equality also
        // requires the reader to leave them out, and the check above requires it to do so
        // silently.
        EXPECT_EQ(byName(*entries), sourceContents()) << m.what;
    }
}

TEST(ZipInterop, ReadsInfoZipStreamedEntries) {
    // Input from a pipe: sizes and CRC follow the data in a descriptor and the
    // local header holds zeros; the central directory has the real values.
    TempDir dir;
    const std::string content(4000, 's');
    writeFile(dir / "in.txt", text(content));
    // The final "-" makes zip read standard input, and the entry gets that same name. The
    // pipeline's status is that of zip, its last command.
    ASSERT_EQ(run("cat " + quoted(dir / "in.txt") + " | zip -q " + quoted(dir / "piped.zip") + " -"), 0);
    const Bytes z = readFile(dir / "piped.zip");
    Diagnostics diagnostics;
    const auto entries = lumo::zip::readArchive(z.data(), z.size(), diagnostics, kLimits);
    ASSERT_TRUE(entries) << describe(diagnostics);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "-");
    EXPECT_EQ((*entries)[0].bytes, text(content));
    EXPECT_TRUE((*entries)[0].mayCompress);
}

TEST(ZipInterop, ReadsPythonArchives) {
    TempDir dir;
    writeSources(dir / "src");
    // Stored and deflated at two levels, an archive comment, entry comments and
    // extra fields, a folder entry, and a stream without seeking (data
    // descriptors after each entry).
    writeFile(dir / "make.py", text(R"(import io, os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
files = ['instance.json', 'assets/blob.bin', 'empty.txt', 'notes/deep/n.txt']
def fill(z, **kw):
    z.writestr('assets/', b'')
    for f in files:
        with open(os.path.join(src, f), 'rb') as h:
            info = zipfile.ZipInfo(f, date_time=(2024, 5, 6, 7, 8, 10))
            info.comment = b'entry comment'
            info.extra = b'\x99\x99\x04\x00abcd'
            z.writestr(info, h.read(), **kw)
for name, method, level in [('stored', zipfile.ZIP_STORED, None), ('fast', zipfile.ZIP_DEFLATED, 1),
                            ('best', zipfile.ZIP_DEFLATED, 9)]:
    with zipfile.ZipFile(os.path.join(out, name + '.zip'), 'w', method, compresslevel=level) as z:
        z.comment = b'made for a test'
        fill(z)
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(os.path.join(out, 'streamed.zip'), 'wb') as f:
    with zipfile.ZipFile(Unseekable(f), 'w', zipfile.ZIP_DEFLATED) as z:
        fill(z)
)"));
    // The script gets the source folder and the output folder. Its archives land beside make.py
    // under the names listed in the loop below.
    ASSERT_EQ(run("python3 " + quoted(dir / "make.py") + " " + quoted(dir / "src") + " " + quoted(dir.path())), 0);
    for (const char* name : {"stored.zip", "fast.zip", "best.zip", "streamed.zip"}) {
        const Bytes z = readFile(dir.path() / name);
        Diagnostics diagnostics;
        const auto entries = lumo::zip::readArchive(z.data(), z.size(), diagnostics, kLimits);
        ASSERT_TRUE(entries) << name << "\n" << describe(diagnostics);
        // The entries carry an extra field with the made-up id 0x9999 and four data bytes; like
        // the comments and the descriptors, it must not cause a diagnostic.
        EXPECT_TRUE(diagnostics.empty()) << name << "\n" << describe(diagnostics);
        EXPECT_EQ(byName(*entries), sourceContents()) << name;
    }
}

TEST(ZipInterop, HostileNamesFromAnotherWriter) {
    // Python writes whatever names it is given; the reader keeps the safe ones.
    TempDir dir;
    // The raw string leaves escapes to Python, so 'a\\evil' becomes a name with one backslash and
    // '\t' a real tab. Each entry's data is its own name. The filter silences Python's warning
    // about the repeated "dup".
    writeFile(dir / "make.py", text(R"(import sys, warnings, zipfile
warnings.simplefilter('ignore')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for n in ['good.txt', '../evil', 'a/../../evil', '/abs', 'c:evil', 'a\\evil', 'tab\tevil', 'dup', 'dup']:
        z.writestr(zipfile.ZipInfo(n), n.encode())
)"));
    ASSERT_EQ(run("python3 " + quoted(dir / "make.py") + " " + quoted(dir / "hostile.zip")), 0);
    const Bytes z = readFile(dir / "hostile.zip");
    Diagnostics diagnostics;
    const auto entries = lumo::zip::readArchive(z.data(), z.size(), diagnostics, kLimits);
    ASSERT_TRUE(entries) << describe(diagnostics);
    // Of nine entries, six have unsafe names and one repeats "dup", which leaves two. Bad names
    // cost their own entries, not the archive.
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].name, "good.txt");
    EXPECT_EQ((*entries)[1].name, "dup");
    EXPECT_EQ((*entries)[1].bytes, text("dup"));
    std::vector<std::string> codes;
    for (const Diagnostic& d : diagnostics) codes.push_back(d.code + " " + d.path);
    // Each path is a slash plus the entry's name, so "/abs" shows as "//abs", and the tab appears
    // as the visible text \x09. The vector comparison also fixes the order, here that of the names
    // in the script.
    EXPECT_EQ(codes, (std::vector<std::string>{"zip-unsafe-name /../evil", "zip-unsafe-name /a/../../evil",
                                               "zip-unsafe-name //abs", "zip-unsafe-name /c:evil",
                                               "zip-unsafe-name /a\\evil", "zip-unsafe-name /tab\\x09evil",
                                               "zip-duplicate-name /dup"}));
}

} // namespace

} // namespace zip_interop_test
} // namespace

#endif // _WIN32
