// The Win32 child window, its renderer, drops and text conversion, run under
// the real system (or wine) with a real Direct3D 11 device.
#if defined(_WIN32)

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/core/context.h"
#include "ui/core/view.h"
#include "ui/win32/drop_target.h"
#include "ui/win32/embedded_window.h"
#include "ui/win32/renderer.h"
#include "ui/win32/text_convert.h"
#include "ui/window/file_dialog.h"
#include "ui/window/frame_loop.h"
#include "ui/widgets/knob.h"
#include "param_recorder.h"
#include "recording_view.h"
#include "win32/host_window.h"
#include "win32/message_pump.h"

namespace lumo::ui::win32::win32_window_test {
namespace {

constexpr int kHostWidth = 640;
constexpr int kHostHeight = 480;

using lumo::ui::test::kWaitCapMs;
using lumo::ui::test::pumpFrames;
using lumo::ui::test::pumpPending;
using lumo::ui::test::pumpUntil;
using lumo::ui::test::RecordingView;

// A top-level window standing in for the host's window.
class HostWindow : public lumo::ui::test::HostWindow {
public:
    HostWindow() : lumo::ui::test::HostWindow(kHostWidth, kHostHeight) {}
};

SIZE clientSize(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

TEST(UiEmbeddedWindow, TakesTheParentsSizeUntilTheHostSetsOne) {
    HostWindow host;
    RecordingView view;
    EmbeddedWindow window(&view, ViewOptions{});
    EXPECT_FALSE(window.attach(nullptr));
    EXPECT_EQ(window.handle(), nullptr);
    ASSERT_TRUE(window.attach(host.hwnd));
    ASSERT_NE(window.handle(), nullptr);
    EXPECT_EQ(GetParent(window.handle()), host.hwnd);
    EXPECT_EQ(clientSize(window.handle()).cx, kHostWidth);
    EXPECT_EQ(clientSize(window.handle()).cy, kHostHeight);
    EXPECT_EQ(GetWindowLongW(window.handle(), GWL_STYLE) & 0x56000000, 0x56000000);

    window.setSize(300, 200);
    EXPECT_EQ(clientSize(window.handle()).cx, 300);
    EXPECT_EQ(clientSize(window.handle()).cy, 200);
    const HWND first = window.handle();
    ASSERT_TRUE(window.attach(host.hwnd));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(clientSize(window.handle()).cx, 300);
    EXPECT_EQ(clientSize(window.handle()).cy, 200);
    // Attaching to nothing tears the old window down and leaves none.
    const HWND second = window.handle();
    EXPECT_FALSE(window.attach(nullptr));
    EXPECT_FALSE(IsWindow(second));
    EXPECT_EQ(window.context(), nullptr);
}

TEST(UiEmbeddedWindow, TimerFramesStartAtZeroAndStopWhileHidden) {
    HostWindow host;
    RecordingView view;
    EmbeddedWindow window(&view, ViewOptions{false, 60});
    ASSERT_TRUE(window.attach(host.hwnd));
    ASSERT_TRUE(pumpUntil([&] { return view.frames.size() >= 3; }));
    EXPECT_EQ(view.frames[0].dt, 0.0f);
    EXPECT_EQ(view.frames[0].time, 0.0);
    EXPECT_EQ(view.frames[0].host, nullptr);
    EXPECT_EQ(view.frames[0].bounds.width, static_cast<float>(kHostWidth));
    EXPECT_EQ(view.frames[0].bounds.height, static_cast<float>(kHostHeight));
    const float m = 20.0f * view.frames[0].scale;
    EXPECT_FLOAT_EQ(view.frames[0].content.x, m);
    EXPECT_FLOAT_EQ(view.frames[0].content.width, kHostWidth - 2 * m);
    EXPECT_GT(view.frames.back().time, 0.0);

    window.hide();
    const std::size_t hidden = view.frames.size();
    // Three ticks of the frame timer come while hidden, and draw nothing.
    ASSERT_TRUE(pumpFrames(window.handle(), 3));
    SendMessageW(window.handle(), WM_TIMER, 1, 0);
    EXPECT_EQ(view.frames.size(), hidden);
    window.show();
    EXPECT_TRUE(pumpUntil([&] { return view.frames.size() > hidden; }));

    // Only the frame timer draws; other timers go to the UI library.
    const std::size_t before = view.frames.size();
    SendMessageW(window.handle(), WM_TIMER, 7, 0);
    SendMessageW(window.handle(), WM_TIMER, kDialogTimerId, 0);
    EXPECT_EQ(view.frames.size(), before);
    SendMessageW(window.handle(), WM_TIMER, 1, 0);
    EXPECT_EQ(view.frames.size(), before + 1);

    // A minimised host sends a zero size: the target stays and frames go on.
    SendMessageW(window.handle(), WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
    SendMessageW(window.handle(), WM_TIMER, 1, 0);
    EXPECT_EQ(view.frames.size(), before + 3); // the size message draws one too

    // Re-attaching keeps the clock running.
    ASSERT_TRUE(window.attach(host.hwnd));
    const std::size_t reattached = view.frames.size();
    SendMessageW(window.handle(), WM_TIMER, 1, 0);
    ASSERT_GT(view.frames.size(), reattached);
    EXPECT_GT(view.frames.back().dt, 0.0f);
}

// Frames slower than the timer's period: a host that empties its message
// queue before its own work still finds it empty between two frames.
TEST(UiEmbeddedWindow, SlowFramesLeaveTheHostsQueueEmptyBetweenThem) {
    HostWindow host;
    RecordingView view;
    // Each frame takes at least 40 ms; the period at 60 fps is 16 ms.
    view.body = [](const FrameInfo&) { Sleep(40); };
    EmbeddedWindow window(&view, ViewOptions{false, 60});
    ASSERT_TRUE(window.attach(host.hwnd));
    constexpr int kEnough = 40; // messages one emptying may take before it counts as endless
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // The host does its own work until the next tick comes due.
        ASSERT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, kWaitCapMs, QS_TIMER, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0)
            << "no tick came";
        int dispatched = 0;
        MSG msg;
        while (dispatched < kEnough && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            ++dispatched;
        }
        ASSERT_LT(dispatched, kEnough) << "the host's queue never ran empty";
    }
    EXPECT_GE(view.frames.size(), 4u) << "the timer still draws";
}

TEST(UiEmbeddedWindow, AFrameAskedForInsideAFrameIsRefused) {
    HostWindow host;
    RecordingView view;
    EmbeddedWindow window(&view, ViewOptions{});
    ASSERT_TRUE(window.attach(host.hwnd));
    window.hide(); // only the frames this test sends
    window.show();
    HWND hwnd = window.handle();
    int nested = 0;
    view.body = [&](const FrameInfo&) {
        if (nested++ == 0) SendMessageW(hwnd, WM_TIMER, 1, 0);
    };
    view.frames.clear();
    EXPECT_EQ(window.renderer().frame(view, nullptr, false, 0), S_OK);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(view.frames.size(), 1u);
    EXPECT_FALSE(window.renderer().frameState().inFrame);
}

TEST(UiEmbeddedWindow, HostScaleOutlastsAttachAndDpiChanges) {
    HostWindow host;
    RecordingView view;
    EmbeddedWindow window(&view, ViewOptions{});
    for (float ignored : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        window.setScale(ignored);
    ASSERT_TRUE(window.attach(host.hwnd));
    // No host scale: a DPI change sets the system's scale.
    window.context()->setDisplayScale(2.0f);
    SendMessageW(window.handle(), 0x02E3 /* WM_DPICHANGED_AFTERPARENT */, 0, 0);
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = getDpi != nullptr ? getDpi(window.handle()) : 0;
    EXPECT_EQ(window.context()->displayScale, dpi != 0 ? static_cast<float>(dpi) / 96.0f : 2.0f) << dpi;

    window.setScale(1.5f);
    EXPECT_EQ(window.context()->displayScale, 1.5f);
    ASSERT_TRUE(window.attach(host.hwnd));
    EXPECT_EQ(window.context()->displayScale, 1.5f);
    SendMessageW(window.handle(), 0x02E3, 0, 0);
    EXPECT_EQ(window.context()->displayScale, 1.5f);
}

// A knob near the bottom of the window, its last result kept.
struct KnobView final : View {
    lumo::ui::test::RecordingParam param{lumo::ui::test::rangeInfo(0, 1, 0), 0.5f};
    KnobResult last;
    void draw(const FrameInfo&) override { last = knob("k", Rect{100, kHostHeight - 100, 64, 98}, param); }
};

// Posts a mouse message to the window with the cursor placed there too, and
// waits until the UI library has taken it into frames.
void postMouse(HWND child, UINT message, POINT p, WPARAM buttons) {
    POINT screen = p;
    ClientToScreen(child, &screen);
    SetCursorPos(screen.x, screen.y);
    PostMessageW(child, message, buttons, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    ASSERT_TRUE(lumo::ui::test::deliver(child)) << "the mouse message was not taken";
}

// While the button is down the window holds the mouse: a drag that leaves it
// follows the pointer outside (a leave reported meanwhile changes nothing),
// as Windows' own controls do; let go outside, the pointer is gone.
TEST(UiEmbeddedWindow, ACapturedDragFollowsThePointerOutsideTheWindow) {
    HostWindow host;
    KnobView view;
    EmbeddedWindow window(&view, ViewOptions{});
    window.setScale(1.0f);
    ASSERT_TRUE(window.attach(host.hwnd));
    ASSERT_TRUE(pumpFrames(window.handle(), 3));
    const HWND child = window.handle();
    const POINT centre{static_cast<LONG>(view.last.centre.x), static_cast<LONG>(view.last.centre.y)};
    postMouse(child, WM_MOUSEMOVE, centre, 0);
    postMouse(child, WM_LBUTTONDOWN, centre, MK_LBUTTON);
    EXPECT_EQ(GetCapture(), child);
    postMouse(child, WM_MOUSEMOVE, POINT{centre.x, centre.y + 20}, MK_LBUTTON); // a tenth down
    EXPECT_NEAR(view.param.value(), 0.4f, 1e-4f);
    PostMessageW(child, WM_MOUSELEAVE, 0, 0);
    ASSERT_TRUE(pumpFrames(child, 3));
    EXPECT_NEAR(view.param.value(), 0.4f, 1e-4f);
    {
        ContextGuard guard(*window.context());
        EXPECT_TRUE(ImGui::IsMousePosValid()) << "a held mouse is never reported gone";
    }
    // 40 px further down, below the window's bottom edge.
    const POINT outside{centre.x, centre.y + 60};
    ASSERT_GT(outside.y, kHostHeight);
    postMouse(child, WM_MOUSEMOVE, outside, MK_LBUTTON);
    EXPECT_NEAR(view.param.value(), 0.2f, 1e-4f);
    postMouse(child, WM_LBUTTONUP, outside, 0);
    EXPECT_NEAR(view.param.value(), 0.2f, 1e-4f);
    EXPECT_NE(GetCapture(), child);
    {
        ContextGuard guard(*window.context());
        EXPECT_FALSE(ImGui::IsMousePosValid()) << "the pointer was left outside";
    }
    for (const std::string& call : view.param.calls) {
        if (call.rfind("set ", 0) != 0) continue;
        const float v = std::stof(call.substr(4));
        EXPECT_GE(v, 0.2f - 1e-4f) << call;
        EXPECT_LE(v, 0.5f + 1e-4f) << call;
    }
}

// The UI library counts a second press as a double click by the system's
// double-click time and rectangle, also after the user changed them.
TEST(UiEmbeddedWindow, DoubleClicksFollowTheSystemsTimeAndRectangle) {
    HostWindow host;
    KnobView view;
    EmbeddedWindow window(&view, ViewOptions{});
    window.setScale(1.0f);
    ASSERT_TRUE(window.attach(host.hwnd));
    const HWND child = window.handle();
    const auto expectSystems = [&] {
        ContextGuard guard(*window.context());
        const ImGuiIO& io = ImGui::GetIO();
        EXPECT_FLOAT_EQ(io.MouseDoubleClickTime, static_cast<float>(GetDoubleClickTime()) / 1000.0f);
        const int side = std::min(GetSystemMetrics(SM_CXDOUBLECLK), GetSystemMetrics(SM_CYDOUBLECLK));
        EXPECT_FLOAT_EQ(io.MouseDoubleClickMaxDist, static_cast<float>(side) / 2.0f);
    };
    expectSystems();
    const UINT before = GetDoubleClickTime();
    ASSERT_TRUE(SetDoubleClickTime(before + 250));
    postMouse(child, WM_LBUTTONDOWN, POINT{20, 20}, MK_LBUTTON);
    postMouse(child, WM_LBUTTONUP, POINT{20, 20}, 0);
    expectSystems();
    SetDoubleClickTime(before);
}

TEST(UiEmbeddedWindow, WindowClassLivesWithTheWindows) {
    HostWindow host;
    RecordingView view;
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    const HINSTANCE module = GetModuleHandleW(nullptr); // this test program holds the code
    auto registered = [&] { return GetClassInfoExW(module, windowClassName().c_str(), &info) != 0; };
    EXPECT_EQ(windowClassName().rfind(L"LumoUiEmbedded_", 0), 0u);
    {
        EmbeddedWindow never(&view, ViewOptions{});
        EXPECT_FALSE(registered());
    }
    auto a = std::make_unique<EmbeddedWindow>(&view, ViewOptions{});
    auto b = std::make_unique<EmbeddedWindow>(&view, ViewOptions{});
    ASSERT_TRUE(a->attach(host.hwnd));
    ASSERT_TRUE(b->attach(host.hwnd));
    EXPECT_TRUE(registered());
    EXPECT_EQ(info.style, 0x28u);
    a.reset();
    EXPECT_TRUE(registered());
    ASSERT_TRUE(b->attach(host.hwnd)); // re-attaching takes no second registration
    b.reset();
    EXPECT_FALSE(registered());
    // And a new window registers it again.
    EmbeddedWindow c(&view, ViewOptions{});
    ASSERT_TRUE(c.attach(host.hwnd));
    EXPECT_TRUE(registered());
}

TEST(UiEmbeddedWindow, RegistersForDropsAndForgetsTheContextOnDetach) {
    HostWindow host;
    RecordingView view;
    EmbeddedWindow window(&view, ViewOptions{});
    ASSERT_TRUE(window.attach(host.hwnd));
    EXPECT_TRUE(window.renderer().dropsRegistered());
    EXPECT_NE(window.context()->additiveBlend, nullptr);
    window.renderer().detach();
    EXPECT_FALSE(window.renderer().dropsRegistered());
    EXPECT_EQ(window.context(), nullptr);
    window.renderer().detach(); // twice does nothing
}

TEST(UiRenderer, WarpDeviceAndThePresentWithoutASwapChain) {
    // The fallback a machine without a hardware device takes.
    const Device warp = createDevice(true);
    if (!warp.device) GTEST_SKIP() << "no WARP device on this system";
    EXPECT_NE(warp.deviceContext, nullptr);
    SwapChain none;
    EXPECT_EQ(none.present(0), E_FAIL);
}

TEST(UiRenderer, FramedViewsGlowAdditivelyInsideABlackBand) {
    HostWindow host;
    RecordingView view;
    EmbeddedWindow window(&view, ViewOptions{});
    window.setScale(1.0f);
    ASSERT_TRUE(window.attach(host.hwnd));
    Screenshot plain, framed;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(window.renderer().capture(view, false, plain));
    ASSERT_TRUE(window.renderer().capture(view, true, framed));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // the blend state was made
    ASSERT_EQ(plain.width, static_cast<std::uint32_t>(kHostWidth));
    ASSERT_EQ(framed.height, static_cast<std::uint32_t>(kHostHeight));
    auto pixel = [](const Screenshot& s, int x, int y) { return &s.rgba[(static_cast<std::size_t>(y) * s.width + x) * 4]; };
    auto sum = [&](const Screenshot& s, int x, int y) {
        const std::uint8_t* p = pixel(s, x, y);
        return p[0] + p[1] + p[2];
    };
    // The band is black; just inside it the warm glow adds to the tiles, and
    // far inside nothing changes.
    const std::uint8_t* band = pixel(framed, 2, kHostHeight / 2);
    EXPECT_EQ(band[0] + band[1] + band[2], 0);
    EXPECT_GT(pixel(plain, 2, kHostHeight / 2)[0], 0);
    for (int y : {100, 240, 380}) {
        EXPECT_GT(sum(framed, 8, y), sum(plain, 8, y) + 30) << y;
        EXPECT_GT(pixel(framed, 8, y)[0], pixel(framed, 8, y)[2]) << "warm, red above blue";
        EXPECT_EQ(sum(framed, kHostWidth / 2, y), sum(plain, kHostWidth / 2, y)) << y;
    }
}

// The dialog the window shows, replaced: it runs the window's messages as a
// modal dialog would until the view behind it has drawn three frames, then
// does what the test asks and runs what that left queued.
struct DialogScript {
    int shown = 0;
    const RecordingView* view = nullptr;
    std::function<void()> during;
    FileDialogResult answer{kDialogChosen, {"C:\\presets\\a.json"}};
};
DialogScript* script = nullptr;

FileDialogResult scriptedDialog(HWND, const FileDialogRequest&) {
    ++script->shown;
    const std::size_t before = script->view->frames.size();
    EXPECT_TRUE(pumpUntil([&] { return script->view->frames.size() >= before + 3; })) << "no frames behind the dialog";
    if (script->during) script->during();
    pumpPending();
    return script->answer;
}

TEST(UiEmbeddedWindow, DialogResultReachesTheWidgetWhileFramesGoOn) {
    HostWindow host;
    RecordingView view;
    EmbeddedWindow window(&view, ViewOptions{});
    ASSERT_TRUE(window.attach(host.hwnd));
    window.renderer().showDialogFn = scriptedDialog;
    DialogScript s;
    s.view = &view;
    script = &s;
    bool asked = false;
    std::optional<FileDialogResult> got;
    std::size_t framesAtDialog = 0, framesAfterDialog = 0;
    view.body = [&](const FrameInfo&) {
        if (!asked) asked = requestFileDialog("open", FileDialogRequest{});
        if (auto r = takeFileDialogResult("open")) got = r;
    };
    s.during = [&] { framesAtDialog = view.frames.size(); };
    RedrawWindow(window.handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    framesAfterDialog = view.frames.size();
    // The result reaches the widget in a frame after the dialog.
    EXPECT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_EQ(s.shown, 1);
    EXPECT_GE(framesAtDialog, 3u); // the view went on being drawn behind the dialog
    EXPECT_GE(framesAfterDialog, framesAtDialog);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, kDialogChosen);
    EXPECT_EQ(got->paths, std::vector<std::string>{"C:\\presets\\a.json"});
    script = nullptr;
}

TEST(UiEmbeddedWindow, AWindowGoneDuringItsDialogIsNotTouched) {
    const struct {
        const char* what;
        bool destroyObject;
    } cases[] = {{"the object destroyed", true}, {"the host's window destroyed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto host = std::make_unique<HostWindow>();
        RecordingView view;
        auto window = std::make_unique<EmbeddedWindow>(&view, ViewOptions{});
        ASSERT_TRUE(window->attach(host->hwnd));
        window->renderer().showDialogFn = scriptedDialog;
        DialogScript s;
        s.view = &view;
        script = &s;
        const HWND child = window->handle();
        FileDialogRequest save;
        save.kind = kSaveFile;
        view.body = [&](const FrameInfo&) { requestFileDialog("save", save); };
        s.during = [&] {
            if (c.destroyObject) window.reset();
            else host.reset();
        };
        // Through a paint message: the paint handler must not validate a
        // window that is gone.
        RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        EXPECT_EQ(s.shown, 1);
        EXPECT_FALSE(IsWindow(child));
        if (window) {
            EXPECT_EQ(window->handle(), nullptr);
            EXPECT_EQ(window->context(), nullptr);
            // The object can be attached again to a new host.
            HostWindow again;
            view.body = nullptr;
            ASSERT_TRUE(window->attach(again.hwnd));
            const std::size_t drawn = view.frames.size();
            EXPECT_TRUE(pumpUntil([&] { return view.frames.size() > drawn; }));
        }
        script = nullptr;
    }
}

// A data object carrying a file drop list, as the shell hands one over.
class FileListData final : public IDataObject {
public:
    explicit FileListData(std::vector<std::wstring> names) : names_(std::move(names)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        ++reads;
        if (format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
        std::size_t chars = 1;
        for (const auto& n : names_) chars += n.size() + 1;
        const std::size_t bytes = sizeof(DROPFILES) + chars * sizeof(wchar_t);
        HGLOBAL memory = GlobalAlloc(GHND, bytes);
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
        for (const auto& n : names_) {
            std::memcpy(text, n.c_str(), (n.size() + 1) * sizeof(wchar_t));
            text += n.size() + 1;
        }
        *text = L'\0';
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
    int reads = 0;

private:
    std::vector<std::wstring> names_;
};

TEST(UiDropTarget, RecordsNamesAndPositionAndOffersCopyOnlyWhenWanted) {
    HostWindow host;
    UiContext ui;
    auto* target = new DropTarget(&ui, host.hwnd);
    FileListData data({L"C:\\Samples\\pad.wav", L"C:\\Samples\\\u00e9t\u00e9 \U0001F3B9.wav"});
    POINT origin{0, 0};
    ClientToScreen(host.hwnd, &origin);
    const POINTL at{origin.x + 15, origin.y + 25};

    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->DragEnter(&data, 0, at, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    ASSERT_EQ(ui.drop.paths.size(), 2u);
    EXPECT_EQ(ui.drop.paths[0], "C:\\Samples\\pad.wav");
    EXPECT_EQ(ui.drop.paths[1], "C:\\Samples\\\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB9.wav");
    EXPECT_EQ(ui.drop.position.x, 15.0f);
    EXPECT_EQ(ui.drop.position.y, 25.0f);
    EXPECT_TRUE(ui.drop.dragging);

    // A widget that wants the files makes the next answers a copy.
    ui.drop.wanted = true;
    ui.drop.endFrame();
    effect = DROPEFFECT_NONE;
    EXPECT_EQ(target->DragOver(0, POINTL{at.x + 5, at.y}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(ui.drop.position.x, 20.0f);
    EXPECT_EQ(target->Drop(&data, 0, at, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_TRUE(ui.drop.dropped);
    EXPECT_EQ(data.reads, 1); // the names read at the enter stay
    ui.drop.endFrame();
    EXPECT_TRUE(ui.drop.paths.empty());

    // After the window detaches, the target reaches no context.
    target->detach();
    EXPECT_EQ(target->DragEnter(&data, 0, at, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(target->DragOver(0, at, nullptr), S_OK);
    EXPECT_EQ(target->DragLeave(), S_OK);
    EXPECT_FALSE(ui.drop.dragging);
    EXPECT_TRUE(ui.drop.paths.empty());

    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(target->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(target->QueryInterface(IID_IDropTarget, nullptr), E_POINTER);
    ASSERT_EQ(target->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IDropTarget*>(target));
    EXPECT_EQ(target->Release(), 1u);
    EXPECT_EQ(target->Release(), 0u);
}

TEST(UiDropTarget, ADataObjectWithoutFilesGivesNoNames) {
    struct NoFiles final : public IDataObject {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        HRESULT STDMETHODCALLTYPE GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
        HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    } none;
    EXPECT_TRUE(DropTarget::fileNames(&none).empty());
    EXPECT_TRUE(DropTarget::fileNames(nullptr).empty());
}

TEST(UiTextConvert, Utf8AndUtf16RoundTrip) {
    const struct {
        const char* utf8;
        const wchar_t* utf16;
    } cases[] = {
        {"", L""},
        {"Presets", L"Presets"},
        {"\xC3\xA9t\xC3\xA9", L"\u00e9t\u00e9"},
        {"\xF0\x9F\x8E\xB9", L"\U0001F3B9"}, // a surrogate pair
        {"C:\\Users\\\xE5\xA4\xAA\xE9\x83\x8E", L"C:\\Users\\\u592a\u90ce"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.utf8), std::wstring(c.utf16)) << c.utf8;
        EXPECT_EQ(utf16ToUtf8(c.utf16), std::string(c.utf8)) << c.utf8;
    }
    // Invalid bytes become the replacement character.
    EXPECT_EQ(utf8ToUtf16("a\xFFz"), std::wstring(L"a\uFFFDz"));
}

} // namespace
} // namespace lumo::ui::win32::win32_window_test

#endif
