// What the audio thread needs from the interpreter: no allocation in a run,
// and little native stack even for the deepest tree the node limit allows.
#include "script/interpreter.h"

#include "fake_host.h"
#include "script/compiler.h"
#include "script/script_param_resolver.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {
namespace interpreter_realtime_test {

using namespace lumoscript;
using lumoscript::test::FakeHost;

namespace {

// Runs job on a new thread whose stack is `bytes` large; false when the
// platform refuses such a thread.
template <class Job>
bool runOnStackOf(std::size_t bytes, Job& job) {
#if defined(_WIN32)
    // Captures nothing, so it converts to the plain function pointer the thread API takes; the job
    // travels through the void pointer.
    const auto entry = [](LPVOID p) -> DWORD {
        (*static_cast<Job*>(p))();
        return 0;
    };
    // Without this flag the size sets only the initially committed part, and the reserved stack
    // would keep the executable's default, usually far larger than the test asks for.
    HANDLE thread = CreateThread(nullptr, bytes, entry, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    // Waiting keeps the caller's job and everything it captured by reference alive while the
    // thread uses them, and makes its results visible afterwards.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
#else
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    // Refuses sizes below the system's minimum, for example; the caller then sees false and the
    // job has not run.
    if (pthread_attr_setstacksize(&attr, bytes) != 0) {
        pthread_attr_destroy(&attr);
        return false;
    }
    const auto entry = [](void* p) -> void* {
        (*static_cast<Job*>(p))();
        return nullptr;
    };
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, entry, &job) == 0;
    // The attributes matter only during creation, so they can go while the thread is still
    // running.
    pthread_attr_destroy(&attr);
    // The thread handle has no usable value when creation failed, so it must not be joined.
    if (started) pthread_join(thread, nullptr);
    return started;
#endif
}

// The value of the chain equals its number of terms: 3 gives "1 + 1 + 1". Anything below 2 gives
// just "1".
std::string chainOfAdditions(int terms) {
    std::string s = "1";
    for (int i = 1; i < terms; ++i) s += " + 1";
    return s;
}

} // namespace

TEST(ScriptInterpreterRealtime, DeepExpressionOnASmallStack) {
    // A left-deep chain of 3,999 additions (4,000 terms) is a tree about 4,000
    // levels deep: evaluated in a global initializer at start, and in a
    // handler, on a thread with a 64 KiB stack.
    const std::string chain = chainOfAdditions(4000);
    Program inInitializer;
    Program inHandler;
    // Compiling stays on the test's own thread, so the small stack measures the interpreter alone.
    ASSERT_TRUE(compile("var x = " + chain + "\n", lumoscript::ScriptParamResolver(), inInitializer));
    ASSERT_TRUE(compile("var y\non init\n  y = " + chain + "\nend\n", lumoscript::ScriptParamResolver(), inHandler));
    // 4,000 numbers and 3,999 additions already make 7,999 nodes, and the assignment adds more. A
    // compiler that folded the constants would fail here instead of leaving a shallow tree that
    // proves nothing.
    ASSERT_GT(inHandler.nodes.size(), 7999u);
    FakeHost host;
    // Created outside the job so that the object itself takes no room on the small stack.
    Interpreter interpreter;
    double x = 0.0;
    double y = 0.0;
    // Starts as true so that a job that never reports a result cannot pass.
    bool faulted = true;
    auto job = [&] {
        interpreter.start(&inInitializer, &host, 0, 1);
        // Read before the second start, because y of the other program also lives in global slot
        // 0.
        x = interpreter.global(0);
        faulted = interpreter.faulted();
        interpreter.start(&inHandler, &host, 0, 1);
        EventContext init;
        init.kind = static_cast<std::int32_t>(EventKind::Init);
        interpreter.runEvent(init, &host);
        y = interpreter.global(0);
        // Combined with the earlier result, since a later run that succeeds clears the
        // interpreter's fault flag.
        faulted = faulted || interpreter.faulted();
    };
    ASSERT_TRUE(runOnStackOf(64 * 1024, job));
    EXPECT_FALSE(faulted);
    EXPECT_EQ(x, 4000.0);
    EXPECT_EQ(y, 4000.0);
}

TEST(ScriptInterpreterRealtime, RunsAllocateNothing) {
    Program program;
    ASSERT_TRUE(compile(
        "seed 9\n"
        "var n\n"
        "voice var v = pitch + random()\n"
        "on init\n"
        "  log(\"ready\", 1 / 3, true, n, 1000000, pow(-1, 0.5))\n"
        "end\n"
        "on note\n"
        "  repeat 8\n"
        "    v = v + random_int(1, 6)\n"
        "    if v > 100\n      v = 0\n    elif v < 0\n      v = 1\n    else\n      n = n + 1\n    end\n"
        "  end\n"
        "  modulate(\"filt_cutoff\", sin(v))\n"
        "  ramp(\"filt_reso\", 0.5, 20)\n"
        "  set(\"filt_type\", 2)\n"
        "  play(scale_quantize(pitch + 7), velocity, 100)\n"
        "  after 50\n    log(v, \"later\")\n  end\n"
        "end\n"
        "on tick\n"
        "  log(held_count(), held_pitch(0), chord_tone(1), bar(), beat_in_bar(), in_scale(60))\n"
        "  n = n + true\n"
        "end\n"
        "on beat\n"
        "  repeat 256\n    repeat 256\n      n = n + 1\n    end\n  end\n"
        "end\n",
        lumoscript::ScriptParamResolver(), program));
    // The host reserves its lists in its constructor, so it has to exist before counting begins.
    FakeHost host;
    Interpreter interpreter;

    orvanta::test::AllocationCounter counter;
    interpreter.start(&program, &host, 0, 1);
    EventContext c;
    c.kind = static_cast<std::int32_t>(EventKind::Init);
    interpreter.runEvent(c, &host);
    for (int i = 0; i < 32; ++i) {
        interpreter.clearVoice(i);
        EventContext note;
        note.kind = static_cast<std::int32_t>(EventKind::Note);
        note.voice = i;
        note.pitch = 40 + i;
        note.velocity = 90;
        note.noteSeed = static_cast<std::uint64_t>(i) * 77;
        interpreter.runEvent(note, &host);
    }
    c.kind = static_cast<std::int32_t>(EventKind::Tick);
    interpreter.runEvent(c, &host);  // faults: a boolean in arithmetic
    // The nested loops would make 65,536 assignments, far past the 10,000 statements a run may
    // take, so the path that reports a fault is counted too.
    c.kind = static_cast<std::int32_t>(EventKind::Beat);
    interpreter.runEvent(c, &host);  // faults: statement budget
    // Work adds up over runs until this reset, so the next run starts with a full allowance, as in
    // a new render call.
    interpreter.resetBlockWork();
    const lumoscript::test::HostCall after = host.calls.back();
    interpreter.runAfter(static_cast<std::int32_t>(after.block), 3, after.saved, 1.0, 120.0, true, &host);
    interpreter.reseed(5, 6);
    // Taken before the expectations, which build strings of their own.
    const std::size_t allocations = counter.count();

    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(host.line(0), "ready 0.333333 true 0 1e+06 -nan");
    // One line from init, the tick's log and its fault, the beat's fault, and one from the after
    // block make five.
    EXPECT_EQ(host.logLines.size(), 5u);
}

} // namespace interpreter_realtime_test
} // namespace
