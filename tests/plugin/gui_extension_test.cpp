// The plug-in's "clap.gui" extension as a host uses it, through the loaded
// module: on Windows an embedded child window in a host window (run under
// wine), elsewhere no GUI at all.
#include "clap_host_fixture.h"
#include "plugin/gui/clap_gui_abi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#define PSAPI_VERSION 2
#include <psapi.h>

#include "engine/param_address.h"
#include "engine/param_table.h"
#include "plugin/clap/own_extensions.h"
#include "plugin/gui/win32/gui_holder.h"
#include "presets/settings/settings.h"
#include "../presets/presets_test_support.h"
#include "clap_gui_host.h"
#include "tests/ui/win32/host_window.h"
#include "tests/ui/win32/message_pump.h"
#endif

namespace {
namespace gui_extension_test {

using namespace orvanta::test;

#if !defined(_WIN32)

TEST(GuiExtensionWithoutWindows, IsAbsent) {
    FakeHost host;
    PluginInstance p(host);
    ASSERT_NE(p.plugin, nullptr);
    EXPECT_EQ(p.extension<clap_plugin_gui_t>(CLAP_EXT_GUI), nullptr);
    EXPECT_EQ(p.plugin->get_extension(p.plugin, "com.quorvale.gui-census/1"), nullptr);
}

#else

namespace {

constexpr std::uint32_t kDesignWidth = 1200;
constexpr std::uint32_t kDesignHeight = 860;

using lumo::instrument::GuiCensus;
using lumo::ui::test::deliver;
using lumo::ui::test::HostWindow;
using lumo::ui::test::pumpFrames;
using lumo::ui::test::pumpPending;

struct Gui {
    explicit Gui(PluginInstance& p) : plugin(p.plugin), gui(p.extension<clap_plugin_gui_t>(CLAP_EXT_GUI)) {}
    const clap_plugin_t* plugin;
    const clap_plugin_gui_t* gui;

    std::pair<std::uint32_t, std::uint32_t> size() const {
        std::uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui->get_size(plugin, &w, &h));
        return {w, h};
    }
};

// What the plug-in's GUI layer holds now, as its own extension tells; it
// answers only while ORVANTA_GUI_CENSUS is set in the process.
GuiCensus censusOf(const PluginInstance& p) {
    SetEnvironmentVariableW(L"ORVANTA_GUI_CENSUS", L"1");
    GuiCensus c{};
    const auto* census =
        p.extension<lumo::instrument::GuiCensusExtension>(lumo::instrument::kGuiCensusExtensionId);
    EXPECT_NE(census, nullptr);
    if (census != nullptr) {
        EXPECT_TRUE(census->get(p.plugin, &c));
    }
    EXPECT_EQ(c.size, sizeof(GuiCensus));
    return c;
}

std::string describe(const GuiCensus& c) {
    return std::to_string(c.windows) + " windows, " + std::to_string(c.frameTimers) + " frame timers, " +
           std::to_string(c.devices) + " devices, " + std::to_string(c.uiContexts) + " UI contexts, " +
           std::to_string(c.dropTargets) + " drop targets, " + std::to_string(c.views) + " views";
}

bool nothingHeld(const GuiCensus& c) {
    return c.windows == 0 && c.frameTimers == 0 && c.devices == 0 && c.uiContexts == 0 && c.dropTargets == 0 &&
           c.views == 0;
}

// The process's private bytes: what a leaked device, swap chain or context
// shows as on Windows (wine reports 0).
std::size_t privateBytes() {
    PROCESS_MEMORY_COUNTERS_EX m{};
    m.cb = sizeof m;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m))
        return 0;
    return m.PrivateUsage;
}

std::uint32_t activeVoices(const PluginInstance& p) {
    const auto* live = p.extension<lumo::instrument::LiveValuesExtension>(lumo::instrument::kLiveValuesExtensionId);
    return live != nullptr ? live->active_voices(p.plugin) : 0;
}

} // namespace

