// orvanta_script_check: compiles a patch script file and prints its compile
// errors as "line: message", one a line. A test tool: paths resolve against
// the parameter table the way the plug-in's script runtime does.
// Exit status: 0 compiles, 1 has errors, 2 usage or unreadable file.
// Only a regular file is read, and no more of it than the compiler accepts
// plus one byte (enough for its "too long" error); control bytes in messages
// are printed as \xNN so that a NUL cannot cut the output.
#include "script/compiler.h"
#include "script/lexer.h"
#include "script/script_param_resolver.h"

#include "tests/script/error_format.h"

#include "presets/platform/files.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string escapeControlBytes(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvanta_script_check <script file>\n");
        return 2;
    }
    const std::string shownPath = escapeControlBytes(argv[1]);
    const lumo::instrument::RegularFile opened = lumo::instrument::openRegularFile(std::filesystem::path(argv[1]));
    if (!opened.file) {
        std::fprintf(stderr, "orvanta_script_check: not a regular file: %s\n", shownPath.c_str());
        return 2;
    }
    std::string text(lumoscript::kMaxSourceBytes + 1, '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), opened.file.get());
    if (std::ferror(opened.file.get()) != 0) {
        std::fprintf(stderr, "orvanta_script_check: cannot read %s\n", shownPath.c_str());
        return 2;
    }
    text.resize(got);
    lumoscript::Program program;
    const bool ok = lumoscript::compile(text, lumoscript::ScriptParamResolver(), program);
    const std::string out = escapeControlBytes(lumoscript::test::formatErrors(program));
    std::fwrite(out.data(), 1, out.size(), stdout);
    return ok ? 0 : 1;
}
