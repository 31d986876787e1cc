// The editor speaks the host's protocol, through the loaded module's CLAP
// entry with a real window (Windows, run under wine): what a drag leaves for
// a host that does not process (a flush request after every frame that queued
// something, the gesture's end included), one gesture per row for a simple
// control's drag, and a fixed size the host is told about.
#include "clap_gui_host.h"
#include "clap_host_fixture.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/param_address.h"
#include "plugin/gui/clap_gui_abi.h"
#include "presets/settings/settings.h"
#include "tests/support/gesture_runs.h"
#include "tests/ui/win32/host_window.h"
#include "tests/ui/win32/message_pump.h"

namespace {
namespace gui_host_protocol_test {

using namespace orvanta::test;

namespace {

using lumo::ui::test::deliver;
using lumo::ui::test::HostWindow;
using lumo::ui::test::pumpFrames;

// A host that does not process: it flushes the plug-in's parameters only
// when asked to (request_flush), and keeps every event of every flush.
struct FlushingHost {
    FakeHost host;
    PluginInstance p{host};
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_params_t* params = nullptr;
    HostWindow parent{1300, 1000};
    HWND child = nullptr;
    int flushesAnswered = 0;
    // One entry per flush, each the events it brought.
    std::vector<std::vector<std::vector<std::uint64_t>>> flushes;

    // An instance that played and then stopped (active, not processing), its
    // editor open in the host's window; `simple`: the editor opens in its
    // simple mode (the user's settings say so).
    bool open() {
        if (p.plugin == nullptr || !p.start(48000.0, 256)) return false;
        for (int b = 0; b < 4; ++b) p.process(256);
        p.plugin->stop_processing(p.plugin);
        gui = p.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        params = p.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        if (gui == nullptr || params == nullptr) return false;
        const clap_window_t w = clapWindowOf(parent);
        if (!gui->create(p.plugin, "win32", false) || !gui->set_parent(p.plugin, &w) || !gui->show(p.plugin))
            return false;
        child = parent.child();
        if (child == nullptr || !pumpFrames(child, 3)) return false;
        answerRequests();
        flushes.clear();
        return true;
    }
    // The host answers every request it has not answered yet with a flush.
    void answerRequests() {
        while (flushesAnswered < host.requestFlushCount) {
            ++flushesAnswered;
            EventList none;
            OutputEvents out;
            params->flush(p.plugin, none.list(), out.list());
            flushes.push_back(std::move(out.events));
        }
    }
    // Mouse input handled by the editor's frames, then the host's answers.
    void input(UINT message, int x, int y) {
        mouse(child, message, x, y);
        ASSERT_TRUE(deliver(child));
        answerRequests();
    }
    // Presses at (x, y) and moves by (dx, dy): true when that began the
    // gesture of `id` (the mouse stays down); otherwise it lets go again and
    // the flushes are forgotten.
    bool pressBegins(clap_id id, int x, int y, int dx, int dy) {
        const std::size_t from = flushes.size();
        input(WM_MOUSEMOVE, x, y);
        input(WM_LBUTTONDOWN, x, y);
        input(WM_MOUSEMOVE, x + dx, y + dy);
        for (const HostStep& st : stepsSince(from))
            if (st.id == id && st.step == GestureStep::Begin) return true;
        input(WM_LBUTTONUP, x + dx, y + dy);
        flushes.clear();
        return false;
    }
    // Every event flushed since `from`, as gesture steps by parameter id.
    std::vector<HostStep> stepsSince(std::size_t from) const {
        std::vector<HostStep> steps;
        for (std::size_t f = from; f < flushes.size(); ++f)
            for (const auto& cell : flushes[f]) {
                const auto* e = reinterpret_cast<const clap_event_header_t*>(cell.data());
                if (e->type == CLAP_EVENT_PARAM_VALUE)
                    steps.push_back({reinterpret_cast<const clap_event_param_value_t*>(e)->param_id, GestureStep::Value});
                if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END)
                    steps.push_back({reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id,
                                     e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? GestureStep::Begin : GestureStep::End});
            }
        return steps;
    }
    ~FlushingHost() {
        if (gui != nullptr) gui->destroy(p.plugin);
        ReleaseCapture();
    }
};

// A line just inside the simple Sound page's Tone row, which spans 532 to 571
// of the design size's 860 (below the driver tray, above the Density row);
// the tests search down from it.
constexpr int kToneRowTop = 536;

// The user's editor settings for one test, put back as they were after it:
// the settings file lies in the user's roaming folder, which every test of the
// program (and every run in the same prefix) shares.
class EditorSettings {
public:
    EditorSettings(std::initializer_list<std::pair<const char*, const char*>> values) {
        lumo::Settings settings("Orvanta");
        for (const auto& [key, value] : values) {
            const auto it = settings.values.find(key);
            before_.emplace_back(key, it != settings.values.end() ? it->second : std::string());
            settings.setString(key, value);
        }
        saved = settings.save();
    }
    ~EditorSettings() {
        lumo::Settings settings("Orvanta");
        for (const auto& [key, value] : before_) settings.setString(key, value);
        settings.save();
    }
    EditorSettings(const EditorSettings&) = delete;
    EditorSettings& operator=(const EditorSettings&) = delete;

