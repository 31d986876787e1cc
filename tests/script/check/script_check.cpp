// orvanta_script_check: compiles a patch script file and prints its compile
// errors as "line: message", one a line. A test tool: paths resolve against
// the parameter table the way the plug-in's script runtime does.
// Exit status: 0 compiles, 1 has errors, 2 usage or unreadable file.
#include "script/compiler.h"
#include "script/script_param_resolver.h"

#include "tests/script/error_format.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvanta_script_check <script file>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "orvanta_script_check: cannot read %s\n", argv[1]);
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    lumoscript::Program program;
    const bool ok = lumoscript::compile(text.str(), lumoscript::ScriptParamResolver(), program);
    std::fputs(lumoscript::test::formatErrors(program).c_str(), stdout);
    return ok ? 0 : 1;
}