TEST(GuiExtension, OffersWin32EmbeddingOnly) {
    FakeHost host;
    PluginInstance p(host);
    Gui g(p);
    ASSERT_NE(g.gui, nullptr);
    struct Case {
        const char* api;
        bool floating;
        bool supported;
    };
    for (const Case& c : {Case{"win32", false, true}, Case{"win32", true, false}, Case{"cocoa", false, false},
                          Case{"x11", false, false}, Case{"WIN32", false, false}, Case{nullptr, false, false}}) {
        SCOPED_TRACE(c.api != nullptr ? c.api : "(null)");
        EXPECT_EQ(g.gui->is_api_supported(p.plugin, c.api, c.floating), c.supported);
        EXPECT_EQ(g.gui->create(p.plugin, c.api, c.floating), c.supported);
        g.gui->destroy(p.plugin);
    }
    const char* api = nullptr;
    bool floating = true;
    EXPECT_TRUE(g.gui->get_preferred_api(p.plugin, &api, &floating));
    EXPECT_STREQ(api, "win32");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(g.gui->can_resize(p.plugin));
    clap_gui_resize_hints_t hints{};
    EXPECT_FALSE(g.gui->get_resize_hints(p.plugin, &hints));
    // Any size asked turns into the one the editor has.
    std::uint32_t w = 7, h = 9;
    EXPECT_TRUE(g.gui->adjust_size(p.plugin, &w, &h));
    EXPECT_EQ(w, kDesignWidth);
    EXPECT_EQ(h, kDesignHeight);
}

TEST(GuiExtension, TheCensusAnswersOnlyWhenTheEnvironmentAsks) {
    FakeHost host;
    PluginInstance p(host);
    SetEnvironmentVariableW(L"ORVANTA_GUI_CENSUS", nullptr);
    EXPECT_EQ(p.plugin->get_extension(p.plugin, lumo::instrument::kGuiCensusExtensionId), nullptr);
    SetEnvironmentVariableW(L"ORVANTA_GUI_CENSUS", L"1");
    EXPECT_NE(p.plugin->get_extension(p.plugin, lumo::instrument::kGuiCensusExtensionId), nullptr);
}

TEST(GuiExtension, CallsThatNeedAWindowRefuseWithoutOne) {
    FakeHost host;
    PluginInstance p(host);
    Gui g(p);
    HostWindow parent(1300, 1000);
    const clap_window_t w = clapWindowOf(parent);
    for (int round = 0; round < 2; ++round) {  // before create, and after destroy
        SCOPED_TRACE(round);
        EXPECT_FALSE(g.gui->set_parent(p.plugin, &w));
        EXPECT_FALSE(g.gui->set_size(p.plugin, 800, 600));
        EXPECT_FALSE(g.gui->show(p.plugin));
        EXPECT_FALSE(g.gui->hide(p.plugin));
        EXPECT_EQ(parent.child(), nullptr);
        ASSERT_TRUE(g.gui->create(p.plugin, "win32", false));
        EXPECT_FALSE(g.gui->set_parent(p.plugin, nullptr));
        g.gui->destroy(p.plugin);
    }
}

