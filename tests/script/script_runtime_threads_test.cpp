// Loading scripts on one thread while another renders: the program hand-over
// must never free a program the audio thread still runs, and the editor's
// reads of the log and the running flag from a third thread must see whole
// lines only. Built under ThreadSanitizer as well.
#include "script_engine_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {
namespace script_runtime_threads_test {

using lumo::dsp::SynthEngineTestAccess;
using orvanta::test::ScriptEngine;

namespace {

// A script whose every log line is one letter repeated, so a line mixed from
// two writes shows.
std::string letterScript(char letter) {
    const std::string line(100, letter);
    return "var n = 0\n"
           "on tick\n"
           "  n = n + 1\n"
           "  repeat 8\n"
           "    log(\"" + line + "\")\n"
           "  end\n"
           "  modulate(\"filt_cutoff\", n % 100)\n"
           "  after 3\n"
           "    log(\"" + line + "\")\n"
           "  end\n"
           "  if n % 5 == 0\n"
           "    play(60 + n % 12, 100, 5)\n"
           "  end\n"
           "end\n"
           "on note\n"
           "  ramp(\"filt_reso\", 0.5, 20)\n"
           "  after 2\n"
           "    log(\"" + line + "\")\n"
           "  end\n"
           "end\n";
}

bool wholeLine(const std::string& line) {
    if (line.empty()) return true;  // dropped: overwritten while it was read
    if (line.size() != 100) return false;
    for (const char c : line)
        if (c != line[0]) return false;
    return true;
}

} // namespace

TEST(ScriptRuntimeThreads, LoadingWhileRendering) {
    ScriptEngine s;
    s.start(letterScript('a'));
    ScriptRuntime* runtime = s.runtime;

    std::atomic<bool> done{false};
    std::atomic<int> calls{0};
    std::thread audio([&] {
        int i = 0;
        while (!done.load(std::memory_order_relaxed)) {
            const auto key = static_cast<std::uint32_t>(48 + i % 24);
            s.engine->hostNoteOn(1, key, 0.6f);
            s.render();
            s.engine->hostNoteOff(1, key);
            calls.fetch_add(1, std::memory_order_relaxed);
            ++i;
        }
    });
    std::atomic<int> tornLines{0};
    std::thread editor([&] {
        while (!done.load(std::memory_order_relaxed)) {
            const std::uint32_t newest = runtime->logSequence();
            for (std::uint32_t back = 1; back <= 70 && back <= newest; back += 3)
                if (!wholeLine(runtime->logMessage(newest - back))) tornLines.fetch_add(1);
            (void)runtime->running();
        }
    });

    const std::string scripts[] = {letterScript('b'), letterScript('c'), "on tick\n  log(missing)\nend\n",
                                   letterScript('d')};
    for (int i = 0; i < 400; ++i) {
        const std::string& text = scripts[i % 4];
        if (i % 3 == 0)
            SynthEngineTestAccess::setPatchScript(*s.engine, text);
        else
            s.engine->setScript(text);
        // Give the audio thread a chance to adopt some of them.
        const int target = calls.load(std::memory_order_relaxed) + (i % 2);
        while (calls.load(std::memory_order_relaxed) < target) std::this_thread::yield();
    }
    s.engine->setScript(letterScript('z'));
    const int after = calls.load();
    while (calls.load() < after + 3) std::this_thread::yield();
    done.store(true);
    audio.join();
    editor.join();

    EXPECT_EQ(tornLines.load(), 0);
    EXPECT_TRUE(runtime->running());
    const std::uint32_t newest = runtime->logSequence();
    ASSERT_GT(newest, 0u);
    EXPECT_EQ(runtime->logMessage(newest - 1), std::string(100, 'z'));
}

} // namespace script_runtime_threads_test
} // namespace