    bool saved = false;

private:
    std::vector<std::pair<std::string, std::string>> before_;
};

bool hasEnd(const std::vector<std::vector<std::uint64_t>>& flush) {
    for (const auto& cell : flush)
        if (reinterpret_cast<const clap_event_header_t*>(cell.data())->type == CLAP_EVENT_PARAM_GESTURE_END) return true;
    return false;
}

} // namespace

// A knob drag of the advanced editor with the host not processing: the press
// and the moves reach the host through the flushes it is asked for, and the
// release, which changes no value, asks for one more flush that carries the
// gesture's end.
TEST(GuiHostProtocol, AKnobDragEndsWithAFlushThatCarriesTheGesturesEnd) {
    const EditorSettings settings{{"ui.mode", "advanced"}};
    ASSERT_TRUE(settings.saved);
    FlushingHost h;
    ASSERT_TRUE(h.open());
    const SIZE s = clientSize(h.child);
    const clap_id volume = lumo::instrument::hostParamId(lumo::instrument::paramIndexForId("master_vol"));
    // The volume knob's place belongs to the master panel of the bottom strip:
    // found by pressing around its first cell until a gesture opens. The drag
    // goes down: a new instance's volume sits near the top of its range.
    bool pressed = false;
    const int x = s.cx * 980 / 1200;
    int y = 0;
    for (int dy = 0; dy <= 24 && !pressed; dy += 4) {
        y = s.cy * 786 / 860 + dy;
        pressed = h.pressBegins(volume, x, y, 0, 12);
    }
    ASSERT_TRUE(pressed) << "no knob took the drag";
    for (int step = 2; step <= 3; ++step) h.input(WM_MOUSEMOVE, x, y + 12 * step);
    const std::size_t beforeRelease = h.flushes.size();
    for (const auto& flush : h.flushes) EXPECT_FALSE(hasEnd(flush)) << "an end while the mouse is down";
    h.input(WM_LBUTTONUP, x, y + 36);
    ASSERT_GT(h.flushes.size(), beforeRelease) << "the release asked for no flush";
    EXPECT_TRUE(hasEnd(h.flushes.back()));

    const GestureReport report = gestureReport(h.stepsSince(0));
    EXPECT_TRUE(report.problems.empty()) << describe(report);
    ASSERT_EQ(report.runs.count(volume), 1u);
    EXPECT_EQ(report.runs.at(volume).begins, 1);
    EXPECT_EQ(report.runs.at(volume).ends, 1);
    EXPECT_GE(report.runs.at(volume).values, 1);
}

// A drag of the simple mode's Tone fader over several frames, with the host
// not processing: one gesture for each row it changes, begun at the first
// change, its values inside, ended by the release. The first touch, on a
// start sound the simple mode never shaped, rebuilds the sound from every
// choice: many rows, each one gesture too.
TEST(GuiHostProtocol, ASimpleFaderDragIsOneGesturePerRow) {
    // The simple mode, without the keys strip below it.
    const EditorSettings settings{{"ui.mode", "simple"}, {"ui.keys", "0"}};
    ASSERT_TRUE(settings.saved);
    FlushingHost h;
    ASSERT_TRUE(h.open());
    const SIZE s = clientSize(h.child);
    const clap_id cutoff = lumo::instrument::hostParamId(lumo::instrument::paramIndexForId("filt_cutoff"));
    // The Tone fader runs across the character panel above the effects; its
    // row is found by dragging down the panel until the cutoff's gesture opens.
    bool pressed = false;
    const int x = s.cx * 420 / 1200;
    int y = 0;
    for (int step = 0; step <= 16 && !pressed; ++step) {
        y = s.cy * (kToneRowTop + 6 * step) / 860;
        pressed = h.pressBegins(cutoff, x, y, s.cx * 60 / 1200, 0);
    }
    ASSERT_TRUE(pressed) << "no control of the simple mode changed the cutoff";
    for (int step = 2; step <= 6; ++step) h.input(WM_MOUSEMOVE, x + s.cx * 60 * step / 1200, y);
    for (const auto& flush : h.flushes) EXPECT_FALSE(hasEnd(flush)) << "an end while the mouse is down";
    const std::size_t beforeRelease = h.flushes.size();
    h.input(WM_LBUTTONUP, x + s.cx * 360 / 1200, y);
    ASSERT_GT(h.flushes.size(), beforeRelease) << "the release asked for no flush";

    const GestureReport report = gestureReport(h.stepsSince(0));
    EXPECT_TRUE(report.problems.empty()) << describe(report);
    for (const auto& [id, run] : report.runs) {
        EXPECT_EQ(run.begins, 1) << id;
        EXPECT_EQ(run.ends, 1) << id;
    }
    EXPECT_GE(report.runs.size(), 10u) << "the first touch rebuilds the sound";
    EXPECT_GE(report.runs.at(cutoff).values, 3) << "the drag's frames move the cutoff inside its one gesture";
}

// The editor's one size: set_size takes only it, get_size answers the window
// the editor has, adjust_size turns any size into it, and a scale change that
// alters it asks the host first (a host that embeds it), which may answer by
// resizing at once, accept, or refuse (the scale and the window then stay).
TEST(GuiHostProtocol, AFixedSizeTheHostIsAskedFor) {
    FakeHost host;
    host.offerGui = true;
    PluginInstance p(host);
    ASSERT_TRUE(p.plugin != nullptr && p.plugin->init(p.plugin));
    const auto* gui = p.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    auto size = [&] {
        std::uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui->get_size(p.plugin, &w, &h));
        return std::make_pair(w, h);
    };
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_FALSE(gui->can_resize(p.plugin));
    std::uint32_t w = 5, h = 5;
    EXPECT_TRUE(gui->adjust_size(p.plugin, &w, &h));
    EXPECT_EQ(Size(w, h), Size(1200, 860));