TEST(GuiExtension, SecondCreateKeepsTheFirstWindow) {
    FakeHost host;
    PluginInstance p(host);
    Gui g(p);
    HostWindow parent(1300, 1000);
    const clap_window_t w = clapWindowOf(parent);
    ASSERT_TRUE(g.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(g.gui->set_parent(p.plugin, &w));
    const HWND first = parent.child();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(g.gui->create(p.plugin, "win32", false));
    EXPECT_EQ(parent.child(), first);
    EXPECT_TRUE(IsWindow(first));
    g.gui->destroy(p.plugin);
    EXPECT_EQ(parent.child(), nullptr);
}

// The design size times the host's scale, rounded half away from zero; the
// host's set_size of another size is refused and leaves the window.
TEST(GuiExtension, SizeFollowsTheHostScale) {
    FakeHost host;
    PluginInstance p(host);
    Gui g(p);
    EXPECT_EQ(g.size(), std::make_pair(kDesignWidth, kDesignHeight));
    struct Case {
        double scale;
        bool accepted;
        std::uint32_t width, height;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{1.25, true, 1500, 1075}, Case{0.0, false, 1500, 1075}, Case{-1.0, false, 1500, 1075},
                          Case{nan, false, 1500, 1075}, Case{inf, false, 1500, 1075}, Case{1.0005, true, 1201, 860},
                          Case{2.0, true, 2400, 1720}}) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(g.gui->set_scale(p.plugin, c.scale), c.accepted);
        EXPECT_EQ(g.size(), std::make_pair(c.width, c.height));
    }

    // A window made after set_scale starts at the stored scale.
    ASSERT_TRUE(g.gui->set_scale(p.plugin, 1.5));
    HostWindow parent(1300, 1000);
    const clap_window_t w = clapWindowOf(parent);
    ASSERT_TRUE(g.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(g.gui->set_parent(p.plugin, &w));
    SIZE s = clientSize(parent.child());
    EXPECT_EQ(s.cx, 1800);
    EXPECT_EQ(s.cy, 1290);
    EXPECT_EQ(g.size(), std::make_pair(1800u, 1290u));

    EXPECT_FALSE(g.gui->set_size(p.plugin, 1000, 700));
    s = clientSize(parent.child());
    EXPECT_EQ(s.cx, 1800);
    EXPECT_EQ(s.cy, 1290);
    EXPECT_EQ(g.size(), std::make_pair(1800u, 1290u));

    // A scale change with a window resizes it to the design size at that scale.
    ASSERT_TRUE(g.gui->set_scale(p.plugin, 1.0));
    s = clientSize(parent.child());
    EXPECT_EQ(s.cx, 1200);
    EXPECT_EQ(s.cy, 860);
    g.gui->destroy(p.plugin);
}

// A started instance with its GUI extension and a host window for the editor.
struct PlayingInstance {
    FakeHost host;
    PluginInstance p{host};
    Gui g{p};
    HostWindow parent{1300, 1000};
    bool started = p.start(48000.0, 256);
};

// The whole life of an editor window as a host drives it: created, embedded,
// shown, a few frames drawn, resized, hidden and destroyed.
void windowLife(const Gui& g, const HostWindow& parent) {
    const clap_window_t w = clapWindowOf(parent);
    ASSERT_TRUE(g.gui->create(g.plugin, "win32", false));
    ASSERT_TRUE(g.gui->set_parent(g.plugin, &w));
    ASSERT_TRUE(g.gui->show(g.plugin));
    const HWND child = parent.child();
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(pumpFrames(child, 3)) << "the editor draws no frames";
    const auto [width, height] = g.size();
    ASSERT_TRUE(g.gui->set_size(g.plugin, width, height));
    ASSERT_TRUE(pumpFrames(child, 1));
    ASSERT_TRUE(g.gui->hide(g.plugin));
    g.gui->destroy(g.plugin);
    // A window left behind would be the next life's child, whose frames
    // never come: the test stops here instead.
    ASSERT_EQ(parent.child(), nullptr);
    ASSERT_FALSE(IsWindow(child));
    pumpPending();
}

