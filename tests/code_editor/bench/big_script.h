#pragma once
// The script the editor benchmarks work on: 100,000 lines, a handler line and
// two calls in turn.
#include <string>

namespace code_editor_bench {

inline std::string bigScript() {
    std::string s;
    for (int i = 0; i < 100000; ++i)
        s += (i % 3 == 0) ? "on key  # handler " + std::to_string(i) + "\n"
                          : "  play(pitch + " + std::to_string(i % 12) + ", velocity * 0.5, \"x\")\n";
    return s;
}

} // namespace code_editor_bench