    // Before the host embeds the window, a scale change asks nothing: the
    // host reads the size after it.
    ASSERT_TRUE(gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(gui->set_scale(p.plugin, 1.25));
    EXPECT_TRUE(host.resizeRequests.empty());
    EXPECT_EQ(size(), Size(1500, 1075));
    HostWindow parent(2000, 1400);
    const clap_window_t window = clapWindowOf(parent);
    ASSERT_TRUE(gui->set_parent(p.plugin, &window));
    ASSERT_TRUE(gui->show(p.plugin));
    const HWND child = parent.child();
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(pumpFrames(child, 2));
    auto childSize = [&] {
        const SIZE c = clientSize(child);
        return Size(static_cast<std::uint32_t>(c.cx), static_cast<std::uint32_t>(c.cy));
    };
    EXPECT_EQ(childSize(), Size(1500, 1075));

    // Other sizes are refused and leave the window; its own size is taken.
    for (const Size& other : {Size(1000, 700), Size(1500, 1074), Size(1200, 860), Size(0, 0)}) {
        SCOPED_TRACE(std::to_string(other.first) + " x " + std::to_string(other.second));
        EXPECT_FALSE(gui->set_size(p.plugin, other.first, other.second));
        EXPECT_EQ(childSize(), Size(1500, 1075));
        EXPECT_EQ(size(), Size(1500, 1075));
    }
    EXPECT_TRUE(gui->set_size(p.plugin, 1500, 1075));
    w = 640, h = 480;
    EXPECT_TRUE(gui->adjust_size(p.plugin, &w, &h));
    EXPECT_EQ(Size(w, h), Size(1500, 1075));

    const struct {
        const char* what;
        double scale;
        bool accept;
        bool resizeInside;  // the host calls set_size from its answer
        bool result;
        std::vector<Size> requests;
        Size after;
    } cases[] = {
        {"the host accepts", 1.5, true, false, true, {{1800, 1290}}, {1800, 1290}},
        {"the host resizes at once", 1.0, true, true, true, {{1200, 860}}, {1200, 860}},
        {"the host refuses", 2.0, false, false, false, {{2400, 1720}}, {1200, 860}},
        {"the same size", 1.0, false, false, true, {}, {1200, 860}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.resizeRequests.clear();
        host.acceptResize = c.accept;
        bool setInside = false;
        host.onResize = [&](std::uint32_t width, std::uint32_t height) {
            if (c.resizeInside) setInside = gui->set_size(p.plugin, width, height);
        };
        EXPECT_EQ(gui->set_scale(p.plugin, c.scale), c.result);
        EXPECT_EQ(host.resizeRequests, c.requests);
        EXPECT_EQ(setInside, c.resizeInside) << "set_size with the size asked for, from inside the request";
        EXPECT_EQ(size(), c.after);
        EXPECT_EQ(childSize(), c.after);
        ASSERT_TRUE(pumpFrames(child, 1));
    }
    host.onResize = nullptr;
    // The refused scale did not stay: the size follows the scale in place.
    w = 1, h = 1;
    EXPECT_TRUE(gui->adjust_size(p.plugin, &w, &h));
    EXPECT_EQ(Size(w, h), Size(1200, 860));
    gui->destroy(p.plugin);
}

// A host without its own GUI extension cannot be asked: the window follows a
// scale change by itself, and get_size says so.
TEST(GuiHostProtocol, WithoutTheHostsGuiExtensionTheWindowFollowsTheScale) {
    FakeHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.plugin != nullptr && p.plugin->init(p.plugin));
    const auto* gui = p.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    HostWindow parent(2000, 1400);
    const clap_window_t window = clapWindowOf(parent);
    ASSERT_TRUE(gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(gui->set_parent(p.plugin, &window));
    ASSERT_NE(parent.child(), nullptr);
    ASSERT_TRUE(gui->set_scale(p.plugin, 1.25));
    const SIZE c = clientSize(parent.child());
    EXPECT_EQ(c.cx, 1500);
    EXPECT_EQ(c.cy, 1075);
    std::uint32_t w = 0, h = 0;
    EXPECT_TRUE(gui->get_size(p.plugin, &w, &h));
    EXPECT_EQ(w, 1500u);
    EXPECT_EQ(h, 1075u);
    gui->destroy(p.plugin);
}

} // namespace gui_host_protocol_test
} // namespace

#endif