// Twenty lives in one instance: each leaves nothing of what the plug-in made
// for it (window, frame timer, device, UI context, drop target, view), and
// the instance still plays.
TEST(GuiExtension, TwentyWindowLivesLeaveNothingBehind) {
    PlayingInstance instance;
    ASSERT_TRUE(instance.started);
    ASSERT_NE(instance.parent.hwnd, nullptr);
    PluginInstance& p = instance.p;
    const Gui& g = instance.g;
    const HostWindow& parent = instance.parent;
    ASSERT_TRUE(nothingHeld(censusOf(p))) << describe(censusOf(p));

    // While open, the census sees one of each (the drop target where the
    // system lets the window take drops).
    const clap_window_t w = clapWindowOf(parent);
    // The first count that is off stops the test: what was left behind
    // would hold up every life after it.
    ASSERT_TRUE(g.gui->create(p.plugin, "win32", false));
    ASSERT_EQ(censusOf(p).views, 1u);
    ASSERT_TRUE(g.gui->set_parent(p.plugin, &w));
    const GuiCensus open = censusOf(p);
    ASSERT_EQ(open.windows, 1u) << describe(open);
    ASSERT_EQ(open.frameTimers, 1u) << describe(open);
    ASSERT_EQ(open.devices, 1u) << describe(open);
    ASSERT_EQ(open.uiContexts, 1u) << describe(open);
    ASSERT_LE(open.dropTargets, 1u) << describe(open);
    g.gui->destroy(p.plugin);
    const GuiCensus closed = censusOf(p);
    ASSERT_TRUE(nothingHeld(closed)) << describe(closed);

    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        windowLife(g, parent);
        if (HasFatalFailure()) return;
        const GuiCensus after = censusOf(p);
        ASSERT_TRUE(nothingHeld(after)) << describe(after);
    }
    p.process(256);
    EXPECT_EQ(p.process(256), CLAP_PROCESS_CONTINUE);
}

// The process's own counts, which see what the census cannot (a handle, a GDI
// object, memory): level over fifteen more lives after five to warm up.
TEST(GuiExtension, TwentyWindowLivesKeepTheProcessCountsLevel) {
    DWORD handlesAtStart = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handlesAtStart);
    if (handlesAtStart == 0 || GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS) == 0 || privateBytes() == 0)
        GTEST_SKIP() << "the system counts no handles, user objects or private bytes here (wine reports 0 for "
                        "each): the census test covers what the plug-in makes";
    PlayingInstance instance;
    ASSERT_TRUE(instance.started);
    ASSERT_NE(instance.parent.hwnd, nullptr);

    DWORD handlesAfterWarmUp = 0, userAfterWarmUp = 0, gdiAfterWarmUp = 0;
    std::size_t bytesAfterWarmUp = 0;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        windowLife(instance.g, instance.parent);
        if (HasFatalFailure()) return;
        if (i == 4) {
            GetProcessHandleCount(GetCurrentProcess(), &handlesAfterWarmUp);
            userAfterWarmUp = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
            gdiAfterWarmUp = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
            bytesAfterWarmUp = privateBytes();
        }
    }
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    const DWORD user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    const DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    const std::size_t bytes = privateBytes();
    std::printf("after 5 lives: %lu handles, %lu user, %lu gdi objects, %zu KiB private; after 20: %lu, %lu, %lu, "
                "%zu KiB\n",
                handlesAfterWarmUp, userAfterWarmUp, gdiAfterWarmUp, bytesAfterWarmUp / 1024, handles, user, gdi,
                bytes / 1024);
    // One window's device, swap chain (two 1200 x 860 buffers) and UI context
    // with its font atlas come to several MiB: fifteen leaked would be far
    // more than this allowance for the allocator's own growth.
    EXPECT_LE(bytes, bytesAfterWarmUp + 24u * 1024u * 1024u);
    // Fifteen more lives: a leak of one object per life would show as 15.
    EXPECT_LE(handles, handlesAfterWarmUp + 4);
    EXPECT_LE(user, userAfterWarmUp + 4);
    EXPECT_LE(gdi, gdiAfterWarmUp + 4);
}

