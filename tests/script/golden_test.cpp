// Golden compile tests: each data/golden/<name>.script compiles to exactly the
// errors listed in <name>.errors, written as the checker tool prints them
// ("line: message"). An empty .errors file means the script compiles.
#include "script/compiler.h"

#include "error_format.h"
#include "script/script_param_resolver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {
namespace golden_test {

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(ScriptGolden, ScriptsCompileToTheirListedErrors) {
    const std::filesystem::path dir = std::filesystem::path(ORVANTA_TEST_DATA) / "golden";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".script") continue;
        std::filesystem::path expected = entry.path();
        expected.replace_extension(".errors");
        SCOPED_TRACE(entry.path().filename().string());
        ASSERT_TRUE(std::filesystem::exists(expected));
        lumoscript::Program program;
        lumoscript::compile(readFile(entry.path()), lumoscript::ScriptParamResolver(), program);
        EXPECT_EQ(lumoscript::test::formatErrors(program), readFile(expected));
        ++checked;
    }
    EXPECT_GE(checked, 2);
}

} // namespace golden_test
} // namespace
