// With the editor window open and drawing on the host's main thread, the
// audio thread keeps rendering: no frame, edit or resize of the window waits
// on a block or stops one. Windows only (elsewhere the plug-in has no GUI).
#include "clap_host_fixture.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "plugin/gui/clap_gui_abi.h"
#include "tests/ui/win32/message_pump.h"

namespace {
namespace gui_threads_test {

using namespace orvanta::test;

TEST(GuiThreads, AudioKeepsRenderingWithTheWindowOpen) {
    FakeHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.start(48000.0, 256));
    const auto* gui = p.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvantaGuiThreadsHost";
    RegisterClassExW(&wc);
    HWND parent = CreateWindowExW(0, wc.lpszClassName, L"Host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 1300,
                                  1000, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(parent, nullptr);
    ShowWindow(parent, SW_SHOW);
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_WIN32;
    w.win32 = parent;
    ASSERT_TRUE(gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(gui->set_parent(p.plugin, &w));
    ASSERT_TRUE(gui->show(p.plugin));
    const HWND child = GetWindow(parent, GW_CHILD);
    ASSERT_NE(child, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
    float loudest = 0.0f;
    std::thread audio([&] {
        EventList in;
        OutputEvents out;
        int b = 0;
        while (!stop.load()) {
            in.clear();
            if (b % 200 == 0) in.add(noteOn(0, static_cast<std::int16_t>(48 + (b / 200) % 12), 0.8));
            if (b % 200 == 150) in.add(noteOff(0, static_cast<std::int16_t>(48 + (b / 200) % 12)));
            p.process(256, &in, &out);
            out.events.clear();
            for (float v : p.left) {
                if (!std::isfinite(v)) finite = false;
                loudest = std::max(loudest, std::fabs(v));
            }
            ++b;
            blocks.store(b);
            // A host's audio thread waits for its next period; this one lets
            // the GUI thread have the processor at least between blocks.
            std::this_thread::yield();
        }
    });

    // The main thread: frames on the window's timer, with a resize and a
    // scale change every 5 frames, until 30 frames are drawn and the audio
    // thread has rendered 50 blocks meanwhile.
    const int blocksAtOpen = blocks.load();
    const std::uint64_t framesAtOpen = lumo::ui::test::frameTicksOf(child);
    const auto frames = [&] { return lumo::ui::test::frameTicksOf(child) - framesAtOpen; };
    std::uint64_t resizedAt = 0;
    int resizes = 0;
    const bool done = lumo::ui::test::pumpUntil(
        [&] { return frames() >= 30 && blocks.load() - blocksAtOpen >= 50; }, lumo::ui::test::kWaitCapMs,
        [&] {
            if (frames() < resizedAt + 5) return;
            resizedAt = frames();
            gui->set_scale(p.plugin, ++resizes % 2 == 0 ? 1.0 : 1.25);
            gui->set_size(p.plugin, 1000, 700);
        });
    const int duringGui = blocks.load() - blocksAtOpen;
    stop = true;
    audio.join();
    gui->destroy(p.plugin);
    DestroyWindow(parent);

    // Blocks went on while the window drew; a renderer stuck behind the GUI
    // would have rendered none before the wait gave up.
    EXPECT_TRUE(done) << frames() << " frames, " << duringGui << " blocks";
    EXPECT_GE(duringGui, 50);
    EXPECT_GE(resizes, 2) << "both scales were set while drawing";
    EXPECT_TRUE(finite.load());
    EXPECT_GT(loudest, 0.0f);
}

} // namespace gui_threads_test
} // namespace

#endif