// The host tears the editor down while the mouse still holds a key or a knob:
// the note ends (the voice dies away) and the gesture is closed for the host.
TEST(GuiExtension, DestroyWhileHoldingReleasesTheNoteAndEndsTheGesture) {
    // The editor shows its keys when the user's settings say so.
    presetstest::ScratchUserFolders folders;
    {
        lumo::Settings settings("Orvanta");
        settings.setNumber("ui.keys", 1.0);
        ASSERT_TRUE(settings.save());
    }
    FakeHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.start(48000.0, 256));
    Gui g(p);
    HostWindow parent(1300, 1000);
    const clap_window_t w = clapWindowOf(parent);

    // A short release, so a released voice is gone within a few blocks.
    const int releaseRow = lumo::instrument::paramIndexForId("amp_release");
    EventList in;
    in.add(paramValue(0, lumo::instrument::hostParamId(releaseRow),
                      lumo::instrument::paramDefs[static_cast<std::size_t>(releaseRow)].min));
    p.process(256, &in);

    // Press a key: the keys lie above the bottom strip (128 high, a 10 gap and
    // the window's 20 margin below it), the lowest C right of the mod wheel.
    ASSERT_TRUE(g.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(g.gui->set_parent(p.plugin, &w));
    ASSERT_TRUE(g.gui->show(p.plugin));
    const HWND child = parent.child();
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(pumpFrames(child, 3));
    const SIZE s = clientSize(child);
    const int keyY = s.cy * (860 - 20 - 128 - 10 - 24) / 860;
    mouse(child, WM_MOUSEMOVE, s.cx * 75 / 1200, keyY);
    ASSERT_TRUE(deliver(child));
    mouse(child, WM_LBUTTONDOWN, s.cx * 75 / 1200, keyY);
    ASSERT_TRUE(deliver(child));
    // The key's note is queued for the engine; the next blocks play it.
    for (int b = 0; b < 40; ++b) p.process(256);
    ASSERT_GT(activeVoices(p), 0u) << "the key did not play";
    g.gui->destroy(p.plugin);
    for (int b = 0; b < 200; ++b) p.process(256);  // about a second
    EXPECT_EQ(activeVoices(p), 0u);

    // Drag the volume knob (left in the master panel at the bottom right).
    ReleaseCapture();
    ASSERT_TRUE(g.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(g.gui->set_parent(p.plugin, &w));
    const HWND child2 = parent.child();
    ASSERT_NE(child2, nullptr);
    ASSERT_TRUE(pumpFrames(child2, 3));
    OutputEvents out;
    const auto* params = p.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    params->flush(p.plugin, in.list(), out.list());
    out.events.clear();
    const int requestsBefore = host.requestFlushCount;
    const clap_id volumeId = lumo::instrument::hostParamId(lumo::instrument::paramIndexForId("master_vol"));
    bool pressed = false;
    bool moved = false;
    // The knob's exact place belongs to the strip: find it by pressing around
    // the middle of the panel's first cell until a gesture opens. The drag goes
    // down: a new instance's volume sits at the top of its range, where a drag
    // up has nothing left to move.
    for (int dy = 0; dy <= 24 && !pressed; dy += 4) {
        const int x = s.cx * 980 / 1200;
        const int y = s.cy * 786 / 860 + dy;
        mouse(child2, WM_MOUSEMOVE, x, y);
        ASSERT_TRUE(deliver(child2));
        mouse(child2, WM_LBUTTONDOWN, x, y);
        ASSERT_TRUE(deliver(child2));
        mouse(child2, WM_MOUSEMOVE, x, y + 40);
        ASSERT_TRUE(deliver(child2));
        params->flush(p.plugin, in.list(), out.list());
        for (std::size_t i = 0; i < out.events.size(); ++i) {
            if (out.at(i)->type == CLAP_EVENT_PARAM_GESTURE_BEGIN) pressed = true;
            if (out.at(i)->type == CLAP_EVENT_PARAM_VALUE &&
                reinterpret_cast<const clap_event_param_value_t*>(out.at(i))->param_id == volumeId)
                moved = true;
        }
        if (!pressed) {
            mouse(child2, WM_LBUTTONUP, x, y + 40);
            ASSERT_TRUE(deliver(child2));
            params->flush(p.plugin, in.list(), out.list());
            out.events.clear();
        }
    }
    ASSERT_TRUE(pressed) << "no knob took the drag";
    EXPECT_TRUE(moved) << "the drag moved no volume";
    EXPECT_GT(host.requestFlushCount, requestsBefore) << "a change made no request_flush";
    out.events.clear();
    g.gui->destroy(p.plugin);
    params->flush(p.plugin, in.list(), out.list());
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.at(0)->type, CLAP_EVENT_PARAM_GESTURE_END);
    ReleaseCapture();
}

#endif

} // namespace gui_extension_test
} // namespace
